// Code pages by Windows number: names, comments and values of other systems pass through these.
#include "platform/CodePage.h"

#include "platform/Registry.h"
#include "platform/Settings.h"
#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

using platform::MultiByteToWide;
using platform::WideToMultiByte;

// UTF-8 of the test tables to text, keeping a leading byte-order mark.
QString Text(const char* utf8)
{
    // ConvertInitialBom keeps a leading U+FEFF in the decoded text instead of dropping it. The
    // UTF-8 case "efbbbf41" needs this, since it expects the mark in the text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8));
}

struct PageCase {
    int codePage;
    const char* hex;  // the bytes
    const char* text; // UTF-8 of the same text
};

class CodePageRoundTrip : public ::testing::TestWithParam<PageCase> {};

// Each case must convert exactly in both directions: bytes to text and text back to the same
// bytes.
TEST_P(CodePageRoundTrip, ConvertsBothWays)
{
    const PageCase& c = GetParam();
    const QByteArray bytes = QByteArray::fromHex(c.hex);
    const QString text = Text(c.text);
    EXPECT_EQ(MultiByteToWide(c.codePage, bytes), text);
    EXPECT_EQ(WideToMultiByte(c.codePage, text), bytes);
}

// The pages are single-byte Windows pages, the double-byte Asian pages, UTF-8, UTF-16 little and
// big endian (1200, 1201), UTF-32 little endian (12000) and US-ASCII (20127). The name lambda
// builds test names such as "cp1252_80e99f41".
INSTANTIATE_TEST_SUITE_P(
    Pages, CodePageRoundTrip,
    ::testing::Values(PageCase{1252, "80e99f41", "\u20ac\u00e9\u0178A"}, PageCase{1250, "8ab9e8", "\u0160\u0105\u010d"},
                      PageCase{1251, "c0e1ff", "\u0410\u0431\u044f"}, PageCase{932, "93fa967bb1", "\u65e5\u672c\uff71"},
                      PageCase{936, "d6d0cec4", "\u4e2d\u6587"}, PageCase{949, "c7d1b1db", "\ud55c\uae00"},
                      PageCase{950, "a4a4a4e5", "\u4e2d\u6587"}, PageCase{65001, "e282acf09f9880", "\u20ac\U0001F600"},
                      PageCase{65001, "efbbbf41", "\ufeffA"}, // a leading byte-order mark is part of the text
                      PageCase{1200, "4100ac203dd800de", "A\u20ac\U0001F600"},
                      PageCase{1201, "004120acd83dde00", "A\u20ac\U0001F600"},
                      PageCase{12000, "4100000000f60100", "A\U0001F600"}, PageCase{20127, "417e20", "A~ "}),
    [](const auto& info) { return "cp" + std::to_string(info.param.codePage) + "_" + info.param.hex; });

// Here text is what decoding must produce, with U+FFFD where the input cannot be read.
struct InvalidCase {
    int codePage;
    const char* hex;
    const char* text;
};

class CodePageInvalidInput : public ::testing::TestWithParam<InvalidCase> {};

// Only decoding is checked, since bad bytes have no exact way back. The text around each bad spot
// must survive, as in "41ff42" giving A, U+FFFD, B.
TEST_P(CodePageInvalidInput, BecomesReplacementCharacters)
{
    const InvalidCase& c = GetParam();
    EXPECT_EQ(MultiByteToWide(c.codePage, QByteArray::fromHex(c.hex)), Text(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CodePageInvalidInput,
    ::testing::Values(InvalidCase{65001, "41ff42", "A\ufffdB"},                    // not UTF-8
                      InvalidCase{932, "4182", "A\ufffd"},                         // lead byte without its trail
                      InvalidCase{20127, "41804142", "A\ufffdAB"},                 // above 7 bits
                      InvalidCase{1200, "410042", "A\ufffd"},                      // odd byte count
                      InvalidCase{12000, "410000000000110041000000", "A\ufffdA"}), // beyond U+10FFFF
    [](const auto& info) { return "cp" + std::to_string(info.param.codePage) + "_" + info.param.hex; });

// Each character the page cannot hold becomes one '?', a surrogate pair included. Empty text gives
// empty bytes.
TEST(CodePage, CharactersAPageCannotHoldBecomeQuestionMarks)
{
    EXPECT_EQ(WideToMultiByte(1252, Text("a\u65e5b")), QByteArray("a?b"));
    EXPECT_EQ(WideToMultiByte(20127, Text("caf\u00e9")), QByteArray("caf?"));
    EXPECT_EQ(WideToMultiByte(1251, Text("\U0001F600!")), QByteArray("?!")) << "one mark for a surrogate pair";
    EXPECT_EQ(WideToMultiByte(1252, QString()), QByteArray());
}

// With true as the third argument, decoding stops at the first zero code unit. The width of a unit
// depends on the page: two bytes for 1200 and four for 12000. Without the flag, zeros decode as
// U+0000, so "41004200" on 1252 gives 4 characters.
TEST(CodePage, StopsAtTheFirstZeroUnitWhenAsked)
{
    const struct {
        int codePage;
        const char* hex;
        const char* stopped;
        qsizetype fullLength;
    } cases[] = {
        {1252, "41004200", "A", 4},
        {65001, "00e282ac", "", 2},
        {1200, "410000414200", "A\u4100B", 3}, // a zero byte inside a unit is no terminator
        {1200, "4100000042", "A", 3},
        {12000, "4100000000000000", "A", 2},
        {932, "93fa00", "\u65e5", 2},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        EXPECT_EQ(MultiByteToWide(c.codePage, bytes, true), Text(c.stopped)) << c.codePage << " " << c.hex;
        EXPECT_EQ(MultiByteToWide(c.codePage, bytes).size(), c.fullLength) << c.codePage << " " << c.hex;
    }
}

// An unknown page has an empty charset name and falls back to Latin-1 in both directions, so every
// byte maps to one character and back.
TEST(CodePage, UnknownPagesKeepEveryByteAsLatin1)
{
    EXPECT_STREQ(platform::CodePageCharset(99999), "");
    EXPECT_EQ(MultiByteToWide(99999, QByteArray::fromHex("41e9ff")), Text("A\u00e9\u00ff"));
    EXPECT_EQ(WideToMultiByte(99999, Text("A\u00e9")), QByteArray::fromHex("41e9"));
}

// The order is an override other than 0 first, then the setting, then 65001. A setting that is not
// a number counts as no setting.
TEST(CodePage, AnsiCodePageComesFromTheSettingOrIsUtf8)
{
    // The environment variable names a fresh folder. The first check expects 65001 with no
    // override and no setting yet.
    const QByteArray registry = testsupport::FreshWorkFolder().toLocal8Bit();
    qputenv("LUMIVAULT_REGISTRY_DIR", registry);
    platform::SetAnsiCodePageOverride(0);
    EXPECT_EQ(platform::AnsiCodePage(), 65001);

    ASSERT_TRUE(platform::ProductSettings::SetValue(platform::kSettingAnsiCodePage, QStringLiteral("1251")));
    EXPECT_EQ(platform::AnsiCodePage(), 1251);
    platform::SetAnsiCodePageOverride(1252);
    EXPECT_EQ(platform::AnsiCodePage(), 1252);
    // Clearing the override with 0 brings back the stored 1251 rather than the default.
    platform::SetAnsiCodePageOverride(0);
    EXPECT_EQ(platform::AnsiCodePage(), 1251);
    ASSERT_TRUE(platform::ProductSettings::SetValue(platform::kSettingAnsiCodePage, QStringLiteral("junk")));
    EXPECT_EQ(platform::AnsiCodePage(), 65001);
}

} // namespace
