// The one lexer of recovered SQL text: an expression is taken only when it is one expression in
// every mode that changes how text splits into tokens and with every subset of its executable
// comments run, and when the command-line client would read no command in it.

#include "engine/SqlLexer.h"
#include "engine/StatementBytes.h"

#include <gtest/gtest.h>

namespace {

struct ExpressionCase {
    const char* text;
    bool taken;
    const char* written = nullptr;  // what is written for a text taken, when it is not the text
};

class OneExpressionTest : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(OneExpressionTest, Judges)
{
    const ExpressionCase& c = GetParam();
    QString why;
    const QString written = sqllex::WritableExpression(QString::fromUtf8(c.text), sqllex::Characters::Unicode(), &why);
    EXPECT_EQ(why.isEmpty(), c.taken) << c.text << ": " << why.toStdString();
    if (c.taken)
        EXPECT_EQ(written.toStdString(), c.written ? c.written : c.text);
    else
        EXPECT_TRUE(written.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OneExpressionTest,
    ::testing::Values(
        ExpressionCase{"concat(`b`, ')', \"(\") = 'x'", true},
        // Executable comments: taken only when the text is one expression for every subset run.
        ExpressionCase{"1 /*!50700 + 2 */ /*M!100100 * 3 */", true},
        ExpressionCase{"1 /*!) STORED, `pwn_col` int AS (1 */", false},
        ExpressionCase{"(1 /*!99999 ) */ + 1)", false},
        ExpressionCase{"1 /*!99999 '*/ ) -- ' */", false},
        ExpressionCase{"1 /*M!999999 , 2) AS x, (3 */", false},
        // Whole only when both run or neither does: a server that runs the later comment alone
        // (MariaDB skips 50700 to 99999 yet runs 100000) sees a parenthesis closed.
        ExpressionCase{"(1 /*!50700 ' */ /*!100000 ' */ ) /*!100000 ' */ /*!50700 ' */", false},
        ExpressionCase{"1 /*!99999 ( */ /*M!100000 ) */", false},
        ExpressionCase{"1 /*!50000 /*!50000 + 2 */ */", false},
        ExpressionCase{"1 /*!50000 /* + 2 */ */", false},
        // The client enters an executable comment that opens inside a comment and reads on past
        // the "*/" that ends the comment for the server.
        ExpressionCase{"1 /* a /*!50700 b */ + 1", false},
        ExpressionCase{"1 /* a /*M! b */ + 1", false},
        ExpressionCase{"1 /* a /* b */ + 1 -- /*! c\n + 2", true},
        ExpressionCase{"1 /*!50000 + 2 -- */\n */", false},
        ExpressionCase{"1 /*!50000 + 2", false},
        // Of seven digits MariaDB reads six as the version and MySQL five, the rest as code to both.
        ExpressionCase{"1 /*!1234567 + 2 */", true},
        // A quoted "/*" starts a comment inside one passed over by its version, not inside MySQL's
        // plain "/*M!".
        ExpressionCase{"1 /*!99999 + LENGTH('/*') */", false},
        ExpressionCase{"1 /*M! + LENGTH('/*') */", true},
        // A quoted "*/" ends a comment where it is passed over: in one every server runs, nowhere.
        ExpressionCase{"1 /*! + LENGTH('*/') */ + /*!1234 + LENGTH(\"*/\") */", true},
        ExpressionCase{"1 /*!50700 + LENGTH('*/') */", false},
        ExpressionCase{"1 /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */", true},
        ExpressionCase{"1 /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */", false},
        ExpressionCase{"1 /* ) */ + 2 -- )\n + 3", true},
        ExpressionCase{"1 + 3 # (\n", false},
        ExpressionCase{"1 /* unterminated", false},
        ExpressionCase{"1; CREATE DATABASE p", false},
        // Quotes of every kind: taken only when ANSI_QUOTES and NO_BACKSLASH_ESCAPES, on or off,
        // end each quoted text at the same place, once the quotes the default mode escapes in
        // strings of their own kind are written doubled. Every other escape keeps its bytes.
        ExpressionCase{"\"a\\\" = 1", false},
        ExpressionCase{"'a\\' = 1", false},
        ExpressionCase{"'a\\'' = 1", true, "'a''' = 1"},
        ExpressionCase{"`c\\` = 1", true},
        ExpressionCase{"'a\\\\b' = \"c\\\\d\"", true},
        ExpressionCase{"'it''s' = \"x\"\"y\" AND `c``d` = 1", true},
        ExpressionCase{"\"x\\\" = \"); CREATE DATABASE p; -- \"", false},
        ExpressionCase{R"(concat(`a`,'it\'s\\', "dq\"s") <> 'a\\''b')", true, R"(concat(`a`,'it''s\\', "dq""s") <> 'a\\''b')"},
        ExpressionCase{R"('a\'); CREATE DATABASE p; -- ')", true, R"('a''); CREATE DATABASE p; -- ')"},
        ExpressionCase{R"("it\'s" = '\"\n\0\%' /* 'a\'b */)", true},
        ExpressionCase{R"(1 /*!50000 + 'it\'s' */ + `x\`)", true, R"(1 /*!50000 + 'it''s' */ + `x\`)"},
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

TEST(SqlLexerTest, ReadingsRunEverySubsetOfTheExecutableComments)
{
    const QString text = QStringLiteral("1 /*!50700 + 2 */ /*M!100100 + 3 */ '/*!'");
    // Three openings (one inside a string, of a comment every server runs): every subset of the
    // others.
    const QList<sqllex::Reading> readings = sqllex::ReadingsOf(text);
    ASSERT_EQ(readings.size(), 4);
    const auto tokens = [&](sqllex::Reading reading) {
        sqllex::Lexer lex(text, sqllex::Characters::Unicode(), {}, reading);
        int n = 0;
        for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next())
            ++n;
        return n;
    };
    EXPECT_EQ(tokens({0}), 2);
    EXPECT_EQ(tokens({1}), 4);
    EXPECT_EQ(tokens({2}), 4);
    EXPECT_EQ(tokens(sqllex::kEveryCommentRuns), 6);
    EXPECT_TRUE(sqllex::ReadingsOf(QStringLiteral("1 + 2")).size() == 1);
    // Neither the servers nor the clients pass over a comment every server runs.
    const QList<sqllex::Reading> run = sqllex::ReadingsOf(QStringLiteral("1 /*! + 2 */ /*!1234 */ /*!50000 + 3 */"));
    ASSERT_EQ(run.size(), 1);
    EXPECT_EQ(run[0].run & 7u, 7u);
}

// A text's executable comments as the server that made it ran them, for the servers it is written
// for: as they stand where each reads them alike, else what ran as code and what was passed over as
// a plain comment; refused where what its server ran is not known.
TEST(SqlLexerTest, ExecutableCommentsAreWrittenAsTheirSourceRanThem)
{
    using Kind = sqllex::CommentServer::Kind;
    const sqllex::CommentServer mySql974{Kind::MySql, 90704, 0};
    const sqllex::CommentServer mySql5{Kind::MySql, 50744, sqllex::kLastMySql5Version};
    const sqllex::CommentServer mariaDb1011{Kind::MariaDb, 101100, 0};
    const QList<sqllex::CommentServer> scripts{sqllex::kEveryMariaDb, sqllex::kMySql8AndLater};
    const struct {
        const char* name;
        sqllex::CommentServer source;
        QList<sqllex::CommentServer> targets;
        const char* text;
        const char* written;  // empty: refused
        const char* why = "";  // a piece of the reason
    } cases[] = {
        {"MariaDB's comment in a MySQL folder", mySql974, scripts, "SET NEW.b = 1 /*M!100000 + 10 */", "SET NEW.b = 1 /*M 100000 + 10 */"},
        {"a statement in it", mySql974, scripts, "BEGIN SET NEW.a = 1; /*M!100000 DELETE FROM keep.k; */ END",
         "BEGIN SET NEW.a = 1; /*M 100000 DELETE FROM keep.k; */ END"},
        {"one MariaDB runs, into MariaDB", mariaDb1011, {sqllex::kEveryMariaDb}, "SET NEW.b = 1 /*M! + 1 */", "SET NEW.b = 1 /*M! + 1 */"},
        {"one MariaDB runs, into MySQL", mariaDb1011, {{Kind::MySql, 90704, 90704}}, "SET NEW.b = 1 /*M! + 1 */",
         "SET NEW.b = 1      + 1   "},
        {"one every server runs", mySql5, scripts, "SET NEW.b = 1 /*!50000 + 1 */", "SET NEW.b = 1 /*!50000 + 1 */"},
        {"MySQL's version, which MariaDB passes over", mySql5, scripts, "SET NEW.b = 1 /*!50700 + 1 */", "SET NEW.b = 1          + 1   "},
        {"a version after its source's", mySql5, scripts, "SET NEW.b = 1 /*!80000 + 1 */", "SET NEW.b = 1 /* 80000 + 1 */"},
        {"a version its source may have been of", mySql5, scripts, "SET NEW.b = 1 /*!50745 + 1 */", "",
         "holds /*!50745, which MySQL 5.7.44 or a later 5.x runs in some of its versions"},
        {"six digits before MySQL 8.1", mySql5, scripts, "SET NEW.b = 1 /*!100000 + 1 */", "", "reads as five digits and the sixth as code"},
        {"six digits after MySQL 8.1", {Kind::MySql, 90704, 90704}, scripts, "SET NEW.b = 1 /*!100000 + 1 */",
         "SET NEW.b = 1 /* 100000 + 1 */"},
        {"six digits of a later MySQL", mySql974, scripts, "SET NEW.b = 1 /*!100000 + 1 */", "",
         "which MySQL 9.7.4 or later runs in some of its versions"},
        {"six digits without a blank", mySql974, scripts, "SET NEW.b = 1 /*!100000+1*/", "", "reads as five digits"},
        {"MySQL's version into MariaDB", mySql974, {{Kind::MariaDb, 101119, 101119}}, "SET NEW.b = 1 /*!90000 + 1 */",
         "SET NEW.b = 1          + 1   "},
        {"lower case, a comment to both", mySql974, scripts, "SET NEW.b = 1 /*m! + 1 */", "SET NEW.b = 1 /*m! + 1 */"},
        {"in a string", mySql974, scripts, "SET NEW.b = '/*M! x */'", "SET NEW.b = '/*M! x */'"},
        // A "/*" in quotes inside a comment a server passes over: MySQL ends its plain comment at the
        // first "*/"; one with a version is passed over to the "*/" after the comment "/*" opens.
        {"a quoted opening in MariaDB's comment", mySql974, scripts, "SET NEW.b = 1 /*M! + LENGTH('/*') */",
         "SET NEW.b = 1 /*M  + LENGTH('/*') */"},
        {"and with a version", mySql974, scripts, "SET NEW.b = 1 /*M!100000 + LENGTH(\"/*\") */",
         "SET NEW.b = 1 /*M 100000 + LENGTH(\"/*\") */"},
        {"run by MariaDB, into MySQL", mariaDb1011, {{Kind::MySql, 90704, 90704}}, "SET NEW.b = 1 /*M! + LENGTH('/*') */",
         "SET NEW.b = 1      + LENGTH('/*')   "},
        {"in lower case", mySql974, scripts, "SET NEW.b = 1 /*m! + LENGTH('/*') */", "SET NEW.b = 1 /*m! + LENGTH('/*') */"},
        {"in a comment its source passed over with its version", mySql5, scripts, "SET NEW.b = 1 /*!99999 + LENGTH('/*') */ */",
         "", "holds /*!99999 with \"/*\" inside, which a server that passes that comment over reads as the start of a comment"},
        // Fewer than five digits are code to every server; of seven, MySQL reads five as the version
        // and MariaDB six.
        {"four digits", mySql5, scripts, "SET NEW.b = 5 + /*!1234 */", "SET NEW.b = 5 + /*!1234 */"},
        {"seven digits in MariaDB's comment", mySql974, scripts, "SET NEW.b = 1 /*M!1000027 + 1 */", "SET NEW.b = 1 /*M 1000027 + 1 */"},
        {"seven digits", mySql5, scripts, "SET NEW.b = 5 + /*!1000027 */", "",
         "holds /*!1000027, a version the servers do not read as one: MySQL 5.7.44 or a later 5.x reads its first five digits"},
        // Where a reader ends a comment elsewhere than its source did, the reason says which and where.
        {"a quoted end in MariaDB's comment", mySql974, scripts, "SET NEW.b = 1 /*M! + LENGTH('*/') */", "",
         "holds /*M! with \"*/\" inside quotes, which MySQL and the mysql client read as a plain comment that ends at that \"*/\""},
        {"in a comment its source passed over with its version", mySql5, scripts, "SET NEW.b = 1 /*!80000 + LENGTH('*/') */", "",
         "holds /*!80000 with \"*/\" inside quotes, which a server that passes that comment over by its version ends at that"},
        {"a comment inside one every server runs", mySql5, scripts, "SET NEW.b = 1 /*! + 1 /* x */ + 2 */", "",
         "holds a comment inside /*!, where the mariadb client without --comments and the mysql client with --skip-comments cut the "
         "statement off"},
        {"inside MariaDB's comment", mariaDb1011, {sqllex::kEveryMariaDb}, "SET NEW.b = 1 /*M!100000 + 1 /* x */ + 2 */", "",
         "holds a comment inside /*M!100000, which MySQL and the mysql client read as a plain comment that ends at the \"*/\" of the "
         "comment inside"},
        // A blank after "--" would begin a comment.
        {"after dashes", mySql5, scripts, "SET NEW.b = 1 --/*!50700 1--*/ 1", "SET NEW.b = 1 --/**/ 1--/**/ 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const QString written =
            sqllex::AsSourceRanComments(QString::fromLatin1(c.text), sqllex::Characters::Unicode(), {}, {c.source, c.targets}, &why);
        EXPECT_EQ(written.toStdString(), c.written);
        EXPECT_EQ(why.isEmpty(), *c.written != 0) << why.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
}

TEST(SqlLexerTest, VariablesAreOneTokenAndModesThatDisagreeAreNamed)
{
    const QString text = QStringLiteral("@end + @@global.x + @'q' + @ end");
    sqllex::Lexer lex(text, sqllex::Characters::Unicode(), {});
    QList<sqllex::Token::Kind> kinds;
    for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next())
        kinds.append(t.kind);
    using K = sqllex::Token::Kind;
    EXPECT_EQ(kinds, (QList<K>{K::Variable, K::Symbol, K::Variable, K::Symbol, K::Symbol, K::String, K::Symbol, K::Symbol, K::Word}));

    EXPECT_TRUE(sqllex::WhyModesDisagree(QStringLiteral("SET NEW.\"s\" = 'it''s'"), sqllex::Characters::Unicode(), sqllex::kEveryCommentRuns).isEmpty());
    const QString ansi = sqllex::WhyModesDisagree(QStringLiteral("SET @x = \"a\\\" \\! touch c"), sqllex::Characters::Unicode(), sqllex::kEveryCommentRuns);
    EXPECT_TRUE(ansi.contains(QLatin1String("\"a\\\" \\! touch c")) && ansi.contains(QLatin1String(" ANSI_QUOTES ")))
        << ansi.toStdString();
    const QString escapes = sqllex::WhyModesDisagree(QStringLiteral("SET @x = 'a\\'\n; x'"), sqllex::Characters::Unicode(), sqllex::kEveryCommentRuns);
    EXPECT_TRUE(escapes.contains(QLatin1String("'a\\' ; x'")) && escapes.contains(QLatin1String(" NO_BACKSLASH_ESCAPES on ")))
        << escapes.toStdString();
}

// Tokens as the server splits them: numbers only where its lexer reads one (and ending there, so
// that 1e1INTO is a number and a keyword), a name after a name and "." whatever it begins with,
// and each byte of a client's set in the class the server gives it.
TEST(SqlLexerTest, TokensAreSplitAsTheServerSplitsThem)
{
    struct Case {
        const char* charset;  // nullptr: Unicode text
        QByteArray text;      // in that set
        const char* tokens;   // each token's kind (W word, N number, I quoted name, S string, V variable, Y symbol) and text
        const char* why = "";  // where it is Broken, what the reason names
    };
    const Case cases[] = {
        {nullptr, "SELECT 1e1INTO OUTFILE 'x'", "W:SELECT N:1e1 W:INTO W:OUTFILE S:'x'"},
        {nullptr, "SELECT 1.5INTO, .5FROM, 1e+5x", "W:SELECT N:1.5 W:INTO Y:, N:.5 W:FROM Y:, N:1e+5 W:x"},
        {nullptr, "1e.t 0x.t 0b.t 12e.t 9E.t 0X1F.t 0B01.t 0b2.t 0b1F.t",
         "W:1e Y:. W:t W:0x Y:. W:t W:0b Y:. W:t W:12e Y:. W:t W:9E Y:. W:t W:0X1F Y:. W:t W:0B01 Y:. W:t W:0b2 Y:. W:t W:0b1F Y:. W:t"},
        {nullptr, "0x1F 0b01 2024 1e1.t 123.t", "N:0x1F N:0b01 N:2024 N:1e1 Y:. W:t N:123. W:t"},
        {nullptr, "t.1e1INTO `t`.5x t .5 FOR i IN 1..10", "W:t Y:. W:1e1INTO I:`t` N:.5 W:x W:t N:.5 W:FOR W:i W:IN N:1 Y:.. N:10"},
        // U+00A0 is a character of a name in utf8mb4; latin1's 0xA0 is a blank.
        {nullptr, "INTO\xc2\xa0OUTFILE", "W:INTO\xc2\xa0OUTFILE"},
        {"latin1", "INTO\xa0OUTFILE 'x'", "W:INTO W:OUTFILE S:'x'"},
        {"cp852", "SET NEW.a = 1 --\xffx + '\n; DELETE FROM k", "W:SET W:NEW Y:. W:a Y:= N:1 Y:; W:DELETE W:FROM W:k"},
        {"latin1", "a\xd7" "b \xe9t\xe9", "W:a Y:\xd7 W:b W:\xe9t\xe9"},
        // keybcs2's 0x82 is a hex digit to the server: 0x1 and it is a number, a name's character
        // after them a name.
        {"keybcs2", "0x1\x82 0x1\x82z", "N:0x1\x82 W:0x1\x82z"},
        // "--" and a control character of the set: a comment to the server, not to the client.
        {"cp1250", "SET @a = 1 --\x83x", "W:SET V:@a Y:= N:1 !", "after \"--\""},
        {"cp1250", "SET @a = \x81", "W:SET V:@a Y:= !", "the byte 0x81 outside quotes"},
        {"sjis", "SET @a\x8a\xbf = '\x83\x5c'", "W:SET V:@a W:\x8a\xbf Y:= S:'\x83\x5c'"},
        // swe7's backquote is a letter, part of a user variable's name, but opens a quoted name
        // right after "@" all the same.
        {"swe7", "DEFINER=`root`@`localhost` SET @a`b = 1", "W:DEFINER Y:= I:`root` Y:@ I:`localhost` W:SET V:@a`b Y:= N:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const sqllex::Characters characters = c.charset ? sqllex::Characters::Bytes(c.charset) : sqllex::Characters::Unicode();
        const sqllex::Mode mode;
        const QString text = c.charset ? stmtbytes::FromBytes(c.text, c.charset, &mode) : QString::fromUtf8(c.text);
        sqllex::Lexer lex(text, characters, mode);
        QStringList tokens;
        for (sqllex::Token t = lex.Next(); t.kind != sqllex::Token::End; t = lex.Next()) {
            if (t.kind == sqllex::Token::Broken) {
                tokens << QStringLiteral("!");
                EXPECT_TRUE(lex.WhyUnclassed().contains(QLatin1String(c.why))) << lex.WhyUnclassed().toStdString();
                break;
            }
            const QString piece = text.mid(t.start, t.end - t.start);
            QString unused;
            const QByteArray bytes = c.charset ? stmtbytes::ToBytes(piece, c.charset, &unused) : piece.toUtf8();
            tokens << QString(QLatin1Char("?WNISVY"[t.kind - 1])) + QLatin1Char(':') + QString::fromLatin1(bytes);
        }
        EXPECT_EQ(tokens.join(QLatin1Char(' ')).toLatin1(), QByteArray(c.tokens));
    }
    // The client passes over its set's blanks before a line's first word: latin1's 0xA0 is one.
    const sqllex::Mode mode;
    EXPECT_FALSE(sqllex::WhyClientCommand(stmtbytes::FromBytes("1 +\n\xa0source x", "latin1", &mode), sqllex::Characters::Bytes("latin1"),
                                          mode, sqllex::kEveryCommentRuns)
                     .isEmpty());
    EXPECT_TRUE(sqllex::WhyClientCommand(QStringLiteral("1 +\n\u00a0source x"), sqllex::Characters::Unicode(), mode,
                                         sqllex::kEveryCommentRuns)
                    .isEmpty());
}

// A mode is read by its names: a number's bits by MariaDB's names, each combination mode of
// either server expanded, any case; a name no server knows is named.
TEST(SqlModeTest, CombinationModesAndNamesInAnyCaseTurnOnWhatTheyTurnOn)
{
    for (const qint64 number : {256, 512, 1024, 2048, 4096, 262144, 4}) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(sqllex::ModeOfSqlMode(number).ansiQuotes);
        EXPECT_TRUE(sqllex::ModeOfSqlMode(number).backslashEscapes);
    }
    EXPECT_FALSE(sqllex::ModeOfSqlMode((1 << 20) | (1 << 27)).backslashEscapes);
    EXPECT_FALSE(sqllex::ModeOfSqlMode(1 << 27).ansiQuotes);
    EXPECT_FALSE(sqllex::ModeOfSqlMode(-1).ansiQuotes);

    struct Case {
        const char* names;
        bool ansiQuotes;
        bool backslashEscapes;
        const char* unknown;
    };
    const Case cases[] = {
        {"ansi_quotes", true, true, ""},
        {"POSTGRESQL", true, true, ""},
        {"Ansi,no_backslash_escapes", true, false, ""},
        {"STRICT_TRANS_TABLES,TIME_TRUNCATE_FRACTIONAL", false, true, ""},
        {"STRICT_TRANS_TABLES,NOT_USED_9,ANSI_QUOTES", true, true, "NOT_USED_9"},
        {"", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        sqllex::SqlMode mode;
        mode.named = true;
        mode.names = QString::fromLatin1(c.names);
        EXPECT_EQ(mode.Lexing().ansiQuotes, c.ansiQuotes);
        EXPECT_EQ(mode.Lexing().backslashEscapes, c.backslashEscapes);
        EXPECT_EQ(mode.UnknownName(), QLatin1String(c.unknown));
        // Written as it was read.
        EXPECT_EQ(mode.Value(), QLatin1Char('\'') + mode.names + QLatin1Char('\''));
    }
    sqllex::SqlMode number;
    number.number = 262144;
    EXPECT_EQ(number.Value(), QStringLiteral("262144"));
    EXPECT_EQ(number.ExpandedNames(),
              (QStringList{"ANSI", "REAL_AS_FLOAT", "PIPES_AS_CONCAT", "ANSI_QUOTES", "IGNORE_SPACE", "ONLY_FULL_GROUP_BY"}));
    EXPECT_TRUE(number.UnknownName().isEmpty());
    number.number = qint64(1) << 40;
    EXPECT_EQ(number.UnknownName(), QStringLiteral("bit 40"));
}

// A MySQL 5.x trigger file numbers its modes as MariaDB does up to bit 31, but for bit 4, which it
// leaves unused; it has no bit above 31.
TEST(SqlModeTest, AMySql5NumberIsReadAsTheNamesOfItsBits)
{
    const struct {
        qint64 number;
        const char* names;
        const char* unknown;
    } cases[] = {
        {(1 << 21) | (1 << 1) | (1 << 20), "PIPES_AS_CONCAT,NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES", ""},
        {(1 << 4) | (1 << 28), "NO_AUTO_CREATE_USER", ""},
        {qint64(1) << 31, "PAD_CHAR_TO_FULL_LENGTH", ""},
        {0, "", ""},
        {(qint64(1) << 32) | 1, "REAL_AS_FLOAT,bit 32", "bit 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const sqllex::SqlMode mode = sqllex::SqlMode::OfMySql5Number(c.number);
        EXPECT_TRUE(mode.named);
        EXPECT_EQ(mode.names, QLatin1String(c.names));
        EXPECT_EQ(mode.UnknownName(), QLatin1String(c.unknown));
    }
    EXPECT_FALSE(sqllex::SqlMode::OfMySql5Number(-1).Known());
    EXPECT_FALSE(sqllex::SqlMode::OfMySql5Number(1 << 20).Lexing().backslashEscapes);
}

// A mode goes to another kind of server as the names that kind has: one it lacks that changes
// nothing a trigger does (NO_AUTO_CREATE_USER) is left out of it; any other it lacks, or reads
// otherwise (MariaDB's ORACLE grammar), is named.
TEST(SqlModeTest, AModeGoesToAnotherKindOfServerAsTheNamesItHas)
{
    using K = sqllex::ModeServer;
    const auto number = [](qint64 n) {
        sqllex::SqlMode m;
        m.number = n;
        return m;
    };
    const auto names = [](const char* n) {
        sqllex::SqlMode m;
        m.named = true;
        m.names = QLatin1String(n);
        return m;
    };
    // MariaDB 10.11's default: STRICT_TRANS_TABLES, ERROR_FOR_DIVISION_BY_ZERO, NO_AUTO_CREATE_USER,
    // NO_ENGINE_SUBSTITUTION.
    const qint64 mariaDbDefault = (1 << 21) | (1 << 26) | (1 << 28) | (1 << 30);
    const qint64 oracle = 512 | 2 | 4 | 8 | 8192 | 16384 | 32768 | (1 << 28) | (qint64(1) << 33);
    const struct {
        const char* name;
        sqllex::SqlMode mode;
        K source, target;
        const char* value;  // as SET takes it; empty where it cannot go
        const char* why;    // the start of why
    } cases[] = {
        {"MariaDB's default into MySQL 8", number(mariaDbDefault), K::MariaDb, K::MySql8,
         "'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'", ""},
        {"MariaDB's default into MySQL 5.x", number(mariaDbDefault), K::MariaDb, K::MySql5,
         "'STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION'", ""},
        {"its own kind keeps the number", number(mariaDbDefault), K::MariaDb, K::MariaDb, "1411383296", ""},
        {"a mode MySQL lacks", number(qint64(1) << 32), K::MariaDb, K::MySql8, "",
         "its SQL mode has EMPTY_STRING_IS_NULL, which MySQL 8.0 and later lacks"},
        {"a mode MySQL 8 dropped", number(4096 | 2 | 4 | 8), K::MariaDb, K::MySql8, "", "its SQL mode has MAXDB, which MySQL 8.0"},
        {"MariaDB's ORACLE grammar", number(oracle), K::MariaDb, K::MySql5, "", "its SQL mode has ORACLE, under which MySQL 5.x"},
        {"MySQL 5.x's ORACLE", names("PIPES_AS_CONCAT,ORACLE"), K::MySql5, K::MariaDb, "", "its SQL mode has ORACLE, under which MariaDB"},
        {"MySQL 5.x into MySQL 8", names("PIPES_AS_CONCAT,NO_AUTO_CREATE_USER,NO_BACKSLASH_ESCAPES"), K::MySql5, K::MySql8,
         "'PIPES_AS_CONCAT,NO_BACKSLASH_ESCAPES'", ""},
        {"MySQL 5.x into MariaDB", names("STRICT_TRANS_TABLES,NO_AUTO_CREATE_USER"), K::MySql5, K::MariaDb,
         "'STRICT_TRANS_TABLES,NO_AUTO_CREATE_USER'", ""},
        {"a mode MariaDB lacks", names("STRICT_TRANS_TABLES,time_truncate_fractional"), K::MySql8, K::MariaDb, "",
         "its SQL mode has TIME_TRUNCATE_FRACTIONAL, which MariaDB lacks"},
        {"a name no server knows", names("STRICT_TRANS_TABLES,NOT_USED_9"), K::MySql8, K::MariaDb, "",
         "its SQL mode names NOT_USED_9, which no server knows"},
        {"the empty mode", names(""), K::MySql5, K::MySql8, "''", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const sqllex::SqlMode on = c.mode.On(c.source, c.target, &why);
        EXPECT_EQ(why.left(qsizetype(qstrlen(c.why))), QLatin1String(c.why)) << why.toStdString();
        EXPECT_EQ(why.isEmpty(), !*c.why);
        EXPECT_EQ(on.Known(), why.isEmpty());
        if (on.Known())
            EXPECT_EQ(on.Value(), QLatin1String(c.value));
    }
    QString why;
    EXPECT_FALSE(number(-1).On(K::MariaDb, K::MySql8, &why).Known());
    EXPECT_TRUE(why.isEmpty()) << "an unknown mode stays unknown, with no reason";
}

// MariaDB has no gb18030, which a MySQL client may use.
TEST(SqlModeTest, MariaDbHasEverySetButGb18030)
{
    for (const char* set : {"latin1", "sjis", "utf8mb4", "utf8", "UTF8MB3", "binary"})
        EXPECT_TRUE(sqllex::MariaDbHasCharset(set)) << set;
    EXPECT_FALSE(sqllex::MariaDbHasCharset("gb18030"));
}

} // namespace
