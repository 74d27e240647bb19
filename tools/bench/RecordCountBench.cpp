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
#include "tests/support/TableBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<TableInformation> MixedTable(const QString& file, const QString& name)
{
    auto t = std::make_unique<TableInformation>();
    t->strName = name;
    t->strDatabase = QStringLiteral("bench");
    t->strDataFile = file;
    t->nRootPage = 3;
    t->nCollationId = 45;
    struct Column {
        const char* name;
        quint8 code;
        quint16 length;
        quint16 scale;
        quint64 collation;
    };
    const Column columns[] = {{"id", 3, 11, 0, 0},     {"i", 8, 20, 0, 0},   {"d", 246, 12, 2, 0},
                              {"f", 5, 22, 0, 0},      {"dt", 18, 26, 0, 0}, {"s", 15, 64, 0, 45},
                              {"c", 254, 8, 0, 45},    {"b", 162, 16, 0, 63}, {"e", 247, 1, 0, 45}};
    quint32 ordinal = 0;
    for (const Column& c : columns) {
        ColumnInformation* ci = testsupport::AppendColumn(*t, QString::fromLatin1(c.name), c.code, c.length, c.scale,
                                                          ordinal > 0, QString(), c.collation);
        ci->nCollation = quint8(c.collation);
        ci->nOrdinal = ++ordinal;
        if (QLatin1String(c.name) == QLatin1String("e"))
            ci->arrValues = QStringList{"a", "b", "c"};
    }
    KeysInformation key;
    key.nColumnOrdinal = 1;
    key.nKeyPartCount = 1;
    key.strKeyType = QStringLiteral("Primary Key");
    key.nPrefixLength = 4;
    t->arrKeys.append(key);
    return t;
}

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
    std::printf("%-26s Total records present: %-10s first %6.3f s, best %6.3f s\n", what, qPrintable(theApp.m_szRecordCount),
                first, best);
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
    QString why;
    const QString load = QStringLiteral("CREATE DATABASE bench; USE bench;") + bench::MixedTableSql(rows)
        + QStringLiteral("CREATE TABLE mixed_redundant LIKE mixed; ALTER TABLE mixed_redundant ROW_FORMAT=REDUNDANT;"
                         "INSERT INTO mixed_redundant SELECT * FROM mixed;");
    std::printf("loading %lld rows...\n", static_cast<long long>(rows));
    if (!server.Exec(load, &why) || !server.StopClean(&why)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(why));
        return 1;
    }
    const QString folder = server.DataDir() + QStringLiteral("/bench/");
    auto mixed = MixedTable(folder + QStringLiteral("mixed.ibd"), QStringLiteral("mixed"));
    auto redundant = MixedTable(folder + QStringLiteral("mixed_redundant.ibd"), QStringLiteral("mixed_redundant"));
    std::printf("rows written: %lld\n", static_cast<long long>(rows));
    Count("preview count, DYNAMIC", mixed.get());
    Count("preview count, REDUNDANT", redundant.get());
    return 0;
}
