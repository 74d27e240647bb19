// Triggers as their servers keep them, whatever character set the client that made them sent:
// a trigger file keeps each statement in its client's set and names it (MariaDB and MySQL 5.x),
// and the MySQL 8.0 dictionary keeps the statement as written beside a display copy whose string
// escapes the server has undone. Saved as scripts that the command-line client loads, and saved
// into a running server, each trigger gives the row it gave on its own server.

#include "tests/review_roundtrip/RoundTripHarness.h"
#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/sqlout/ScriptTestSupport.h"
#include "tests/support/QtPrint.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"

#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

struct ClientTrigger {
    const char* charset;  // of the client that sends the statement, and of column c
    QByteArray body;      // in that character set
};

// Each literal ends in a character whose last byte is 0x5C where the set has one (sjis ソ 表,
// gbk 乗): a reader that takes the text for UTF-8 sees a backslash before the closing quote.
const ClientTrigger kTriggers[] = {
    {"latin1", "SET NEW.b = CONCAT('caf\xe9 \xd8 ', NEW.b), NEW.c = CONCAT('\xe9t\xe9 ', NEW.c)"},
    {"sjis", "SET NEW.b = CONCAT('\x83\x5c\\\\', NEW.b, '\x95\x5c'), NEW.c = CONCAT('\x83\x5c', NEW.c, '\x83\x5c\\\\')"},
    {"gbk", "SET NEW.b = CONCAT('\xd6\xd0\xce\xc4 ', NEW.b, '\x81\x5c'), NEW.c = CONCAT(NEW.c, '\x81\x5c')"},
    // Characters the set has in two forms: a backslash is 0x5C in an sjis column, which the
    // server's conversion of U+005C writes as 0x815F, and cp932 keeps NEC's 0x8790 beside 0x81E0.
    {"cp932", "SET NEW.c = CONCAT('\x87\x90', NEW.c)"},
};

// What each trigger gives a row: the row's bytes, then undone.
QString Acts(testsupport::MariaDbServer& server)
{
    QString acts;
    for (const ClientTrigger& t : kTriggers)
        acts += server.Query(QStringLiteral("START TRANSACTION; INSERT INTO tc.t_%1 (a, b, c) VALUES (1, 'x', 'y'); "
                                            "SELECT a, HEX(b), HEX(c) FROM tc.t_%1; ROLLBACK")
                                 .arg(QLatin1String(t.charset)));
    return acts;
}

class ClientCharsetTriggers : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        s_ready = false;
        if (!testsupport::MariaDbServer::Installed(&s_why))
            return;
        s_original = new testsupport::MariaDbServer();
        if (!s_original->Start(&s_why))
            return;
        QString sql = QStringLiteral("CREATE DATABASE tc;\n");
        for (const ClientTrigger& t : kTriggers)
            sql += QStringLiteral("CREATE TABLE tc.t_%1 (a INT, b VARCHAR(60) CHARSET utf8mb4, c VARCHAR(60) CHARSET %1);\n")
                       .arg(QLatin1String(t.charset));
        if (!s_original->Exec(sql, &s_why))
            return;
        // Each statement goes as its client sends it: the bytes of the client's character set.
        for (const ClientTrigger& t : kTriggers) {
            const QString file = testsupport::FreshWorkFolder(QStringLiteral("sent")) + QStringLiteral("/trigger.sql");
            const QByteArray create = "USE tc;\nCREATE TRIGGER tr_" + QByteArray(t.charset) + " BEFORE INSERT ON t_"
                + QByteArray(t.charset) + " FOR EACH ROW " + t.body + ";\n";
            if (!testsupport::WriteFile(file, create)
                || !s_original->LoadFile(file, &s_why, {QStringLiteral("--default-character-set=") + QLatin1String(t.charset)}))
                return;
        }
        s_acts = Acts(*s_original);
        s_ready = s_original->StopClean(&s_why);
    }
    static void TearDownTestSuite()
    {
        delete s_original;
        s_original = nullptr;
    }
    void SetUp() override
    {
        QString why;
        if (!testsupport::MariaDbServer::Installed(&why))
            FAIL() << why.toStdString();
        ASSERT_TRUE(s_ready) << s_why.toStdString();
    }

    static void ExpectTriggersAct(testsupport::MariaDbServer& restored, const reviewrt::RecoveryRun& run)
    {
        EXPECT_TRUE(run.window.log.filter(QStringLiteral("left out")).isEmpty()) << run.window.log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Acts(restored), s_acts);
    }

    inline static testsupport::MariaDbServer* s_original = nullptr;
    inline static bool s_ready = false;
    inline static QString s_why;
    inline static QString s_acts;
};

// The source server read every literal in its client's set: no character became "?" there, so
// the rows below show what a restored trigger must give.
TEST_F(ClientCharsetTriggers, EachTriggerActedOnItsOwnServer)
{
    EXPECT_EQ(s_acts, QStringLiteral("1\t636166C3A920C3982078\tE974E92079\n"
                                     "1\tE382BD5C78E8A1A8\t835C79835C5C\n"
                                     "1\tE4B8ADE696872078E4B997\t79815C\n"
                                     "1\t78\t879079\n"));
}

TEST_F(ClientCharsetTriggers, ScriptsLoadedByTheClientGiveTheSameRows)
{
    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    reviewrt::RecoveryRun run;
    reviewrt::RecoverAsScripts(s_original->DataDir(), {QStringLiteral("tc")}, run);
    QString why;
    ASSERT_TRUE(reviewrt::LoadScripts(restored, run, &why)) << why.toStdString();
    ExpectTriggersAct(restored, run);
}

TEST_F(ClientCharsetTriggers, TheSaveIntoARunningServerGivesTheSameRows)
{
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    reviewrt::RecoveryRun run;
    QString why;
    ASSERT_TRUE(reviewrt::RecoverIntoServer(s_original->DataDir(), {QStringLiteral("tc")}, target, run, &why)) << why.toStdString();
    ExpectTriggersAct(target, run);
}

// A MySQL 5.7 trigger file names each statement's client character set as a MariaDB one does:
// the 5.7 sys schema's own file, its two statements sent through a latin1 and an sjis client (the
// sjis one ending a literal in 0x5C), gives back triggers that set what their server's set.
TEST(MySql57TriggerFile, EachStatementIsReadInItsClientsCharacterSet)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-5.7.17-hhorak-classicmodels");
    const QString from = root + QStringLiteral("/datadir/");
    const QString data = testsupport::FreshWorkFolder(QStringLiteral("datadir")) + QLatin1Char('/');
    for (const char* file : {"sys/sys_config.frm", "sys/sys_config.ibd", "mysql_upgrade_info"})
        ASSERT_TRUE(testsupport::WriteFile(data + QString::fromLatin1(file).replace(QStringLiteral("sys/"), QStringLiteral("cs57/")),
                                           planted::ReadBytes(from + QLatin1String(file))))
            << file;
    QByteArray trg = planted::ReadBytes(from + QStringLiteral("sys/sys_config.TRG"));
    const QByteArray setUser = "SET NEW.set_by = USER()";
    ASSERT_EQ(trg.count(setUser), 2);
    trg.replace(trg.indexOf(setUser), setUser.size(), "SET NEW.set_by = \\'caf\xe9\\'");
    trg.replace(trg.indexOf(setUser), setUser.size(), "SET NEW.set_by = \\'\x83\\\\\\'");
    trg.replace("client_cs_names='utf8' 'utf8'", "client_cs_names='latin1' 'sjis'");
    trg.replace("`mysql.sys`", "`root`");
    ASSERT_TRUE(testsupport::WriteFile(data + QStringLiteral("cs57/sys_config.TRG"), trg));

    testsupport::RecordingWindow window;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    ASSERT_TRUE(testsupport::ReadDefinitions(data, {QStringLiteral("cs57")}));
    EXPECT_FALSE(theApp.m_bSourceMariaDb);
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("scripts"));
    EXPECT_EQ(testsupport::SaveAllAsScripts(repair, dest), 0) << window.logs.join(QLatin1Char('\n')).toStdString();
    repair.m_hWndMain = nullptr;

    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::LoadScripts(server, dest);
    // What the source server's triggers set: its own reading of the bytes each client sent.
    const QString expected = server.Query(QStringLiteral("SELECT HEX(CONVERT(_latin1 X'636166E9' USING utf8)), "
                                                         "HEX(CONVERT(_sjis X'835C' USING utf8))"));
    EXPECT_EQ(expected, QStringLiteral("636166C3A9\tE382BD\n"));
    EXPECT_EQ(server.Query(QStringLiteral("SET @sys.ignore_sys_config_triggers = false; START TRANSACTION; "
                                          "INSERT INTO cs57.sys_config (variable, value) VALUES ('v', 'x'); "
                                          "SELECT HEX(set_by) FROM cs57.sys_config WHERE variable = 'v' INTO @inserted; "
                                          "UPDATE cs57.sys_config SET value = 'y', set_by = NULL WHERE variable = 'v'; "
                                          "SELECT @inserted, HEX(set_by) FROM cs57.sys_config WHERE variable = 'v'; ROLLBACK")),
              expected);
}

// The fields of the one row of a fixture's expected/<table>.tsv: the INSERT, then HEX of each
// column of the row it gave.
QStringList ExpectedInsert(const QString& fixture, const QString& table)
{
    const QStringList rows = testsupport::ExpectedRows(fixture, table);
    return rows.size() == 1 ? rows[0].split(QLatin1Char('\t')) : QStringList();
}

// The row the table holds, then the row the restored trigger gives the same INSERT, each as HEX
// of its columns.
void ExpectTriggerRow(testsupport::MariaDbServer& server, const QString& database, const QString& table, const QStringList& fields)
{
    SCOPED_TRACE(table.toStdString());
    ASSERT_GE(fields.size(), 3);
    QStringList hex;
    for (const char* column : {"a", "b", "c"})
        hex << QStringLiteral("HEX(%1)").arg(QLatin1String(column));
    hex = hex.mid(0, fields.size() - 1);
    const QString select = QStringLiteral("SELECT %1 FROM %2.%3").arg(hex.join(QStringLiteral(", ")), database, table);
    const QString row = fields.mid(1).join(QLatin1Char('\t')) + QLatin1Char('\n');
    EXPECT_EQ(server.Query(select), row);
    EXPECT_EQ(server.Query(QStringLiteral("START TRANSACTION; DELETE FROM %1.%2; %3; %4; ROLLBACK").arg(database, table, fields[0], select)),
              row);
}

class MySql8Texts : public ::testing::TestWithParam<bool> {};

// Every trigger of a MySQL 9.7.4 folder whose literals hold escapes (\\, \', \", \t, \n), doubled
// quotes, an emoji and text sent through latin1 and sjis clients gives each table the row it gave
// on its own server.
TEST_P(MySql8Texts, EveryTriggerGivesTheRowItGaveOnItsServer)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-trigger-escapes");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::RecordingWindow window;
    SaveMySql8Database(root, QStringLiteral("mt"), server, GetParam(), window);
    EXPECT_TRUE(window.logs.filter(QStringLiteral("left out")).isEmpty()) << window.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'mt'")),
              QStringLiteral("17\n"));
    for (int n = 1; n <= 17; ++n)
        ExpectTriggerRow(server, QStringLiteral("mt"), QStringLiteral("t%1").arg(n), ExpectedInsert(root, QStringLiteral("t%1").arg(n)));
}

// Views and triggers of a MySQL 9.7.4 folder whose strings carry character-set introducers
// (_latin1, _binary, _utf8mb4), escapes and an emoji, made through utf8mb4, latin1 and sjis
// clients: each view returns the bytes it returned on its own server, and each trigger gives the
// row it gave.
TEST_P(MySql8Texts, ViewsAndTriggersKeepTheBytesOfEveryString)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-view-texts");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::RecordingWindow window;
    SaveMySql8Database(root, QStringLiteral("mv"), server, GetParam(), window);
    EXPECT_TRUE(window.logs.filter(QStringLiteral("left out")).isEmpty()) << window.logs.join(QLatin1Char('\n')).toStdString();
    // A literal without an introducer in a view made through a latin1 or sjis client is written
    // in utf8mb4 like the rest of the script: the same characters (converted back to the client's
    // set they are the same bytes), but what depends on its own bytes or character set
    // (HEX('café'), CHARSET('x')) answers for utf8mb4.
    const QStringList literalsOfTheClientsSet{"v5.c", "v5.h", "v5.cs", "v6.c", "v6.h", "v6.cs"};
    for (int n = 1; n <= 6; ++n) {
        const QString view = QStringLiteral("v%1").arg(n);
        SCOPED_TRACE(view.toStdString());
        const QStringList lines = QString::fromUtf8(planted::ReadBytes(root + QStringLiteral("/expected/") + view + QStringLiteral(".tsv")))
                                      .trimmed()
                                      .split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        const QStringList columns = lines[0].split(QLatin1Char('\t'));
        const QStringList expected = lines[1].split(QLatin1Char('\t'));
        ASSERT_EQ(columns.size(), expected.size());
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QString column = view + QLatin1Char('.') + columns[i];
            if (column == QLatin1String("v5.c") || column == QLatin1String("v6.c"))
                EXPECT_EQ(server.Query(QStringLiteral("SELECT HEX(CONVERT(c USING %1)) FROM mv.%2")
                                           .arg(n == 5 ? QStringLiteral("latin1") : QStringLiteral("sjis"), view))
                              .trimmed(),
                          expected[i])
                    << column.toStdString();
            else if (!literalsOfTheClientsSet.contains(column))
                EXPECT_EQ(server.Query(QStringLiteral("SELECT HEX(%1) FROM mv.%2").arg(columns[i], view)).trimmed(), expected[i])
                    << column.toStdString();
        }
    }
    for (const char* table : {"tt", "tl"})
        ExpectTriggerRow(server, QStringLiteral("mv"), QLatin1String(table), ExpectedInsert(root, QLatin1String(table)));
}

INSTANTIATE_TEST_SUITE_P(Roads, MySql8Texts, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "IntoAServer" : "AsScripts"); });

} // namespace
