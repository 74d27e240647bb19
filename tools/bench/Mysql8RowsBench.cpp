// How fast the rows of MySQL 8.0 tables are decoded into a script, next to the MariaDB road on
// tables of the same shape. No MySQL server runs here, so no table of a million rows can be
// written: each leaf page of a fixture table is walked again and again (the largest table, 4500
// rows without a primary key over several leaves; and a table whose rows keep TEXT, BLOB and
// JSON in off-page pages), once from the MySQL 9.7 folder read through its dictionary and once
// from the MariaDB 10.11 folder read through its .frm files.
//
//     build/tools/bench/mysql8_rows_bench [milliseconds per figure] [table] [8|5]
//     (default 2000 ms, both tables, both roads: 8 the MySQL 9.7 folder, 5 the MariaDB one)

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RecordLookup.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

// Rows per second of walking the table's leaves into a script, the best of the rounds run in ms
// milliseconds.
double RowsPerSecond(TableInformation* table, qint64 ms, const QString& script, qint64* rowsPerPass, qint64* bytesPerPass)
{
    MySqlRepair& e = *theApp.m_pRepair;
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveScript;
    theApp.m_fileScript.setFileName(script);
    theApp.m_fileScript.open(QIODevice::WriteOnly);
    e.m_arrLeafPages.clear();
    e.PrepareInnoDbTable(table);
    const QList<quint64> leaves = e.m_arrLeafPages;
    // The time is cut into rounds of about 100 ms and the fastest round counts: on a shared
    // machine the slower rounds measure the neighbours.
    QElapsedTimer total;
    total.start();
    double best = 0;
    for (bool first = true; first || total.elapsed() < ms; first = false) {
        e.m_nRecordCount = 0;
        QElapsedTimer timer;
        timer.start();
        int passes = 0;
        while (timer.elapsed() < 100 || passes == 0) {
            for (quint64 leaf : leaves)
                e.ReadInnoDbPage(quint32(leaf), table);
            ++passes;
            theApp.m_fileScript.flush();
            *bytesPerPass = theApp.m_fileScript.size();
            theApp.m_fileScript.resize(0);
            theApp.m_fileScript.seek(0);
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        *rowsPerPass = e.m_nRecordCount / passes;
        best = std::max(best, double(e.m_nRecordCount) / seconds);
    }
    theApp.m_fileScript.close();
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    return best;
}

// Reads the definitions of the folder's database fixdb by its road.
bool ReadDefinitions(const char* archive, int road)
{
    QString why;
    const QString root = testsupport::UnpackFixture(QLatin1String(archive), &why);
    if (root.isEmpty()) {
        std::printf("%s skipped: %s\n", archive, qPrintable(why));
        return false;
    }
    MySqlRepair& repair = *theApp.m_pRepair;
    const QString data = root + QStringLiteral("/datadir/");
    repair.ResetRecoveredData();
    theApp.m_nServerKind = road;
    theApp.m_bSourceMariaDb = road == 5 ? 1 : 0;
    theApp.m_bFolderMode = 1;  // the folder is chosen: its own ibdata1 is read
    theApp.m_arrPartitionedTables.clear();
    theApp.m_strDataFolder = data;
    theApp.m_strIbdataPath = data + QStringLiteral("ibdata1");
    theApp.m_strMysqlIbdPath = data + QStringLiteral("mysql.ibd");
    theApp.m_arrSelectedDatabases = {data + QStringLiteral("fixdb/")};
    if (road == 8)
        repair.ReadMySql8Dictionary();
    else
        repair.ReadFrmDefinitions();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 ms = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    const QString script = testsupport::FreshWorkFolder(QStringLiteral("mysql8-rows-bench")) + QStringLiteral("/rows.sql");
    struct Road {
        const char* archive;
        int kind;
    };
    for (const Road road : {Road{"mysql-9.7.4-generated", 8}, Road{"mariadb-10.11.19-generated-16k", 5}}) {
        if (argc > 3 && QString::fromLocal8Bit(argv[3]).toInt() != road.kind)
            continue;
        if (!ReadDefinitions(road.archive, road.kind))
            continue;
        for (const char* name : {"t_many_nopk", "t_types_dynamic"}) {
            if (argc > 2 && QLatin1String(argv[2]) != QLatin1String(name))
                continue;
            auto* table = const_cast<TableInformation*>(testsupport::FindTable(
                testsupport::FindDatabase(*theApp.m_pRepair, QStringLiteral("fixdb")), QLatin1String(name)));
            if (!table) {
                std::printf("%-32s %-16s not found\n", road.archive, name);
                continue;
            }
            qint64 rows = 0;
            qint64 bytes = 0;
            const double rate = RowsPerSecond(table, ms, script, &rows, &bytes);
            std::printf("%-32s %-16s %5lld rows (%8lld script bytes) a pass  %10.0f rows/s  %7.1f MB/s of script\n",
                        road.archive, name, qlonglong(rows), qlonglong(bytes), rate,
                        rate * double(bytes) / double(qMax<qint64>(rows, 1)) / 1e6);
        }
    }
    return 0;
}
