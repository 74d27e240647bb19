// One small database written by each kind of server, MariaDB 10.11 and MySQL 9.7.4, and read from
// the folder that server left after a clean stop: saved into each kind of server, live through the
// program's own connection or as scripts loaded with each client in each mode, it gives back the
// bytes its own server returned.

#include "tests/sqlout/MySql8Save.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/MySqlServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/SqlServer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using Kind = testsupport::SqlServer::Kind;
using testsupport::ScriptClient;

// Collations both servers know, a value of every byte class a script must keep (NUL, 0xFF, the
// backslash and the quote, an emoji, latin1's é), the extremes of DECIMAL and DATETIME(6), and NULLs.
const QString kSchema = QStringLiteral(
    "CREATE DATABASE k CHARACTER SET utf8mb4 COLLATE utf8mb4_bin; "
    "CREATE TABLE k.t (id INT PRIMARY KEY, s VARCHAR(40) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, b VARBINARY(16), "
    "d DECIMAL(20,6), dt DATETIME(6), x TEXT CHARACTER SET latin1 COLLATE latin1_swedish_ci) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin; "
    "INSERT INTO k.t VALUES (1, 'plain', X'00FF5C27', -99999999999999.999999, '1000-01-01 00:00:00.000000', X'636166E9'), "
    "(2, 'é😀\\'\\\\', X'', 12345.000001, '9999-12-31 23:59:59.999999', 'a\\nb\\\\'), (3, NULL, NULL, NULL, NULL, NULL);");
const QString kRows = QStringLiteral("SELECT id, HEX(s), HEX(b), d, dt, HEX(x) FROM k.t ORDER BY id");

enum class Road { Live, Mariadb, MariadbBinaryMode, Mysql, MysqlBinaryMode };

struct Case {
    Kind source;
    Kind target;
    Road road;
};

class ServerKinds : public ::testing::TestWithParam<Case> {
  protected:
    // The folder a server of kind left, written at the first call; empty with the reason when it
    // could not be.
    static QString SourceFolder(Kind kind, QString* why)
    {
        if (!s_sources.count(kind) && !s_why.count(kind)) {
            auto server = testsupport::MakeServer(kind);
            if (server->Start(why) && server->Exec(kSchema, why) && !(s_rows[kind] = server->Query(kRows, why)).isEmpty()
                && server->StopClean(why))
                s_sources[kind] = std::move(server);
            else
                s_why[kind] = *why;
        }
        *why = s_why[kind];
        return s_sources.count(kind) ? s_sources[kind]->DataDir() + QLatin1Char('/') : QString();
    }
    static void TearDownTestSuite() { s_sources.clear(); }

    inline static std::map<Kind, std::unique_ptr<testsupport::SqlServer>> s_sources;
    inline static std::map<Kind, QString> s_rows;
    inline static std::map<Kind, QString> s_why;
};

TEST_P(ServerKinds, SavedDatabaseGivesBackItsServersBytes)
{
    const Case c = GetParam();
    QString why;
    for (const Kind kind : {c.source, c.target})
        if (!testsupport::ServerInstalled(kind, &why)) {
            if (kind == Kind::MySql97)
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
    const bool mysqlClient = c.road == Road::Mysql || c.road == Road::MysqlBinaryMode;
    if (mysqlClient && !testsupport::ScriptClientAvailable(ScriptClient::Mysql, &why))
        GTEST_SKIP() << why.toStdString();
    // The mysql client reads the scripts' first line as the client of MySQL 9.7.4 was measured to.
    if (mysqlClient)
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    const QString folder = SourceFolder(c.source, &why);
    ASSERT_FALSE(folder.isEmpty()) << why.toStdString();
    ASSERT_EQ(s_rows[c.source].count(QLatin1Char('\n')), 3) << s_rows[c.source].toStdString();

    auto target = testsupport::MakeServer(c.target);
    LUMIVAULT_REQUIRE_SERVER(*target);
    testsupport::RecordingWindow window;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(folder, {QStringLiteral("k")});
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    theApp.m_strDestFolder = dest;
    if (c.road == Road::Live) {
        repair.m_listSelected = {repair.m_listDatabases[0].get()};
        SaveSelectedIntoServer(repair, *target);
    } else {
        EXPECT_EQ(testsupport::SaveAllAsScripts(repair, dest), 0);
        ASSERT_TRUE(target->AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();
        const bool binaryMode = c.road == Road::MariadbBinaryMode || c.road == Road::MysqlBinaryMode;
        testsupport::LoadScriptsWith(mysqlClient ? ScriptClient::Mysql : ScriptClient::Mariadb,
                                     {target->Port(), QStringLiteral("loader"), QStringLiteral("pw")}, dest,
                                     binaryMode ? QStringList{QStringLiteral("--binary-mode")} : QStringList{});
    }
    repair.m_hWndMain = nullptr;

    EXPECT_EQ(target->Query(kRows, &why), s_rows[c.source]) << why.toStdString() << "\n"
                                                            << window.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(target->Query(QStringLiteral("SELECT VERSION()")).startsWith(testsupport::MySqlChrootVersion() + QLatin1Char('-')),
              c.target == Kind::MySql97);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    const char* road[] = {"Live", "ByMariadb", "ByMariadbBinaryMode", "ByMysql", "ByMysqlBinaryMode"};
    return (testsupport::SqlServer::KindTag(info.param.source) + QStringLiteral("FolderInto")
            + testsupport::SqlServer::KindTag(info.param.target) + QLatin1String(road[int(info.param.road)]))
        .toStdString();
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Kind source : {Kind::MariaDb1011, Kind::MySql97})
        for (const Kind target : {Kind::MariaDb1011, Kind::MySql97})
            for (const Road road : {Road::Live, Road::Mariadb, Road::MariadbBinaryMode, Road::Mysql, Road::MysqlBinaryMode})
                cases.push_back({source, target, road});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Roads, ServerKinds, ::testing::ValuesIn(Cases()), CaseName);

// The MySQL server of the tests: the version its chroot holds, reached by the accounts the tests
// make, and gone with its folders when the object goes.
TEST(MySqlServer, AnswersAsTheChrootsMySqlAndLeavesNothingBehind)
{
    QString work;
    QString socket;
    {
        testsupport::MySqlServer server;
        LUMIVAULT_REQUIRE_MYSQL(server);
        QString why;
        const QString version = testsupport::MySqlChrootVersion(&why);
        ASSERT_FALSE(version.isEmpty()) << why.toStdString();
        const QString answer = server.Query(QStringLiteral("SELECT VERSION(), @@port, @@bind_address"), &why);
        EXPECT_TRUE(answer.contains(QRegularExpression(
            QStringLiteral("^%1-\\S*\t%2\t127\\.0\\.0\\.1\n$").arg(QRegularExpression::escape(version)).arg(server.Port()))))
            << answer.toStdString() << why.toStdString();
        ASSERT_TRUE(server.AddAccount(QStringLiteral("u'1"), QStringLiteral("p;}{'w"), &why)) << why.toStdString();
        EXPECT_EQ(server.QueryAs(QStringLiteral("u'1"), QStringLiteral("p;}{'w"),
                                 QStringLiteral("SELECT CURRENT_USER(), PLUGIN FROM mysql.user WHERE USER = 'u\\'1'"), &why),
                  QStringLiteral("u'1@%\tcaching_sha2_password\n"))
            << why.toStdString();
        work = server.WorkDir();
        socket = server.Socket();
        EXPECT_TRUE(QFileInfo(socket).exists()) << socket.toStdString();
        EXPECT_TRUE(QFileInfo::exists(server.DataDir() + QStringLiteral("/mysql.ibd")));
        ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();
        EXPECT_FALSE(server.IsRunning());
    }
    EXPECT_FALSE(QFileInfo::exists(work)) << work.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(socket).path())) << socket.toStdString();
}

} // namespace
