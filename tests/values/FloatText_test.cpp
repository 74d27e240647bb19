// FLOAT and DOUBLE row values: the notation is what MariaDB 10.11's SELECT printed for these values;
// the digits are always enough to read back the value held, which the server's FLOAT display is not.
#include "values/FloatText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Each row pairs a double with the exact text DoubleText must return for it; the test also checks
// that the text reads back to the same bits.
struct DoubleCase {
    double value;
    const char* text;
};

struct FloatCase {
    float value;
    const char* text;
};

constexpr DoubleCase kDoubles[] = {
    {1.5, "1.5"},
    {-2.5, "-2.5"},
    {12.0, "12"},
    {100, "100"},
    {0.0, "0"},
    {-0.0, "-0"},
    {1.0 / 3.0, "0.3333333333333333"},
    {0.1 + 0.2, "0.30000000000000004"},
    {0.12345678901234567, "0.12345678901234566"},
    // The point within 15 places before and 14 after: plain digits, however long.
    {1e14, "100000000000000"},
    {123456789012345.67, "123456789012345.67"},
    {1234567890123456.8, "1234567890123456.8"},
    {0.0001, "0.0001"},
    {0.000012345, "0.000012345"},
    {1e-15, "0.000000000000001"},
    {1.2345678901234567e-15, "0.0000000000000012345678901234568"},
    // Beyond them an exponent.
    {1e15, "1e15"},
    {4503599627370495.0, "4.503599627370495e15"},
    {12345678901234567.0, "1.2345678901234568e16"},
    {1e21, "1e21"},
    {1e-16, "1e-16"},
    {1.5e-16, "1.5e-16"},
    {-2.25e-300, "-2.25e-300"},
    {1e300, "1e300"},
    {1.7976931348623157e308, "1.7976931348623157e308"},
    {2.2250738585072014e-308, "2.2250738585072014e-308"},
    {4.9406564584124654e-324, "5e-324"},
};

// Float texts are the shortest digits that read back as the same float, not the same double. For
// example, 123456789.0f holds 123456792, and "123456790" is the shortest text strtof rounds back
// to it. 0.1f stays "0.1" rather than its longer double expansion.
constexpr FloatCase kFloats[] = {
    {3.5f, "3.5"},
    {0.1f, "0.1"},
    {1.1f, "1.1"},
    {-0.0f, "-0"},
    {123456.0f, "123456"},
    {1234567.0f, "1234567"},
    {12345.678901f, "12345.679"},
    {3.14159274f, "3.1415927"},
    {123456789.0f, "123456790"},
    {0.0000123f, "0.0000123"},
    {0.000123456789f, "0.00012345679"},
    {-1e10f, "-10000000000"},
    {1e13f, "10000000000000"},
    {1e14f, "100000000000000"},
    {1e15f, "1e15"},
    {1e-17f, "1e-17"},
    {1.17549435e-38f, "1.1754944e-38"},
    {3.4028235e38f, "3.4028235e38"},
    {std::numeric_limits<float>::denorm_min(), "1e-45"},
};

// Compares raw bytes rather than using ==, so 0.0 and -0.0 count as different and the "-0" rows
// are really checked.
template <typename T>
bool SameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(NumberText, DoublesAreShortestAndReadBack)
{
    for (const DoubleCase& c : kDoubles) {
        const QByteArray text = values::DoubleText(c.value).toLatin1();
        EXPECT_EQ(text.toStdString(), c.text);
        // strtod of the produced text must give back the very bits of the table value. This holds
        // the digits to being enough, not merely close.
        EXPECT_TRUE(SameBits(std::strtod(text.constData(), nullptr), c.value)) << c.text;
    }
}

TEST(NumberText, FloatsReadBackAsTheSameFloat)
{
    for (const FloatCase& c : kFloats) {
        // FloatAscii yields an object whose ToString gives the text. Reading it back with strtof,
        // not strtod, checks float precision only.
        const QByteArray text = values::FloatAscii(c.value).ToString().toLatin1();
        EXPECT_EQ(text.toStdString(), c.text);
        EXPECT_TRUE(SameBits(std::strtof(text.constData(), nullptr), c.value)) << c.text;
    }
}

// NaN and the infinities are left out of the read-back tables. They are checked only for their
// spelling, lower case with a sign for negative infinity.
TEST(NumberText, NotANumberAndInfinity)
{
    EXPECT_EQ(values::DoubleText(std::numeric_limits<double>::quiet_NaN()).toStdString(), "nan");
    EXPECT_EQ(values::DoubleText(-std::numeric_limits<double>::infinity()).toStdString(), "-inf");
    EXPECT_EQ(values::FloatAscii(std::numeric_limits<float>::infinity()).ToString().toStdString(), "inf");
}

} // namespace
