// Column default values of a .frm file. The default record is one row image of the table: a
// null-bit area, then each column at the record position its field entry gives, in the column's
// in-record form. Each default is decoded from its own slot, so a column the decoder does not
// understand never shifts the columns behind it.

#include "engine/FrmFormat.h"

#include "platform/ByteOrder.h"
#include "platform/CodePage.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace frm {

namespace {

constexpr quint16 kHaOptionPackRecord = 1;
constexpr qint64 kTimefIntOffset = 0x800000;
constexpr qint64 kTimefOffset = 0x800000000000LL;
constexpr qint64 kDatetimefIntOffset = 0x8000000000LL;

QString TwoDigits(qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// Microseconds as the fsp digits the server shows (".123" for fsp 3), or nothing for fsp 0.
QString Fraction(qint64 micro, int fsp)
{
    if (fsp <= 0)
        return {};
    return QLatin1Char('.') + QString::number(micro).rightJustified(6, QLatin1Char('0')).left(fsp);
}

QString DateText(qint64 year, qint64 month, qint64 day)
{
    return QString::number(year).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') + TwoDigits(month) +
           QLatin1Char('-') + TwoDigits(day);
}

QString TimeText(qint64 hour, qint64 minute, qint64 second)
{
    return TwoDigits(hour) + QLatin1Char(':') + TwoDigits(minute) + QLatin1Char(':') + TwoDigits(second);
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void CivilFromDays(qint64 z, qint64* y, qint64* m, qint64* d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

// A TIMESTAMP default: seconds since the epoch, shown in UTC; 0 is the zero date.
QString EpochText(quint64 seconds, qint64 micro, int fsp)
{
    if (seconds == 0 && micro == 0)
        return QStringLiteral("0000-00-00 00:00:00") + Fraction(0, fsp);
    qint64 y = 0, m = 0, d = 0;
    CivilFromDays(qint64(seconds / 86400), &y, &m, &d);
    const qint64 s = qint64(seconds % 86400);
    return DateText(y, m, d) + QLatin1Char(' ') + TimeText(s / 3600, (s / 60) % 60, s % 60) + Fraction(micro, fsp);
}

// Fractional part of the packed temporal forms: 1, 2 or 3 big-endian bytes for fsp 1-2, 3-4, 5-6.
qint64 PackedFraction(const ByteView& slot, qint64 pos, int fsp, bool isSigned)
{
    const int bytes = (fsp + 1) / 2;
    if (bytes == 0)
        return 0;
    qint64 v = qint64(slot.BEN(pos, bytes));
    if (isSigned && (v & (qint64(1) << (bytes * 8 - 1))))
        v -= qint64(1) << (bytes * 8);
    static const qint64 kScale[4] = {1, 10000, 100, 1};
    return v * kScale[bytes];
}

QString Time2Text(const ByteView& slot, int fsp)
{
    // Bring every precision to the 6-digit packed form: integer part << 24 plus microseconds.
    qint64 packed = 0;
    if (fsp >= 5) {
        packed = qint64(slot.BEN(0, 6)) - kTimefOffset;
    } else {
        qint64 intpart = qint64(slot.BEN(0, 3)) - kTimefIntOffset;
        const int bytes = (fsp + 1) / 2;
        qint64 frac = bytes ? qint64(slot.BEN(3, bytes)) : 0;
        if (intpart < 0 && frac != 0) {
            // A negative time keeps its fraction in reverse order, for binary sorting.
            intpart += 1;
            frac -= qint64(1) << (bytes * 8);
        }
        packed = intpart * (qint64(1) << 24) + frac * (bytes == 1 ? 10000 : 100);
    }
    const bool neg = packed < 0;
    const qint64 a = neg ? -packed : packed;
    const qint64 intpart = a >> 24;
    const qint64 micro = a % (qint64(1) << 24);
    const QString t = TimeText((intpart >> 12) % (1 << 10), (intpart >> 6) % 64, intpart % 64) + Fraction(micro, fsp);
    return neg ? QLatin1Char('-') + t : t;
}

QString Datetime2Text(const ByteView& slot, int fsp)
{
    const qint64 intpart = qint64(slot.BEN(0, 5)) - kDatetimefIntOffset;
    const qint64 frac = PackedFraction(slot, 5, fsp, true);
    const qint64 a = intpart < 0 ? -intpart : intpart;
    const qint64 ymd = a >> 17;
    const qint64 ym = ymd >> 5;
    const qint64 hms = a % (1 << 17);
    return DateText(ym / 13, ym % 13, ymd % 32) + QLatin1Char(' ') +
           TimeText(hms >> 12, (hms >> 6) % 64, hms % 64) + Fraction(frac < 0 ? -frac : frac, fsp);
}

// The binary DECIMAL format: integer digits then fraction digits, in groups of nine digits per
// four bytes with the leftover digits in the fewest bytes; the sign bit is inverted and a negative
// value has every byte inverted.
QString DecimalText(const ByteView& slot, int precision, int scale)
{
    static const int kDigitBytes[10] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    const int intg = qMax(precision - scale, 0);
    const int intg0 = intg / 9, intg0x = intg % 9;
    const int frac0 = scale / 9, frac0x = scale % 9;
    const qint64 size = intg0 * 4 + kDigitBytes[intg0x] + frac0 * 4 + kDigitBytes[frac0x];
    QByteArray b = slot.Bytes(0, size);
    if (b.size() != size || size == 0)
        return QStringLiteral("0");
    const bool negative = !(quint8(b[0]) & 0x80);
    b[0] = char(quint8(b[0]) ^ 0x80);
    if (negative)
        for (char& c : b)
            c = char(~quint8(c));
    const ByteView v(b);
    qint64 p = 0;
    QString integer;
    auto group = [&](int bytes, int digits) {
        const quint64 n = v.BEN(p, bytes);
        p += bytes;
        return QString::number(n).rightJustified(digits, QLatin1Char('0'));
    };
    if (intg0x)
        integer += group(kDigitBytes[intg0x], intg0x);
    for (int i = 0; i < intg0; ++i)
        integer += group(4, 9);
    while (integer.size() > 1 && integer.startsWith(QLatin1Char('0')))
        integer.remove(0, 1);
    if (integer.isEmpty())
        integer = QStringLiteral("0");
    QString fraction;
    for (int i = 0; i < frac0; ++i)
        fraction += group(4, 9);
    if (frac0x)
        fraction += group(kDigitBytes[frac0x], frac0x);
    QString text = integer;
    if (scale > 0)
        text += QLatin1Char('.') + fraction;
    bool zero = true;
    for (QChar c : text)
        zero = zero && (c == QLatin1Char('0') || c == QLatin1Char('.'));
    return negative && !zero ? QLatin1Char('-') + text : text;
}

// A FLOAT or DOUBLE without fixed decimals as the servers print it: the shortest digits that
// read back as the same double (six significant digits for a FLOAT), in positional notation
// unless the exponent is below -15 or, for whole numbers, above 14.
QString FloatingText(double value, bool singlePrecision)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    const auto res = singlePrecision
                         ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 5)
                         : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const QString sci = QString::fromLatin1(buf, int(res.ptr - buf));  // -d.ddde-XX
    const bool negative = sci.startsWith(QLatin1Char('-'));
    const int ePos = sci.indexOf(QLatin1Char('e'));
    QString digits = sci.mid(negative ? 1 : 0, ePos - (negative ? 1 : 0));
    digits.remove(QLatin1Char('.'));
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    const int decpt = sci.mid(ePos + 1).toInt() + 1;  // value = 0.digits x 10^decpt
    const int len = int(digits.size());
    QString out;
    if (decpt <= 0 && decpt > -15) {
        out = QStringLiteral("0.") + QString(-decpt, QLatin1Char('0')) + digits;
    } else if (decpt > 0 && decpt < len) {
        out = digits.left(decpt) + QLatin1Char('.') + digits.mid(decpt);
    } else if (decpt >= len && decpt <= 15) {
        out = digits + QString(decpt - len, QLatin1Char('0'));
    } else {
        out = digits.left(1);
        if (len > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('e') + QString::number(decpt - 1);
    }
    return negative ? QLatin1Char('-') + out : out;
}

QString FixedText(double value, int decimals)
{
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc())
        return FloatingText(value, false);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

int SetBytes(quint32 packFlag)
{
    switch ((packFlag >> kPackShift) & 15) {
    case 1: return 1;
    case 2: return 2;
    case 9: return 3;
    case 3: return 4;
    case 8: return 8;
    default: return 0;
    }
}

QString IntegerText(const ByteView& slot, int width, bool isUnsigned)
{
    const quint64 raw = slot.LEN(0, width);
    if (isUnsigned)
        return QString::number(raw);
    const int shift = 64 - width * 8;
    const qint64 v = qint64(raw << shift) >> shift;  // sign-extend from the field's width
    return QString::number(v);
}

QString StripTrailingSpaces(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

} // namespace

QList<FieldBits> LayOutFieldBits(const FrmImage& image)
{
    QList<FieldBits> out;
    out.reserve(image.fields.size());
    qint64 nullByte = 0;
    int bit = (image.createOptions & kHaOptionPackRecord) ? 0 : 1;
    for (const FieldEntry& f : image.fields) {
        FieldBits b;
        if (f.packFlag & kPackMaybeNull) {
            b.nullByte = nullByte;
            b.nullBit = bit;
            if (++bit == 8) {
                bit = 0;
                ++nullByte;
            }
        }
        if (RealFieldType(f) == 16 && !(f.packFlag & kPackBitAsChar)) {
            // MyISAM keeps a BIT column's odd bits in the null area, right behind its null bit.
            b.bitByte = nullByte;
            b.bitOffset = bit;
            b.bitCount = f.length & 7;
            bit += f.length & 7;
            if (bit > 7) {
                ++nullByte;
                bit -= 8;
            }
        }
        out.append(b);
    }
    return out;
}

DefaultValue DecodeDefault(const FrmImage& image, int fieldIndex, const FieldBits& bits, int codePage,
                           const QStringList& values)
{
    DefaultValue d;
    if (fieldIndex < 0 || fieldIndex >= image.fields.size())
        return d;
    const FieldEntry& f = image.fields[fieldIndex];
    const quint8 type = RealFieldType(f);
    const int fsp = TemporalPrecision(f);
    if (!f.generated.isEmpty())
        return d;
    if (!f.defaultExpr.isEmpty()) {
        d.kind = 3;
        d.text = QString::fromUtf8(f.defaultExpr);
        return d;
    }
    const quint8 unireg = f.unireg;
    if (unireg == kUniregTimestampDn || unireg == kUniregTimestampDnUn || unireg == kUniregTimestampOld) {
        d.kind = 3;
        d.text = fsp > 0 ? QStringLiteral("CURRENT_TIMESTAMP(%1)").arg(fsp) : QStringLiteral("CURRENT_TIMESTAMP");
        return d;
    }
    if (unireg == kUniregNextNumber || (f.packFlag & kPackNoDefault))
        return d;

    const ByteView record(image.defaultRecord);
    const bool nullable = f.packFlag & kPackMaybeNull;
    const bool isBlobKind = (type >= 249 && type <= 252) || type == 255 ||
                            (type == 245 && !image.mariaDb);
    if (isBlobKind) {
        // Blob-kind columns keep no value in the record; their only literal default is NULL.
        if (nullable) {
            d.kind = 1;
            d.text = QStringLiteral("NULL");
        }
        return d;
    }
    if (nullable && bits.nullByte >= 0 && (record.U8(bits.nullByte) >> bits.nullBit) & 1) {
        d.kind = 1;
        d.text = QStringLiteral("NULL");
        return d;
    }
    if (f.recPos == 0)
        return d;
    const qint64 pos = qint64(f.recPos) - 1;
    const ByteView slot = record.Sub(pos, qMax<qint64>(0, record.Size() - pos));
    const bool isUnsigned = !(f.packFlag & kPackDecimal);
    d.kind = 2;

    switch (type) {
    case 1: d.text = IntegerText(slot, 1, isUnsigned); break;
    case 2: d.text = IntegerText(slot, 2, isUnsigned); break;
    case 9: d.text = IntegerText(slot, 3, isUnsigned); break;
    case 3: d.text = IntegerText(slot, 4, isUnsigned); break;
    case 8: d.text = IntegerText(slot, 8, isUnsigned); break;
    case 4: {
        float v = 0;
        const quint32 raw = quint32(slot.LEN(0, 4));
        std::memcpy(&v, &raw, 4);
        const int dec = FieldDecimals(image, f);
        d.text = dec < 31 ? FixedText(v, dec) : FloatingText(v, true);
        break;
    }
    case 5: {
        double v = 0;
        const quint64 raw = slot.LEN(0, 8);
        std::memcpy(&v, &raw, 8);
        const int dec = FieldDecimals(image, f);
        d.text = dec < 31 ? FixedText(v, dec) : FloatingText(v, false);
        break;
    }
    case 246: d.text = DecimalText(slot, DecimalPrecision(f), FieldDecimals(image, f)); break;
    case 0: d.text = QString::fromLatin1(slot.Bytes(0, f.length)).trimmed(); break;
    case 7: d.text = EpochText(slot.LEN(0, 4), 0, 0); break;
    case 17: d.text = EpochText(slot.BEN(0, 4), PackedFraction(slot, 4, fsp, false), fsp); break;
    case 18: d.text = Datetime2Text(slot, fsp); break;
    case 19: d.text = Time2Text(slot, fsp); break;
    case 14: {
        const quint32 v = slot.LE24(0);
        d.text = DateText(v >> 9, (v >> 5) & 15, v & 31);
        break;
    }
    case 10: {
        const quint32 v = slot.LE32(0);
        d.text = DateText(v / 10000, (v / 100) % 100, v % 100);
        break;
    }
    case 11: {
        qint64 v = qint64(slot.LE24(0));
        if (v & 0x800000)
            v -= 0x1000000;
        const bool neg = v < 0;
        const qint64 a = neg ? -v : v;
        d.text = (neg ? QStringLiteral("-") : QString()) + TimeText(a / 10000, (a / 100) % 100, a % 100);
        break;
    }
    case 12: {
        const quint64 v = slot.LEN(0, 8);
        const quint64 date = v / 1000000, time = v % 1000000;
        d.text = DateText(date / 10000, (date / 100) % 100, date % 100) + QLatin1Char(' ') +
                 TimeText(time / 10000, (time / 100) % 100, time % 100);
        break;
    }
    case 13: {
        const quint8 v = slot.U8(0);
        if (f.length == 2)
            d.text = v == 0 ? QStringLiteral("00") : TwoDigits((1900 + v) % 100);
        else
            d.text = v == 0 ? QStringLiteral("0000") : QString::number(1900 + v);
        break;
    }
    case 16: {
        quint64 v = 0;
        if (f.packFlag & kPackBitAsChar) {
            v = slot.BEN(0, qMin((f.length + 7) / 8, 8));
        } else {
            const int bytes = qMin(f.length / 8, 8);
            quint64 high = 0;
            if (bits.bitCount > 0) {
                quint32 w = record.U8(bits.bitByte);
                if (bits.bitOffset + bits.bitCount > 8)
                    w |= quint32(record.U8(bits.bitByte + 1)) << 8;
                high = (w >> bits.bitOffset) & ((1u << bits.bitCount) - 1);
            }
            v = (bytes >= 8 ? 0 : high << (bytes * 8)) | slot.BEN(0, bytes);
        }
        QString digits = QString::number(v, 2);
        d.kind = 3;  // the servers show BIT defaults as bit-value literals
        d.text = QStringLiteral("b'") + digits + QLatin1Char('\'');
        break;
    }
    case 247: {
        const int width = ((f.packFlag >> kPackShift) & 15) == 2 ? 2 : 1;
        const quint64 n = slot.LEN(0, width);
        d.text = n >= 1 && n <= quint64(values.size()) ? values[int(n - 1)] : QString();
        break;
    }
    case 248: {
        const int width = SetBytes(f.packFlag);
        const quint64 n = width ? slot.LEN(0, width) : 0;
        QStringList members;
        for (int i = 0; i < values.size() && i < 64; ++i)
            if (n & (quint64(1) << i))
                members.append(values[i]);
        d.text = members.join(QLatin1Char(','));
        break;
    }
    case 15: {
        const int lengthBytes = f.length < 256 ? 1 : 2;
        const qint64 n = qMin<qint64>(slot.LEN(0, lengthBytes), f.length);
        d.bytes = slot.Bytes(lengthBytes, n);
        if (f.unireg == kUniregCompressed && !d.bytes.isEmpty()) {
            // A COMPRESSED column's value starts with a header byte; a default is short enough
            // to be kept as it is (top bit clear), else it is left unread.
            if (quint8(d.bytes[0]) & 0x80) {
                d = DefaultValue();
                break;
            }
            d.bytes.remove(0, 1);
        }
        d.text = platform::MultiByteToWide(codePage, d.bytes);
        break;
    }
    case 253:
    case 254: {
        d.bytes = slot.Bytes(0, f.length);
        if (f.charsetId == 63) {
            d.text = platform::MultiByteToWide(codePage, d.bytes);
        } else {
            d.text = StripTrailingSpaces(platform::MultiByteToWide(codePage, d.bytes));
            d.bytes = platform::WideToMultiByte(codePage, d.text);
        }
        break;
    }
    default:
        d.kind = 0;  // a type without an in-record default (the NULL type)
        break;
    }
    if (d.kind == 2 && (f.packFlag & kPackZerofill) && (f.packFlag & kPackNumber) && d.text.size() < f.length &&
        !d.text.startsWith(QLatin1Char('-')))
        d.text = d.text.rightJustified(f.length, QLatin1Char('0'));  // ZEROFILL values show their full width
    if (record.Overrun() || slot.Overrun()) {
        // The slot lies outside the default record: a damaged file; the column keeps no default.
        d = DefaultValue();
    }
    return d;
}

} // namespace frm
