// While a save reads a table's leaf pages on several threads ahead of the one that writes them,
// every target gets what one thread alone gives: the same rows in the same order, the same log
// lines in the same order, the same results and reasons, damaged folders included; and a page of
// large values, which the threads leave to the writer, comes back whole.

#include "DamageCases.h"

#include "innodb/LeafReaders.h"
#include "tests/innodb/InnoDbTestSupport.h"
#include "tests/support/QtPrint.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace damagetest;

// Sets the threads that read ahead for the scope.
struct ReadAhead {
    explicit ReadAhead(int threads) { innodb::LeafReaders::SetThreads(threads); }
    ~ReadAhead() { innodb::LeafReaders::SetThreads(-1); }
};

Recovered RecoverWith(int threads, const QString& dataDir, const QString& db)
{
    ReadAhead ahead(threads);
    return RecoverFolder(dataDir, {db});
}

class LeafReadAheadTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LeafReadAheadTest, GivesWhatOneThreadGives)
{
    const DamageCase* c = nullptr;
    for (const DamageCase& each : kDamageCases)
        if (std::strcmp(each.name, GetParam()) == 0)
            c = &each;
    ASSERT_NE(c, nullptr);
    QString why;
    const QString fixture = CaseFixture(c->fixture, &why);
    if (fixture.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString db = QLatin1String(c->db);
    const QString dataDir = CopyFixture(fixture, QLatin1String(c->name), db);
    c->damage(dataDir + db + QLatin1Char('/'));

    const Recovered one = RecoverWith(0, dataDir, db);
    ASSERT_TRUE(one.log.contains(QLatin1String(c->logLine))) << one.log.toStdString();
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const Recovered many = RecoverWith(threads, dataDir, db);
        EXPECT_EQ(many.log, one.log);
        EXPECT_EQ(many.rows, one.rows);
        EXPECT_EQ(many.outcomes, one.outcomes);
        EXPECT_EQ(many.problems, one.problems);
    }
}

// Leaves of many pages, a bad leaf checksum, a broken tree, bad off-page pages (MariaDB and
// MySQL 8.0), partitions, REDUNDANT records and dates no server can store.
INSTANTIATE_TEST_SUITE_P(Cases, LeafReadAheadTest,
                         ::testing::Values("LeafZeroed", "LeavesSwapped", "NoPkIbdCutShort", "LeafByteFlippedInAPartition",
                                           "BlobPageByteFlipped", "LobDataPageByteFlipped", "DateOfMonth13InInnoDb",
                                           "RedundantTreeLostANodeAndALeaf"),
                         [](const auto& info) { return std::string(info.param); });

QByteArray Md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Off-page values of 5 MiB (each left to the writer), a run of 600 KiB ones (a page of them holds
// more than a read keeps) and texts, between small rows, over some twenty leaf pages.
class LeafReadAhead : public innodbtest::MariaDbRowsTest {};

TEST_F(LeafReadAhead, PagesOfLargeValuesComeBackWholeAndInOrder)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    const QString create = QStringLiteral("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, b LONGBLOB, t LONGTEXT, pad CHAR(200)) "
                                          "ENGINE=InnoDB ROW_FORMAT=DYNAMIC");
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE big; USE big; %1; "
                                           "INSERT INTO t SELECT seq, CASE WHEN seq IN (100, 700) THEN REPEAT(CHAR(seq % 256), 5242880) "
                                           "WHEN seq BETWEEN 300 AND 330 THEN REPEAT(CHAR(seq % 256), 614400) ELSE CHAR(seq % 256) END, "
                                           "CASE WHEN seq % 50 = 0 THEN REPEAT(CONCAT('row ', seq, ' '), 60000) END, REPEAT('p', 200) "
                                           "FROM seq_1_to_1200")
                                .arg(create),
                            &why))
        << why.toStdString();
    const QString checksum = server.Query(QStringLiteral("CHECKSUM TABLE big.t"));
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    innodbtest::ReadDatabaseDefinitions(server.DataDir() + QStringLiteral("/big/"));
    theApp.m_pRepair->m_hWndNotify = nullptr;  // the reading's window goes with this test
    TableInformation* table = nullptr;
    for (const auto& db : theApp.m_pRepair->m_listDatabases)
        for (const auto& t : db->listTables)
            table = t->strName == QLatin1String("t") ? t.get() : table;
    ASSERT_NE(table, nullptr);
    QByteArray one;
    QByteArray many;
    {
        ReadAhead ahead(0);
        innodbtest::SaveRowsAsScript(table, &one);
    }
    {
        ReadAhead ahead(3);
        innodbtest::SaveRowsAsScript(table, &many);
    }
    EXPECT_GE(theApp.m_pRepair->m_arrLeafPages.size(), 10);
    EXPECT_EQ(Md5(many), Md5(one)) << "sizes " << many.size() << " and " << one.size();

    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(target.Exec(QStringLiteral("CREATE DATABASE big; USE big; %1").arg(create), &why)) << why.toStdString();
    const QString script = testsupport::FreshWorkFolder() + QStringLiteral("/big_t.sql");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("USE big;\n");
    file.write(many);
    file.close();
    ASSERT_TRUE(target.LoadFile(script, &why)) << why.toStdString();
    EXPECT_EQ(target.Query(QStringLiteral("CHECKSUM TABLE big.t")), checksum);
}

} // namespace
