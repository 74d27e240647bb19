// Text forms of stored numbers and times. The FLOAT and DOUBLE cases are what MariaDB 10.11's
// SELECT printed for these values stored in MyISAM columns.
#include "myisam/ValueText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct FloatCase {
    double value;
    bool single;
    const char* text;
};

class FloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatText, MatchesTheServer)
{
    // For FLOAT cases the value is first narrowed to float and widened back, so the function gets
    // the double a FLOAT column really holds. For example, 12345.678901 becomes the nearest float,
    // and the expected text is "12345.7".
    EXPECT_EQ(valuetext::FloatColumnText(GetParam().single ? double(float(GetParam().value)) : GetParam().value,
                                         GetParam().single)
                  .toStdString(),
              GetParam().text);
}

// The cases sit on both sides of each switch to exponent form. For DOUBLE, 123456789012345 still
// prints plainly while 1e15 does not, and 1e-15 is plain while 1e-16 is not. For FLOAT, 1e13 is
// plain and 1e15 is not. Negative zero prints as "0", with no sign.
INSTANTIATE_TEST_SUITE_P(Server, FloatText,
                         ::testing::Values(FloatCase{1e14, false, "100000000000000"}, FloatCase{1e15, false, "1e15"},
                                           FloatCase{123456789012345.0, false, "123456789012345"},
                                           FloatCase{1234567890123456.0, false, "1.234567890123456e15"},
                                           FloatCase{12345678901234567.0, false, "1.2345678901234568e16"},
                                           FloatCase{0.0001, false, "0.0001"},
                                           FloatCase{0.000012345, false, "0.000012345"},
                                           FloatCase{1e-15, false, "0.000000000000001"},
                                           FloatCase{1e-16, false, "1e-16"}, FloatCase{1.5e-16, false, "1.5e-16"},
                                           FloatCase{0.12345678901234567, false, "0.12345678901234566"},
                                           FloatCase{0.1 + 0.2, false, "0.30000000000000004"},
                                           FloatCase{-2.25e-300, false, "-2.25e-300"}, FloatCase{1e21, false, "1e21"},
                                           FloatCase{-0.0, false, "0"}, FloatCase{100, false, "100"},
                                           FloatCase{1e13, true, "10000000000000"}, FloatCase{1e15, true, "1e15"},
                                           FloatCase{123456, true, "123456"}, FloatCase{1234567, true, "1234570"},
                                           FloatCase{12345.678901, true, "12345.7"},
                                           FloatCase{0.0000123, true, "0.0000123"}, FloatCase{1e-17, true, "1e-17"},
                                           FloatCase{1.1, true, "1.1"}, FloatCase{-1e10, true, "-10000000000"}));

TEST(DecimalText, BinaryDecimalGroupsAndSign)
{
    const quint8 pos[] = {0x80, 0x00, 0x04, 0xD2, 0x22};
    const quint8 neg[] = {0x7F, 0xFF, 0xFB, 0x2D, 0xDD};
    // DecimalBinaryToText takes the bytes, their count, the precision and the scale, and returns
    // an optional. value_or(QString()) turns a failed decode into empty text, so a failure shows
    // up as a mismatch rather than a bad access.
    EXPECT_EQ(valuetext::DecimalBinaryToText(pos, 5, 10, 2).value_or(QString()).toStdString(), "1234.34");
    EXPECT_EQ(valuetext::DecimalBinaryToText(neg, 5, 10, 2).value_or(QString()).toStdString(), "-1234.34");
    // DECIMAL(20,0) holding 5 followed by nine zeros: the zero group keeps its nine digits.
    const quint8 big[] = {0x80, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00};
    // Leading zeros are dropped only from the front of the number. A zero group after a nonzero
    // digit still prints all nine of its digits.
    EXPECT_EQ(valuetext::DecimalBinaryToText(big, 9, 20, 0).value_or(QString()).toStdString(), "5000000000");
    const quint8 small[] = {0x80, 0x00, 0x05};
    EXPECT_EQ(valuetext::DecimalBinaryToText(small, 3, 5, 2).value_or(QString()).toStdString(), "0.05");
    const quint8 badGroup[] = {0x80, 0x00, 0x63}; // 99 hundredths fit; 0x64 = 100 does not
    // This is the largest two-digit fraction group, one step below the overflow case that follows.
    EXPECT_TRUE(valuetext::DecimalBinaryToText(badGroup, 3, 5, 2).has_value());
    const quint8 overflow[] = {0x80, 0x00, 0x64};
    // A group value that needs more digits than the scale allows is refused (nullopt) rather than
    // printed.
    EXPECT_FALSE(valuetext::DecimalBinaryToText(overflow, 3, 5, 2).has_value());
    EXPECT_FALSE(valuetext::DecimalBinaryToText(pos, 4, 10, 2).has_value()); // too few bytes
}

TEST(TimeText, TimestampsAreUtcAndZeroStaysZero)
{
    // The zero timestamp prints as the all-zero date, not as the start of 1970.
    EXPECT_EQ(valuetext::UtcTimestampText(0).toStdString(), "0000-00-00 00:00:00");
    EXPECT_EQ(valuetext::UtcTimestampText(1).toStdString(), "1970-01-01 00:00:01");
    EXPECT_EQ(valuetext::UtcTimestampText(1615811696).toStdString(), "2021-03-15 12:34:56");
    EXPECT_EQ(valuetext::UtcTimestampText(951827696).toStdString(), "2000-02-29 12:34:56");
    // 4294967295 is the largest unsigned 32-bit value. Printing it as a 2106 date shows the
    // seconds are not read as a signed 32-bit number.
    EXPECT_EQ(valuetext::UtcTimestampText(4294967295u).toStdString(), "2106-02-07 06:28:15");
    // A year below 1000 is zero-padded to four digits.
    EXPECT_EQ(valuetext::DateText(99, 1, 1).toStdString(), "0099-01-01");
    // TIME keeps its sign and hours beyond two digits.
    const qint64 packed = -((qint64((838 << 12) | (59 << 6) | 59) << 24) + 999000);
    EXPECT_EQ(valuetext::PackedTimeText(packed, 3).toStdString(), "-838:59:59.999");
}

} // namespace
