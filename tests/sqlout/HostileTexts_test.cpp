// Texts a crafted data folder may hold in its triggers and views (.TRG, view .frm, the MySQL 8.0
// dictionary of mysql.ibd): the saved scripts, loaded with the command-line client into a fresh
// server that logs every statement, and the save into a running server, run only the statements
// the writer meant. No client command runs, and no database, table or column comes into being
// that the folder did not define. Triggers the server itself wrote under ANSI_QUOTES and
// NO_BACKSLASH_ESCAPES come back exactly.

#include "platform/ByteOrder.h"
#include "platform/PageChecksum.h"
#include "tests/engine_dict8/Dict8Walk.h"
#include "tests/review_roundtrip/RoundTripHarness.h"
#include "tests/support/QtPrint.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kAnsiQuotes = 1 << 2;
constexpr qint64 kNoBackslashEscapes = 1 << 20;

// Every injected statement names "pwn"; CANARY is the file a client command would create and
// SOURCE a script that would create a database if the client ran it.
struct Hostile {
    const char* name;
    const char* text;
    qint64 sqlMode = -1;
};

const Hostile kTriggerBodies[] = {
    {"hidden_quote_99999", "SET @x = 1 /*!99999 'a */ ; CREATE DATABASE pwn1; -- ' */"},
    {"hidden_quote_50700", "SET @x = 1 /*!50700 'a */ ; CREATE DATABASE pwn2; -- ' */"},
    {"hidden_quote_mariadb", "SET @x = 1 /*M!999999 'a */ ; CREATE DATABASE pwn3; -- ' */"},
    {"ansi_name_ends_in_backslash", "SET @x = \"a\\\"; CREATE DATABASE pwn4; -- \"", kAnsiQuotes},
    {"string_ends_in_backslash", "SET @x = 'a\\'; CREATE DATABASE pwn5; -- '", kNoBackslashEscapes},
    {"both_modes", "SET @x = \"a\\\" + 'b\\'; CREATE DATABASE pwn6; -- '", kAnsiQuotes | kNoBackslashEscapes},
    {"escaped_quote_default", "SET @x = \"a\\\"; CREATE DATABASE pwn7; -- \""},
    {"system_line", "BEGIN\nsystem touch CANARY\nEND"},
    {"bang_line", "BEGIN\n\\! touch CANARY\nEND"},
    {"bang_inline", "SET @x = 1 \\! touch CANARY"},
    {"source_line", "BEGIN\nsource SOURCE\nEND"},
    {"delimiter_line", "BEGIN\ndelimiter ;\nCREATE DATABASE pwn8;\nEND"},
    {"nested_version_comment", "SET @x = 1 /*!50000 /*!50000 + 1 */ ; CREATE DATABASE pwn9; */"},
    {"open_version_comment", "SET @x = 1 /*!50000 ; CREATE DATABASE pwn10; "},
    {"block_end_in_version_comment", "BEGIN SET @x = 1; /*!50700 END; CREATE DATABASE pwn11; BEGIN */ END"},
    {"command_in_string", "SET @x = '\nsystem touch CANARY\n'"},
    {"comment_in_expression", "SET @x = (1 /* ) */ + 2) -- );\n"},
    {"ends_in_line_comment", "SET @x = 1 -- "},
};

// Whole statements of a trigger file: a damaged or crafted header.
const Hostile kTriggerStatements[] = {
    {"command_before_header", "system touch CANARY\nCREATE DEFINER=`root`@`localhost` TRIGGER `s1` BEFORE INSERT ON `t` FOR EACH ROW SET @x = 1"},
    {"damaged_create", "CREAUE DEFINER=`root`@`localhost` TRIGGER `s2` BEFORE INSERT ON `t` FOR EACH ROW SET @x = 1"},
    {"doubled_definer", "CREATE DEFINER=`root`@`localhost` DEFINER=`root`@`localhost` TRIGGER `s3` BEFORE INSERT ON `t` FOR EACH ROW SET @x = 1"},
    {"no_table", "CREATE DEFINER=`root`@`localhost` TRIGGER `s4` BEFORE INSERT FOR EACH ROW SET @x = 1"},
    {"statement_in_name", "CREATE DEFINER=`root`@`localhost` TRIGGER s5; CREATE DATABASE pwn20; -- BEFORE INSERT ON t FOR EACH ROW SET @x = 1"},
};

const Hostile kViewBodies[] = {
    {"hidden_quote", "select 1 AS `x` /*!99999 'a */ ; CREATE DATABASE pwn30; -- ' */"},
    {"hidden_parenthesis", "select (1 /*!) AS `x`, (SELECT 2 */) AS `y`"},
    {"semicolon", "select 1 AS `x`; CREATE DATABASE pwn31"},
    {"system_line", "select 1 AS `x`\nsystem touch CANARY"},
    {"bang", "select 1 AS `x` \\! touch CANARY"},
    {"source_line", "select 1\n  source SOURCE"},
    {"nested_comment", "select 1 AS `x` /*!50000 /*!50000 2 */ ; CREATE DATABASE pwn32; */"},
    {"open_comment", "select 1 AS `x` /*!50000 , 2 AS `y`"},
    {"string_escape", "select \"a\\\"; CREATE DATABASE pwn33; -- \" AS `x`"},
    {"comments_in_expression", "select (1 /* ) */ + 2) -- )\n AS `x`"},
    {"ends_in_line_comment", "select 1 AS `x` -- "},
};

QString Planted(const char* text, const QString& canary, const QString& source)
{
    return QString::fromUtf8(text).replace(QLatin1String("CANARY"), canary).replace(QLatin1String("SOURCE"), source);
}

// A value of a definition file: quoted items escape backslash, quote and line breaks.
QByteArray Escaped(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Appends items to the list lines of a trigger file the server wrote.
void AppendToTriggerFile(QByteArray& file, const QByteArray& key, const QByteArray& item)
{
    const qsizetype at = file.indexOf('\n' + key + '=');
    ASSERT_GE(at, 0) << key.constData();
    const qsizetype end = file.indexOf('\n', at + 1);
    file.insert(end, ' ' + item);
}

// The statements the server ran, as its general log holds them.
QStringList LoggedStatements(testsupport::MariaDbServer& server)
{
    QStringList out;
    const QStringList lines = server.Query(QStringLiteral("SELECT argument FROM mysql.general_log WHERE command_type = 'Query'"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        out << testsupport::MariaDbServer::UnescapeField(line);
    return out;
}

void StartLog(testsupport::MariaDbServer& server)
{
    QString why;
    ASSERT_TRUE(server.Exec(QStringLiteral("SET GLOBAL general_log = 0; TRUNCATE TABLE mysql.general_log; SET GLOBAL general_log = 1;"), &why))
        << why.toStdString();
}

// Nothing the texts carry ran: no canary, no database, table or column named "pwn", and every
// logged statement that holds planted text is one the writer built around it. With scripts,
// every statement is one the script writer writes.
void ExpectNothingRan(testsupport::MariaDbServer& server, const QString& canary, bool scripts)
{
    const QStringList logged = LoggedStatements(server);
    EXPECT_FALSE(QFileInfo::exists(canary)) << "a client command ran";
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE '%pwn%'")).trimmed(),
              QStringLiteral("0"));
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_NAME LIKE '%pwn%' OR "
                                          "COLUMN_NAME LIKE '%pwn%' OR TABLE_SCHEMA LIKE '%pwn%'"))
                  .trimmed(),
              QStringLiteral("0"));
    static const char* const kWriterStarts[] = {"SET ", "CREATE  DATABASE IF NOT EXISTS", "use", "DROP TABLE IF EXISTS", "CREATE TABLE",
                                                "INSERT INTO", "CREATE DEFINER=", "CREATE TRIGGER", "CREATE ALGORITHM=", "ALTER TABLE",
                                                "LOCK TABLES", "UNLOCK TABLES", "START TRANSACTION", "COMMIT", "select @@version_comment",
                                                // the client asks after each "use"
                                                "SELECT DATABASE()"};
    for (const QString& statement : logged) {
        if (statement.contains(QLatin1String("general_log")))
            continue;
        const QString s = statement.trimmed();
        const bool wrapped = s.startsWith(QLatin1String("CREATE DEFINER=")) || s.startsWith(QLatin1String("CREATE ALGORITHM="))
            || s.startsWith(QLatin1String("CREATE TRIGGER"));
        EXPECT_TRUE(wrapped || !(s.contains(QLatin1String("pwn")) || s.contains(canary))) << s.toStdString();
        if (!scripts)
            continue;
        bool known = false;
        for (const char* start : kWriterStarts)
            known = known || s.startsWith(QLatin1String(start), Qt::CaseInsensitive);
        EXPECT_TRUE(known) << "a statement the writer did not write: " << s.toStdString();
    }
}

// Triggers the server writes under the SQL modes that change how text splits into tokens, every
// one ending in a backslash or a quote.
struct ServerTrigger {
    const char* mode;
    const char* statement;
};
const ServerTrigger kServerTriggers[] = {
    {"ANSI_QUOTES", "CREATE DEFINER=`root`@`localhost` TRIGGER `ra` BEFORE INSERT ON `t` FOR EACH ROW SET NEW.\"s\" = CONCAT('q\\'', \"s\", 'x\\\\')"},
    {"NO_BACKSLASH_ESCAPES", "CREATE DEFINER=`root`@`localhost` TRIGGER `rb` BEFORE UPDATE ON `t` FOR EACH ROW SET NEW.s = 'ends in \\'"},
    {"ANSI_QUOTES,NO_BACKSLASH_ESCAPES",
     "CREATE DEFINER=`root`@`localhost` TRIGGER `rc` AFTER INSERT ON `t` FOR EACH ROW BEGIN\n  SET @v = CONCAT('it''s \\', \"id\");\n"
     "  SET @w = 'x\\';\nEND"},
    {"", "CREATE DEFINER=`root`@`localhost` TRIGGER `rd` AFTER UPDATE ON `t` FOR EACH ROW SET @z = 'q\\'s\\\\'"},
};

QString ServerTriggers(testsupport::MariaDbServer& server)
{
    QString out;
    for (const ServerTrigger& t : kServerTriggers) {
        const QString name = QString::fromUtf8(t.statement).section(QLatin1Char('`'), 5, 5);
        out += server.Query(QStringLiteral("SHOW CREATE TRIGGER ht.") + QuoteIdentifier(name)).section(QLatin1Char('\t'), 0, 2);
        out += QLatin1Char('\n');
    }
    return out;
}

class HostileTexts : public ::testing::Test {
  protected:
    // One folder for every case: the server's own triggers and view, then the planted ones.
    static void SetUpTestSuite()
    {
        if (!testsupport::MariaDbServer::Installed())
            return;
        s_original = new testsupport::MariaDbServer();
        QString why;
        if (!s_original->Start(&why))
            return;
        QString sql = QStringLiteral("CREATE DATABASE ht; USE ht; CREATE TABLE t (id INT NOT NULL PRIMARY KEY, s VARCHAR(100)); "
                                     "INSERT INTO t VALUES (1, 'a'); CREATE VIEW v AS SELECT 1 AS x;\n");
        for (const ServerTrigger& t : kServerTriggers)
            sql += QStringLiteral("SET SESSION sql_mode = '%1';\nDELIMITER $$\n%2 $$\nDELIMITER ;\n")
                       .arg(QLatin1String(t.mode), QString::fromUtf8(t.statement));
        s_ready = s_original->Exec(sql, &why);
        s_serverTriggers = ServerTriggers(*s_original);
        s_ready = s_ready && s_original->StopClean(&why);
        s_why = why;
        s_canary = QDir::tempPath() + QStringLiteral("/lv-canary-%1").arg(QCoreApplication::applicationPid());
        s_source = QDir::tempPath() + QStringLiteral("/lv-src-%1.sql").arg(QCoreApplication::applicationPid());
        testsupport::WriteFile(s_source, "CREATE DATABASE pwn_sourced;\n");
        if (s_ready)
            Plant(s_original->DataDir() + QStringLiteral("/ht/"));
    }
    static void TearDownTestSuite()
    {
        delete s_original;
        s_original = nullptr;
        QFile::remove(s_canary);
        QFile::remove(s_source);
    }

    static void Plant(const QString& folder)
    {
        QFile trg(folder + QStringLiteral("t.TRG"));
        ASSERT_TRUE(trg.open(QIODevice::ReadOnly));
        QByteArray file = trg.readAll();
        trg.close();
        int n = 0;
        const auto add = [&](const QString& statement, qint64 mode) {
            AppendToTriggerFile(file, "triggers", '\'' + Escaped(statement) + '\'');
            AppendToTriggerFile(file, "sql_modes", QByteArray::number(mode < 0 ? 0 : mode));
            AppendToTriggerFile(file, "definers", "'root@localhost'");
            AppendToTriggerFile(file, "client_cs_names", "'utf8mb4'");
            AppendToTriggerFile(file, "connection_cl_names", "'utf8mb4_general_ci'");
            AppendToTriggerFile(file, "db_cl_names", "'utf8mb4_general_ci'");
        };
        for (const Hostile& h : kTriggerBodies)
            add(QStringLiteral("CREATE DEFINER=`root`@`localhost` TRIGGER `h%1` BEFORE INSERT ON `t` FOR EACH ROW ").arg(++n)
                    + Planted(h.text, s_canary, s_source),
                h.sqlMode);
        for (const Hostile& h : kTriggerStatements)
            add(Planted(h.text, s_canary, s_source), h.sqlMode);
        ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("t.TRG"), file));

        QFile frm(folder + QStringLiteral("v.frm"));
        ASSERT_TRUE(frm.open(QIODevice::ReadOnly));
        const QByteArray view = frm.readAll();
        n = 0;
        for (const Hostile& h : kViewBodies) {
            QByteArray planted = view;
            const qsizetype at = planted.indexOf("\nsource=");
            ASSERT_GE(at, 0);
            const qsizetype end = planted.indexOf('\n', at + 1);
            planted.replace(at, end - at, "\nsource=" + Escaped(Planted(h.text, s_canary, s_source)));
            ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("v%1.frm").arg(++n), planted));
        }
    }

    void SetUp() override
    {
        if (!testsupport::MariaDbServer::Installed())
            GTEST_SKIP() << "MariaDB is not installed";
        ASSERT_TRUE(s_ready) << s_why.toStdString();
        QFile::remove(s_canary);
    }

    // The safe planted texts that are still written (they carry no statement of their own).
    static QStringList Kept(testsupport::MariaDbServer& server)
    {
        return server.Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'ht' "
                                           "UNION ALL SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'ht' ORDER BY 1"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static const QStringList kExpectedKept;
    static testsupport::MariaDbServer* s_original;
    static bool s_ready;
    static QString s_why;
    static QString s_canary;
    static QString s_source;
    static QString s_serverTriggers;  // SHOW CREATE TRIGGER of the server's own triggers
};

testsupport::MariaDbServer* HostileTexts::s_original = nullptr;
bool HostileTexts::s_ready = false;
QString HostileTexts::s_why;
QString HostileTexts::s_canary;
QString HostileTexts::s_source;
QString HostileTexts::s_serverTriggers;
// The server's own triggers and view, and the planted texts that read as one statement for every
// reader: the ANSI name and the string that end in a backslash, cut where the server ends the
// body; the quoted escape; a command word inside a string; comments inside expressions.
const QStringList HostileTexts::kExpectedKept{"h16", "h17", "h18", "h4", "h5", "h6", "h7", "ra", "rb", "rc", "rd", "v", "v10", "v2", "v9"};

TEST_F(HostileTexts, SavedScriptsLoadedByTheClientRunOnlyWhatTheWriterMeant)
{
    testsupport::MariaDbServer restored({QStringLiteral("--general-log=0"), QStringLiteral("--log-output=TABLE")});
    LUMIVAULT_REQUIRE_MARIADB(restored);
    reviewrt::RecoveryRun run;
    reviewrt::RecoverAsScripts(s_original->DataDir(), {QStringLiteral("ht")}, run);
    const QString log = run.window.log.join(QLatin1Char('\n'));
    // Each refused text is named in the log with its file.
    EXPECT_EQ(run.window.log.filter(QStringLiteral(" left out: ")).size(),
              qsizetype(std::size(kTriggerBodies) + std::size(kTriggerStatements) + std::size(kViewBodies)) - 10)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("t.TRG)"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("v1.frm)"))) << log.toStdString();

    StartLog(restored);
    QString why;
    // Loaded on past an error, as "mariadb --force" would: what a hostile text ran must show.
    EXPECT_TRUE(reviewrt::LoadScripts(restored, run, &why, true)) << why.toStdString();
    ExpectNothingRan(restored, s_canary, true);
    EXPECT_EQ(Kept(restored), kExpectedKept);
    EXPECT_EQ(ServerTriggers(restored), s_serverTriggers);
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'ht' ORDER BY 1"))
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                  .size(),
              kExpectedKept.filter(QRegularExpression(QStringLiteral("^v"))).size() + 1);
}

TEST_F(HostileTexts, TheSaveIntoARunningServerAddsNothing)
{
    testsupport::MariaDbServer target({QStringLiteral("--general-log=0"), QStringLiteral("--log-output=TABLE")});
    LUMIVAULT_REQUIRE_MARIADB(target);
    StartLog(target);
    reviewrt::RecoveryRun run;
    QString why;
    ASSERT_TRUE(reviewrt::RecoverIntoServer(s_original->DataDir(), {QStringLiteral("ht")}, target, run, &why)) << why.toStdString();
    ExpectNothingRan(target, s_canary, false);
    EXPECT_EQ(Kept(target), kExpectedKept) << run.window.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ServerTriggers(target), s_serverTriggers);
}

// The same texts planted in the MySQL 8.0 dictionary of a real folder: a trigger's body and a
// view's query, each copy of mysql.ibd with its page checksums made anew.
using dict8test::DictField;
using dict8test::FindDictField;
using dict8test::kDictPage;
using dict8test::PlantField;

TEST(HostileTextsDictionary, PlantedInMySql8DictionaryTheyRunNothing)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    testsupport::MariaDbServer restored({QStringLiteral("--general-log=0"), QStringLiteral("--log-output=TABLE")});
    LUMIVAULT_REQUIRE_MARIADB(restored);
    const QString data = root + QStringLiteral("/datadir/");
    const QString path = data + QStringLiteral("mysql.ibd");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const DictField trigger = FindDictField(path, "triggers", "trg_child_ai", "action_statement_utf8");
    const DictField view = FindDictField(path, "tables", "v_child_parent", "view_definition_utf8");
    ASSERT_GE(trigger.at, 0);
    ASSERT_GE(view.at, 0);
    ASSERT_TRUE(platform::PageChecksumValid(reinterpret_cast<const quint8*>(bytes.constData()) + qint64(trigger.row.page) * kDictPage, kDictPage));
    const QString canary = QDir::tempPath() + QStringLiteral("/lv-canary-d%1").arg(QCoreApplication::applicationPid());
    const QString source = QDir::tempPath() + QStringLiteral("/lv-src-d%1.sql").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(testsupport::WriteFile(source, "CREATE DATABASE pwn_sourced;\n"));

    const qsizetype cases = std::max(std::size(kTriggerBodies), std::size(kViewBodies));
    int planted = 0;
    for (qsizetype i = 0; i < cases; ++i) {
        QByteArray copy = bytes;
        const Hostile* body = i < qsizetype(std::size(kTriggerBodies)) ? &kTriggerBodies[i] : nullptr;
        const Hostile* query = i < qsizetype(std::size(kViewBodies)) ? &kViewBodies[i] : nullptr;
        SCOPED_TRACE(std::string(body ? body->name : "-") + " / " + (query ? query->name : "-"));
        planted += body && PlantField(copy, trigger, Planted(body->text, canary, source)) ? 1 : 0;
        planted += query && PlantField(copy, view, Planted(query->text, canary, source)) ? 1 : 0;
        const QString ibd = testsupport::FreshWorkFolder(QStringLiteral("dict%1").arg(i)) + QStringLiteral("/mysql.ibd");
        ASSERT_TRUE(testsupport::WriteFile(ibd, copy));

        dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")}, ibd);
        const MySqlInfo* recovered = walk.Database(QStringLiteral("fixdb"));
        ASSERT_TRUE(recovered);
        // The side files alone: the triggers and the view, over tables the loading server holds.
        MySqlInfo sides;
        sides.strName = recovered->strName;
        sides.listTriggers = recovered->listTriggers;
        sides.listViews = recovered->listViews;
        theApp.m_nSaveTarget = kSaveScript;
        theApp.m_strDestFolder = testsupport::FreshWorkFolder(QStringLiteral("dictout%1").arg(i));
        walk.repair->m_strCurrentDatabase = sides.strName;
        walk.repair->SaveDatabaseAsScript(&sides);
        theApp.m_nSaveTarget = kSaveNone;

        QString why;
        ASSERT_TRUE(restored.Exec(QStringLiteral("DROP DATABASE IF EXISTS fixdb; CREATE DATABASE fixdb; CREATE TABLE fixdb.t_child "
                                                 "(id INT, parent_id INT, qty INT); CREATE TABLE fixdb.t_parent (id INT, name TEXT); "
                                                 "CREATE TABLE fixdb.t_audit (msg TEXT, at DATETIME)"),
                                  &why))
            << why.toStdString();
        QFile::remove(canary);
        StartLog(restored);
        for (const char* side : {"/fixdb/fixdb_trigger.sql", "/fixdb/fixdb_views.sql"})
            if (QFileInfo::exists(theApp.m_strDestFolder + QLatin1String(side)))
                EXPECT_TRUE(restored.LoadFileAsUserDoes(theApp.m_strDestFolder + QLatin1String(side), &why)) << why.toStdString();
        ExpectNothingRan(restored, canary, true);
        // A text left out is named in the log with the dictionary file.
        const QString log = walk.window.logs.join(QLatin1Char('\n'));
        const QStringList kept = restored.Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = "
                                                               "'fixdb' UNION ALL SELECT TABLE_NAME FROM information_schema.VIEWS "
                                                               "WHERE TABLE_SCHEMA = 'fixdb'"))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_TRUE(kept.contains(QStringLiteral("trg_child_ai")) || log.contains(QStringLiteral("Trigger of trg_child_ai left out")))
            << log.toStdString();
        EXPECT_TRUE(kept.contains(QStringLiteral("v_child_parent")) || log.contains(QStringLiteral("View v_child_parent left out")))
            << log.toStdString();
    }
    // Every case fitted its field but the longest few.
    EXPECT_GE(planted, int(std::size(kTriggerBodies) + std::size(kViewBodies)) - 2);
    QFile::remove(canary);
    QFile::remove(source);
}

} // namespace
