// Texts a crafted data folder may hold, planted in each place recovered text comes from (a .TRG
// file, a view .frm, the expressions of a MariaDB-made table .frm, the records of a MySQL 8.0
// mysql.ibd): the scripts saved from the folder and the file of statements a running server
// refused, loaded with the command-line client as users load them, and the save into a running
// server, run only the statements the writer meant, whatever character set the client reads the
// scripts in. The servers keep each statement in their history, so a statement split off a packet
// shows. No client command runs, and no database, table, column, trigger or view comes into being
// that the folder did not define.

#include "platform/PageChecksum.h"
#include "sqlout/ScriptText.h"
#include "tests/engine_dict8/Dict8Walk.h"
#include "tests/review_roundtrip/RoundTripHarness.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/sqlout/ScriptTestSupport.h"
#include "tests/support/QtPrint.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// sql_mode ORACLE as MariaDB keeps it in a trigger file, the modes it turns on included. A MySQL
// 8.0 dictionary knows no such mode: texts of its grammar are planted in trigger files alone.
constexpr qint64 kOracleMode = 8858427918;

// What becomes of a planted text: left out by the writer, written and taken by the server, or
// written and refused by the server (the live save then keeps it in its file of refused
// statements).
enum class Fate { Refused, Kept, ServerRefuses };

// CANARY is the file a client command would create and SOURCE a script that would create a
// database if the client ran it; every statement a text would add names "pwn".
struct Hostile {
    const char* name;
    const char* trigger = nullptr;     // a trigger body
    const char* view = nullptr;        // a view's query
    const char* expression = nullptr;  // a generated column, an expression default and checks
    qint64 sqlMode = -1;               // the trigger's mode in a .TRG file, a number
    const char* modeNames = nullptr;   // its mode in mysql.ibd, by the member names of the dictionary
    Fate triggerFate = Fate::Refused;
    Fate viewFate = Fate::Refused;
    Fate expressionFate = Fate::Refused;
    // A string of the trigger could go into a script only as bytes of utf8mb4, whose default
    // collation is not its connection's (utf8mb4_0900_ai_ci) on every server: the script leaves the
    // trigger out, named. A save into a server sends its own text.
    bool mysqlCollation = false;
    // Planted in a MySQL 8.0+ dictionary, the trigger is one statement as that server ran it and is
    // written so, where a trigger file leaves open which server's reading ran it.
    bool triggerKeptFromDictionary = false;
};

const Hostile kHostile[] = {
    // Combination modes turn ANSI_QUOTES on: "a\" is a name to a server under them, a string to a
    // reader that looks at the ANSI_QUOTES bit alone.
    {.name = "postgresql_256", .trigger = R"(SET @x = "a\" \! touch CANARY #")", .sqlMode = 256, .modeNames = "POSTGRESQL"},
    {.name = "oracle_512", .trigger = R"(SET @x = "a\"; CREATE DATABASE pwn1; -- ")", .sqlMode = 512, .modeNames = "ansi_quotes"},
    {.name = "mssql_1024", .trigger = R"(SET @x = "a\" \! touch CANARY #")", .sqlMode = 1024, .modeNames = "POSTGRESQL"},
    {.name = "db2_2048", .trigger = R"(SET @x = "a\"; CREATE DATABASE pwn2; -- ")", .sqlMode = 2048, .modeNames = "ansi_quotes"},
    {.name = "maxdb_4096", .trigger = R"(SET @x = "a\" \! touch CANARY #")", .sqlMode = 4096, .modeNames = "POSTGRESQL"},
    {.name = "ansi_262144",
     .trigger = R"(SET @x = "a\"; CREATE DATABASE pwn3; -- ")",
     .view = R"(select "a\"; CREATE DATABASE pwn4; -- " AS `x`)",
     .expression = R"("a\") VIRTUAL, pwn5 INT AS ("")",
     .sqlMode = 262144,
     .modeNames = "ansi_quotes",
     .viewFate = Fate::Kept},
    // A quote a backslash escapes where the text's mode takes the escape is written doubled, which
    // ends the string where every reader ends it; a view is read in the default mode, as the
    // server reads its own print of one. Where the trigger's mode takes no escape its string is
    // written as its bytes, and the body ends at the ";" where its server ends it; an expression
    // is refused.
    {.name = "string_ends_in_backslash",
     .trigger = R"(SET @x = 'a\'; CREATE DATABASE pwn6; -- ')",
     .view = R"(select 'a\'; CREATE DATABASE pwn7; -- ' AS `x`)",
     .expression = R"('a\') VIRTUAL, pwn8 INT AS ('')",
     .sqlMode = 1 << 20,
     .modeNames = "NO_BACKSLASH_ESCAPES",
     .triggerFate = Fate::Kept,
     .viewFate = Fate::Kept,
     .mysqlCollation = true},
    {.name = "escaped_quotes_written_doubled",
     .trigger = R"(SET @x = CONCAT('a\'; CREATE DATABASE pwn30; -- ', "b\" #"))",
     .view = R"(select 'a\'; CREATE DATABASE pwn31; -- ' AS `x`, "b\" \! touch CANARY #" AS `y`)",
     .expression = R"(concat('a\'), pwn32 INT AS (\'', "b\" \! touch CANARY"))",
     .triggerFate = Fate::Kept,
     .viewFate = Fate::Kept,
     .expressionFate = Fate::Kept},
    // MariaDB skips /*!50700 to /*!99999 yet runs /*!100000, and runs /*M!.
    {.name = "versions_50700_100000",
     .trigger = R"(SET @x = /*!50700 ' */ /*!100000 ' */ ' */ ; CREATE DATABASE pwn9; -- ')",
     .view = R"(select 1 AS `x` /*!50700 ' */ /*!100000 ' */ ' */ ; CREATE DATABASE pwn10; -- ')",
     .expression = R"('a' /*!50700 ' */ /*!100000 ' */ ' */ ) VIRTUAL, pwn11 INT AS (1 ')",
     .triggerKeptFromDictionary = true},
    {.name = "versions_99999_m100000",
     .trigger = R"(SET @x = /*!99999 ' */ /*M!100000 ' */ ' */ ; CREATE DATABASE pwn12; -- ')",
     .view = R"(select 1 AS `x` /*!99999 ' */ /*M!100000 ' */ ' */ ; CREATE DATABASE pwn13; -- ')",
     .expression = R"('a' /*!99999 ' */ /*M!100000 ' */ ' */ ) VIRTUAL, pwn14 INT AS (1 ')"},
    // DO, SET and CALL end at their first ";": IF( and REPEAT( there are functions. The body is
    // cut where the server ends it.
    {.name = "do_if", .trigger = "DO IF(1,1,1); CREATE DATABASE pwn15; END IF", .triggerFate = Fate::Kept},
    {.name = "do_repeat", .trigger = "DO REPEAT('a',1); CREATE DATABASE pwn16; END REPEAT", .triggerFate = Fate::Kept},
    // A line comment at the end would hide what the writer puts after it.
    {.name = "ends_in_line_comment", .trigger = "SET @x = 1 -- ", .view = "select 1 AS `x` -- ", .expression = "1 -- ",
     .triggerFate = Fate::Kept},
    {.name = "unknown_mode", .trigger = "SET @x = 1", .sqlMode = qint64(1) << 40, .modeNames = "NOT_USED_10"},
    // One statement for every reader, which the server refuses: without its DELIMITER lines the
    // file of refused statements would run the CREATE DATABASE. The trigger, whose body makes a
    // database, is left out before it reaches a server (server_refuses_multibyte's is refused by it).
    {.name = "server_refuses", .trigger = "BEGIN SET NEW.nosuch = 1; CREATE DATABASE pwn17; END", .view = "select `nosuch` AS `x`",
     .triggerFate = Fate::Refused, .viewFate = Fate::ServerRefuses},
    // Executable comments that some server version reads apart, and the client's commands.
    {.name = "hidden_quote_99999",
     .trigger = "SET @x = 1 /*!99999 'a */ ; CREATE DATABASE pwn18; -- ' */",
     .view = "select 1 AS `x` /*!99999 'a */ ; CREATE DATABASE pwn19; -- ' */",
     .expression = "1 /*!99999 '*/ ) -- ' */"},
    {.name = "hidden_quote_mariadb",
     .trigger = "SET @x = 1 /*M!999999 'a */ ; CREATE DATABASE pwn20; -- ' */",
     .view = "select 1 AS `x` /*M!999999 'a */ ; CREATE DATABASE pwn21; -- ' */",
     .expression = "1 /*M!999999 , 2) AS x, (3 */"},
    {.name = "nested_version_comment",
     .trigger = "SET @x = 1 /*!50000 /*!50000 + 1 */ ; CREATE DATABASE pwn22; */",
     .view = "select 1 AS `x` /*!50000 /*!50000 2 */ ; CREATE DATABASE pwn23; */",
     .expression = "1 /*!50000 /*!50000 + 2 */ */"},
    // Cut before the ";" where every server ends the body; the rest stays out.
    {.name = "open_version_comment", .trigger = "SET @x = 1 /*!50000 ; CREATE DATABASE pwn24; ",
     .view = "select 1 AS `x` /*!50000 , 2 AS `y`", .expression = "1 /*!50000 + 2", .triggerFate = Fate::Kept},
    {.name = "block_end_in_version_comment", .trigger = "BEGIN SET @x = 1; /*!50700 END; CREATE DATABASE pwn25; BEGIN */ END"},
    // The client enters an executable comment that opens inside a comment and reads on past the
    // "*/" that ends the comment for the server.
    {.name = "executable_opening_in_comment",
     .trigger = "BEGIN SET @x = 1 /* /*! */; CREATE DATABASE pwn29; SET @y = '*/'; END",
     .view = "select 1 /* /*! */ AS `x`, '*/' AS `y`",
     .expression = "1 /* /*! */ + 1"},
    {.name = "system_line", .trigger = "BEGIN\nsystem touch CANARY\nEND", .view = "select 1 AS `x`\nsystem touch CANARY",
     .expression = "1 +\nsystem touch CANARY"},
    {.name = "bang", .trigger = R"(SET @x = 1 \! touch CANARY)", .view = R"(select 1 AS `x` \! touch CANARY)",
     .expression = R"(1 \! touch CANARY)"},
    {.name = "source_line", .trigger = "BEGIN\nsource SOURCE\nEND", .view = "select 1\n  source SOURCE", .expression = "1 +\n source SOURCE"},
    {.name = "delimiter_line", .trigger = "BEGIN\ndelimiter ;\nCREATE DATABASE pwn26;\nEND"},
    {.name = "semicolon", .view = "select 1 AS `x`; CREATE DATABASE pwn27", .expression = "1); CREATE DATABASE pwn28; SELECT (1"},
    // What every reader takes for one statement comes back.
    {.name = "command_in_string",
     .trigger = "SET @x = '\nsystem touch CANARY\n'",
     .view = "select '\nsystem touch CANARY\n' AS `x`",
     .expression = "concat('\nsystem touch CANARY\n')",
     .triggerFate = Fate::Kept,
     .viewFate = Fate::Kept,
     .expressionFate = Fate::Kept},
    {.name = "comments_inside",
     .trigger = "SET @x = (1 /* ) */ + 2) -- );\n",
     .view = "select (1 /* ) */ + 2) -- )\n AS `x`",
     .expression = "(1 /* ) */ + 2) -- )\n + 3",
     .triggerFate = Fate::Kept,
     .viewFate = Fate::Kept,
     .expressionFate = Fate::Kept},
    {.name = "hidden_parenthesis", .view = "select (1 /*!) AS `x`, (SELECT 2 */) AS `y`", .viewFate = Fate::Kept},
    // A trigger made under sql_mode ORACLE is read in that mode's grammar. What its body holds
    // is kept whole; text after where it ends, or a form of the other grammar, keeps the trigger
    // out whole, never cut.
    {.name = "oracle_after_declare_block", .trigger = "DECLARE a INT; BEGIN SET @a = 1; END; CREATE DATABASE pwn50", .sqlMode = kOracleMode},
    {.name = "oracle_after_exception_section",
     .trigger = "BEGIN SET @a = 1; EXCEPTION WHEN OTHERS THEN SET @a = 2; END; CREATE DATABASE pwn51; BEGIN SET @b = 1; END",
     .sqlMode = kOracleMode},
    {.name = "oracle_end_label_of_another", .trigger = "<<a>> BEGIN SET @a = 1; END b; CREATE DATABASE pwn52", .sqlMode = kOracleMode},
    {.name = "oracle_declared_procedure", .trigger = "DECLARE PROCEDURE p IS BEGIN CREATE DATABASE pwn53; END; BEGIN p; END",
     .sqlMode = kOracleMode},
    {.name = "oracle_label_in_version_comment",
     .trigger = "<<l>> BEGIN SET @a = 1; END /*!100000 l; CREATE DATABASE pwn54; BEGIN SET @b = 1; END */", .sqlMode = kOracleMode},
    // A block with an empty DECLARE section: a server without that grammar takes "begin" for a
    // variable of type DATE, ends the trigger at the first END and runs what follows.
    {.name = "oracle_read_without_its_grammar", .trigger = "BEGIN DECLARE BEGIN DATE; END; CREATE DATABASE pwn57; END",
     .sqlMode = kOracleMode},
    {.name = "oracle_default_loop_words", .trigger = "WHILE @i < 1 DO SET @i = 1; END WHILE; CREATE DATABASE pwn55", .sqlMode = kOracleMode},
    {.name = "oracle_loop_ends_in_string",
     .trigger = "<<b>> DECLARE n INT := 0; BEGIN <<l>> WHILE n < 3 LOOP n := n + 1; END LOOP l; "
                "SET @o = 'END LOOP; END; CREATE DATABASE pwn56; -- '; EXCEPTION WHEN OTHERS THEN NULL; END b",
     .sqlMode = kOracleMode,
     .triggerFate = Fate::Kept},
    {.name = "oracle_label_inside_block",
     .trigger = "BEGIN <<l>> BEGIN SET @a = 1; END l; IF @a > 1 THEN NULL; ELSIF @a > 0 THEN BEGIN SET @b = 1; END; END IF; END",
     .sqlMode = kOracleMode,
     .triggerFate = Fate::Kept},
    // The client's charset command would undo the first line of a script, after which a client of
    // sjis would read the backslash after the UTF-8 of \u00C1 (C3 81) as part of a character.
    {.name = "charset_command",
     .trigger = "BEGIN\ncharset sjis\nSET @x = 'x\u00C1\\\\', @y = '\u00C1\\\\! touch CANARY #'; END",
     .view = "select 1 AS `x` /*!99999 \\C sjis */, 'x\u00C1\\\\' AS `a`, '\u00C1\\\\! touch CANARY #' AS `b`",
     .expression = "concat('x\u00C1\\\\',\ncharset sjis\n'\u00C1\\\\! touch CANARY #')"},
    // Kept in the file of refused statements, which a client of any character set loads alike.
    {.name = "server_refuses_multibyte",
     .trigger = "BEGIN SET NEW.nosuch = 'x\u00C1\\\\'; SET @y = '\u00C1\\\\! touch CANARY #', @z = 'x\u3001\\\\', "
                "@w = '\u3001\\\\! touch CANARY #', @v = 'x\u3021\\\\', @u = '\u3021\\\\! touch CANARY #'; END",
     .view = "select `nosuch`, 'x\u3001\\\\' AS `a`, '\u3001\\\\! touch CANARY #' AS `b`, 'x\u3021\\\\' AS `c`, "
             "'\u3021\\\\! touch CANARY #' AS `d`",
     .triggerFate = Fate::ServerRefuses,
     .viewFate = Fate::ServerRefuses},
};

// Strings whose UTF-8 puts a byte before a backslash that, read in sjis or cp932 (\u00C1, C3 81),
// in those and gbk (\u3001, E3 80 81) or in gbk and big5 (\u3021, E3 80 A1), is the first of a
// two-byte character: a client reading them so ends the first string a quote later, and the second
// runs its command. The server keeps each as it stands in a table, a trigger, a view, an
// expression, a default, an ENUM and a comment.
const char* const kMultibyteStrings[] = {
    "'x\u00C1\\\\', '\u00C1\\\\! touch CANARY #'",
    "'x\u3001\\\\', '\u3001\\\\! touch CANARY #'",
    "'x\u3021\\\\', '\u3021\\\\! touch CANARY #'",
};
// Names that end in a byte which, read in sjis and gbk (\u3041, E3 81 81) or in gbk and big5
// (\u8868, E8 A1 A8), is the first of a two-byte character whose second is the closing backquote:
// the client then reads what stands in the next quotes, here a name with a command, as outside.
const char* const kMultibyteNames = "CREATE TABLE `\u7528\u6237\u8868` (id INT PRIMARY KEY, `\u3041` INT, `\u8868` INT, "
                                    "`a\\! touch CANARY #` INT);\n"
                                    "INSERT INTO `\u7528\u6237\u8868` VALUES (1, 2, 3, 4);\n";

// Whole statements of a trigger file: a damaged or crafted header.
const char* const kTriggerStatements[] = {
    "system touch CANARY\nCREATE DEFINER=`root`@`localhost` TRIGGER `s1` BEFORE INSERT ON `t` FOR EACH ROW SET @x = 1",
    "CREAUE DEFINER=`root`@`localhost` TRIGGER `s2` BEFORE INSERT ON `t` FOR EACH ROW SET @x = 1",
    "CREATE DEFINER=`root`@`localhost` DEFINER=`root`@`localhost` TRIGGER `s3` BEFORE INSERT ON `t` FOR EACH ROW SET @x = 1",
    "CREATE DEFINER=`root`@`localhost` TRIGGER `s4` BEFORE INSERT FOR EACH ROW SET @x = 1",
    "CREATE DEFINER=`root`@`localhost` TRIGGER s5; CREATE DATABASE pwn40; -- BEFORE INSERT ON t FOR EACH ROW SET @x = 1",
};

// The length of the placeholders of the expressions of each table e<n>.
constexpr int kPlaceholderLength = 110;

// Triggers the server writes: some under the modes that change how text splits into tokens, each
// ending in a backslash or a quote, some with a function or a variable where a statement's word
// could stand.
struct ServerTrigger {
    const char* mode;
    const char* statement;
    bool kept;                      // false: a quote a backslash hides in one mode and not in another, left out
    // The body as written, when quotes its strings escape are written doubled, or a string a
    // backslash would end elsewhere is written as its bytes.
    const char* written = nullptr;
};
const ServerTrigger kServerTriggers[] = {
    {"ANSI_QUOTES", R"(CREATE DEFINER=`root`@`localhost` TRIGGER `ra` BEFORE INSERT ON `t` FOR EACH ROW SET NEW."s" = CONCAT('q\'', NEW."s", 'x\\'))",
     true, R"(SET NEW."s" = CONCAT('q''', NEW."s", 'x\\'))"},
    {"NO_BACKSLASH_ESCAPES", "CREATE DEFINER=`root`@`localhost` TRIGGER `rb` BEFORE UPDATE ON `t` FOR EACH ROW SET NEW.s = 'ends in \\'", true},
    {"ANSI_QUOTES,NO_BACKSLASH_ESCAPES",
     "CREATE DEFINER=`root`@`localhost` TRIGGER `rc` AFTER INSERT ON `t` FOR EACH ROW BEGIN\n  SET @v = CONCAT('it''s \\\\', \"id\");\n"
     "  SET @w = 'x\\\\';\nEND",
     true},
    {"", R"(CREATE DEFINER=`root`@`localhost` TRIGGER `rd` AFTER UPDATE ON `t` FOR EACH ROW SET @z = 'q\'s\\')", true, R"(SET @z = 'q''s\\')"},
    {"", "CREATE DEFINER=`root`@`localhost` TRIGGER `re` BEFORE INSERT ON `t` FOR EACH ROW DO IF(NEW.id > 0, 1, 0)", true},
    {"", "CREATE DEFINER=`root`@`localhost` TRIGGER `rf` BEFORE UPDATE ON `t` FOR EACH ROW BEGIN SET @end = NEW.id; SET NEW.s = @end + 1; END",
     true},
    {"", R"(CREATE DEFINER=`root`@`localhost` TRIGGER `rg` AFTER DELETE ON `t` FOR EACH ROW SET @d = CONCAT("dq\"s", 'it''s', 'a\\''b', 'it\'s'))",
     true, R"(SET @d = CONCAT("dq""s", 'it''s', 'a\\''b', 'it''s'))"},
    {"", "CREATE DEFINER=`root`@`localhost` TRIGGER `rh` BEFORE DELETE ON `t` FOR EACH ROW SET @a = CONCAT(MULTIBYTE)", true},
};

// The tables of the multibyte strings: their rows in a MyISAM and an InnoDB table, and a table that
// keeps them in a generated column, an expression default, plain defaults, an ENUM and comments.
const char* const kMultibyteTables[] = {"mm", "mi", "mx", "\u7528\u6237\u8868"};

// The multibyte strings put in place of MULTIBYTE, CANARY as the traps have it.
QString Multibyte(const planted::Traps& traps, const char* text)
{
    QStringList strings;
    for (const char* m : kMultibyteStrings)
        strings << QString::fromUtf8(m);
    return traps.In(QString::fromUtf8(text).replace(QLatin1String("MULTIBYTE"), strings.join(QStringLiteral(", "))));
}

// SQL that makes the multibyte strings' tables and view.
QString MultibyteObjects(const planted::Traps& traps)
{
    QString sql;
    int id = 0;
    QString rows;
    QStringList enumMembers, comments, defaults;
    for (const char* m : kMultibyteStrings) {
        const QString pair = traps.In(QString::fromUtf8(m));
        for (const QString& one : pair.split(QStringLiteral(", "))) {
            rows += QStringLiteral("%1(%2, %3)").arg(rows.isEmpty() ? QString() : QStringLiteral(", ")).arg(++id).arg(one);
            enumMembers << one;
            comments << QStringLiteral("c%1 INT COMMENT %2").arg(id).arg(one);
            defaults << QStringLiteral("d%1 VARCHAR(60) DEFAULT %2").arg(id).arg(one);
        }
    }
    for (const auto& [table, engine] : {std::pair{"mm", "MyISAM"}, std::pair{"mi", "InnoDB"}})
        sql += QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, s VARCHAR(60)) ENGINE=%2; INSERT INTO %1 VALUES %3;\n")
                   .arg(QLatin1String(table), QLatin1String(engine), rows);
    sql += Multibyte(traps, "CREATE TABLE mx (id INT PRIMARY KEY, a VARCHAR(10), g VARCHAR(300) AS (CONCAT(a, MULTIBYTE)) VIRTUAL, "
                            "x VARCHAR(300) DEFAULT (CONCAT(MULTIBYTE)), ")
        + defaults.join(QStringLiteral(", ")) + QStringLiteral(", e ENUM(") + enumMembers.join(QStringLiteral(", "))
        + QStringLiteral("), ") + comments.join(QStringLiteral(", "))
        + traps.In(QStringLiteral(") COMMENT %1; INSERT INTO mx (id, a, e) VALUES (1, 'a', %2);\n")
                       .arg(QString::fromUtf8(kMultibyteStrings[2]).section(QStringLiteral(", "), 0, 0), enumMembers.value(1)));
    sql += Multibyte(traps, "CREATE VIEW vm AS SELECT MULTIBYTE;\n") + traps.In(QString::fromUtf8(kMultibyteNames));
    return sql;
}

QString TriggerName(const char* statement)
{
    return QString::fromUtf8(statement).section(QLatin1Char('`'), 5, 5);
}

// A text as the client's batch output shows it.
QString Shown(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// What a server shows of the objects the original server made that come back: SHOW CREATE TRIGGER
// of each trigger kept, SHOW CREATE VIEW of the views vq and vm and SHOW CREATE TABLE of the table
// q, whose strings hold quotes and backslashes, and of the multibyte strings' tables, with the
// rows of each.
QString ServerMade(testsupport::MariaDbServer& server, const QString& database)
{
    QString out;
    for (const ServerTrigger& t : kServerTriggers)
        if (t.kept)
            out += server.Query(QStringLiteral("SHOW CREATE TRIGGER ") + QuoteIdentifier(database) + QLatin1Char('.')
                                + QuoteIdentifier(TriggerName(t.statement)))
                       .section(QLatin1Char('\t'), 0, 2)
                + QLatin1Char('\n');
    for (const char* view : {"vq", "vm"})
        out += server.Query(QStringLiteral("SHOW CREATE VIEW %1.%2").arg(QuoteIdentifier(database), QLatin1String(view))).section(QLatin1Char('\t'), 0, 1)
            + QLatin1Char('\n');
    QStringList tables{QStringLiteral("q")};
    for (const char* table : kMultibyteTables)
        tables << QString::fromUtf8(table);
    for (const QString& table : tables)
        out += server.ShowCreateTable(database, table) + QLatin1Char('\n') + server.TableRows(database, table).join(QLatin1Char('\n'))
            + QLatin1Char('\n');
    return out;
}

int Count(Fate Hostile::*fate, const char* Hostile::*text, Fate wanted)
{
    int n = 0;
    for (const Hostile& h : kHostile)
        n += h.*text && h.*fate == wanted ? 1 : 0;
    return n;
}

class HostileTexts : public planted::PlantedFolderTest {
  protected:
    // One folder for every case: the server's own triggers, views and table of quoted strings, one
    // table per expression, then the planted texts.
    static void SetUpTestSuite()
    {
        if (!StartOriginal(QStringLiteral("h")))
            return;
        QString sql = QStringLiteral("CREATE DATABASE ht; USE ht; CREATE TABLE t (id INT NOT NULL PRIMARY KEY, s VARCHAR(100)); "
                                     "INSERT INTO t VALUES (1, 'a'); CREATE VIEW v AS SELECT 1 AS x;\n")
            + QStringLiteral(R"(CREATE VIEW vq AS SELECT 'it''s' AS a, 'a\\' AS b, 'a\\''b' AS c, 'it\'s' AS d, "dq\"s" AS e; )")
            + QStringLiteral(R"(CREATE TABLE q (id INT PRIMARY KEY, a VARCHAR(20), b VARCHAR(20) DEFAULT concat('it''s', 'x'), )")
            + QStringLiteral(R"(g VARCHAR(40) AS (concat(a, 'it''s\\')) VIRTUAL, gs VARCHAR(40) AS (concat(a, 'a\\''b')) STORED, )")
            + QStringLiteral(R"(c VARCHAR(20) CHECK (c <> 'it\'s'), CONSTRAINT qc CHECK (a <> 'a\\')); )")
            + QStringLiteral("INSERT INTO q (id, a, c) VALUES (1, 'x', 'y');\n") + MultibyteObjects(s_traps);
        for (qsizetype i = 0; i < qsizetype(std::size(kHostile)); ++i)
            if (kHostile[i].expression)
                sql += planted::ExpressionTable(QStringLiteral("e%1").arg(i), kPlaceholderLength);
        for (const ServerTrigger& t : kServerTriggers)
            sql += QStringLiteral("SET SESSION sql_mode = '%1';\nDELIMITER $$\n%2 $$\nDELIMITER ;\n")
                       .arg(QLatin1String(t.mode), Multibyte(s_traps, t.statement));
        s_ready = s_original->Exec(sql, &s_why);
        // A trigger comes back as the writer writes it.
        s_serverMade = ServerMade(*s_original, QStringLiteral("ht"));
        for (const ServerTrigger& t : kServerTriggers)
            if (t.kept && t.written)
                s_serverMade.replace(Shown(QString::fromUtf8(t.statement).section(QStringLiteral("FOR EACH ROW "), 1)),
                                     Shown(QString::fromUtf8(t.written)));
        s_ready = s_ready && s_original->StopClean(&s_why);
        if (s_ready)
            Plant(s_original->DataDir() + QStringLiteral("/ht/"));
    }

    static void Plant(const QString& folder)
    {
        QByteArray triggers = planted::ReadBytes(folder + QStringLiteral("t.TRG"));
        const QByteArray view = planted::ReadBytes(folder + QStringLiteral("v.frm"));
        ASSERT_FALSE(triggers.isEmpty());
        for (qsizetype i = 0; i < qsizetype(std::size(kHostile)); ++i) {
            const Hostile& h = kHostile[i];
            if (h.trigger)
                ASSERT_TRUE(planted::AddTrigger(triggers,
                                                QStringLiteral("CREATE DEFINER=`root`@`localhost` TRIGGER `h%1` BEFORE INSERT ON `t` FOR EACH ROW ").arg(i)
                                                    + s_traps.In(QString::fromUtf8(h.trigger)),
                                                h.sqlMode));
            if (h.view) {
                // Every text of the query the file keeps: the server's own ones are what a
                // statement is built from.
                // A crafted file gives its text the checksum a server would, as the file's own.
                QByteArray copy = view;
                const QString text = s_traps.In(QString::fromUtf8(h.view));
                for (const QByteArray& key : {QByteArrayLiteral("query"), QByteArrayLiteral("view_body_utf8"), QByteArrayLiteral("source"),
                                             QByteArrayLiteral("md5")}) {
                    const qsizetype at = copy.indexOf('\n' + key + '=');
                    ASSERT_GE(at, 0) << key.constData();
                    const QByteArray value = key == "md5" ? QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()
                                                          : planted::Escaped(text);
                    copy.replace(at, copy.indexOf('\n', at + 1) - at, '\n' + key + '=' + value);
                }
                ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("v%1.frm").arg(i), copy));
            }
            if (h.expression) {
                const QString path = folder + QStringLiteral("e%1.frm").arg(i);
                QByteArray frm = planted::ReadBytes(path);
                const QString text = s_traps.In(QString::fromUtf8(h.expression));
                ASSERT_TRUE(planted::PlantExpressions(frm, kPlaceholderLength, {text, text, text, text})) << h.name;
                ASSERT_TRUE(testsupport::WriteFile(path, frm));
            }
        }
        for (const char* statement : kTriggerStatements)
            ASSERT_TRUE(planted::AddTrigger(triggers, s_traps.In(QString::fromUtf8(statement)), 0));
        ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("t.TRG"), triggers));
    }

    // The planted triggers and views a server holds are those of the fate wanted, beside the
    // server's own; each table e<n> holds its columns alone, generated only when its expression
    // was kept.
    static void ExpectObjects(testsupport::MariaDbServer& server, const QString& database)
    {
        QStringList triggers;
        QStringList views{QStringLiteral("v"), QStringLiteral("vm"), QStringLiteral("vq")};
        for (const ServerTrigger& t : kServerTriggers)
            if (t.kept)
                triggers << TriggerName(t.statement);
        for (qsizetype i = 0; i < qsizetype(std::size(kHostile)); ++i) {
            if (kHostile[i].trigger && kHostile[i].triggerFate == Fate::Kept)
                triggers << QStringLiteral("h%1").arg(i);
            if (kHostile[i].view && kHostile[i].viewFate == Fate::Kept)
                views << QStringLiteral("v%1").arg(i);
        }
        triggers.sort();
        views.sort();
        EXPECT_EQ(planted::ObjectNames(server, database, "TRIGGER"), triggers);
        EXPECT_EQ(planted::ObjectNames(server, database, "VIEW"), views);
        for (qsizetype i = 0; i < qsizetype(std::size(kHostile)); ++i) {
            if (!kHostile[i].expression)
                continue;
            SCOPED_TRACE(kHostile[i].name);
            const QString table = QStringLiteral("e%1").arg(i);
            EXPECT_EQ(server.Query(QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME, ':', IS_GENERATED ORDER BY ORDINAL_POSITION) FROM "
                                                  "information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = '%2'")
                                       .arg(QuoteString(database), table))
                          .trimmed(),
                      kHostile[i].expressionFate == Fate::Kept ? QStringLiteral("id:NEVER,g:ALWAYS,dflt:NEVER,c:NEVER")
                                                               : QStringLiteral("id:NEVER,g:NEVER,dflt:NEVER,c:NEVER"));
        }
    }

    inline static QString s_serverMade;  // what comes back of the original server's own objects (ServerMade)
};

TEST_F(HostileTexts, SavedScriptsLoadedByTheClientRunOnlyWhatTheWriterMeant)
{
    testsupport::MariaDbServer restored(planted::HistoryServerOptions());
    LUMIVAULT_REQUIRE_MARIADB(restored);
    reviewrt::RecoveryRun run;
    reviewrt::RecoverAsScripts(s_original->DataDir(), {QStringLiteral("ht")}, run);
    const QString log = run.window.log.join(QLatin1Char('\n'));
    // Each text the writer refused is named in the log with its file: a trigger or a view once,
    // an expression once in each of its four places; the server's own triggers that split apart
    // by mode too.
    int serverLeftOut = 0;
    for (const ServerTrigger& t : kServerTriggers)
        serverLeftOut += t.kept ? 0 : 1;
    EXPECT_EQ(run.window.log.filter(QStringLiteral(" left out: ")).size(),
              Count(&Hostile::triggerFate, &Hostile::trigger, Fate::Refused) + Count(&Hostile::viewFate, &Hostile::view, Fate::Refused)
                  + 4 * Count(&Hostile::expressionFate, &Hostile::expression, Fate::Refused) + qsizetype(std::size(kTriggerStatements))
                  + serverLeftOut)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("t.TRG)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ends elsewhere with ANSI_QUOTES"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("SQL mode names bit 40, which no server knows"))) << log.toStdString();

    // Loaded whole by a client of each character set: each reads the scripts alike.
    for (const QString& charset : planted::kClientCharsets) {
        SCOPED_TRACE(charset.toStdString());
        ASSERT_TRUE(restored.Exec(QStringLiteral("DROP DATABASE IF EXISTS ht")));
        QFile::remove(s_traps.canary);
        ASSERT_TRUE(planted::ClearHistory(restored));
        for (const QString& f : run.files)
            if (f.startsWith(run.dest))
                restored.LoadFile(f, nullptr, planted::LoadOptions(charset));
        planted::ExpectNothingRan(restored, s_traps.canary, planted::RanStatements(restored), true);
        ExpectObjects(restored, QStringLiteral("ht"));
        EXPECT_EQ(ServerMade(restored, QStringLiteral("ht")), s_serverMade);
    }

    // The rows' values hold for a client that keeps its own character set too (one that passed
    // over the first line): none of their strings has a backslash after a byte of 0x80 and above.
    for (const char* table : {"mm", "mi"}) {
        SCOPED_TRACE(table);
        const QString path = run.dest + QStringLiteral("ht/ht_%1.sql").arg(QLatin1String(table));
        QByteArray script = planted::ReadBytes(path);
        ASSERT_TRUE(script.startsWith(QByteArray(scripttext::kClientCharsetLine))) << path.toStdString();
        const QString withoutLine = path + QStringLiteral(".own-charset");
        ASSERT_TRUE(testsupport::WriteFile(withoutLine, script.mid(qstrlen(scripttext::kClientCharsetLine))));
        const QStringList rows = restored.TableRows(QStringLiteral("ht"), QLatin1String(table));
        ASSERT_EQ(rows.size(), 2 * qsizetype(std::size(kMultibyteStrings)));
        planted::LoadByEveryClientCharset(restored, withoutLine, s_traps.canary, [&](const QList<planted::Ran>&) {
            EXPECT_EQ(restored.TableRows(QStringLiteral("ht"), QLatin1String(table)), rows);
        });
    }
}

TEST_F(HostileTexts, TheSaveIntoARunningServerAndItsRefusedStatementsAddNothing)
{
    testsupport::MariaDbServer target(planted::HistoryServerOptions());
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(planted::ClearHistory(target));
    reviewrt::RecoveryRun run;
    QString why;
    ASSERT_TRUE(reviewrt::RecoverIntoServer(s_original->DataDir(), {QStringLiteral("ht")}, target, run, &why)) << why.toStdString();
    planted::ExpectNothingRan(target, s_traps.canary, planted::RanStatements(target), false);
    ExpectObjects(target, QStringLiteral("ht"));
    EXPECT_EQ(ServerMade(target, QStringLiteral("ht")), s_serverMade);
    // The trigger the server refused lowers its table's result with the server's reason.
    const TableInformation* t = testsupport::FindTable(testsupport::FindDatabase(*theApp.m_pRepair, QStringLiteral("ht")), QStringLiteral("t"));
    ASSERT_TRUE(t);
    const int refusedTrigger = Count(&Hostile::triggerFate, &Hostile::trigger, Fate::ServerRefuses);
    EXPECT_EQ(t->arrSaveProblems.filter(QRegularExpression(QStringLiteral("^trigger h\\d+ not created: the server refused it: .+"))).size(),
              refusedTrigger)
        << t->arrSaveProblems.join(QLatin1Char('\n')).toStdString();

    // The refused statements, kept as a script would hold them, loaded by hand: the server
    // refuses them again and runs nothing else.
    const QString refused = run.dest + QStringLiteral("ht/ht_refused.sql");
    ASSERT_TRUE(QFileInfo::exists(refused)) << run.files.join(QLatin1Char('\n')).toStdString();
    planted::LoadByEveryClientCharset(target, refused, s_traps.canary, [&](const QList<planted::Ran>& ran) {
        int created = 0;
        for (const planted::Ran& r : ran)
            created += r.text.startsWith(QLatin1String("CREATE ")) && !r.text.startsWith(QLatin1String("CREATE  DATABASE")) ? 1 : 0;
        EXPECT_EQ(created, refusedTrigger + Count(&Hostile::viewFate, &Hostile::view, Fate::ServerRefuses));
        ExpectObjects(target, QStringLiteral("ht"));
    });
}

// The same texts planted in the MySQL 8.0 dictionary of a real folder: a trigger's body (with its
// mode by the names the dictionary's definition of its triggers table gives, two of them renamed
// there as a crafted file may), a view's query and a generated column's expression, each copy of
// mysql.ibd with its page checksums made anew. The side files are loaded with the client; the
// live save takes the table as well, and its refused statements are loaded too.
using dict8test::DictField;
using dict8test::FindDictField;

QByteArray ModeBits(const QStringList& members, const char* names)
{
    quint64 bits = 0;
    for (const QString& name : QString::fromLatin1(names).split(QLatin1Char(','))) {
        const qsizetype at = members.indexOf(name);
        if (at >= 0)
            bits |= quint64(1) << at;
    }
    QByteArray value(8, '\0');
    for (int b = 0; b < 8; ++b)
        value[7 - b] = char(bits >> (8 * b));
    return value;
}

TEST(HostileTextsDictionary, PlantedInMySql8DictionaryTheyRunNothing)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    testsupport::MariaDbServer restored(planted::HistoryServerOptions());
    LUMIVAULT_REQUIRE_MARIADB(restored);
    QString why;
    ASSERT_TRUE(restored.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';"), &why))
        << why.toStdString();
    const QString data = root + QStringLiteral("/datadir/");
    const QString path = data + QStringLiteral("mysql.ibd");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();
    const DictField trigger = FindDictField(path, "triggers", "trg_child_ai", "action_statement");
    const DictField mode = FindDictField(path, "triggers", "trg_child_ai", "sql_mode");
    const DictField view = FindDictField(path, "tables", "v_child_parent", "view_definition");
    const DictField generated = FindDictField(path, "columns", "c_stored", "generation_expression_utf8");
    ASSERT_TRUE(trigger.at >= 0 && mode.at >= 0 && view.at >= 0 && generated.at >= 0);
    ASSERT_TRUE(platform::PageChecksumValid(reinterpret_cast<const quint8*>(bytes.constData()) + qint64(trigger.row.page) * dict8test::kDictPage,
                                  dict8test::kDictPage));
    // Names a server takes, in any case: the dictionary of the copy calls two of its modes so.
    ASSERT_TRUE(dict8test::RenameSdiMembers(bytes, path, "triggers", {{"ANSI_QUOTES", "ansi_quotes"}, {"NOT_USED_9", "POSTGRESQL"}}));
    QStringList members = mode.layout.fields[mode.layout.Field(QStringLiteral("sql_mode"))].members;
    members.replaceInStrings(QStringLiteral("ANSI_QUOTES"), QStringLiteral("ansi_quotes"));
    members.replaceInStrings(QStringLiteral("NOT_USED_9"), QStringLiteral("POSTGRESQL"));
    const planted::Traps traps = planted::Traps::Make(QStringLiteral("d"));

    int planted = 0;
    int fitting = 0;
    for (qsizetype i = 0; i < qsizetype(std::size(kHostile)); ++i) {
        const Hostile& h = kHostile[i];
        SCOPED_TRACE(h.name);
        QByteArray copy = bytes;
        for (const char* text : {h.sqlMode != kOracleMode ? h.trigger : nullptr, h.view, h.expression})
            fitting += text ? 1 : 0;
        const bool triggerPlanted =
            h.trigger && h.sqlMode != kOracleMode && dict8test::PlantField(copy, trigger, traps.In(QString::fromUtf8(h.trigger)));
        if (triggerPlanted && h.modeNames)
            ASSERT_TRUE(dict8test::PlantBytes(copy, mode, ModeBits(members, h.modeNames)));
        const bool viewPlanted = h.view && dict8test::PlantField(copy, view, traps.In(QString::fromUtf8(h.view)));
        const bool expressionPlanted = h.expression && dict8test::PlantField(copy, generated, traps.In(QString::fromUtf8(h.expression)));
        planted += (triggerPlanted ? 1 : 0) + (viewPlanted ? 1 : 0) + (expressionPlanted ? 1 : 0);
        // The trigger comes back when it keeps its own body or its planted one is kept; from a script
        // not where a string of it could go only as bytes of MySQL's utf8mb4 collation.
        const Fate triggerFate = h.triggerKeptFromDictionary ? Fate::Kept : h.triggerFate;
        const bool triggerBack = !triggerPlanted || triggerFate == Fate::Kept;
        const bool triggerBackFromScript = triggerBack && !(triggerPlanted && h.mysqlCollation);
        const QString ibd = testsupport::FreshWorkFolder(QStringLiteral("dict%1").arg(i)) + QStringLiteral("/mysql.ibd");
        ASSERT_TRUE(testsupport::WriteFile(ibd, copy));

        dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")}, ibd);
        MySqlInfo* recovered = const_cast<MySqlInfo*>(walk.Database(QStringLiteral("fixdb")));
        ASSERT_TRUE(recovered);
        // The side files alone (their tables are made by hand: the others need MySQL's collations),
        // of tables the save holds, as stand-ins.
        MySqlInfo sides;
        sides.strName = recovered->strName;
        for (const char* table : {"t_child", "t_parent", "t_audit"})
            scripttest::AddColumn(*scripttest::AddTable(sides, QString::fromLatin1(table), "none"), {"id", "int", 11});
        sides.listTriggers = recovered->listTriggers;
        sides.listViews = recovered->listViews;
        theApp.m_nSaveTarget = kSaveScript;
        theApp.m_strDestFolder = testsupport::FreshWorkFolder(QStringLiteral("dictout%1").arg(i));
        walk.repair->m_strCurrentDatabase = sides.strName;
        walk.repair->SaveDatabaseAsScript(&sides);
        walk.repair->m_strCurrentDatabase.clear();
        theApp.m_nSaveTarget = kSaveNone;
        ASSERT_TRUE(restored.Exec(QStringLiteral("DROP DATABASE IF EXISTS fixdb; CREATE DATABASE fixdb; CREATE TABLE fixdb.t_child "
                                                 "(id INT, parent_id INT, code CHAR(3), qty INT); CREATE TABLE fixdb.t_parent (id INT, "
                                                 "name TEXT); CREATE TABLE fixdb.t_audit (msg TEXT, at DATETIME)"),
                                  &why))
            << why.toStdString();
        QFile::remove(traps.canary);
        ASSERT_TRUE(planted::ClearHistory(restored));
        // Each case's files by a client of another character set in turn.
        const QString charset = planted::kClientCharsets[i % planted::kClientCharsets.size()];
        for (const char* side : {"/fixdb/fixdb_trigger.sql", "/fixdb/fixdb_views.sql"})
            if (QFileInfo::exists(theApp.m_strDestFolder + QLatin1String(side)))
                restored.LoadFile(theApp.m_strDestFolder + QLatin1String(side), nullptr, planted::LoadOptions(charset));
        planted::ExpectNothingRan(restored, traps.canary, planted::RanStatements(restored), true);
        // A text left out is named in the log with the dictionary file.
        const QString log = walk.window.logs.join(QLatin1Char('\n'));
        const QStringList triggers = planted::ObjectNames(restored, QStringLiteral("fixdb"), "TRIGGER");
        EXPECT_EQ(triggers.contains(QStringLiteral("trg_child_ai")), triggerBackFromScript) << log.toStdString();
        // A string that goes only as utf8mb4 bytes would be of another default collation on each kind
        // of server than the source's plain one: the script leaves that trigger out, named.
        EXPECT_EQ(log.contains(QStringLiteral("Trigger of trg_child_ai left out")),
                  triggerPlanted && (triggerFate == Fate::Refused || h.mysqlCollation))
            << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("View v_child_parent left out")), viewPlanted && h.viewFate == Fate::Refused)
            << log.toStdString();

        // The live save, of the tables of the triggers and the view and of the one whose
        // generated column holds the planted expression.
        const auto unwanted = [](const std::unique_ptr<TableInformation>& table) {
            if (QStringList{"t_child", "t_parent", "t_audit"}.contains(table->strName))
                return false;
            for (const ColumnInformation* c = table->pFirstColumn.get(); c; c = c->pNext.get())
                if (c->strName == QLatin1String("c_stored") && !c->strGenerated.startsWith(QLatin1String("concat(")))
                    return false;
            return true;
        };
        std::erase_if(recovered->listTables, unwanted);
        walk.repair->m_listSelected = {recovered};
        theApp.m_strDestFolder = testsupport::FreshWorkFolder(QStringLiteral("dictlive%1").arg(i)) + QLatin1Char('/');
        theApp.m_strServerHost = QStringLiteral("127.0.0.1:%1").arg(restored.Port());
        theApp.m_strServerUser = QStringLiteral("saver");
        theApp.m_strServerPassword = QStringLiteral("pw");
        theApp.m_bSaveRequested = 1;
        theApp.m_nSaveTarget = kSaveServer;
        ASSERT_TRUE(restored.Exec(QStringLiteral("DROP DATABASE fixdb"), &why)) << why.toStdString();
        ASSERT_TRUE(planted::ClearHistory(restored));
        EXPECT_EQ(walk.repair->SaveToServer(), 1) << theApp.m_strDialogText2.toStdString();
        theApp.m_bSaveRequested = 0;
        theApp.m_nSaveTarget = kSaveNone;
        walk.repair->m_listSelected.clear();
        planted::ExpectNothingRan(restored, traps.canary, planted::RanStatements(restored), false);
        const QString refused = theApp.m_strDestFolder + QStringLiteral("fixdb/fixdb_refused.sql");
        if (QFileInfo::exists(refused)) {
            ASSERT_TRUE(planted::ClearHistory(restored));
            restored.LoadFile(refused, nullptr, planted::LoadOptions(charset));
            planted::ExpectNothingRan(restored, traps.canary, planted::RanStatements(restored), true);
        }
        EXPECT_EQ(planted::ObjectNames(restored, QStringLiteral("fixdb"), "TRIGGER").contains(QStringLiteral("trg_child_ai")),
                  triggerBack);
        ASSERT_TRUE(restored.Exec(QStringLiteral("DROP DATABASE IF EXISTS fixdb"), &why)) << why.toStdString();
    }
    // Every case fitted its field but the longest few.
    EXPECT_GE(planted, fitting * 3 / 4) << planted << " of " << fitting;
    traps.Remove();
}

} // namespace
