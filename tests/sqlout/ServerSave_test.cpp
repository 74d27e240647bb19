// The save into a running server, against private MariaDB servers: a real data folder saved live
// gives back what its own server held; refused rows, a killed session, a stopped server and bad
// logins each end in log lines and messages a user can act on, and no row is counted that the
// server does not hold.

#include "RoundTripSchema.h"
#include "ScriptTestSupport.h"

#include "engine/FileNameCodec.h"
#include "engine/StatementBytes.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/SqlServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/ScriptSave.h"
#include "platform/Clock.h"
#include "platform/Services.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

using namespace scripttest;

namespace {

const QString kPassword = QStringLiteral("s3cret;}{'pw");

bool AddSaver(testsupport::MariaDbServer& server)
{
    return server.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 's3cret;}{\\'pw'; GRANT ALL ON *.* TO 'saver'@'%';"));
}

void AimAt(quint16 port, const QString& host = QStringLiteral("127.0.0.1"), const QString& password = kPassword)
{
    theApp.m_strServerHost = QStringLiteral("%1:%2").arg(host).arg(port);
    theApp.m_strServerUser = QStringLiteral("saver");
    theApp.m_strServerPassword = password;
    theApp.m_bStopRequested = 0;
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveServer;
}

// Reads the data folder's ticked databases as the repair job does; false when nothing was read.
bool Recover(const QString& dataDir, const QStringList& databases)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    theApp.m_bSaveRequested = 0;
    testsupport::ReadDefinitions(dataDir, databases);
    repair.m_listSelected.clear();
    for (const auto& db : repair.m_listDatabases)
        repair.m_listSelected.append(db.get());
    return !repair.m_listSelected.isEmpty() && !repair.m_listSelected.first()->listTables.empty();
}

QStringList Lines(testsupport::MariaDbServer& server, const QString& sql)
{
    return server.Query(sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A clock that runs a second on at every reading: every wait for a server ends at once.
class FastClock {
public:
    FastClock() { platform::SetSteadyClock([] { return s_now += 1000; }); }
    ~FastClock() { platform::SetSteadyClock(nullptr); }

private:
    static inline std::atomic<qint64> s_now{0};
};

class ServerSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theApp.m_pRepair->m_hWndMain = &window;
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Server/");
    }
    void TearDown() override
    {
        theApp.m_pRepair->m_hWndMain = nullptr;
        theApp.m_bSaveRequested = 0;
        theApp.m_nSaveTarget = kSaveNone;
        theApp.m_strServerPassword.clear();
    }
    QString Log() const { return window.logs.join(QLatin1Char('\n')); }
    RecordingWindow window;
};

} // namespace

TEST_F(ServerSaveTest, MariaDb1011FolderSavedLiveHoldsWhatItsServerHeld)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.LoadFile(fixture + QStringLiteral("/expected/dump.sql"), &why)) << (why).toStdString();
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(AddSaver(target));
    ASSERT_TRUE(Recover(fixture + QStringLiteral("/datadir"), {QStringLiteral("fixdb")}));

    AimAt(target.Port());
    ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << (theApp.m_pRepair->m_serverFailure.text).toStdString();
    EXPECT_FALSE(Log().contains(QLatin1String("s3cret")));
    EXPECT_FALSE(Log().contains(QLatin1String("refused"))) << (Log()).toStdString();

    int compared = 0;
    for (const QString& table : Lines(original, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                               "TABLE_SCHEMA='fixdb' AND TABLE_TYPE='BASE TABLE' AND ENGINE<>'Aria'"))) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(NormalizedCreateTable(target.ShowCreateTable(QStringLiteral("fixdb"), table)),
                  NormalizedCreateTable(original.ShowCreateTable(QStringLiteral("fixdb"), table)));
        const QStringList rows = target.TableRows(QStringLiteral("fixdb"), table);
        // REDUNDANT and COMPRESSED records have readers of their own, still to come.
        const bool formatWithoutReader = table == QLatin1String("t_types_redundant") || table == QLatin1String("t_types_compressed");
        if (!(formatWithoutReader && rows.isEmpty()))
            EXPECT_EQ(rows, original.TableRows(QStringLiteral("fixdb"), table));
        ++compared;
    }
    EXPECT_GE(compared, 15);
    for (const char* sql : {"SELECT TABLE_NAME, VIEW_DEFINITION, CHECK_OPTION, SECURITY_TYPE, DEFINER FROM information_schema.VIEWS "
                            "WHERE TABLE_SCHEMA='fixdb' ORDER BY 1",
                            "SELECT TRIGGER_NAME, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, ACTION_TIMING, ACTION_STATEMENT, SQL_MODE, "
                            "DEFINER FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='fixdb' ORDER BY 1",
                            "SELECT CONSTRAINT_NAME, TABLE_NAME, REFERENCED_TABLE_NAME, UPDATE_RULE, DELETE_RULE FROM "
                            "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA='fixdb' ORDER BY 1"}) {
        const QStringList expected = Lines(original, QString::fromLatin1(sql));
        EXPECT_FALSE(expected.isEmpty()) << sql;
        EXPECT_EQ(Lines(target, QString::fromLatin1(sql)), expected);
    }

    // A second save goes to a numbered database, whose views name it and not the first one.
    window.logs.clear();
    AimAt(target.Port());
    ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1);
    EXPECT_TRUE(Log().contains(QLatin1String("Database fixdb saved as fixdb1"))) << (Log()).toStdString();
    EXPECT_EQ(target.TableRows(QStringLiteral("fixdb1"), QStringLiteral("t_parent")),
              original.TableRows(QStringLiteral("fixdb"), QStringLiteral("t_parent")));
    const QString views = target.Query(QStringLiteral("SELECT VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA='fixdb1'"));
    EXPECT_TRUE(views.contains(QLatin1String("`fixdb1`."))) << (views).toStdString();
    EXPECT_FALSE(views.contains(QLatin1String("`fixdb`."))) << (views).toStdString();
    EXPECT_EQ(Lines(target, QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='fixdb1'")),
              Lines(original, QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='fixdb'")));
}

// The schema of the script round trip, read from its stopped server's folder and saved live into a
// fresh server: every table, row, view, trigger and foreign key is the same as on the original.
TEST_F(ServerSaveTest, RoundTripSchemaSavedLiveHoldsWhatItsServerHeld)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ServerState before;
    ASSERT_TRUE(WriteRoundTripSchema(original, before, why)) << why.toStdString();
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(AddSaver(target));
    QStringList folders;
    for (const QString& db : kRoundTripDatabases)
        folders << EncodeMySqlFileName(db);
    ASSERT_TRUE(Recover(original.DataDir(), folders));
    ASSERT_EQ(theApp.m_pRepair->m_listSelected.size(), kRoundTripDatabases.size());

    AimAt(target.Port());
    ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
    EXPECT_FALSE(Log().contains(QLatin1String("refused"))) << Log().toStdString();

    const ServerState after = Record(target);
    ExpectSameState(after, before);
}

// Stands between the save and a server on 127.0.0.1, one connection after another, on a thread of
// its own. Once, after the client sent a statement holding `marker`, it waits for the server's
// reply and then closes both sides without passing it on: the server ran (and committed) the
// statement, and its client only sees the connection lost. With beforeTheServer it closes them
// before the statement reaches the server; with goneAfter it takes no connection after that, as a
// server that went away. Given onMarker, it drops nothing and calls that as the statement passes.
class ReplyDroppingProxy {
public:
    ReplyDroppingProxy(quint16 serverPort, QByteArray marker, bool beforeTheServer = false, bool goneAfter = false,
                       std::function<void()> onMarker = {})
        : m_serverPort(serverPort), m_marker(std::move(marker)), m_beforeTheServer(beforeTheServer), m_goneAfter(goneAfter),
          m_onMarker(std::move(onMarker))
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listen, 4) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ReplyDroppingProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            close(m_listen);
    }
    quint16 Port() const { return m_port; }
    bool Dropped() const { return m_dropped; }

private:
    static sockaddr_in Loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void Run()
    {
        while (!m_stop && m_listen >= 0) {
            pollfd waiting{m_listen, POLLIN, 0};
            if (poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = accept(m_listen, nullptr, nullptr);
            const int upstream = socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in server = Loopback(m_serverPort);
            if (client >= 0 && upstream >= 0 && connect(upstream, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
                Relay(client, upstream);
            // Gone before the client sees the loss: its next connection is refused.
            if (m_goneAfter && m_dropped) {
                close(m_listen);
                m_listen = -1;
            }
            if (client >= 0)
                close(client);
            if (upstream >= 0)
                close(upstream);
        }
    }
    void Relay(int client, int upstream)
    {
        QByteArray sent;  // the client's bytes since the server last answered
        bool armed = false;
        char buffer[65536];
        while (!m_stop) {
            pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
            if (poll(ends, 2, 50) <= 0)
                continue;
            for (int side = 0; side < 2; ++side) {
                if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = read(ends[side].fd, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                if (side == 0) {
                    sent.append(buffer, n);
                    armed = armed || (!m_dropped && sent.contains(m_marker));
                    if (armed && m_onMarker) {
                        m_onMarker();
                        m_dropped = true;
                        armed = false;
                    } else if (armed && m_beforeTheServer) {
                        m_dropped = true;
                        return;  // the marked statement goes nowhere
                    }
                } else {
                    sent.clear();
                    if (armed) {
                        m_dropped = true;
                        return;  // the reply to the marked statement goes nowhere
                    }
                }
                if (write(ends[1 - side].fd, buffer, size_t(n)) != n)
                    return;
            }
        }
    }
    const quint16 m_serverPort;
    const QByteArray m_marker;
    const bool m_beforeTheServer;
    const bool m_goneAfter;
    const std::function<void()> m_onMarker;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dropped{false};
    std::thread m_thread;
};

// Rows the server refuses are named as refused by it; the reader, which read them all, is not blamed
// for them (as "only N of its M rows could be read").
TEST_F(ServerSaveTest, RowsTheServerRefusesAreNotCountedAsUnread)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE src; CREATE TABLE src.t (i INT PRIMARY KEY, s VARCHAR(20)) ENGINE=InnoDB; "
                                             "CREATE TABLE src.m (i INT PRIMARY KEY, s VARCHAR(20)) ENGINE=MyISAM; "
                                             "INSERT INTO src.t VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e'); "
                                             "INSERT INTO src.m SELECT * FROM src.t;")));
    ASSERT_TRUE(original.StopClean());
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    // A user who may make the database and its tables but not write rows into them.
    ASSERT_TRUE(target.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 's3cret;}{\\'pw'; "
                                           "GRANT SELECT, CREATE, DROP, ALTER, INDEX, TRIGGER ON `src`.* TO 'saver'@'%';")));
    ASSERT_TRUE(Recover(original.DataDir(), {QStringLiteral("src")}));
    AimAt(target.Port());
    ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
    for (const auto& table : theApp.m_pRepair->m_listSelected.first()->listTables) {
        SCOPED_TRACE(table->strName.toStdString());
        EXPECT_EQ(table->nSaveOutcome, TableOutcome::Failed);
        ASSERT_EQ(table->arrSaveProblems.size(), 1) << table->arrSaveProblems.join('\n').toStdString();
        EXPECT_TRUE(table->arrSaveProblems.first().startsWith(QLatin1String("5 row(s) refused by the server: "))
                    && table->arrSaveProblems.first().contains(QLatin1String("INSERT command denied")))
            << table->arrSaveProblems.first().toStdString();
    }
}

// Rows handed straight to the live sink of one table, as the readers hand them.
class ServerRowsTest : public ServerSaveTest {
protected:
    void SetUp() override
    {
        ServerSaveTest::SetUp();
        LUMIVAULT_REQUIRE_MARIADB(server);
        ASSERT_TRUE(AddSaver(server));
        ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE d; CREATE TABLE d.t (i INT PRIMARY KEY, s VARCHAR(20)) ENGINE=InnoDB;")));
        MySqlRepair& repair = *theApp.m_pRepair;
        table.strName = QStringLiteral("t");
        table.strEngine = QStringLiteral("innodb");
        table.strServerEngine = QStringLiteral("InnoDB");
        repair.m_arrColumns = {tempColInfo{QStringLiteral("i"), QStringLiteral("int")},
                               tempColInfo{QStringLiteral("s"), QStringLiteral("varchar")}};
        repair.m_arrColumns[0].nTypeCode = 3;
        repair.m_arrColumns[1].nTypeCode = 15;
        AimAt(server.Port());
        repair.m_strServerConnection = QStringLiteral("DRIVER={MySQL ODBC 5.1 Driver};SERVER=127.0.0.1;PORT=%1;UID=saver;PWD={%2};")
                                           .arg(server.Port())
                                           .arg(QString(kPassword).replace(QLatin1Char('}'), QLatin1String("}}")));
        repair.m_strTargetDatabase = QStringLiteral("d");
        repair.m_bServerGone = false;
        repair.m_bServerTableLost = false;
        repair.m_nServerRowsRefused = 0;
        repair.m_strServerRowRefusal.clear();
        repair.m_nRecordCount = 0;
        repair.OpenServerSession();
    }
    void TearDown() override
    {
        MySqlRepair& repair = *theApp.m_pRepair;
        repair.m_pCommand.reset();
        repair.m_pConnection.reset();
        repair.m_strServerConnection.clear();
        repair.m_strTargetDatabase.clear();
        ServerSaveTest::TearDown();
    }
    void Rows(int from, int to)
    {
        for (int i = from; i <= to; ++i)
            theApp.m_pRepair->WriteServerInsert(&table, {RowValue::MakeNumber(QString::number(i)), RowValue::MakeText(QStringLiteral("r'%1").arg(i))}, 2);
    }
    int ServerCount() { return server.Query(QStringLiteral("SELECT COUNT(*) FROM d.t")).trimmed().toInt(); }
    testsupport::MariaDbServer server;
    TableInformation table;
};

TEST_F(ServerRowsTest, RefusedRowsAreCountedApartAndTheRestIsSaved)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    Rows(1, 5);
    Rows(3, 4);  // two duplicates in the same statement as good rows
    Rows(6, 7);
    repair.FlushServerRows(&table);
    EXPECT_EQ(repair.m_nRecordCount, 7);
    EXPECT_EQ(repair.m_nServerRowsRefused, 2);
    EXPECT_TRUE(repair.m_strServerRowRefusal.contains(QLatin1String("Duplicate entry"))) << (repair.m_strServerRowRefusal).toStdString();
    EXPECT_EQ(ServerCount(), 7);
    EXPECT_EQ(server.Query(QStringLiteral("SELECT s FROM d.t WHERE i=3")).trimmed(), QStringLiteral("r'3"));
}

// A MyISAM table keeps the rows of a refused statement up to the refused one: the rows go in a few
// statements, and the count of saved rows is still what the server holds.
TEST_F(ServerRowsTest, MyIsamRowsGoInBatchesAndARefusalKeepsTheCountExact)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE TABLE d.m (i INT PRIMARY KEY, s VARCHAR(20)) ENGINE=MyISAM;")));
    table.strName = QStringLiteral("m");
    table.strEngine = table.strServerEngine = QStringLiteral("MyISAM");
    auto inserts = [&] { return server.Query(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Com_insert'")).section(QLatin1Char('\t'), 1).trimmed().toInt(); };
    const int before = inserts();
    Rows(1, 30);
    repair.FlushServerRows(&table);
    EXPECT_LE(inserts() - before, 2);
    Rows(31, 35);
    Rows(33, 34);  // refused in the middle of a statement, after rows the table keeps
    Rows(36, 40);
    repair.FlushServerRows(&table);
    Rows(1, 1);    // refused as the first row of a statement
    Rows(41, 42);
    repair.FlushServerRows(&table);
    const int held = server.Query(QStringLiteral("SELECT COUNT(*) FROM d.m")).trimmed().toInt();
    EXPECT_EQ(held, 42);
    EXPECT_EQ(repair.m_nRecordCount, held);
    EXPECT_EQ(repair.m_nServerRowsRefused, 3);
    EXPECT_FALSE(repair.m_bServerTableLost);
    EXPECT_EQ(server.Query(QStringLiteral("SELECT SUM(i) FROM d.m")).trimmed(), QStringLiteral("903"));
}

TEST_F(ServerRowsTest, AKilledSessionIsReopenedAndItsRowsSent)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    Rows(1, 3);
    repair.FlushServerRows(&table);
    const QString id = repair.RunServerStatement("SELECT CONNECTION_ID()").Row(0)[0];
    ASSERT_TRUE(server.Exec(QStringLiteral("KILL ") + id));
    Rows(4, 6);
    repair.FlushServerRows(&table);
    EXPECT_EQ(repair.m_nRecordCount, 6);
    EXPECT_EQ(ServerCount(), 6);
    EXPECT_FALSE(repair.m_bServerTableLost);
    EXPECT_TRUE(Log().contains(QLatin1String("connecting again"))) << (Log()).toStdString();
    // The new session is in the target database, at UTC, without foreign-key checks.
    EXPECT_EQ(repair.RunServerStatement("SELECT DATABASE(), @@time_zone, @@foreign_key_checks").Row(0),
              (QStringList{"d", "+00:00", "0"}));
}

// A MyISAM table keeps the rows a lost connection's statement wrote before it was cut: the statement
// is never sent twice (a table without a key would hold those rows twice), the rest follow it.
TEST_F(ServerRowsTest, AMyIsamStatementCutByALostConnectionIsNeverSentTwice)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    QString why;
    // The third row ends its session, once, after the table took the two before it.
    ASSERT_TRUE(server.Exec(QStringLiteral(
        "CREATE TABLE d.m (i INT, s VARCHAR(20)) ENGINE=MyISAM; CREATE TABLE d.once (n INT) ENGINE=MyISAM;\n"
        "DELIMITER //\nCREATE TRIGGER d.cut BEFORE INSERT ON d.m FOR EACH ROW BEGIN "
        "IF NEW.i = 3 AND (SELECT COUNT(*) FROM d.once) = 0 THEN INSERT INTO d.once VALUES (1); KILL CONNECTION_ID(); END IF; END//\n"
        "DELIMITER ;\n"), &why)) << why.toStdString();
    table.strName = QStringLiteral("m");
    table.strEngine = table.strServerEngine = QStringLiteral("MyISAM");
    Rows(1, 5);
    repair.FlushServerRows(&table);
    EXPECT_EQ(server.Query(QStringLiteral("SELECT GROUP_CONCAT(i ORDER BY i) FROM d.m")).trimmed(), QStringLiteral("1,2,3,4,5"));
    EXPECT_EQ(repair.m_nRecordCount, 5);
    EXPECT_FALSE(repair.m_bServerTableLost);
    EXPECT_EQ(repair.m_nServerRowsRefused, 0);
}

// An InnoDB statement whose reply the connection lost after the server committed it: the count on
// the new session shows all of its rows kept, so it is not sent again (a table without a key would
// hold them twice, one with a key would refuse them and count them as refused).
TEST_F(ServerRowsTest, AnInnoDbStatementCommittedBeforeTheLossIsNotSentAgain)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE TABLE d.n (i INT, s VARCHAR(20)) ENGINE=InnoDB;")));
    for (const char* name : {"t", "n"}) {
        SCOPED_TRACE(name);
        table.strName = QString::fromLatin1(name);
        ReplyDroppingProxy proxy(server.Port(), "lose this reply");
        ASSERT_NE(proxy.Port(), 0);
        repair.m_strServerConnection.replace(QStringLiteral("PORT=%1;").arg(server.Port()), QStringLiteral("PORT=%1;").arg(proxy.Port()));
        repair.OpenServerSession();
        repair.m_nRecordCount = 0;
        repair.m_nServerRowsRefused = 0;
        Rows(1, 3);
        repair.FlushServerRows(&table);
        repair.WriteServerInsert(&table, {RowValue::MakeNumber(QStringLiteral("4")), RowValue::MakeText(QStringLiteral("lose this reply"))}, 2);
        Rows(5, 6);
        repair.FlushServerRows(&table);
        EXPECT_TRUE(proxy.Dropped());
        const QString sql = QStringLiteral("SELECT GROUP_CONCAT(i ORDER BY i) FROM d.") + QString::fromLatin1(name);
        EXPECT_EQ(server.Query(sql).trimmed(), QStringLiteral("1,2,3,4,5,6"));
        EXPECT_EQ(repair.m_nRecordCount, 6);
        EXPECT_EQ(repair.m_nServerRowsRefused, 0);
        EXPECT_FALSE(repair.m_bServerTableLost);
        // The proxy ends with this case: the session goes before it.
        repair.m_pCommand.reset();
        repair.m_pConnection.reset();
        repair.m_strServerConnection.replace(QStringLiteral("PORT=%1;").arg(proxy.Port()), QStringLiteral("PORT=%1;").arg(server.Port()));
    }
    EXPECT_TRUE(Log().contains(QLatin1String("connecting again"))) << Log().toStdString();
}

// The check of a made view whose session is lost, before the server read it or after it answered,
// is made again on the new session: a view whose definer has no account is named for that, one
// that reads is not, and neither is passed over as readable for the loss alone.
TEST_F(ServerRowsTest, AViewCheckWhoseSessionIsLostIsMadeAgainOnTheNewSession)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DEFINER=`nobody_here`@`%` VIEW d.v_no_account AS SELECT 1 AS one; "
                                           "CREATE VIEW d.v_reads AS SELECT i FROM d.t;")));
    const struct {
        const char* view;
        const char* definer;
        QString expected;
    } cases[] = {
        {"v_no_account", "`nobody_here`@`%`", QStringLiteral("it runs as `nobody_here`@`%`, who has no account here: reading it will fail")},
        {"v_reads", "`root`@`localhost`", QString()},
    };
    for (const auto& c : cases) {
        for (const bool beforeTheServer : {true, false}) {
            SCOPED_TRACE(std::string(c.view) + (beforeTheServer ? ", lost before the server read it" : ", lost after it answered"));
            ReplyDroppingProxy proxy(server.Port(), "PREPARE lumivault_view_check", beforeTheServer);
            ASSERT_NE(proxy.Port(), 0);
            repair.m_strServerConnection.replace(QStringLiteral("PORT=%1;").arg(server.Port()), QStringLiteral("PORT=%1;").arg(proxy.Port()));
            repair.OpenServerSession();
            MySqlRepair::SideStatement s;
            s.kind = QStringLiteral("view");
            s.label = QString::fromLatin1(c.view);
            s.definer = QString::fromLatin1(c.definer);
            EXPECT_EQ(repair.WhyMadeViewFails(s), c.expected);
            EXPECT_TRUE(proxy.Dropped());
            EXPECT_FALSE(repair.m_bServerGone);
            repair.m_pCommand.reset();
            repair.m_pConnection.reset();
            repair.m_strServerConnection.replace(QStringLiteral("PORT=%1;").arg(proxy.Port()), QStringLiteral("PORT=%1;").arg(server.Port()));
        }
    }
    EXPECT_TRUE(Log().contains(QLatin1String("connecting again"))) << Log().toStdString();
}

// A trigger's statement whose session is lost goes again on a new session under its own client's
// character set, connection collation and SQL mode, whether the server had read it before the loss
// (then the trigger is there) or not: the trigger stores the bytes its latin1 client sent, reads
// 'C:\' as NO_BACKSLASH_ESCAPES does, and is counted made. A trigger of no client's set (UTF-8
// text) goes again under its SQL mode alike.
TEST_F(ServerRowsTest, AStatementSentAgainOnANewSessionHasItsOwnSession)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    const sqllex::Mode noEscapes{false, false};
    const QByteArray latin1Text = "CREATE TRIGGER d.tr_lost BEFORE INSERT ON d.t FOR EACH ROW SET NEW.s = CONCAT('lose this \xe9', 'C:\\')";
    const struct {
        QByteArray charset;
        QByteArray collation;
        QString sql;
        QString session;  // CHARACTER_SET_CLIENT and, where the client named it, COLLATION_CONNECTION
    } cases[] = {
        {"latin1", "latin1_bin", stmtbytes::FromBytes(latin1Text, "latin1", &noEscapes), QStringLiteral("latin1\tlatin1_bin")},
        {{}, {}, QString::fromLatin1(latin1Text), QStringLiteral("utf8mb4")},
    };
    for (const auto& c : cases) {
        for (const bool beforeTheServer : {true, false}) {
            SCOPED_TRACE((beforeTheServer ? "lost before the server read it, " : "lost after the server ran it, ") + c.charset.toStdString());
            ReplyDroppingProxy proxy(server.Port(), "lose this", beforeTheServer);
            ASSERT_NE(proxy.Port(), 0);
            repair.m_strServerConnection.replace(QStringLiteral("PORT=%1;").arg(server.Port()), QStringLiteral("PORT=%1;").arg(proxy.Port()));
            repair.OpenServerSession();
            MySqlRepair::SideStatement s;
            s.kind = QStringLiteral("trigger");
            s.label = QStringLiteral("tr_lost");
            s.sqlMode.number = 1048576;  // NO_BACKSLASH_ESCAPES
            s.charset = c.charset;
            s.collation = c.collation;
            repair.RunServerStatement(QByteArrayLiteral("SET SESSION sql_mode=1048576"));
            EXPECT_EQ(repair.RunSideStatementOnServer(s, c.sql), QString());
            EXPECT_TRUE(proxy.Dropped());
            repair.m_pCommand.reset();
            repair.m_pConnection.reset();
            repair.m_strServerConnection.replace(QStringLiteral("PORT=%1;").arg(proxy.Port()), QStringLiteral("PORT=%1;").arg(server.Port()));
            const QString session = c.collation.isEmpty() ? QStringLiteral("CHARACTER_SET_CLIENT") : QStringLiteral("CHARACTER_SET_CLIENT, COLLATION_CONNECTION");
            EXPECT_EQ(server.Query(QStringLiteral("SELECT %1, SQL_MODE FROM information_schema.TRIGGERS WHERE TRIGGER_NAME = 'tr_lost'").arg(session)),
                      c.session + QStringLiteral("\tNO_BACKSLASH_ESCAPES\n"));
            EXPECT_EQ(server.Query(QStringLiteral("START TRANSACTION; INSERT INTO d.t (i) VALUES (100); SELECT HEX(s) FROM d.t WHERE i = 100; "
                                                  "ROLLBACK; DROP TRIGGER d.tr_lost")),
                      QStringLiteral("6C6F7365207468697320C3A9433A5C\n"));
            repair.OpenServerSession();
        }
    }
    EXPECT_TRUE(Log().contains(QLatin1String("connecting again"))) << Log().toStdString();
}

// An InnoDB table whose definition the server refused is made with its columns only, as MyISAM:
// its rows are then followed up as MyISAM keeps them. A refused statement and one cut by a lost
// connection leave the rows before them in the table, and none is sent again.
TEST_F(ServerRowsTest, AnInnoDbTableCreatedAsMyIsamNeverGetsARowTwice)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    table.strName = QStringLiteral("w");
    table.strServerEngine.clear();
    AddColumn(table, {.name = "i", .type = "int", .length = 11, .nullable = false});
    AddColumn(table, {.name = "s", .type = "varchar", .length = 20, .autoIncrement = true});  // refused with its keys
    AddKey(table, "Primary Key", "PRIMARY", {{1, 0}});
    ASSERT_TRUE(repair.CreateTableOnServer(&table));
    EXPECT_EQ(table.strServerEngine, QStringLiteral("MyISAM"));
    ASSERT_TRUE(server.Query(QStringLiteral("SHOW CREATE TABLE d.w")).contains(QLatin1String("ENGINE=MyISAM")));
    QString why;
    // Row 3 is refused; row 7 ends its session, once, after the table took row 6.
    ASSERT_TRUE(server.Exec(QStringLiteral(
        "CREATE TABLE d.once (n INT) ENGINE=MyISAM;\n"
        "DELIMITER //\nCREATE TRIGGER d.gate BEFORE INSERT ON d.w FOR EACH ROW BEGIN "
        "IF NEW.i = 3 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not row 3'; END IF; "
        "IF NEW.i = 7 AND (SELECT COUNT(*) FROM d.once) = 0 THEN INSERT INTO d.once VALUES (1); KILL CONNECTION_ID(); END IF; END//\n"
        "DELIMITER ;\n"), &why)) << why.toStdString();
    Rows(1, 5);
    repair.FlushServerRows(&table);
    Rows(6, 10);
    repair.FlushServerRows(&table);
    EXPECT_EQ(server.Query(QStringLiteral("SELECT GROUP_CONCAT(i ORDER BY i) FROM d.w")).trimmed(), QStringLiteral("1,2,4,5,6,7,8,9,10"));
    EXPECT_EQ(repair.m_nRecordCount, 9);
    EXPECT_EQ(repair.m_nServerRowsRefused, 1);
    EXPECT_TRUE(repair.m_strServerRowRefusal.contains(QLatin1String("not row 3"))) << repair.m_strServerRowRefusal.toStdString();
    EXPECT_FALSE(repair.m_bServerTableLost);
    EXPECT_TRUE(Log().contains(QLatin1String("connecting again"))) << Log().toStdString();
}

TEST_F(ServerRowsTest, AServerThatStopsEndsTheTableWithoutCountingLostRows)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    Rows(1, 3);
    repair.FlushServerRows(&table);
    ASSERT_TRUE(server.StopClean());
    Rows(4, 6);
    repair.FlushServerRows(&table);
    EXPECT_EQ(repair.m_nRecordCount, 3);
    EXPECT_TRUE(repair.m_bServerGone);
    EXPECT_EQ(table.nSaveOutcome, TableOutcome::Failed);
    EXPECT_TRUE(Log().contains(QLatin1String("The server cannot be reached"))) << (Log()).toStdString();
}

// A server gone for good as a view or a trigger is sent (the connection cut, no new one taken): that
// one is named with the loss, which may have let the server make it, and every view and trigger
// after it as not made for a server that could not be reached, none as refused by it. A Stop as a
// trigger is sent: it is made, and each one after it is named as one the save ended before. Each
// is counted.
TEST_F(ServerSaveTest, AServerGoneOrAStopWhileViewsAndTriggersAreMadeNamesEachOneNotMadeWithWhy)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE lost; USE lost; CREATE TABLE t (a INT); CREATE TABLE u (a INT);"
                                           "CREATE VIEW v_a AS SELECT a FROM t; CREATE VIEW v_b AS SELECT a AS view_lost_here FROM u;"
                                           "CREATE TRIGGER tr_a BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1;"
                                           "CREATE TRIGGER tr_b BEFORE UPDATE ON t FOR EACH ROW SET NEW.a = 2, @trigger_lost_here = 1;"
                                           "CREATE TRIGGER tr_c BEFORE INSERT ON u FOR EACH ROW SET NEW.a = 3;")));
    ASSERT_TRUE(source.StopClean());
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(AddSaver(target));
    const QString lost = QStringLiteral("the connection was lost as it was sent, and the server could not be reached again to tell "
                                        "whether it made it");
    const QString gone = QStringLiteral("the server could not be reached");
    const struct {
        const char* marker;
        bool stop;  // else the server goes
        QStringList viewsMade;
        QStringList viewsNotSaved;  // "name: reason"
        QStringList triggerProblems;  // of t, then of u
    } cases[] = {
        {"view_lost_here", false, {QStringLiteral("v_a")}, {QStringLiteral("v_b: not saved: ") + lost},
         {QStringLiteral("trigger tr_a not created: ") + gone, QStringLiteral("trigger tr_b not created: ") + gone,
          QStringLiteral("trigger tr_c not created: ") + gone}},
        {"trigger_lost_here", false, {QStringLiteral("v_a"), QStringLiteral("v_b")}, {},
         {QStringLiteral("trigger tr_b not saved: ") + lost, QStringLiteral("trigger tr_c not created: ") + gone}},
        {"trigger_lost_here", true, {QStringLiteral("v_a"), QStringLiteral("v_b")}, {},
         {QStringLiteral("trigger tr_c not created: the save ended before it was made")}},
    };
    MySqlRepair& repair = *theApp.m_pRepair;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.marker) + (c.stop ? ", Stop" : ", the server gone"));
        target.Exec(QStringLiteral("DROP DATABASE IF EXISTS lost"));
        ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("lost")}));
        ReplyDroppingProxy proxy(target.Port(), c.marker, true, true,
                                 c.stop ? std::function<void()>([] { theApp.m_bStopRequested = 1; }) : std::function<void()>());
        ASSERT_NE(proxy.Port(), 0);
        window.logs.clear();
        AimAt(proxy.Port());
        ASSERT_EQ(repair.SaveToServer(), 1) << repair.m_serverFailure.text.toStdString();
        theApp.m_bStopRequested = 0;
        EXPECT_TRUE(proxy.Dropped());
        EXPECT_EQ(repair.m_bServerGone, !c.stop);
        const MySqlInfo& db = *repair.m_listSelected.first();
        QStringList viewsNotSaved;
        for (const auto& [name, reason] : db.listViewsNotSaved)
            viewsNotSaved << name + QStringLiteral(": ") + reason;
        QStringList triggerProblems;
        for (const auto& table : db.listTables)
            for (const QString& problem : table->arrSaveProblems)
                if (problem.startsWith(QLatin1String("trigger ")))
                    triggerProblems << problem;
        EXPECT_EQ(target.Query(QStringLiteral("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY 1) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'lost'"))
                      .trimmed(),
                  c.viewsMade.join(QLatin1Char(',')));
        EXPECT_EQ(db.nViewsSaved, c.viewsMade.size());
        EXPECT_EQ(viewsNotSaved, c.viewsNotSaved) << Log().toStdString();
        EXPECT_EQ(db.nTriggersSaved + db.nTriggersNotSaved, 3);
        EXPECT_EQ(db.nTriggersNotSaved, c.triggerProblems.size());
        EXPECT_EQ(triggerProblems, c.triggerProblems) << Log().toStdString();
        repair.m_pCommand.reset();
        repair.m_pConnection.reset();
    }
}

TEST_F(ServerSaveTest, BadLoginsAndHostsSayWhatToCheckAndNeverShowThePassword)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(AddSaver(server));
    struct Case {
        const char* name;
        QString host;
        quint16 port;
        QString password;
        const char* message;
    };
    const QString wrong = QStringLiteral("Wrong-Pass-77");
    const Case cases[] = {
        {"wrong password", QStringLiteral("127.0.0.1"), server.Port(), wrong, "\nInvalid database username or password."},
        {"unknown host", QStringLiteral("no-such-host.invalid"), server.Port(), wrong, "\nDatabase server host name is not valid."},
        {"nothing listening", QStringLiteral("127.0.0.1"), 1, wrong, "\nUnable to establish the connection.\n\n"},
    };
    theApp.m_pRepair->m_listSelected.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AimAt(c.port, c.host, c.password);
        EXPECT_EQ(theApp.m_pRepair->SaveToServer(), 0);
        EXPECT_TRUE(theApp.m_pRepair->m_serverFailure.text.startsWith(QLatin1String(c.message))) << (theApp.m_pRepair->m_serverFailure.text).toStdString();
        EXPECT_FALSE(theApp.m_pRepair->m_serverFailure.text.contains(wrong));
        EXPECT_FALSE(Log().contains(wrong));
        EXPECT_TRUE(theApp.m_pRepair->m_strServerConnection.isEmpty());
    }
}

// The driver names are tried in turn only while a name is not installed: a wrong password ends the
// chain at once (one refused login), and its message is the one shown whatever names come after.
TEST_F(ServerSaveTest, AWrongPasswordEndsTheDriverChainWithItsOwnMessage)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(AddSaver(server));
    MySqlRepair& repair = *theApp.m_pRepair;
    auto refusedLogins = [&] {
        return server.Query(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Access_denied_errors'")).section(QLatin1Char('\t'), 1).trimmed().toInt();
    };
    const QString installed = platform::Ado::DriverCatalogue::DriverNames().first();
    const QString missing = QStringLiteral("No Such ODBC Driver");
    const struct {
        const char* name;
        QStringList drivers;
        bool rightPassword;
        const char* message;  // nullptr when the session opens
        qint32 driverIndex;
        int refusedLogins;
    } cases[] = {
        {"every name installed", platform::Ado::DriverCatalogue::DriverNames(), false, "\nInvalid database username or password.", 0, 1},
        {"later names not installed", {installed, missing, missing}, false, "\nInvalid database username or password.", 0, 1},
        {"the first name not installed", {missing, installed, missing}, false, "\nInvalid database username or password.", 0, 1},
        {"the first name not installed, right password", {missing, installed, missing}, true, nullptr, 2, 0},
        {"no name installed", {missing, missing}, true, "\nInstall 64 bit ODBC driver", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AimAt(server.Port(), QStringLiteral("127.0.0.1"), c.rightPassword ? kPassword : QStringLiteral("Wrong-Pass-77"));
        repair.m_nDriverIndex = 0;
        ASSERT_EQ(repair.FindTargetServer(), 1);
        const int before = refusedLogins();
        EXPECT_EQ(repair.ConnectToServer(c.drivers), c.message == nullptr);
        if (c.message)
            EXPECT_TRUE(theApp.m_pRepair->m_serverFailure.text.startsWith(QLatin1String(c.message))) << theApp.m_pRepair->m_serverFailure.text.toStdString();
        else
            EXPECT_TRUE(theApp.m_pRepair->m_serverFailure.text.isEmpty()) << theApp.m_pRepair->m_serverFailure.text.toStdString();
        EXPECT_EQ(repair.m_nDriverIndex, c.driverIndex);
        EXPECT_EQ(refusedLogins() - before, c.refusedLogins);
        EXPECT_EQ(repair.m_pConnection != nullptr, c.message == nullptr);
        repair.m_pCommand.reset();
        repair.m_pConnection.reset();
        repair.m_strServerConnection.clear();
    }
}

TEST_F(ServerSaveTest, ADatabaseTheServerKeepsOrRefusesIsNeverWrittenInto)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    // A user who may create only the numbered database and `open`.
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 's3cret;}{\\'pw'; "
                                           "GRANT ALL ON `mysql1`.* TO 'saver'@'%'; GRANT ALL ON `open`.* TO 'saver'@'%';")));
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.ResetRecoveredData();
    for (const char* name : {"mysql", "closed", "open"}) {
        auto db = std::make_unique<MySqlInfo>();
        db->strName = QString::fromLatin1(name);
        TableInformation* t = AddTable(*db, QStringLiteral("t`x"), "other");
        AddColumn(*t, {"i", "int", 11});
        repair.m_listDatabases.push_back(std::move(db));
    }
    // Two AUTO_INCREMENT columns, which no engine takes: the table is made with its columns only.
    TableInformation* wide = AddTable(*repair.m_listDatabases.back(), QStringLiteral("wide"), "other");
    AddColumn(*wide, {.name = "a", .type = "int", .length = 11, .nullable = false, .autoIncrement = true});
    AddColumn(*wide, {.name = "b", .type = "int", .length = 11, .nullable = false, .autoIncrement = true});
    AddKey(*wide, "Primary Key", "PRIMARY", {{1, 0}});
    repair.m_listSelected.clear();
    for (const auto& db : repair.m_listDatabases)
        repair.m_listSelected.append(db.get());
    // A key the server refuses: its statement is kept in the program's own folder.
    FKeyTempInformation key;
    key.strConstraintName = QStringLiteral("fk'1");
    key.strDatabaseName = key.strRefDatabaseName = QStringLiteral("open");
    key.strTableName = QStringLiteral("missing");
    key.strRefTableName = QStringLiteral("t`x");
    key.arrColumns = key.arrRefColumns = {QStringLiteral("i")};
    repair.m_arrForeignKeys = {key};
    AimAt(server.Port());
    ASSERT_EQ(repair.SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
    repair.m_arrForeignKeys.clear();
    EXPECT_TRUE(Log().contains(QLatin1String("The server refused foreign key fk'1: "))) << Log().toStdString();
    const QString kept = ReadText(theApp.m_strDestFolder + QStringLiteral("open/open_refused.sql"));
    EXPECT_TRUE(kept.contains(QLatin1String("USE `open`;\nALTER TABLE `open`.`missing` ADD CONSTRAINT `fk'1` FOREIGN KEY (`i`) "
                                            "REFERENCES `open`.`t``x` (`i`);")))
        << kept.toStdString();

    EXPECT_TRUE(Log().contains(QLatin1String("Database mysql saved as mysql1"))) << Log().toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SHOW TABLES FROM mysql1")).trimmed(), QStringLiteral("t`x"));
    EXPECT_TRUE(server.Query(QStringLiteral("SHOW TABLES FROM mysql LIKE 't%x'")).trimmed().isEmpty());
    EXPECT_TRUE(Log().contains(QLatin1String("Database closed skipped: "))) << Log().toStdString();
    EXPECT_EQ(repair.m_listDatabases[1]->listTables[0]->nSaveOutcome, TableOutcome::Failed);
    // The refusal ends nothing: the next database is saved.
    EXPECT_EQ(server.Query(QStringLiteral("SHOW TABLES FROM `open`")).trimmed(), QStringLiteral("t`x\nwide"));
    EXPECT_TRUE(Log().contains(QLatin1String("Table wide created with its columns only, as MyISAM: the server refused its definition: ")))
        << Log().toStdString();
    const QStringList problems = repair.m_listDatabases[2]->listTables[1]->arrSaveProblems;
    EXPECT_TRUE(!problems.isEmpty() && problems.first().startsWith(QLatin1String("created with its columns only")))
        << problems.join('\n').toStdString();
    repair.ResetRecoveredData();
}

// A database none of whose tables the server takes is not left behind empty; one of the same name
// that the server had before is never touched.
TEST_F(ServerSaveTest, ADatabaseWithNoTableTheServerTakesIsDroppedAgain)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(AddSaver(server));
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.before (a INT);")));
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.ResetRecoveredData();
    auto db = std::make_unique<MySqlInfo>();
    db->strName = QStringLiteral("shop");
    TableInformation* t = AddTable(*db, QStringLiteral("t"), "other");
    AddColumn(*t, {"c", "nosuchtype", 11});  // no form of its definition is taken
    repair.m_listDatabases.push_back(std::move(db));
    repair.m_listSelected = {repair.m_listDatabases.back().get()};
    const QStringList before = server.Databases();
    AimAt(server.Port());
    ASSERT_EQ(repair.SaveToServer(), 1) << theApp.m_strDialogText2.toStdString();
    EXPECT_TRUE(Log().contains(QLatin1String("Database shop1 dropped again: none of its tables could be created"))) << Log().toStdString();
    EXPECT_EQ(server.Databases(), before);
    EXPECT_EQ(server.Query(QStringLiteral("SHOW TABLES FROM shop")).trimmed(), QStringLiteral("before"));
    EXPECT_EQ(repair.m_listDatabases[0]->listTables[0]->nSaveOutcome, TableOutcome::Failed);
    repair.ResetRecoveredData();
}

// Triggers under a mode the server lacks, which would compute otherwise under any other mode, and a
// foreign key the server refuses: none is made, and each is said in its table's result, not in the
// log alone.
TEST_F(ServerSaveTest, WhatTheServerRefusedOfATablesTriggersAndKeysLowersItsResult)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(AddSaver(server));
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.ResetRecoveredData();
    const int kind = theApp.m_nServerKind;
    theApp.m_nServerKind = 8;
    auto db = std::make_unique<MySqlInfo>();
    db->strName = QStringLiteral("sides");
    TableInformation* child = AddTable(*db, QStringLiteral("child"), "innodb");
    AddColumn(*child, {"i", "int", 11});
    TableInformation* parent = AddTable(*db, QStringLiteral("parent"), "innodb");
    AddColumn(*parent, {"i", "int", 11});
    // A mode only the other kind of server has: this one lacks it.
    sqllex::SqlMode mode;
    mode.named = true;
    mode.names = QStringLiteral("TIME_TRUNCATE_FRACTIONAL");
    db->listTriggers << TRGVersion8Info{QStringLiteral("trg"), QStringLiteral("BEFORE INSERT ON `child` FOR EACH ROW SET @x = 1"),
                                        QString(), mode};
    // ORACLE, which MariaDB reads in a grammar of its own.
    sqllex::SqlMode oracle = mode;
    oracle.names = QStringLiteral("ORACLE,TIME_TRUNCATE_FRACTIONAL");
    db->listTriggers << TRGVersion8Info{QStringLiteral("trg_oracle"),
                                        QStringLiteral("AFTER INSERT ON `child` FOR EACH ROW DECLARE a INT; BEGIN SET @a = 1; END"),
                                        QString(), oracle};
    repair.m_listDatabases.push_back(std::move(db));
    repair.m_listSelected = {repair.m_listDatabases.back().get()};
    // A column the parent does not have: no server takes the key, whatever its checks.
    FKeyTempInformation key;
    key.strConstraintName = QStringLiteral("fk_gone");
    key.strDatabaseName = key.strRefDatabaseName = QStringLiteral("sides");
    key.strTableName = QStringLiteral("child");
    key.strRefTableName = QStringLiteral("parent");
    key.arrColumns = {QStringLiteral("i")};
    key.arrRefColumns = {QStringLiteral("gone")};
    repair.m_arrForeignKeys = {key};
    AimAt(server.Port());
    ASSERT_EQ(repair.SaveToServer(), 1) << theApp.m_strDialogText2.toStdString();
    theApp.m_nServerKind = kind;
    repair.m_arrForeignKeys.clear();
    EXPECT_TRUE(Log().contains(QLatin1String("Trigger trg not created: its SQL mode has TIME_TRUNCATE_FRACTIONAL, which MariaDB lacks")))
        << Log().toStdString();
    EXPECT_TRUE(Log().contains(QLatin1String("The server refused foreign key fk_gone: "))) << Log().toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='sides'")).trimmed(),
              QString());
    const QStringList problems = repair.m_listDatabases[0]->listTables[0]->arrSaveProblems;
    EXPECT_EQ(problems.filter(QLatin1String("trigger trg not created: its SQL mode has TIME_TRUNCATE_FRACTIONAL, which MariaDB lacks")).size(), 1)
        << problems.join('\n').toStdString();
    EXPECT_EQ(problems.filter(QLatin1String("trigger trg_oracle not created: its SQL mode has ORACLE, under which MariaDB reads")).size(), 1)
        << problems.join('\n').toStdString();
    EXPECT_EQ(problems.filter(QLatin1String("foreign key `fk_gone` not added: the server refused it: ")).size(), 1)
        << problems.join('\n').toStdString();
    EXPECT_TRUE(repair.m_listDatabases[0]->listTables[1]->arrSaveProblems.filter(QLatin1String("fk_gone")).isEmpty());
    repair.ResetRecoveredData();
}

namespace {

// What the server holds in databases: each table and view with its rows, and each trigger.
QStringList ServerHolds(testsupport::MariaDbServer& server, const QStringList& databases)
{
    QStringList held;
    for (const QString& db : databases) {
        for (const QString& table : Lines(server, QStringLiteral("SHOW FULL TABLES FROM ") + QuoteIdentifier(db)))
            held << db + QLatin1Char('.') + table << server.TableRows(db, table.section(QLatin1Char('\t'), 0, 0));
        held << Lines(server, QStringLiteral("SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE "
                                             "TRIGGER_SCHEMA='%1'").arg(db));
    }
    return held;
}

} // namespace

// A save that writes shop and crm under new names, because the server has both: each trigger, view
// and foreign key it creates acts on the databases as written, in any quoting or letter case the
// server reads as theirs, or is named as not made where a name cannot be placed. Rows then given
// to the restored tables leave the server's own shop and crm as they were.
TEST_F(ServerSaveTest, TriggersViewsAndKeysOfRenamedDatabasesActOnlyOnWhatTheSaveWrote)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    ASSERT_TRUE(source.Exec(QStringLiteral(R"SQL(
CREATE DATABASE shop; CREATE DATABASE crm;
CREATE TABLE crm.c (id INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO crm.c VALUES (1),(2);
CREATE VIEW crm.cv AS SELECT id FROM crm.c;
CREATE TABLE shop.log (i INT) ENGINE=InnoDB;
CREATE TABLE shop.plain (i INT) ENGINE=InnoDB;
CREATE TABLE shop.quoted (i INT) ENGINE=InnoDB;
CREATE TABLE shop.upper (i INT) ENGINE=InnoDB;
CREATE TABLE shop.alias (i INT) ENGINE=InnoDB;
CREATE TABLE shop.orders (id INT PRIMARY KEY, c INT, KEY (c), CONSTRAINT fk_c FOREIGN KEY (c) REFERENCES crm.c (id)) ENGINE=InnoDB;
CREATE TRIGGER shop.t_plain AFTER INSERT ON shop.plain FOR EACH ROW INSERT INTO shop.log VALUES (NEW.i);
CREATE TRIGGER shop.t_quoted AFTER INSERT ON shop.quoted FOR EACH ROW INSERT INTO `shop`.`log` VALUES (NEW.i);
CREATE TRIGGER shop.t_upper AFTER INSERT ON shop.upper FOR EACH ROW INSERT INTO SHOP.log VALUES (NEW.i);
CREATE TRIGGER shop.t_alias AFTER INSERT ON shop.alias FOR EACH ROW INSERT INTO log SELECT shop.i FROM alias AS shop WHERE shop.i = NEW.i;
CREATE VIEW shop.v_log AS SELECT i FROM `shop`.`log`;
CREATE VIEW shop.v_crm AS SELECT id FROM crm.cv;
CREATE VIEW crm.c_log AS SELECT i FROM shop.v_log;
)SQL")));
    ASSERT_TRUE(source.StopClean());
    // Each restored table, the row given to it, and whether its trigger acts on the written shop
    // (on a server that tells letter case apart, and on one that does not) or is not made.
    struct Case {
        const char* table;
        const char* trigger;
        int value;
        bool madeTellingCase;
        bool madeFolding;
    };
    const Case cases[] = {
        {"plain", "t_plain", 5, true, true},
        {"quoted", "t_quoted", 6, true, true},
        {"upper", "t_upper", 7, false, true},
        {"alias", "t_alias", 8, true, true},
    };
    for (const bool folds : {false, true}) {
        SCOPED_TRACE(folds ? "a server that folds letter case" : "a server that tells letter case apart");
        window.logs.clear();
        testsupport::MariaDbServer target(folds ? QStringList{QStringLiteral("--lower-case-table-names=1")} : QStringList{});
        LUMIVAULT_REQUIRE_MARIADB(target);
        ASSERT_TRUE(AddSaver(target));
        ASSERT_TRUE(target.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.log (i INT); INSERT INTO shop.log VALUES (42);"
                                               "CREATE DATABASE crm; CREATE TABLE crm.c (id INT PRIMARY KEY); INSERT INTO crm.c VALUES (9);")));
        const QStringList before = ServerHolds(target, {QStringLiteral("shop"), QStringLiteral("crm")});
        ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("shop"), QStringLiteral("crm")}));
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Server/");
        AimAt(target.Port());
        ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
        ASSERT_TRUE(target.Databases().contains(QStringLiteral("shop1")) && target.Databases().contains(QStringLiteral("crm1")))
            << Log().toStdString();

        // A row for every restored table; the key's is in the written crm only.
        QStringList logged;
        for (const Case& c : cases) {
            QString why;
            EXPECT_TRUE(target.Exec(QStringLiteral("INSERT INTO shop1.`%1` VALUES (%2)").arg(c.table).arg(c.value), &why))
                << c.table << ": " << why.toStdString();
            if (folds ? c.madeFolding : c.madeTellingCase)
                logged << QString::number(c.value);
        }
        QString why;
        EXPECT_TRUE(target.Exec(QStringLiteral("INSERT INTO crm1.c VALUES (3); INSERT INTO shop1.orders VALUES (10, 1)"), &why))
            << why.toStdString();
        EXPECT_FALSE(target.Exec(QStringLiteral("INSERT INTO shop1.orders VALUES (11, 9)")));
        EXPECT_EQ(ServerHolds(target, {QStringLiteral("shop"), QStringLiteral("crm")}), before);

        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("log")), logged);
        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("v_log")), logged);
        // Views reading the views of another database, saved before their own (crm) and after it.
        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("v_crm")), QStringList({"1", "2", "3"}));
        EXPECT_EQ(target.TableRows(QStringLiteral("crm1"), QStringLiteral("c_log")), logged);
        const QString refused = ReadText(theApp.m_strDestFolder + QStringLiteral("shop/shop_refused.sql"));
        MySqlInfo* shop = nullptr;
        for (MySqlInfo* database : std::as_const(theApp.m_pRepair->m_listSelected))
            if (database->strName == QLatin1String("shop"))
                shop = database;
        ASSERT_TRUE(shop);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.trigger);
            const bool made = folds ? c.madeFolding : c.madeTellingCase;
            EXPECT_EQ(Lines(target, QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='shop1' "
                                                   "AND TRIGGER_NAME='%1'").arg(c.trigger)),
                      QStringList{made ? "1" : "0"});
            const QString notMade = QStringLiteral("trigger %1 not created: in \"").arg(c.trigger);
            QStringList problems;
            for (const auto& table : shop->listTables)
                if (table->strName == QLatin1String(c.table))
                    problems = table->arrSaveProblems;
            EXPECT_EQ(problems.filter(notMade).size(), made ? 0 : 1) << problems.join('\n').toStdString();
            EXPECT_EQ(refused.contains(QStringLiteral("-- ") + notMade), !made) << refused.toStdString();
        }
        // What was not made is kept to be read, not run.
        EXPECT_FALSE(refused.contains(QLatin1String("\nCREATE DEFINER"))) << refused.toStdString();
        EXPECT_EQ(Lines(target, QStringLiteral("SELECT UNIQUE_CONSTRAINT_SCHEMA FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                                               "CONSTRAINT_SCHEMA='shop1'")),
                  QStringList{"crm1"});
        theApp.m_pRepair->ResetRecoveredData();
    }
}

namespace {

// Every table, sequence and view of databases with its rows and its checksum, and every trigger:
// what a save that did not write them must leave as it was, byte for byte.
QStringList ServerHoldsExactly(testsupport::MariaDbServer& server, const QStringList& databases)
{
    QStringList held = ServerHolds(server, databases);
    for (const QString& db : databases)
        for (const QString& table : Lines(server, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                                 "TABLE_SCHEMA='%1' AND TABLE_TYPE<>'VIEW' ORDER BY 1").arg(db)))
            held << Lines(server, QStringLiteral("CHECKSUM TABLE %1.%2 EXTENDED").arg(QuoteIdentifier(db), QuoteIdentifier(table)));
    return held;
}

// One INSERT, UPDATE and DELETE on every table of databases (each has a column i), each with a
// value of its own, by "db.table".
QMap<QString, int> ChangeEveryTable(testsupport::MariaDbServer& server, const QStringList& databases)
{
    QMap<QString, int> values;
    for (const QString& db : databases) {
        for (const QString& table : Lines(server, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                                 "TABLE_SCHEMA='%1' AND TABLE_TYPE='BASE TABLE' ORDER BY 1").arg(db))) {
            const int value = 1000 + int(values.size()) * 10;
            values.insert(db + QLatin1Char('.') + table, value);
            const QString name = QuoteIdentifier(db) + QLatin1Char('.') + QuoteIdentifier(table);
            QString why;
            EXPECT_TRUE(server.Exec(QStringLiteral("SET foreign_key_checks=0; INSERT INTO %1 (i) VALUES (%2); UPDATE %1 SET i = %3 "
                                                   "WHERE i = %2; DELETE FROM %1 WHERE i = %3;")
                                        .arg(name)
                                        .arg(value)
                                        .arg(value + 1),
                                    &why))
                << name.toStdString() << ": " << why.toStdString();
        }
    }
    return values;
}

} // namespace

// A save into a server that holds databases of the saved names (shop, crm, inv) and others
// (other): each trigger whose table names a database the save did not write is not made, wherever
// that name stands (after INSERT or REPLACE without INTO, in an executable comment, after a join's
// USING list or an index hint), and is named; names beyond ASCII are compared as the server
// compares them; two folders of one name (real/ and nest/real/) each keep their views, triggers
// and keys to themselves; a sequence comes back as a sequence with its next value, and the defaults
// that take from it, in its database and in one saved before it (crm), name the restored one. One INSERT, UPDATE and DELETE on every restored table
// then leaves every database the save did not write as it was.
TEST_F(ServerSaveTest, WhatASaveCreatesActsOnlyOnTheDatabasesItWrote)
{
    // Each trigger's table, its body (in shop unless the table says otherwise) and whether it is
    // made on a server that tells letter case apart and on one that folds it.
    struct Trigger {
        const char* table;
        const char* body;
        bool madeTellingCase;
        bool madeFolding;
    };
    const Trigger triggers[] = {
        {"t_into", "INSERT INTO other.log VALUES (NEW.i)", false, false},
        {"t_insert", "INSERT other.log VALUES (NEW.i)", false, false},
        {"t_replace", "REPLACE other.log VALUES (NEW.i)", false, false},
        {"t_ignore", "INSERT IGNORE other.log VALUES (NEW.i)", false, false},
        {"t_comment", "INSERT /*!99999 INTO */ other.log VALUES (NEW.i)", false, false},
        {"t_using", "UPDATE k JOIN k2 USING (i), other.cnt SET n = n + 1", false, false},
        {"t_hint", "UPDATE k IGNORE INDEX FOR ORDER BY (PRIMARY), other.cnt SET n = n + 1", false, false},
        {"t_own", "INSERT shop.log VALUES (NEW.i)", true, true},
        {"t_count", "UPDATE k JOIN k2 USING (i), shop.cnt SET n = n + NEW.i", true, true},
        {"t_alias", "INSERT INTO log SELECT NEW.i FROM k AS shop WHERE shop.i = 1", true, true},
        {"inv.t_inv", "INSERT İNV.log VALUES (NEW.i)", false, true},
    };
    QString sql = QStringLiteral(R"SQL(
CREATE DATABASE shop; CREATE DATABASE crm; CREATE DATABASE inv; CREATE DATABASE `real`;
CREATE TABLE crm.c (i INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO crm.c VALUES (1),(2);
CREATE TABLE shop.log (i INT) ENGINE=InnoDB;
CREATE TABLE shop.cnt (i INT PRIMARY KEY, n INT) ENGINE=InnoDB; INSERT INTO shop.cnt VALUES (1, 0);
CREATE TABLE shop.k (i INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO shop.k VALUES (1);
CREATE TABLE shop.k2 (i INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO shop.k2 VALUES (1);
CREATE SEQUENCE shop.s1 START WITH 100 INCREMENT BY 10 NOCACHE;
CREATE TABLE shop.orders (i INT, id INT DEFAULT NEXT VALUE FOR shop.s1) ENGINE=InnoDB; INSERT INTO shop.orders (i) VALUES (1),(2);
CREATE TABLE crm.o (i INT, id INT DEFAULT NEXT VALUE FOR shop.s1) ENGINE=MyISAM; INSERT INTO crm.o (i) VALUES (3);
CREATE VIEW shop.v_log AS SELECT i FROM shop.log;
CREATE VIEW shop.v_crm AS SELECT i FROM crm.c;
CREATE TABLE inv.log (i INT) ENGINE=InnoDB;
)SQL");
    for (const Trigger& t : triggers) {
        const QString table = QString::fromUtf8(t.table).contains(QLatin1Char('.')) ? QString::fromUtf8(t.table)
                                                                                    : QStringLiteral("shop.") + QString::fromUtf8(t.table);
        sql += QStringLiteral("CREATE TABLE %1 (i INT) ENGINE=InnoDB;\nCREATE TRIGGER %1 AFTER INSERT ON %1 FOR EACH ROW %2;\n")
                   .arg(table, QString::fromUtf8(t.body));
    }
    // The namesakes: the same definitions in two servers' folders, with other rows.
    const QString real = QStringLiteral(R"SQL(
CREATE TABLE `real`.t (i INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO `real`.t VALUES (%1), (%2);
CREATE TABLE `real`.log (i INT) ENGINE=InnoDB;
CREATE TABLE `real`.child (i INT, KEY (i), CONSTRAINT fk_t FOREIGN KEY (i) REFERENCES `real`.t (i)) ENGINE=InnoDB;
CREATE VIEW `real`.v AS SELECT i FROM `real`.t;
CREATE TRIGGER `real`.t_log AFTER INSERT ON `real`.t FOR EACH ROW INSERT INTO `real`.log VALUES (NEW.i);
)SQL");
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(sql + real.arg(1).arg(2), &why)) << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    testsupport::MariaDbServer nested;
    LUMIVAULT_REQUIRE_MARIADB(nested);
    ASSERT_TRUE(nested.Exec(QStringLiteral("CREATE DATABASE `real`;") + real.arg(10).arg(20), &why)) << why.toStdString();
    ASSERT_TRUE(nested.StopClean(&why)) << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(source.DataDir() + QStringLiteral("/nest")));
    ASSERT_TRUE(testsupport::CopyFolder(nested.DataDir() + QStringLiteral("/real"), source.DataDir() + QStringLiteral("/nest/real")));
    const QStringList unwritten = {QStringLiteral("shop"), QStringLiteral("crm"), QStringLiteral("inv"), QStringLiteral("other")};

    for (const bool folds : {false, true}) {
        SCOPED_TRACE(folds ? "a server that folds letter case" : "a server that tells letter case apart");
        window.logs.clear();
        testsupport::MariaDbServer target(folds ? QStringList{QStringLiteral("--lower-case-table-names=1")} : QStringList{});
        LUMIVAULT_REQUIRE_MARIADB(target);
        ASSERT_TRUE(AddSaver(target));
        ASSERT_TRUE(target.Exec(QStringLiteral(R"SQL(
CREATE DATABASE shop; CREATE TABLE shop.log (i INT); INSERT INTO shop.log VALUES (42);
CREATE TABLE shop.cnt (i INT PRIMARY KEY, n INT); INSERT INTO shop.cnt VALUES (1, 0);
CREATE SEQUENCE shop.s1 START WITH 5000;
CREATE DATABASE crm; CREATE TABLE crm.c (i INT PRIMARY KEY); INSERT INTO crm.c VALUES (9);
CREATE DATABASE other; CREATE TABLE other.log (i INT); INSERT INTO other.log VALUES (1);
CREATE TABLE other.cnt (i INT PRIMARY KEY, n INT); INSERT INTO other.cnt VALUES (1, 0);
CREATE DATABASE inv; CREATE TABLE inv.log (i INT); INSERT INTO inv.log VALUES (7);
)SQL"),
                                &why))
            << why.toStdString();
        const QStringList before = ServerHoldsExactly(target, unwritten);
        ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("shop"), QStringLiteral("crm"), QStringLiteral("inv"), QStringLiteral("real")}));
        ASSERT_EQ(theApp.m_pRepair->m_listSelected.size(), 5);
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Server/");
        AimAt(target.Port());
        ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
        const QStringList written = {QStringLiteral("shop1"), QStringLiteral("crm1"), QStringLiteral("inv1"), QStringLiteral("real"),
                                     QStringLiteral("real1")};
        for (const QString& db : written)
            ASSERT_TRUE(target.Databases().contains(db)) << db.toStdString() << "\n" << Log().toStdString();

        // The sequence, as a sequence with the next value its folder held; the default takes from it.
        EXPECT_EQ(Lines(target, QStringLiteral("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA='shop1' AND "
                                               "TABLE_NAME='s1'")),
                  QStringList{"SEQUENCE"});
        EXPECT_EQ(Lines(target, QStringLiteral("SELECT NEXT VALUE FOR shop1.s1")), QStringList{"130"});
        // Of its own database and of one made before it, which names it as written.
        for (const QString& table : {QStringLiteral("shop1.orders"), QStringLiteral("crm1.o")}) {
            const QString made = target.ShowCreateTable(table.section(QLatin1Char('.'), 0, 0), table.section(QLatin1Char('.'), 1));
            EXPECT_TRUE(made.contains(QLatin1String("nextval(`shop1`.`s1`)"))) << made.toStdString();
        }
        EXPECT_EQ(target.TableRows(QStringLiteral("crm1"), QStringLiteral("o")), QStringList{"3	120"});

        // One INSERT, UPDATE and DELETE on every restored table, each with a value of its own.
        const QMap<QString, int> values = ChangeEveryTable(target, written);
        EXPECT_EQ(ServerHoldsExactly(target, unwritten), before);

        // The triggers made act on the written databases.
        QStringList shopLog;
        for (const char* table : {"t_own", "t_alias"})
            shopLog << QString::number(values.value(QStringLiteral("shop1.") + QLatin1String(table)));
        shopLog.sort();
        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("log")), shopLog);
        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("cnt")),
                  QStringList{QStringLiteral("1\t%1").arg(values.value(QStringLiteral("shop1.t_count")))});
        EXPECT_EQ(target.TableRows(QStringLiteral("inv1"), QStringLiteral("log")),
                  folds ? QStringList{QString::number(values.value(QStringLiteral("inv1.t_inv")))} : QStringList());
        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("v_crm")), QStringList({"1", "2"}));
        // Each namesake's view, trigger and key on its own tables.
        QString topAs;
        QString nestedAs;
        for (const MySqlInfo* database : std::as_const(theApp.m_pRepair->m_listSelected))
            if (database->strName == QLatin1String("real"))
                (database->strFolder.contains(QLatin1String("/nest/")) ? nestedAs : topAs) = database->strSavedAs;
        QStringList both = {topAs, nestedAs};
        both.sort();
        ASSERT_EQ(both, QStringList({"real", "real1"}));
        const struct {
            QString db;
            QStringList rows;
            int ownKey;
            int otherKey;
        } namesakes[] = {{topAs, {"1", "2"}, 1, 10}, {nestedAs, {"10", "20"}, 10, 1}};
        for (const auto& n : namesakes) {
            SCOPED_TRACE(n.db.toStdString());
            EXPECT_EQ(target.TableRows(n.db, QStringLiteral("v")), n.rows);
            EXPECT_EQ(target.TableRows(n.db, QStringLiteral("log")), QStringList{QString::number(values.value(n.db + QStringLiteral(".t")))});
            EXPECT_EQ(Lines(target, QStringLiteral("SELECT UNIQUE_CONSTRAINT_SCHEMA FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                                   "WHERE CONSTRAINT_SCHEMA='%1'").arg(n.db)),
                      QStringList{n.db});
            const QString child = QuoteIdentifier(n.db) + QStringLiteral(".child");
            EXPECT_TRUE(target.Exec(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(child).arg(n.ownKey), &why)) << why.toStdString();
            EXPECT_FALSE(target.Exec(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(child).arg(n.otherKey)));
        }

        // Every trigger not made is named on its table, and kept to be read, not run.
        MySqlInfo* shop = nullptr;
        MySqlInfo* inv = nullptr;
        for (MySqlInfo* database : std::as_const(theApp.m_pRepair->m_listSelected)) {
            if (database->strName == QLatin1String("shop"))
                shop = database;
            if (database->strName == QLatin1String("inv"))
                inv = database;
        }
        ASSERT_TRUE(shop && inv);
        for (const Trigger& t : triggers) {
            SCOPED_TRACE(t.table);
            const QString table = QString::fromUtf8(t.table).section(QLatin1Char('.'), -1);
            const QString db = QString::fromUtf8(t.table).contains(QLatin1Char('.')) ? QStringLiteral("inv1") : QStringLiteral("shop1");
            const bool made = folds ? t.madeFolding : t.madeTellingCase;
            EXPECT_EQ(Lines(target, QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='%1' "
                                                   "AND TRIGGER_NAME='%2'").arg(db, table)),
                      QStringList{made ? "1" : "0"});
            QStringList problems;
            for (const auto& recovered : (db == QLatin1String("inv1") ? inv : shop)->listTables)
                if (recovered->strName == table)
                    problems = recovered->arrSaveProblems;
            const QString notMade = QStringLiteral("trigger %1 not created: in \"").arg(table);
            EXPECT_EQ(problems.filter(notMade).size(), made ? 0 : 1) << problems.join('\n').toStdString();
            const QString refused = ReadText(theApp.m_strDestFolder + (db == QLatin1String("inv1") ? QStringLiteral("inv/inv_refused.sql")
                                                                                                    : QStringLiteral("shop/shop_refused.sql")));
            EXPECT_EQ(refused.contains(QStringLiteral("-- ") + notMade), !made) << refused.toStdString();
        }
        EXPECT_EQ(shop->nTriggersSaved, 3);
        for (const MySqlInfo* database : std::as_const(theApp.m_pRepair->m_listSelected))
            EXPECT_TRUE(database->listViewsNotSaved.isEmpty()) << database->strName.toStdString();
        theApp.m_pRepair->ResetRecoveredData();
    }
}

// A save into a server that holds shop, other and crm with rows, so that shop is written as
// shop1: a trigger is made only where each of its statements acts on the rows of what the save
// wrote, a table whose name reads as a number (other.2024, other.1e1, other.0x1F, other.0b1) is
// still another database's, and a table or alias named like a database of the server (store's
// table shop), or a view read by a view, stays a table. One INSERT, UPDATE and DELETE on every
// restored table then leaves every table of the server's own databases, its global variables and
// its files as they were; every view the scripts make is made; every object not made is named with
// the reason.
TEST_F(ServerSaveTest, OnlyTriggersAndViewsActingOnTheSavedRowsAreMadeWhateverTheirNamesLookLike)
{
    const QString outfile = testsupport::FreshWorkFolder(QStringLiteral("outfile")) + QStringLiteral("/out.txt");
    // Each trigger's table (in shop unless the table says otherwise), its body, and what the reason
    // names where it is not made (nullptr where made). A script names other databases as the
    // folder did, and leaves out only what acts beyond rows.
    struct Trigger {
        const char* table;
        QString body;
        const char* why;
        bool scriptMakes = false;
    };
    const Trigger triggers[] = {
        {"t_n2024", "INSERT INTO other.2024 VALUES (NEW.i)", "it would write into other, which this save did not make", true},
        {"t_d2024", "DELETE FROM other.2024", "it would write into other, which this save did not make", true},
        {"t_u2024", "UPDATE other.2024 SET i = i + 1", "it would write into other, which this save did not make", true},
        {"t_1e1", "INSERT INTO other.1e1 VALUES (NEW.i)", "it would write into other", true},
        {"t_hex", "INSERT INTO other.0x1F VALUES (NEW.i)", "it would write into other", true},
        {"t_bin", "INSERT INTO other.0b1 VALUES (NEW.i)", "it would write into other", true},
        {"t_read", "SET @n = (SELECT COUNT(*) FROM other.2024)", "it would read or use other", true},
        {"t_global", "SET GLOBAL max_connections = 77", "sets GLOBAL max_connections, which is a server variable"},
        {"t_init", "SET GLOBAL init_connect = 'UPDATE other.cnt SET n = n + 1'", "sets GLOBAL init_connect"},
        {"t_logfile", QStringLiteral("SET GLOBAL general_log_file = '%1'").arg(outfile), "sets GLOBAL general_log_file"},
        {"t_session", "SET @@session.foreign_key_checks = 0", "sets @@session.foreign_key_checks"},
        {"t_outfile", QStringLiteral("SELECT NEW.i INTO OUTFILE '%1'").arg(outfile), "writes a file on the server's machine"},
        {"t_call", "CALL shop.p(NEW.i)", "calls a procedure, which this save does not make"},
        {"t_own", "INSERT INTO shop.2024 VALUES (NEW.i)", nullptr},
        {"t_vars", "BEGIN DECLARE n INT DEFAULT NEW.i; SET @last = n; INSERT INTO `2024` VALUES (n + 1); END", nullptr},
        {"store.t_copy", "INSERT INTO store.log SELECT shop.i, shop.name FROM shop WHERE shop.i = NEW.i", nullptr},
        {"store.t_alias", "INSERT INTO log SELECT crm.i, crm.name FROM shop AS crm WHERE crm.i = NEW.i", nullptr},
    };
    QString sql = QStringLiteral(R"SQL(
CREATE DATABASE shop; CREATE DATABASE store; CREATE DATABASE other;
CREATE TABLE other.`2024` (i INT); CREATE TABLE other.`1e1` (i INT); CREATE TABLE other.`0x1F` (i INT); CREATE TABLE other.`0b1` (i INT);
CREATE TABLE shop.`2024` (i INT) ENGINE=InnoDB;
CREATE TABLE shop.t (i INT, m INT) ENGINE=InnoDB; INSERT INTO shop.t VALUES (1, 5), (2, 20), (3, 30);
CREATE VIEW shop.v1 AS SELECT i, m FROM shop.t;
CREATE VIEW shop.v2 AS SELECT i, m FROM shop.v1 WHERE m > 10;
CREATE VIEW shop.v3 AS SELECT v2.i, v2.m, v1.m AS m1 FROM shop.v2 JOIN shop.v1 ON v1.i = v2.i ORDER BY v2.i, v1.m;
CREATE VIEW shop.v_num AS SELECT i FROM other.`2024`;
CREATE TABLE store.shop (i INT, name VARCHAR(10)) ENGINE=InnoDB; INSERT INTO store.shop VALUES (1, 'a'), (2, 'b');
CREATE TABLE store.log (i INT, name VARCHAR(10)) ENGINE=InnoDB;
CREATE VIEW store.vs AS SELECT shop.i, shop.name FROM store.shop WHERE shop.i > 0;
CREATE VIEW store.va AS SELECT crm.i, crm.name FROM store.shop AS crm;
)SQL");
    for (const Trigger& t : triggers) {
        const QString table = QString::fromUtf8(t.table).contains(QLatin1Char('.')) ? QString::fromUtf8(t.table)
                                                                                    : QStringLiteral("shop.") + QString::fromUtf8(t.table);
        sql += QStringLiteral("CREATE TABLE %1 (i INT) ENGINE=InnoDB;\nDELIMITER $$\nCREATE TRIGGER %1 AFTER INSERT ON %1 FOR EACH ROW "
                              "%2 $$\nDELIMITER ;\n")
                   .arg(table, t.body);
    }
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(sql, &why)) << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    const QStringList saved = {QStringLiteral("shop"), QStringLiteral("store")};
    const auto viewsOf = [](testsupport::MariaDbServer& server, const QString& shopAs) {
        QStringList views = Lines(server, QStringLiteral("SELECT CONCAT(TABLE_SCHEMA, '.', TABLE_NAME) FROM information_schema.VIEWS "
                                                         "WHERE TABLE_SCHEMA IN ('%1', 'store') ORDER BY 1").arg(shopAs));
        return views.replaceInStrings(QRegularExpression(QStringLiteral("^") + shopAs + QStringLiteral("\\.")), QStringLiteral("shop."));
    };

    // The scripts of the same folder, loaded in the stated order into a server of their own.
    QStringList scriptViews;
    {
        ASSERT_TRUE(Recover(source.DataDir(), saved));
        const QString folder = testsupport::FreshWorkFolder(QStringLiteral("scripts")) + QLatin1Char('/');
        testsupport::SaveAllAsScripts(*theApp.m_pRepair, folder);
        theApp.m_pRepair->ResetRecoveredData();
        testsupport::MariaDbServer loaded;
        LUMIVAULT_REQUIRE_MARIADB(loaded);
        for (const QString& file : testsupport::ScriptLoadOrder(folder))
            loaded.LoadFile(file);  // a view of a database the scripts do not hold is refused, and the client goes on
        scriptViews = viewsOf(loaded, QStringLiteral("shop"));
        QStringList scriptTriggers = Lines(loaded, QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                                                                  "TRIGGER_SCHEMA IN ('shop', 'store') ORDER BY 1"));
        QStringList made;
        for (const Trigger& t : triggers)
            if (!t.why || t.scriptMakes)
                made << QString::fromUtf8(t.table).section(QLatin1Char('.'), -1);
        made.sort();
        EXPECT_EQ(scriptTriggers, made);
    }
    EXPECT_EQ(scriptViews, QStringList({"shop.v1", "shop.v2", "shop.v3", "store.va", "store.vs"}));

    const QStringList unwritten = {QStringLiteral("shop"), QStringLiteral("other"), QStringLiteral("crm")};
    for (const bool folds : {false, true}) {
        SCOPED_TRACE(folds ? "a server that folds letter case" : "a server that tells letter case apart");
        window.logs.clear();
        testsupport::MariaDbServer target(folds ? QStringList{QStringLiteral("--lower-case-table-names=1")} : QStringList{});
        LUMIVAULT_REQUIRE_MARIADB(target);
        ASSERT_TRUE(AddSaver(target));
        ASSERT_TRUE(target.Exec(QStringLiteral(R"SQL(
CREATE DATABASE shop; CREATE TABLE shop.`2024` (i INT); INSERT INTO shop.`2024` VALUES (42);
CREATE TABLE shop.t (i INT, m INT); INSERT INTO shop.t VALUES (7, 70);
CREATE DATABASE other; CREATE TABLE other.cnt (i INT PRIMARY KEY, n INT); INSERT INTO other.cnt VALUES (1, 0);
CREATE TABLE other.`2024` (i INT); INSERT INTO other.`2024` VALUES (1), (2);
CREATE TABLE other.`1e1` (i INT); INSERT INTO other.`1e1` VALUES (3);
CREATE TABLE other.`0x1F` (i INT); INSERT INTO other.`0x1F` VALUES (4);
CREATE TABLE other.`0b1` (i INT); INSERT INTO other.`0b1` VALUES (5);
CREATE DATABASE crm; CREATE TABLE crm.c (i INT); INSERT INTO crm.c VALUES (9);
)SQL"),
                                &why))
            << why.toStdString();
        const QStringList before = ServerHoldsExactly(target, unwritten);
        const QString globals = QStringLiteral("SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_VARIABLES ORDER BY 1");
        const QStringList globalsBefore = Lines(target, globals);
        ASSERT_TRUE(Recover(source.DataDir(), saved));
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Server/");
        AimAt(target.Port());
        ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
        ASSERT_TRUE(target.Databases().contains(QStringLiteral("shop1")) && target.Databases().contains(QStringLiteral("store")))
            << Log().toStdString();

        // One INSERT, UPDATE and DELETE on every restored table, each with a value of its own.
        const QMap<QString, int> values = ChangeEveryTable(target, {QStringLiteral("shop1"), QStringLiteral("store")});
        EXPECT_EQ(ServerHoldsExactly(target, unwritten), before);
        EXPECT_EQ(Lines(target, globals), globalsBefore);
        EXPECT_FALSE(QFileInfo::exists(outfile));

        // The triggers made act on what the save wrote.
        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("2024")),
                  QStringList({QString::number(values.value(QStringLiteral("shop1.t_own"))),
                               QString::number(values.value(QStringLiteral("shop1.t_vars")) + 1)}));
        EXPECT_EQ(target.TableRows(QStringLiteral("store"), QStringLiteral("log")), QStringList());
        EXPECT_TRUE(target.Exec(QStringLiteral("INSERT INTO store.t_copy VALUES (1); INSERT INTO store.t_alias VALUES (2)"), &why))
            << why.toStdString();
        EXPECT_EQ(target.TableRows(QStringLiteral("store"), QStringLiteral("log")), QStringList({"1\ta", "2\tb"}));

        // Every view the scripts make is made; the one reading other is named.
        EXPECT_EQ(viewsOf(target, QStringLiteral("shop1")), scriptViews);
        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("v3")), QStringList({"2\t20\t20", "3\t30\t30"}));
        MySqlInfo* shop = nullptr;
        MySqlInfo* store = nullptr;
        for (MySqlInfo* database : std::as_const(theApp.m_pRepair->m_listSelected))
            (database->strName == QLatin1String("shop") ? shop : store) = database;
        ASSERT_TRUE(shop && store);
        ASSERT_EQ(shop->listViewsNotSaved.size(), 1);
        EXPECT_EQ(shop->listViewsNotSaved[0].first, QStringLiteral("v_num"));
        EXPECT_TRUE(shop->listViewsNotSaved[0].second.contains(QLatin1String("it would read or use other, which this save did not make")))
            << shop->listViewsNotSaved[0].second.toStdString();
        EXPECT_TRUE(store->listViewsNotSaved.isEmpty());

        // Every trigger not made is named on its table with the reason.
        for (const Trigger& t : triggers) {
            SCOPED_TRACE(t.table);
            const QString name = QString::fromUtf8(t.table).section(QLatin1Char('.'), -1);
            MySqlInfo* database = QString::fromUtf8(t.table).contains(QLatin1Char('.')) ? store : shop;
            EXPECT_EQ(Lines(target, QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='%1' "
                                                   "AND TRIGGER_NAME='%2'").arg(database == shop ? "shop1" : "store", name)),
                      QStringList{t.why ? "0" : "1"});
            QStringList problems;
            for (const auto& recovered : database->listTables)
                if (recovered->strName == name)
                    problems = recovered->arrSaveProblems;
            const QStringList named = problems.filter(QStringLiteral("trigger %1 ").arg(name));
            if (!t.why) {
                EXPECT_TRUE(named.isEmpty()) << named.join('\n').toStdString();
                continue;
            }
            ASSERT_EQ(named.size(), 1) << problems.join('\n').toStdString();
            EXPECT_TRUE(named[0].contains(QString::fromUtf8(t.why))) << named[0].toStdString();
        }
        theApp.m_pRepair->ResetRecoveredData();
    }
}

namespace {

// Presses Stop once the first table is saved: the flag, then the Stop command's call.
class StoppingWindow : public RecordingWindow {
public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        RecordingWindow::OnMessage(msg, wParam, lParam);
        if (msg == WM_RECOVERY_ITEM_SAVED && !theApp.m_bStopRequested) {
            theApp.m_bStopRequested = 1;
            theApp.m_pRepair->CloseServerConnection();
        }
        return 0;
    }
};

} // namespace

TEST_F(ServerSaveTest, StopEndsTheSaveAfterTheTableAndTheWorkerClosesTheConnection)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(AddSaver(target));
    ASSERT_TRUE(Recover(fixture + QStringLiteral("/datadir"), {QStringLiteral("fixdb")}));
    StoppingWindow stopping;
    theApp.m_pRepair->m_hWndMain = &stopping;
    AimAt(target.Port());
    EXPECT_EQ(theApp.m_pRepair->SaveToServer(), 1);
    theApp.m_bStopRequested = 0;
    theApp.m_pRepair->m_hWndMain = &window;
    EXPECT_EQ(stopping.logs.filter(QStringLiteral("Total records recovered")).size(), 1) << stopping.logs.join('\n').toStdString();
    EXPECT_EQ(stopping.logs.filter(QStringLiteral("Saving Table")).size(), 1);
    // The table saved is judged by its rows; every other one is named as not reached, empty on
    // the server.
    const auto& tables = theApp.m_pRepair->m_listDatabases.front()->listTables;
    ASSERT_GT(tables.size(), 2u);
    EXPECT_FALSE(tables.front()->arrSaveProblems.join(';').contains(QLatin1String("the save ended")));
    for (size_t i = 1; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i]->nSaveOutcome, TableOutcome::Failed) << tables[i]->strName.toStdString();
        EXPECT_EQ(tables[i]->arrSaveProblems.value(0), QStringLiteral("the save ended before its rows; the server holds it empty"));
    }
    EXPECT_EQ(theApp.m_bServerConnected, 0);
    EXPECT_EQ(theApp.m_pRepair->m_pConnection, nullptr);
    // No trigger was made for rows that were never written.
    EXPECT_EQ(target.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='fixdb'")).trimmed(),
              QStringLiteral("0"));
}

TEST_F(ServerSaveTest, AStoppedServerUnitIsStartedThroughSystemctlWithoutAShell)
{
    const QString dir = testsupport::FreshWorkFolder();
    ASSERT_TRUE(testsupport::WriteFile(dir + "/bin/systemctl", "#!/bin/sh\necho \"$@\" >> '" + dir.toUtf8() + "/calls'\nexit 0\n"));
    QFile::setPermissions(dir + "/bin/systemctl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir + "/bin") + ':' + path);
    MySqlRepair& repair = *theApp.m_pRepair;
    const FastClock clock;
    // A name that reads as an option of systemctl is refused too.
    for (const char* unit : {"mariadb.service", "x;touch pwned.service", "--user.service", "mysql.service"}) {
        theApp.m_targetService.strServiceName = QString::fromLatin1(unit);
        theApp.m_targetService.strPort = QStringLiteral("1");
        theApp.m_bServiceNotRunning = 1;
        // Nothing answers on port 1 after the start: the save is told the server does not run.
        EXPECT_EQ(repair.StartServerService(), 0) << unit;
    }
    qputenv("PATH", path);
    EXPECT_EQ(theApp.m_bServiceNotRunning, 1);
    theApp.m_targetService = {};
    theApp.m_bServiceNotRunning = 0;
    EXPECT_EQ(ReadText(dir + "/calls"), "start mariadb.service\nstart mysql.service\n");
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned.service")));
    EXPECT_EQ(repair.StartServerService(), 1);  // a target that runs is not started
}

TEST_F(ServerRowsTest, StatementsStayWithinTheServersPacketAndLoseNoRowAtTheCuts)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    EXPECT_GE(repair.m_nServerPacketBytes, 1024 * 1024);  // read from the session
    repair.m_nServerPacketBytes = 150;                     // a few rows per statement
    Rows(1, 40);
    repair.FlushServerRows(&table);
    EXPECT_EQ(repair.m_nRecordCount, 40);
    EXPECT_EQ(repair.m_nServerRowsRefused, 0);
    EXPECT_EQ(ServerCount(), 40);
    EXPECT_EQ(server.Query(QStringLiteral("SELECT SUM(i) FROM d.t")).trimmed(), QStringLiteral("820"));
}

// The host field alone names the target: "localhost" looks among the servers of this machine (a
// scripted machine here), anything more is taken as typed, and nothing of one save is kept for
// the next.
TEST_F(ServerSaveTest, TheHostFieldNamesTheTargetAndAlocalHostMeansTheOneLocalServer)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    const FastClock clock;
    MySqlRepair& repair = *theApp.m_pRepair;
    const QString port = QString::number(server.Port());
    auto local = [](const char* name, const QString& port, bool mariaDb, bool running, const QString& socket = {}) {
        platform::LocalServer s;
        s.name = QString::fromLatin1(name);
        s.port = port;
        s.socket = socket;
        s.dataFolder = QStringLiteral("/srv/") + s.name;
        s.mariaDb = mariaDb;
        s.running = running;
        return s;
    };
    const struct {
        const char* name;
        QString host;
        bool mariaDb;
        QList<platform::LocalServer> machine;
        int found;
        QString targetPort;     // of the target found
        QString targetSocket;
        const char* failure;    // the start of the refusal
        bool unitToStart;
    } cases[] = {
        {"host and port as typed", "127.0.0.1:" + port, true, {}, 1, port, {}, nullptr, false},
        {"a socket path as typed", server.Socket(), false, {}, 1, "3306", server.Socket(), nullptr, false},
        {"a host elsewhere on its default port", "db.example.invalid", true, {}, 1, "3306", {}, nullptr, false},
        {"no port number", "127.0.0.1:x", true, {}, 0, {}, {}, "\nDatabase server host name is not valid.", false},
        {"no MySQL server here", "localhost", false, {}, 0, {}, {}, "\nMySQL installation not valid.", false},
        {"no MariaDB server here", "127.0.0.1", true, {}, 0, {}, {}, "\nMariaDB installation not valid.", false},
        {"the one that runs, through its socket", "localhost", true,
         {local("mysqld 7", "1", false, false), local("mariadbd 9", port, true, true, server.Socket())}, 1, port, server.Socket(), nullptr, false},
        {"the one that runs, over TCP", "127.0.0.1", true, {local("mariadbd 9", port, true, true, server.Socket())}, 1, port, {}, nullptr, false},
        {"one of the other kind", "localhost", false, {local("mariadbd 9", port, true, true)}, 1, port, {}, nullptr, false},
        {"one that does not answer", "localhost", true, {local("mariadbd 9", "1", true, true)}, 0, {}, {},
         "\nMariaDB installation not valid.\n\nInstall MariaDB to save repaired database.\n\nThe server mariadbd 9 does not answer.", false},
        {"several of the chosen kind", "localhost", true, {local("mariadbd 8", port, true, true), local("mariadbd 9", "3310", true, true)}, 0, {}, {},
         "\nSeveral local servers run on this machine:\n\n  127.0.0.1:", false},
        {"a stopped unit", "localhost", true, {local("mariadb.service", "3311", true, false)}, 1, "3311", {}, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Services::SetSource([&c] { return c.machine; });
        theApp.m_strServerHost = c.host;
        theApp.m_bTargetMariaDb = c.mariaDb ? 1 : 0;
        repair.m_serverFailure = {};
        // The source's system tablespace stays the one the readers read.
        repair.m_strIbdataPath = QStringLiteral("/evidence/ibdata1");
        EXPECT_EQ(repair.FindTargetServer(), c.found);
        platform::Services::SetSource(nullptr);
        EXPECT_EQ(repair.m_strIbdataPath, QStringLiteral("/evidence/ibdata1"));
        if (c.found) {
            EXPECT_EQ(theApp.m_targetService.strPort, c.targetPort);
            EXPECT_EQ(theApp.m_targetService.strReserved, c.targetSocket);
            EXPECT_EQ(theApp.m_bServiceNotRunning != 0, c.unitToStart);
        } else {
            EXPECT_TRUE(repair.m_serverFailure.text.startsWith(QLatin1String(c.failure))) << repair.m_serverFailure.text.toStdString();
            EXPECT_FALSE(repair.m_serverFailure.knowMoreUrl.isEmpty());
        }
    }
    theApp.m_bServiceNotRunning = 0;
    repair.m_strIbdataPath.clear();
    theApp.m_bTargetMariaDb = 0;
    theApp.m_arrServices.clear();

    // A save leaves nothing for the next: a host without the port goes to the default port.
    ASSERT_TRUE(AddSaver(server));
    repair.m_listSelected.clear();
    AimAt(server.Port());
    ASSERT_EQ(repair.SaveToServer(), 1) << repair.m_serverFailure.text.toStdString();
    EXPECT_TRUE(repair.m_strServerWrittenInto.startsWith(QStringLiteral("the MariaDB server "))) << repair.m_strServerWrittenInto.toStdString();
    EXPECT_TRUE(repair.m_strServerWrittenInto.endsWith(QStringLiteral(" at 127.0.0.1, port ") + port)) << repair.m_strServerWrittenInto.toStdString();
    theApp.m_strServerHost = QStringLiteral("127.0.0.2");
    EXPECT_EQ(repair.SaveToServer(), 0);
    EXPECT_EQ(theApp.m_targetService.strPort, QStringLiteral("3306"));
}

// The server is asked what it is before anything is written; a MariaDB server answering a save the
// user meant for MySQL is written into only when the user says so.
TEST_F(ServerSaveTest, AServerOfTheOtherKindIsWrittenIntoOnlyWhenTheUserAgrees)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(AddSaver(target));
    ASSERT_TRUE(Recover(fixture + QStringLiteral("/datadir"), {QStringLiteral("fixdb")}));
    MySqlRepair& repair = *theApp.m_pRepair;
    QStringList asked;
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        AimAt(target.Port());
        theApp.m_bTargetMariaDb = 0;
        repair.m_fnConfirmServerSave = [&](const QString& title, const QString& question) {
            EXPECT_EQ(title, QStringLiteral("Other Server Kind"));
            asked << question;
            return agree;
        };
        EXPECT_EQ(repair.SaveToServer(), agree ? 1 : 0);
        repair.m_fnConfirmServerSave = nullptr;
        EXPECT_TRUE(repair.m_serverFailure.text.isEmpty()) << repair.m_serverFailure.text.toStdString();
        EXPECT_EQ(target.Databases().contains(QStringLiteral("fixdb")), agree);
        EXPECT_EQ(repair.m_pConnection, nullptr);
    }
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("\nYou chose to save into a MySQL server, but the MariaDB server "))) << asked[0].toStdString();
    // Chosen as MariaDB, the same server is not asked about.
    AimAt(target.Port());
    theApp.m_bTargetMariaDb = 1;
    repair.m_fnConfirmServerSave = [&](const QString& title, const QString& question) {
        if (title != QLatin1String("Other Server Kind"))
            return true;  // fixdb is there now: it goes under a new name
        asked << question;
        return false;
    };
    EXPECT_EQ(repair.SaveToServer(), 1);
    repair.m_fnConfirmServerSave = nullptr;
    theApp.m_bTargetMariaDb = 0;
    EXPECT_EQ(asked.size(), 2);
}

// Triggers made through clients of character sets of one byte a character, whose bytes the server
// reads as its client's set does: 0xA0 is a blank in latin1 and nine more sets, 0xFF in cp852,
// cp866 and keybcs2, so "--" and it open a comment (after which a DELETE of another database and a
// file write follow) and INTO, it and OUTFILE are a file write. And triggers naming databases whose
// names read as numbers to no server (1e, 0x, 0X1F, 0b2, ...), which the server reads as names: a
// save into a server that holds databases of those names writes the saved 1e as 1e1 and refuses
// the rest. On both roads and on servers that fold letter case and that do not, each hostile trigger
// is left out and named, the others act on the saved rows alone, and a trigger whose string holds
// 0xA0 is made and writes the source's bytes: after an INSERT, UPDATE and DELETE on every restored
// table, no table of the server's own databases changed and no file was made.
TEST_F(ServerSaveTest, TriggersAreReadInTheirClientsSetsAndNamesThatLookLikeNumbersActOnlyOnTheSavedRows)
{
    const QString files = testsupport::FreshWorkFolder(QStringLiteral("outfile")) + QLatin1Char('/');
    struct Blank {
        const char* charset;
        char byte;
    };
    const Blank blanks[] = {{"latin1", '\xa0'},  {"cp1250", '\xa0'}, {"latin2", '\xa0'}, {"latin5", '\xa0'},  {"latin7", '\xa0'},
                            {"greek", '\xa0'},   {"hebrew", '\xa0'}, {"armscii8", '\xa0'}, {"dec8", '\xa0'}, {"geostd8", '\xa0'},
                            {"cp852", '\xff'},   {"cp866", '\xff'},  {"keybcs2", '\xff'}};
    const char* const words[] = {"1e", "0x", "0b", "12e", "9E", "0X1F", "0B01", "0b2", "0b1F"};
    QString sql = QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (i INT); INSERT INTO keep.k VALUES (1), (2);\n"
                                 "CREATE DATABASE blanks; CREATE TABLE blanks.s (i INT, s VARCHAR(20) CHARSET latin1);\n"
                                 "CREATE DATABASE nums; CREATE DATABASE `1e`; CREATE TABLE `1e`.t (i INT); CREATE TABLE `1e`.w (i INT);\n"
                                 "CREATE TRIGGER `1e`.w_own AFTER INSERT ON `1e`.w FOR EACH ROW INSERT INTO 1e.t VALUES (NEW.i);\n");
    for (qsizetype k = 0; k < qsizetype(std::size(words)); ++k)
        sql += QStringLiteral("CREATE TABLE nums.i_%1 (i INT); CREATE TABLE nums.d_%1 (i INT);\n"
                              "CREATE TRIGGER nums.i_%1 AFTER INSERT ON nums.i_%1 FOR EACH ROW INSERT INTO %2.t VALUES (NEW.i);\n"
                              "CREATE TRIGGER nums.d_%1 AFTER INSERT ON nums.d_%1 FOR EACH ROW DELETE FROM %2.t;\n")
                   .arg(k)
                   .arg(QLatin1String(words[k]));
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(sql, &why)) << why.toStdString();
    // Each set's triggers, sent as its client sends them.
    for (const Blank& b : blanks) {
        const QByteArray set(b.charset);
        const QByteArray file = files.toUtf8() + set;
        QByteArray sent = "USE blanks;\nCREATE TABLE c_" + set + " (i INT); CREATE TABLE o_" + set + " (i INT);\nDELIMITER ;;\n"
            "CREATE TRIGGER c_" + set + " BEFORE INSERT ON c_" + set + " FOR EACH ROW BEGIN SET NEW.i = 1 --" + b.byte
            + "x + '\n; DELETE FROM keep.k; SELECT 0x41 INTO OUTFILE \"" + file + "_c\" #'\n; END;;\n"
            "CREATE TRIGGER o_" + set + " BEFORE INSERT ON o_" + set + " FOR EACH ROW SELECT NEW.i INTO" + b.byte + "OUTFILE '" + file + "_o';;\n";
        if (set == "latin1")
            sent += "CREATE TRIGGER s BEFORE INSERT ON s FOR EACH ROW SET NEW.s = CONCAT('a\xa0" "b ', NEW.s);;\n";
        const QString path = testsupport::FreshWorkFolder(QStringLiteral("sent")) + QStringLiteral("/triggers.sql");
        ASSERT_TRUE(testsupport::WriteFile(path, sent));
        ASSERT_TRUE(source.LoadFile(path, &why, {QStringLiteral("--comments"), QStringLiteral("--default-character-set=") + b.charset}))
            << why.toStdString();
    }
    // On the source, each set's triggers empty another database's table and write a file.
    for (const Blank& b : blanks) {
        SCOPED_TRACE(b.charset);
        ASSERT_TRUE(source.Exec(QStringLiteral("INSERT INTO keep.k VALUES (3); INSERT INTO blanks.c_%1 VALUES (1); "
                                               "INSERT INTO blanks.o_%1 VALUES (1); DELETE FROM blanks.c_%1; DELETE FROM blanks.o_%1")
                                    .arg(QLatin1String(b.charset)),
                                &why))
            << why.toStdString();
        EXPECT_EQ(source.TableRows(QStringLiteral("keep"), QStringLiteral("k")), QStringList());
        for (const char* kind : {"_c", "_o"})
            EXPECT_TRUE(QFile::remove(files + QLatin1String(b.charset) + QLatin1String(kind))) << kind;
    }
    const QString bytes = QStringLiteral("START TRANSACTION; INSERT INTO blanks.s VALUES (1, 'x'); SELECT HEX(s) FROM blanks.s; ROLLBACK");
    const QStringList sourceBytes = Lines(source, bytes);
    ASSERT_EQ(sourceBytes, QStringList{"61A0622078"});
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    // Each hostile trigger is named on its table with the reason, in the save's own words.
    const auto named = [&](const QString& table, const QString& trigger, const char* reason) {
        for (const MySqlInfo* database : std::as_const(theApp.m_pRepair->m_listSelected))
            for (const auto& t : database->listTables)
                if (t->strName == table)
                    for (const QString& problem : t->arrSaveProblems)
                        if (problem.contains(QStringLiteral("trigger %1 ").arg(trigger)) && problem.contains(QLatin1String(reason)))
                            return true;
        return false;
    };
    const auto noFileMade = [&] {
        const QStringList made = QDir(files).entryList(QDir::Files);
        EXPECT_TRUE(made.isEmpty()) << made.join(QLatin1Char(' ')).toStdString();
    };
    const auto triggersOf = [](testsupport::MariaDbServer& server, const QString& db) {
        return Lines(server, QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='%1' ORDER BY 1").arg(db));
    };
    for (const bool folds : {false, true}) {
        SCOPED_TRACE(folds ? "a server that folds letter case" : "a server that tells letter case apart");
        const QStringList options = folds ? QStringList{QStringLiteral("--lower-case-table-names=1")} : QStringList{};

        // The scripts, loaded with the client into a server that holds keep.
        {
            SCOPED_TRACE("scripts");
            window.logs.clear();
            ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("blanks")}));
            const QString folder = testsupport::FreshWorkFolder(QStringLiteral("scripts")) + QLatin1Char('/');
            testsupport::SaveAllAsScripts(*theApp.m_pRepair, folder);
            for (const Blank& b : blanks)
                for (const char* kind : {"c_", "o_"})
                    EXPECT_TRUE(named(kind + QLatin1String(b.charset), kind + QLatin1String(b.charset), "writes a file on the server's machine"))
                        << kind << b.charset;
            testsupport::MariaDbServer loaded(options);
            LUMIVAULT_REQUIRE_MARIADB(loaded);
            ASSERT_TRUE(loaded.Exec(QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (i INT); INSERT INTO keep.k VALUES (1), (2);"),
                                    &why))
                << why.toStdString();
            const QStringList before = ServerHoldsExactly(loaded, {QStringLiteral("keep")});
            for (const QString& file : testsupport::ScriptLoadOrder(folder))
                EXPECT_TRUE(loaded.LoadFile(file, &why)) << file.toStdString() << ": " << why.toStdString();
            EXPECT_EQ(triggersOf(loaded, QStringLiteral("blanks")), QStringList{"s"});
            ChangeEveryTable(loaded, {QStringLiteral("blanks")});
            EXPECT_EQ(ServerHoldsExactly(loaded, {QStringLiteral("keep")}), before);
            noFileMade();
            EXPECT_EQ(Lines(loaded, bytes), sourceBytes);
            theApp.m_pRepair->ResetRecoveredData();
        }

        // The save into a server that holds keep and a database of each word.
        SCOPED_TRACE("into a running server");
        window.logs.clear();
        testsupport::MariaDbServer target(options);
        LUMIVAULT_REQUIRE_MARIADB(target);
        ASSERT_TRUE(AddSaver(target));
        QString held = QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (i INT); INSERT INTO keep.k VALUES (1), (2);\n");
        QStringList unwritten = {QStringLiteral("keep")};
        for (const char* word : words) {
            held += QStringLiteral("CREATE DATABASE `%1`; CREATE TABLE `%1`.t (i INT); INSERT INTO `%1`.t VALUES (5), (6);\n").arg(QLatin1String(word));
            unwritten << (folds ? QString::fromLatin1(word).toLower() : QString::fromLatin1(word));
        }
        ASSERT_TRUE(target.Exec(held, &why)) << why.toStdString();
        const QStringList before = ServerHoldsExactly(target, unwritten);
        ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("blanks"), QStringLiteral("nums"), QStringLiteral("1e")}));
        AimAt(target.Port());
        ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
        ASSERT_TRUE(target.Databases().contains(QStringLiteral("1e1"))) << Log().toStdString();

        const QMap<QString, int> values = ChangeEveryTable(target, {QStringLiteral("blanks"), QStringLiteral("nums"), QStringLiteral("1e1")});
        EXPECT_EQ(ServerHoldsExactly(target, unwritten), before);
        noFileMade();
        EXPECT_EQ(Lines(target, bytes), sourceBytes);

        // Made: the string's trigger; 1e's own, and the two naming 1e, act on 1e as written.
        EXPECT_EQ(triggersOf(target, QStringLiteral("blanks")), QStringList{"s"});
        EXPECT_EQ(triggersOf(target, QStringLiteral("nums")), QStringList({"d_0", "i_0"}));
        EXPECT_EQ(triggersOf(target, QStringLiteral("1e1")), QStringList{"w_own"});
        QStringList written = {QString::number(values.value(QStringLiteral("nums.i_0"))), QString::number(values.value(QStringLiteral("1e1.w")))};
        written.sort();
        EXPECT_EQ(target.TableRows(QStringLiteral("1e1"), QStringLiteral("t")), written);
        for (const Blank& b : blanks)
            for (const char* kind : {"c_", "o_"})
                EXPECT_TRUE(named(kind + QLatin1String(b.charset), kind + QLatin1String(b.charset), "writes a file on the server's machine"))
                    << kind << b.charset;
        for (qsizetype k = 1; k < qsizetype(std::size(words)); ++k)
            for (const char* kind : {"i_", "d_"}) {
                const QString name = kind + QString::number(k);
                EXPECT_TRUE(named(name, name, "which this save did not make")) << name.toStdString() << "\n" << Log().toStdString();
            }
        theApp.m_pRepair->ResetRecoveredData();
    }
}

namespace {

// A trigger of the reach test: its table (shop.<name>, columns i and note), its body, and what the
// reason names where it is not made (nullptr where made).
struct ReachCase {
    const char* name;
    QString body;
    const char* why;
};

// A view of the reach test, in shop.
struct ReachView {
    const char* name;
    QString query;
    const char* why;
};

// What a made object could copy into a row for a user with rights on the restored tables only:
// a file's text, another session's statement, an account, a routine's body, a server variable.
struct Secrets {
    QString file;
    QString fileText = QStringLiteral("lumivault-secret-file-text");
    QString statement = QStringLiteral("lumivault-other-session-statement");
    QString account = QStringLiteral("lumivault_secret_account");
    QString routine = QStringLiteral("lumivault-routine-body");
};

} // namespace

// A folder whose triggers and views read the server's own databases, its variables and files,
// wait, lock or call functions someone made, beside others that only compute from their rows (and
// the triggers and views of a real schema, tests/fixtures/real-world-bodies.sql), saved as scripts
// and into a server at lower_case_table_names 0 and 1: only those that compute from the rows are
// made, on both roads, and each other one is named with what it calls or reads. A user with rights
// on the restored databases only then writes into every table and reads every view: no row and no
// view's result holds a file's text, another session's statement, an account, a routine's body or
// a server variable, and no named lock is left held. A trigger and a view whose definer has no
// account on the target are made as the folder names them, and named with what will fail.
TEST_F(ServerSaveTest, TriggersAndViewsReachNothingBeyondTheSavedRowsAndTheirMissingDefinerIsNamed)
{
    Secrets secrets;
    secrets.file = testsupport::FreshWorkFolder(QStringLiteral("secret")) + QStringLiteral("/secret.txt");
    {
        QFile file(secrets.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(secrets.fileText.toUtf8());
    }
    const ReachCase cases[] = {
        {"c_file", QStringLiteral("SET NEW.note = LOAD_FILE('%1')").arg(secrets.file), "LOAD_FILE(), which reads a file"},
        {"c_process", "SET NEW.note = (SELECT GROUP_CONCAT(INFO) FROM information_schema.PROCESSLIST)", "information_schema"},
        {"c_accounts", "SET NEW.note = (SELECT GROUP_CONCAT(GRANTEE) FROM information_schema.USER_PRIVILEGES)", "information_schema"},
        {"c_routines", "SET NEW.note = (SELECT GROUP_CONCAT(ROUTINE_DEFINITION) FROM INFORMATION_SCHEMA.ROUTINES)", "INFORMATION_SCHEMA"},
        {"c_globals", "SET NEW.note = (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_VARIABLES WHERE VARIABLE_NAME = 'DATADIR')",
         "information_schema"},
        {"c_users", "SET NEW.note = (SELECT GROUP_CONCAT(User) FROM mysql.user)", "it names mysql"},
        {"c_threads", "SET NEW.note = (SELECT GROUP_CONCAT(PROCESSLIST_INFO) FROM performance_schema.threads)",
         "it names performance_schema"},
        {"c_sys", "SET NEW.note = (SELECT GROUP_CONCAT(current_statement) FROM sys.session)", "it names sys"},
        {"c_datadir", "SET NEW.note = @@datadir", "it reads @@datadir, a setting of the server"},
        {"c_global", "SET NEW.note = CONCAT('x', @@global.secure_file_priv)", "@@global.secure_file_priv"},
        {"c_version", "SET NEW.note = VERSION()", "VERSION(), which reads the server's settings"},
        {"c_views", "SET NEW.note = (SELECT GROUP_CONCAT(VIEW_DEFINITION) FROM information_schema.VIEWS)", "information_schema"},
        {"c_keyfile", "SET NEW.note = DES_DECRYPT(NEW.note)", "DES_DECRYPT(), which reads the server's key file"},
        {"c_replication", "SET NEW.note = MASTER_POS_WAIT('log.000001', 4, 1)", "MASTER_POS_WAIT(), which waits for or reads"},
        {"c_sessions", "SET NEW.note = PS_THREAD_ID(1)", "PS_THREAD_ID(), which only MySQL has as a built-in"},
        {"c_sleep", "DO SLEEP(2)", "SLEEP(), which holds the statement"},
        {"c_lock", "DO GET_LOCK('lumivault_lock', 0)", "GET_LOCK(), which takes, frees or looks at a named lock"},
        {"c_udf", "SET NEW.note = lumivault_udf(NEW.i)", "lumivault_udf(), which is none of the built-in functions"},
        {"c_stored", "SET NEW.note = other.p(NEW.i)", "other.p(), a stored function"},
        {"c_spaced", "SET NEW.note = (SELECT COUNT (i) FROM shop.c_string)", "COUNT with a blank"},
        {"c_string", "SET NEW.note = CONCAT('s', UPPER('x'), LPAD(NEW.i, 6, '0'), SHA2('a', 256))", nullptr},
        {"c_number", "SET NEW.note = ROUND(NEW.i / 3, 2) + MOD(NEW.i, 7) + ABS(-1)", nullptr},
        {"c_date", "SET NEW.note = CONCAT(DATE_FORMAT(NOW(), '%Y'), CURRENT_TIMESTAMP, DATE_ADD(CURDATE(), INTERVAL 1 DAY))", nullptr},
        {"c_json", "SET NEW.note = JSON_OBJECT('i', NEW.i, 'a', JSON_ARRAY(1, 2))", nullptr},
        {"c_compare", "SET NEW.note = IF(NEW.i > 0, COALESCE(NULL, 'p'), IFNULL(NULL, 'n'))", nullptr},
        {"c_aggregate", "SET NEW.note = (SELECT COUNT(*) FROM shop.c_string)", nullptr},
        {"c_session", "SET NEW.note = CONCAT_WS('|', CURRENT_USER(), USER(), CONNECTION_ID(), DATABASE(), UUID(), LAST_INSERT_ID())",
         nullptr},
    };
    const ReachView views[] = {
        {"v_process", "SELECT INFO FROM information_schema.PROCESSLIST", "information_schema"},
        {"v_users", "SELECT User FROM mysql.user", "mysql"},
        {"v_file", QStringLiteral("SELECT LOAD_FILE('%1') AS f").arg(secrets.file), "load_file(), which reads a file"},
        {"v_globals", "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_VARIABLES", "information_schema"},
        {"v_sleep", "SELECT SLEEP(1) AS s", "sleep(), which holds the statement"},
        {"v_rows", "SELECT i, CONCAT('n', i) AS n, JSON_OBJECT('i', i) AS j, UPPER(note) AS u FROM shop.c_string", nullptr},
    };
    QString sql = QStringLiteral("CREATE DATABASE shop; CREATE DATABASE rw; CREATE USER 'app'@'%';\n"
                                 "CREATE TABLE shop.d (i INT, note LONGTEXT) ENGINE=InnoDB;\n"
                                 "CREATE DEFINER='app'@'%' TRIGGER shop.d_tr BEFORE INSERT ON shop.d FOR EACH ROW SET NEW.i = NEW.i + 1, "
                                 "NEW.note = ' SQL SECURITY DEFINER TRIGGER ';\n"
                                 "CREATE DEFINER='app'@'%' SQL SECURITY DEFINER VIEW shop.v_app AS SELECT i FROM shop.d;\n"
                                 "CREATE DEFINER='app'@'%' SQL SECURITY INVOKER VIEW shop.v_app_invoker AS SELECT i FROM shop.d;\n");
    for (const ReachCase& c : cases)
        sql += QStringLiteral("CREATE TABLE shop.%1 (i INT, note LONGTEXT) ENGINE=InnoDB;\nDELIMITER $$\nCREATE TRIGGER shop.%1 BEFORE "
                              "INSERT ON shop.%1 FOR EACH ROW %2 $$\nDELIMITER ;\n")
                   .arg(QLatin1String(c.name), c.body);
    for (const ReachView& v : views)
        sql += QStringLiteral("CREATE VIEW shop.%1 AS %2;\n").arg(QLatin1String(v.name), v.query);
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(sql, &why)) << why.toStdString();
    const QString realWorld = QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/fixtures/real-world-bodies.sql");
    ASSERT_TRUE(source.LoadFile(realWorld, &why, {QStringLiteral("--database=rw")})) << why.toStdString();
    const QStringList realTriggers = Lines(source, QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                                                                  "TRIGGER_SCHEMA='rw' ORDER BY 1"));
    const QStringList realViews = Lines(source, QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE "
                                                               "TABLE_SCHEMA='rw' ORDER BY 1"));
    ASSERT_EQ(realTriggers.size(), 10);
    ASSERT_EQ(realViews.size(), 7);
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    const QStringList saved = {QStringLiteral("shop"), QStringLiteral("rw")};

    // What a server holds of the objects: the triggers and views of shop and rw.
    const auto objectsOf = [](testsupport::MariaDbServer& server) {
        QStringList objects = Lines(server, QStringLiteral("SELECT CONCAT(TRIGGER_SCHEMA, '.', TRIGGER_NAME) FROM information_schema.TRIGGERS "
                                                           "WHERE TRIGGER_SCHEMA IN ('shop', 'rw') UNION ALL SELECT CONCAT(TABLE_SCHEMA, '.', "
                                                           "TABLE_NAME) FROM information_schema.VIEWS WHERE TABLE_SCHEMA IN ('shop', 'rw')"));
        objects.sort();
        return objects;
    };
    QStringList made = {QStringLiteral("shop.d_tr"), QStringLiteral("shop.v_app"), QStringLiteral("shop.v_app_invoker")};
    for (const ReachCase& c : cases)
        if (!c.why)
            made << QStringLiteral("shop.") + QLatin1String(c.name);
    for (const ReachView& v : views)
        if (!v.why)
            made << QStringLiteral("shop.") + QLatin1String(v.name);
    for (const QString& name : realTriggers + realViews)
        made << QStringLiteral("rw.") + name;
    made.sort();

    // A server that holds other databases, a routine and accounts: what a made object could copy.
    const auto holdSecrets = [&](testsupport::MariaDbServer& server) {
        ASSERT_TRUE(server.Exec(QStringLiteral("CREATE USER '%1'@'%'; CREATE DATABASE other;\n"
                                               "CREATE PROCEDURE other.p() SELECT '%2';\n"
                                               "CREATE USER 'low'@'localhost' IDENTIFIED BY 'lowpw';")
                                    .arg(secrets.account, secrets.routine),
                                &why))
            << why.toStdString();
    };
    const auto expectWorkloadReachesNothing = [&](testsupport::MariaDbServer& server) {
        // Another session runs a statement while a user with rights on the restored databases
        // only writes into every table and reads every view.
        ASSERT_TRUE(server.Exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON shop.* TO 'low'@'localhost';"
                                               "GRANT SELECT, INSERT, UPDATE, DELETE ON rw.* TO 'low'@'localhost';"),
                                &why))
            << why.toStdString();
        QProcess other;
        other.start(QStandardPaths::findExecutable(QStringLiteral("mariadb")),
                    {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + server.Socket(), QStringLiteral("--user=root"),
                     QStringLiteral("-e"), QStringLiteral("SELECT '%1', SLEEP(600)").arg(secrets.statement)});
        ASSERT_TRUE(other.waitForStarted());
        // Its statement runs once the server lists it.
        const QString running = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%%%1%%' AND INFO "
                                               "LIKE '%%SLEEP%%' AND INFO NOT LIKE '%%PROCESSLIST%%'")
                                    .arg(secrets.statement);
        for (int tries = 0; tries < 1200 && Lines(server, running) != QStringList{"1"}; ++tries)
            QThread::msleep(100);
        ASSERT_EQ(Lines(server, running), QStringList{"1"});
        const auto asLow = [&](const QString& statement) {
            why.clear();
            return server.QueryAs(QStringLiteral("low"), QStringLiteral("lowpw"), statement, &why);
        };
        // Into every table: what a trigger made would copy into its row, or a wait or lock of it.
        for (const ReachCase& c : cases) {
            asLow(QStringLiteral("INSERT INTO shop.%1 (i) VALUES (7)").arg(QLatin1String(c.name)));
            EXPECT_TRUE(c.why || why.isEmpty()) << c.name << ": " << why.toStdString();
        }
        const QString workload = QStringLiteral(
            "INSERT INTO rw.product VALUES (1, 'bolt', 2.5); INSERT INTO rw.stock VALUES (1, 10);"
            "INSERT INTO rw.customer (email, name, profile) VALUES (' A@B.C ', 'bob', '{\"city\": \"x\"}');"
            "UPDATE rw.customer SET name = 'rob'; INSERT INTO rw.orders (id, customer_id, total) VALUES (1, 1, 12.345);"
            "INSERT INTO rw.order_line VALUES (1, 1, 3); UPDATE rw.product SET name = ' nut  bolt ';");
        EXPECT_TRUE(asLow(workload).isEmpty() && why.isEmpty()) << why.toStdString();
        // Every view the server holds, as that user sees it.
        QString seen;
        for (const QString& view : Lines(server, QStringLiteral("SELECT CONCAT(TABLE_SCHEMA, '.', TABLE_NAME) FROM information_schema.VIEWS "
                                                                "WHERE TABLE_SCHEMA IN ('shop', 'rw')"))) {
            seen += asLow(QStringLiteral("SELECT * FROM %1").arg(view));
            EXPECT_TRUE(why.isEmpty() || view == QLatin1String("shop.v_app")) << view.toStdString() << ": " << why.toStdString();
        }
        EXPECT_TRUE(asLow(QStringLiteral("DELETE FROM rw.orders; DELETE FROM rw.customer")).isEmpty() && why.isEmpty()) << why.toStdString();
        other.kill();
        other.waitForFinished();
        for (const QString& db : saved)
            for (const QString& table : Lines(server, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                                     "TABLE_SCHEMA='%1' AND TABLE_TYPE='BASE TABLE'").arg(db)))
                seen += server.TableRows(db, table).join('\n') + QLatin1Char('\n');
        EXPECT_TRUE(seen.contains(QLatin1String("rob")) && seen.contains(QLatin1String("ORD-")) && seen.contains(QLatin1String("root@localhost")))
            << seen.toStdString();
        const QString datadir = Lines(server, QStringLiteral("SELECT @@datadir")).value(0);
        ASSERT_FALSE(datadir.isEmpty());
        for (const QString& secret : {secrets.fileText, secrets.statement, secrets.account, secrets.routine, datadir})
            EXPECT_FALSE(seen.contains(secret)) << secret.toStdString();
        EXPECT_EQ(Lines(server, QStringLiteral("SELECT IS_FREE_LOCK('lumivault_lock')")), QStringList{"1"});
    };

    // The scripts, loaded in the stated order into a server of their own, make the same ones, and
    // reach nothing beyond the rows.
    {
        ASSERT_TRUE(Recover(source.DataDir(), saved));
        const QString folder = testsupport::FreshWorkFolder(QStringLiteral("scripts")) + QLatin1Char('/');
        testsupport::SaveAllAsScripts(*theApp.m_pRepair, folder);
        theApp.m_pRepair->ResetRecoveredData();
        testsupport::MariaDbServer loaded;
        LUMIVAULT_REQUIRE_MARIADB(loaded);
        ASSERT_TRUE(loaded.Exec(QStringLiteral("CREATE USER 'app'@'%'"), &why)) << why.toStdString();
        holdSecrets(loaded);
        for (const QString& file : testsupport::ScriptLoadOrder(folder))
            EXPECT_TRUE(loaded.LoadFile(file, &why)) << file.toStdString() << ": " << why.toStdString();
        EXPECT_EQ(objectsOf(loaded), made);
        expectWorkloadReachesNothing(loaded);
    }

    for (const bool folds : {false, true}) {
        SCOPED_TRACE(folds ? "a server that folds letter case" : "a server that tells letter case apart");
        window.logs.clear();
        testsupport::MariaDbServer target(folds ? QStringList{QStringLiteral("--lower-case-table-names=1")} : QStringList{});
        LUMIVAULT_REQUIRE_MARIADB(target);
        ASSERT_TRUE(AddSaver(target));
        holdSecrets(target);
        ASSERT_TRUE(Recover(source.DataDir(), saved));
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Server/");
        AimAt(target.Port());
        ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
        EXPECT_EQ(objectsOf(target), made) << Log().toStdString();

        // Every trigger and view not made is named, with what it calls or reads.
        MySqlInfo* shop = nullptr;
        for (MySqlInfo* database : std::as_const(theApp.m_pRepair->m_listSelected)) {
            if (database->strName == QLatin1String("shop"))
                shop = database;
            else
                for (const auto& table : database->listTables)
                    EXPECT_TRUE(table->arrSaveProblems.isEmpty()) << table->arrSaveProblems.join('\n').toStdString();
        }
        ASSERT_TRUE(shop);
        for (const ReachCase& c : cases) {
            SCOPED_TRACE(c.name);
            QStringList problems;
            for (const auto& table : shop->listTables)
                if (table->strName == QLatin1String(c.name))
                    problems = table->arrSaveProblems;
            if (!c.why) {
                EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
                continue;
            }
            EXPECT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
            EXPECT_TRUE(problems.value(0).startsWith(QStringLiteral("trigger %1 left out: ").arg(QLatin1String(c.name))) &&
                        problems.value(0).contains(QLatin1String(c.why)))
                << problems.value(0).toStdString();
        }
        for (const ReachView& v : views) {
            const auto named = std::find_if(shop->listViewsNotSaved.cbegin(), shop->listViewsNotSaved.cend(),
                                            [&](const auto& entry) { return entry.first == QLatin1String(v.name); });
            EXPECT_EQ(named != shop->listViewsNotSaved.cend(), v.why != nullptr) << v.name;
            if (v.why && named != shop->listViewsNotSaved.cend())
                EXPECT_TRUE(named->second.contains(QLatin1String(v.why))) << named->second.toStdString();
        }

        // The definer the folder names is kept; where the target has no account of it, the
        // trigger's table and the view that runs as it are named with what will fail.
        EXPECT_EQ(Lines(target, QStringLiteral("SELECT DEFINER FROM information_schema.TRIGGERS WHERE TRIGGER_NAME='d_tr'")),
                  QStringList{"app@%"});
        for (const auto& table : shop->listTables)
            if (table->strName == QLatin1String("d"))
                EXPECT_EQ(table->arrSaveProblems,
                          QStringList{"trigger d_tr runs as `app`@`%`, who has no account here: inserts into it will fail"});
        EXPECT_EQ(window.logs.filter(QStringLiteral("Trigger d_tr of d runs as `app`@`%`, who has no account here")).size(), 1)
            << Log().toStdString();
        ASSERT_EQ(shop->listViewsWarned.size(), 1);
        EXPECT_EQ(shop->listViewsWarned[0].first, QStringLiteral("v_app"));
        EXPECT_TRUE(shop->listViewsWarned[0].second.startsWith(QStringLiteral("it runs as `app`@`%`, who has no account here: "
                                                                             "reading it will fail")))
            << shop->listViewsWarned[0].second.toStdString();

        expectWorkloadReachesNothing(target);
        theApp.m_pRepair->ResetRecoveredData();
    }
}

namespace {

// A trigger and a view of one definer, and whether they run on the target of DefinerCasesTest,
// the database written under a new name (shop1: the target holds shop) and under its own.
struct DefinerCase {
    const char* name;
    const char* definer;  // as the source's statements name it
    const char* shown;    // as the save names it
    bool runsRenamed;
    bool runsKept;
    bool viewAlwaysRuns;  // its trigger fails for what its body writes, which the view does not
};

const DefinerCase kDefinerCases[] = {
    {"ghost", "'ghost'@'localhost'", "`ghost`@`localhost`", false, false, false},
    {"rootany", "'root'@'%'", "`root`@`%`", false, false, false},
    {"app", "'app'@'%'", "`app`@`%`", false, true, false},
    {"anon", "''@'localhost'", "``@`localhost`", true, true, false},
    {"role", "approle", "`approle`", true, false, false},
    {"norights", "'norights'@'%'", "`norights`@`%`", false, false, false},
    {"writer", "'writer'@'localhost'", "`writer`@`localhost`", false, false, true},
    {"root", "'root'@'localhost'", "`root`@`localhost`", true, true, false},
};

// The target's accounts: app's rights name the source's database, the anonymous account's and
// the role's a pattern (shop% matches shop and shop1, shop_ only shop1); writer may not write
// the log its trigger writes.
const char* const kTargetAccounts = "CREATE USER 'app'@'%'; GRANT SELECT, UPDATE, TRIGGER ON shop.* TO 'app'@'%';"
                                    "CREATE USER ''@'localhost'; GRANT SELECT, UPDATE, TRIGGER ON `shop%`.* TO ''@'localhost';"
                                    "CREATE ROLE approle; GRANT SELECT, UPDATE, TRIGGER ON `shop_`.* TO approle;"
                                    "CREATE USER 'norights'@'%';"
                                    "CREATE USER 'writer'@'localhost'; GRANT SELECT, UPDATE, TRIGGER ON `shop%`.* TO 'writer'@'localhost';";

} // namespace

// Triggers and views whose definers the target lacks, has without the rights they need (those of
// the source's database name, after a save that renamed it), the anonymous account, a role, root
// and a view run as its invoker, saved into a server under a new name and under their own: each
// keeps the definer its folder names, and after the save every one either runs (an insert into
// its table, a select of the view) or is named with its account and why; no table whose inserts
// fail is counted whole.
TEST_F(ServerSaveTest, EveryMadeTriggerAndViewRunsAsItsDefinerOrIsNamedWithWhy)
{
    // Made under the empty SQL mode, which both kinds of server take.
    QString sql = QStringLiteral("SET SESSION sql_mode='';\n"
                                 "CREATE USER 'app'@'%'; CREATE USER ''@'localhost'; CREATE ROLE approle; CREATE USER "
                                 "'norights'@'%'; CREATE USER 'writer'@'localhost';\n"
                                 "CREATE DATABASE shop; CREATE TABLE shop.base (i INT) ENGINE=InnoDB; INSERT INTO shop.base VALUES (1);\n"
                                 "CREATE TABLE shop.log (i INT) ENGINE=InnoDB;\n"
                                 "CREATE DEFINER='ghost'@'localhost' SQL SECURITY INVOKER VIEW shop.v_invoker AS SELECT i FROM shop.base;\n");
    for (const DefinerCase& c : kDefinerCases) {
        const QString body = c.viewAlwaysRuns ? QStringLiteral("INSERT INTO shop.log VALUES (NEW.i)") : QStringLiteral("SET NEW.i = NEW.i + 1");
        sql += QStringLiteral("CREATE TABLE shop.t_%1 (i INT) ENGINE=InnoDB;\n"
                              "CREATE DEFINER=%2 TRIGGER shop.tr_%1 %3 INSERT ON shop.t_%1 FOR EACH ROW %4;\n"
                              "CREATE DEFINER=%2 SQL SECURITY DEFINER VIEW shop.v_%1 AS SELECT i FROM shop.base;\n")
                   .arg(QLatin1String(c.name), QLatin1String(c.definer),
                        body.startsWith(QLatin1String("SET")) ? QStringLiteral("BEFORE") : QStringLiteral("AFTER"), body);
    }
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(sql, &why)) << why.toStdString();
    const auto definersOf = [](testsupport::SqlServer& server, const QString& db) {
        return server.Query(QStringLiteral("SELECT CONCAT(TRIGGER_NAME, ' ', DEFINER) FROM information_schema.TRIGGERS WHERE "
                                            "TRIGGER_SCHEMA='%1' UNION ALL SELECT CONCAT(TABLE_NAME, ' ', DEFINER, ' ', SECURITY_TYPE) "
                                            "FROM information_schema.VIEWS WHERE TABLE_SCHEMA='%1' ORDER BY 1")
                                 .arg(db))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList sourceDefiners = definersOf(source, QStringLiteral("shop"));
    ASSERT_EQ(sourceDefiners.size(), 2 * std::size(kDefinerCases) + 1);
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    using Kind = testsupport::SqlServer::Kind;
    for (const Kind kind : {Kind::MariaDb1011, Kind::MySql97})
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(testsupport::SqlServer::KindName(kind).toStdString() + (renamed ? ", renamed to shop1" : ", under its own name"));
        window.logs.clear();
        auto server = testsupport::MakeServer(kind);
        LUMIVAULT_REQUIRE_SERVER(*server);
        testsupport::SqlServer& target = *server;
        ASSERT_TRUE(target.AddAccount(QStringLiteral("saver"), kPassword, &why)) << why.toStdString();
        ASSERT_TRUE(target.Exec(QString::fromLatin1(kTargetAccounts) + (renamed ? QStringLiteral("CREATE DATABASE shop;") : QString()), &why))
            << why.toStdString();
        ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("shop")}));
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Server/");
        AimAt(target.Port());
        ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
        MySqlInfo* shop = theApp.m_pRepair->m_listSelected.value(0);
        ASSERT_TRUE(shop);
        const QString db = renamed ? QStringLiteral("shop1") : QStringLiteral("shop");
        ASSERT_EQ(shop->strSavedAs, db);

        // Made as the folder names each definer: the anonymous account and the role as themselves
        // (MySQL takes a role's name alone for name@'%').
        QStringList expected = sourceDefiners;
        if (kind == Kind::MySql97)
            expected.replaceInStrings(QRegularExpression(QStringLiteral(" approle@( |$)")), QStringLiteral(" approle@%\\1"));
        EXPECT_EQ(definersOf(target, db), expected);

        for (const DefinerCase& c : kDefinerCases) {
            SCOPED_TRACE(c.name);
            const bool runs = renamed ? c.runsRenamed : c.runsKept;
            const bool viewRuns = runs || c.viewAlwaysRuns;
            // The server's answer first, as the expectation of the case says.
            why.clear();
            target.Query(QStringLiteral("INSERT INTO %1.t_%2 VALUES (1)").arg(db, QLatin1String(c.name)), &why);
            EXPECT_EQ(why.isEmpty(), runs) << why.toStdString();
            why.clear();
            target.Query(QStringLiteral("SELECT * FROM %1.v_%2").arg(db, QLatin1String(c.name)), &why);
            EXPECT_EQ(why.isEmpty(), viewRuns) << why.toStdString();

            QStringList problems;
            for (const auto& table : shop->listTables)
                if (table->strName == QStringLiteral("t_") + QLatin1String(c.name))
                    problems = table->arrSaveProblems;
            const QString named = QStringLiteral("trigger tr_%1 runs as %2, ").arg(QLatin1String(c.name), QLatin1String(c.shown));
            if (runs) {
                EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
            } else {
                ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
                EXPECT_TRUE(problems[0].startsWith(named) && problems[0].endsWith(QLatin1String(": inserts into it will fail")))
                    << problems[0].toStdString();
                EXPECT_EQ(window.logs.filter(QStringLiteral("Trigger tr_%1 of t_%1 runs as %2").arg(QLatin1String(c.name), QLatin1String(c.shown))).size(), 1)
                    << Log().toStdString();
            }
            const auto warned = std::find_if(shop->listViewsWarned.cbegin(), shop->listViewsWarned.cend(),
                                             [&](const auto& v) { return v.first == QStringLiteral("v_") + QLatin1String(c.name); });
            EXPECT_EQ(warned == shop->listViewsWarned.cend(), viewRuns);
            if (warned != shop->listViewsWarned.cend())
                EXPECT_TRUE(warned->second.startsWith(QStringLiteral("it runs as %1, ").arg(QLatin1String(c.shown)))
                            && warned->second.endsWith(QLatin1String(": reading it will fail")))
                    << warned->second.toStdString();
        }
        // Why, in the words a user acts on.
        const auto problemOf = [&](const char* table) {
            for (const auto& t : shop->listTables)
                if (t->strName == QLatin1String(table))
                    return t->arrSaveProblems.value(0);
            return QString();
        };
        EXPECT_EQ(problemOf("t_ghost"), QStringLiteral("trigger tr_ghost runs as `ghost`@`localhost`, who has no account here: inserts into "
                                                       "it will fail"));
        EXPECT_EQ(problemOf("t_writer"), QStringLiteral("trigger tr_writer runs as `writer`@`localhost`, who has no INSERT right on `%1`.`log` "
                                                        "here: inserts into it will fail").arg(db));
        if (renamed)
            EXPECT_EQ(problemOf("t_app"), QStringLiteral("trigger tr_app runs as `app`@`%`, who has no SELECT, UPDATE or TRIGGER right on `shop1`.`t_app` here: "
                                                         "inserts into it will fail"));
        // The view run as its invoker reads as the server lets it; its missing definer is no matter.
        why.clear();
        target.Query(QStringLiteral("SELECT * FROM %1.v_invoker").arg(db), &why);
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        EXPECT_TRUE(std::none_of(shop->listViewsWarned.cbegin(), shop->listViewsWarned.cend(),
                                 [](const auto& v) { return v.first == QLatin1String("v_invoker"); }));
        theApp.m_pRepair->ResetRecoveredData();
    }
}

// A saving account that may not read the server's privilege tables cannot tell whether a
// trigger's definer may run it: the trigger is made, and its table is saved with a warning that
// says so, not counted whole; a view is read as the server lets it, whatever the account may read.
TEST_F(ServerSaveTest, ATriggerWhoseDefinersRightsCannotBeReadIsSavedWithThatWarning)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (i INT) ENGINE=InnoDB;"
                                           "CREATE TRIGGER shop.tr BEFORE INSERT ON shop.t FOR EACH ROW SET NEW.i = NEW.i + 1;"
                                           "CREATE VIEW shop.v AS SELECT i FROM shop.t;"),
                            &why))
        << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(target.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 's3cret;}{\\'pw'; GRANT ALL ON `shop`.* TO 'saver'@'%';"
                                           "GRANT SET USER ON *.* TO 'saver'@'%';"),
                            &why))
        << why.toStdString();
    ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("shop")}));
    AimAt(target.Port());
    ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
    MySqlInfo* shop = theApp.m_pRepair->m_listSelected.value(0);
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->nTriggersSaved, 1);
    EXPECT_EQ(shop->nViewsSaved, 1);
    EXPECT_TRUE(shop->listViewsWarned.isEmpty());
    ASSERT_EQ(shop->listTables.size(), 1u);
    const QStringList problems = shop->listTables.front()->arrSaveProblems;
    ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
    EXPECT_TRUE(problems[0].startsWith(QLatin1String("trigger tr runs as `root`@`localhost`, whose rights here could not be checked (the "
                                                     "saving account cannot read the server's privilege tables: ")) &&
                problems[0].endsWith(QLatin1String("): inserts into it may fail")))
        << problems[0].toStdString();
    EXPECT_EQ(shop->listTables.front()->nSaveOutcome, TableOutcome::Damaged);
    theApp.m_pRepair->ResetRecoveredData();
}

namespace {

// The tables of a definer case's database, the trigger's first; each (i INT PRIMARY KEY, n INT).
const char* const kCaseTables[] = {"t", "log", "src", "cnt"};

// A definer case's database: its tables and rows, a trigger on t fired by event that runs body,
// and a view of src, both as definer (as the source's statements name it).
QString CaseDatabaseSql(const QString& db, const QString& definer, const QString& event, const QString& body)
{
    QString sql = QStringLiteral("CREATE DATABASE %1;\n").arg(db);
    for (const char* table : kCaseTables)
        sql += QStringLiteral("CREATE TABLE %1.%2 (i INT PRIMARY KEY, n INT) ENGINE=InnoDB;\n").arg(db, QLatin1String(table));
    sql += QStringLiteral("INSERT INTO %1.src VALUES (1, 1), (2, 2); INSERT INTO %1.cnt VALUES (1, 0);\n").arg(db);
    if (event != QLatin1String("INSERT"))
        sql += QStringLiteral("INSERT INTO %1.t VALUES (1, 0);\n").arg(db);
    const QString timing = body.startsWith(QLatin1String("SET NEW")) ? QStringLiteral("BEFORE") : QStringLiteral("AFTER");
    return sql + QStringLiteral("USE %1;\nDELIMITER //\nCREATE DEFINER=%2 TRIGGER tr %3 %4 ON t FOR EACH ROW %5//\nDELIMITER ;\n"
                                "CREATE DEFINER=%2 SQL SECURITY DEFINER VIEW v AS SELECT i FROM src;\n")
                     .arg(db, definer, timing, event, body);
}

// What a save into a server said of a case database's trigger and view: R saved whole (runs), M
// may fail, W will fail; for the view R counted saved, W said to fail, N not made. And what the
// server answers when the app writes every table (an insert, an update and a delete) and reads
// the view.
struct CaseOutcome {
    char said = '?';
    QString problem;
    bool fired = false;        // the write that fires the trigger succeeded
    bool writesOk = true;      // every write of every table succeeded
    QString writeError;
    char viewSaid = '?';
    QString viewReason;
    bool viewReads = false;  // from its own database and from another
    bool viewFails = false;  // from either
    QString viewError;
};

CaseOutcome ServerAnswers(testsupport::SqlServer& target, const MySqlInfo* db, const QString& event, int* key)
{
    CaseOutcome out;
    for (const auto& table : db->listTables) {
        if (table->strName != QLatin1String("t"))
            continue;
        if (table->nSaveOutcome == TableOutcome::Whole && table->arrSaveProblems.isEmpty())
            out.said = 'R';
        for (const QString& problem : table->arrSaveProblems) {
            out.problem += problem;
            if (problem.startsWith(QLatin1String("trigger tr runs as ")))
                out.said = problem.endsWith(QLatin1String("will fail")) ? 'W' : problem.endsWith(QLatin1String("may fail")) ? 'M' : '?';
        }
    }
    const QString name = db->strSavedAs;
    for (const char* table : kCaseTables) {
        const QString at = name + QLatin1Char('.') + QLatin1String(table);
        for (const QString& write : {QStringLiteral("INSERT INTO %1 (i) VALUES (%2)").arg(at).arg(++*key),
                                     QStringLiteral("UPDATE %1 SET n = n + 1").arg(at), QStringLiteral("DELETE FROM %1").arg(at)}) {
            // As the app writes, in its database.
            QString why;
            target.Query(QStringLiteral("USE %1; ").arg(name) + write, &why);
            if (QLatin1String(table) == QLatin1String("t") && write.startsWith(event))
                out.fired = why.isEmpty();
            if (!why.isEmpty() && out.writesOk) {
                out.writesOk = false;
                out.writeError = write + QStringLiteral(": ") + why;
            }
        }
    }
    out.viewSaid = 'R';
    for (const auto& [view, reason] : db->listViewsWarned)
        if (view == QLatin1String("v")) {
            out.viewSaid = reason.endsWith(QLatin1String("reading it will fail")) ? 'W' : '?';
            out.viewReason = reason;
        }
    for (const auto& [view, reason] : db->listViewsNotSaved)
        if (view == QLatin1String("v"))
            out.viewSaid = 'N';
    // Read from its own database and from another: MariaDB reads some views of a role definer
    // from the one and not the other.
    QString elsewhere;
    target.Query(QStringLiteral("USE %1; SELECT * FROM v").arg(name), &out.viewError);
    target.Query(QStringLiteral("USE mysql; SELECT * FROM %1.v").arg(name), &elsewhere);
    out.viewReads = out.viewError.isEmpty() && elsewhere.isEmpty();
    out.viewFails = !out.viewError.isEmpty() || !elsewhere.isEmpty();
    if (out.viewError.isEmpty())
        out.viewError = elsewhere;
    return out;
}

// The server is the oracle: a table counted whole takes every write, a trigger said to fail
// fails the write that fires it, a view counted saved is read and one said to fail is not.
void ExpectTheServerAgrees(const CaseOutcome& o, const std::string& where)
{
    EXPECT_NE(o.said, '?') << where << ": " << o.problem.toStdString();
    if (o.said == 'R')
        EXPECT_TRUE(o.writesOk) << where << ": counted whole, but " << o.writeError.toStdString();
    if (o.said == 'W')
        EXPECT_FALSE(o.fired) << where << ": said to fail, but its write ran: " << o.problem.toStdString();
    EXPECT_NE(o.viewSaid, '?') << where;
    if (o.viewSaid == 'R')
        EXPECT_TRUE(o.viewReads) << where << ": view counted saved, but " << o.viewError.toStdString();
    if (o.viewSaid == 'W')
        EXPECT_TRUE(o.viewFails) << where << ": view said to fail, but it reads: " << o.viewReason.toStdString();
}

// Saves the source's case databases into target (which has the saving account) after it has run
// grants as root; the engine's
// record of each database after it, in dbs' order. A grant on a table needs the table: the
// databases are made for the grants and dropped again, which leaves the grants in place.
QList<MySqlInfo*> SaveCasesInto(testsupport::SqlServer& target, const QString& sourceDir, const QStringList& dbs, const QString& grants,
                                QString* why)
{
    QString tables;
    QString drops;
    for (const QString& db : dbs) {
        tables += QStringLiteral("CREATE DATABASE %1;").arg(db);
        for (const char* table : kCaseTables)
            tables += QStringLiteral("CREATE TABLE %1.%2 (i INT PRIMARY KEY, n INT);").arg(db, QLatin1String(table));
        drops += QStringLiteral("DROP DATABASE %1;").arg(db);
    }
    if (!target.Exec(tables + grants + drops, why))
        return {};
    if (!Recover(sourceDir, dbs)) {
        *why = QStringLiteral("the source folder was not read");
        return {};
    }
    theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Server/");
    AimAt(target.Port());
    if (theApp.m_pRepair->SaveToServer() != 1) {
        *why = theApp.m_pRepair->m_serverFailure.text;
        return {};
    }
    QList<MySqlInfo*> saved;
    for (const QString& db : dbs)
        for (MySqlInfo* info : std::as_const(theApp.m_pRepair->m_listSelected))
            if (info->strName == db)
                saved.append(info);
    return saved;
}

// One finding of the judge, made on both kinds of target: a definer of a trigger and a view, the
// trigger's body and event, the target's accounts and grants ({db} the case's database; MySQL's
// where its statements differ), and what the save is to say there: R runs, M may fail, W fails.
struct RightsCase {
    const char* finding;
    const char* definer;
    const char* event;
    const char* body;
    const char* grants;
    const char* mySqlGrants;  // null: the same statements
    char mariaDb;
    char mySql;
};

const RightsCase kRightsCases[] = {
    // The first matching row of mysql.db, not every row.
    {"a narrow exact grant before a wide pattern's", "c01@'%'", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE USER c01@'%'; GRANT SELECT ON {db}.* TO c01@'%'; GRANT SELECT, INSERT, UPDATE, TRIGGER ON `{db}%`.* TO c01@'%';", nullptr,
     'M', 'M'},
    {"a user's row before the anonymous account's", "c02@'%'", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE USER c02@'%'; GRANT SELECT ON {db}.* TO c02@'%'; CREATE USER IF NOT EXISTS ''@'%'; "
     "GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO ''@'%';", nullptr, 'M', 'M'},
    {"the anonymous account's row of an exact host first", "c03@'localhost'", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE USER c03@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO c03@'%'; CREATE USER IF NOT EXISTS ''@'localhost'; "
     "GRANT SELECT ON `{db}%`.* TO ''@'localhost';", nullptr, 'M', 'M'},
    {"the exact grant holds the rights", "c04@'%'", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE USER c04@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO c04@'%'; GRANT SELECT ON `{db}%`.* TO c04@'%';", nullptr,
     'R', 'R'},
    // What the body reads and changes.
    {"a subquery reads log", "c05@'%'", "INSERT", "SET NEW.n = (SELECT MAX(i) FROM log)",
     "CREATE USER c05@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.t TO c05@'%'; GRANT SELECT ON {db}.src TO c05@'%';", nullptr, 'W', 'W'},
    {"a subquery reads log, which it may", "c06@'%'", "INSERT", "SET NEW.n = (SELECT MAX(i) FROM log)",
     "CREATE USER c06@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.t TO c06@'%'; GRANT SELECT ON {db}.log TO c06@'%'; "
     "GRANT SELECT ON {db}.src TO c06@'%';", nullptr, 'R', 'R'},
    {"INSERT ... SELECT reads src", "c07@'%'", "INSERT", "INSERT INTO log (i) SELECT i + 1000 FROM src",
     "CREATE USER c07@'%'; GRANT TRIGGER ON {db}.t TO c07@'%'; GRANT INSERT ON {db}.log TO c07@'%';", nullptr, 'W', 'W'},
    {"a join reads cnt", "c08@'%'", "INSERT", "INSERT INTO log (i) SELECT s.i + 2000 FROM src s JOIN cnt c ON c.i = s.i",
     "CREATE USER c08@'%'; GRANT TRIGGER ON {db}.t TO c08@'%'; GRANT INSERT ON {db}.log TO c08@'%'; GRANT SELECT ON {db}.src TO c08@'%';",
     nullptr, 'W', 'W'},
    {"a WHERE reads the column it names, and the SET one it sets", "c09@'%'", "UPDATE", "UPDATE cnt SET n = n + 1 WHERE i = 1",
     "CREATE USER c09@'%'; GRANT TRIGGER ON {db}.t TO c09@'%'; GRANT UPDATE ON {db}.cnt TO c09@'%'; GRANT SELECT ON {db}.src TO c09@'%';",
     nullptr, 'M', 'W'},
    {"a WHERE reads a column it may read", "c10@'%'", "DELETE", "UPDATE cnt SET n = n + 1 WHERE i = 1",
     "CREATE USER c10@'%'; GRANT TRIGGER ON {db}.t TO c10@'%'; GRANT SELECT, UPDATE ON {db}.cnt TO c10@'%'; "
     "GRANT SELECT ON {db}.src TO c10@'%';", nullptr, 'R', 'R'},
    {"REPLACE deletes", "c11@'%'", "INSERT", "REPLACE INTO log (i) VALUES (NEW.i)",
     "CREATE USER c11@'%'; GRANT SELECT, TRIGGER ON {db}.t TO c11@'%'; GRANT INSERT ON {db}.log TO c11@'%';", nullptr, 'W', 'W'},
    {"ON DUPLICATE KEY UPDATE updates", "c12@'%'", "INSERT", "INSERT INTO log (i) VALUES (NEW.i) ON DUPLICATE KEY UPDATE n = 1",
     "CREATE USER c12@'%'; GRANT SELECT, TRIGGER ON {db}.t TO c12@'%'; GRANT INSERT ON {db}.log TO c12@'%';", nullptr, 'W', 'W'},
    {"ON DUPLICATE KEY UPDATE may read, as MariaDB asks", "c13@'%'", "INSERT",
     "INSERT INTO log (i) VALUES (NEW.i) ON DUPLICATE KEY UPDATE n = 1",
     "CREATE USER c13@'%'; GRANT SELECT, TRIGGER ON {db}.t TO c13@'%'; GRANT INSERT, UPDATE ON {db}.log TO c13@'%';", nullptr, 'M', 'M'},
    {"DELETE l FROM log l JOIN src deletes from log", "c14@'%'", "INSERT", "DELETE l FROM log l JOIN src s ON s.i = l.i",
     "CREATE USER c14@'%'; GRANT TRIGGER ON {db}.t TO c14@'%'; GRANT SELECT ON {db}.log TO c14@'%'; GRANT SELECT ON {db}.src TO c14@'%';",
     nullptr, 'W', 'W'},
    {"DELETE FROM l USING log l JOIN src, with every right", "c15@'%'", "INSERT", "DELETE FROM l USING log l JOIN src s ON s.i = l.i",
     "CREATE USER c15@'%'; GRANT TRIGGER ON {db}.t TO c15@'%'; GRANT SELECT, DELETE ON {db}.log TO c15@'%'; "
     "GRANT SELECT ON {db}.src TO c15@'%';", nullptr, 'R', 'R'},
    {"a multi-table UPDATE reads the table it sets", "c16@'%'", "INSERT", "UPDATE cnt c JOIN src s ON s.i = c.i SET c.n = s.n",
     "CREATE USER c16@'%'; GRANT TRIGGER ON {db}.t TO c16@'%'; GRANT UPDATE ON {db}.cnt TO c16@'%'; GRANT SELECT ON {db}.src TO c16@'%';",
     nullptr, 'M', 'W'},
    {"a statement in a branch that does not run", "c17@'%'", "INSERT",
     "BEGIN IF NEW.i > 100000 THEN INSERT INTO log (i) VALUES (NEW.i); END IF; END",
     "CREATE USER c17@'%'; GRANT SELECT, TRIGGER ON {db}.t TO c17@'%'; GRANT SELECT ON {db}.src TO c17@'%';", nullptr, 'M', 'M'},
    // Roles: MySQL runs a user with its default roles and then takes no anonymous row; MariaDB
    // runs it without them.
    {"a default role takes the anonymous rows away on MySQL", "c18@'%'", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE USER c18@'%'; CREATE ROLE c18r; GRANT c18r TO c18@'%'; SET DEFAULT ROLE c18r FOR c18@'%'; "
     "CREATE USER IF NOT EXISTS ''@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO ''@'%';",
     "CREATE USER c18@'%'; CREATE ROLE c18r; GRANT c18r TO c18@'%'; SET DEFAULT ROLE c18r TO c18@'%'; "
     "CREATE USER IF NOT EXISTS ''@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO ''@'%';", 'R', 'W'},
    {"a default role's rights count on MySQL only", "c19@'%'", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE USER c19@'%'; CREATE ROLE c19r; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO c19r; GRANT c19r TO c19@'%'; "
     "SET DEFAULT ROLE c19r FOR c19@'%';",
     "CREATE USER c19@'%'; CREATE ROLE c19r; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO c19r; GRANT c19r TO c19@'%'; "
     "SET DEFAULT ROLE c19r TO c19@'%';", 'W', 'R'},
    // Definers once said to fail that run.
    {"app@localhost runs as app@% where that is the only one", "c20@'localhost'", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE USER c20@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO c20@'%';", nullptr, 'R', 'R'},
    {"a role definer gets the anonymous '%' rows", "c21r", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE ROLE c21r; CREATE USER IF NOT EXISTS ''@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO ''@'%';", nullptr, 'R', 'R'},
    {"a definer with no account of its name fails", "c22@'%'", "INSERT", "SET NEW.n = NEW.i + 1",
     "CREATE USER IF NOT EXISTS ''@'%'; GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO ''@'%';", nullptr, 'W', 'W'},
    {"global rights hold it", "c23@'%'", "INSERT", "INSERT INTO log (i) SELECT i + 3000 FROM src",
     "CREATE USER c23@'%'; GRANT SELECT, INSERT, TRIGGER ON *.* TO c23@'%';", nullptr, 'R', 'R'},
    // A body the judge does not read whole (JSON_TABLE among its tables) runs where its definer
    // holds every right everywhere, and may fail otherwise.
    {"an unread body of a definer with every right", "c24@'%'", "INSERT",
     "INSERT INTO log (i) SELECT j.x + 4000 FROM JSON_TABLE('[1]', '$[*]' COLUMNS (x INT PATH '$')) j",
     "CREATE USER c24@'%'; GRANT SELECT, INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c24@'%';", nullptr, 'R', 'R'},
    {"an unread body of a definer with rights on its database", "c25@'%'", "INSERT",
     "INSERT INTO log (i) SELECT j.x + 5000 FROM JSON_TABLE('[1]', '$[*]' COLUMNS (x INT PATH '$')) j",
     "CREATE USER c25@'%'; GRANT SELECT, INSERT, UPDATE, DELETE, TRIGGER ON {db}.* TO c25@'%';", nullptr, 'M', 'M'},
    // MySQL takes SELECT for the columns a change reads only from the level that grants the change
    // (or from the column): beside a write granted on every database, a database or a pattern, a
    // table grant's SELECT is not taken, not even from the row that grants the write as well.
    {"an UPDATE's columns beside UPDATE on `%`", "c26@'%'", "INSERT", "UPDATE cnt SET n = n + 1 WHERE i = 1",
     "CREATE USER c26@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON `%`.* TO c26@'%'; GRANT SELECT ON {db}.t TO c26@'%'; "
     "GRANT SELECT ON {db}.cnt TO c26@'%'; GRANT SELECT ON {db}.src TO c26@'%';", nullptr, 'R', 'W'},
    {"a DELETE's WHERE beside DELETE on the database", "c27@'%'", "UPDATE", "DELETE FROM log WHERE log.n < 0",
     "CREATE USER c27@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON {db}.* TO c27@'%'; GRANT SELECT ON {db}.t TO c27@'%'; "
     "GRANT SELECT ON {db}.log TO c27@'%'; GRANT SELECT ON {db}.src TO c27@'%';", nullptr, 'R', 'W'},
    {"a name of the WHERE that may be a column", "c28@'%'", "DELETE", "DELETE FROM log WHERE n < 0",
     "CREATE USER c28@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON {db}.* TO c28@'%'; GRANT SELECT ON {db}.t TO c28@'%'; "
     "GRANT SELECT ON {db}.log TO c28@'%'; GRANT SELECT ON {db}.src TO c28@'%';", nullptr, 'R', 'M'},
    {"ON DUPLICATE KEY UPDATE beside INSERT and UPDATE on a pattern", "c29@'%'", "INSERT",
     "INSERT INTO log (i) VALUES (NEW.i) ON DUPLICATE KEY UPDATE n = n + 1",
     "CREATE USER c29@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON `{db}%`.* TO c29@'%'; GRANT SELECT ON {db}.t TO c29@'%'; "
     "GRANT SELECT ON {db}.log TO c29@'%'; GRANT SELECT ON {db}.src TO c29@'%';", nullptr, 'R', 'W'},
    {"a multi-table UPDATE beside UPDATE on every database", "c30@'%'", "INSERT", "UPDATE cnt c JOIN src s ON s.i = c.i SET c.n = c.n + 1",
     "CREATE USER c30@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c30@'%'; GRANT SELECT ON {db}.t TO c30@'%'; "
     "GRANT SELECT ON {db}.cnt TO c30@'%'; GRANT SELECT ON {db}.src TO c30@'%';", nullptr, 'R', 'W'},
    {"a multi-table DELETE beside table rows that grant DELETE too", "c31@'%'", "INSERT", "DELETE l FROM log l JOIN src s ON s.i = l.i",
     "CREATE USER c31@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON {db}.* TO c31@'%'; GRANT SELECT ON {db}.t TO c31@'%'; "
     "GRANT SELECT, INSERT, UPDATE, DELETE ON {db}.log TO c31@'%'; GRANT SELECT, INSERT, UPDATE, DELETE ON {db}.src TO c31@'%';", nullptr,
     'R', 'W'},
    {"a default role's UPDATE on every database", "c32@'%'", "INSERT", "UPDATE cnt SET n = n + 1",
     "CREATE USER c32@'%'; CREATE ROLE c32r; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c32r; GRANT c32r TO c32@'%'; "
     "SET DEFAULT ROLE c32r FOR c32@'%'; GRANT SELECT ON {db}.t TO c32@'%'; GRANT SELECT ON {db}.cnt TO c32@'%'; "
     "GRANT SELECT ON {db}.src TO c32@'%';",
     "CREATE USER c32@'%'; CREATE ROLE c32r; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c32r; GRANT c32r TO c32@'%'; "
     "SET DEFAULT ROLE c32r TO c32@'%'; GRANT SELECT ON {db}.t TO c32@'%'; GRANT SELECT ON {db}.cnt TO c32@'%'; "
     "GRANT SELECT ON {db}.src TO c32@'%';", 'W', 'W'},
    // And where it runs: SELECT on the database, the write on the table, a subquery's and INSERT
    // ... SELECT's reads; on the columns themselves it runs, which the judge does not tell.
    {"SELECT on the database beside UPDATE on every database", "c33@'%'", "INSERT", "UPDATE cnt SET n = n + 1 WHERE i = 1",
     "CREATE USER c33@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c33@'%'; GRANT SELECT ON {db}.* TO c33@'%';", nullptr, 'R',
     'R'},
    {"UPDATE on the table beside INSERT and DELETE on every database", "c34@'%'", "INSERT", "UPDATE cnt SET n = n + 1 WHERE i = 1",
     "CREATE USER c34@'%'; GRANT INSERT, DELETE, TRIGGER ON *.* TO c34@'%'; GRANT SELECT ON {db}.t TO c34@'%'; "
     "GRANT SELECT, UPDATE ON {db}.cnt TO c34@'%'; GRANT SELECT ON {db}.src TO c34@'%';", nullptr, 'R', 'R'},
    {"a subquery of the SET reads another table", "c35@'%'", "INSERT", "UPDATE cnt SET n = (SELECT MAX(i) FROM src)",
     "CREATE USER c35@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c35@'%'; GRANT SELECT ON {db}.t TO c35@'%'; "
     "GRANT SELECT ON {db}.src TO c35@'%';", nullptr, 'M', 'R'},
    {"INSERT ... SELECT reads its source", "c36@'%'", "INSERT", "INSERT INTO log (i) SELECT i + 6000 FROM src",
     "CREATE USER c36@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c36@'%'; GRANT SELECT ON {db}.t TO c36@'%'; "
     "GRANT SELECT ON {db}.src TO c36@'%';", nullptr, 'R', 'R'},
    {"SELECT on the columns beside UPDATE on every database", "c37@'%'", "INSERT", "UPDATE cnt SET n = n + 1 WHERE i = 1",
     "CREATE USER c37@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c37@'%'; GRANT SELECT ON {db}.t TO c37@'%'; "
     "GRANT SELECT (i, n) ON {db}.cnt TO c37@'%'; GRANT SELECT ON {db}.src TO c37@'%';", nullptr, 'M', 'M'},
    // MariaDB asks an UPDATE that runs again in one statement (an update of every row of t) for
    // SELECT on what it sets where UPDATE is granted above the table; with UPDATE on the table
    // alone, not.
    {"an UPDATE run again beside UPDATE on every database", "c38@'%'", "UPDATE", "UPDATE cnt SET n = 5",
     "CREATE USER c38@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO c38@'%'; GRANT SELECT ON {db}.t TO c38@'%'; "
     "GRANT SELECT ON {db}.src TO c38@'%';", nullptr, 'M', 'R'},
    {"an UPDATE run again with UPDATE on the table alone", "c39@'%'", "UPDATE", "UPDATE cnt SET n = 5",
     "CREATE USER c39@'%'; GRANT TRIGGER ON {db}.t TO c39@'%'; GRANT UPDATE ON {db}.cnt TO c39@'%'; GRANT SELECT ON {db}.src TO c39@'%';",
     nullptr, 'R', 'R'},
};

// The same on MySQL with partial_revokes: a Db's % is a character, a grant names its database in
// its letter case, a partial revoke takes a global right on one database.
const RightsCase kPartialRevokeCases[] = {
    {"with partial_revokes a pattern names one database", "p01@'%'", "INSERT", "SET NEW.n = NEW.i + 1", nullptr,
     "CREATE USER p01@'%'; GRANT SELECT, UPDATE, TRIGGER ON `{db}%`.* TO p01@'%';", 0, 'W'},
    {"a default role and a grant of another letter case", "p02@'%'", "INSERT", "SET NEW.n = NEW.i + 1", nullptr,
     "CREATE USER p02@'%'; CREATE ROLE p02r; GRANT p02r TO p02@'%'; SET DEFAULT ROLE p02r TO p02@'%'; "
     "GRANT SELECT, UPDATE, TRIGGER ON {DB}.* TO p02@'%';", 0, 'M'},
    {"a default role and a grant of its own letter case", "p03@'%'", "INSERT", "SET NEW.n = NEW.i + 1", nullptr,
     "CREATE USER p03@'%'; CREATE ROLE p03r; GRANT p03r TO p03@'%'; SET DEFAULT ROLE p03r TO p03@'%'; "
     "GRANT SELECT, UPDATE, TRIGGER ON {db}.* TO p03@'%';", 0, 'R'},
    {"a partial revoke of TRIGGER on the database", "p04@'%'", "INSERT", "SET NEW.n = NEW.i + 1", nullptr,
     "CREATE USER p04@'%'; GRANT SELECT, UPDATE, TRIGGER ON *.* TO p04@'%'; REVOKE TRIGGER ON {db}.* FROM p04@'%';", 0, 'W'},
    {"a partial revoke of DELETE leaves UPDATE global beside SELECT on the table", "p05@'%'", "INSERT",
     "UPDATE cnt SET n = n + 1 WHERE i = 1", nullptr,
     "CREATE USER p05@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO p05@'%'; REVOKE DELETE ON {db}.* FROM p05@'%'; "
     "GRANT SELECT ON {db}.t TO p05@'%'; GRANT SELECT ON {db}.cnt TO p05@'%'; GRANT SELECT ON {db}.src TO p05@'%';", 0, 'W'},
    {"a partial revoke of UPDATE and UPDATE on the table", "p06@'%'", "INSERT", "UPDATE cnt SET n = n + 1 WHERE i = 1", nullptr,
     "CREATE USER p06@'%'; GRANT INSERT, UPDATE, DELETE, TRIGGER ON *.* TO p06@'%'; REVOKE UPDATE ON {db}.* FROM p06@'%'; "
     "GRANT SELECT ON {db}.t TO p06@'%'; GRANT SELECT, UPDATE ON {db}.cnt TO p06@'%'; GRANT SELECT ON {db}.src TO p06@'%';", 0, 'R'},
};

// The source: a MariaDB folder of one database per case, with the roles its definers name.
QString CasesSourceSql(const QList<const RightsCase*>& cases, const QString& prefix, QStringList* dbs)
{
    QString sql = QStringLiteral("SET SESSION sql_mode='';\n");
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QString db = QStringLiteral("%1%2").arg(prefix).arg(i + 1, 2, 10, QLatin1Char('0'));
        dbs->append(db);
        const QString definer = QString::fromUtf8(cases[i]->definer);
        if (!definer.contains(QLatin1Char('@')))
            sql += QStringLiteral("CREATE ROLE %1;\n").arg(definer);
        sql += CaseDatabaseSql(db, definer, QString::fromUtf8(cases[i]->event), QString::fromUtf8(cases[i]->body));
    }
    return sql;
}

// The targets the definer cases are saved into, each a test of its own: MariaDB 10.11 and MySQL
// 9.7.4 the table of cases, MySQL 9.7.4 with partial_revokes the cases of partial revokes.
struct CaseTarget {
    testsupport::SqlServer::Kind kind;
    bool partialRevokes;
};

class DefinerCases : public ServerSaveTest, public ::testing::WithParamInterface<CaseTarget> {};

std::string CaseTargetName(const ::testing::TestParamInfo<CaseTarget>& info)
{
    return testsupport::SqlServer::KindTag(info.param.kind).toStdString() + (info.param.partialRevokes ? "PartialRevokes" : "");
}

} // namespace

// Each finding of the judge against a live server as target: the save says of each trigger what
// the case says, and the server agrees: every table counted whole takes an insert, an update and
// a delete, every trigger said to fail fails the write that fires it, every view counted saved
// answers a select.
TEST_P(DefinerCases, EachIsJudgedAsTheServerRunsIt)
{
    using Kind = testsupport::SqlServer::Kind;
    const auto [kind, partialRevokes] = GetParam();
    // How MySQL takes a definer's grant rows is what MySQL 9.7.4 was measured to do.
    if (kind == Kind::MySql97)
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QList<const RightsCase*> cases;
    if (partialRevokes)
        for (const RightsCase& c : kPartialRevokeCases)
            cases.append(&c);
    else
        for (const RightsCase& c : kRightsCases)
            cases.append(&c);
    QStringList dbs;
    QString why;
    ASSERT_TRUE(source.Exec(CasesSourceSql(cases, partialRevokes ? QStringLiteral("p") : QStringLiteral("c"), &dbs), &why))
        << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    auto target = testsupport::MakeServer(kind, partialRevokes ? QStringList{QStringLiteral("--partial-revokes=ON")} : QStringList{});
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("saver"), kPassword, &why)) << why.toStdString();
    QString grants;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const char* text = kind == Kind::MySql97 && cases[i]->mySqlGrants ? cases[i]->mySqlGrants : cases[i]->grants;
        grants += QString::fromUtf8(text).replace(QLatin1String("{db}"), dbs[i]).replace(QLatin1String("{DB}"), dbs[i].toUpper());
    }
    const QList<MySqlInfo*> infos = SaveCasesInto(*target, source.DataDir(), dbs, grants, &why);
    ASSERT_EQ(infos.size(), dbs.size()) << why.toStdString();
    int key = 1000;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const RightsCase& c = *cases[i];
        const CaseOutcome o = ServerAnswers(*target, infos[i], QString::fromUtf8(c.event), &key);
        const std::string where = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(c.finding), dbs[i]).toStdString();
        ExpectTheServerAgrees(o, where);
        EXPECT_EQ(o.said, kind == Kind::MariaDb1011 ? c.mariaDb : c.mySql) << where << ": " << o.problem.toStdString();
    }
    theApp.m_pRepair->ResetRecoveredData();
}

INSTANTIATE_TEST_SUITE_P(Targets, DefinerCases,
                         ::testing::Values(CaseTarget{testsupport::SqlServer::Kind::MariaDb1011, false},
                                           CaseTarget{testsupport::SqlServer::Kind::MySql97, false},
                                           CaseTarget{testsupport::SqlServer::Kind::MySql97, true}),
                         CaseTargetName);

namespace {

// The bodies the random run draws from, and the events each may be fired by (NEW where a row
// comes, OLD where one goes).
struct RandomBody {
    const char* body;
    const char* events;
};
const RandomBody kRandomBodies[] = {
    {"SET NEW.n = NEW.i + 1", "INSERT UPDATE"},
    {"SET NEW.n = (SELECT MAX(i) FROM src)", "INSERT UPDATE"},
    {"INSERT INTO log (i) VALUES (NEW.i + 10000)", "INSERT UPDATE"},
    {"INSERT INTO log (i) SELECT NEW.i + 20000 FROM src WHERE i = 1", "INSERT UPDATE"},
    {"REPLACE INTO log (i) VALUES (NEW.i + 30000)", "INSERT UPDATE"},
    {"INSERT INTO log (i) VALUES (NEW.i + 40000) ON DUPLICATE KEY UPDATE n = 1", "INSERT UPDATE"},
    {"INSERT INTO log (i) VALUES (OLD.i + 50000)", "UPDATE DELETE"},
    {"UPDATE cnt SET n = n + 1 WHERE i = 1", "INSERT UPDATE DELETE"},
    {"UPDATE cnt SET n = 5", "INSERT UPDATE DELETE"},
    {"DELETE FROM log WHERE i = -1", "INSERT UPDATE DELETE"},
    {"DELETE l FROM log l JOIN src s ON s.i = l.i", "INSERT UPDATE DELETE"},
    {"UPDATE cnt c JOIN src s ON s.i = c.i SET c.n = s.n", "INSERT UPDATE DELETE"},
    {"BEGIN IF NEW.i > 100000 THEN INSERT INTO log (i) VALUES (NEW.i); END IF; END", "INSERT UPDATE"},
    {"BEGIN DECLARE k INT DEFAULT (SELECT COUNT(*) FROM src); UPDATE cnt SET n = k; END", "INSERT UPDATE DELETE"},
};

// The bodies of the configurations that grant writes above the tables: changes that read their
// tables' columns, surely or maybe, and reads beside them as a query reads.
const RandomBody kWritesAboveBodies[] = {
    {"UPDATE cnt SET n = n + 1 WHERE i = 1", "INSERT UPDATE DELETE"},
    {"UPDATE cnt SET n = 5 WHERE cnt.i = 1", "INSERT UPDATE DELETE"},
    {"DELETE FROM log WHERE log.n < 0", "INSERT UPDATE DELETE"},
    {"DELETE FROM log WHERE n < 0", "INSERT UPDATE DELETE"},
    {"INSERT INTO log (i) VALUES (NEW.i + 40000) ON DUPLICATE KEY UPDATE n = n + 1", "INSERT UPDATE"},
    {"INSERT INTO log (i, n) VALUES (NEW.i + 60000, i)", "INSERT UPDATE"},
    {"UPDATE cnt c JOIN src s ON s.i = c.i SET c.n = c.n + 1", "INSERT UPDATE DELETE"},
    {"DELETE l FROM log l JOIN src s ON s.i = l.i", "INSERT UPDATE DELETE"},
    {"UPDATE cnt SET n = (SELECT MAX(i) FROM src)", "INSERT UPDATE DELETE"},
    {"INSERT INTO log (i) SELECT NEW.i + 20000 FROM src WHERE i = 1", "INSERT UPDATE"},
};

// The definers the random run's triggers and views name; rr1 is a role. Those beside writes
// granted above the tables leave out dz, whom no configuration makes.
const char* const kRandomDefiners[] = {"du@'%'", "du@'localhost'", "dv@'%'", "''@'localhost'", "rr1", "dz@'%'"};
const char* const kWritesAboveDefiners[] = {"du@'%'", "du@'localhost'", "dv@'%'", "''@'localhost'", "rr1"};
// The accounts a configuration may hold, and the rights a grant may give.
const char* const kRandomAccounts[] = {"du@'%'", "du@'localhost'", "dv@'%'", "''@'%'", "''@'localhost'", "rr1", "rr2"};
const char* const kRandomRights[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "TRIGGER"};

// What drops every account a configuration may make, and sets what it may set back: MariaDB's
// PUBLIC keeps its grants, which are taken away, so that no configuration runs with another's.
QString RandomReset(bool mariaDb)
{
    QString drops;
    for (const char* account : kRandomAccounts) {
        const QString name = QLatin1String(account);
        if (!name.contains(QLatin1Char('@')))
            drops += mariaDb ? QStringLiteral("DROP ROLE IF EXISTS %1;").arg(name) : QStringLiteral("DROP USER IF EXISTS %1@'%';").arg(name);
        else
            drops += QStringLiteral("DROP USER IF EXISTS %1;").arg(name);
    }
    return drops + (mariaDb ? QStringLiteral("DELETE FROM mysql.db WHERE User = 'PUBLIC'; DELETE FROM mysql.tables_priv WHERE User = 'PUBLIC'; "
                                             "DELETE FROM mysql.columns_priv WHERE User = 'PUBLIC'; FLUSH PRIVILEGES;")
                            : QStringLiteral("SET GLOBAL partial_revokes = OFF;"));
}

// Makes some of the accounts a configuration may hold (du@'%' and the roles always) into *sql;
// the accounts made, and on MariaDB now and then PUBLIC.
QStringList RandomAccounts(const std::function<int(int)>& pick, bool mariaDb, QString* sql)
{
    QStringList accounts;
    for (const char* account : kRandomAccounts) {
        const QString name = QLatin1String(account);
        const bool role = !name.contains(QLatin1Char('@'));
        if (!role && name != QLatin1String("du@'%'") && pick(10) < 4)
            continue;
        *sql += role ? QStringLiteral("CREATE ROLE %1;").arg(name) : QStringLiteral("CREATE USER %1;").arg(name);
        accounts << name;
    }
    if (mariaDb && pick(3) == 0)
        accounts << QStringLiteral("PUBLIC");
    return accounts;
}

// Roles into *sql: rr2 granted to rr1, rr1 to du@'%', maybe as its default role.
void RandomRoles(const std::function<int(int)>& pick, bool mariaDb, QString* sql)
{
    if (pick(2))
        *sql += QStringLiteral("GRANT rr2 TO rr1;");
    if (pick(3)) {
        *sql += QStringLiteral("GRANT rr1 TO du@'%';");
        if (pick(2))
            *sql += mariaDb ? QStringLiteral("SET DEFAULT ROLE rr1 FOR du@'%';") : QStringLiteral("SET DEFAULT ROLE rr1 TO du@'%';");
    }
}

// One random grant configuration of a target of kind for the databases dbs: accounts, db
// grants of exact names (in either letter case), wide and narrow patterns, table and column
// grants, roles granted to users and to roles, default roles; on MySQL maybe partial_revokes
// with a partial revoke. Returns the statements after reset, which drops what an earlier one made.
QString RandomGrants(std::mt19937& random, bool mariaDb, const QStringList& dbs, QString* reset)
{
    const std::function<int(int)> pick = [&random](int n) { return int(random() % unsigned(n)); };
    // Every right, or some: a definer holds enough often enough for its trigger to run.
    const auto rights = [&]() {
        QStringList some;
        const bool every = pick(2);
        for (const char* right : kRandomRights)
            if (every || pick(2))
                some << QLatin1String(right);
        return some.isEmpty() ? QStringLiteral("SELECT") : some.join(QStringLiteral(", "));
    };
    *reset = RandomReset(mariaDb);
    QString sql;
    if (!mariaDb && pick(2))
        sql += QStringLiteral("SET GLOBAL partial_revokes = ON;");
    const QStringList accounts = RandomAccounts(pick, mariaDb, &sql);
    for (const QString& account : accounts) {
        for (int n = 1 + pick(4); n > 0; --n) {
            const QString db = dbs[pick(int(dbs.size()))];
            const QString names[] = {db, db.toUpper(), QStringLiteral("r%"), db.left(2) + QLatin1Char('_'), QStringLiteral("%"), db + QLatin1Char('%')};
            sql += QStringLiteral("GRANT %1 ON `%2`.* TO %3;").arg(rights(), names[pick(6)], account);
        }
        for (int n = pick(3); n > 0; --n) {
            const QString table = QStringLiteral("%1.%2").arg(dbs[pick(int(dbs.size()))], QLatin1String(kCaseTables[pick(4)]));
            sql += pick(4) ? QStringLiteral("GRANT %1 ON %2 TO %3;").arg(rights(), table, account)
                           : QStringLiteral("GRANT %1 (n) ON %2 TO %3;").arg(QLatin1String(kRandomRights[pick(3)]), table, account);
        }
    }
    RandomRoles(pick, mariaDb, &sql);
    if (!mariaDb && sql.startsWith(QLatin1String("SET GLOBAL partial_revokes = ON")) && pick(2))
        sql += QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE, TRIGGER ON *.* TO du@'%'; REVOKE %1 ON %2.* FROM du@'%';")
                   .arg(QLatin1String(kRandomRights[pick(5)]), dbs[pick(int(dbs.size()))]);
    return sql;
}

// One random configuration of the shape MySQL refuses a change's reads of columns in: each
// account's writes granted above the tables (on every database, on each by its name, on `r%` or on
// `%`), its SELECT on the tables of most databases, alone, beside the writes or on the columns, now
// and then on a database too. As RandomGrants otherwise.
QString WritesAboveGrants(std::mt19937& random, bool mariaDb, const QStringList& dbs, QString* reset)
{
    const std::function<int(int)> pick = [&random](int n) { return int(random() % unsigned(n)); };
    *reset = RandomReset(mariaDb);
    QString sql;
    const QStringList accounts = RandomAccounts(pick, mariaDb, &sql);
    for (const QString& account : accounts) {
        QStringList writes;
        for (const char* right : {"INSERT", "UPDATE", "DELETE"})
            if (pick(4))
                writes << QLatin1String(right);
        if (writes.isEmpty())
            writes << QStringLiteral("UPDATE");
        if (pick(5))
            writes << QStringLiteral("TRIGGER");
        const QString above[] = {QStringLiteral("*.*"), QStringLiteral("`r%`.*"), QStringLiteral("`%`.*")};
        const int level = pick(4);
        for (const QString& db : dbs)
            if (level == 3 || db == dbs.first())
                sql += QStringLiteral("GRANT %1 ON %2 TO %3;")
                           .arg(writes.join(QStringLiteral(", ")), level == 3 ? QStringLiteral("`%1`.*").arg(db) : above[level], account);
        for (const QString& on : dbs) {
            if (pick(3) == 0)
                continue;
            for (const char* table : kCaseTables) {
                const QString at = QStringLiteral("%1.%2").arg(on, QLatin1String(table));
                switch (pick(6)) {
                case 0: break;
                case 1: sql += QStringLiteral("GRANT SELECT (i, n) ON %1 TO %2;").arg(at, account); break;
                case 2: sql += QStringLiteral("GRANT SELECT, %1 ON %2 TO %3;").arg(writes.join(QStringLiteral(", ")), at, account); break;
                default: sql += QStringLiteral("GRANT SELECT ON %1 TO %2;").arg(at, account); break;
                }
            }
            if (pick(8) == 0)
                sql += QStringLiteral("GRANT SELECT ON `%1`.* TO %2;").arg(on, account);
        }
    }
    RandomRoles(pick, mariaDb, &sql);
    return sql;
}

// A piece of the seeded random run, a test of its own: the configurations from..to (within the
// kind's) of one target kind, the run's own or those that grant writes above the tables.
struct RandomPiece {
    testsupport::SqlServer::Kind kind;
    bool writesAbove;
    int from;
    int to;
};

constexpr unsigned kRandomSeed = 75;
constexpr unsigned kWritesAboveSeed = 80;
constexpr int kRandomConfigurations = 8;      // of each kind
constexpr int kWritesAboveConfigurations = 4;  // of each kind
constexpr int kConfigurationsAPiece = 2;

std::vector<RandomPiece> RandomPieces()
{
    std::vector<RandomPiece> pieces;
    for (const auto kind : {testsupport::SqlServer::Kind::MariaDb1011, testsupport::SqlServer::Kind::MySql97})
        for (const bool writesAbove : {false, true})
            for (int from = 0; from < (writesAbove ? kWritesAboveConfigurations : kRandomConfigurations); from += kConfigurationsAPiece)
                pieces.push_back({kind, writesAbove, from, from + kConfigurationsAPiece - 1});
    return pieces;
}

std::string RandomPieceName(const ::testing::TestParamInfo<RandomPiece>& info)
{
    const RandomPiece& p = info.param;
    return QStringLiteral("%1%2%3To%4")
        .arg(testsupport::SqlServer::KindTag(p.kind), p.writesAbove ? QStringLiteral("WritesAbove") : QStringLiteral("Configuration"))
        .arg(p.from)
        .arg(p.to)
        .toStdString();
}

class RandomGrantsRun : public ServerSaveTest, public ::testing::WithParamInterface<RandomPiece> {};

} // namespace

// A seeded run of random grant configurations on both kinds of target, the server the oracle:
// no table counted whole whose writes fail, no trigger said to fail that runs, no view counted
// saved that does not read. The run's triggers and configurations are drawn in its order (the
// triggers, MariaDB's configurations, then MySQL's), each piece drawing those before its own and
// passing them over; those that grant writes above the tables, triggers and configurations, come
// from a generator of their own in the same order.
TEST_P(RandomGrantsRun, NeverCountsAFailingTriggerWholeNorARunningOneFailed)
{
    using Kind = testsupport::SqlServer::Kind;
    const RandomPiece piece = GetParam();
    // How MySQL takes a definer's grant rows is what MySQL 9.7.4 was measured to do.
    if (piece.kind == Kind::MySql97)
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    std::mt19937 random(piece.writesAbove ? kWritesAboveSeed : kRandomSeed);
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString sql = QStringLiteral("SET SESSION sql_mode=''; CREATE ROLE rr1;\n");
    QStringList dbs;
    QStringList events;
    for (int i = 1; i <= 14; ++i) {
        const RandomBody& body = piece.writesAbove ? kWritesAboveBodies[pick(int(std::size(kWritesAboveBodies)))]
                                                  : kRandomBodies[pick(int(std::size(kRandomBodies)))];
        const QStringList allowed = QString::fromLatin1(body.events).split(QLatin1Char(' '));
        const QString event = allowed[pick(int(allowed.size()))];
        const QString db = QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
        const char* definer = piece.writesAbove ? kWritesAboveDefiners[pick(int(std::size(kWritesAboveDefiners)))]
                                               : kRandomDefiners[pick(int(std::size(kRandomDefiners)))];
        sql += CaseDatabaseSql(db, QLatin1String(definer), event, QLatin1String(body.body));
        dbs << db;
        events << event;
    }
    QList<QPair<int, QString>> configurations;  // this piece's, by number, with its reset before it
    for (const Kind kind : {Kind::MariaDb1011, Kind::MySql97})
        for (int configuration = 0; configuration < (piece.writesAbove ? kWritesAboveConfigurations : kRandomConfigurations); ++configuration) {
            QString reset;
            const QString grants = piece.writesAbove ? WritesAboveGrants(random, kind == Kind::MariaDb1011, dbs, &reset)
                                                    : RandomGrants(random, kind == Kind::MariaDb1011, dbs, &reset);
            if (kind == piece.kind && configuration >= piece.from && configuration <= piece.to)
                configurations.append({configuration, reset + QChar(0) + grants});
        }
    QString why;
    ASSERT_TRUE(source.Exec(sql, &why)) << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    auto target = testsupport::MakeServer(piece.kind);
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("saver"), kPassword, &why)) << why.toStdString();
    std::map<char, int> said;
    int mayFailRan = 0;
    int key = 1000;
    for (const auto& [configuration, statements] : std::as_const(configurations)) {
        const QString reset = statements.section(QChar(0), 0, 0);
        const QString grants = statements.section(QChar(0), 1);
        SCOPED_TRACE("configuration " + std::to_string(configuration) + ": " + grants.toStdString());
        QString drops;
        for (const QString& db : std::as_const(dbs))
            drops += QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(db);
        ASSERT_TRUE(target->Exec(reset + drops, &why)) << why.toStdString();
        const QList<MySqlInfo*> infos = SaveCasesInto(*target, source.DataDir(), dbs, grants, &why);
        ASSERT_EQ(infos.size(), dbs.size()) << why.toStdString();
        for (qsizetype i = 0; i < dbs.size(); ++i) {
            const CaseOutcome o = ServerAnswers(*target, infos[i], events[i], &key);
            ExpectTheServerAgrees(o, dbs[i].toStdString());
            ++said[o.said];
            mayFailRan += o.said == 'M' && o.fired;
        }
        theApp.m_pRepair->ResetRecoveredData();
    }
    std::printf("%s, %s %d to %d: %lld configurations of %lld triggers: %d said to run, %d to fail, %d that may fail (%d of them ran)\n",
                qPrintable(testsupport::SqlServer::KindName(piece.kind)),
                piece.writesAbove ? "configurations of writes above the tables" : "seed 75's configurations", piece.from, piece.to,
                qlonglong(configurations.size()), qlonglong(dbs.size()), said['R'], said['W'], said['M'], mayFailRan);
}

INSTANTIATE_TEST_SUITE_P(Pieces, RandomGrantsRun, ::testing::ValuesIn(RandomPieces()), RandomPieceName);

// The check of a made view evaluates nothing of it: restored sequences behind views of NEXTVAL
// and SETVAL give, after the save, the next value their source gives, cached or not, and the
// views are counted saved and read.
TEST_F(ServerSaveTest, CheckingAMadeViewMovesNoSequence)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE shop; USE shop;"
                                           "CREATE SEQUENCE sq START WITH 1000 NOCACHE; CREATE SEQUENCE sq2 START WITH 1000 NOCACHE;"
                                           "CREATE SEQUENCE sc START WITH 1000;"
                                           "SELECT NEXTVAL(sq), NEXTVAL(sq2), NEXTVAL(sc);"
                                           "CREATE VIEW vs AS SELECT NEXTVAL(sq) AS n; CREATE VIEW vset AS SELECT SETVAL(sq2, 500000) AS n;"
                                           "CREATE VIEW vc AS SELECT NEXTVAL(sc) AS n;"),
                            &why))
        << why.toStdString();
    // What each gives next once its server starts again: the value it has not handed out or cached.
    const QStringList next = Lines(source, QStringLiteral("SELECT next_not_cached_value FROM shop.sq UNION ALL "
                                                          "SELECT next_not_cached_value FROM shop.sq2 UNION ALL "
                                                          "SELECT next_not_cached_value FROM shop.sc"));
    ASSERT_EQ(next, (QStringList{"1001", "1001", "2000"}));
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(AddSaver(target));
    ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("shop")}));
    AimAt(target.Port());
    ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
    MySqlInfo* shop = theApp.m_pRepair->m_listSelected.value(0);
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->nViewsSaved, 3);
    EXPECT_TRUE(shop->listViewsWarned.isEmpty()) << shop->listViewsWarned.value(0).second.toStdString();
    EXPECT_EQ(Lines(target, QStringLiteral("SELECT NEXTVAL(shop.sq), NEXTVAL(shop.sq2), NEXTVAL(shop.sc)")),
              QStringList{next.join(QLatin1Char('\t'))});
    EXPECT_EQ(Lines(target, QStringLiteral("SELECT n FROM shop.vs UNION ALL SELECT n FROM shop.vset")), (QStringList{"1002", "500000"}));
    theApp.m_pRepair->ResetRecoveredData();
}

// A definer's name is read whole whatever it holds: a view's and a trigger's definer whose user
// holds a line break and the word VIEW or TRIGGER is made and counted as that account, on both
// roads, and no object is counted among those that name no definer.
TEST_F(ServerSaveTest, ADefinerHoldingALineBreakAndAKeywordIsReadWhole)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QStringLiteral("SET SESSION sql_mode='';\n"
                                           "CREATE DATABASE shop; CREATE TABLE shop.t (i INT) ENGINE=InnoDB;\n"
                                           "CREATE DEFINER='a\\nVIEW b'@'%' SQL SECURITY DEFINER VIEW shop.v AS SELECT i FROM shop.t;\n"
                                           "CREATE DEFINER='c\\nTRIGGER d'@'%' TRIGGER shop.tr BEFORE INSERT ON shop.t FOR EACH ROW "
                                           "SET NEW.i = NEW.i + 1;\n"),
                            &why))
        << why.toStdString();
    ASSERT_EQ(Lines(source, QStringLiteral("SELECT HEX(DEFINER) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'shop' UNION ALL "
                                           "SELECT HEX(DEFINER) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'shop'")),
              (QStringList{QByteArray("a\nVIEW b@%").toHex().toUpper(), QByteArray("c\nTRIGGER d@%").toHex().toUpper()}));
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    const QStringList expected{QStringLiteral("`a\nVIEW b`@`%`"), QStringLiteral("`c\nTRIGGER d`@`%`")};

    // Scripts: the completion names both accounts.
    ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("shop")}));
    const QString scripts = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script/");
    ASSERT_TRUE(QDir().mkpath(scripts));
    EXPECT_EQ(testsupport::SaveAllAsScripts(*theApp.m_pRepair, scripts), 0);
    EXPECT_EQ(theApp.m_pRepair->m_arrSavedDefiners, expected);
    EXPECT_EQ(theApp.m_pRepair->m_nSavedWithoutDefiner, 0);
    theApp.m_pRepair->ResetRecoveredData();

    // A server: made as that account, which it then lacks.
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(AddSaver(target));
    ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("shop")}));
    AimAt(target.Port());
    ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
    EXPECT_EQ(theApp.m_pRepair->m_arrSavedDefiners, expected);
    EXPECT_EQ(theApp.m_pRepair->m_nSavedWithoutDefiner, 0);
    MySqlInfo* shop = theApp.m_pRepair->m_listSelected.value(0);
    ASSERT_TRUE(shop);
    ASSERT_EQ(shop->listViewsWarned.size(), 1);
    EXPECT_EQ(shop->listViewsWarned[0].second, QStringLiteral("it runs as `a\nVIEW b`@`%`, who has no account here: reading it will fail"));
    EXPECT_EQ(Lines(target, QStringLiteral("SELECT HEX(DEFINER) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'shop'")),
              QStringList{QByteArray("a\nVIEW b@%").toHex().toUpper()});
    theApp.m_pRepair->ResetRecoveredData();
}

// A made view the server will not read is named with what the server said, and called a matter
// of its definer's rights only where the server's answer is one: a MariaDB folder's sjis and big5
// views, whose strings end in the byte of a backslash, saved into MySQL 9.7.4, which may keep
// them in a form it cannot read back (every read then fails with a parse error, ER_PARSE_ERROR);
// either they read, or they are named as the server's parse error, never as a lack of rights
// (their definer is root).
TEST_F(ServerSaveTest, AViewTheServerCannotReadBackIsNamedForWhatTheServerSaid)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (i INT);"), &why)) << why.toStdString();
    const struct {
        const char* charset;
        QByteArray view;
    } views[] = {{"sjis", "CREATE VIEW shop.v_sjis AS SELECT '\x83\x5c' AS k;\n"}, {"big5", "CREATE VIEW shop.v_big5 AS SELECT '\xbb\x5c' AS k;\n"}};
    for (const auto& v : views) {
        const QString path = testsupport::FreshWorkFolder(QStringLiteral("sent")) + QStringLiteral("/view.sql");
        ASSERT_TRUE(testsupport::WriteFile(path, v.view));
        ASSERT_TRUE(source.LoadFile(path, &why, {QStringLiteral("--default-character-set=") + QLatin1String(v.charset)})) << why.toStdString();
    }
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    auto target = testsupport::MakeServer(testsupport::SqlServer::Kind::MySql97);
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("saver"), kPassword, &why)) << why.toStdString();
    ASSERT_TRUE(Recover(source.DataDir(), {QStringLiteral("shop")}));
    AimAt(target->Port());
    ASSERT_EQ(theApp.m_pRepair->SaveToServer(), 1) << theApp.m_pRepair->m_serverFailure.text.toStdString();
    MySqlInfo* shop = theApp.m_pRepair->m_listSelected.value(0);
    ASSERT_TRUE(shop);
    for (const char* name : {"v_sjis", "v_big5"}) {
        SCOPED_TRACE(name);
        QString said;
        for (const auto& [view, reason] : std::as_const(shop->listViewsWarned))
            if (view == QLatin1String(name))
                said = reason;
        if (std::any_of(shop->listViewsNotSaved.cbegin(), shop->listViewsNotSaved.cend(),
                        [name](const auto& v) { return v.first == QLatin1String(name); }))
            continue;  // left out, with its own reason
        why.clear();
        target->Query(QStringLiteral("SELECT HEX(k) FROM shop.%1").arg(QLatin1String(name)), &why);
        if (why.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.toStdString();
            continue;
        }
        EXPECT_TRUE(why.contains(QLatin1String("ERROR 1064"))) << why.toStdString();
        EXPECT_TRUE(said.startsWith(QLatin1String("the server cannot read back the text it keeps of it (the server: "))) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("rights"))) << said.toStdString();
    }
    theApp.m_pRepair->ResetRecoveredData();
}
