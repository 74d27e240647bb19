// Where a recovered trigger's body ends: the text a writer keeps of each statement, so that text
// after the body never reaches a server as statements of its own.

#include "sqlout/TriggerBody.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

const char* const kHeader = "CREATE DEFINER=`root`@`localhost` TRIGGER `tr` BEFORE INSERT ON `t` FOR EACH ROW ";

struct BodyCase {
    const char* name;
    const char* body;      // follows kHeader
    const char* kept;      // the body as kept; nullptr when the statement has no body that ends
    bool backslashEscapes = true;
};

class TriggerBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(TriggerBodyTest, KeepsTheTextUpToTheBodysEnd)
{
    const BodyCase& c = GetParam();
    const QString header = QString::fromUtf8(kHeader);
    const QString statement = header + QString::fromUtf8(c.body);
    const qsizetype length = triggerbody::StatementLength(statement, c.backslashEscapes);
    if (!c.kept) {
        EXPECT_EQ(length, -1) << statement.left(length).toStdString();
        return;
    }
    ASSERT_GE(length, header.size());
    EXPECT_EQ(statement.mid(header.size(), length - header.size()).toStdString(), c.kept);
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
        BodyCase{"follows_clause", "FOLLOWS `other` SET @x = 1; DO 2", "FOLLOWS `other` SET @x = 1"},
        // Both escape modes: a backslash before a quote hides the quote only where it escapes.
        BodyCase{"backslash_escapes", "SET @x = 'a\\'; DROP TABLE t; -- '", "SET @x = 'a\\'; DROP TABLE t; -- '"},
        BodyCase{"no_backslash_escapes", "SET @x = 'a\\'; DROP TABLE t; -- '", "SET @x = 'a\\'", false},
        BodyCase{"doubled_quote", "SET @x = 'it''s;'; DROP TABLE t", "SET @x = 'it''s;'"},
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
        BodyCase{"semicolon_in_expression", "SET @x = CASE WHEN 1 THEN 2; CREATE DATABASE x; END", nullptr},
        BodyCase{"cut_inside_executable_comment", "SET @x = 1 /*! ; CREATE DATABASE x */", nullptr},
        BodyCase{"open_quote", "SET @x = 'a", nullptr},
        BodyCase{"open_comment", "SET @x = 1 /* ", nullptr},
        BodyCase{"empty", "  -- nothing\n", nullptr},
        BodyCase{"only_semicolon", "; CREATE DATABASE x", nullptr}),
    [](const ::testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

TEST(TriggerBodyHeaderTest, AStatementWithoutItsHeaderHasNoBody)
{
    for (const char* text : {"CREATE TRIGGER tr BEFORE INSERT ON t SET @x = 1",
                             "CREATE TRIGGER tr; CREATE DATABASE x; -- FOR EACH ROW SET @x = 1",
                             "CREATE TRIGGER `FOR EACH ROW` BEFORE INSERT ON t SET @x = 1", ""})
        EXPECT_EQ(triggerbody::StatementLength(QString::fromUtf8(text), true), -1) << text;
    // The road of the MySQL 8.0 dictionary writes the table name bare and two blanks apart.
    const QString road8 = QStringLiteral("CREATE TRIGGER `tr`  BEFORE  INSERT ON t1 FOR EACH ROW SET @x = 1;SELECT 2");
    EXPECT_EQ(triggerbody::StatementLength(road8, true), road8.indexOf(QLatin1Char(';')));
}

} // namespace
