// Stored InnoDB bytes of each type become the text the server shows for them.

#include "innodb/InnoDbValues.h"
#include "innodb/RecordDecoder.h"

#include "tests/support/TestNames.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace innodb;

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
const quint8* P(const QByteArray& b) { return reinterpret_cast<const quint8*>(b.constData()); }
// A number's text as part of a test name: "-5.25" is "minus5_25".
std::string SignedName(const char* number)
{
    return (number[0] == '-' ? "minus" : "") + testsupport::TestNameOf(number);
}

struct IntCase {
    const char* stored;
    bool isUnsigned;
    const char* text;
};

class StoredInteger : public ::testing::TestWithParam<IntCase> {};

TEST_P(StoredInteger, ReadsSignFlippedBigEndian)
{
    const QByteArray b = Hex(GetParam().stored);
    EXPECT_EQ(FormatStoredInteger(P(b), int(b.size()), GetParam().isUnsigned).toStdString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Limits, StoredInteger,
                         ::testing::Values(IntCase{"7f", false, "-1"}, IntCase{"00", false, "-128"}, IntCase{"80", false, "0"},
                                           IntCase{"ff", false, "127"}, IntCase{"ff", true, "255"},
                                           IntCase{"0000", false, "-32768"}, IntCase{"800000", false, "0"},
                                           IntCase{"000000", false, "-8388608"}, IntCase{"7fffffff", false, "-1"},
                                           IntCase{"ffffffff", true, "4294967295"},
                                           IntCase{"0000000000000000", false, "-9223372036854775808"},
                                           IntCase{"ffffffffffffffff", false, "9223372036854775807"},
                                           IntCase{"ffffffffffffffff", true, "18446744073709551615"}),
                         [](const auto& info) {
                             return (info.param.isUnsigned ? "Unsigned" : "Signed") + std::to_string(strlen(info.param.stored) / 2)
                                    + "Bytes_" + SignedName(info.param.text);
                         });

struct DecimalCase {
    const char* stored;
    int precision;
    int scale;
    const char* text;
};

class StoredDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(StoredDecimal, IsExact)
{
    const QByteArray b = Hex(GetParam().stored);
    ASSERT_EQ(b.size(), DecimalStorageBytes(GetParam().precision, GetParam().scale));
    EXPECT_EQ(FormatStoredDecimal(P(b), GetParam().precision, GetParam().scale).toStdString(), GetParam().text);
}

// DECIMAL(10,2): 4 bytes for 8 integer digits, 1 for 2 decimals.
INSTANTIATE_TEST_SUITE_P(Values, StoredDecimal,
                         ::testing::Values(DecimalCase{"8000000500", 10, 2, "5.00"},
                                           DecimalCase{"7ffffffae6", 10, 2, "-5.25"},
                                           DecimalCase{"8000000005", 10, 2, "0.05"},
                                           DecimalCase{"8000000000", 10, 2, "0.00"},
                                           DecimalCase{"800000bc614e", 12, 9, "0.012345678"},
                                           DecimalCase{"8000000000000000", 18, 9, "0.000000000"},
                                           DecimalCase{"8501", 4, 0, "1281"}),
                         [](const auto& info) {
                             return "Decimal" + std::to_string(info.param.precision) + "_" + std::to_string(info.param.scale)
                                    + "_" + SignedName(info.param.text);
                         });

TEST(StoredDecimal, WidthsFollowTheDigitGroups)
{
    EXPECT_EQ(DecimalStorageBytes(10, 2), 5);
    EXPECT_EQ(DecimalStorageBytes(18, 9), 8);
    EXPECT_EQ(DecimalStorageBytes(20, 6), 10);
    EXPECT_EQ(DecimalStorageBytes(65, 30), 30);
}

TEST(FloatingPoint, ColumnValuesReadBackAsTheSameValue)
{
    // Little-endian bytes as the record holds them; the text must load back bit for bit.
    FieldLayout f;
    f.kind = FieldKind::Double;
    f.fixedWidth = 8;
    for (double v : {1.5, -0.0, 1.0 / 3.0, 1e15, 4503599627370495.0, 1.7976931348623157e308,
                     std::numeric_limits<double>::denorm_min(), -2.25e-300}) {
        QByteArray bytes(8, '\0');
        std::memcpy(bytes.data(), &v, 8);
        const QByteArray text = ValueFromBytes(f, bytes).text.toLatin1();
        const double back = std::strtod(text.constData(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &v, 8), 0) << text.constData();
    }
    f.kind = FieldKind::Float;
    f.fixedWidth = 4;
    for (float v : {3.5f, 0.1f, -0.0f, 3.14159274f, -1.0e10f, std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::max()}) {
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &v, 4);
        const QByteArray text = ValueFromBytes(f, bytes).text.toLatin1();
        const float back = std::strtof(text.constData(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &v, 4), 0) << text.constData();
    }
}

TEST(FloatingPoint, DoubleColumnBytesAreLittleEndian)
{
    FieldLayout f;
    f.kind = FieldKind::Double;
    f.fixedWidth = 8;
    EXPECT_EQ(ValueFromBytes(f, Hex("000000000000f83f")).text.toStdString(), "1.5");
    f.kind = FieldKind::Float;
    f.fixedWidth = 4;
    EXPECT_EQ(ValueFromBytes(f, Hex("0000c03f")).text.toStdString(), "1.5");
}

TEST(Temporal, DatesAndTimesWithFractions)
{
    EXPECT_EQ(FormatDate3(P(Hex("8fc221"))).toStdString(), "2017-01-01");
    EXPECT_EQ(FormatDate3(P(Hex("800000"))).toStdString(), "0000-00-00");
    // TIME2 keeps 10-bit hours and its sign, with the fraction's own digits.
    EXPECT_EQ(FormatTime2(P(Hex("80f000")), 0).toStdString(), "15:00:00");
    EXPECT_EQ(FormatTime2(P(Hex("b46efb")), 0).toStdString(), "838:59:59");
    EXPECT_EQ(FormatTime2(P(Hex("4b9105")), 0).toStdString(), "-838:59:59");
    EXPECT_EQ(FormatTime2(P(Hex("b46efb2706")), 3).toStdString(), "838:59:59.999");
    EXPECT_EQ(FormatTime2(P(Hex("7fffffff")), 2).toStdString(), "-00:00:00.01");
    EXPECT_EQ(FormatTime2(P(Hex("80000000000a")), 6).toStdString(), "00:00:00.000010");
    EXPECT_EQ(FormatDatetime2(P(Hex("99a4ff7efb")), 0).toStdString(), "2019-12-31 23:59:59");
    EXPECT_EQ(FormatDatetime2(P(Hex("99a4ff7efb04b0")), 3).toStdString(), "2019-12-31 23:59:59.120");
    EXPECT_EQ(FormatTimestamp2(P(Hex("00000000")), 0).toStdString(), "0000-00-00 00:00:00");
    EXPECT_EQ(FormatTimestamp2(P(Hex("0000000000")), 2).toStdString(), "0000-00-00 00:00:00.00");
    EXPECT_EQ(FormatTimestamp2(P(Hex("00000001")), 0).toStdString(), "1970-01-01 00:00:01");
    EXPECT_EQ(FormatTimestamp2(P(Hex("7fffffff0f423f")), 6).toStdString(), "2038-01-19 03:14:07.999999");
    EXPECT_EQ(FormatUtcSeconds(1582920000).toStdString(), "2020-02-28 20:00:00");
    EXPECT_EQ(FormatUtcSeconds(4294967295u).toStdString(), "2106-02-07 06:28:15");
    EXPECT_EQ(FormatOldDatetime(P(Hex("8000125d232a5777"))).toStdString(), "2019-12-31 23:59:59");
    EXPECT_EQ(FormatOldTime(P(Hex("7fffff"))).toStdString(), "-00:00:01");
    EXPECT_EQ(FractionBytes(0), 0);
    EXPECT_EQ(FractionBytes(1), 1);
    EXPECT_EQ(FractionBytes(4), 2);
    EXPECT_EQ(FractionBytes(6), 3);
}

TEST(Temporal, YearKeepsItsDisplayWidth)
{
    EXPECT_EQ(FormatYear(0, 4).toStdString(), "0000");
    EXPECT_EQ(FormatYear(119, 4).toStdString(), "2019");
    EXPECT_EQ(FormatYear(119, 2).toStdString(), "19");
    EXPECT_EQ(FormatYear(255, 4).toStdString(), "2155");
}

TEST(Members, EnumAndSetUseEveryBit)
{
    const QStringList abc{"a", "b", "c"};
    EXPECT_EQ(EnumText(2, abc).toStdString(), "b");
    EXPECT_EQ(EnumText(0, abc).toStdString(), "");
    EXPECT_EQ(EnumText(4, abc).toStdString(), "");
    EXPECT_EQ(SetText(5, abc).toStdString(), "a,c");
    EXPECT_EQ(SetText(0, abc).toStdString(), "");
    QStringList many;
    for (int i = 0; i < 64; ++i)
        many << QString::number(i);
    EXPECT_EQ(SetText(quint64(1) << 63 | 1, many).toStdString(), "0,63");
    FieldLayout bit;
    bit.kind = FieldKind::Bit;
    bit.fixedWidth = 8;
    EXPECT_EQ(ValueFromBytes(bit, Hex("ffffffffffffffff")).text.toStdString(), "18446744073709551615");
    EXPECT_EQ(ValueFromBytes(bit, Hex("0201")).text.toStdString(), "513");
    EXPECT_EQ(FormatUuid(P(Hex("00112233445566778899aabbccddeeff"))).toStdString(),
              "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(Characters, CharDropsItsPaddingAndWideSetsKeepTheirByteOrder)
{
    FieldLayout f;
    f.kind = FieldKind::Char;
    f.charset.codePage = 1252;
    EXPECT_EQ(ValueFromBytes(f, QByteArray("caf\xe9      ")).text, QStringLiteral("café"));
    f.charset.codePage = 1201;  // ucs2 and utf16 are stored most significant byte first
    EXPECT_EQ(ValueFromBytes(f, Hex("00410042002000200020")).text, QStringLiteral("AB"));
    f.kind = FieldKind::Varchar;
    f.charset.codePage = 65001;
    const RowValue v = ValueFromBytes(f, QByteArray("a\0b ", 4));
    EXPECT_EQ(v.text, QString::fromUtf8("a\0b ", 4));  // a zero byte and a trailing blank are data
    f.kind = FieldKind::Blob;
    const RowValue blob = ValueFromBytes(f, Hex("00ff"));
    EXPECT_EQ(blob.kind, RowValue::Kind::Bytes);
    EXPECT_EQ(blob.bytes, Hex("00ff"));
}

TEST(Json, BinaryDocumentsBecomeTheServersTextAndDamageKeepsTheBytes)
{
    FieldLayout f;
    f.kind = FieldKind::Json;
    f.variable = true;
    const RowValue literal = ValueFromBytes(f, Hex("0401"));  // the literal true
    EXPECT_EQ(literal.kind, RowValue::Kind::Text);
    EXPECT_EQ(literal.text.toStdString(), "true");
    const RowValue small = ValueFromBytes(f, Hex("052a00"));  // int16 42
    EXPECT_EQ(small.text.toStdString(), "42");
    const RowValue damaged = ValueFromBytes(f, Hex("00ff"));  // an object claiming 255 members
    EXPECT_EQ(damaged.kind, RowValue::Kind::Bytes);
    EXPECT_EQ(damaged.bytes, Hex("00ff"));
}

} // namespace
