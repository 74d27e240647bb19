/*
 * Turns the stored bytes of temporal columns (DATE, TIME, DATETIME, TIMESTAMP in their old,
 * fractional and high-resolution forms, and YEAR) into text such as "2024-03-15 12:34:56.789".
 * Each format is read as a big-endian number, split into fields (often through a packed number of
 * the layout Unpack reads), and the Put helpers write the fields' digits into an AsciiText; each
 * QString form only converts its AsciiText form. Fields are written as read, not clamped, so
 * damage stays visible. IsStorableTemporal then checks the finished text against what a server can
 * hold, which SetTemporalValue records as RowValue::impossible.
 */
#include "values/Temporal.h"

#include "platform/ByteOrder.h"
#include "values/Digits.h"

namespace values {

namespace {

constexpr qint64 TIMEF_INT_OFS = 0x800000;        // TIME2 whole part, stored offset
constexpr qint64 TIMEF_OFS = 0x800000000000LL;    // TIME2 with 3 fraction bytes, read as one number
constexpr qint64 DATETIMEF_INT_OFS = 0x8000000000LL;
constexpr quint32 kSignBit24 = 0x800000;
constexpr quint64 kSignBit64 = quint64(1) << 63;
constexpr int kPackedFractionBits = 24;
constexpr const char kZeroTimestamp[] = "0000-00-00 00:00:00";

constexpr qint64 kMicro = 1000000;
// The high-resolution TIME's zero: one second past -838:59:59.
constexpr qint64 kMaxTimeSeconds = qint64(838) * 3600 + 59 * 60 + 59 + 1;

// Multiplies out 10 to the power n; n of zero or below gives 1, so more than 6 fraction digits
// make a unit of 1.
qint64 Pow10(int n)
{
    qint64 v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

// Room for the longest text: a sign, a date and time of damaged, over-wide fields, a fraction.
constexpr int kTextRoom = 96;

// Writes YYYY-MM-DD, advancing d; a field wider than its places is written with all its digits, as
// the room in kTextRoom allows.
void PutDate(char*& d, quint64 year, quint64 month, quint64 day)
{
    PutDigits(d, year, 4);
    *d++ = '-';
    PutDigits(d, month, 2);
    *d++ = '-';
    PutDigits(d, day, 2);
}

void PutTime(char*& d, quint64 hours, quint64 minutes, quint64 seconds)
{
    PutDigits(d, hours, 2);
    *d++ = ':';
    PutDigits(d, minutes, 2);
    *d++ = ':';
    PutDigits(d, seconds, 2);
}

// ".ffffff" cut to digits places; nothing for 0 digits. A damaged fraction of a million
// microseconds or more is written whole, so that its text shows it cannot be stored.
void PutFraction(char*& d, quint32 micro, int digits)
{
    if (digits <= 0)
        return;
    char six[24];
    char* s = six;
    PutDigits(s, micro, 6);
    *d++ = '.';
    // s - six is how many digits PutDigits wrote: six for any real fraction, more only for a
    // damaged one, which is then written whole.
    const int shown = micro >= kMicro ? int(s - six) : qMin(digits, 6);
    for (int i = 0; i < shown; ++i)
        *d++ = six[i];
}

// Days since 1970-01-01 to a proleptic Gregorian date, exact for every 32-bit count of seconds.
void CivilFromDays(qint64 days, qint64* year, qint64* month, qint64* day)
{
    // Shifts the count so that day 0 is a 1 March; 146097 is the number of days in 400 Gregorian
    // years, so era and doe split the count into whole 400-year cycles and the day within one.
    days += 719468;
    const qint64 era = days / 146097;
    const qint64 doe = days - era * 146097;
    // Year of the era from its day, correcting for the leap day every 4 years, none every 100 and
    // one every 400; the year runs March to February, hence the month and year shift below.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

// The fields of a packed temporal number: microseconds in the low 24 bits, then seconds (6 bits),
// minutes (6), hours (5 in a DATETIME, 10 in a TIME), day (5), and year * 13 + month.
struct PackedParts {
    bool negative;
    quint32 micro;
    quint64 seconds, minutes, hours, timeHours, day, month, year;
};

// Works on the magnitude and keeps the sign apart, so the fields of a negative time read as those
// of the positive one; 0 - quint64 avoids overflow for the most negative value.
PackedParts Unpack(qint64 packed)
{
    PackedParts p;
    p.negative = packed < 0;
    const quint64 v = p.negative ? 0 - quint64(packed) : quint64(packed);
    p.micro = quint32(v % (1ULL << kPackedFractionBits));
    const quint64 ymdhms = v >> kPackedFractionBits;
    // The low 17 bits hold seconds, minutes and the five-bit hour; timeHours instead takes the ten
    // bits from bit 12, across the day field a TIME does not have.
    const quint64 hms = ymdhms % (1 << 17);
    p.seconds = hms % 64;
    p.minutes = (hms >> 6) % 64;
    p.hours = hms >> 12;
    p.timeHours = (ymdhms >> 12) % (1 << 10);
    const quint64 ymd = ymdhms >> 17;
    p.day = ymd % 32;
    // The 13 in year * 13 + month lets month 0 stand for a date with no month.
    p.month = (ymd >> 5) % 13;
    p.year = (ymd >> 5) / 13;
    return p;
}

QString Text(const char* begin, const char* end)
{
    return QString::fromLatin1(begin, end - begin);
}

} // namespace

// Bytes a fraction of fsp digits takes: 1-2 digits take 1 byte, 3-4 take 2, 5-6 take 3; any fsp
// outside 1..6 takes none.
int FractionBytes(int fsp)
{
    if (fsp <= 0 || fsp > 6)
        return 0;
    return (fsp + 1) / 2;
}

AsciiText DateAscii(int year, int month, int day)
{
    AsciiText out;
    char* d = out.Begin();
    // Negative fields are written as zero, since PutDigits takes unsigned values.
    PutDate(d, quint64(qMax(year, 0)), quint64(qMax(month, 0)), quint64(qMax(day, 0)));
    out.End(d);
    return out;
}

QString DateText(int year, int month, int day)
{
    return DateAscii(year, month, day).ToString();
}

AsciiText TimeAscii(bool negative, quint32 hours, int minutes, int seconds)
{
    AsciiText out;
    char* const text = out.Begin();
    char* d = text;
    if (negative)
        *d++ = '-';
    PutTime(d, hours, quint64(qMax(minutes, 0)), quint64(qMax(seconds, 0)));
    out.End(d);
    return out;
}

QString UtcTimestampText(quint32 seconds)
{
    return UtcTimestampText(seconds, 0, 0);
}

AsciiText UtcTimestampAscii(quint32 seconds, quint32 micro, int digits)
{
    AsciiText out;
    char* const text = out.Begin();
    char* d = text;
    // Only a count of zero with no fraction is the zero timestamp; a fraction is still appended to
    // it, as in "0000-00-00 00:00:00.000" for 3 digits.
    if (seconds == 0 && micro == 0) {
        for (const char* z = kZeroTimestamp; *z; ++z)
            *d++ = *z;
    } else {
        qint64 year = 0, month = 0, day = 0;
        // The count is seconds since 1970-01-01 in UTC: 86400 gives "1970-01-02 00:00:00". No time
        // zone is applied.
        CivilFromDays(seconds / 86400, &year, &month, &day);
        const quint32 rest = seconds % 86400;
        PutDate(d, quint64(year), quint64(month), quint64(day));
        *d++ = ' ';
        PutTime(d, rest / 3600, rest / 60 % 60, rest % 60);
    }
    PutFraction(d, micro, digits);
    out.End(d);
    return out;
}

QString UtcTimestampText(quint32 seconds, quint32 micro, int digits)
{
    return UtcTimestampAscii(seconds, micro, digits).ToString();
}

AsciiText PackedDateTimeAscii(qint64 packed, int fractionDigits)
{
    const PackedParts v = Unpack(packed);
    AsciiText out;
    char* const text = out.Begin();
    char* d = text;
    if (v.negative)
        *d++ = '-';
    PutDate(d, v.year, v.month, v.day);
    *d++ = ' ';
    PutTime(d, v.hours, v.minutes, v.seconds);
    PutFraction(d, v.micro, fractionDigits);
    out.End(d);
    return out;
}

QString PackedDateTimeText(qint64 packed, int fractionDigits)
{
    return PackedDateTimeAscii(packed, fractionDigits).ToString();
}

// Writes into a local buffer instead of an AsciiText, so only the date fields are used and any
// time part is ignored.
QString PackedDateText(qint64 packed)
{
    const PackedParts v = Unpack(packed);
    char text[kTextRoom];
    char* d = text;
    PutDate(d, v.year, v.month, v.day);
    return Text(text, d);
}

AsciiText PackedTimeAscii(qint64 packed, int fractionDigits)
{
    // A TIME's hours take all ten bits above the minutes (up to 838), not the day's five.
    const PackedParts v = Unpack(packed);
    AsciiText out;
    char* const text = out.Begin();
    char* d = text;
    if (v.negative)
        *d++ = '-';
    PutTime(d, v.timeHours, v.minutes, v.seconds);
    PutFraction(d, v.micro, fractionDigits);
    out.End(d);
    return out;
}

QString PackedTimeText(qint64 packed, int fractionDigits)
{
    return PackedTimeAscii(packed, fractionDigits).ToString();
}

qint64 Time2Packed(const quint8* p, int fractionBytes)
{
    // With 3 fraction bytes the six bytes are read as one number whose low 24 bits are already
    // microseconds, so one offset gives the packed value.
    if (fractionBytes >= 3)
        return qint64(platform::ReadBEN(p, 6)) - TIMEF_OFS;
    qint64 intpart = qint64(platform::ReadBE24(p)) - TIMEF_INT_OFS;
    qint64 frac = 0;
    if (fractionBytes == 1 || fractionBytes == 2) {
        frac = qint64(platform::ReadBEN(p + 3, fractionBytes));
        // For a negative whole part the fraction is counted back from the next second: with one
        // byte, intpart -1 and frac 50 become intpart 0 and frac 50 - 256 = -206, before scaling
        // to microseconds.
        if (intpart < 0 && frac) {
            // A negative time keeps its fraction in reverse order, for binary sorting.
            ++intpart;
            frac -= qint64(1) << (8 * fractionBytes);
        }
        // One byte holds hundredths and two hold ten-thousandths of a second, so these factors
        // bring both to microseconds.
        frac *= fractionBytes == 1 ? 10000 : 100;
    }
    return intpart * (qint64(1) << kPackedFractionBits) + frac;
}

qint64 Datetime2Packed(const quint8* p, int fractionBytes)
{
    // Five bytes hold the whole part with an offset of 2 to the 39th; the fraction bytes follow at
    // p + 5.
    const qint64 intpart = qint64(platform::ReadBEN(p, 5)) - DATETIMEF_INT_OFS;
    qint64 frac = 0;
    if (fractionBytes == 1)
        frac = qint64(qint8(p[5])) * 10000;
    else if (fractionBytes == 2)
        frac = qint64(qint16(platform::ReadBE16(p + 5))) * 100;
    else if (fractionBytes == 3)
        frac = qint64(qint32(platform::ReadBE24(p + 5) << 8) >> 8);
    return intpart * (qint64(1) << kPackedFractionBits) + frac;
}

// Unlike the DATETIME fraction, this one is read unsigned, since a TIMESTAMP is never negative.
quint32 Timestamp2Micro(const quint8* p, int fractionBytes)
{
    switch (fractionBytes) {
    case 1:
        return quint32(p[0]) * 10000;
    case 2:
        return quint32(platform::ReadBE16(p)) * 100;
    case 3:
        return platform::ReadBE24(p);
    default:
        return 0;
    }
}

AsciiText FormatTime2Ascii(const quint8* p, int fsp)
{
    return PackedTimeAscii(Time2Packed(p, FractionBytes(fsp)), fsp);
}

AsciiText FormatDatetime2Ascii(const quint8* p, int fsp)
{
    // The server never stores a date before year 0: a negative one is damage, and shows its sign.
    return PackedDateTimeAscii(Datetime2Packed(p, FractionBytes(fsp)), fsp);
}

AsciiText FormatTimestamp2Ascii(const quint8* p, int fsp)
{
    // The first four bytes are the seconds; the fraction, if any, follows at p + 4.
    return UtcTimestampAscii(platform::ReadBE32(p), Timestamp2Micro(p + 4, FractionBytes(fsp)), fsp);
}

QString FormatTime2(const quint8* p, int fsp)
{
    return FormatTime2Ascii(p, fsp).ToString();
}

QString FormatDatetime2(const quint8* p, int fsp)
{
    return FormatDatetime2Ascii(p, fsp).ToString();
}

QString FormatTimestamp2(const quint8* p, int fsp)
{
    return FormatTimestamp2Ascii(p, fsp).ToString();
}

AsciiText Date3Ascii(quint32 packed)
{
    AsciiText out;
    char* const text = out.Begin();
    char* d = text;
    // A three-byte DATE holds the day in the low 5 bits, the month in the next 4 and the year
    // above them: 2024-03-15 is (2024 << 9) | (3 << 5) | 15.
    PutDate(d, packed >> 9, (packed >> 5) & 15, packed & 31);
    out.End(d);
    return out;
}

QString Date3Text(quint32 packed)
{
    return Date3Ascii(packed).ToString();
}

AsciiText OldTimeAscii(qint32 hhmmss)
{
    const bool negative = hhmmss < 0;
    // Widens to 64 bits before negating, so the most negative 32-bit value does not overflow.
    const quint32 a = negative ? quint32(-qint64(hhmmss)) : quint32(hhmmss);
    // hhmmss is a decimal number: -123456 gives "-12:34:56", and hours above 99 keep all their
    // digits.
    return TimeAscii(negative, a / 10000, int(a / 100 % 100), int(a % 100));
}

AsciiText OldDatetimeAscii(quint64 number)
{
    // The old DATETIME is the decimal YYYYMMDDHHMMSS: 20240315123456 splits into 20240315 and
    // 123456.
    const quint64 date = number / 1000000;
    const quint64 time = number % 1000000;
    AsciiText out;
    char* d = out.Begin();
    if (number == 0) {
        for (const char* z = kZeroTimestamp; *z; ++z)
            *d++ = *z;
    } else {
        PutDate(d, date / 10000, date / 100 % 100, date % 100);
        *d++ = ' ';
        PutTime(d, time / 10000, time / 100 % 100, time % 100);
    }
    out.End(d);
    return out;
}

QString OldTimeText(qint32 hhmmss)
{
    return OldTimeAscii(hhmmss).ToString();
}

QString OldDatetimeText(quint64 number)
{
    return OldDatetimeAscii(number).ToString();
}

AsciiText FormatDate3Ascii(const quint8* p)
{
    // The sign bit of the 24-bit value is masked off before the fields are split.
    return Date3Ascii(platform::ReadBE24(p) & (kSignBit24 - 1));
}

AsciiText FormatOldTimeAscii(const quint8* p)
{
    // The 24-bit value is stored with an offset of its sign bit; subtracting it gives the signed
    // hhmmss number.
    return OldTimeAscii(qint32(qint64(platform::ReadBE24(p)) - kSignBit24));
}

AsciiText FormatOldDatetimeAscii(const quint8* p)
{
    quint64 v = platform::ReadBE64(p);
    if (v & kSignBit64)
        v ^= kSignBit64;
    return OldDatetimeAscii(v);
}

AsciiText FormatOldTimestampAscii(const quint8* p)
{
    return UtcTimestampAscii(platform::ReadBE32(p), 0, 0);
}

AsciiText HiresTimeAscii(const quint8* p, int size, int digits)
{
    // Stored in units of 10 to the (6 - digits) microseconds: with 3 digits a unit is 1000
    // microseconds, and zero, the count for 00:00:00, is kMaxTimeSeconds * 1000.
    const qint64 unit = Pow10(6 - digits);
    const qint64 zero = kMaxTimeSeconds * kMicro / unit;
    qint64 v = (qint64(platform::ReadBEN(p, size)) - zero) * unit;
    const bool negative = v < 0;
    v = negative ? -v : v;
    const qint64 seconds = v / kMicro;
    AsciiText out;
    char* d = out.Begin();
    if (negative)
        *d++ = '-';
    PutTime(d, quint64(seconds / 3600), quint64(seconds / 60 % 60), quint64(seconds % 60));
    PutFraction(d, quint32(v % kMicro), digits);
    out.End(d);
    return out;
}

AsciiText HiresDatetimeAscii(const quint8* p, int size, int digits)
{
    // Scaled to microseconds, then split by repeated division: seconds, minutes, hours of 24, a
    // day of 32, and what remains is year * 13 + month.
    quint64 v = platform::ReadBEN(p, size) * quint64(Pow10(6 - digits));
    const quint32 micro = quint32(v % kMicro);
    v /= kMicro;
    const quint64 seconds = v % 60, minutes = v / 60 % 60;
    v /= 3600;
    const quint64 hours = v % 24;
    v /= 24;
    const quint64 day = v % 32;
    v /= 32;
    AsciiText out;
    char* d = out.Begin();
    PutDate(d, v / 13, v % 13, day);
    *d++ = ' ';
    PutTime(d, hours, minutes, seconds);
    PutFraction(d, micro, digits);
    out.End(d);
    return out;
}

AsciiText HiresTimestampAscii(const quint8* p, int size, int digits)
{
    // Unsigned: a damaged definition may make the fraction field wider than any real one.
    const quint64 fraction = platform::ReadBEN(p + 4, size - 4) * quint64(Pow10(6 - digits));
    return UtcTimestampAscii(platform::ReadBE32(p), quint32(fraction % 1000000), digits);
}

AsciiText FormatYearAscii(quint8 stored, int displayWidth)
{
    AsciiText out;
    char* d = out.Begin();
    // A stored 0 is the zero year; any other is an offset from 1900: 125 gives "2025", or "25" at
    // a display width of 2.
    if (displayWidth == 2)
        PutDigits(d, stored == 0 ? 0 : (1900 + stored) % 100, 2);
    else
        PutDigits(d, stored == 0 ? 0 : 1900 + stored, 4);
    out.End(d);
    return out;
}

QString FormatYear(quint8 stored, int displayWidth)
{
    return FormatYearAscii(stored, displayWidth).ToString();
}

namespace {

// Reads the digits at *p (moving past them) into *value; false when there are none or more than 9.
template <typename Char>
bool TakeDigits(const Char*& p, const Char* end, quint32* value, int* count = nullptr)
{
    quint32 v = 0;
    int n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++n)
        v = v * 10 + quint32(*p - '0');
    if (count)
        *count = n;
    *value = v;
    // More than nine digits could overflow a quint32, so they fail instead of wrapping.
    return n > 0 && n <= 9;
}

template <typename Char>
bool Take(const Char*& p, const Char* end, char c)
{
    if (p < end && *p == Char(c)) {
        ++p;
        return true;
    }
    return false;
}

template <typename Char>
bool IsStorable(const Char* p, const Char* const end)
{
    // Accepts "[-]H:MM:SS[.f]" with hours up to 838, or "YYYY-MM-DD" optionally followed by "
    // HH:MM:SS[.f]" with hours up to 23; only the field ranges are checked, so "2024-02-31"
    // passes.
    const bool negative = Take(p, end, '-');
    quint32 first = 0;
    int firstDigits = 0;
    if (!TakeDigits(p, end, &first, &firstDigits))
        return false;
    quint32 hours = first;
    quint32 hourLimit = 838;  // a TIME's
    if (Take(p, end, '-')) {
        // A date: YYYY-MM-DD, then perhaps " HH:MM:SS".
        quint32 month = 0, day = 0;
        // A date with a sign or a year wider than four digits cannot be stored, such as the text
        // of a damaged negative DATETIME.
        if (negative || firstDigits > 4 || !TakeDigits(p, end, &month) || month > 12 || !Take(p, end, '-')
            || !TakeDigits(p, end, &day) || day > 31)
            return false;
        if (p == end)
            return true;
        if (!Take(p, end, ' ') || !TakeDigits(p, end, &hours))
            return false;
        hourLimit = 23;
    }
    quint32 minutes = 0, seconds = 0, fraction = 0;  // MariaDB's TIME runs to 838:59:59.999999
    int fractionDigits = 0;
    if (!Take(p, end, ':') || !TakeDigits(p, end, &minutes) || !Take(p, end, ':') || !TakeDigits(p, end, &seconds))
        return false;
    // A '.' must be followed by one to six digits; a fraction written whole from damage has more
    // and fails.
    if (Take(p, end, '.') && (!TakeDigits(p, end, &fraction, &fractionDigits) || fractionDigits > 6))
        return false;
    // The whole text must be used up, so anything after the seconds or fraction makes it
    // unstorable.
    return p == end && hours <= hourLimit && minutes <= 59 && seconds <= 59;
}

} // namespace

bool IsStorableTemporal(const AsciiText& text)
{
    return IsStorable(text.data, text.data + text.size);
}

void SetTemporalValue(RowValue* out, const AsciiText& text)
{
    // Stored as UTF-8 bytes of kind Text, not printed, so sinks quote it as a string literal.
    out->SetAscii(RowValue::Kind::Text, text.data, text.size);
    // Set after SetAscii, whose Reset clears the flag.
    out->impossible = !IsStorableTemporal(text);
}

} // namespace values
