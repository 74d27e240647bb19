// Text forms of stored numbers and times.
#include "values/Decimal.h"
#include "values/Temporal.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Copies a C string into an AsciiText up to its terminator, so the cases can be written as
// literals.
values::AsciiText Ascii(const char* text)
{
    values::AsciiText ascii;
    char* d = ascii.Begin();
    while (*text)
        *d++ = *text++;
    // End takes the position past the last byte written, which sets the length.
    ascii.End(d);
    return ascii;
}

TEST(DecimalText, BinaryDecimalGroupsAndSign)
{
    // Flipping the top bit gives 0x000004d2 = 1234 and 0x22 = 34 hundredths. neg is pos with every
    // byte inverted.
    const quint8 pos[] = {0x80, 0x00, 0x04, 0xD2, 0x22};
    const quint8 neg[] = {0x7F, 0xFF, 0xFB, 0x2D, 0xDD};
    EXPECT_EQ(values::DecimalBinaryToText(pos, 5, 10, 2).value_or(QString()).toStdString(), "1234.34");
    EXPECT_EQ(values::DecimalBinaryToText(neg, 5, 10, 2).value_or(QString()).toStdString(), "-1234.34");
    // DECIMAL(20,0) holding 5 followed by nine zeros: the zero group keeps its nine digits.
    const quint8 big[] = {0x80, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00};
    // Twenty digits are one 2-digit group in 1 byte and two groups of nine in 4 bytes each: 9
    // bytes.
    EXPECT_EQ(values::DecimalBinaryToText(big, 9, 20, 0).value_or(QString()).toStdString(), "5000000000");
    const quint8 small[] = {0x80, 0x00, 0x05};
    // DECIMAL(5,2) puts three integer digits in 2 bytes and two decimals in 1.
    EXPECT_EQ(values::DecimalBinaryToText(small, 3, 5, 2).value_or(QString()).toStdString(), "0.05");
    const quint8 badGroup[] = {0x80, 0x00, 0x63}; // 99 hundredths fit; 0x64 = 100 does not
    EXPECT_TRUE(values::DecimalBinaryToText(badGroup, 3, 5, 2).has_value());
    const quint8 overflow[] = {0x80, 0x00, 0x64};
    EXPECT_FALSE(values::DecimalBinaryToText(overflow, 3, 5, 2).has_value());
    EXPECT_FALSE(values::DecimalBinaryToText(pos, 4, 10, 2).has_value()); // too few bytes
}

TEST(TimeText, TimestampsAreUtcAndZeroStaysZero)
{
    // Zero seconds give the zero datetime, not the epoch.
    EXPECT_EQ(values::UtcTimestampText(0).toStdString(), "0000-00-00 00:00:00");
    EXPECT_EQ(values::UtcTimestampText(1).toStdString(), "1970-01-01 00:00:01");
    EXPECT_EQ(values::UtcTimestampText(1615811696).toStdString(), "2021-03-15 12:34:56");
    // The leap day of 2000 exercises the century rule.
    EXPECT_EQ(values::UtcTimestampText(951827696).toStdString(), "2000-02-29 12:34:56");
    EXPECT_EQ(values::UtcTimestampText(4294967295u).toStdString(), "2106-02-07 06:28:15");
    // Years below 1000 are padded to four digits.
    EXPECT_EQ(values::DateText(99, 1, 1).toStdString(), "0099-01-01");
    // TIME keeps its sign and hours beyond two digits.
    const qint64 packed = -((qint64((838 << 12) | (59 << 6) | 59) << 24) + 999000);
    EXPECT_EQ(values::PackedTimeText(packed, 3).toStdString(), "-838:59:59.999");
}

// Only damage makes a date or time no server can store; zero dates and zero parts are stored values.
TEST(TimeText, OnlyWhatAServerStoresIsStorable)
{
    const struct {
        const char* text;
        bool storable;
    } cases[] = {
        {"0000-00-00", true},
        {"0000-00-00 00:00:00", true},
        {"2024-00-00", true},
        {"9999-12-31 23:59:59.999999", true},
        {"-838:59:59.000", true},
        {"838:59:59.999", true},
        {"-10082-06-00 00:00:00", false},
        {"-2024-01-01", false},
        {"10000-01-01 00:00:00", false},
        {"2024-13-01", false},
        {"2024-01-32", false},
        {"2024-01-01 24:00:00", false},
        {"2024-01-01 23:60:00", false},
        {"2024-01-01 23:59:60", false},
        {"839:00:00", false},
        {"12:00:00.1677721", false},
    };
    // The text is printed on failure to name the case.
    for (const auto& c : cases)
        EXPECT_EQ(values::IsStorableTemporal(Ascii(c.text)), c.storable) << c.text;

    // The readers' texts of damaged bytes say what they hold, and are marked.
    const quint8 zeroed[5] = {};
    RowValue value;
    values::SetTemporalValue(&value, values::FormatDatetime2Ascii(zeroed, 0));
    EXPECT_TRUE(value.impossible) << values::FormatDatetime2(zeroed, 0).toStdString();
    const quint8 zeroDate[5] = {0x80, 0, 0, 0, 0};
    EXPECT_EQ(values::FormatDatetime2(zeroDate, 0).toStdString(), "0000-00-00 00:00:00");
    // Readers print what the bytes hold even out of range, such as year 10000 or month 13.
    EXPECT_EQ(values::OldDatetimeText(100000101000000ULL).toStdString(), "10000-01-01 00:00:00");
    // Day sits in the low 5 bits, month from bit 5, year from bit 9.
    EXPECT_EQ(values::Date3Text(1 | 13 << 5 | 2024 << 9).toStdString(), "2024-13-01");
    const quint8 time2[6] = {0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFF};  // 16777215 microseconds
    // 16777215 microseconds are more than a second's fraction can hold, so the time is not
    // storable.
    EXPECT_FALSE(values::IsStorableTemporal(values::FormatTime2Ascii(time2, 6))) << values::FormatTime2(time2, 6).toStdString();
}

} // namespace
