/*
 * Turns the raw bytes of InnoDB fields into text: integers, binary DECIMAL, the fractional-second
 * TIME, DATETIME and TIMESTAMP formats and their older forms, YEAR, ENUM, SET and UUID. Each
 * formatter reads big-endian values through the platform byte-order helpers from a pointer that
 * must hold as many bytes as the type, width or fsp passed in. Pad and FractionText are the shared
 * helpers for zero-padded digits and fractions of a second. FormatUtcSeconds serves both timestamp
 * forms.
 */
#include "innodb/InnoDbValues.h"

#include "engine/NumberText.h"
#include "platform/ByteOrder.h"

#include <QStringList>

#include <cstdio>
#include <cstring>

namespace innodb {

namespace {

// Bytes that hold 0 to 9 decimal digits in MySQL's binary DECIMAL.
constexpr int kDigitBytes[10] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
// A full group of nine digits takes 4 bytes; a group of fewer digits takes the bytes kDigitBytes
// gives for its count.
constexpr int kDigitsPerGroup = 9;

// value in decimal with leading zeros up to digits characters (a sign first when negative).
QString Pad(qint64 value, int digits)
{
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool negative = value < 0;
    // Negating value + 1 and then adding 1 keeps the most negative qint64 from overflowing; for -5
    // it gives v = 5.
    quint64 v = negative ? quint64(-(value + 1)) + 1 : quint64(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    // Padding stops one byte short of the buffer's start, so there is always room for the sign;
    // this caps padding at 31 characters.
    while (end - p < digits && p > buf + 1)
        *--p = '0';
    if (negative)
        *--p = '-';
    return QString::fromLatin1(p, end - p);
}

// Cuts microseconds down to fsp digits: for micros 123456 and fsp 3 the scaled value is 123,
// giving ".123". fsp of 0 or less gives an empty string.
QString FractionText(qint64 micros, int fsp)
{
    if (fsp <= 0)
        return {};
    qint64 scaled = micros;
    for (int i = fsp; i < 6; ++i)
        scaled /= 10;
    return QLatin1Char('.') + Pad(scaled, fsp);
}

} // namespace

QString FormatStoredInteger(const quint8* p, int width, bool isUnsigned)
{
    const quint64 raw = platform::ReadBEN(p, width);
    if (isUnsigned)
        return QString::number(raw);
    const int bits = width * 8;
    const quint64 signBit = quint64(1) << (bits - 1);
    // For width 1, stored 0x7F becomes 0xFF and sign-extends to -1, and stored 0x80 becomes 0.
    quint64 v = raw ^ signBit;  // InnoDB inverts the sign bit so that bytes sort like numbers
    // The test on bits is needed because at 64 bits signBit << 1 would shift out to zero and there
    // is nothing to extend.
    if (bits < 64 && (v & signBit))
        v |= ~((signBit << 1) - 1);  // sign-extend
    return QString::number(qint64(v));
}

// For DECIMAL(10,2): 8 integer digits take kDigitBytes[8] = 4 bytes and 2 fraction digits take 1
// byte, so 5 bytes in all. A negative precision or scale gives 0.
int DecimalStorageBytes(int precision, int scale)
{
    if (precision < 0 || scale < 0)
        return 0;
    const int intDigits = precision > scale ? precision - scale : 0;
    return (intDigits / kDigitsPerGroup) * 4 + kDigitBytes[intDigits % kDigitsPerGroup]
           + (scale / kDigitsPerGroup) * 4 + kDigitBytes[scale % kDigitsPerGroup];
}

QString FormatStoredDecimal(const quint8* stored, int precision, int scale)
{
    const int size = DecimalStorageBytes(precision, scale);
    if (size <= 0)
        return QStringLiteral("0");
    // The bytes are flipped in place, so this works on a copy and leaves the record's buffer
    // unchanged.
    QByteArray copy(reinterpret_cast<const char*>(stored), size);
    quint8* p = reinterpret_cast<quint8*>(copy.data());
    // A clear top bit marks a negative value, which is stored as the complement of every byte.
    // Flipping the top bit and then inverting all bytes of a negative value leaves its magnitude.
    const bool negative = (p[0] & 0x80) == 0;
    p[0] ^= 0x80;
    if (negative)
        for (int i = 0; i < size; ++i)
            p[i] = quint8(~p[i]);

    const int intDigits = precision > scale ? precision - scale : 0;
    int pos = 0;
    auto take = [&](int bytes) {
        const quint64 v = platform::ReadBEN(p + pos, bytes);
        pos += bytes;
        return qint64(v);
    };
    QString integer;
    // The partial group comes first and is not padded. The full groups that follow are padded to
    // nine digits each.
    const int leadDigits = intDigits % kDigitsPerGroup;
    if (leadDigits)
        integer += QString::number(take(kDigitBytes[leadDigits]));
    for (int g = 0; g < intDigits / kDigitsPerGroup; ++g)
        integer += Pad(take(4), kDigitsPerGroup);
    // Strips the leading zeros left by padded groups, keeping at least one digit.
    int firstNonZero = 0;
    while (firstNonZero < integer.size() - 1 && integer[firstNonZero] == QLatin1Char('0'))
        ++firstNonZero;
    integer = integer.mid(firstNonZero);
    if (integer.isEmpty())
        integer = QStringLiteral("0");

    QString fraction;
    for (int g = 0; g < scale / kDigitsPerGroup; ++g)
        fraction += Pad(take(4), kDigitsPerGroup);
    const int tailDigits = scale % kDigitsPerGroup;
    if (tailDigits)
        fraction += Pad(take(kDigitBytes[tailDigits]), tailDigits);

    QString out;
    // A minus sign is written only when some digit is nonzero, so a negative zero prints as "0.00"
    // and not "-0.00".
    bool allZero = integer == QLatin1String("0");
    for (QChar c : fraction)
        allZero = allZero && c == QLatin1Char('0');
    if (negative && !allZero)
        out += QLatin1Char('-');
    out += integer;
    if (scale > 0)
        out += QLatin1Char('.') + fraction;
    return out;
}

int FractionBytes(int fsp)
{
    // fsp 1 or 2 takes 1 byte, 3 or 4 takes 2 bytes, and 5 or 6 takes 3 bytes. Any fsp outside 1
    // to 6 takes none.
    if (fsp <= 0 || fsp > 6)
        return 0;
    return (fsp + 1) / 2;
}

QString FormatDate3(const quint8* p)
{
    // Day is the low 5 bits, month the next 4, and the year the bits above those.
    const quint32 v = platform::ReadBE24(p) & 0x7FFFFF;
    return Pad(v >> 9, 4) + QLatin1Char('-') + Pad((v >> 5) & 15, 2) + QLatin1Char('-') + Pad(v & 31, 2);
}

QString FormatTime2(const quint8* p, int fsp)
{
    constexpr qint64 kIntOffset = 0x800000;
    qint64 packed = 0;
    // The 3 bytes hold hours from bit 12, minutes in bits 6 to 11 and seconds in bits 0 to 5,
    // stored with an offset of 0x800000.
    qint64 intpart = qint64(platform::ReadBE24(p)) - kIntOffset;
    switch (fsp) {
    case 1:
    case 2: {
        qint64 frac = p[3];
        // In a negative time the fraction counts up from the next lower whole second. Borrowing
        // one second back and making the fraction negative rebuilds the true signed value before
        // the two parts are joined.
        if (intpart < 0 && frac) {
            ++intpart;
            frac -= 0x100;
        }
        packed = intpart * (qint64(1) << 24) + frac * 10000;
        break;
    }
    case 3:
    case 4: {
        qint64 frac = platform::ReadBE16(p + 3);
        if (intpart < 0 && frac) {
            ++intpart;
            frac -= 0x10000;
        }
        packed = intpart * (qint64(1) << 24) + frac * 100;
        break;
    }
    case 5:
    case 6:
        // With 5 or 6 digits, the 6 bytes hold the joined value (the hms bits shifted left by 24,
        // then the microseconds) with a single offset.
        packed = qint64(platform::ReadBEN(p, 6)) - 0x800000000000LL;
        break;
    default:
        packed = intpart * (qint64(1) << 24);
        break;
    }
    QString out;
    if (packed < 0) {
        out += QLatin1Char('-');
        packed = -packed;
    }
    // The low 24 bits are microseconds; the bits above them are the packed hours, minutes and
    // seconds.
    const qint64 micros = packed % (qint64(1) << 24);
    const qint64 hms = packed >> 24;
    out += Pad((hms >> 12) & 0x3FF, 2) + QLatin1Char(':') + Pad((hms >> 6) & 63, 2) + QLatin1Char(':')
           + Pad(hms & 63, 2);
    return out + FractionText(micros, fsp);
}

QString FormatDatetime2(const quint8* p, int fsp)
{
    qint64 intpart = qint64(platform::ReadBEN(p, 5)) - 0x8000000000LL;
    if (intpart < 0)
        intpart = 0;  // the server never stores a date before year 0
    qint64 micros = 0;
    switch (fsp) {
    case 1:
    case 2:
        micros = qint64(p[5]) * 10000;
        break;
    case 3:
    case 4:
        micros = qint64(platform::ReadBE16(p + 5)) * 100;
        break;
    case 5:
    case 6:
        micros = platform::ReadBE24(p + 5);
        break;
    default:
        break;
    }
    // The 40-bit value is ymd << 17 | hms, where ymd = ym << 5 | day and ym = year * 13 + month.
    const qint64 ymd = intpart >> 17;
    const qint64 ym = ymd >> 5;
    const qint64 hms = intpart & 0x1FFFF;
    char text[96];
    char* d = text;
    numbertext::PutDigits(d, quint64(ym / 13), 4);
    *d++ = '-';
    numbertext::PutDigits(d, quint64(ym % 13), 2);
    *d++ = '-';
    numbertext::PutDigits(d, quint64(ymd & 31), 2);
    *d++ = ' ';
    numbertext::PutDigits(d, quint64(hms >> 12), 2);
    *d++ = ':';
    numbertext::PutDigits(d, quint64((hms >> 6) & 63), 2);
    *d++ = ':';
    numbertext::PutDigits(d, quint64(hms & 63), 2);
    if (fsp > 0) {
        qint64 scaled = micros;
        for (int i = fsp; i < 6; ++i)
            scaled /= 10;
        *d++ = '.';
        numbertext::PutDigits(d, quint64(scaled), qMin(fsp, 31));  // Pad's most, for a damaged precision
    }
    return QString::fromLatin1(text, d - text);
}

QString FormatUtcSeconds(quint32 seconds)
{
    // Days to civil date (proleptic Gregorian), exact for every 32-bit count of seconds.
    qint64 days = seconds / 86400;
    const qint64 secOfDay = seconds % 86400;
    // Shifts the count to start on the first of March in year 0, so each leap day falls at the end
    // of a year. An era is a 400-year cycle of 146097 days. Seconds 0 works out to 1970-01-01
    // 00:00:00.
    days += 719468;
    const qint64 era = days / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    qint64 year = yoe + era * 400;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so mp 10 and 11 are January and February of the following civil
    // year.
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2)
        ++year;
    return Pad(year, 4) + QLatin1Char('-') + Pad(month, 2) + QLatin1Char('-') + Pad(day, 2) + QLatin1Char(' ')
           + Pad(secOfDay / 3600, 2) + QLatin1Char(':') + Pad((secOfDay / 60) % 60, 2) + QLatin1Char(':')
           + Pad(secOfDay % 60, 2);
}

QString FormatTimestamp2(const quint8* p, int fsp)
{
    const quint32 seconds = platform::ReadBE32(p);
    qint64 micros = 0;
    switch (fsp) {
    case 1:
    case 2:
        micros = qint64(p[4]) * 10000;
        break;
    case 3:
    case 4:
        micros = qint64(platform::ReadBE16(p + 4)) * 100;
        break;
    case 5:
    case 6:
        micros = platform::ReadBE24(p + 4);
        break;
    default:
        break;
    }
    // A value of all zeros is the server's zero timestamp, not the first instant of 1970.
    if (seconds == 0 && micros == 0)
        return QStringLiteral("0000-00-00 00:00:00") + FractionText(0, fsp);
    return FormatUtcSeconds(seconds) + FractionText(micros, fsp);
}

QString FormatOldTime(const quint8* p)
{
    // The old TIME format keeps hhmmss as one decimal number, so 123456 reads as 12:34:56.
    const qint64 v = qint64(platform::ReadBE24(p)) - 0x800000;  // stored signed, sign bit inverted
    const bool negative = v < 0;
    const qint64 a = negative ? -v : v;
    return QString(negative ? QStringLiteral("-") : QString()) + Pad(a / 10000, 2) + QLatin1Char(':')
           + Pad((a / 100) % 100, 2) + QLatin1Char(':') + Pad(a % 100, 2);
}

QString FormatOldDatetime(const quint8* p)
{
    quint64 v = platform::ReadBE64(p);
    if (v >> 63)
        v ^= quint64(1) << 63;  // stored signed, sign bit inverted
    if (v == 0)
        return QStringLiteral("0000-00-00 00:00:00");
    // The value is a decimal YYYYMMDD * 1000000 + hhmmss.
    const quint64 date = v / 1000000;
    const quint64 time = v % 1000000;
    // A year beyond four digits is shown as the zero datetime.
    if (date / 10000 > 9999)
        return QStringLiteral("0000-00-00 00:00:00");
    return Pad(qint64(date / 10000), 4) + QLatin1Char('-') + Pad(qint64((date / 100) % 100), 2) + QLatin1Char('-')
           + Pad(qint64(date % 100), 2) + QLatin1Char(' ') + Pad(qint64(time / 10000), 2) + QLatin1Char(':')
           + Pad(qint64((time / 100) % 100), 2) + QLatin1Char(':') + Pad(qint64(time % 100), 2);
}

QString FormatOldTimestamp(const quint8* p)
{
    const quint32 seconds = platform::ReadBE32(p);
    if (seconds == 0)
        return QStringLiteral("0000-00-00 00:00:00");
    return FormatUtcSeconds(seconds);
}

QString FormatYear(quint8 stored, int displayWidth)
{
    // YEAR is stored as an offset from 1900, and 0 is the zero year. For example, stored 101 gives
    // 2001, or "01" at width 2.
    if (displayWidth == 2)
        return stored == 0 ? QStringLiteral("00") : Pad((1900 + stored) % 100, 2);
    return stored == 0 ? QStringLiteral("0000") : QString::number(1900 + stored);
}

QString EnumText(quint64 index, const QStringList& members)
{
    // ENUM indexes are 1-based. An index of 0 or one past the member list gives an empty string.
    if (index == 0 || index > quint64(members.size()))
        return {};
    return members[int(index - 1)];
}

QString SetText(quint64 mask, const QStringList& members)
{
    QStringList chosen;
    // Bit i selects member i, and only the first 64 members can be selected. The chosen members
    // are joined with commas in member order.
    for (int i = 0; i < 64 && i < members.size(); ++i)
        if (mask & (quint64(1) << i))
            chosen += members[i];
    return chosen.join(QLatin1Char(','));
}

QString FormatUuid(const quint8* p)
{
    // The 16 bytes become 32 hex digits, grouped 8-4-4-4-12.
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p), 16).toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
           + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

} // namespace innodb
