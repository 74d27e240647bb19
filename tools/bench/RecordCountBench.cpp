// How fast the preview counts the rows of a large InnoDB table: a private MariaDB writes a table of
// mixed types (DYNAMIC, and the same rows REDUNDANT); after a clean shutdown the engine prepares
// each table as a preview does, which counts the rows of every leaf from the page and record
// headers without decoding one. Prints the count the preview shows and the time of the first and
// the best of five runs.
// Usage: record_count_bench [rows]   (default 1000000)

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void Count(const char* what, TableInformation* table)
{
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    double first = 0;
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        theApp.m_pRepair->PrepareInnoDbTable(table);
        const double seconds = timer.nsecsElapsed() / 1e9;
        first = run == 0 ? seconds : first;
        best = qMin(best, seconds);
    }
    std::printf("%-26s Total records present: %-10s first %6.3f s, best %6.3f s\n", what,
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
                       "INSERT INTO mixed_redundant SELECT * FROM mixed;");
    if (!bench::Fill(server, load, rows) || !bench::Stop(server))
        return 1;
    const QString folder = server.DataDir() + QStringLiteral("/bench/");
    auto mixed = bench::MixedTable(folder + QStringLiteral("mixed.ibd"), QStringLiteral("mixed"));
    auto redundant =
        bench::MixedTable(folder + QStringLiteral("mixed_redundant.ibd"), QStringLiteral("mixed_redundant"));
    std::printf("rows written: %lld\n", static_cast<long long>(rows));
    Count("preview count, DYNAMIC", mixed.get());
    Count("preview count, REDUNDANT", redundant.get());
    return 0;
}
