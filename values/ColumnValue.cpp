/*
 * Turns a column's definition into a ValueType and then turns each stored value's bytes into a
 * RowValue by that type. ValueTypeOf runs once per column and fixes the kind, the stored width,
 * the fractional digits and the character set. DecodeValue and DecodeValueInto run once per value.
 * A COMPRESSED column's bytes are first uncompressed, then DecodeOwnBytes dispatches on the kind.
 * Fixed-width kinds given too few bytes become NULL, text kinds decode with the column's character
 * set, and binary kinds keep their bytes.
 */
#include "values/ColumnValue.h"

#include "platform/ByteOrder.h"
#include "values/CompressedValue.h"
#include "values/Decimal.h"
#include "values/EnumSet.h"
#include "values/FloatText.h"
#include "values/Integers.h"
#include "values/JsonBinary.h"
#include "values/Temporal.h"
#include "values/Text.h"

#include <cmath>
#include <cstring>

namespace values {

namespace {

constexpr int kUuidBytes = 16;
constexpr int kInet6Bytes = 16;

// Fractional-second digits of a temporal column: its decimals when the definition gives them,
// else from its display width (base width, a point and the digits).
int TemporalFsp(int scale, int length, int baseWidth)
{
    // Decimals outside 1..6 fall back to the display width: a DATETIME of length 23 with base 19
    // gives 23 - 19 - 1 = 3 digits, while length 19 gives -1 and so 0.
    if (scale >= 1 && scale <= 6)
        return scale;
    const int fsp = length - baseWidth - 1;
    return fsp >= 1 && fsp <= 6 ? fsp : 0;
}

// Bytes of an ENUM's stored index: a defined length of 1 or 2 stands as given; otherwise more than
// 255 members need two bytes (300 members give 2) and fewer need one.
int EnumWidth(int length, qsizetype members)
{
    if (length == 1 || length == 2)
        return length;
    return members > 255 ? 2 : 1;
}

// Bytes of a SET's bit mask, one bit per member: a defined length of 1, 2, 3, 4 or 8 stands;
// otherwise 20 members give (20 + 7) / 8 = 3 bytes, 40 members give 5 and so 8, and 0 members
// still give 1.
int SetWidth(int length, qsizetype members)
{
    if (length == 1 || length == 2 || length == 3 || length == 4 || length == 8)
        return length;
    const int bytes = int(members + 7) / 8;
    return bytes <= 4 ? qMax(bytes, 1) : 8;
}

} // namespace

// Maps the dictionary's type numbers to the codes ValueTypeOf switches on: 1..20 move down by one
// (4 becomes 3, read as a 4-byte integer), 21..31 map to 245..255, and any other number passes
// unchanged.
quint8 TypeCodeOfDictionaryType(quint8 type)
{
    switch (type) {
    case 21: return 246;  // DECIMAL
    case 22: return 247;  // ENUM
    case 23: return 248;  // SET
    case 24: return 249;  // TINYTEXT
    case 25: return 250;  // MEDIUMTEXT
    case 26: return 251;  // LONGTEXT
    case 27: return 252;  // TEXT
    case 28: return 253;  // VAR_STRING
    case 29: return 254;  // CHAR
    case 30: return 255;  // GEOMETRY
    case 31: return 245;  // JSON
    default: return type >= 1 && type <= 20 ? quint8(type - 1) : type;
    }
}

ValueType ValueTypeOf(const ColumnAttributes& c)
{
    // Fields every kind may need are copied first; each case below sets only the kind, plus a
    // width for fixed-width kinds or a character set for text kinds.
    ValueType t;
    t.isUnsigned = c.isUnsigned;
    t.precision = c.length;
    t.scale = c.scale;
    t.members = c.members;
    t.memberBytes = c.memberBytes;
    t.jsonDoubles = c.jsonDoubles;
    auto fixed = [&](ValueKind kind, int width) {
        t.kind = kind;
        t.width = width;
    };
    auto text = [&](ValueKind kind) {
        t.kind = kind;
        t.charset = c.charset;
    };
    // MariaDB's INET6 is defined by its name: the definition gives the text length (39), the
    // record keeps the 16 address bytes.
    if (c.typeName == QLatin1String("inet6")) {
        fixed(ValueKind::Inet6, kInet6Bytes);
        return t;
    }
    switch (c.typeCode) {
    case 1: fixed(ValueKind::Integer, 1); break;
    case 2: fixed(ValueKind::Integer, 2); break;
    case 9: fixed(ValueKind::Integer, 3); break;
    case 3: fixed(ValueKind::Integer, 4); break;
    case 8: fixed(ValueKind::Integer, 8); break;
    case 4: fixed(ValueKind::Float, 4); break;
    case 5: fixed(ValueKind::Double, 8); break;
    // The stored size follows from precision and scale alone, so DECIMAL gets a fixed width like
    // the integers.
    case 246: fixed(ValueKind::Decimal, DecimalBinarySize(c.length, c.scale)); break;
    case 0: t.kind = ValueKind::OldDecimal; break;
    case 10:
    case 14: fixed(ValueKind::Date, 3); break;
    case 11: fixed(ValueKind::OldTime, 3); break;
    case 12: fixed(ValueKind::OldDatetime, 8); break;
    case 7: fixed(ValueKind::OldTimestamp, 4); break;
    // The base display width is 10 for TIME and 19 for DATETIME and TIMESTAMP; the fractional
    // digits add FractionBytes(fsp) bytes to the 3, 5 or 4 bytes of the whole part.
    case 19:
        t.fsp = TemporalFsp(c.scale, c.length, 10);
        fixed(ValueKind::Time2, 3 + FractionBytes(t.fsp));
        break;
    case 18:
        t.fsp = TemporalFsp(c.scale, c.length, 19);
        fixed(ValueKind::Datetime2, 5 + FractionBytes(t.fsp));
        break;
    case 17:
        t.fsp = TemporalFsp(c.scale, c.length, 19);
        fixed(ValueKind::Timestamp2, 4 + FractionBytes(t.fsp));
        break;
    case 13:
        // YEAR displays two digits only when its length is 2; any other length shows four.
        t.displayWidth = c.length == 2 ? 2 : 4;
        fixed(ValueKind::Year, 1);
        break;
    // BIT(n) takes n bits rounded up to bytes: BIT(10) takes (10 + 7) / 8 = 2.
    case 16: fixed(ValueKind::Bit, (c.length + 7) / 8); break;
    case 247:
        fixed(ValueKind::Enum, EnumWidth(c.length, c.members.size()));
        t.membersUtf8 = MembersAsUtf8(c.members);
        break;
    case 248:
        fixed(ValueKind::Set, SetWidth(c.length, c.members.size()));
        t.membersUtf8 = MembersAsUtf8(c.members);
        break;
    case 175: fixed(ValueKind::Uuid, kUuidBytes); break;
    case 161: fixed(ValueKind::Binary, c.length); break;
    // Variable-length kinds set no width; their length comes with the bytes passed to DecodeValue.
    case 162: t.kind = ValueKind::Varbinary; break;
    case 163:
    case 164:
    case 165:
    case 166: t.kind = ValueKind::Blob; break;
    case 167:
    case 168:
    case 169:
    case 170:
    case 171:
    case 172:
    case 173:
    case 174:
    case 255: t.kind = ValueKind::Geometry; break;
    case 245: t.kind = ValueKind::Json; break;
    case 249:
    case 250:
    case 251:
    case 252: text(ValueKind::Text); break;
    case 15:
    case 253: text(ValueKind::Varchar); break;
    case 254:
        // CHAR(10) of latin1 (1 to 1 bytes) thus gets width 10, while utf8mb4 (1 to 4 bytes) gets
        // no width because its stored length varies.
        text(ValueKind::Char);
        // CHAR lengths count characters; a character set of one width stores exactly that many.
        if (c.charset.minBytes == c.charset.maxBytes)
            t.width = c.length * qMax(1, c.charset.maxBytes);
        break;
    default: t.kind = ValueKind::Unknown; break;
    }
    // The limit depends on the type code and is passed to UncompressStoredValue for every value of
    // the column.
    if (c.compressed) {
        t.compressed = true;
        t.compressedLimit = CompressedValueLimit(c.typeCode);
    }
    return t;
}

namespace {

// The value of bytes that are the value's own (uncompressed when its column is COMPRESSED).
void DecodeOwnBytes(const ValueType& t, const QByteArray& bytes, RowValue* out)
{
    const quint8* p = reinterpret_cast<const quint8*>(bytes.constData());
    const int n = int(bytes.size());
    // Too few bytes for a fixed-width type give NULL.
    auto need = [&](int width) {
        // On short input the helper has already set NULL, so each caller only returns.
        if (n >= width)
            return true;
        out->SetNull();
        return false;
    };
    switch (t.kind) {
    case ValueKind::Integer:
        if (need(t.width))
            SetPrintedNumber(out, StoredIntegerAscii(p, t.width, t.isUnsigned));
        return;
    case ValueKind::Float: {
        if (!need(4))
            return;
        float v;
        // The bits are read little-endian and copied whole into the float; whether the value is
        // finite is passed on alongside its text.
        const quint32 bits = platform::ReadLE32(p);
        std::memcpy(&v, &bits, 4);
        SetPrintedNumber(out, FloatAscii(v), std::isfinite(v));
        return;
    }
    case ValueKind::Double: {
        if (!need(8))
            return;
        double v;
        const quint64 bits = platform::ReadLE64(p);
        std::memcpy(&v, &bits, 8);
        SetPrintedNumber(out, DoubleAscii(v), std::isfinite(v));
        return;
    }
    case ValueKind::Decimal: {
        if (!need(t.width))
            return;
        // Bytes DecimalBinaryToAscii cannot read are kept as bytes with a damaged label rather
        // than turned to NULL.
        if (const auto text = DecimalBinaryToAscii(p, n, t.precision, t.scale))
            SetPrintedNumber(out, *text);
        else
            *out = RowValue::MakeBytes(QByteArray(bytes.constData(), n), QStringLiteral("<damaged DECIMAL>"));
        return;
    }
    case ValueKind::OldDecimal:
        *out = RowValue::MakeNumber(OldDecimalText(p, n));  // stored characters: the sinks check them
        return;
    case ValueKind::Date:
        if (need(3))
            SetTemporalValue(out, FormatDate3Ascii(p));
        return;
    case ValueKind::OldTime:
        if (need(3))
            SetTemporalValue(out, FormatOldTimeAscii(p));
        return;
    case ValueKind::Time2:
        if (need(t.width))
            SetTemporalValue(out, FormatTime2Ascii(p, t.fsp));
        return;
    case ValueKind::OldDatetime:
        if (need(8))
            SetTemporalValue(out, FormatOldDatetimeAscii(p));
        return;
    case ValueKind::Datetime2:
        if (need(t.width))
            SetTemporalValue(out, FormatDatetime2Ascii(p, t.fsp));
        return;
    case ValueKind::OldTimestamp:
        if (need(4))
            SetTemporalValue(out, FormatOldTimestampAscii(p));
        return;
    case ValueKind::Timestamp2:
        if (need(t.width))
            SetTemporalValue(out, FormatTimestamp2Ascii(p, t.fsp));
        return;
    case ValueKind::Year:
        if (need(1))
            SetPrintedNumber(out, FormatYearAscii(p[0], t.displayWidth));
        return;
    case ValueKind::Bit:
        // BIT, ENUM and SET read at most their first 8 bytes big-endian, with no minimum length
        // required.
        SetPrintedNumber(out, IntegerAscii(platform::ReadBEN(p, qMin(n, 8)), 8, true));
        return;
    case ValueKind::Enum: {
        const quint64 index = platform::ReadBEN(p, qMin(n, 8));
        // The members' prepared UTF-8 is tried first, with EnumText as the fallback; the member
        // bytes are kept afterwards in either case.
        if (!SetEnumText(out, index, t.membersUtf8))
            *out = RowValue::MakeText(EnumText(index, t.members));
        KeepMemberBytes(out, index, false, t.memberBytes);
        return;
    }
    case ValueKind::Set: {
        const quint64 mask = platform::ReadBEN(p, qMin(n, 8));
        if (!SetSetText(out, mask, t.membersUtf8))
            *out = RowValue::MakeText(SetText(mask, t.members));
        KeepMemberBytes(out, mask, true, t.memberBytes);
        return;
    }
    case ValueKind::Uuid:
        if (need(kUuidBytes))
            *out = RowValue::MakeText(UuidText(p));
        return;
    case ValueKind::Inet6:
        if (need(kInet6Bytes))
            *out = RowValue::MakeText(Inet6Text(p));
        return;
    case ValueKind::Char:
        // CHAR differs from VARCHAR and TEXT only by the true passed here.
        SetStoredText(out, t.charset.set, bytes, true);
        return;
    case ValueKind::Varchar:
    case ValueKind::Text:
        SetStoredText(out, t.charset.set, bytes, false);
        return;
    case ValueKind::Json: {
        // MySQL's binary JSON as the server shows it; a document that cannot be read keeps its bytes.
        QString text;
        // jsonDoubles comes from the column attributes and is handed to the binary JSON reader
        // unchanged.
        if (BinaryJsonToText(bytes, &text, nullptr, t.jsonDoubles))
            *out = RowValue::MakeText(text);
        else
            out->SetBytes(bytes);
        return;
    }
    case ValueKind::Binary:
    case ValueKind::Varbinary:
    case ValueKind::Blob:
    case ValueKind::Geometry:
        // Bytes read in place still point into the page being walked and are copied; bytes
        // gathered from off-page pages already are the value's own and are shared. The readable
        // form is made by the sinks that show it.
        out->SetBytes(bytes);
        return;
    case ValueKind::Unknown:
        // Unknown kinds leave the switch and end as NULL below.
        break;
    }
    out->SetNull();
}

} // namespace

void DecodeValueInto(const ValueType& t, const QByteArray& bytes, RowValue* out)
{
    // Uncompressed columns decode their bytes directly.
    if (!t.compressed) {
        DecodeOwnBytes(t, bytes, out);
        return;
    }
    QByteArray value;
    RowValue damaged;
    // When uncompression fails, out takes the value UncompressStoredValue filled in, and no
    // decoding by kind takes place.
    if (!UncompressStoredValue(bytes, t.compressedLimit, &value, &damaged)) {
        *out = std::move(damaged);
        return;
    }
    DecodeOwnBytes(t, value, out);
}

// Same as DecodeValueInto, but returns a fresh RowValue by value.
RowValue DecodeValue(const ValueType& t, const QByteArray& bytes)
{
    RowValue v;
    DecodeValueInto(t, bytes, &v);
    return v;
}

} // namespace values
