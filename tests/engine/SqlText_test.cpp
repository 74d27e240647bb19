// Quoting of SQL literals: the byte forms must give exactly the UTF-8 of the text forms.

#include "engine/SqlText.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char16_t* text;
    qsizetype length;  // explicit, so cases may hold NUL
    const char* quoted;  // UTF-8 of QuoteString(text)
};

const QuoteCase kQuoteCases[] = {
    {u"", 0, "''"},
    {u"plain", 5, "'plain'"},
    {u"it's", 4, "'it\\'s'"},
    {u"say \"hi\"", 8, "'say \\\"hi\\\"'"},
    {u"a\\b", 3, "'a\\\\b'"},
    {u"a\0b", 3, "'a\\0b'"},
    {u"l1\nl2\r\n", 7, "'l1\\nl2\\r\\n'"},
    {u"z\x1Az", 3, "'z\\Zz'"},
    {u"`tick` %_", 9, "'`tick` %_'"},
    {u"caf\u00E9 \u20AC \u00FF", 8, "'caf\xC3\xA9 \xE2\x82\xAC \xC3\xBF'"},
    {u"\u00E9'\u00E9", 3, "'\xC3\xA9\\'\xC3\xA9'"},
    {u"\U0001F600!", 3, "'\xF0\x9F\x98\x80!'"},
    {u"\uFFFF\u07FF\u0800", 3, "'\xEF\xBF\xBF\xDF\xBF\xE0\xA0\x80'"},
};

TEST(SqlText, QuoteStringTextAndBytesAgree)
{
    for (const QuoteCase& c : kQuoteCases) {
        const QString text = QString::fromUtf16(c.text, c.length);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(QuoteString(text).toUtf8(), QByteArray(c.quoted));
        QByteArray bytes("prefix ");
        AppendQuotedString(bytes, text);
        EXPECT_EQ(bytes, QByteArray("prefix ") + c.quoted);
    }
}

TEST(SqlText, UnpairedSurrogatesEncodeAsQtDoes)
{
    // Damaged text may hold halves of a pair; the bytes must still match the text form's.
    const char16_t cases[][4] = {{0xD83D, 'a', 0, 0}, {'a', 0xDE00, 0, 0}, {0xD83D, 0xD83D, 0xDE00, 0}, {0xE9, 0xD83D, 0, 0}};
    for (const auto& units : cases) {
        const QString text = QString::fromUtf16(units, std::char_traits<char16_t>::length(units));
        QByteArray bytes;
        AppendQuotedString(bytes, text);
        EXPECT_EQ(bytes, QuoteString(text).toUtf8());
        QByteArray bare;
        AppendUtf8Text(bare, text);
        EXPECT_EQ(bare, text.toUtf8());
    }
}

TEST(SqlText, HexLiteralTextAndBytesAgree)
{
    const QByteArray cases[] = {QByteArray(), QByteArray("\x00", 1), QByteArray("\x0A\x1B\xFF\x80\x7F", 5), QByteArray("abc")};
    const char* expected[] = {"X''", "X'00'", "X'0A1BFF807F'", "X'616263'"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(HexLiteral(cases[i]).toUtf8(), QByteArray(expected[i]));
        QByteArray bytes(",");
        AppendHexLiteral(bytes, cases[i]);
        EXPECT_EQ(bytes, QByteArray(",") + expected[i]);
    }
}

TEST(SqlText, BareTextIsUnescapedUtf8)
{
    QByteArray bytes;
    AppendUtf8Text(bytes, u"-12.5e3 '\\\u00E9");
    EXPECT_EQ(bytes, QByteArray("-12.5e3 '\\\xC3\xA9"));
}

} // namespace
