/*
 * Turns the binary DECIMAL form into text by reading its digit groups in storage order. The
 * integer groups come first, starting with the most significant and with any partial group ahead
 * of the full ones. The fraction groups follow, with any partial group last. GroupReader keeps its
 * byte position from one Put to the next, so the calls must come in exactly that order.
 * DecimalPrecisionForSize works backwards from a byte count by searching DecimalBinarySize, and
 * OldDecimalText reads the older character form.
 */
#include "values/Decimal.h"

#include "values/Digits.h"

#include <cstring>

namespace values {

namespace {

constexpr int kDigitsPerGroup = 9;
constexpr int kGroupBytes = 4;
constexpr int kMaxPrecision = 65;
constexpr int kMaxScale = 38;
// Bytes of a leading or trailing partial group of n digits (n < 9).
constexpr int kPartialBytes[kDigitsPerGroup] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
// kPow10[n] is the smallest value too wide for n digits, and Put rejects a group at or above it.
constexpr quint64 kPow10[kDigitsPerGroup + 1] = {1,      10,      100,      1000,      10000,
                                                 100000, 1000000, 10000000, 100000000, 1000000000};

int PartBytes(int digits)
{
    // For example, 12 digits take one full group of 4 bytes plus kPartialBytes[3] = 2 bytes, so 6
    // bytes.
    return (digits / kDigitsPerGroup) * kGroupBytes + kPartialBytes[digits % kDigitsPerGroup];
}

// Reads the groups of the binary form in order, undoing the sign inversions on the fly.
class GroupReader {
  public:
    // A negative value has every byte inverted, and XOR with 0xFF undoes that byte by byte.
    GroupReader(const quint8* bytes, bool negative) : m_p(bytes), m_mask(negative ? 0xFF : 0x00) {}

    // One group of digits (1 to 9) written at d; false when its value has more digits.
    bool Put(char*& d, int digits)
    {
        const int n = digits == kDigitsPerGroup ? kGroupBytes : kPartialBytes[digits];
        quint64 v = 0;
        for (int i = 0; i < n; ++i) {
            quint8 b = quint8(m_p[m_pos + i] ^ m_mask);
            // The sign bit lives only in the first byte of the whole value, not of each group, so
            // it is tested against the reader's overall position.
            if (m_pos + i == 0)
                b ^= 0x80;  // the sign bit
            v = (v << 8) | b;
        }
        m_pos += n;
        // For DECIMAL(5,2) holding 123.45, the bytes are 80 7B 2D: the first two give 0x007B =
        // 123, which is below 1000 and so fits 3 digits; 0x2D gives 45.
        if (v >= kPow10[digits])
            return false;
        PutDigits(d, v, digits);
        return true;
    }

  private:
    const quint8* m_p;
    quint8 m_mask;
    int m_pos = 0;
};

} // namespace

int DecimalBinarySize(int precision, int scale)
{
    // Precision must be 1 to 65 and scale 0 to 38, no larger than the precision; anything else
    // gives 0, which callers treat as invalid.
    if (precision <= 0 || precision > kMaxPrecision || scale < 0 || scale > kMaxScale || scale > precision)
        return 0;
    // For example, DECIMAL(10,2) takes PartBytes(8) = 4 plus PartBytes(2) = 1, so 5 bytes.
    return PartBytes(precision - scale) + PartBytes(scale);
}

std::optional<AsciiText> DecimalBinaryToAscii(const quint8* bytes, qsizetype size, int precision, int scale)
{
    const int total = DecimalBinarySize(precision, scale);
    if (total == 0 || size < total)
        return std::nullopt;
    // The sign bit is set for a value that is not negative, so a clear bit means negative.
    const bool negative = (bytes[0] & 0x80) == 0;
    GroupReader groups(bytes, negative);
    // A sign, 65 digits and a point fit with room to spare.
    AsciiText out;
    char* const text = out.Begin();
    char* d = text;
    if (negative)
        *d++ = '-';
    // digits marks where the digits start, past any '-', so the zero stripping and the
    // negative-zero case leave the sign alone.
    char* const digits = d;
    const int intDigits = precision - scale;
    if (intDigits % kDigitsPerGroup && !groups.Put(d, intDigits % kDigitsPerGroup))
        return std::nullopt;
    for (int i = 0; i < intDigits / kDigitsPerGroup; ++i)
        if (!groups.Put(d, kDigitsPerGroup))
            return std::nullopt;
    const char* first = digits;
    while (first < d && *first == '0')
        ++first;
    // An integer part that is all zeros prints as a single 0, giving 0.50 rather than .50 or
    // 000.50.
    if (first == d) {
        d = digits;
        *d++ = '0';
    } else if (first != digits) {
        std::memmove(digits, first, size_t(d - first));
        d = digits + (d - first);
    }
    // allZero starts from the integer part and is narrowed by the fraction digits below; it
    // decides whether the '-' is dropped.
    bool allZero = d - digits == 1 && *digits == '0';
    if (scale > 0) {
        *d++ = '.';
        const char* fraction = d;
        for (int i = 0; i < scale / kDigitsPerGroup; ++i)
            if (!groups.Put(d, kDigitsPerGroup))
                return std::nullopt;
        // The trailing partial group comes after the full fraction groups, mirroring the leading
        // partial group of the integer part.
        if (scale % kDigitsPerGroup && !groups.Put(d, scale % kDigitsPerGroup))
            return std::nullopt;
        for (; fraction < d && allZero; ++fraction)
            allZero = *fraction == '0';
    }
    // The server never prints a negative zero.
    if (negative && allZero) {
        // Shifts the text left by one over the '-', so -0.00 becomes 0.00.
        std::memmove(text, digits, size_t(d - digits));
        d -= 1;
    }
    out.End(d);
    return out;
}

std::optional<QString> DecimalBinaryToText(const quint8* bytes, qsizetype size, int precision, int scale)
{
    if (const auto text = DecimalBinaryToAscii(bytes, size, precision, scale))
        return text->ToString();
    return std::nullopt;
}

int DecimalPrecisionForSize(qsizetype size, int scale)
{
    // Searching down from 65 returns the widest precision of that size. With scale 0, precisions 7
    // and 8 both take 4 bytes, and they decode the same bytes alike.
    for (int precision = kMaxPrecision; precision >= 1; --precision)
        if (DecimalBinarySize(precision, scale) == size)
            return precision;
    return 0;
}

QString OldDecimalText(const quint8* bytes, qsizetype size)
{
    // Each byte becomes one Latin-1 character and surrounding blanks are trimmed, so an empty or
    // all-blank field gives "0".
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(bytes), size).trimmed();
    return text.isEmpty() ? QStringLiteral("0") : text;
}

} // namespace values
