#pragma once
// Decimal digits written into a caller's buffer: the date, time and number texts are formatted
// once per value, where a string per part would cost more than the digits themselves.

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

} // namespace values
