// The one lexer of recovered SQL text: an expression is taken only when every server version and
// kind, under the text's own SQL mode, and the command-line client read it as one expression.

#include "engine/SqlLexer.h"

#include <gtest/gtest.h>

namespace {

struct ExpressionCase {
    const char* text;
    bool taken;
    qint64 sqlMode = -1;
};

constexpr qint64 kAnsiQuotes = 1 << 2;
constexpr qint64 kNoBackslashEscapes = 1 << 20;

class OneExpressionTest : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(OneExpressionTest, Judges)
{
    const ExpressionCase& c = GetParam();
    const QString why = sqllex::WhyNotOneExpression(QString::fromUtf8(c.text), sqllex::ModeOfSqlMode(c.sqlMode));
    EXPECT_EQ(why.isEmpty(), c.taken) << c.text << ": " << why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OneExpressionTest,
    ::testing::Values(
        ExpressionCase{"concat(`b`, ')', \"(\") = 'x'", true},
        // Executable comments: taken only when the text is one expression with them run and skipped.
        ExpressionCase{"1 /*!50700 + 2 */ /*M!100100 * 3 */", true},
        ExpressionCase{"1 /*!) STORED, `pwn_col` int AS (1 */", false},
        ExpressionCase{"(1 /*!99999 ) */ + 1)", false},
        ExpressionCase{"1 /*!99999 '*/ ) -- ' */", false},
        ExpressionCase{"1 /*M!999999 , 2) AS x, (3 */", false},
        ExpressionCase{"1 /*!50000 /*!50000 + 2 */ */", false},
        ExpressionCase{"1 /*!50000 /* + 2 */ */", false},
        ExpressionCase{"1 /*!50000 + 2 -- */\n */", false},
        ExpressionCase{"1 /*!50000 + 2", false},
        ExpressionCase{"1 /*!1234567 + 2 */", false},
        ExpressionCase{"1 /* ) */ + 2 -- )\n + 3", true},
        ExpressionCase{"1 + 3 # (\n", false},
        ExpressionCase{"1 /* unterminated", false},
        ExpressionCase{"1; CREATE DATABASE p", false},
        // Quotes of every kind under each SQL mode.
        ExpressionCase{"\"a\\\" = 1", true, kAnsiQuotes},
        ExpressionCase{"\"a\\\" = 1", false},
        ExpressionCase{"'a\\' = 1", true, kNoBackslashEscapes},
        ExpressionCase{"'a\\' = 1", false},
        ExpressionCase{"'a\\'' = \"b\\\"\" AND `c\\` = 1", true},
        ExpressionCase{"'it''s' = \"x\"\"y\" AND `c``d` = 1", true, kAnsiQuotes | kNoBackslashEscapes},
        ExpressionCase{"\"x\\\" = \"); CREATE DATABASE p; -- \"", false},
        ExpressionCase{"\"x\\\" = \"); CREATE DATABASE p; -- \"", true, kAnsiQuotes},
        // What the command-line client would run.
        ExpressionCase{"1 \\! touch /tmp/x", false},
        ExpressionCase{"ifnull(\\N, 1)", true},
        ExpressionCase{"1 +\nsystem touch /tmp/x", false},
        ExpressionCase{"1 +\n  \tSource /tmp/x.sql", false},
        ExpressionCase{"1 +\n\\. /tmp/x.sql", false},
        ExpressionCase{"1 delimiter ;", false},
        ExpressionCase{"1 +\n`source` + 'x\nsystem y'", true},
        ExpressionCase{"1 -- \x01 \\! x\n", false},
        ExpressionCase{"1 +\x01", false},
        ExpressionCase{"  ", false}),
    [](const auto& info) { return "Case" + std::to_string(info.index) + (info.param.taken ? "_Taken" : "_Refused"); });

TEST(SqlLexerTest, ReadingsCoverEveryVersionEitherKind)
{
    // One reading per version named, per server kind, and one that runs none.
    const QList<sqllex::Reading> readings = sqllex::ReadingsOf(QStringLiteral("1 /*!50700 + 2 */ /*M!100100 + 3 */"));
    EXPECT_EQ(readings.size(), 8);
    // A MySQL server runs no /*M! comment; MariaDB runs both up to its version.
    const auto tokens = [](const sqllex::Reading& reading) {
        const QString text = QStringLiteral("1 /*!50700 + 2 */ /*M!100100 + 3 */");
        sqllex::Lexer lex(text, {}, reading);
        int n = 0;
        for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next())
            ++n;
        return n;
    };
    EXPECT_EQ(tokens({false, 100100}), 3);
    EXPECT_EQ(tokens({true, 100100}), 5);
    EXPECT_EQ(tokens({true, 50700}), 3);
    EXPECT_EQ(tokens({true, -1}), 1);
}

} // namespace
