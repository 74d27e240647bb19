#pragma once
// SQL literals and identifiers by MySQL's rules: the one place that quotes and escapes.

#include <QByteArray>
#include <QString>
#include <QStringList>

// `name` with embedded backquotes doubled.
QString QuoteIdentifier(const QString& name);
// Each name quoted, joined by ", ": a key's column list, or the names a message lists.
QString QuoteIdentifierList(const QStringList& names);
// 'text' with backslash, apostrophe, quotation mark, NUL, CR, LF and Ctrl-Z escaped.
QString QuoteString(const QString& text);
// X'0A1B...' of exactly these bytes; X'' for none.
QString HexLiteral(const QByteArray& bytes);
// A storage engine's name as ENGINE= takes it, bare: InnoDB and MyISAM in the server's spelling,
// any other plain word as it is; empty for anything else, which no statement may carry.
QString EngineName(const QString& engine);

// Byte forms for statements built straight as UTF-8: each appends to out exactly the UTF-8 of the
// text form above (QuoteString(text).toUtf8(), HexLiteral(bytes).toUtf8()) without temporaries.
void AppendQuotedString(QByteArray& out, QStringView text);
void AppendHexLiteral(QByteArray& out, const QByteArray& bytes);
// text as UTF-8, unescaped (numbers and other bare words of a statement).
void AppendUtf8Text(QByteArray& out, QStringView text);
// The quoted, escaped literal of text held as valid UTF-8: the same bytes as
// AppendQuotedString(out, QString::fromUtf8(utf8)).
void AppendQuotedUtf8(QByteArray& out, QByteArrayView utf8);

// True when text is a decimal number a statement may hold bare: an optional sign, digits with an
// optional point (at least one digit), and an optional exponent ("-12.50", "0007", "1.5e-16",
// ".5"). Anything else ("nan", "inf", "0x1F", "1); ...") would change or break the statement.
bool IsNumericLiteral(QStringView text);
bool IsNumericLiteral(QByteArrayView text);
