// Quoting of SQL literals: the byte forms must give exactly the UTF-8 of the text forms, and no
// byte of 0x80 and above stands before a backslash in a value's literal.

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
    {u"say \"hi\"", 8, "'say \"hi\"'"},
    {u"a\\b", 3, "'a\\\\b'"},
    {u"a\0b", 3, "'a\\0b'"},
    {u"l1\nl2\r\n", 7, "'l1\\nl2\\r\\n'"},
    {u"z\x1Az", 3, "'z\\Zz'"},
    {u"`tick` %_", 9, "'`tick` %_'"},
    {u"caf\u00E9 \u20AC \u00FF", 8, "'caf\xC3\xA9 \xE2\x82\xAC \xC3\xBF'"},
    // An escape after a character of 0x80 and above: the hex of the text's UTF-8.
    {u"\u00E9'\u00E9", 3, "_utf8mb4 X'C3A927C3A9'"},
    {u"x\u00C1\\\\", 4, "_utf8mb4 X'78C3815C5C'"},
    {u"\u3001\n\u3021\0", 4, "_utf8mb4 X'E380810AE380A100'"},
    {u"\U0001F600\r", 3, "_utf8mb4 X'F09F98800D'"},
    {u"\u00E9 '\u3001x\n", 6, "'\xC3\xA9 \\'\xE3\x80\x81x\\n'"},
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
        QByteArray fromUtf8("prefix ");
        AppendQuotedUtf8(fromUtf8, text.toUtf8());
        EXPECT_EQ(fromUtf8, QByteArray("prefix ") + c.quoted);
    }
}

TEST(SqlText, AStringTokenIsQuotedWhateverStandsBeforeAnEscape)
{
    EXPECT_EQ(QuoteStringToken(QString::fromUtf16(u"x\u00C1\\'\u3001\n")).toUtf8(), QByteArray("'x\xC3\x81\\\\\\'\xE3\x80\x81\\n'"));
    EXPECT_EQ(QuoteStringToken(QStringLiteral("it's")), QuoteString(QStringLiteral("it's")));
}


// The byte forms of text, quoted and bare, must be the UTF-8 of its text forms; so must the
// literal of text held as UTF-8, where its UTF-8 holds it (no unpaired surrogate). No byte of 0x80
// and above may stand before a backslash in a value's literal, and one in hex holds the UTF-8.
testing::AssertionResult BytesAgreeWithText(const QString& text)
{
    QByteArray quoted;
    AppendQuotedString(quoted, text);
    if (quoted != QuoteString(text).toUtf8())
        return testing::AssertionFailure() << "quoted: " << quoted.toHex().toStdString();
    for (qsizetype i = 1; i < quoted.size(); ++i)
        if (quoted[i] == '\\' && quint8(quoted[i - 1]) >= 0x80)
            return testing::AssertionFailure() << "a backslash after byte " << i - 1 << ": " << quoted.toHex().toStdString();
    if (IsQuotedAsHex(text) != quoted.startsWith(kUtf8Introducer))
        return testing::AssertionFailure() << "hex or not: " << quoted.toHex().toStdString();
    if (IsQuotedAsHex(text) && quoted != kUtf8Introducer + ("X'" + text.toUtf8().toHex().toUpper() + "'"))
        return testing::AssertionFailure() << "hex: " << quoted.toStdString();
    const QByteArray utf8 = text.toUtf8();
    QByteArray quotedUtf8;
    AppendQuotedUtf8(quotedUtf8, utf8);
    if (QString::fromUtf8(utf8) == text && quotedUtf8 != quoted)
        return testing::AssertionFailure() << "quoted from UTF-8: " << quotedUtf8.toHex().toStdString();
    QByteArray bare;
    AppendUtf8Text(bare, text);
    if (bare != text.toUtf8())
        return testing::AssertionFailure() << "bare: " << bare.toHex().toStdString();
    return testing::AssertionSuccess();
}

TEST(SqlText, UnpairedSurrogatesEncodeAsQtDoes)
{
    // Damaged text may hold halves of a pair; the bytes must still match the text form's.
    const char16_t cases[][4] = {{0xD83D, 'a', 0, 0}, {'a', 0xDE00, 0, 0}, {0xD83D, 0xD83D, 0xDE00, 0}, {0xE9, 0xD83D, 0, 0},
                                 {0xD83D, '\\', 0, 0}, {'a', 0xDE00, '\n', 0}};
    for (const auto& units : cases) {
        EXPECT_TRUE(BytesAgreeWithText(QString::fromUtf16(units, std::char_traits<char16_t>::length(units))));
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

// Long plain runs are copied many characters at a time; a character needing care must come out
// right wherever it falls in such a run, and at every length around the block size.
TEST(SqlText, EveryCharacterAtEveryPositionOfALongRun)
{
    const char16_t specials[] = {0, '\n', '\r', 0x1A, '\t', 0x1F, '\\', '\'', '"', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0xD83D};
    for (const char16_t special : specials) {
        for (int length = 1; length <= 40; ++length) {
            for (int at = 0; at < length; ++at) {
                QString text(length, QLatin1Char('a' + at % 26));
                text[at] = QChar(special);
                if (special == 0xD83D && at + 1 < length)
                    text[at + 1] = QChar(0xDE00);  // a whole pair where there is room, else a lone half
                ASSERT_TRUE(BytesAgreeWithText(text)) << "unit " << int(special) << " at " << at << " of " << length;
            }
        }
    }
}

// The same for an escape after each kind of character of 0x80 and above, wherever the two fall
// in a run copied many characters at a time.
TEST(SqlText, EveryEscapeAfterEveryWideCharacterAtEveryPosition)
{
    const char16_t wide[] = {0x80, 0xC1, 0x7FF, 0x800, 0x3001, 0x8868, 0xFFFF, 0xD83D};
    const char16_t escapes[] = {0, '\n', '\r', 0x1A, '\\', '\''};
    for (const char16_t w : wide) {
        for (const char16_t e : escapes) {
            for (int length = 3; length <= 40; ++length) {
                for (int at = 0; at + 2 < length; ++at) {
                    QString text(length, QLatin1Char('a' + at % 26));
                    text[at] = QChar(w);
                    const int last = w == 0xD83D ? at + 1 : at;  // a pair stays whole
                    text[last] = w == 0xD83D ? QChar(0xDE00) : QChar(w);
                    text[last + 1] = QChar(e);
                    ASSERT_TRUE(BytesAgreeWithText(text)) << "unit " << int(e) << " after " << int(w) << " at " << at << " of " << length;
                }
            }
        }
    }
}

TEST(SqlText, HexLiteralOfEveryLengthAroundTheBlockSize)
{
    QByteArray bytes;
    for (int length = 0; length <= 70; ++length) {
        QByteArray literal("(");
        AppendHexLiteral(literal, bytes);
        ASSERT_EQ(literal, "(X'" + bytes.toHex().toUpper() + "'") << length;
        bytes.append(char(length * 37 + 0x9F));  // every nibble value turns up
    }
}

TEST(SqlText, BareTextIsUnescapedUtf8)
{
    QByteArray bytes;
    AppendUtf8Text(bytes, u"-12.5e3 '\\\u00E9");
    EXPECT_EQ(bytes, QByteArray("-12.5e3 '\\\xC3\xA9"));
}

// Every form the decoders give a number in stands bare; anything else would break the statement
// or change what it does.
TEST(SqlText, NumericLiteralsAreTheDecodersFormsOnly)
{
    const char16_t* accepted[] = {
        u"0", u"-0", u"42", u"-8388608", u"18446744073709551615",  // integers, BIT, YEAR
        u"0000", u"00042",                                         // YEAR "0000", ZEROFILL
        u"-5.25", u"0.012345678", u"1234567890123456.8",           // DECIMAL, FLOAT(M,D), DOUBLE
        u"1e15", u"1.5e-16", u"-1.7976931348623157e308",           // shortest FLOAT and DOUBLE text
        u"+12.50", u".5", u"-.5", u"5.", u"1E5", u"1e+5",          // what an old DECIMAL may hold
    };
    // The byte form judges the UTF-8 of the same texts alike.
    const auto judged = [](const char16_t* text) {
        const bool asText = IsNumericLiteral(QStringView(text));
        EXPECT_EQ(IsNumericLiteral(QByteArrayView(QString::fromUtf16(text).toUtf8())), asText)
            << QString::fromUtf16(text).toStdString();
        return asText;
    };
    for (const char16_t* text : accepted)
        EXPECT_TRUE(judged(text)) << QString::fromUtf16(text).toStdString();
    const char16_t* refused[] = {
        u"", u"nan", u"-nan", u"inf", u"-inf", u"+", u"-", u".", u"-.", u"e5", u".e5", u"1e", u"1e+", u"1e5e3",
        u"1.2.3", u"--5", u"- 5", u" 1", u"1 ", u"1,5", u"0x1F", u"b'101'", u"12abc",
        u"1); DROP TABLE t; #", u"1/*", u"1\n", u"\u0661\u0662",  // Arabic-Indic digits are digits, not SQL
    };
    for (const char16_t* text : refused)
        EXPECT_FALSE(judged(text)) << QString::fromUtf16(text).toStdString();
}

} // namespace
