// Triggers as their servers keep them, whatever character set the client that made them sent:
// a trigger file keeps each statement in its client's set and names it (MariaDB and MySQL 5.x).
// Saved as scripts that the command-line client loads, and saved into a running server, each
// trigger gives the row it gave on its own server.

#include "tests/review_roundtrip/RoundTripHarness.h"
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
    {"sjis", "SET NEW.b = CONCAT('\x83\x5c\\\\', NEW.b, '\x95\x5c'), NEW.c = CONCAT('\x83\x5c', NEW.c, '\x83\x5c')"},
    {"gbk", "SET NEW.b = CONCAT('\xd6\xd0\xce\xc4 ', NEW.b, '\x81\x5c'), NEW.c = CONCAT(NEW.c, '\x81\x5c')"},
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
        if (!testsupport::MariaDbServer::Installed())
            GTEST_SKIP() << "MariaDB is not installed";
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
                                     "1\tE382BD5C78E8A1A8\t835C79835C\n"
                                     "1\tE4B8ADE696872078E4B997\t79815C\n"));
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

} // namespace
