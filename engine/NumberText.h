#pragma once
// Text of FLOAT and DOUBLE row values: the shortest digits that read back as the same value of
// the column's own type (a FLOAT as the same float), laid out in the server's notation: plain
// digits while the decimal point lies within the places the server writes without an exponent,
// else d.ddde[-]x. Never fewer digits than the value needs, so a script loads back the value held.

#include <QString>
#include <QtGlobal>

namespace numbertext {

QString DoubleText(double value);
QString FloatText(float value);

// v in decimal, zero-filled on the left to width, written at d (which moves past it). For the
// date and time parts formatted once per row, where a string per part would cost more than the
// digits themselves.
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

} // namespace numbertext
