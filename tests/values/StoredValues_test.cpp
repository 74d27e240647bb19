// Stored InnoDB bytes of each type become the text the server shows for them.

#include "values/Decimal.h"
#include "values/Integers.h"
#include "values/Temporal.h"

#include "tests/support/TestNames.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace values;

namespace {

// Turns the hex of a case, two digits per byte, into the stored bytes.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
// Gives the readers unsigned bytes, so 0x80 and above read as such; the pointer is only good while
// b lives.
const quint8* P(const QByteArray& b) { return reinterpret_cast<const quint8*>(b.constData()); }
// A number's text as part of a test name: "-5.25" is "minus5_25".
std::string SignedName(const char* number)
{
    // Test parameter names may hold only letters, digits and underscores, so a leading minus sign
    // becomes a word.
    return (number[0] == '-' ? "minus" : "") + testsupport::TestNameOf(number);
}

// One stored integer: its big-endian hex, whether the column is unsigned, and the text expected.
struct IntCase {
    const char* stored;
    bool isUnsigned;
    const char* text;
};

class StoredInteger : public ::testing::TestWithParam<IntCase> {};

TEST_P(StoredInteger, ReadsSignFlippedBigEndian)
{
    const QByteArray b = Hex(GetParam().stored);
    // The width comes from the hex length. Signed "7f" with its top bit flipped is 0xff, read as
    // -1, and "80" becomes 0. Unsigned "ff" stays 255.
    EXPECT_EQ(StoredIntegerAscii(P(b), int(b.size()), GetParam().isUnsigned).ToString().toStdString(), GetParam().text);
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
                             // Half the hex length is the byte count, so signed "7f" is named
                             // Signed1Bytes_minus1. The sign flag keeps the two one-byte "ff"
                             // cases apart.
                             return (info.param.isUnsigned ? "Unsigned" : "Signed") + std::to_string(strlen(info.param.stored) / 2)
                                    + "Bytes_" + SignedName(info.param.text);
                         });

// A DECIMAL(precision, scale) value as stored, with the text the server shows for it.
struct DecimalCase {
    const char* stored;
    int precision;
    int scale;
    const char* text;
};

class StoredDecimal : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(StoredDecimal, IsExact)
{
    // For DECIMAL(12,9), "800000bc614e" has 2 integer bytes, 0x8000, which are 0 once the top bit
    // is flipped. Its 4 fraction bytes, 0x00bc614e, are 12345678, padded to nine digits as
    // 012345678.
    const QByteArray b = Hex(GetParam().stored);
    // Stops the case before reading when the hex lacks the width the type takes.
    ASSERT_EQ(b.size(), DecimalBinarySize(GetParam().precision, GetParam().scale));
    // Text the reader rejects becomes empty, which fails against every expected text.
    EXPECT_EQ(DecimalBinaryToText(P(b), b.size(), GetParam().precision, GetParam().scale).value_or(QString()).toStdString(),
              GetParam().text);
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
                             // Precision and scale in the name keep "0.00" and "0.000000000"
                             // apart.
                             return "Decimal" + std::to_string(info.param.precision) + "_" + std::to_string(info.param.scale)
                                    + "_" + SignedName(info.param.text);
                         });

TEST(StoredDecimal, WidthsFollowTheDigitGroups)
{
    // A full group of nine digits takes 4 bytes and leftover digits take fewer. DECIMAL(10,2) has
    // 8 integer digits in 4 bytes and 2 decimals in 1.
    EXPECT_EQ(DecimalBinarySize(10, 2), 5);
    EXPECT_EQ(DecimalBinarySize(18, 9), 8);
    EXPECT_EQ(DecimalBinarySize(20, 6), 10);
    // DECIMAL(65,30) has 35 integer digits, three groups (12 bytes) and 8 more (4). Its 30
    // decimals are three groups (12) and 3 more (2), 30 bytes in all.
    EXPECT_EQ(DecimalBinarySize(65, 30), 30);
}

TEST(Temporal, DatesAndTimesWithFractions)
{
    // With the top bit flipped, 0x0fc221 is 2017·512 + 1·32 + 1: the year from bit 9, then month
    // and day.
    EXPECT_EQ(FormatDate3Ascii(P(Hex("8fc221"))).ToString().toStdString(), "2017-01-01");
    EXPECT_EQ(FormatDate3Ascii(P(Hex("800000"))).ToString().toStdString(), "0000-00-00");
    // TIME2 keeps 10-bit hours and its sign, with the fraction's own digits.
    EXPECT_EQ(FormatTime2(P(Hex("80f000")), 0).toStdString(), "15:00:00");
    // After its top bit, 0x346efb holds 838 from bit 12 up, then 59 and 59 in six bits each.
    EXPECT_EQ(FormatTime2(P(Hex("b46efb")), 0).toStdString(), "838:59:59");
    // A negative time is 0x800000 less its magnitude: 0x800000 - 0x346efb = 0x4b9105.
    EXPECT_EQ(FormatTime2(P(Hex("4b9105")), 0).toStdString(), "-838:59:59");
    // Three fraction digits take two bytes; 0x2706 is 9990, shown as .999.
    EXPECT_EQ(FormatTime2(P(Hex("b46efb2706")), 3).toStdString(), "838:59:59.999");
    EXPECT_EQ(FormatTime2(P(Hex("7fffffff")), 2).toStdString(), "-00:00:00.01");
    // Six digits take three bytes, and 0x00000a is 10 microseconds.
    EXPECT_EQ(FormatTime2(P(Hex("80000000000a")), 6).toStdString(), "00:00:00.000010");
    EXPECT_EQ(FormatDatetime2(P(Hex("99a4ff7efb")), 0).toStdString(), "2019-12-31 23:59:59");
    EXPECT_EQ(FormatDatetime2(P(Hex("99a4ff7efb04b0")), 3).toStdString(), "2019-12-31 23:59:59.120");
    // A zero TIMESTAMP shows the zero datetime rather than the epoch, and its fraction keeps its
    // width.
    EXPECT_EQ(FormatTimestamp2(P(Hex("00000000")), 0).toStdString(), "0000-00-00 00:00:00");
    EXPECT_EQ(FormatTimestamp2(P(Hex("0000000000")), 2).toStdString(), "0000-00-00 00:00:00.00");
    EXPECT_EQ(FormatTimestamp2(P(Hex("00000001")), 0).toStdString(), "1970-01-01 00:00:01");
    // 0x7fffffff seconds, with fraction 0x0f423f = 999999 microseconds.
    EXPECT_EQ(FormatTimestamp2(P(Hex("7fffffff0f423f")), 6).toStdString(), "2038-01-19 03:14:07.999999");
    EXPECT_EQ(UtcTimestampText(1582920000).toStdString(), "2020-02-28 20:00:00");
    EXPECT_EQ(UtcTimestampText(4294967295u).toStdString(), "2106-02-07 06:28:15");
    // With the top bit flipped, 0x125d232a5777 is 20191231235959, the date and time written digit
    // by digit.
    EXPECT_EQ(FormatOldDatetimeAscii(P(Hex("8000125d232a5777"))).ToString().toStdString(), "2019-12-31 23:59:59");
    // 0x7fffff flipped is -1, one second below zero.
    EXPECT_EQ(FormatOldTimeAscii(P(Hex("7fffff"))).ToString().toStdString(), "-00:00:01");
    EXPECT_EQ(FractionBytes(0), 0);
    EXPECT_EQ(FractionBytes(1), 1);
    EXPECT_EQ(FractionBytes(4), 2);
    // Each byte holds two fraction digits, rounded up.
    EXPECT_EQ(FractionBytes(6), 3);
}

TEST(Temporal, YearKeepsItsDisplayWidth)
{
    // 0 is the zero year; other values count from 1900, so 119 is 2019 and 255 is 2155.
    EXPECT_EQ(FormatYear(0, 4).toStdString(), "0000");
    EXPECT_EQ(FormatYear(119, 4).toStdString(), "2019");
    EXPECT_EQ(FormatYear(119, 2).toStdString(), "19");
    EXPECT_EQ(FormatYear(255, 4).toStdString(), "2155");
}

} // namespace
