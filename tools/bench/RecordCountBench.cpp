// How fast the preview counts the rows of a large table: a private MariaDB writes a table of mixed
// types (InnoDB DYNAMIC, the same rows REDUNDANT, and MyISAM dynamic and fixed tables with every
// tenth row deleted); after a clean shutdown the engine prepares each table as a preview does,
// which counts the rows from the page, record or block headers without decoding one. Prints the
// count the preview shows and the time of the first and the best of five runs.
// Usage: record_count_bench [rows]   (default 1000000)

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/myisam/MyIsamTestSupport.h"
#include "tests/support/MariaDbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The mixed table's columns as a MyISAM table of latin1 text.
std::unique_ptr<TableInformation> MyIsamTable(const QString& file, const QString& name)
{
    return myisamtest::MakeTable(name, file,
                                 {{"id", "int", 3, 11, 0, false},
                                  {"i", "bigint", 8, 20},
                                  {"d", "decimal", 246, 12, 2},
                                  {"f", "double", 5, 22, 31},
                                  {"dt", "datetime", 18, 26, 6},
                                  {"s", "varchar", 15, 64},
                                  {"c", "char", 254, 8},
                                  {"b", "varbinary", 15, 16},
                                  {"e", "enum", 247, 1, 0, true, "", {"a", "b", "c"}}});
}

void Count(const char* what, TableInformation* table, const std::function<void(TableInformation*)>& open)
{
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    double first = 0;
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        open(table);
        const double seconds = timer.nsecsElapsed() / 1e9;
        first = run == 0 ? seconds : first;
        best = qMin(best, seconds);
    }
    std::printf("%-30s Total records present: %-10s first %6.3f s, best %6.3f s\n", what,
                qPrintable(theApp.m_szRecordCount), first, best);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    theApp.m_nServerKind = 5;
    theApp.m_bSourceMariaDb = 1;

    testsupport::MariaDbServer server(bench::kServerOptions);
    if (!bench::Start(server))
        return 1;
    const QString load =
        QStringLiteral("CREATE DATABASE bench; USE bench;") + bench::MixedTableSql(rows) +
        QStringLiteral("CREATE TABLE mixed_redundant LIKE mixed; ALTER TABLE mixed_redundant ROW_FORMAT=REDUNDANT;"
                       "INSERT INTO mixed_redundant SELECT * FROM mixed;"
                       "CREATE TABLE myisam_dynamic (id INT NOT NULL PRIMARY KEY, i BIGINT, d DECIMAL(12,2), f DOUBLE,"
                       "  dt DATETIME(6), s VARCHAR(64), c CHAR(8), b VARBINARY(16), e ENUM('a','b','c'))"
                       "  ENGINE=MyISAM DEFAULT CHARSET=latin1;"
                       "CREATE TABLE myisam_fixed LIKE myisam_dynamic; ALTER TABLE myisam_fixed ROW_FORMAT=FIXED;"
                       "INSERT INTO myisam_dynamic SELECT * FROM mixed; INSERT INTO myisam_fixed SELECT * FROM mixed;"
                       "DELETE FROM myisam_dynamic WHERE id % 10 = 0; DELETE FROM myisam_fixed WHERE id % 10 = 0;");
    if (!bench::Fill(server, load, rows) || !bench::Stop(server))
        return 1;
    const QString folder = server.DataDir() + QStringLiteral("/bench/");
    auto mixed = bench::MixedTable(folder + QStringLiteral("mixed.ibd"), QStringLiteral("mixed"));
    auto redundant =
        bench::MixedTable(folder + QStringLiteral("mixed_redundant.ibd"), QStringLiteral("mixed_redundant"));
    auto myisamDynamic = MyIsamTable(folder + QStringLiteral("myisam_dynamic.MYD"), QStringLiteral("myisam_dynamic"));
    auto myisamFixed = MyIsamTable(folder + QStringLiteral("myisam_fixed.MYD"), QStringLiteral("myisam_fixed"));
    std::printf("rows written: %lld\n", static_cast<long long>(rows));
    auto innodb = [](TableInformation* t) { theApp.m_pRepair->PrepareInnoDbTable(t); };
    auto myisam = [](TableInformation* t) { theApp.m_pRepair->RecoverMyIsamTable(t); };
    Count("preview count, DYNAMIC", mixed.get(), innodb);
    Count("preview count, REDUNDANT", redundant.get(), innodb);
    Count("preview count, MyISAM dynamic", myisamDynamic.get(), myisam);
    Count("preview count, MyISAM fixed", myisamFixed.get(), myisam);
    return 0;
}
