// Column default values of a .frm file. The default record is one row image of the table: a
// null-bit area, then each column at the record position its field entry gives, in the column's
// in-record form. Each default is decoded from its own slot, so a column the decoder does not
// understand never shifts the columns behind it.

#include "engine/FrmFormat.h"

#include "values/CompressedValue.h"
#include "values/Decimal.h"
#include "values/EnumSet.h"
#include "values/FloatText.h"
#include "values/Integers.h"
#include "values/Temporal.h"
#include "values/Text.h"

#include <cstring>

namespace frm {

namespace {

constexpr quint16 kHaOptionPackRecord = 1;
constexpr int kTime2Bytes = 3;
constexpr int kDatetime2Bytes = 5;
constexpr int kTimestamp2Bytes = 4;

// The slot's first width bytes handed to a decoder of the values/ layer; nothing when the slot is
// shorter (the slot then reports its overrun and the column keeps no default).
template <typename Decode>
QString FromBytes(const ByteView& slot, qint64 width, Decode decode)
{
    const QByteArray bytes = slot.Bytes(0, width);
    if (bytes.size() != width)
        return {};
    return decode(reinterpret_cast<const quint8*>(bytes.constData()));
}

// The servers show a zero FLOAT or DOUBLE default without its sign.
QString FloatDefaultText(float value)
{
    return value == 0 ? QStringLiteral("0") : values::FloatSixDigitText(value);
}

QString DoubleDefaultText(double value)
{
    return value == 0 ? QStringLiteral("0") : values::DoubleText(value);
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
    return values::IntegerText(slot.LEN(0, width), width, isUnsigned);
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

void SetTextDefault(const values::CharsetProperties* charset, bool trimBlanks, DefaultValue* d)
{
    const values::StoredText read = values::ReadStoredText(charset, d->bytes, trimBlanks);
    d->text = read.text;
    d->bytes.truncate(read.keptBytes);
    d->storedCharset = read.asBytes ? QString::fromLatin1(charset->name) : QString();
}

void SetMemberDefault(quint64 indexOrMask, bool isSet, const QStringList& members,
                      const values::MemberBytes& memberBytes, DefaultValue* d)
{
    d->text = isSet ? values::SetText(indexOrMask, members) : values::EnumText(indexOrMask, members);
    d->bytes = values::MemberValueBytes(indexOrMask, isSet, memberBytes);
    d->storedCharset = d->bytes.isEmpty() ? QString() : QString::fromLatin1(memberBytes.set->name);
    // A member of bytes not valid in the set is what the server makes of its text, each U+FFFD a
    // '?'; a default that names it so is one the server takes (it refuses U+FFFD there).
    if (d->bytes.isEmpty())
        d->text.replace(QChar(0xFFFD), QLatin1Char('?'));
}

DefaultValue DecodeDefault(const FrmImage& image, int fieldIndex, const FieldBits& bits,
                           const values::CharsetProperties* charset, const QStringList& members,
                           const values::MemberBytes& memberBytes)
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
        d.text = dec < 31 ? values::FixedDecimalsText(v, dec) : FloatDefaultText(v);
        break;
    }
    case 5: {
        double v = 0;
        const quint64 raw = slot.LEN(0, 8);
        std::memcpy(&v, &raw, 8);
        const int dec = FieldDecimals(image, f);
        d.text = dec < 31 ? values::FixedDecimalsText(v, dec) : DoubleDefaultText(v);
        break;
    }
    case 246: {
        const int precision = DecimalPrecision(f);
        const int scale = FieldDecimals(image, f);
        d.text = FromBytes(slot, values::DecimalBinarySize(precision, scale), [&](const quint8* p) {
            return values::DecimalBinaryToText(p, values::DecimalBinarySize(precision, scale), precision, scale)
                .value_or(QStringLiteral("0"));
        });
        if (d.text.isEmpty())
            d.text = QStringLiteral("0");
        break;
    }
    case 0: {
        const QByteArray digits = slot.Bytes(0, f.length);
        d.text = values::OldDecimalText(reinterpret_cast<const quint8*>(digits.constData()), digits.size());
        break;
    }
    case 7: d.text = values::UtcTimestampText(quint32(slot.LEN(0, 4))); break;
    case 17:
        d.text = FromBytes(slot, kTimestamp2Bytes + values::FractionBytes(fsp),
                           [&](const quint8* p) { return values::FormatTimestamp2(p, fsp); });
        break;
    case 18:
        d.text = FromBytes(slot, kDatetime2Bytes + values::FractionBytes(fsp),
                           [&](const quint8* p) { return values::FormatDatetime2(p, fsp); });
        break;
    case 19:
        d.text = FromBytes(slot, kTime2Bytes + values::FractionBytes(fsp),
                           [&](const quint8* p) { return values::FormatTime2(p, fsp); });
        break;
    case 14: d.text = values::Date3Text(slot.LE24(0)); break;
    case 10: {
        const quint32 v = slot.LE32(0);
        d.text = values::DateText(int(v / 10000), int(v / 100 % 100), int(v % 100));
        break;
    }
    case 11: d.text = values::OldTimeText(qint32(slot.LE24(0) << 8) >> 8); break;
    case 12: d.text = values::OldDatetimeText(slot.LEN(0, 8)); break;
    case 13: d.text = values::FormatYear(slot.U8(0), f.length == 2 ? 2 : 4); break;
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
        SetMemberDefault(slot.LEN(0, width), false, members, memberBytes, &d);
        break;
    }
    case 248: {
        const int width = SetBytes(f.packFlag);
        SetMemberDefault(width ? slot.LEN(0, width) : 0, true, members, memberBytes, &d);
        break;
    }
    case 15: {
        const int lengthBytes = f.length < 256 ? 1 : 2;
        const qint64 n = qMin<qint64>(slot.LEN(0, lengthBytes), f.length);
        d.bytes = slot.Bytes(lengthBytes, n);
        // A COMPRESSED column keeps its default as it keeps its values; a damaged one is left
        // unread.
        RowValue damaged;
        if (f.unireg == kUniregCompressed
            && !values::UncompressStoredValue(d.bytes, values::CompressedValueLimit(type), &d.bytes, &damaged)) {
            d = DefaultValue();
            break;
        }
        SetTextDefault(charset, false, &d);
        break;
    }
    case 253:
    case 254: {
        d.bytes = slot.Bytes(0, f.length);
        if (f.charsetId == 63) {
            d.text = values::DecodeText(charset, d.bytes);
        } else {
            SetTextDefault(charset, true, &d);
        }
        break;
    }
    default:
        d.kind = 0;  // a type without an in-record default (the NULL type)
        break;
    }
    if (d.kind == 2 && (f.packFlag & kPackZerofill) && (f.packFlag & kPackNumber))
        d.text = values::ZeroFilled(d.text, f.length);  // ZEROFILL values show their full width
    if (record.Overrun() || slot.Overrun()) {
        // The slot lies outside the default record: a damaged file; the column keeps no default.
        d = DefaultValue();
    }
    return d;
}

} // namespace frm
