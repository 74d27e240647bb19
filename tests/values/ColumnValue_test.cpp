// A column definition and its stored bytes (InnoDB's form) give the server's text and the kind of
// SQL literal a script writes.
#include "values/ColumnValue.h"
#include "values/Integers.h"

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
    a.charset = values::CharsetInfo{QStringLiteral("latin1"), 1252, 1, 1};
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
        EXPECT_EQ(v.text.toStdString(), c.text);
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
