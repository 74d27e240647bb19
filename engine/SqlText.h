#pragma once
// SQL literals and identifiers by MySQL's rules: the one place that quotes and escapes.

#include <QByteArray>
#include <QString>
#include <QStringList>

// `name` with embedded backquotes doubled.
QString QuoteIdentifier(const QString& name);
// Each name quoted, joined by ", ": a key's column list, or the names a message lists.
QString QuoteIdentifierList(const QStringList& names);
// A value's string literal: 'text' with backslash, apostrophe, NUL, CR, LF and Ctrl-Z escaped;
// where an escape would follow a character of 0x80 and above, the hex literal of text's UTF-8 with
// its character set instead (_utf8mb4 X'...', the same value byte for byte). No byte of 0x80 and
// above then stands before a backslash, where a client reading the script in a two-byte character
// set (sjis, cp932, gbk, big5, gb18030) would take the backslash for the second byte of a character
// and end the string elsewhere than the server. (Adjacent strings, 'X' '\n', would keep the text
// readable, but a server joins them in time that grows with the square of their number.)
QString QuoteString(const QString& text);
// True when QuoteString writes text as a hex literal.
bool IsQuotedAsHex(QStringView text);
// The introducer of a hex literal that holds UTF-8.
inline constexpr char kUtf8Introducer[] = "_utf8mb4 ";
// The literal as one quoted string, for the places a statement takes nothing else (a COMMENT, an
// ENUM or SET member): an escape may follow any character. Scripts are read as utf8mb4 by the
// client whatever its own character set (scripttext::OpeningLines), which keeps these whole.
QString QuoteStringToken(const QString& text);
// X'0A1B...' of exactly these bytes; X'' for none.
QString HexLiteral(const QByteArray& bytes);
// A storage engine's name as ENGINE= takes it, bare: InnoDB and MyISAM in the server's spelling,
// any other plain word as it is; empty for anything else, which no statement may carry.
QString EngineName(const QString& engine);

// Byte forms for statements built straight as UTF-8: each appends to out exactly the UTF-8 of the
// text form above (QuoteString(text).toUtf8(), HexLiteral(bytes).toUtf8()) without temporaries.
void AppendQuotedString(QByteArray& out, QStringView text);
void AppendHexLiteral(QByteArray& out, const QByteArray& bytes);
// _set X'0A1B...': text whose characters the server would not give back as these bytes, in the
// set that keeps them (a value, a default); a client of any character set splits it alike.
void AppendIntroducedHex(QByteArray& out, const char* set, const QByteArray& bytes);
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
