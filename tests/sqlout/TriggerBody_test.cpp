// A recovered trigger statement read into its parts: the body ends where the server ends it, so
// that text after it never reaches a server as statements of its own, and it is taken only when
// every server version and the command-line client read it as one statement.

#include "sqlout/TriggerBody.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

const char* const kHeader = "CREATE DEFINER=`root`@`localhost` TRIGGER `tr` BEFORE INSERT ON `t` FOR EACH ROW ";

struct BodyCase {
    const char* name;
    const char* body;      // follows kHeader
    const char* kept;      // the body as kept; nullptr when the trigger is refused
    qint64 sqlMode = -1;
};

class TriggerBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(TriggerBodyTest, KeepsTheTextUpToTheBodysEnd)
{
    const BodyCase& c = GetParam();
    const QString statement = QString::fromUtf8(kHeader) + QString::fromUtf8(c.body);
    triggerbody::Trigger trigger;
    const QString why = triggerbody::Read(statement, sqllex::ModeOfSqlMode(c.sqlMode), &trigger);
    if (!c.kept) {
        EXPECT_FALSE(why.isEmpty()) << trigger.body.toStdString();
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
        BodyCase{"version_comment_left_open", "SET @x = 1 /*!50000 + 1", nullptr},
        // MariaDB runs /*!100000 yet skips /*!50700 (and /*!99999): only a body that is one
        // statement for every subset of its executable comments run is taken.
        BodyCase{"versions_mariadb_reads_apart", "SET @x = /*!50700 ' */ /*!100000 ' */ ' */ ; CREATE DATABASE pwn; -- '", nullptr},
        BodyCase{"version_and_mariadb_comment", "SET @x = /*!99999 ' */ /*M!100000 ' */ ' */ ; CREATE DATABASE pwn; -- '", nullptr},
        BodyCase{"nine_executable_comments", "SET @x = 1 /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/ /*! +1*/", nullptr},
        BodyCase{"eight_executable_comments", "SET @x = 1 /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! + 1*/",
                 "SET @x = 1 /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! */ /*! + 1*/"},
        BodyCase{"ansi_name_ends_in_backslash", "SET @x = \"a\\\"; CREATE DATABASE p; -- \"", nullptr, 1 << 2},
        BodyCase{"ansi_by_combination_mode", "SET @x = \"a\\\" \\! touch /tmp/x", nullptr, 262144},
        BodyCase{"both_modes_backslash_at_end", "SET NEW.s = CONCAT('x\\', \"y\\\")", nullptr, (1 << 2) | (1 << 20)},
        BodyCase{"ansi_name_as_label", "\"l\": BEGIN SET @x = 1; END \"l\"", nullptr, 1 << 2},
        BodyCase{"client_command_line", "BEGIN\nsystem touch /tmp/x;\nEND", nullptr},
        BodyCase{"client_source_line", "BEGIN\n  source /tmp/x.sql\nEND", nullptr},
        BodyCase{"client_backslash_command", "SET @x = 1 \\! touch /tmp/x", nullptr},
        BodyCase{"command_word_inside_string", "SET @x = '\nsystem touch /tmp/x'", "SET @x = '\nsystem touch /tmp/x'"}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST(TriggerBodyHeaderTest, OnlyAWholeHeaderIsTakenAndTheStatementIsRebuiltFromItsParts)
{
    for (const char* text : {"CREATE TRIGGER tr BEFORE INSERT ON t SET @x = 1",
                             "CREATE TRIGGER tr; CREATE DATABASE x; -- FOR EACH ROW SET @x = 1",
                             "CREATE TRIGGER `FOR EACH ROW` BEFORE INSERT ON t SET @x = 1", "",
                             "CREAUE DEFINER=`root`@`localhost` TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
                             "CREATE DEFINER=`root`@`localhost` DEFINER=`a`@`b` TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
                             "CREATE DEFINER=`root` TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
                             "CREATE TRIGGER tr BEFORE INSERT t FOR EACH ROW SET @x = 1",
                             "CREATE TRIGGER tr DURING INSERT ON t FOR EACH ROW SET @x = 1",
                             "system touch /tmp/x\nCREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
                             "CREATE /*!99999 DEFINER=`a`@`b` */ TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET @x = 1"}) {
        triggerbody::Trigger trigger;
        EXPECT_FALSE(triggerbody::Read(QString::fromUtf8(text), {}, &trigger).isEmpty()) << text;
    }
    triggerbody::Trigger trigger;
    // The road of the MySQL 8.0 dictionary writes the table name bare and two blanks apart.
    ASSERT_TRUE(triggerbody::Read(QStringLiteral("CREATE TRIGGER `tr`  BEFORE  INSERT ON t1 FOR EACH ROW SET @x = 1;SELECT 2"),
                                  {}, &trigger)
                    .isEmpty());
    EXPECT_EQ(triggerbody::StatementOf(trigger), QStringLiteral("CREATE TRIGGER `tr` BEFORE INSERT ON `t1` FOR EACH ROW SET @x = 1"));
    EXPECT_TRUE(trigger.textAfterBody);
    ASSERT_TRUE(triggerbody::Read(QStringLiteral("CREATE DEFINER='a''b'@'%' TRIGGER d.tr after update ON d.`t``x` "
                                                 "FOR EACH ROW FOLLOWS \"o\" SET @x = 1"),
                                  sqllex::ModeOfSqlMode(1 << 2), &trigger)
                    .isEmpty());
    EXPECT_EQ(triggerbody::StatementOf(trigger),
              QStringLiteral("CREATE DEFINER=`a'b`@`%` TRIGGER `tr` AFTER UPDATE ON `t``x` FOR EACH ROW FOLLOWS `o` SET @x = 1"));
    EXPECT_FALSE(trigger.textAfterBody);
    // A bare host comes with its "@" as one token.
    ASSERT_TRUE(triggerbody::Read(QStringLiteral("CREATE DEFINER=root@192.168.0.1 TRIGGER tr BEFORE INSERT ON t FOR EACH ROW DO 1"), {},
                                  &trigger)
                    .isEmpty());
    EXPECT_EQ(triggerbody::StatementOf(trigger),
              QStringLiteral("CREATE DEFINER=`root`@`192.168.0.1` TRIGGER `tr` BEFORE INSERT ON `t` FOR EACH ROW DO 1"));
}

} // namespace
