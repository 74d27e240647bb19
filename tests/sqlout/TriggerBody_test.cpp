// A recovered trigger statement read into its parts: the body ends where the server ends it, so
// that text after it never reaches a server as statements of its own, and it is taken only when
// every server version and the command-line client read it as one statement.

#include "sqlout/TriggerBody.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

const char* const kHeader = "CREATE DEFINER=`root`@`localhost` TRIGGER `tr` BEFORE INSERT ON `t` FOR EACH ROW ";

using CommentKind = sqllex::CommentServer::Kind;
// A save of a folder of MySQL 9.7.4 and no later into that server, which reads every executable
// comment as its source did: a body is written as it stands wherever every reading takes it.
const sqllex::CommentReaders kAsTheyStand{{CommentKind::MySql, 90704, 90704}, {{CommentKind::MySql, 90704, 90704}}};
// A MySQL 9.7.4 folder's scripts, for MariaDB and MySQL 8.0 and later; a MariaDB 10.11.19 folder's,
// for MariaDB.
const sqllex::CommentReaders kMySqlScripts{{CommentKind::MySql, 90704, 0}, {sqllex::kEveryMariaDb, sqllex::kMySql8AndLater}};
const sqllex::CommentReaders kMariaDbScripts{{CommentKind::MariaDb, 101119, 0}, {sqllex::kEveryMariaDb}};

// sql_mode ORACLE as MariaDB keeps it in a trigger file, the modes it turns on included.
constexpr qint64 kOracle = 8858427918;

// A body of every form of that grammar, which the server of it makes as it stands.
const char* const kOracleEveryForm =
    "<<blk>> DECLARE\n  n INT := 0; e EXCEPTION;\n  CURSOR c (p INT) IS SELECT a FROM t WHERE a > p AND 'END;' <> '';\n"
    "  CONTINUE HANDLER FOR SQLWARNING BEGIN NULL; END;\nBEGIN\n"
    "  <<lp>> FOR r IN c(1) LOOP EXIT lp WHEN r.a > 1; END LOOP lp;\n  FOR i IN REVERSE 1..3 LOOP n := n + i; END LOOP;\n"
    "  WHILE n < 10 LOOP n := n + 1; END LOOP;\n  LOOP EXIT; END LOOP;\n  REPEAT n := n - 1; UNTIL n < 5 END REPEAT;\n"
    "  IF :NEW.a > 1 THEN :NEW.b := 1; ELSIF :NEW.a > 0 THEN BEGIN NULL; END; ELSE NULL; END IF;\n"
    "  CASE n WHEN 1 THEN NULL; ELSE :NEW.s := CASE WHEN n > 1 THEN 'x' END; END CASE;\n"
    "  DECLARE m INT; BEGIN m := 1; END;\n"
    "EXCEPTION\n  WHEN e, NO_DATA_FOUND THEN BEGIN NULL; END;\n  WHEN OTHERS THEN NULL;\nEND blk";

struct BodyCase {
    const char* name;
    const char* body;      // follows kHeader
    const char* kept;      // the body as kept; nullptr when the trigger is refused
    qint64 sqlMode = -1;
    const sqllex::CommentReaders* readers = &kAsTheyStand;
    const char* why = "";  // a piece of the reason a trigger is refused for
};

class TriggerBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(TriggerBodyTest, KeepsTheTextUpToTheBodysEnd)
{
    const BodyCase& c = GetParam();
    const QString statement = QString::fromUtf8(kHeader) + QString::fromUtf8(c.body);
    triggerbody::Trigger trigger;
    const QString why = triggerbody::Read(statement, sqllex::Characters::Unicode(), sqllex::ModeOfSqlMode(c.sqlMode), *c.readers, &trigger);
    if (!c.kept) {
        EXPECT_FALSE(why.isEmpty()) << trigger.body.toStdString();
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << why.toStdString();
        return;
    }
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_EQ(trigger.body.toStdString(), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, TriggerBodyTest,
    ::testing::Values(
        // One statement: it ends at the first ";" outside quotes and comments.
        BodyCase{"statement_then_another", "SET @x = 1; CREATE DATABASE x", "SET @x = 1"},
        BodyCase{"statement_alone", "SET NEW.a = CONCAT(';', \"END;\", `;`) ", "SET NEW.a = CONCAT(';', \"END;\", `;`)"},
        BodyCase{"case_expression", "SET NEW.a = CASE WHEN NEW.b THEN 1 ELSE IF(NEW.c, 2, 3) END;DROP TABLE t",
                 "SET NEW.a = CASE WHEN NEW.b THEN 1 ELSE IF(NEW.c, 2, 3) END"},
        BodyCase{"comment_after", "SET @x = 1 /* ; */ -- ; DROP TABLE t\n", "SET @x = 1"},
        BodyCase{"executable_comment_inside", "SET @x = 1 /*!50000 + 1 */", "SET @x = 1 /*!50000 + 1 */"},
        BodyCase{"executable_comment_then_statement", "SET @x = 1 /*!50000 + 1 */; DROP TABLE t", "SET @x = 1 /*!50000 + 1 */"},
        BodyCase{"follows_clause", "FOLLOWS `other` SET @x = 1; DO 2", "SET @x = 1"},
        // A quote a backslash escapes in a string of its own kind is written doubled where the
        // trigger's mode takes the escape: the same string, which every mode ends there. Where the
        // mode takes none, the backslash ends the string for it and not for others: refused.
        BodyCase{"backslash_escapes", "SET @x = 'a\\'; DROP TABLE t; -- '", "SET @x = 'a''; DROP TABLE t; -- '"},
        BodyCase{"no_backslash_escapes", "SET @x = 'a\\'; DROP TABLE t; -- '", nullptr, 1 << 20},
        BodyCase{"doubled_quote", "SET @x = 'it''s;'; DROP TABLE t", "SET @x = 'it''s;'"},
        BodyCase{"backslash_before_no_quote", "SET @x = CONCAT('a\\\\', \"\\\\b\", `c\\`)", "SET @x = CONCAT('a\\\\', \"\\\\b\", `c\\`)"},
        BodyCase{"escaped_quote_then_backslash", R"(SET @z = 'q\'s\\')", R"(SET @z = 'q''s\\')"},
        BodyCase{"escaped_backslash_then_doubled_quote", R"(SET @z = 'a\\''b')", R"(SET @z = 'a\\''b')"},
        BodyCase{"other_quote_and_other_escapes", R"(SET @z = CONCAT("it\'s", '\"\n\0\%', /* 'a\'b' */ 'c'))",
                 R"(SET @z = CONCAT("it\'s", '\"\n\0\%', /* 'a\'b' */ 'c'))"},
        BodyCase{"escaped_quote_in_executable_comment", R"(SET @z = 1 /*!50000 + 'it\'s' */)", R"(SET @z = 1 /*!50000 + 'it''s' */)"},
        BodyCase{"string_with_escaped_quote", R"(SET @x = "a\"; CREATE DATABASE p; -- ")", R"(SET @x = "a""; CREATE DATABASE p; -- ")"},
        BodyCase{"ansi_quotes_name_and_escaped_quote", R"(SET NEW."s" = CONCAT('q\'', "s"))", R"(SET NEW."s" = CONCAT('q''', "s"))", 1 << 2},
        // DO, SET and CALL end at their first ";": IF( and REPEAT( after them are functions.
        BodyCase{"do_if_function", "DO IF(1,1,1); CREATE DATABASE p; END IF", "DO IF(1,1,1)"},
        BodyCase{"do_repeat_function", "DO REPEAT('a', 2); CREATE DATABASE p; END REPEAT", "DO REPEAT('a', 2)"},
        BodyCase{"server_made_do_if", "DO IF(NEW.a > 0, 1, 0)", "DO IF(NEW.a > 0, 1, 0)"},
        BodyCase{"call_with_begin", "CALL p(BEGIN); CREATE DATABASE p; END", "CALL p(BEGIN)"},
        BodyCase{"semicolon_in_case_expression", "SET @x = CASE WHEN 1 THEN 2; CREATE DATABASE x; END", "SET @x = CASE WHEN 1 THEN 2"},
        // A user variable or a label is never a keyword; IF( at a statement's start is the IF statement.
        BodyCase{"user_variable_end", "BEGIN SET @end = NEW.a; SET NEW.b = @end + 1; END; CREATE DATABASE p",
                 "BEGIN SET @end = NEW.a; SET NEW.b = @end + 1; END"},
        BodyCase{"variable_in_condition", "BEGIN IF @end THEN SET @if = @@session.end; END IF; END", "BEGIN IF @end THEN SET @if = @@session.end; END IF; END"},
        BodyCase{"keyword_labels", "if: LOOP LEAVE if; END LOOP if; CREATE DATABASE p", "if: LOOP LEAVE if; END LOOP if"},
        BodyCase{"if_statement_parenthesis", "IF(NEW.a > 0) THEN SET @x = 1; END IF", "IF(NEW.a > 0) THEN SET @x = 1; END IF"},
        BodyCase{"do_inside_while", "WHILE @i < 3 DO DO IF(1, 2, 3); SET @i = @i + 1; END WHILE; DROP TABLE t",
                 "WHILE @i < 3 DO DO IF(1, 2, 3); SET @i = @i + 1; END WHILE"},
        // One compound statement: it ends with the END that closes it.
        BodyCase{"nested_blocks_labels_strings",
                 "outer_block: BEGIN\n  DECLARE i INT DEFAULT 0;\n  inner_loop: LOOP\n    SET i = i + 1, @s = 'END; END';\n"
                 "    IF i > 3 THEN LEAVE inner_loop; ELSEIF i = 2 THEN BEGIN SET @e = NEW.end; END; END IF;\n"
                 "  END LOOP inner_loop;\n  CASE i WHEN 4 THEN SET NEW.begin = CASE WHEN 1 THEN 'x' END; ELSE BEGIN END; END CASE;\n"
                 "END outer_block; CREATE DATABASE x",
                 "outer_block: BEGIN\n  DECLARE i INT DEFAULT 0;\n  inner_loop: LOOP\n    SET i = i + 1, @s = 'END; END';\n"
                 "    IF i > 3 THEN LEAVE inner_loop; ELSEIF i = 2 THEN BEGIN SET @e = NEW.end; END; END IF;\n"
                 "  END LOOP inner_loop;\n  CASE i WHEN 4 THEN SET NEW.begin = CASE WHEN 1 THEN 'x' END; ELSE BEGIN END; END CASE;\n"
                 "END outer_block"},
        BodyCase{"if_statement", "IF (NEW.a > 0) THEN SET NEW.b = 1; ELSE SET NEW.b = 2; END IF; DROP TABLE t",
                 "IF (NEW.a > 0) THEN SET NEW.b = 1; ELSE SET NEW.b = 2; END IF"},
        BodyCase{"while_repeat_for",
                 "BEGIN WHILE @i < 3 DO SET @i = @i + 1; END WHILE; REPEAT SET @i = @i - 1; UNTIL @i < 0 END REPEAT; "
                 "FOR r IN 1..2 DO SET @j = r; END FOR; END",
                 "BEGIN WHILE @i < 3 DO SET @i = @i + 1; END WHILE; REPEAT SET @i = @i - 1; UNTIL @i < 0 END REPEAT; "
                 "FOR r IN 1..2 DO SET @j = r; END FOR; END"},
        BodyCase{"handler_with_if",
                 "BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE VALUE '23000', NOT FOUND IF 1 THEN SET @a = 1; END IF; "
                 "SET @b = 2; END; CREATE DATABASE x",
                 "BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE VALUE '23000', NOT FOUND IF 1 THEN SET @a = 1; END IF; "
                 "SET @b = 2; END"},
        // No body that ends: the trigger stays out whole.
        BodyCase{"block_left_open", "BEGIN SET @x = 1; CREATE DATABASE x;", nullptr},
        BodyCase{"cut_inside_executable_comment", "SET @x = 1 /*! ; CREATE DATABASE x */", "SET @x = 1"},
        BodyCase{"open_quote", "SET @x = 'a", nullptr},
        BodyCase{"open_comment", "SET @x = 1 /* ", nullptr},
        BodyCase{"empty", "  -- nothing\n", nullptr},
        BodyCase{"only_semicolon", "; CREATE DATABASE x", nullptr},
        // Text that some server version or the client would read as more than the body.
        BodyCase{"quote_hidden_in_version_comment", "SET @x = 1 /*!99999 'a */ ; CREATE DATABASE p; -- ' */", nullptr},
        BodyCase{"quote_hidden_in_mariadb_comment", "SET @x = 1 /*M!999999 'a */ ; CREATE DATABASE p; -- ' */", nullptr},
        BodyCase{"block_end_in_version_comment", "BEGIN SET @x = 1; /*!50700 END; CREATE DATABASE p; BEGIN */ END", nullptr},
        BodyCase{"nested_version_comment", "SET @x = 1 /*!50000 /*!50000 + 1 */ */", nullptr},
        // A quoted "/*" in a comment that servers pass over only as a plain comment (MySQL's
        // "/*M!", everyone's "/*m!") ends it where it ends run; MariaDB before 10.12 passes over
        // "/*M!101200" as a comment with a version, in which "/*" opens another: the comment is
        // written as its source ran it, which every reader reads alike, or, where what the source
        // ran is not known, refused.
        BodyCase{"quoted_opening_in_mariadb_comment", "SET @x = 1 /*M! + LENGTH('/*') */", "SET @x = 1 /*M! + LENGTH('/*') */"},
        BodyCase{"quoted_opening_in_lower_case_comment", "SET @x = 1 /*m!100000 + LENGTH('/*') */ + 2",
                 "SET @x = 1 /*m!100000 + LENGTH('/*') */ + 2"},
        BodyCase{"quoted_opening_in_later_mariadb_comment", "SET @x = 1 /*M!101200 + LENGTH('/*') */", "SET @x = 1 /*M 101200 + LENGTH('/*') */",
                 -1, &kMySqlScripts},
        BodyCase{"quoted_opening_in_later_mariadb_comment_of_mariadb", "SET @x = 1 /*M!101200 + LENGTH('/*') */", nullptr, -1, &kMariaDbScripts,
                 "its body holds /*M!101200, which MariaDB 10.11.19 or later runs in some of its versions and passes over in others"},
        BodyCase{"quoted_opening_in_version_comment_of_mariadb", "SET @x = 1 /*!100000 + LENGTH('/*') */",
                 "SET @x = 1           + LENGTH('/*')   ", -1, &kMariaDbScripts},
        // No server and no client passes over a comment every server runs: a quoted "*/" in it is
        // read alike by all. MySQL and its client end a "/*M!" at one, MariaDB and its client run it.
        BodyCase{"quoted_end_in_comments_every_server_runs", "SET @x = 1 /*! + LENGTH('*/') */ + /*!1234 + LENGTH(\"*/\") */",
                 "SET @x = 1 /*! + LENGTH('*/') */ + /*!1234 + LENGTH(\"*/\") */"},
        BodyCase{"quoted_end_in_mariadb_comment", "SET @x = 1 /*M! + LENGTH('*/') */", nullptr, -1, &kAsTheyStand,
                 "its body holds /*M! with \"*/\" inside quotes, which MySQL and the mysql client read as a plain comment"},
        BodyCase{"quoted_end_in_lower_case_comment", "SET @x = 1 /*m! + LENGTH('*/') */", nullptr, -1, &kMariaDbScripts,
                 "its body holds /*m! with \"*/\" inside quotes, which every server and client reads as a plain comment that ends at"},
        BodyCase{"quoted_end_in_mariadb_comment_of_mariadb", "SET @x = 1 /*M! + LENGTH('*/') */", "SET @x = 1      + LENGTH('*/')   ", -1,
                 &kMariaDbScripts},
        BodyCase{"seven_digit_version", "SET @x = 1 /*M!1000027 + 1 */", "SET @x = 1 /*M!1000027 + 1 */"},
        BodyCase{"version_comment_left_open", "SET @x = 1 /*!50000 + 1", nullptr},
        // MariaDB runs /*!100000 yet skips /*!50700 (and /*!99999): only a body that is one
        // statement for every subset of its executable comments run is taken as it stands, else
        // as its source ran it where that is one statement.
        BodyCase{"versions_mariadb_reads_apart", "SET @x = /*!50700 ' */ /*!100000 ' */ ' */ ; CREATE DATABASE pwn; -- '", nullptr, -1,
                 &kMariaDbScripts},
        BodyCase{"versions_mariadb_reads_apart_of_mysql", "SET @x = /*!50700 ' */ /*!100000 ' */ ' */ ; CREATE DATABASE pwn; -- '",
                 "SET @x =          ' */ /*!100000 '    ' */ ; CREATE DATABASE pwn; -- '"},
        BodyCase{"version_and_mariadb_comment", "SET @x = /*!99999 ' */ /*M!100000 ' */ ' */ ; CREATE DATABASE pwn; -- '", nullptr, -1,
                 &kMariaDbScripts},
        BodyCase{"nine_executable_comments", "SET @x = 1 /*!50000 +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/",
                 "SET @x = 1          +1       +1       +1       +1       +1       +1       +1       +1       +1  "},
        BodyCase{"nine_executable_comments_in_doubt",
                 "SET @x = 1 /*!90705 +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/", nullptr, -1, &kMySqlScripts},
        BodyCase{"eight_executable_comments", "SET @x = 1 /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! + 1*/",
                 "SET @x = 1 /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! + 1*/"},
        BodyCase{"ansi_name_ends_in_backslash", "SET @x = \"a\\\"; CREATE DATABASE p; -- \"", nullptr, 1 << 2},
        BodyCase{"ansi_by_combination_mode", "SET @x = \"a\\\" \\! touch /tmp/x", nullptr, 262144},
        BodyCase{"both_modes_backslash_at_end", "SET NEW.s = CONCAT('x\\', \"y\\\")", nullptr, (1 << 2) | (1 << 20)},
        BodyCase{"ansi_name_as_label", "\"l\": BEGIN SET @x = 1; END \"l\"", nullptr, 1 << 2},
        BodyCase{"client_command_line", "BEGIN\nsystem touch /tmp/x;\nEND", nullptr},
        BodyCase{"client_source_line", "BEGIN\n  source /tmp/x.sql\nEND", nullptr},
        BodyCase{"client_backslash_command", "SET @x = 1 \\! touch /tmp/x", nullptr},
        BodyCase{"command_word_inside_string", "SET @x = '\nsystem touch /tmp/x'", "SET @x = '\nsystem touch /tmp/x'"},
        // A compound statement closes with its own words, and holds a statement where the grammar
        // wants one.
        BodyCase{"end_without_its_word", "IF 1 THEN SET @x = 1; END; CREATE DATABASE p", nullptr},
        BodyCase{"loop_without_statements", "LOOP END LOOP", nullptr},
        BodyCase{"declare_after_statement", "BEGIN SET @x = 1; DECLARE a INT; SET a = 1; END", nullptr},
        // Under sql_mode ORACLE a trigger is read in that mode's grammar: a DECLARE section before
        // the block, <<labels>>, WHILE and FOR loops of LOOP ... END LOOP, ELSIF, an EXCEPTION
        // section of handlers. Its body is kept whole or the trigger stays out whole.
        BodyCase{"oracle_declare_section", "DECLARE a INT; BEGIN SET @a = 1; END", "DECLARE a INT; BEGIN SET @a = 1; END", kOracle},
        BodyCase{"oracle_label", "<<l>> BEGIN SET @b = 2; END l", "<<l>> BEGIN SET @b = 2; END l", kOracle},
        BodyCase{"oracle_every_form", kOracleEveryForm, kOracleEveryForm, kOracle},
        BodyCase{"oracle_names_of_the_other_grammar", "DECLARE elseif INT; BEGIN elseif := 1; END", "DECLARE elseif INT; BEGIN elseif := 1; END",
                 kOracle},
        BodyCase{"oracle_empty_parts", "DECLARE BEGIN EXCEPTION WHEN OTHERS THEN NULL; END", "DECLARE BEGIN EXCEPTION WHEN OTHERS THEN NULL; END",
                 kOracle},
        // The server of that grammar makes this one (a call of a procedure "date" in a block
        // with an empty DECLARE section); one that reads it without the grammar takes a variable
        // "begin" of type DATE and ends the trigger at the first END.
        BodyCase{"oracle_body_the_default_grammar_ends_early", "BEGIN DECLARE BEGIN DATE; END; SET @x = 1; END", nullptr, kOracle},
        // Text after the body: the trigger stays out whole, never cut.
        BodyCase{"oracle_statement_after_block", "DECLARE a INT; BEGIN SET @a = 1; END; CREATE DATABASE p", nullptr, kOracle},
        BodyCase{"oracle_statement_after_simple", "SET @a = 1; CREATE DATABASE p", nullptr, kOracle},
        BodyCase{"oracle_end_label_of_no_block", "BEGIN NULL; END x", nullptr, kOracle},
        BodyCase{"oracle_end_label_not_the_last", "<<a>><<b>> BEGIN NULL; END a", nullptr, kOracle},
        BodyCase{"oracle_label_in_version_comment", "<<l>> BEGIN SET @a = 1; END /*!100000 l; CREATE DATABASE p; BEGIN SET @b = 1; END */",
                 nullptr, kOracle},
        BodyCase{"oracle_exception_section_twice", "BEGIN NULL; EXCEPTION WHEN OTHERS THEN NULL; EXCEPTION WHEN OTHERS THEN NULL; END",
                 nullptr, kOracle},
        // Forms no server of this grammar writes: the default grammar's, routines declared in a
        // block, labels whose angles stand apart.
        BodyCase{"oracle_default_while", "WHILE 1 DO SET @x = 1; END WHILE", nullptr, kOracle},
        BodyCase{"oracle_default_label", "l: BEGIN SET @x = 1; END l", nullptr, kOracle},
        BodyCase{"oracle_declared_procedure", "DECLARE PROCEDURE p IS BEGIN CREATE DATABASE x; END; BEGIN p; END", nullptr, kOracle},
        BodyCase{"oracle_angles_apart", "< <l> > BEGIN SET @x = 1; END", nullptr, kOracle},
        BodyCase{"oracle_handler_before_variable", "DECLARE CONTINUE HANDLER FOR SQLEXCEPTION NULL; a INT; BEGIN NULL; END", nullptr, kOracle},
        // The forms of that grammar read in the default one, as a server that refused the mode
        // reads them: refused whole, where they were cut before the block's end.
        BodyCase{"oracle_forms_in_default_declare", "DECLARE a INT; BEGIN SET @a = 1; END", nullptr},
        BodyCase{"oracle_forms_in_default_label", "BEGIN <<l>> BEGIN SET @a = 1; END; SET @b = 1; END", nullptr},
        BodyCase{"oracle_forms_in_default_elsif", "BEGIN IF 1 THEN SET @a = 1; ELSIF 2 THEN BEGIN SET @a = 2; END; END IF; END", nullptr},
        BodyCase{"oracle_forms_in_default_exception", "BEGIN SET @a = 1; EXCEPTION WHEN OTHERS THEN BEGIN SET @a = 2; END; END", nullptr}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST(TriggerBodyHeaderTest, OnlyAWholeHeaderIsTakenAndTheStatementIsRebuiltFromItsParts)
{
    for (const char* text : {"CREATE TRIGGER tr BEFORE INSERT ON t SET @x = 1",
                             "CREATE TRIGGER tr; CREATE DATABASE x; -- FOR EACH ROW SET @x = 1",
                             "CREATE TRIGGER `FOR EACH ROW` BEFORE INSERT ON t SET @x = 1", "",
                             "CREAUE DEFINER=`root`@`localhost` TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
                             "CREATE DEFINER=`root`@`localhost` DEFINER=`a`@`b` TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
                             "CREATE DEFINER=`root` `x` TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
                             "CREATE TRIGGER tr BEFORE INSERT t FOR EACH ROW SET @x = 1",
                             "CREATE TRIGGER tr DURING INSERT ON t FOR EACH ROW SET @x = 1",
                             "system touch /tmp/x\nCREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
                             "CREATE /*!99999 DEFINER=`a`@`b` */ TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1"}) {
        triggerbody::Trigger trigger;
        EXPECT_FALSE(triggerbody::Read(QString::fromUtf8(text), sqllex::Characters::Unicode(), {}, kAsTheyStand, &trigger).isEmpty()) << text;
    }
    triggerbody::Trigger trigger;
    // The road of the MySQL 8.0 dictionary writes the table name bare and two blanks apart.
    ASSERT_TRUE(triggerbody::Read(QStringLiteral("CREATE TRIGGER `tr`  BEFORE  INSERT ON t1 FOR EACH ROW SET @x = 1;SELECT 2"), sqllex::Characters::Unicode(),
                                  {}, kAsTheyStand, &trigger)
                    .isEmpty());
    EXPECT_EQ(triggerbody::StatementOf(trigger), QStringLiteral("CREATE TRIGGER `tr` BEFORE INSERT ON `t1` FOR EACH ROW SET @x = 1"));
    EXPECT_TRUE(trigger.textAfterBody);
    ASSERT_TRUE(triggerbody::Read(QStringLiteral("CREATE DEFINER='a''b'@'%' TRIGGER d.tr after update ON d.`t``x` "
                                                 "FOR EACH ROW FOLLOWS \"o\" SET @x = 1"),
                                  sqllex::Characters::Unicode(), sqllex::ModeOfSqlMode(1 << 2), kAsTheyStand, &trigger)
                    .isEmpty());
    EXPECT_EQ(triggerbody::StatementOf(trigger),
              QStringLiteral("CREATE DEFINER=`a'b`@`%` TRIGGER `tr` AFTER UPDATE ON `t``x` FOR EACH ROW FOLLOWS `o` SET @x = 1"));
    EXPECT_FALSE(trigger.textAfterBody);
    // A bare host comes with its "@" as one token.
    ASSERT_TRUE(triggerbody::Read(QStringLiteral("CREATE DEFINER=root@192.168.0.1 TRIGGER tr BEFORE INSERT ON t FOR EACH ROW DO 1"), sqllex::Characters::Unicode(), {},
                                  kAsTheyStand, &trigger)
                    .isEmpty());
    EXPECT_EQ(triggerbody::StatementOf(trigger),
              QStringLiteral("CREATE DEFINER=`root`@`192.168.0.1` TRIGGER `tr` BEFORE INSERT ON `t` FOR EACH ROW DO 1"));
    // A MariaDB role is named alone, and stays a role.
    ASSERT_TRUE(triggerbody::Read(QStringLiteral("CREATE DEFINER=approle TRIGGER tr BEFORE INSERT ON t FOR EACH ROW DO 1"),
                                  sqllex::Characters::Unicode(), {}, kAsTheyStand, &trigger)
                    .isEmpty());
    EXPECT_TRUE(trigger.definerIsRole);
    EXPECT_EQ(triggerbody::StatementOf(trigger), QStringLiteral("CREATE DEFINER=`approle` TRIGGER `tr` BEFORE INSERT ON `t` FOR EACH ROW DO 1"));
}

// A trigger is made only where each statement of its body acts on rows: those of the databases
// the save wrote (which the names' own judge sees to), the body's variables and the session's user
// variables. Any other statement is refused and named, wherever it stands in the body and whichever
// of its executable comments a reader runs.
TEST(TriggerBodyKindsTest, OnlyStatementsThatActOnRowsAreMade)
{
    const struct {
        const char* body;
        const char* refused;  // what the reason names; nullptr where made
        qint64 sqlMode = -1;
    } cases[] = {
        // Rows, variables and flow control.
        {"INSERT INTO log VALUES (NEW.i)", nullptr},
        {"REPLACE log SET i = NEW.i", nullptr},
        {"UPDATE cnt SET n = n + 1 WHERE i = NEW.i", nullptr},
        {"DELETE FROM log WHERE i = OLD.i", nullptr},
        {"SET NEW.a = 1, @b := NEW.a, @`c` = 2, @'d' = 3, NEW.`e` = (SELECT MAX(i) FROM t)", nullptr},
        {"SELECT COUNT(*), MAX(i) INTO @n, @m FROM log WHERE i IN (SELECT i FROM t)", nullptr},
        {"WITH c AS (SELECT 1 AS x) SELECT x INTO @x FROM c", nullptr},
        {"DO IF(NEW.id > 0, 1, 0)", nullptr},
        {"SET NEW.\"s\" = 1, \"n\" = 2", "sets \"n\"", 4},  // ANSI_QUOTES: names
        {"BEGIN DECLARE n, max_connections INT DEFAULT 0; DECLARE c CURSOR FOR SELECT i FROM t;\n"
         "DECLARE CONTINUE HANDLER FOR NOT FOUND SET n = -1;\n"
         "SET n = 1, max_connections = 2; OPEN c; l: LOOP FETCH c INTO n; IF n < 0 THEN LEAVE l; END IF; ITERATE l; END LOOP;\n"
         "CLOSE c; FOR i IN 1..3 DO SET n = n + i; END FOR; WHILE n > 0 DO SET n = n - 1; END WHILE;\n"
         "CASE WHEN n = 0 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; ELSE RESIGNAL; END CASE;\n"
         "GET DIAGNOSTICS @rows = ROW_COUNT; END",
         nullptr},
        {"IF NEW.a THEN SET NEW.b = 1; ELSEIF NEW.a IS NULL THEN SET @b = 2; ELSE REPEAT SET @i = @i + 1; UNTIL @i > 3 END REPEAT; "
         "END IF",
         nullptr},
        // Server variables of every scope, and the session's settings.
        {"SET GLOBAL init_connect = 'UPDATE other.cnt SET n = n + 1'", "sets GLOBAL init_connect"},
        {"SET @@global.max_connections = 77", "sets @@global.max_connections"},
        {"SET @x = 1, @@max_connections = 77", "sets @@max_connections"},
        {"SET SESSION sql_log_bin = 0", "sets SESSION sql_log_bin"},
        {"SET LOCAL foreign_key_checks = 0", "sets LOCAL foreign_key_checks"},
        {"SET PERSIST general_log_file = '/tmp/x'", "sets PERSIST general_log_file"},
        {"SET sql_mode = ''", "sets sql_mode"},
        {"SET NAMES latin1", "sets NAMES latin1"},
        {"SET PASSWORD = PASSWORD('x')", "sets PASSWORD"},
        {"SET ROLE admin", "sets ROLE admin"},
        {"SET TRANSACTION READ ONLY", "sets TRANSACTION READ ONLY"},
        {"SET STATEMENT max_statement_time = 1 FOR DELETE FROM log", "sets STATEMENT max_statement_time"},
        {"SET OLD.a.b = 1", "sets OLD.a.b"},
        // A variable declared in an inner block only: outside it the name is the server's.
        {"BEGIN BEGIN DECLARE wait_timeout INT; END; SET wait_timeout = 1; END", "sets wait_timeout"},
        // Files, routines, statement texts, accounts, objects and the server itself.
        {"SELECT NEW.i INTO OUTFILE '/tmp/x'", "writes a file on the server's machine"},
        {"SELECT NEW.i INTO DUMPFILE '/tmp/x'", "writes a file on the server's machine"},
        {"CALL p(NEW.i)", "calls a procedure"},
        {"BEGIN PREPARE s FROM @q; EXECUTE s; END", "runs a statement built from text"},
        {"LOAD DATA INFILE '/tmp/x' INTO TABLE log", "loads a file"},
        {"GRANT ALL ON *.* TO x", "changes the server's accounts or objects"},
        {"CREATE USER x", "changes the server's accounts or objects"},
        {"DROP TABLE other.log", "changes the server's accounts or objects"},
        {"FLUSH PRIVILEGES", "is a statement of the kind FLUSH"},
        {"KILL 1", "is a statement of the kind KILL"},
        {"TRUNCATE TABLE log", "is a statement of the kind TRUNCATE"},
        {"LOCK TABLES log WRITE", "is a statement of the kind LOCK"},
        {"INSTALL PLUGIN x SONAME 'x.so'", "is a statement of the kind INSTALL"},
        // Wherever it stands: in a block, a branch, a handler, an executable comment.
        {"BEGIN SET NEW.a = 1; IF NEW.a THEN CALL p(); END IF; END", "\"CALL p()\" calls a procedure"},
        {"BEGIN DECLARE EXIT HANDLER FOR SQLEXCEPTION SET GLOBAL max_connections = 1; SET @a = 1; END", "sets GLOBAL"},
        {"SET @a = 1 /*!99999 , GLOBAL max_connections = 77 */", "sets GLOBAL max_connections"},
        {"SET /*!50000 GLOBAL */ max_connections = 77", "max_connections"},
        // sql_mode ORACLE's assignments.
        {"BEGIN :NEW.a := 1; END", nullptr, 8858427918},
        {"DECLARE n INT; BEGIN n := 1; NULL; END", nullptr, 8858427918},
        {"BEGIN max_connections := 1; END", "sets max_connections", 8858427918},
    };
    for (const auto& c : cases) {
        const QString statement = QString::fromUtf8(kHeader) + QString::fromUtf8(c.body);
        triggerbody::Trigger trigger;
        const sqllex::Mode mode = sqllex::ModeOfSqlMode(c.sqlMode);
        ASSERT_EQ(triggerbody::Read(statement, sqllex::Characters::Unicode(), mode, kAsTheyStand, &trigger), QString()) << c.body;
        const QString why = triggerbody::WhyBeyondRows(trigger.body, sqllex::Characters::Unicode(), mode);
        if (!c.refused) {
            EXPECT_EQ(why, QString()) << c.body;
            continue;
        }
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.refused)) && why.contains("beyond the rows of the databases this save wrote"))
            << c.body << "\n" << why.toStdString();
    }
}

} // namespace
