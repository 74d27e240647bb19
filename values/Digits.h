#pragma once
// Decimal digits written into a caller's buffer: the date, time and number texts are formatted
// once per value, where a string per part would cost more than the digits themselves.

#include "values/RowValue.h"

#include <QString>
#include <QtGlobal>

namespace values {

// v in decimal, zero-filled on the left to width, written at d (which moves past it).
inline void PutDigits(char*& d, quint64 v, int width)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n; i < width; ++i)
        *d++ = '0';
    while (n)
        *d++ = digits[--n];
}

// A number, date or time as a decoder prints it, in ASCII: the script writes it as it stands, and
// it becomes a QString only where one is shown. Room for the longest: a DECIMAL's sign, 65 digits
// and point, or a date and time of out-of-range parts that only damage makes.
struct AsciiText {
    char data[96];
    int size = 0;

    // Where the text is written; End(d) then marks its end.
    char* Begin() { return data; }
    void End(const char* d) { size = int(d - data); }
    QString ToString() const { return QString::fromLatin1(data, size); }
};

// A number the decoder printed as *out, in place: literal says it is a numeric literal for
// certain (a finite number), which the script then writes without checking it again.
inline void SetPrintedNumber(RowValue* out, const AsciiText& text, bool literal = true)
{
    out->SetAscii(RowValue::Kind::Number, text.data, text.size, literal);
}

} // namespace values
