#include "values/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace values {

namespace {

// The server writes a value without exponent while its decimal point lies within these places
// (1e15 and 1e-16 take an exponent, 1e14 and 1e-15 do not), and also past the upper one while
// the digits run beyond the point (1234567890123456.8).
constexpr int kMaxDecptFixed = 15;
constexpr int kMinDecptFixed = -14;
// Room for the longest text: a sign, "0.", 14 zeros and 17 digits.
constexpr int kTextRoom = 64;

// The parts of to_chars' scientific form ("-1.25e-05"): sign, significant digits without the
// point and trailing zeros, and the place of the point (value = 0.DIGITS x 10^decpt).
struct Scientific {
    bool negative = false;
    char digits[32];
    int length = 0;
    int decpt = 0;
};

Scientific Split(const char* sci, const char* end)
{
    Scientific s;
    const char* p = sci;
    if (*p == '-') {
        s.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.' && s.length < int(sizeof s.digits))
            s.digits[s.length++] = *p;
    while (s.length > 1 && s.digits[s.length - 1] == '0')
        --s.length;
    int exp10 = 0;
    if (p < end)
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);
    s.decpt = exp10 + 1;
    return s;
}

bool UsesExponent(const Scientific& s)
{
    return s.decpt < kMinDecptFixed || (s.decpt > kMaxDecptFixed && s.length <= s.decpt);
}

AsciiText LayOut(const Scientific& s)
{
    static_assert(sizeof(AsciiText::data) >= kTextRoom);
    AsciiText text;
    char* const out = text.Begin();
    char* d = out;
    if (s.negative)
        *d++ = '-';
    if (UsesExponent(s)) {
        *d++ = s.digits[0];
        if (s.length > 1) {
            *d++ = '.';
            std::memcpy(d, s.digits + 1, size_t(s.length - 1));
            d += s.length - 1;
        }
        *d++ = 'e';
        d = std::to_chars(d, out + kTextRoom, s.decpt - 1).ptr;
    } else if (s.decpt <= 0) {
        *d++ = '0';
        *d++ = '.';
        std::memset(d, '0', size_t(-s.decpt));
        d += -s.decpt;
        std::memcpy(d, s.digits, size_t(s.length));
        d += s.length;
    } else if (s.decpt >= s.length) {
        std::memcpy(d, s.digits, size_t(s.length));
        d += s.length;
        std::memset(d, '0', size_t(s.decpt - s.length));
        d += s.decpt - s.length;
    } else {
        std::memcpy(d, s.digits, size_t(s.decpt));
        d += s.decpt;
        *d++ = '.';
        std::memcpy(d, s.digits + s.decpt, size_t(s.length - s.decpt));
        d += s.length - s.decpt;
    }
    text.End(d);
    return text;
}

AsciiText Word(const char* word)
{
    AsciiText text;
    const size_t n = std::strlen(word);
    std::memcpy(text.Begin(), word, n);
    text.End(text.Begin() + n);
    return text;
}

// precision < 0: the shortest digits that read back as value.
template <typename T>
AsciiText ShortestText(T value, int precision = -1)
{
    if (std::isnan(value))
        return Word("nan");
    if (std::isinf(value))
        return Word(value < 0 ? "-inf" : "inf");
    if (value == 0)
        return Word(std::signbit(value) ? "-0" : "0");
    char buf[64];
    const std::to_chars_result r = precision < 0
                                       ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific)
                                       : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                                       precision);
    return LayOut(Split(buf, r.ptr));
}

} // namespace

AsciiText DoubleAscii(double value)
{
    return ShortestText(value);
}

AsciiText FloatAscii(float value)
{
    return ShortestText(value);
}

QString DoubleText(double value)
{
    return DoubleAscii(value).ToString();
}

QString FloatSixDigitText(float value)
{
    return ShortestText(double(value), 5).ToString();
}

QString FixedDecimalsText(double value, int decimals)
{
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return DoubleText(value);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

QString JsonDoubleText(double value, bool markIntegral)
{
    if (!std::isfinite(value))
        return QStringLiteral("null");
    // The same digits and notation as a DOUBLE column; a double with neither a point nor an
    // exponent gets ".0", so that the text still reads back as a double and not as an integer.
    QString text = DoubleText(value);
    if (markIntegral && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace values
