// A column definition and its stored bytes (InnoDB's form) give the server's text and the kind of
// SQL literal a script writes.
#include "values/Charsets.h"
#include "values/ColumnValue.h"
#include "values/EnumSet.h"
#include "values/Integers.h"
#include "values/Text.h"

#include <gtest/gtest.h>

namespace {

using values::ColumnAttributes;
using Kind = RowValue::Kind;

struct Case {
    const char* name;
    quint8 typeCode;
    int length;
    int scale;
    const char* stored;  // hex
    Kind kind;
    const char* text;
    bool isUnsigned = false;
    const char* typeName = "";
};

ColumnAttributes Attributes(const Case& c)
{
    ColumnAttributes a;
    a.typeCode = c.typeCode;
    a.length = c.length;
    a.scale = c.scale;
    a.isUnsigned = c.isUnsigned;
    a.typeName = QString::fromLatin1(c.typeName);
    a.members = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
    a.charset = values::CharsetInfoNamed(QStringLiteral("latin1"));
    return a;
}

class ColumnValue : public ::testing::TestWithParam<Case> {};

TEST_P(ColumnValue, IsTheServersText)
{
    const Case& c = GetParam();
    const values::ValueType type = values::ValueTypeOf(Attributes(c));
    const QByteArray stored = QByteArray::fromHex(c.stored);
    if (type.width > 0)
        EXPECT_EQ(type.width, stored.size());
    const RowValue v = values::DecodeValue(type, stored);
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind != Kind::Bytes)
        EXPECT_EQ(v.Text().toStdString(), c.text);
    else
        EXPECT_EQ(v.bytes, stored);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ColumnValue,
    ::testing::Values(
        Case{"TinyintSigned", 1, 4, 0, "7f", Kind::Number, "-1"},
        Case{"IntUnsigned", 3, 10, 0, "ffffffff", Kind::Number, "4294967295", true},
        Case{"MediumintMinimum", 9, 9, 0, "000000", Kind::Number, "-8388608"},
        Case{"BigintMaximum", 8, 20, 0, "ffffffffffffffff", Kind::Number, "9223372036854775807"},
        Case{"FloatLittleEndian", 4, 12, 31, "0000c03f", Kind::Number, "1.5"},
        Case{"Decimal", 246, 10, 2, "7ffffffae6", Kind::Number, "-5.25"},
        Case{"DecimalOnlyFraction", 246, 12, 9, "800000bc614e", Kind::Number, "0.012345678"},
        Case{"DecimalNegativeZeroHasNoSign", 246, 10, 2, "7fffffffff", Kind::Number, "0.00"},
        // 0x64 hundredths do not fit two digits: damage keeps the bytes.
        Case{"DecimalGroupOutOfRange", 246, 5, 2, "800064", Kind::Bytes, ""},
        Case{"OldDecimalDigits", 0, 7, 2, "202d31322e3530", Kind::Number, "-12.50"},
        Case{"Date", 10, 10, 0, "8fc221", Kind::Text, "2017-01-01"},
        Case{"Time2Negative", 19, 10, 0, "4b9105", Kind::Text, "-838:59:59"},
        Case{"Datetime2Millis", 18, 23, 3, "99a4ff7efb04b0", Kind::Text, "2019-12-31 23:59:59.120"},
        Case{"Timestamp2Micros", 17, 26, 6, "7fffffff0f423f", Kind::Text, "2038-01-19 03:14:07.999999"},
        Case{"OldDatetime", 12, 19, 0, "8000125d232a5777", Kind::Text, "2019-12-31 23:59:59"},
        Case{"YearOfTwoDigits", 13, 2, 0, "77", Kind::Number, "19"},
        Case{"Bit13", 16, 13, 0, "0201", Kind::Number, "513"},
        Case{"Enum", 247, 1, 0, "02", Kind::Text, "green"},
        Case{"Set", 248, 1, 0, "05", Kind::Text, "red,blue"},
        Case{"CharLosesItsPadding", 254, 4, 0, "63e92020", Kind::Text, "c\xc3\xa9"},
        Case{"VarcharKeepsItsBlanks", 15, 10, 0, "6120", Kind::Text, "a "},
        Case{"JsonLiteral", 245, 0, 0, "0401", Kind::Text, "true"},
        Case{"BlobIsBytes", 163, 0, 0, "00ff", Kind::Bytes, ""},
        Case{"GeometryIsBytes", 255, 0, 0, "000000000101000000", Kind::Bytes, ""},
        // MariaDB stores a time-based UUID with its groups reversed, so that it sorts by time.
        Case{"UuidTimeBased", 175, 0, 0, "00c04fd430c880b411d19dad6ba7b810", Kind::Text,
             "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
        Case{"UuidOtherAsStored", 175, 0, 0, "00112233445566778899aabbccddeeff", Kind::Text,
             "00112233-4455-6677-8899-aabbccddeeff"},
        // The definition gives INET6's text length; the record keeps 16 bytes.
        Case{"Inet6", 254, 39, 0, "20010db8000000000000000000000001", Kind::Text, "2001:db8::1", false, "inet6"},
        Case{"Inet6Loopback", 161, 16, 0, "00000000000000000000000000000001", Kind::Text, "::1", false, "inet6"},
        Case{"Inet6Unspecified", 161, 16, 0, "00000000000000000000000000000000", Kind::Text, "::", false, "inet6"},
        Case{"Inet6MappedIpv4", 161, 16, 0, "00000000000000000000ffff01020304", Kind::Text, "::ffff:1.2.3.4", false,
             "inet6"},
        Case{"Inet6LongestZeroRunOnly", 161, 16, 0, "20010000000100000000000000000001", Kind::Text, "2001:0:1::1",
             false, "inet6"},
        Case{"BinaryIsBytes", 161, 16, 0, "20010db8000000000000000000000001", Kind::Bytes, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ColumnValue, TooFewBytesForAFixedWidthAreNull)
{
    for (quint8 code : {3, 246, 18, 17, 175}) {
        Case c{"", code, 10, 2, "", Kind::Null, ""};
        const RowValue v = values::DecodeValue(values::ValueTypeOf(Attributes(c)), QByteArray(2, '\0'));
        EXPECT_EQ(v.kind, Kind::Null) << int(code);
    }
}

// Text of a UTF-8 column is held as its stored bytes only where the server keeps each sequence as
// the character it stands for; anything else is read sequence by sequence (U+FFFD for what is no
// character), and the value keeps its bytes where a statement must give them (the server keeps a
// surrogate's code in its UTF-8 sets, but has no character for it).
TEST(ColumnValue, Utf8TextIsHeldAsItsBytesOnlyWhereTheServerKeepsThemAsCharacters)
{
    struct Utf8Case {
        const char* charset;
        const char* stored;  // hex
        quint8 typeCode;     // 15 VARCHAR, 254 CHAR
        const char* text;    // hex of the text's UTF-8
        bool heldAsBytes;    // the value's UTF-8 is the stored bytes (CHAR's without its padding)
        bool invalid;
        bool asStored;
    };
    const Utf8Case cases[] = {
        // A zero byte and a blank are data.
        {"utf8mb4", "6361 66c3a9 20e282ac 20f09f9880 27 5c 00 20", 15, "636166c3a920e282ac20f09f9880275c0020", true, false, false},
        {"utf8mb4", "41 42 20 20", 254, "4142", true, false, false},          // CHAR loses its padding
        {"utf8mb4", "efbfbe efbfbf", 15, "efbfbeefbfbf", true, false, false},  // noncharacters are characters
        {"utf8mb4", "c080", 15, "efbfbd efbfbd", false, true, false},         // overlong: not valid
        {"utf8mb4", "eda080 41", 15, "efbfbd 41", false, true, true},          // a surrogate's code: kept, no character
        {"utf8mb4", "f4908080", 15, "efbfbd efbfbd efbfbd efbfbd", false, true, false},  // past U+10FFFF
        {"utf8mb4", "61e282", 15, "61 efbfbd", false, true, false},             // cut short
        {"utf8mb4", "80 41 20", 254, "efbfbd 41", false, true, false},         // a lone continuation byte
        {"utf8mb3", "41 f09f9880", 15, "41 efbfbd", false, true, false},       // four bytes: no utf8mb3
        {"utf8", "c3a9 e697a5", 15, "c3a9e697a5", true, false, false},         // MySQL's name of utf8mb3
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.stored);
        values::ColumnAttributes a;
        a.charset = values::CharsetInfoNamed(QString::fromLatin1(c.charset));
        a.typeCode = c.typeCode;
        a.length = 10;
        const QByteArray stored = QByteArray::fromHex(c.stored);
        const RowValue v = values::DecodeValue(values::ValueTypeOf(a), stored);
        EXPECT_EQ(v.kind, Kind::Text);
        EXPECT_EQ(v.Text().toUtf8().toHex(), QByteArray::fromHex(c.text).toHex());
        EXPECT_EQ(v.Utf8() && stored.startsWith(*v.Utf8()), c.heldAsBytes);
        EXPECT_EQ(v.invalidText, c.invalid);
        EXPECT_EQ(v.writtenAsStored, c.asStored);
        if (c.invalid || c.asStored)
            EXPECT_EQ(v.bytes, c.typeCode == 254 ? stored.left(stored.size() - 1) : stored);
    }
    // A leading byte-order mark is a character of the value: held as text, which keeps it.
    values::ColumnAttributes a;
    a.charset = values::CharsetInfoNamed(QStringLiteral("utf8mb4"));
    a.typeCode = 15;
    const RowValue bom = values::DecodeValue(values::ValueTypeOf(a), QByteArray::fromHex("efbbbf41"));
    EXPECT_EQ(bom.Text(), QStringLiteral("\uFEFFA"));
    EXPECT_FALSE(bom.invalidText);
}

// Text of a character set of one byte a character reaches the values as UTF-8 converted byte by
// byte: for every byte of every such set it must be exactly the text the set's reading gives, CHAR's
// trailing blanks cut as there, with the same marks, and text whose UTF-8 would pass the held
// length is left to that reading.
TEST(ColumnValue, OneByteCharsetTextIsTheSetsReadingAsUtf8)
{
    int sets = 0;
    int withoutCharacter = 0;
    for (const char* name : {"armscii8", "ascii", "cp1250", "cp1251", "cp1256", "cp1257", "cp850", "cp852", "cp866", "dec8",
                             "geostd8", "greek", "hebrew", "hp8", "keybcs2", "koi8r", "koi8u", "latin1", "latin2", "latin5",
                             "latin7", "macce", "macroman", "swe7", "tis620"}) {
        SCOPED_TRACE(name);
        const values::CharsetProperties* set = values::FindCharset(QString::fromLatin1(name));
        ASSERT_NE(values::SingleByteTableOf(set), nullptr);
        ++sets;
        for (int b = 0; b < 256; ++b) {
            for (const bool trim : {false, true}) {
                const QByteArray stored = QByteArray("a") + char(b) + "  ";
                RowValue v = RowValue::MakeBytes("used before", QStringLiteral("shown"));
                values::SetStoredText(&v, set, stored, trim);
                values::TextDecoding read;
                const QString expected = values::DecodeText(set, stored, &read, trim);
                EXPECT_EQ(v.kind, Kind::Text);
                ASSERT_NE(v.Utf8(), nullptr) << b;
                EXPECT_EQ(*v.Utf8(), expected.toUtf8()) << b;
                EXPECT_EQ(v.invalidText, read.noCharacter) << b;
                EXPECT_EQ(v.writtenAsStored, read.NeedsStoredBytes()) << b;
                EXPECT_EQ(v.bytes, v.writtenAsStored ? stored.left(read.keptBytes) : QByteArray()) << b;
                withoutCharacter += read.noCharacter ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(sets, 25);
    EXPECT_GT(withoutCharacter, 0) << "some sets give a byte no character (ascii 0x80, tis620 0xDB, ...)";
    // latin1's euro sign takes three bytes of UTF-8: the most a value holds as UTF-8 passes at once.
    const values::CharsetProperties* latin1 = values::FindCharset(QStringLiteral("latin1"));
    const qsizetype most = RowValue::kMaxUtf8Bytes / 3;
    RowValue v;
    values::SetStoredText(&v, latin1, QByteArray(most, '\x80'), false);
    ASSERT_NE(v.Utf8(), nullptr);
    EXPECT_EQ(v.Utf8()->size(), most * 3);
    values::SetStoredText(&v, latin1, QByteArray(most + 1, '\x80'), false);
    EXPECT_EQ(v.Utf8(), nullptr);
    EXPECT_EQ(v.Text(), QString(most + 1, QChar(0x20AC)));
}

// A row reader decodes record after record into the same values: whatever a value held before,
// it must come out as a value decoded fresh.
// Bytes that are not UTF-8 in a column read as UTF-8 (utf8mb4, or a character set nobody names):
// the value shows U+FFFD in their place and keeps them as stored; no statement gives them back,
// as no server takes them in such a column. Valid text, short or long, is no damage.
TEST(ColumnValue, TextThatIsNotValidUtf8IsDamageThatKeepsItsBytes)
{
    using values::ValueKind;
    const QByteArray bad("Z\xC3(rich");
    for (const QString& charset : {QStringLiteral("utf8mb4"), QString()}) {
        SCOPED_TRACE(charset.toStdString());
        values::ValueType type;
        type.kind = ValueKind::Varchar;
        type.charset = values::CharsetInfoNamed(charset);
        RowValue v;
        values::DecodeValueInto(type, bad, &v);
        EXPECT_EQ(v.kind, Kind::Text);
        EXPECT_TRUE(v.invalidText);
        EXPECT_EQ(v.bytes, bad);
        EXPECT_EQ(v.Text(), QStringLiteral("Z\uFFFD(rich"));
        EXPECT_EQ(v.charset != nullptr, !charset.isEmpty());
        EXPECT_FALSE(v.writtenAsStored);
        for (const QByteArray& good : {QByteArray("Z\xC3\xBCrich"), QByteArray(RowValue::kMaxUtf8Bytes + 1, 'a')}) {
            values::DecodeValueInto(type, good, &v);
            EXPECT_FALSE(v.invalidText);
            EXPECT_EQ(v.Text(), QString::fromUtf8(good));
        }
    }
}

TEST(ColumnValue, DecodingIntoAUsedValueGivesTheFreshValue)
{
    struct Step {
        quint8 typeCode;
        int length;
        int scale;
        QByteArray stored;
    };
    const QByteArray longText(300 * 1024, 'x');  // held as a QString
    const Step steps[] = {
        {15, 10, 0, "a longer text than the next"},
        {15, 10, 0, "short"},
        {163, 0, 0, QByteArray::fromHex("00ff00ff")},
        {15, 10, 0, "after bytes"},
        {18, 19, 0, QByteArray::fromHex("99a4ff7efb")},  // a date and time
        {18, 19, 0, QByteArray::fromHex("99a4ff9efb")},  // hour 25: impossible
        {3, 11, 0, QByteArray::fromHex("80000001")},
        {4, 12, 31, QByteArray::fromHex("0000c07f")},    // NaN: no literal
        {246, 10, 2, QByteArray::fromHex("800064")},     // damaged DECIMAL: bytes with a reason
        {3, 11, 0, QByteArray::fromHex("8000")},         // too few bytes: NULL
        {252, 0, 0, longText},
        {247, 1, 0, QByteArray::fromHex("02")},
        {15, 10, 0, ""},
        {163, 0, 0, QByteArray()},
    };
    values::ColumnAttributes a;
    a.charset = values::CharsetInfoNamed(QStringLiteral("utf8mb4"));
    a.members = {QStringLiteral("red"), QStringLiteral("green")};
    RowValue used;
    int at = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(at++);
        a.typeCode = step.typeCode;
        a.length = step.length;
        a.scale = step.scale;
        const values::ValueType type = values::ValueTypeOf(a);
        values::DecodeValueInto(type, step.stored, &used);
        const RowValue fresh = values::DecodeValue(type, step.stored);
        EXPECT_EQ(used.kind, fresh.kind);
        EXPECT_EQ(used.Text(), fresh.Text());
        EXPECT_EQ(used.TextIsEmpty(), fresh.TextIsEmpty());
        EXPECT_EQ(used.bytes, fresh.bytes);
        EXPECT_EQ(used.impossible, fresh.impossible);
        EXPECT_EQ(used.IsPrintedNumber(), fresh.IsPrintedNumber());
        EXPECT_EQ(used.Utf8() != nullptr, fresh.Utf8() != nullptr);
    }
}

// ENUM and SET values carry the members' text, and no copy of a member: the threads that read a
// table's pages all decode the same column, and a shared copy would have them all write the
// member's reference count, row after row. A member list with no exact UTF-8 form, or a SET text
// too long to hold as UTF-8, still gives the members' text.
TEST(ColumnValue, EnumAndSetValuesAreTheMembersTextAndHoldNoneOfThem)
{
    struct MemberCase {
        const char* name;
        QStringList members;
        bool asUtf8;
    };
    QStringList sixtyFour;
    for (int i = 0; i < 64; ++i)
        sixtyFour << QStringLiteral("m%1").arg(i);
    const QString longMember(200 * 1024, QLatin1Char('x'));
    const MemberCase cases[] = {
        {"Ascii", {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")}, true},
        {"NotAscii", {QStringLiteral("gr\u00fcn"), QStringLiteral("\u65e5\u672c"), QString(), QStringLiteral("a'b\\")}, true},
        {"SixtyFour", sixtyFour, true},
        {"LoneSurrogate", {QString(QChar(0xd800)), QStringLiteral("x")}, false},
        {"LongerThanUtf8Holds", {longMember, longMember}, true},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const quint8 typeCode : {quint8(247), quint8(248)}) {
            ColumnAttributes a;
            a.typeCode = typeCode;
            a.length = 1;
            for (const QString& member : c.members)
                a.members.append(QString(member.constData(), member.size()));
            values::ValueType type = values::ValueTypeOf(a);
            a.members.clear();  // the type's members are then each the only copy
            EXPECT_EQ(!type.membersUtf8.isEmpty(), c.asUtf8);
            std::vector<quint64> stored;
            for (quint64 n = 0; n <= quint64(type.members.size()) + 1; ++n)
                stored.push_back(n);
            if (typeCode == 248)
                stored.insert(stored.end(), {~quint64(0), quint64(1) << 63 | 1, 0x5555});
            std::vector<RowValue> kept;
            for (const quint64 n : stored) {
                QByteArray bytes(type.width, '\0');
                for (int i = 0; i < type.width; ++i)
                    bytes[type.width - 1 - i] = char(n >> (8 * i));
                RowValue v;
                values::DecodeValueInto(type, bytes, &v);
                const quint64 read = type.width >= 8 ? n : n & ((quint64(1) << (8 * type.width)) - 1);
                const QString text = typeCode == 247 ? values::EnumText(read, type.members) : values::SetText(read, type.members);
                EXPECT_EQ(v.kind, Kind::Text);
                EXPECT_EQ(v.Text(), text) << typeCode << " " << n;
                EXPECT_EQ(v.Utf8() != nullptr, c.asUtf8 && text.toUtf8().size() <= RowValue::kMaxUtf8Bytes) << n;
                kept.push_back(v);
            }
            for (qsizetype i = 0; i < type.membersUtf8.size(); ++i) {
                EXPECT_TRUE(type.members[i].isDetached() || type.members[i].isEmpty()) << i;
                EXPECT_TRUE(type.membersUtf8[i].isDetached() || type.membersUtf8[i].isEmpty()) << i;
            }
        }
    }
}

TEST(Integers, RowImagesAndZerofill)
{
    // Little-endian row images (MyISAM, .frm defaults) hand over the raw two's complement bits.
    EXPECT_EQ(values::IntegerText(0xFF, 1, false).toStdString(), "-1");
    EXPECT_EQ(values::IntegerText(0xFF, 1, true).toStdString(), "255");
    EXPECT_EQ(values::IntegerText(0x800000, 3, false).toStdString(), "-8388608");
    EXPECT_EQ(values::IntegerText(~quint64(0), 8, true).toStdString(), "18446744073709551615");
    EXPECT_EQ(values::ZeroFilled(QStringLiteral("42"), 5).toStdString(), "00042");
    EXPECT_EQ(values::ZeroFilled(QStringLiteral("123456"), 5).toStdString(), "123456");
}

} // namespace
