#pragma once
// SQL literals and identifiers by MySQL's rules: the one place that quotes and escapes.

#include <QByteArray>
#include <QString>

// `name` with embedded backquotes doubled.
QString QuoteIdentifier(const QString& name);
// 'text' with backslash, apostrophe, quotation mark, NUL, CR, LF and Ctrl-Z escaped.
QString QuoteString(const QString& text);
// X'0A1B...' of exactly these bytes; X'' for none.
QString HexLiteral(const QByteArray& bytes);
