// What the expressions of a trigger's body or a view's query may call and read. A made object runs
// as its definer for whoever writes into its table or reads it, so it is made only where every call
// is a built-in that computes from its arguments and the rows, or gives a value of the statement's
// own session; a file, a wait, a lock, replication, another session, the accounts, the server's
// settings, a server variable, a database the server keeps for itself and any function someone
// made are refused and named. The table of names is the servers' own word: a private MariaDB
// answers for each name, and for each place the judge passes over as no call.

#include "sqlout/BodyFunctions.h"
#include "sqlout/TriggerBody.h"

#include "tests/support/MariaDbServer.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace {

using bodyfunctions::kEveryServer;
using bodyfunctions::kMariaDb;
using bodyfunctions::kMySql;
using qualifiers::TextKind;

const char* const kHeader = "CREATE DEFINER=`root`@`localhost` TRIGGER `tr` BEFORE INSERT ON `t` FOR EACH ROW ";
// Read for a server that reads every executable comment as the body's source did, so that the body
// is judged as it stands.
const sqllex::CommentReaders kAsTheyStand{{sqllex::CommentServer::Kind::MySql, 90704, 90704}, {{sqllex::CommentServer::Kind::MySql, 90704, 90704}}};

struct Case {
    const char* text;    // a trigger's body, or a view's query where view
    const char* refused; // what the reason names; nullptr where made
    unsigned servers = kEveryServer;
    bool view = false;
    bool ansiQuotes = false;
};

QString Judge(const Case& c)
{
    sqllex::Mode mode;
    mode.ansiQuotes = c.ansiQuotes;
    QString text = QString::fromUtf8(c.text);
    if (!c.view) {
        triggerbody::Trigger trigger;
        const QString why = triggerbody::Read(QString::fromUtf8(kHeader) + text, sqllex::Characters::Unicode(), mode, kAsTheyStand, &trigger);
        if (!why.isEmpty())
            return QStringLiteral("not read: ") + why;
        text = trigger.body;
    }
    return bodyfunctions::WhyBeyondRows(text, sqllex::Characters::Unicode(), mode, c.servers, c.view ? TextKind::Plain : TextKind::Trigger);
}

TEST(BodyFunctionsTest, MadeOnlyWhereEveryCallComputesFromItsArgumentsAndTheRows)
{
    const Case cases[] = {
        // Made: a built-in of every kind that computes from its arguments and the rows.
        {"SET NEW.a = CONCAT(UPPER(TRIM(NEW.b)), LPAD(NEW.c, 5, '0'), SUBSTRING_INDEX(NEW.d, '@', -1), SHA2(NEW.e, "
         "256))",
         nullptr},
        {"SET NEW.n = ROUND(ABS(NEW.x) * PI(), 2) + MOD(NEW.i, 7) + FLOOR(RAND() * 10) + (NEW.i DIV 2)", nullptr},
        {"SET NEW.t = DATE_ADD(NOW(), INTERVAL 1 DAY), NEW.u = CURRENT_TIMESTAMP, NEW.v = UTC_TIMESTAMP(6), "
         "NEW.w = DATE_FORMAT(CURDATE(), '%Y'), NEW.z = EXTRACT(YEAR FROM NEW.t)",
         nullptr},
        {"SET NEW.j = JSON_SET(COALESCE(NEW.j, JSON_OBJECT()), '$.a', JSON_ARRAY(1, 2)), NEW.k = NEW.j->>'$.a'",
         nullptr},
        {"SET NEW.c = IF(NEW.a > 0, GREATEST(NEW.a, 1), NULLIF(IFNULL(NEW.b, 0), 0)), NEW.d = INTERVAL(NEW.a, 1, 10)",
         nullptr},
        {"SELECT COUNT(*), SUM(i), GROUP_CONCAT(DISTINCT s ORDER BY s SEPARATOR ','), JSON_ARRAYAGG(i) INTO @n, @s, "
         "@g, @j FROM log",
         nullptr},
        {"SELECT i, ROW_NUMBER() OVER (ORDER BY i) AS rn, LAG(i) OVER w AS prev FROM t WINDOW w AS (ORDER BY i)",
         nullptr, kEveryServer, true},
        {"SET NEW.s = CAST(NEW.n AS CHAR(10)), NEW.d = CAST(NEW.t AS DATETIME(6)), NEW.m = CONVERT(NEW.b USING "
         "utf8mb4), "
         "NEW.x = CONVERT(NEW.y, DECIMAL(10, 2)), NEW.b = BINARY(NEW.y)",
         nullptr},
        {"INSERT INTO log (i, d) VALUES (NEW.i, DEFAULT(d)) ON DUPLICATE KEY UPDATE i = VALUES(i) + 1", nullptr},
        {"SET NEW.g = ST_GeomFromText(CONCAT('POINT(', NEW.x, ' ', NEW.y, ')')), NEW.d = ST_Distance(NEW.g, POINT(0, "
         "0))",
         nullptr},
        {"SET NEW.id = NEXTVAL(seq), @last = LASTVAL(seq), NEW.k = NEXT VALUE FOR seq", nullptr, kMariaDb},
        {"INSERT INTO audit VALUES (CURRENT_USER(), USER(), SESSION_USER(), CONNECTION_ID(), LAST_INSERT_ID(), "
         "ROW_COUNT(), "
         "DATABASE(), NOW(), UUID(), UUID_SHORT(), CURRENT_USER, CURRENT_TIMESTAMP, LOCALTIME)",
         nullptr},
        // Refused: a built-in that reaches beyond the rows, by what it reaches.
        {"SET NEW.a = LOAD_FILE('/etc/passwd')", "LOAD_FILE(), which reads a file of the server's machine"},
        {"SET NEW.a = DES_DECRYPT(NEW.b)", "DES_DECRYPT(), which reads the server's key file", kMariaDb},
        {"DO SLEEP(2)", "SLEEP(), which holds the statement"},
        {"DO BENCHMARK(100000000, SHA2('x', 256))", "BENCHMARK(), which holds the statement"},
        {"DO GET_LOCK('x', 0)", "GET_LOCK(), which takes, frees or looks at a named lock"},
        {"SET @x = IS_USED_LOCK('x')", "IS_USED_LOCK()"},
        {"SELECT MASTER_POS_WAIT('log.000001', 4) INTO @x",
         "MASTER_POS_WAIT(), which waits for or reads the server's replication"},
        {"SET NEW.p = BINLOG_GTID_POS('log.000001', 4)", "BINLOG_GTID_POS(), which waits for or reads", kMariaDb},
        {"SET NEW.v = VERSION()", "VERSION(), which reads the server's settings"},
        {"SET NEW.v = PS_CURRENT_THREAD_ID()", "PS_CURRENT_THREAD_ID(), which reaches the server's other sessions",
         kMySql},
        {"SET NEW.v = ROLES_GRAPHML()", "ROLES_GRAPHML(), which reads the server's accounts", kMySql},
        // Server variables, however written.
        {"SET NEW.a = @@datadir", "@@datadir, a setting of the server"},
        {"SET NEW.a = CONCAT('x', @@global.secure_file_priv)", "@@global.secure_file_priv"},
        {"SET NEW.a = @@`hostname`", "@@`hostname`"},
        {"SET NEW.a = @@session . sql_mode", "@@session . sql_mode"},
        {"SET NEW.a = @x, NEW.b = @`y`, NEW.c = @'z'", nullptr},
        // A function someone made: any other name, a qualified call, a quoted name, a built-in's
        // name that a blank, a comment or its arguments make another function's.
        {"SET NEW.a = f(NEW.b)", "f(), which is none of the built-in functions this save makes"},
        {"SET NEW.a = shop.f(NEW.b)", "shop.f(), a stored function"},
        {"SET NEW.a = `shop` . `f` (NEW.b)", "`shop` . `f`(), a stored function"},
        {"SET NEW.a = `concat`(NEW.b)", "`concat`(), a function named in quotes"},
        {"SET NEW.a = \"concat\"(NEW.b)", "a function named in quotes", kEveryServer, false, true},
        {"SET NEW.a = 1abc(NEW.b)", "1abc(), which is none of the built-in"},
        // Only ASCII spells a built-in or a word of the grammar: "\u017F" folds to "s" for Qt alone.
        {"SET NEW.a = \u017Fum(NEW.b)", "\u017Fum(), which is none of the built-in"},
        {"SET @a = \u017Felect(1)", "\u017Felect(), which is none of the built-in"},
        {"SET NEW.a = (SELECT COUNT (*) FROM t)", "COUNT with a blank or comment before its \"(\""},
        {"SET NEW.a = NOW/**/()", "NOW with a blank or comment"},
        {"SET NEW.a = CONCAT ('a', IFNULL (NEW.b, ''))", nullptr},
        {"SET NEW.g = POINT(NEW.x)", "POINT() with 1 argument(s)"},
        // A built-in of one server only, where the object may be made on the other.
        {"SET NEW.a = UUID_TO_BIN(UUID())", "UUID_TO_BIN(), which only MySQL has as a built-in: on MariaDB"},
        {"SET NEW.a = UUID_TO_BIN(UUID())", nullptr, kMySql},
        {"SET NEW.a = NVL(NEW.b, 0)", "NVL(), which only MariaDB has as a built-in: on MySQL", kMySql},
        {"SET @x = JSON_TABLE(1)", "JSON_TABLE(), which only MySQL", kMariaDb},
        // The server's own databases, wherever a database may stand.
        {"SET NEW.a = (SELECT GROUP_CONCAT(INFO) FROM information_schema.PROCESSLIST)",
         "information_schema (in \"information_schema.PROCESSLIST\"), the server's own database"},
        {"INSERT INTO log SELECT User FROM mysql.user", "it names mysql"},
        {"SELECT COUNT(*) INTO @n FROM `performance_schema`.`threads`", "it names performance_schema"},
        {"SET @s = (SELECT 1 FROM SYS.session LIMIT 1)", "it names SYS"},
        {"select `information_schema`.`PROCESSLIST`.`INFO` AS `INFO` from `information_schema`.`PROCESSLIST`",
         "information_schema", kEveryServer, true},
        {"SELECT sys.id INTO @x FROM systems sys WHERE sys.id = NEW.id", nullptr},
        // What is no call: a table's columns, a list, a query, a CTE's and a derived table's
        // columns, an index hint, a partition, a type, a cursor's parameters, a word of the
        // grammar after an operand.
        {"INSERT INTO log (i, s) VALUES (NEW.i, 'x')", nullptr},
        {"INSERT LOW_PRIORITY IGNORE shop.log (i) SELECT i FROM t WHERE i IN (1, 2) AND EXISTS (SELECT 1) AND i > ANY "
         "(SELECT 1)",
         nullptr},
        {"REPLACE INTO log(i) VALUE (1)", nullptr},
        {"SET @n = (WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3) SELECT SUM(n) FROM c)",
         nullptr},
        {"SELECT d.a INTO @a FROM (SELECT 1) AS d (a)", nullptr},
        {"SELECT i INTO @i FROM t FORCE INDEX (PRIMARY) PARTITION (p0) WHERE MATCH (s) AGAINST ('x' IN BOOLEAN MODE) "
         "LIMIT 1",
         nullptr},
        {"BEGIN DECLARE a DECIMAL(10, 2) DEFAULT 0; DECLARE b VARCHAR(20); DECLARE c DATETIME(6); DECLARE d CHAR(1); "
         "DECLARE e TIMESTAMP(6); SET a = (1) MOD (2); END",
         nullptr},
        {"BEGIN DECLARE c CURSOR (p INT) FOR SELECT i FROM t WHERE i = p; OPEN c (NEW.i); CLOSE c; END", nullptr,
         kMariaDb},
        {"SET @x = NEW.j MEMBER OF ('[1]')", nullptr, kMySql},
        // After a number, as after any operand: MariaDB runs escape() as a function someone made
        // only where an expression begins.
        {"SET NEW.b = NEW.s LIKE 1 ESCAPE ('!')", nullptr},
        {"SELECT jt.a INTO @a FROM t, JSON_TABLE(t.j, '$[*]' COLUMNS (a INT PATH '$', b VARCHAR(10) PATH '$.b')) AS jt "
         "LIMIT 1",
         nullptr},
        {"select `jt`.`a` AS `a` from (`d`.`t` join JSON_TABLE(`d`.`t`.`j`, '$[*]' COLUMNS (`a` int(11) PATH '$')) "
         "`jt`)",
         nullptr, kEveryServer, true},
        {"IF (NEW.a > 0) THEN SET NEW.b = 1; ELSEIF (NEW.a < 0) THEN SET NEW.b = 2; END IF", nullptr},
        {"BEGIN REPEAT SET @i = @i + 1; UNTIL (@i > 3) END REPEAT; WHILE (@i < 9) DO SET @i = @i + 1; END WHILE; END",
         nullptr},
        {"SET NEW.a = EXTRACT(DAY FROM f(NEW.b))", "f(), which is none"},
        // Wherever it stands: in an executable comment some reader runs, never in a string or comment.
        {"SET NEW.a = 1 /*!99999 + LOAD_FILE('/etc/passwd') */", "LOAD_FILE()"},
        {"SET NEW.a = 'LOAD_FILE(1)' /* SLEEP(1) */ -- GET_LOCK('x', 0)\n", nullptr},
    };
    for (const Case& c : cases) {
        const QString why = Judge(c);
        if (!c.refused) {
            EXPECT_EQ(why, QString()) << c.text;
            continue;
        }
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.refused))) << c.text << "\n" << why.toStdString();
    }
}

// The triggers and views of a real schema are made whole, whatever server they go to.
TEST(BodyFunctionsTest, RealWorldBodiesAreMadeWhole)
{
    QFile file(QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/fixtures/real-world-bodies.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int triggers = 0;
    int views = 0;
    for (QString statement : QString::fromUtf8(file.readAll()).split(QStringLiteral("$$"))) {
        statement = statement.trimmed();
        statement.remove(QRegularExpression(QStringLiteral("^(--[^\\n]*\\n|DELIMITER[^\\n]*\\n|\\s)*")));
        for (const unsigned servers : {unsigned(kMariaDb), unsigned(kMySql), unsigned(kEveryServer)}) {
            if (statement.startsWith(QLatin1String("CREATE TRIGGER"))) {
                triggerbody::Trigger trigger;
                ASSERT_EQ(triggerbody::Read(statement, sqllex::Characters::Unicode(), {}, kAsTheyStand, &trigger), QString()) << statement.toStdString();
                EXPECT_EQ(triggerbody::WhyBeyondRows(trigger.body, sqllex::Characters::Unicode(), {}), QString()) << statement.toStdString();
                EXPECT_EQ(bodyfunctions::WhyBeyondRows(trigger.body, sqllex::Characters::Unicode(), {}, servers, TextKind::Trigger), QString())
                    << statement.toStdString();
                triggers += servers == kEveryServer;
            } else if (statement.startsWith(QLatin1String("CREATE VIEW"))) {
                const QString query = statement.section(QRegularExpression(QStringLiteral("\\bAS\\b")), 1);
                EXPECT_EQ(bodyfunctions::WhyBeyondRows(query, sqllex::Characters::Unicode(), {}, servers, TextKind::Plain), QString())
                    << statement.toStdString();
                views += servers == kEveryServer;
            }
        }
    }
    EXPECT_EQ(triggers, 10);
    EXPECT_EQ(views, 7);
}

// A private MariaDB runs PREPARE on each statement and says, for each, the error it met (0 for
// none): 1305 and 1630 say it took a name for a function someone made.
QMap<int, int> PrepareEach(testsupport::MariaDbServer& server, const QStringList& statements)
{
    QString sql = QStringLiteral(
        "CREATE DATABASE probe; USE probe; CREATE TABLE answer (i INT PRIMARY KEY, code INT);\n"
        "DELIMITER $$\nCREATE PROCEDURE ask(IN n INT, IN q LONGTEXT) BEGIN\n"
        "  DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN GET DIAGNOSTICS CONDITION 1 @code = MYSQL_ERRNO; "
        "INSERT INTO answer VALUES (n, @code); END;\n"
        "  SET @q = q; PREPARE s FROM @q; INSERT IGNORE INTO answer VALUES (n, 0);\nEND$$\nDELIMITER ;\n");
    for (qsizetype i = 0; i < statements.size(); ++i)
        sql += QStringLiteral("CALL ask(%1, '%2');\n")
                   .arg(i)
                   .arg(QString(statements[i]).replace(QLatin1Char('\''), QStringLiteral("''")));
    QString why;
    EXPECT_TRUE(server.Exec(sql, &why)) << why.toStdString();
    QMap<int, int> answers;
    for (const QString& line :
         server.Query(QStringLiteral("SELECT i, code FROM probe.answer")).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        answers.insert(line.section(QLatin1Char('\t'), 0, 0).toInt(), line.section(QLatin1Char('\t'), 1, 1).toInt());
    EXPECT_EQ(answers.size(), statements.size());
    EXPECT_TRUE(server.Exec(QStringLiteral("DROP DATABASE probe"), &why)) << why.toStdString();
    return answers;
}

bool IsSomeonesFunction(int code)
{
    return code == 1305 || code == 1630;
}

QString Call(const bodyfunctions::Name& n, int arguments, bool blank)
{
    QStringList ones;
    for (int i = 0; i < arguments; ++i)
        ones << QStringLiteral("1");
    return QStringLiteral("SELECT %1%2(%3)")
        .arg(QLatin1String(n.name), blank ? QStringLiteral(" ") : QString(), ones.join(','));
}

// Each name of the table is what MariaDB takes it for: a built-in or word of the grammar where the
// table says MariaDB has it, at the numbers of arguments it gives and, where it says so, with a
// blank before its "(" (without one where not); a function someone made where it says MariaDB has
// none.
TEST(BodyFunctionsServer, EveryNameIsWhatMariaDbTakesItFor)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    struct Asked {
        const bodyfunctions::Name* name;
        QString statement;
        bool someones; // the table says a function someone made answers
    };
    QList<Asked> asked;
    for (const bodyfunctions::Name& n : bodyfunctions::Names()) {
        const bool grammar = n.role == bodyfunctions::Role::Grammar;
        const int fewest = grammar ? 1 : n.fewestArguments;
        if (!(n.servers & kMariaDb)) {
            asked.append({&n, Call(n, fewest, false), true});
            continue;
        }
        asked.append({&n, Call(n, fewest, false), false});
        if (!grammar && n.mostArguments > fewest)
            asked.append({&n, Call(n, fewest + 1, false), false});
        if (!grammar && n.fewestArguments > 0)
            asked.append({&n, Call(n, fewest - 1, false), true});
        if (!grammar && n.mostArguments < 5)
            asked.append({&n, Call(n, n.mostArguments + 1, false), true});
        if (!grammar)
            asked.append({&n, Call(n, fewest, true), !(n.spaced & kMariaDb)});
    }
    QStringList statements;
    for (const Asked& a : asked)
        statements << a.statement;
    const QMap<int, int> answers = PrepareEach(server, statements);
    for (qsizetype i = 0; i < asked.size(); ++i)
        EXPECT_EQ(IsSomeonesFunction(answers.value(int(i), -1)), asked[i].someones)
            << asked[i].statement.toStdString() << " answered " << answers.value(int(i), -1);
}

// Where the judge passes over a name before "(" as no call, the server takes no function of that
// name either: it reads the grammar's own there, or refuses the statement.
TEST(BodyFunctionsServer, WhatTheJudgeTakesForNoCallIsNoneToTheServer)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    const QStringList statements = {
        "SELECT nosuch(SELECT 1)",
        "SELECT nosuch(WITH a AS (SELECT 1) SELECT 1)",
        "WITH nosuch (a) AS (SELECT 1) SELECT a FROM nosuch",
        "SELECT a FROM (SELECT 1) AS nosuch (a)",
        "SELECT (1) nosuch (2)",
        "SELECT 'a' nosuch(2)",
        "SELECT 1 nosuch(2)",
        "SELECT @a nosuch(2)",
        "SELECT `a` nosuch(2) FROM (SELECT 1 a) t",
        "SELECT CAST(1 AS nosuch(2))",
        "SELECT 1 AS nosuch(2)",
        "INSERT INTO nosuch (a) VALUES (1)",
        "INSERT LOW_PRIORITY IGNORE probe.nosuch (a) VALUES (1)",
        "REPLACE nosuch (a) VALUES (1)",
        "SELECT * FROM nosuch(1)",
        "SELECT * FROM (SELECT 1) t JOIN nosuch(1)",
        "SELECT 1 MEMBER OF ('[1]')",
        "SELECT * FROM JSON_TABLE('[1]', '$[*]' COLUMNS (a INT PATH '$')) AS j",
    };
    const QMap<int, int> answers = PrepareEach(server, statements);
    for (qsizetype i = 0; i < statements.size(); ++i)
        EXPECT_FALSE(IsSomeonesFunction(answers.value(int(i), -1))) << statements[i].toStdString();
    // The first word of a statement, a cursor's parameters and arguments.
    QString why;
    for (const char* routine :
         {"CREATE PROCEDURE probe_start() nosuch(1)",
          "CREATE PROCEDURE probe_cursor() BEGIN DECLARE c CURSOR (p INT) FOR SELECT p; OPEN nosuch(1); END",
          "CREATE PROCEDURE probe_loop() BEGIN DECLARE c CURSOR (p INT) FOR SELECT p; "
          "FOR r IN nosuch(1) DO SELECT 1; END FOR; END"}) {
        server.Exec(QStringLiteral("CREATE DATABASE IF NOT EXISTS probe_routines; USE probe_routines; ") +
                        QString::fromUtf8(routine),
                    &why);
        EXPECT_FALSE(why.contains(QLatin1String("does not exist"))) << routine << "\n" << why.toStdString();
    }
}

} // namespace
