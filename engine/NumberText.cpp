#include "engine/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace numbertext {

namespace {

// The server writes a value without exponent while its decimal point lies within these places
// (1e15 and 1e-16 take an exponent, 1e14 and 1e-15 do not), and also past the upper one while
// the digits run beyond the point (1234567890123456.8).
constexpr int kMaxDecptFixed = 15;
constexpr int kMinDecptFixed = -14;

// sci is to_chars' shortest scientific form ("-1.25e-05").
QString LayOut(const char* sci, int length)
{
    const QByteArray text(sci, length);
    const bool negative = text.startsWith('-');
    const qsizetype e = text.indexOf('e');
    QByteArray digits = text.mid(negative ? 1 : 0, e - (negative ? 1 : 0));
    digits.replace(".", "");
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    const int exp10 = std::atoi(text.constData() + e + 1);
    const int decpt = exp10 + 1; // value = 0.DIGITS x 10^decpt
    const int len = int(digits.size());
    QByteArray out;
    if (negative)
        out += '-';
    if (decpt < kMinDecptFixed || (decpt > kMaxDecptFixed && len <= decpt)) {
        out += digits.left(1);
        if (len > 1)
            out += '.' + digits.mid(1);
        out += 'e' + QByteArray::number(exp10);
    } else if (decpt <= 0) {
        out += "0." + QByteArray(-decpt, '0') + digits;
    } else if (decpt >= len) {
        out += digits + QByteArray(decpt - len, '0');
    } else {
        out += digits.left(decpt) + '.' + digits.mid(decpt);
    }
    return QString::fromLatin1(out);
}

template <typename T>
QString ShortestText(T value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return LayOut(buf, int(r.ptr - buf));
}

} // namespace

QString DoubleText(double value)
{
    return ShortestText(value);
}

QString FloatText(float value)
{
    return ShortestText(value);
}

} // namespace numbertext
