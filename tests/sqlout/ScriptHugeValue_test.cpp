// A value of nearly a gigabyte, in an InnoDB and a MyISAM table: its one INSERT would be longer
// than any server takes, so the script writes it as an INSERT and UPDATEs that add it a piece at
// a time; loaded with the client into a server whose max_allowed_packet is 1 GiB it gives the
// same value, and the save holds less than twice the value in memory. Slow: a real server writes
// the value twice and loads it twice (the suite runs it all the same; its name says so).

#include "tests/review_roundtrip/RoundTripHarness.h"

#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFile>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Bytes of the value: 28,484,848 times 33 bytes whose period is no divisor of any piece's size,
// so a piece lost, doubled or put in the wrong place changes the digest.
constexpr qint64 kValueBytes = 939999984;

// The peak memory of this process since the last ResetPeakMemory, in bytes.
qint64 PeakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void ResetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QStringList ServerOptions()
{
    return {QStringLiteral("--max-allowed-packet=1G"), QStringLiteral("--innodb-log-file-size=512M"),
            QStringLiteral("--innodb-buffer-pool-size=256M")};
}

TEST(HugeValueSlow, AValueOfNearlyAGigabyteLoadsFromItsScriptWhole)
{
    testsupport::MariaDbServer original(ServerOptions());
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    const QString digests = QStringLiteral("SELECT id, LENGTH(b), MD5(b) FROM %1 ORDER BY id");
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE big;"
                                             "CREATE TABLE big.i (id INT NOT NULL PRIMARY KEY, b LONGBLOB) ENGINE=InnoDB;"
                                             "INSERT INTO big.i VALUES (1, 'short'), (2, REPEAT(CONCAT(MD5('lumivault'), 'x'), %1)),"
                                             " (3, NULL);"
                                             "CREATE DATABASE bigm;"
                                             "CREATE TABLE bigm.m (id INT NOT NULL PRIMARY KEY, b LONGBLOB) ENGINE=MyISAM;"
                                             "INSERT INTO bigm.m SELECT * FROM big.i;")
                                  .arg(kValueBytes / 33),
                              &why))
        << why.toStdString();
    const QString before = original.Query(digests.arg(QStringLiteral("big.i")));
    ASSERT_TRUE(before.contains(QStringLiteral("2\t%1\t").arg(kValueBytes))) << before.toStdString();
    EXPECT_EQ(original.Query(digests.arg(QStringLiteral("bigm.m"))), before);
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    // Each database is saved on its own, so that the peak memory of each save is its own.
    reviewrt::RecoveryRun run;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &run.window;
    reviewrt::ReadFolder(repair, original.DataDir(), {QStringLiteral("big"), QStringLiteral("bigm")});
    run.dest = testsupport::FreshWorkFolder() + QStringLiteral("/out/");
    QDir().mkpath(run.dest);
    theApp.m_strDestFolder = run.dest;
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveScript;
    for (const auto& db : repair.m_listDatabases) {
        SCOPED_TRACE(db->strName.toStdString());
        ResetPeakMemory();
        const qint64 start = PeakMemory();
        repair.m_strCurrentDatabase = db->strName;
        theApp.m_strSaveDatabase = db->strName;
        repair.SaveDatabaseAsScript(db.get());
        repair.m_strCurrentDatabase.clear();
        const qint64 peak = PeakMemory() - start;
        ASSERT_EQ(db->listTables.size(), 1u);
        EXPECT_EQ(db->listTables.front()->nSaveOutcome, TableOutcome::Whole)
            << db->listTables.front()->arrSaveProblems.join(';').toStdString();
        // The script holds a few MiB of the value at a time; each reader holds the value once (the
        // MyISAM reader's value keeps the bytes of the record it gathered).
        EXPECT_LT(peak, 2 * kValueBytes) << "peak " << peak << " bytes above " << start;
        fprintf(stderr, "%s: peak memory of the save %lld bytes, the value %lld\n", qPrintable(db->strName), peak, kValueBytes);
    }
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    repair.m_hWndMain = nullptr;

    for (const char* t : {"i", "m"}) {
        SCOPED_TRACE(t);
        const QString path = run.dest + (*t == 'i' ? QStringLiteral("big/big_i.sql") : QStringLiteral("bigm/bigm_m.sql"));
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        // The script names the packet the row needs before the row; no statement is longer.
        qint64 longest = 0;
        QByteArray line;
        bool named = false;
        while (!script.atEnd()) {
            line = script.readLine(0);
            longest = std::max<qint64>(longest, line.size());
            named = named || line.startsWith("-- The row below is written in pieces");
            EXPECT_FALSE(line.startsWith("insert into") && line.size() > 1024 * 1024 * 1024);
        }
        EXPECT_TRUE(named);
        EXPECT_LT(longest, 1024 * 1024 * 1024);
    }

    testsupport::MariaDbServer restored(ServerOptions());
    LUMIVAULT_REQUIRE_MARIADB(restored);
    for (const QString& t : {QStringLiteral("big.i"), QStringLiteral("bigm.m")}) {
        const QString path = run.dest + t.section('.', 0, 0) + QLatin1Char('/') + QString(t).replace('.', '_') + QStringLiteral(".sql");
        ASSERT_TRUE(restored.LoadFile(path, &why, {QStringLiteral("--max-allowed-packet=1G")})) << why.toStdString();
        EXPECT_EQ(restored.Query(digests.arg(t)), before) << t.toStdString();
    }
}

} // namespace
