/*
 * Turns stored column values into text: binary DECIMAL, doubles for JSON, dates and times from
 * their fields, UTC seconds and the packed 64-bit date and time integers. Pad and the DateText,
 * TimeText and FractionText builders are shared by the higher-level decoders, which split their
 * input into fields and hand them on. No function keeps state between calls.
 */
#include "myisam/ValueText.h"

#include "engine/NumberText.h"
#include "platform/ByteOrder.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace valuetext {

namespace {

// Binary DECIMAL stores each full group of nine digits in four big-endian bytes.
constexpr int kDigitsPerGroup = 9;
constexpr int kGroupBytes = 4;
// Bytes of a leading or trailing partial group of n digits (n < 9).
constexpr int kPartialBytes[kDigitsPerGroup] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
constexpr quint32 kGroupLimit = 1000000000;

// Bytes for a digit count, e.g. 14 digits: one full group (4 bytes) plus five left over
// (kPartialBytes[5] = 3), so 7.
int PartBytes(int digits)
{
    return (digits / kDigitsPerGroup) * kGroupBytes + kPartialBytes[digits % kDigitsPerGroup];
}

// Digits are gathered lowest first, then written from the right end of a zero-filled string:
// Pad(42, 4) gives "0042". A value with more digits than width keeps them all.
QString Pad(quint64 v, int width)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    QString out(qMax(n, width), QLatin1Char('0'));
    QChar* d = out.data() + out.size();
    for (int i = 0; i < n; ++i)
        *--d = QLatin1Char(digits[i]);
    return out;
}

// The server's JSON text writes a double in fixed notation when it fits this many characters.
constexpr int kJsonDoubleWidth = 310;

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

// Gives 0 for an impossible precision or scale, which callers take as unreadable. For (10, 2):
// PartBytes(8) = 4 plus PartBytes(2) = 1, so 5 bytes.
int DecimalBinarySize(int precision, int scale)
{
    if (precision <= 0 || precision > 65 || scale < 0 || scale > 38 || scale > precision)
        return 0;
    return PartBytes(precision - scale) + PartBytes(scale);
}

std::optional<QString> DecimalBinaryToText(const quint8* bytes, qsizetype size, int precision, int scale)
{
    const int total = DecimalBinarySize(precision, scale);
    if (total == 0 || size < total)
        return std::nullopt;
    // The sign handling rewrites bytes, so it works on a copy and leaves the caller's buffer as it
    // was.
    QByteArray work(reinterpret_cast<const char*>(bytes), total);
    quint8* b = reinterpret_cast<quint8*>(work.data());
    // A clear top bit marks a negative value, stored as the complement of every byte. Inverting
    // all bytes and then flipping the top bit recovers the digits for either sign.
    const bool negative = (b[0] & 0x80) == 0;
    if (negative)
        for (int i = 0; i < total; ++i)
            b[i] = quint8(~b[i]);
    b[0] ^= 0x80;

    const int intDigits = precision - scale;
    int pos = 0;
    QString intText;
    // Reads the next group big-endian at pos and appends it zero-padded to its digit count. A
    // group at or above 10^digits cannot come from a valid value, so the whole decode fails.
    auto group = [&](int digits, QString* out) -> bool {
        const int n = digits == kDigitsPerGroup ? kGroupBytes : kPartialBytes[digits];
        const quint64 v = platform::ReadBEN(b + pos, n);
        pos += n;
        if (v >= kGroupLimit || (digits < kDigitsPerGroup && v >= quint64(std::pow(10, digits))))
            return false;
        *out += Pad(v, digits);
        return true;
    };
    // The integer part's short group comes first; the fraction's short group comes last, after its
    // full groups.
    if (intDigits % kDigitsPerGroup && !group(intDigits % kDigitsPerGroup, &intText))
        return std::nullopt;
    for (int i = 0; i < intDigits / kDigitsPerGroup; ++i)
        if (!group(kDigitsPerGroup, &intText))
            return std::nullopt;
    QString fracText;
    for (int i = 0; i < scale / kDigitsPerGroup; ++i)
        if (!group(kDigitsPerGroup, &fracText))
            return std::nullopt;
    if (scale % kDigitsPerGroup && !group(scale % kDigitsPerGroup, &fracText))
        return std::nullopt;

    // Leading zeros of the integer part are dropped, keeping a single "0" when all are zero.
    qsizetype lead = 0;
    while (lead < intText.size() && intText[lead] == QLatin1Char('0'))
        ++lead;
    intText = lead == intText.size() ? QStringLiteral("0") : intText.mid(lead);
    QString text = intText;
    if (scale > 0)
        text += QLatin1Char('.') + fracText;
    // The server never prints a negative zero.
    bool allZero = intText == QLatin1String("0");
    for (QChar c : fracText)
        allZero = allZero && c == QLatin1Char('0');
    if (negative && !allZero)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString JsonDoubleText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("null");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
    // Shortest round-trip digits; fixed notation while it fits the server's conversion buffer.
    char buf[64];
    // With no precision given, to_chars writes the shortest digits that read back to the same
    // double. For 150.0 that is "1.5e+02": digits "15", exp10 2, decpt 3.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const QString sci = QString::fromLatin1(buf, int(r.ptr - buf));
    const bool negative = sci.startsWith(QLatin1Char('-'));
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    QString digits = sci.mid(negative ? 1 : 0, e - (negative ? 1 : 0)).remove(QLatin1Char('.'));
    const int exp10 = sci.mid(e + 1).toInt();
    const int decpt = exp10 + 1;
    const int len = int(digits.size());
    const int width = kJsonDoubleWidth - (negative ? 1 : 0);
    // Length of the fixed form. For 0.00123 ("1.23e-03"), decpt is -2 and len is 3, so 3 + 2 + 2 =
    // 7, the length of "0.00123".
    const int fixedLength = decpt <= 0 ? len - decpt + 2 : decpt < len ? len + 1 : decpt;
    QString out;
    // Past the width, the value is written as mantissa and exponent with no plus sign or padding.
    // 5e-324 gives decpt -323, a fixed length of 326, and so "5e-324".
    if (fixedLength > width) {
        out = digits.left(1);
        if (len > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('e') + QString::number(exp10);
    } else if (decpt <= 0) {
        out = QStringLiteral("0.") + QString(-decpt, QLatin1Char('0')) + digits;
    } else if (decpt >= len) {
        out = digits + QString(decpt - len, QLatin1Char('0'));
    } else {
        out = digits.left(decpt) + QLatin1Char('.') + digits.mid(decpt);
    }
    return negative ? QLatin1Char('-') + out : out;
}

// PutDigits moves d past what it writes, so d - text is the length. A negative year is written as
// 0.
QString DateText(int year, int month, int day)
{
    char text[72];
    char* d = text;
    numbertext::PutDigits(d, quint64(qMax(year, 0)), 4);
    *d++ = '-';
    numbertext::PutDigits(d, quint64(month), 2);
    *d++ = '-';
    numbertext::PutDigits(d, quint64(day), 2);
    return QString::fromLatin1(text, d - text);
}

QString TimeText(bool negative, quint32 hours, int minutes, int seconds)
{
    char text[72];
    char* d = text;
    if (negative)
        *d++ = '-';
    numbertext::PutDigits(d, hours, 2);
    *d++ = ':';
    numbertext::PutDigits(d, quint64(minutes), 2);
    *d++ = ':';
    numbertext::PutDigits(d, quint64(seconds), 2);
    return QString::fromLatin1(text, d - text);
}

// The microseconds are padded to six digits and cut, e.g. 5000 with 3 digits gives ".005". More
// than six digits are capped at six.
QString FractionText(quint32 micro, int digits)
{
    if (digits <= 0)
        return {};
    digits = qMin(digits, 6);
    return QLatin1Char('.') + Pad(micro, 6).left(digits);
}

// Zero is shown as the zero date. Otherwise whole years from 1970, then months, are taken off the
// day count. For 86400 that leaves day index 1, giving "1970-01-02 00:00:00".
QString UtcTimestampText(quint32 seconds)
{
    if (seconds == 0)
        return QStringLiteral("0000-00-00 00:00:00");
    quint64 days = seconds / 86400;
    const quint32 rest = seconds % 86400;
    int year = 1970;
    while (days >= quint64(IsLeap(year) ? 366 : 365)) {
        days -= IsLeap(year) ? 366 : 365;
        ++year;
    }
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    while (true) {
        const int len = kMonthDays[month] + (month == 1 && IsLeap(year) ? 1 : 0);
        if (days < quint64(len))
            break;
        days -= len;
        ++month;
    }
    return DateText(year, month + 1, int(days) + 1) + QLatin1Char(' ') +
           TimeText(false, rest / 3600, int(rest / 60 % 60), int(rest % 60));
}

// The low 24 bits hold microseconds and the next 17 hold hour, minute and second (6 bits each for
// minute and second). Above those are 5 bits of day, then year * 13 + month. A negative value is
// decoded from its magnitude with a leading "-".
QString PackedDateTimeText(qint64 packed, int fractionDigits)
{
    const bool negative = packed < 0;
    const quint64 v = negative ? 0 - quint64(packed) : quint64(packed);
    const quint32 micro = quint32(v % (1ULL << 24));
    const quint64 ymdhms = v >> 24;
    const quint64 ymd = ymdhms >> 17;
    const quint64 ym = ymd >> 5;
    const quint64 hms = ymdhms % (1 << 17);
    return (negative ? QStringLiteral("-") : QString()) + DateText(int(ym / 13), int(ym % 13), int(ymd % 32)) +
           QLatin1Char(' ') + TimeText(false, quint32(hms >> 12), int((hms >> 6) % 64), int(hms % 64)) +
           FractionText(micro, fractionDigits);
}

// Same layout as PackedDateTimeText with time and fraction dropped. The sign is not shown.
QString PackedDateText(qint64 packed)
{
    const quint64 v = packed < 0 ? 0 - quint64(packed) : quint64(packed);
    const quint64 ymd = (v >> 24) >> 17;
    const quint64 ym = ymd >> 5;
    return DateText(int(ym / 13), int(ym % 13), int(ymd % 32));
}

// Above the 24 fraction bits, the hour is taken from 10 bits starting at bit 12, so at most 1023.
QString PackedTimeText(qint64 packed, int fractionDigits)
{
    const bool negative = packed < 0;
    const quint64 v = negative ? 0 - quint64(packed) : quint64(packed);
    const quint32 micro = quint32(v % (1ULL << 24));
    const quint64 hms = v >> 24;
    return TimeText(negative, quint32((hms >> 12) % (1 << 10)), int((hms >> 6) % 64), int(hms % 64)) +
           FractionText(micro, fractionDigits);
}

} // namespace valuetext
