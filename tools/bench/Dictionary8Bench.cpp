// Reading the MySQL 8.0 data dictionary of mysql.ibd: time per run and per table definition.
//
//     build/tools/bench/dictionary8_bench [runs]     (default 20 runs per folder)
//
// No MySQL server runs here, so no folder of 10,000 tables can be written; the bench times the
// dictionary reader on the MySQL 8.0 to 9.x folders of tests/fixtures/archives, with every database
// folder selected, and divides by the number of table and view definitions the dictionary holds
// (the server's own included: the reader reads those rows too before it leaves them out).

#include "core/LumivaultApp.h"
#include "engine/Dictionary8Format.h"
#include "engine/MySqlRepair.h"
#include "platform/Paths.h"
#include "tests/support/Fixtures.h"
#include "tools/bench/PeakMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

qsizetype DefinitionCount(const QString& mysqlIbd)
{
    dict8::DictFile file;
    if (!file.Open(mysqlIbd))
        return 0;
    std::atomic<int> stop{0};
    quint32 version = 0;
    const auto none = [](quint32, int, const QString&) {};
    const auto sdi = dict8::ReadSdiTables(file, stop, none, &version);
    return qsizetype(dict8::ReadRows(file, dict8::LayoutFromSdi(sdi.value(QStringLiteral("tables"))), stop, none).size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    MySqlRepair& repair = *theApp.m_pRepair;
    for (const char* archive : {"mysql-8.0.11-testsuite-data_80011", "mysql-8.0.12-testsuite-data_80012_part",
                                "mysql-8.0.16-testsuite-80016_subpart",
                                "mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3",
                                "mysql-8.0.29-testsuite-wl131303_datadir", "mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0",
                                "mysql-9.7.4-generated"}) {
        QString why;
        const QString root = testsupport::UnpackFixture(QLatin1String(archive), &why);
        if (root.isEmpty()) {
            std::printf("%-70s skipped: %s\n", archive, qPrintable(why));
            continue;
        }
        const QString data = root + QStringLiteral("/datadir/");
        theApp.m_nServerKind = 8;
        theApp.m_bFolderMode = 1;
        theApp.m_strDataFolder = data;
        theApp.m_strIbdataPath = data + QStringLiteral("ibdata1");
        theApp.m_strMysqlIbdPath = data + QStringLiteral("mysql.ibd");
        theApp.m_arrSelectedDatabases.clear();
        for (const QString& folder : platform::ListFolder(data, platform::EntryKind::Folders))
            theApp.m_arrSelectedDatabases << data + folder + QLatin1Char('/');
        QElapsedTimer timer;
        timer.start();
        qsizetype tables = 0;
        for (int i = 0; i < runs; ++i) {
            repair.ResetRecoveredData();
            theApp.m_arrPartitionedTables.clear();
            repair.ReadMySql8Dictionary();
            tables = 0;
            for (const auto& db : repair.m_listDatabases)
                tables += qsizetype(db->listTables.size());
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6 / runs;
        // The fixed part: the definitions of the dictionary's own tables, read once per run.
        timer.restart();
        for (int i = 0; i < runs; ++i) {
            dict8::DictFile file;
            file.Open(theApp.m_strMysqlIbdPath);
            std::atomic<int> stop{0};
            quint32 version = 0;
            dict8::ReadSdiTables(file, stop, [](quint32, int, const QString&) {}, &version);
        }
        const double fixedMs = double(timer.nsecsElapsed()) / 1e6 / runs;
        const qsizetype definitions = DefinitionCount(theApp.m_strMysqlIbdPath);
        std::printf("%-70s %6.1f ms per run (%5.1f ms of it fixed) %5lld definitions %6.1f us each beyond the fixed part"
                    " %3lld user tables, peak %ld MB\n",
                    archive, ms, fixedMs, qlonglong(definitions), definitions ? (ms - fixedMs) * 1000.0 / double(definitions) : 0.0,
                    qlonglong(tables), PeakKilobytes() / 1024);
    }
    return 0;
}
