// The binary JSON reader against documents built here by the server's own rules, and the
// off-page page-chain reader against hand-made pages.
#include "values/ExternalValue.h"
#include "values/JsonBinary.h"
#include "platform/DataFile.h"
#include "tests/support/Fixtures.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// ---- A writer of binary JSON, by the server's layout rules ----------------------------------------

struct J {
    // t picks which fields matter. i serves the signed kinds, u the unsigned ones, d serves Dbl, s
    // holds string or opaque bytes, and for Obj and Arr s is only a marker that MakeLarge sets.
    enum T { Null, True, False, I16, U16, I32, U32, I64, U64, Dbl, Str, Opaque, Obj, Arr } t = Null;
    qint64 i = 0;
    quint64 u = 0;
    double d = 0;
    // For containers, s equal to "large" is what selects 4-byte offsets and counts instead of
    // 2-byte ones.
    QByteArray s;
    quint8 opaqueType = 0;
    // Members are written in the order given, with no sorting. Expected texts therefore follow
    // insertion order.
    QList<std::pair<QByteArray, J>> members;
    QList<J> elems;
};

// Defaults to I64; passing I16 or I32 reuses it for the narrower kinds, which PutLE later
// truncates to their width.
J Int(qint64 v, J::T t = J::I64)
{
    J j;
    j.t = t;
    j.i = v;
    return j;
}
J UInt(quint64 v, J::T t = J::U64)
{
    J j;
    j.t = t;
    j.u = v;
    return j;
}
J Dbl(double v)
{
    J j;
    j.t = J::Dbl;
    j.d = v;
    return j;
}
J Str(const QByteArray& v)
{
    J j;
    j.t = J::Str;
    j.s = v;
    return j;
}
J Lit(J::T t)
{
    J j;
    j.t = t;
    return j;
}
J Opaque(quint8 type, const QByteArray& bytes)
{
    J j;
    j.t = J::Opaque;
    j.opaqueType = type;
    j.s = bytes;
    return j;
}
J Obj(QList<std::pair<QByteArray, J>> m)
{
    J j;
    j.t = J::Obj;
    j.members = std::move(m);
    return j;
}
J Arr(QList<J> e)
{
    J j;
    j.t = J::Arr;
    j.elems = std::move(e);
    return j;
}

// Writes the low n bytes of v, least significant first; higher bytes are dropped. A negative value
// cast to quint64 therefore comes out in two's complement, e.g. -1 with n = 2 gives FF FF.
void PutLE(QByteArray* b, quint64 v, int n)
{
    for (int k = 0; k < n; ++k)
        b->append(char((v >> (8 * k)) & 0xFF));
}

// Seven bits per byte, low group first, with the high bit set while more bytes follow. For
// example, 200 gives 0xC8 0x01, and 20000 gives 0xA0 0x9C 0x01. The do-while makes 0 a single 0x00
// byte.
QByteArray VarLen(quint64 n)
{
    QByteArray b;
    do {
        quint8 c = n & 0x7F;
        n >>= 7;
        if (n)
            c |= 0x80;
        b += char(c);
    } while (n);
    return b;
}

bool Large(const J& j)
{
    return j.t == J::Obj || j.t == J::Arr ? j.s == "large" : false;
}

// All three literals share type 0x04; the value byte (0, 1 or 2) tells them apart. Small and large
// objects use 0x00 and 0x01, arrays 0x02 and 0x03.
quint8 TypeByte(const J& j)
{
    switch (j.t) {
    case J::Null:
    case J::True:
    case J::False:
        return 0x04;
    case J::I16:
        return 0x05;
    case J::U16:
        return 0x06;
    case J::I32:
        return 0x07;
    case J::U32:
        return 0x08;
    case J::I64:
        return 0x09;
    case J::U64:
        return 0x0a;
    case J::Dbl:
        return 0x0b;
    case J::Str:
        return 0x0c;
    case J::Opaque:
        return 0x0f;
    case J::Obj:
        return Large(j) ? 0x01 : 0x00;
    case J::Arr:
        return Large(j) ? 0x03 : 0x02;
    }
    return 0;
}

QByteArray Payload(const J& j);

// Literals and 16-bit integers fit in a 2-byte value slot. 32-bit integers fit only in the 4-byte
// slot of a large container. Every other kind is stored after the header and reached by an offset.
bool Inlined(const J& v, bool large)
{
    switch (v.t) {
    case J::Null:
    case J::True:
    case J::False:
    case J::I16:
    case J::U16:
        return true;
    case J::I32:
    case J::U32:
        return large;
    default:
        return false;
    }
}

// Builds a container body as the reader expects it. It holds count and total size, each w bytes;
// then for objects one key entry per member (w-byte offset and 2-byte length); then one value
// entry per element (type byte and w-byte slot); then all key bytes, then out-of-line values.
// Offsets count from the count field. For one key "a" holding int16 1, w = 2 and header = 4 + (4 +
// 1 + 2) = 11, so the key sits at 11 and the size is 12. This matches the SmallObject bytes.
QByteArray Container(const J& j)
{
    const bool large = Large(j), obj = j.t == J::Obj;
    const int w = large ? 4 : 2;
    const int n = int(obj ? j.members.size() : j.elems.size());
    const int header = 2 * w + n * ((obj ? w + 2 : 0) + 1 + w);
    QByteArray keys, values;
    QByteArray keyEntries, valueEntries;
    int keyAt = header;
    for (int k = 0; obj && k < n; ++k)
        keyAt += int(j.members[k].first.size());
    // Keys start right after the header in member order; after this loop, at is where the first
    // out-of-line value begins.
    int at = header;
    for (int k = 0; k < n; ++k) {
        if (obj) {
            PutLE(&keyEntries, quint64(at), w);
            PutLE(&keyEntries, quint64(j.members[k].first.size()), 2);
            keys += j.members[k].first;
            at += int(j.members[k].first.size());
        }
    }
    for (int k = 0; k < n; ++k) {
        const J& v = obj ? j.members[k].second : j.elems[k];
        valueEntries += char(TypeByte(v));
        if (Inlined(v, large)) {
            // Inline literals use the same 0, 1 and 2 codes that Payload writes for a literal at
            // the top. Integers go in as their raw value, which PutLE cuts to w bytes.
            quint64 slot = v.t == J::Null                   ? 0
                           : v.t == J::True                 ? 1
                           : v.t == J::False                ? 2
                           : v.t == J::U16 || v.t == J::U32 ? v.u
                                                            : quint64(v.i);
            PutLE(&valueEntries, slot, w);
        } else {
            // An out-of-line value's offset is its start within this container: the key end plus
            // the value bytes already appended. A nested container's payload starts with its
            // count, since its type byte sits in this entry.
            PutLE(&valueEntries, quint64(at + values.size()), w);
            values += Payload(v);
        }
    }
    QByteArray out;
    PutLE(&out, quint64(n), w);
    // The size field covers the whole container, including the count and size fields themselves.
    PutLE(&out, quint64(header + keys.size() + values.size()), w);
    return out + keyEntries + valueEntries + keys + values;
}

// Gives a value's bytes without its leading type byte. Strings get a variable-length byte count
// and then the bytes; opaque values add their type byte before that count.
QByteArray Payload(const J& j)
{
    QByteArray b;
    switch (j.t) {
    case J::Null:
        b += char(0);
        break;
    case J::True:
        b += char(1);
        break;
    case J::False:
        b += char(2);
        break;
    case J::I16:
        PutLE(&b, quint64(j.i), 2);
        break;
    case J::U16:
        PutLE(&b, j.u, 2);
        break;
    case J::I32:
        PutLE(&b, quint64(j.i), 4);
        break;
    case J::U32:
        PutLE(&b, j.u, 4);
        break;
    case J::I64:
        PutLE(&b, quint64(j.i), 8);
        break;
    case J::U64:
        PutLE(&b, j.u, 8);
        break;
    case J::Dbl: {
        quint64 bits;
        std::memcpy(&bits, &j.d, 8);
        PutLE(&b, bits, 8);
        break;
    }
    case J::Str:
        b += VarLen(quint64(j.s.size())) + j.s;
        break;
    case J::Opaque:
        b += char(j.opaqueType);
        b += VarLen(quint64(j.s.size())) + j.s;
        break;
    case J::Obj:
    case J::Arr:
        b += Container(j);
        break;
    }
    return b;
}

// A whole document is the top value's type byte followed by its payload.
QByteArray Doc(const J& j)
{
    return QByteArray(1, char(TypeByte(j))) + Payload(j);
}

J MakeLarge(J j)
{
    j.s = "large";
    return j;
}

// ---- Cases -------------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    // Builds the stored bytes fresh for each run; text is what the reader must return for them.
    std::function<QByteArray()> doc;
    QString text;
};

class JsonText : public ::testing::TestWithParam<TextCase> {};

// Each document must convert without error and match the expected text exactly.
TEST_P(JsonText, ReadsAsTheServerPrintsIt)
{
    QString text, error;
    ASSERT_TRUE(values::BinaryJsonToText(GetParam().doc(), &text, &error)) << error.toStdString();
    EXPECT_EQ(text.toStdString(), GetParam().text.toStdString());
    // Whatever the layout, the text is JSON that reads back.
    QJsonParseError pe;
    // Wrapping the text in brackets lets a top-level scalar parse as the one element of an array.
    QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &pe);
    EXPECT_EQ(pe.error, QJsonParseError::NoError) << pe.errorString().toStdString();
}

// Each int becomes one byte as given, so hand-written documents can spell out every header byte.
QByteArray Raw(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b += char(v);
    return b;
}

// Twenty thousand bytes need a three-byte length prefix, yet still fit within the 16-bit offsets
// of a small container.
const QByteArray k20000(20000, 'x');

// An array of count entries that all point at one double.
QByteArray EntriesSharingOneDouble(int count, double value)
{
    // The header is 2-byte count and size plus 3 bytes per entry. Every entry points at offset
    // header, where a single 8-byte double follows. For count 10000 the document is 1 + 30004 + 8
    // bytes, yet it names the double 10000 times.
    const int header = 4 + 3 * count;
    QByteArray doc(1, char(0x02));
    PutLE(&doc, quint64(count), 2);
    PutLE(&doc, quint64(header + 8), 2);
    for (int i = 0; i < count; ++i) {
        doc += char(0x0b);
        PutLE(&doc, quint64(header), 2);
    }
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    PutLE(&doc, bits, 8);
    return doc;
}

// levels nested small arrays whose fanout entries all point at the one array below them: a few
// hundred bytes that would read as fanout^levels empty arrays.
QByteArray SharedSubContainers(int levels, int fanout)
{
    // Count 0 and size 4: an empty small array with nothing after its own two fields.
    QByteArray container = Raw({0, 0, 4, 0}); // the empty array at the bottom
    for (int level = 0; level < levels; ++level) {
        const int header = 4 + 3 * fanout;
        QByteArray up;
        PutLE(&up, quint64(fanout), 2);
        // Each level adds a header of fanout entries, all pointing at offset header, where the
        // level below is copied once. With fanout 9 each level adds 31 bytes, so 8 levels give 4 +
        // 8·31 plus one type byte, 253 in all.
        PutLE(&up, quint64(header + container.size()), 2);
        for (int i = 0; i < fanout; ++i) {
            up += char(0x02);
            PutLE(&up, quint64(header), 2);
        }
        container = up + container;
    }
    return QByteArray(1, char(0x02)) + container;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, JsonText,
    ::testing::Values(
        TextCase{"SmallObject",
                 [] {
                     // Type 0x00, count 1, size 12, key entry offset 11 length 1, value entry
                     // int16 holding 1 inline, then the key byte 'a'.
                     return Raw({0x00, 1, 0, 12, 0, 11, 0, 1, 0, 0x05, 1, 0, 'a'});
                 },
                 QStringLiteral("{\"a\": 1}")},
        TextCase{"EmptyObject", [] { return Doc(Obj({})); }, QStringLiteral("{}")},
        TextCase{"EmptyArray", [] { return Doc(Arr({})); }, QStringLiteral("[]")},
        TextCase{"EmptyDocumentIsNull", [] { return QByteArray(); }, QStringLiteral("null")},
        TextCase{"TopLiterals",
                 [] {
                     return Raw({0x04, 1});
                 },
                 QStringLiteral("true")},
        TextCase{"TopFalse",
                 [] {
                     return Raw({0x04, 2});
                 },
                 QStringLiteral("false")},
        TextCase{"TopNull",
                 [] {
                     return Raw({0x04, 0});
                 },
                 QStringLiteral("null")},
        TextCase{"Int16Minus1",
                 [] {
                     // Int16 stored little-endian, so FF FF is -1 and 00 80 below is the lowest
                     // value.
                     return Raw({0x05, 0xFF, 0xFF});
                 },
                 QStringLiteral("-1")},
        TextCase{"Int16Min",
                 [] {
                     return Raw({0x05, 0x00, 0x80});
                 },
                 QStringLiteral("-32768")},
        TextCase{"Int32Min",
                 [] {
                     return Raw({0x07, 0, 0, 0, 0x80});
                 },
                 QStringLiteral("-2147483648")},
        TextCase{"Uint16Max", [] { return Doc(UInt(65535, J::U16)); }, QStringLiteral("65535")},
        TextCase{"Uint32Max", [] { return Doc(UInt(4294967295u, J::U32)); }, QStringLiteral("4294967295")},
        TextCase{"Int64Min", [] { return Doc(Int(std::numeric_limits<qint64>::min())); },
                 QStringLiteral("-9223372036854775808")},
        TextCase{"Uint64Max", [] { return Doc(UInt(~0ULL)); }, QStringLiteral("18446744073709551615")},
        TextCase{"Doubles",
                 [] {
                     // JSON text adds ".0" to integral doubles such as 5.0, while 1e19 takes an
                     // exponent.
                     return Doc(
                         Arr({Dbl(5.0), Dbl(0.5), Dbl(1e19), Dbl(0.05), Dbl(-5678.987), Dbl(2.2250738585072014e-308)}));
                 },
                 QStringLiteral("[5.0, 0.5, 1e19, 0.05, -5678.987, 2.2250738585072014e-308]")},
        TextCase{"TinyDoubleAlone", [] { return Doc(Dbl(1e-300)); }, QStringLiteral("1e-300")},
        TextCase{"LowestDoubleAlone", [] { return Doc(Dbl(-1.7976931348623157e308)); },
                 QStringLiteral("-1.7976931348623157e308")},
        TextCase{"SmallestSubnormalAlone", [] { return Doc(Dbl(4.9406564584124654e-324)); }, QStringLiteral("5e-324")},
        TextCase{"EveryScalarInSmallAndLargeArrays",
                 [] {
                     // The same scalars in a small and a large array: 32-bit integers are stored
                     // out of line in the first and inline in the second, and both must print
                     // alike.
                     QList<J> all{Lit(J::Null),
                                  Lit(J::True),
                                  Lit(J::False),
                                  Int(-7, J::I16),
                                  UInt(7, J::U16),
                                  Int(100000, J::I32),
                                  UInt(3000000000u, J::U32),
                                  Int(-5),
                                  UInt(5),
                                  Dbl(1.5),
                                  Str("s")};
                     return Doc(Arr({Arr(all), MakeLarge(Arr(all))}));
                 },
                 QStringLiteral("[[null, true, false, -7, 7, 100000, 3000000000, -5, 5, 1.5, \"s\"], "
                                "[null, true, false, -7, 7, 100000, 3000000000, -5, 5, 1.5, \"s\"]]")},
        TextCase{"NestedAsStored",
                 [] {
                     return Doc(Obj({{"a", Int(1, J::I16)},
                                     {"b", Arr({Lit(J::True), Lit(J::Null)})},
                                     {"c", Obj({{"d", Str("x")}})}}));
                 },
                 QStringLiteral("{\"a\": 1, \"b\": [true, null], \"c\": {\"d\": \"x\"}}")},
        TextCase{"LargeObject",
                 [] {
                     // In a large object a 32-bit maximum sits inline in its 4-byte slot. An empty
                     // key and an empty string must still print as "".
                     return Doc(MakeLarge(Obj({{"k", Int(2147483647, J::I32)}, {"", Str("")}})));
                 },
                 QStringLiteral("{\"k\": 2147483647, \"\": \"\"}")},
        TextCase{"EmptyKeyAndEmptyContainers",
                 [] {
                     return Doc(Obj({{"", Int(1, J::I16)}, {"o", Obj({})}, {"a", Arr({})}}));
                 },
                 QStringLiteral("{\"\": 1, \"o\": {}, \"a\": []}")},
        TextCase{"StringsAreEscapedAndKeptWhole",
                 [] {
                     return Doc(Arr({Str("  it's "), Str("q\"b\\s/"), Str(QByteArray("a\0b", 3)), Str("\t\n\r\b\f\x01"),
                                     Str("caf\xC3\xA9")}));
                 },
                 QStringLiteral(
                     "[\"  it's \", \"q\\\"b\\\\s/\", \"a\\u0000b\", \"\\t\\n\\r\\b\\f\\u0001\", \"caf\u00e9\"]")},
        TextCase{"KeysAreEscaped",
                 [] {
                     return Doc(Obj({{"k\"\\", Lit(J::True)}}));
                 },
                 QStringLiteral("{\"k\\\"\\\\\": true}")},
        TextCase{"String20000InSmallArray", [] { return Doc(Arr({Str(k20000)})); },
                 QStringLiteral("[\"%1\"]").arg(QString::fromLatin1(k20000))},
        TextCase{"String20000AtTop", [] { return Doc(Str(k20000)); },
                 QStringLiteral("\"%1\"").arg(QString::fromLatin1(k20000))},
        TextCase{"String70000InLargeObject",
                 [] {
                     // A value of 70000 bytes is past what 16-bit offsets reach, so only the large
                     // layout can hold it.
                     return Doc(MakeLarge(Obj({{"big", Str(QByteArray(70000, 'y'))}})));
                 },
                 QStringLiteral("{\"big\": \"%1\"}").arg(QString(70000, QLatin1Char('y')))},
        TextCase{"OpaqueDecimal",
                 [] {
                     return Doc(Opaque(246, Raw({10, 2, 0x80, 0x00, 0x04, 0xD2, 0x22})));
                 },
                 QStringLiteral("1234.34")},
        TextCase{"OpaqueNegativeDecimal",
                 [] {
                     // The packed bytes are those of 1234.34 with every byte inverted (0x80→0x7F,
                     // 0x00→0xFF, 0x04→0xFB and so on), which the reader must show as negative.
                     return Doc(Opaque(246, Raw({10, 2, 0x7F, 0xFF, 0xFB, 0x2D, 0xDD})));
                 },
                 QStringLiteral("-1234.34")},
        TextCase{"OpaqueDateTime",
                 [] {
                     // 2015-01-15 23:24:25 packed: ((ymd << 17 | hms) << 24)
                     const quint64 ymd = ((2015ULL * 13 + 1) << 5) | 15, hms = (23 << 12) | (24 << 6) | 25;
                     QByteArray b;
                     PutLE(&b, ((ymd << 17) | hms) << 24, 8);
                     // The same eight bytes read as a full datetime under type 12 and as a date
                     // alone under type 10, which drops the time part.
                     return Doc(Arr({Opaque(12, b), Opaque(10, b)}));
                 },
                 QStringLiteral("[\"2015-01-15 23:24:25.000000\", \"2015-01-15\"]")},
        TextCase{"OpaqueNegativeTime",
                 [] {
                     QByteArray b;
                     // The negative time is the packed positive value negated, stored as its eight
                     // two's-complement bytes.
                     PutLE(&b, quint64(-(qint64((1 << 12) | (2 << 6) | 3) << 24)), 8);
                     return Doc(Opaque(11, b));
                 },
                 QStringLiteral("\"-01:02:03.000000\"")},
        TextCase{"OpaqueOtherIsBase64", [] { return Doc(Opaque(15, "abc")); },
                 QStringLiteral("\"base64:type15:YWJj\"")}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// ---- Damage ------------------------------------------------------------------------------------

struct DamageCase {
    const char* name;
    std::function<QByteArray()> doc;
};

class JsonDamage : public ::testing::TestWithParam<DamageCase> {};

// Each damaged document must fail with a non-empty reason rather than produce text.
TEST_P(JsonDamage, IsReportedNotFollowed)
{
    QString text, error;
    EXPECT_FALSE(values::BinaryJsonToText(GetParam().doc(), &text, &error));
    EXPECT_FALSE(error.isEmpty());
}

// Overwrites bytes in place from offset at, where offset 0 is the document's type byte, so the
// container's count starts at 1.
QByteArray Patched(QByteArray doc, int at, std::initializer_list<int> bytes)
{
    for (int v : bytes)
        doc[at++] = char(v);
    return doc;
}

INSTANTIATE_TEST_SUITE_P(Documents, JsonDamage,
                         ::testing::Values(DamageCase{"UnknownLiteral",
                                                      [] {
                                                          return Raw({0x04, 3});
                                                      }},
                                           DamageCase{"UnknownType",
                                                      [] {
                                                          return Raw({0x0e, 1, 2});
                                                      }},
                                           DamageCase{"TruncatedInt64",
                                                      [] {
                                                          return Raw({0x09, 1, 2, 3});
                                                      }},
                                           DamageCase{"SizeBeyondDocument",
                                                      [] {
                                                          // For this array, bytes 3–4 are the size field;
                                                          // 0x7FFF claims far more than the few bytes present.
                                                          return Patched(Doc(Arr({Str("abc")})), 3, {0xFF, 0x7F});
                                                      }},
                                           DamageCase{"CountBeyondSize",
                                                      [] {
                                                          // Bytes 1–2 are the count: 255 entries cannot fit
                                                          // within the container's stated size.
                                                          return Patched(Doc(Arr({Str("abc")})), 1, {0xFF, 0x00});
                                                      }},
                                           DamageCase{"ValueOffsetOutside",
                                                      [] {
                                                          // Bytes 6–7 are the first value entry's offset,
                                                          // moved to 240, past the container's end.
                                                          return Patched(Doc(Arr({Str("abc")})), 6, {0xF0, 0x00});
                                                      }},
                                           DamageCase{"KeyOffsetOutside",
                                                      [] {
                                                          // In this object, bytes 5–6 are the first key
                                                          // entry's offset, moved to 240, beyond the
                                                          // container.
                                                          return Patched(Doc(Obj({{"k", Str("v")}})), 5, {0xF0, 0x00});
                                                      }},
                                           DamageCase{"StringLengthPastEnd",
                                                      [] {
                                                          // The length prefix claims 32 bytes, but only one
                                                          // follows.
                                                          return Raw({0x0c, 0x20, 'a'});
                                                      }},
                                           DamageCase{"EndlessStringLength",
                                                      [] {
                                                          // Every byte has its high bit set, so the length
                                                          // never ends before the document does.
                                                          return Raw({0x0c, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
                                                      }},
                                           DamageCase{"NestingTooDeep",
                                                      [] {
                                                          J j = Arr({});
                                                          // A few levels past kMaxJsonDepth, so the depth
                                                          // limit, not the data, stops the read.
                                                          for (int i = 0; i < values::kMaxJsonDepth + 5; ++i)
                                                              j = Arr({j});
                                                          return Doc(j);
                                                      }},
                                           DamageCase{"EntriesSharingOneSubContainer",
                                                      [] { return SharedSubContainers(8, 9); }},
                                           // Would read as 360,000 characters from 30 KB.
                                           DamageCase{"EntriesSharingOneDouble",
                                                      [] { return EntriesSharingOneDouble(10000, -1.2345678901234568e-15); }},
                                           DamageCase{"ContainerPointingAtItself",
                                                      [] {
                                                          // An array whose element is an array at offset 0: itself,
                                                          // again and again.
                                                          return Raw({0x02, 1, 0, 7, 0, 0x02, 0, 0});
                                                      }}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(JsonDamage, SharedSubContainersStopEarlyAndLongTextStillReads)
{
    // 253 bytes that would read as 9^8 empty arrays (over 170 million characters) stop at a bound
    // set by their size.
    const QByteArray shared = SharedSubContainers(8, 9);
    ASSERT_EQ(shared.size(), 253);
    QElapsedTimer timer;
    timer.start();
    QString text, error;
    EXPECT_FALSE(values::BinaryJsonToText(shared, &text, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("size"))) << error.toStdString();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_TRUE(text.isEmpty());

    // Documents whose text is rightly longer than their bytes stay within the bound.
    QList<J> literals;
    // Three hundred inline literals take 3 bytes each but print as "false" plus separators, so
    // text longer than bytes must still pass the bound.
    for (int i = 0; i < 300; ++i)
        literals.append(Lit(J::False));
    ASSERT_TRUE(values::BinaryJsonToText(Doc(Arr(literals)), &text, &error)) << error.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("false")), 300);
    ASSERT_TRUE(values::BinaryJsonToText(Doc(Arr({Str(QByteArray(500, '\x01'))})), &text, &error))
        << error.toStdString();
    EXPECT_EQ(text.size(), 2 + 2 + 500 * 6);
    QList<std::pair<QByteArray, J>> members;
    for (int i = 0; i < 100; ++i)
        members.append({QByteArray(), Lit(J::Null)});
    EXPECT_TRUE(values::BinaryJsonToText(Doc(Obj(members)), &text, &error)) << error.toStdString();
}

// Doubles as MySQL's JSON text gives them: the shortest digits that read back, without an exponent
// while the point lies from 14 zeros after it to 15 digits before it (further while digits follow
// the point), and ".0" after a double that shows neither a point nor an exponent.
TEST(JsonText, DoublesReadAsMySqlPrintsThem)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.5e300, "1.5e300"},
        {1e-300, "1e-300"},
        {1e14, "100000000000000.0"},
        {999999999999999.0, "999999999999999.0"},
        {1e15, "1e15"},
        {1e16, "1e16"},
        {1234567890123456.8, "1234567890123456.8"},
        {12345678901234567.0, "1.2345678901234568e16"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1e-15, "0.000000000000001"},
        {-1.2345678901234568e-15, "-0.0000000000000012345678901234568"},
        {1e-16, "1e-16"},
        {-2.5, "-2.5"},
        {-1.0, "-1.0"},
        {0.0, "0.0"},
        {3.0, "3.0"},
    };
    for (const auto& c : cases) {
        QString text, error;
        ASSERT_TRUE(values::BinaryJsonToText(Doc(Dbl(c.value)), &text, &error)) << error.toStdString();
        EXPECT_EQ(text, QLatin1String(c.text)) << c.text;
        EXPECT_EQ(text.toDouble(), c.value) << c.text;
    }
    // MySQL 5.7 writes an integral double as the integer would be.
    QString text;
    // The error pointer may be null. AsMySql57 prints 3.0 as 3 but leaves the exponent on 1e15.
    ASSERT_TRUE(values::BinaryJsonToText(Doc(Arr({Dbl(3.0), Dbl(1e15), Dbl(0.5)})), &text, nullptr,
                                         values::JsonDoubles::AsMySql57));
    EXPECT_EQ(text, QStringLiteral("[3, 1e15, 0.5]"));
}

TEST(JsonText, EscapesFallAnywhereInLongStrings)
{
    // Plain text is passed over several characters at a time: every character that needs an
    // escape, and near neighbours that do not, at every place of a string longer than one stride,
    // in ASCII and in non-ASCII text (whose UTF-16 units share a low byte with '"' or '\\').
    const std::pair<QString, QString> marks[] = {
        {QStringLiteral("\""), QStringLiteral("\\\"")},      {QStringLiteral("\\"), QStringLiteral("\\\\")},
        {QStringLiteral("\n"), QStringLiteral("\\n")},        {QStringLiteral("\x01"), QStringLiteral("\\u0001")},
        {QStringLiteral("\x1f"), QStringLiteral("\\u001f")},  {QStringLiteral("\x7f"), QStringLiteral("\x7f")},
        {QStringLiteral(" "), QStringLiteral(" ")},            {QStringLiteral("!"), QStringLiteral("!")},
        {QStringLiteral("#"), QStringLiteral("#")},            {QStringLiteral("]"), QStringLiteral("]")},
        {QStringLiteral("\u0122"), QStringLiteral("\u0122")}, {QStringLiteral("\u015c"), QStringLiteral("\u015c")},
    };
    // 72 characters place two marks at every position across several strides of the scanner.
    constexpr int kLength = 72;  // past two of the widest strides and into a narrower one
    for (const QString& filler : {QStringLiteral("x"), QStringLiteral("\u00e9"), QStringLiteral("\u2020")}) {
        for (const auto& [mark, escaped] : marks) {
            for (int at = 0; at < kLength; ++at) {
                // The second mark sits 37 places after the first, wrapping around: at = 40 gives
                // second = 5.
                const int second = (at + 37) % kLength;
                QString value = filler.repeated(kLength), expected = value;
                value[at] = mark[0];
                value[second] = mark[0];
                expected.replace(at, 1, escaped);
                // When the first mark comes earlier, its escape has lengthened the expected text
                // by escaped.size() - 1. For example, with at 0, second 37 and "\\n", the second
                // replacement lands at 38.
                expected.replace(second + (at < second ? escaped.size() - 1 : 0), 1, escaped);
                // The same bytes serve as key and value, so key and string escaping are checked
                // together.
                const QByteArray bytes = value.toUtf8();
                QString text, error;
                ASSERT_TRUE(values::BinaryJsonToText(Doc(Obj({{bytes, Str(bytes)}})), &text, &error))
                    << error.toStdString();
                const QString quoted = QLatin1Char('"') + expected + QLatin1Char('"');
                EXPECT_EQ(text, QStringLiteral("{%1: %1}").arg(quoted)) << mark.toStdString() << " at " << at;
            }
        }
    }
}

// ---- Off-page chains -----------------------------------------------------------------------------

constexpr qint64 kPage = 16384;

// Writes v big-endian over four existing bytes at byte offset at; the buffer must already be that
// long.
void PutBE32(QByteArray* file, qint64 at, quint32 v)
{
    for (int k = 0; k < 4; ++k)
        (*file)[at + k] = char((v >> (24 - 8 * k)) & 0xFF);
}

// Zero-filled pages, so any page left unwritten carries no part header.
QByteArray Pages(int count)
{
    return QByteArray(count * kPage, '\0');
}

// Marks a page as a blob page holding one part. It sets the page number at 4, type byte 10 at 25
// and a space id at 34. At headerAt go the part length and next page number, big-endian, followed
// by the part bytes.
void Part(QByteArray* file, quint32 page, qint64 headerAt, const QByteArray& part, quint32 next)
{
    const qint64 base = page * kPage;
    PutBE32(file, base + 4, page);
    (*file)[base + 25] = 10; // FIL_PAGE_TYPE_BLOB
    PutBE32(file, base + 34, 0xDEAD); // a space id the reader does not care about
    PutBE32(file, base + headerAt, quint32(part.size()));
    PutBE32(file, base + headerAt + 4, next);
    file->replace(base + headerAt + 8, part.size(), part);
}

TEST(JsonBlobChain, FollowsNextPagePointersAndBoundsEveryStep)
{
    const QString work = testsupport::FreshWorkFolder();
    const QByteArray doc = Doc(Arr({Str(QByteArray(40000, 'z')), Int(1, J::I16)}));
    QByteArray file = Pages(8);
    // The chain runs 5 → 3 → 6 and ends at 0xFFFFFFFF. Each part, at most 16000 bytes after its
    // 46-byte start, fits within one 16384-byte page.
    Part(&file, 5, 38, doc.left(16000), 3); // the chain runs backwards in the file
    Part(&file, 3, 38, doc.mid(16000, 16000), 6);
    Part(&file, 6, 38, doc.mid(32000), 0xFFFFFFFF);
    const QString path = work + QStringLiteral("/t.ibd");
    ASSERT_TRUE(testsupport::WriteFile(path, file));
    platform::DataFile f;
    ASSERT_TRUE(f.Open(path));
    QByteArray gathered;
    QString error;
    // Arguments are the file, page size, first page 5, part header offset 38 and the total length
    // the chain must yield.
    ASSERT_TRUE(values::ReadBlobPageChain(f, kPage, 5, 38, quint64(doc.size()), &gathered, &error))
        << error.toStdString();
    EXPECT_EQ(gathered, doc);
    QString text;
    ASSERT_TRUE(values::BinaryJsonToText(gathered, &text));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\", 1]")));

    // A loop, a pointer past the file, an early end and a part larger than its page all fail.
    const auto fails = [&](const QByteArray& bytes) {
        EXPECT_TRUE(testsupport::WriteFile(path, bytes));
        EXPECT_TRUE(f.Open(path));
        QByteArray out;
        QString why;
        EXPECT_FALSE(values::ReadBlobPageChain(f, kPage, 5, 38, quint64(doc.size()), &out, &why));
        EXPECT_FALSE(why.isEmpty());
    };
    QByteArray loop = file;
    // Page 3's next pointer sends the chain back to page 5, already read.
    PutBE32(&loop, 3 * kPage + 38 + 4, 5);
    fails(loop);
    QByteArray past = file;
    // Page 4000 lies far past the eight pages in the file.
    PutBE32(&past, 3 * kPage + 38 + 4, 4000);
    fails(past);
    QByteArray early = file;
    // The chain ends after two parts, 32000 bytes, short of the document length.
    PutBE32(&early, 3 * kPage + 38 + 4, 0xFFFFFFFF);
    fails(early);
    QByteArray huge = file;
    // A part length of 20000 cannot fit in a 16384-byte page.
    PutBE32(&huge, 3 * kPage + 38, 20000);
    fails(huge);
}

} // namespace
