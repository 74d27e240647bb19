// How fast the engine writes the INSERT statements of an InnoDB table and how fast the client loads
// them, next to mariadb-dump dumping the same table from the running server. A private MariaDB
// writes two tables (mixed types; 20 KB off-page TEXT); mariadb-dump dumps each while the server
// runs; after a clean shutdown the engine reads the data files and writes its script. The same
// mixed rows in a REDUNDANT table show what that record format costs the engine, and the off-page
// script written to /dev/null what the engine's own work costs without the system's writing of the
// file. Then a second private server loads the engine's scripts with the mariadb client, as a user
// would: each table's whole script as written, then the first --compare-rows rows of the mixed
// table's once as written and once with the transaction lines taken out (one commit a row, which
// takes a disk sync a row, so that the whole table could take an hour); every load's CHECKSUM TABLE
// is checked against the source server's. Each figure is the median of --runs runs in this one
// process; ratios compare medians of the same run.
//
//     build/tools/bench/innodb_script_bench [--rows N] [--offpage-rows N] [--runs N]
//                                           [--load-runs N] [--compare-rows N] [--scale N,N,...]
//                                           [--threads N,N,...]
//
// Defaults: 1000000 mixed rows, 100000 off-page rows, 3 runs, as many load runs (0: no load),
// 50000 rows compared (0: all). --scale also fills a mixed table of each size given and prints
// the engine's cost per row at each size. --threads times the engine's writes again with each
// number of threads reading leaf pages ahead (0: the one thread that writes reads them too); the
// other figures use the machine's own choice. Every run writes a new file, as a save does: over
// the file of the run before, each write would first wait for the system to drop that file.

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "innodb/LeafReaders.h"
#include "tests/support/MariaDbServer.h"
#include "tools/bench/PeakMemory.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// One step measured over several runs.
struct Figures {
    std::vector<double> seconds;
    qint64 bytes = 0;
    long peakKb = 0; // the most of any run
    bool failed = false;

    double Median() const { return bench::Median(seconds); }
};

// mariadb-dump under /usr/bin/time, which reports the dump's own peak memory.
void Dump(const testsupport::MariaDbServer& server, const QString& table, const QString& out, Figures* f)
{
    const QString peakFile = out + QStringLiteral(".peak");
    // Each run writes a new file, as a user's save does: overwriting the last run's output would
    // add the system's freeing of its cached pages to the time.
    QFile::remove(out);
    QElapsedTimer timer;
    timer.start();
    QProcess dump;
    dump.setStandardOutputFile(out);
    dump.start(QStringLiteral("/usr/bin/time"),
               {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peakFile,
                QStringLiteral("mariadb-dump"), QStringLiteral("--no-defaults"), QStringLiteral("--user=root"),
                QStringLiteral("--socket=") + server.Socket(), QStringLiteral("--skip-extended-insert"),
                QStringLiteral("--hex-blob"), QStringLiteral("--no-create-info"), QStringLiteral("bench"), table});
    dump.waitForFinished(-1);
    f->seconds.push_back(timer.nsecsElapsed() / 1e9);
    f->bytes = QFileInfo(out).size();
    f->failed |= dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0;
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly))
        f->peakKb = qMax(f->peakKb, peak.readAll().trimmed().toLong());
}

// The engine writes the script of table to out as the save job does, timed.
void EngineScript(TableInformation* table, const QString& out, Figures* f)
{
    MySqlRepair& engine = *theApp.m_pRepair;
    ResetPeakKilobytes();
    if (out != QStringLiteral("/dev/null"))
        QFile::remove(out);  // a new file each run, as for the dump
    QElapsedTimer timer;
    timer.start();
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveScript;
    theApp.m_fileScript.setFileName(out);
    theApp.m_fileScript.open(QIODevice::WriteOnly);
    engine.m_nRecordCount = 0;
    engine.PrepareInnoDbTable(table);
    const QList<quint64> leaves = engine.m_arrLeafPages;
    for (quint64 leaf : leaves)
        engine.ReadInnoDbPage(quint32(leaf), table);
    engine.CloseScriptFile();
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    f->seconds.push_back(timer.nsecsElapsed() / 1e9);
    f->bytes = QFileInfo(out).size();
    f->peakKb = qMax(f->peakKb, PeakKilobytesSinceReset());
}

// A copy of script without its START TRANSACTION and COMMIT lines: every INSERT then commits on
// its own, as a script without them loads.
QString WithoutTransactionLines(const QString& script)
{
    const QString out = script + QStringLiteral(".autocommit");
    QFile in(script);
    QFile to(out);
    if (!in.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))
        return {};
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        if (line != "START TRANSACTION;\n" && line != "COMMIT;\n")
            to.write(line);
    }
    return out;
}

// The first rows INSERT statements of script, with the transaction lines among them as written
// and the last group closed.
QString FirstRows(const QString& script, qint64 rows)
{
    const QString out = script + QStringLiteral(".first");
    QFile in(script);
    QFile to(out);
    if (!in.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))
        return {};
    QByteArray line;
    for (qint64 n = 0; n < rows && !in.atEnd();) {
        line = in.readLine();
        n += line.startsWith("insert into ") ? 1 : 0;
        to.write(line);
    }
    if (line != "COMMIT;\n")
        to.write("COMMIT;\n");
    return out;
}

// The checksum itself of a CHECKSUM TABLE line, without the table's name.
QString Sum(const QString& line)
{
    return line.section(QLatin1Char('\t'), 1).trimmed();
}

void Print(const char* what, qint64 rows, const Figures& f)
{
    const double s = qMax(f.Median(), 1e-9);
    std::printf("%-30s %9lld rows %8.2f s %11.0f rows/s %8.1f MB/s", what, static_cast<long long>(rows), s, rows / s,
                f.bytes / 1e6 / s);
    if (f.peakKb > 0)
        std::printf("  peak %ld MB", f.peakKb / 1024);
    std::printf("%s\n", f.failed ? "  FAILED" : "");
}

std::vector<qint64> Sizes(const QString& list)
{
    std::vector<qint64> sizes;
    for (const QString& n : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (n.toLongLong() > 0)
            sizes.push_back(n.toLongLong());
    return sizes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows of the mixed table."),
                                        QStringLiteral("N"), QStringLiteral("1000000"));
    const QCommandLineOption offPageOption(QStringLiteral("offpage-rows"),
                                           QStringLiteral("Rows of the off-page table."), QStringLiteral("N"),
                                           QStringLiteral("100000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs of each step."),
                                        QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption loadRunsOption(QStringLiteral("load-runs"), QStringLiteral("Runs of each client load."),
                                            QStringLiteral("N"));
    const QCommandLineOption compareOption(QStringLiteral("compare-rows"),
                                           QStringLiteral("Rows loaded as written and one commit a row."),
                                           QStringLiteral("N"), QStringLiteral("50000"));
    const QCommandLineOption scaleOption(QStringLiteral("scale"),
                                         QStringLiteral("Sizes of mixed tables for the cost per row."),
                                         QStringLiteral("N,N,..."));
    const QCommandLineOption threadsOption(QStringLiteral("threads"),
                                           QStringLiteral("Threads reading ahead, each number timed on its own."),
                                           QStringLiteral("N,N,..."));
    options.addOptions({rowsOption, offPageOption, runsOption, loadRunsOption, compareOption, scaleOption, threadsOption});
    options.process(app);
    const qint64 rows = options.value(rowsOption).toLongLong();
    const qint64 offPageRows = options.value(offPageOption).toLongLong();
    const int runs = qMax(1, options.value(runsOption).toInt());
    const int loadRuns = options.isSet(loadRunsOption) ? qMax(0, options.value(loadRunsOption).toInt()) : runs;
    const qint64 compareRows =
        options.value(compareOption).toLongLong() > 0 ? qMin(rows, options.value(compareOption).toLongLong()) : rows;
    const std::vector<qint64> sizes = Sizes(options.value(scaleOption));
    theApp.m_nServerKind = 5;
    theApp.m_bSourceMariaDb = 1;

    testsupport::MariaDbServer server(bench::kServerOptions);
    if (!bench::Start(server))
        return 1;
    QString load =
        QStringLiteral("CREATE DATABASE bench; USE bench;") + bench::MixedTableSql(rows) +
        QStringLiteral(
            "CREATE TABLE offpage (id INT NOT NULL PRIMARY KEY, t TEXT) ROW_FORMAT=DYNAMIC;"
            "INSERT INTO offpage WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < %1) "
            "  SELECT n, REPEAT(CONCAT('off page text ', n, ' '), 600) FROM q;"
            "CREATE TABLE mixed_redundant LIKE mixed; ALTER TABLE mixed_redundant ROW_FORMAT=REDUNDANT;"
            "INSERT INTO mixed_redundant SELECT * FROM mixed;")
            .arg(offPageRows);
    for (qint64 n : sizes)
        load += bench::MixedTableSql(n, QStringLiteral("mixed_%1").arg(n));
    if (!bench::Fill(server, load, rows + offPageRows))
        return 1;
    const QString mixedCreate =
        server.ShowCreateTable(QStringLiteral("bench"), QStringLiteral("mixed")) + QLatin1Char(';');
    const QString sourceChecksum = Sum(server.Query(QStringLiteral("CHECKSUM TABLE bench.mixed")));
    const QString offPageCreate =
        server.ShowCreateTable(QStringLiteral("bench"), QStringLiteral("offpage")) + QLatin1Char(';');
    const QString offPageChecksum = Sum(server.Query(QStringLiteral("CHECKSUM TABLE bench.offpage")));
    const QString firstChecksum = Sum(server.Query(
        QStringLiteral("USE bench; CREATE TABLE first_rows LIKE mixed; INSERT INTO first_rows SELECT * FROM mixed "
                       "WHERE id <= %1; CHECKSUM TABLE first_rows; DROP TABLE first_rows;")
            .arg(compareRows)));
    QTemporaryDir out;
    Figures dumpMixed, dumpOff;
    for (int run = 0; run < runs; ++run) {
        Dump(server, QStringLiteral("mixed"), out.filePath(QStringLiteral("dump-mixed.sql")), &dumpMixed);
        Dump(server, QStringLiteral("offpage"), out.filePath(QStringLiteral("dump-offpage.sql")), &dumpOff);
    }
    if (!bench::Stop(server))
        return 1;
    const QString folder = server.DataDir() + QStringLiteral("/bench/");
    auto mixed = bench::MixedTable(folder + QStringLiteral("mixed.ibd"), QStringLiteral("mixed"));
    auto redundant =
        bench::MixedTable(folder + QStringLiteral("mixed_redundant.ibd"), QStringLiteral("mixed_redundant"));
    auto offpage = bench::Table(folder + QStringLiteral("offpage.ibd"), QStringLiteral("offpage"),
                                {{"id", 3, 11, 0, false, 0}, {"t", 252, 65535, 0, true, 45}});
    const QString script = out.filePath(QStringLiteral("engine-mixed.sql"));
    Figures engineMixed, engineOff, engineRedundant, engineOffNull;
    for (int run = 0; run < runs; ++run) {
        EngineScript(mixed.get(), script, &engineMixed);
        EngineScript(offpage.get(), out.filePath(QStringLiteral("engine-offpage.sql")), &engineOff);
        EngineScript(offpage.get(), QStringLiteral("/dev/null"), &engineOffNull);
        EngineScript(redundant.get(), out.filePath(QStringLiteral("engine-redundant.sql")), &engineRedundant);
    }

    std::printf("medians of %d runs\n", runs);
    Print("mariadb-dump, mixed", rows, dumpMixed);
    Print("engine script, mixed", rows, engineMixed);
    Print("engine script, REDUNDANT", rows, engineRedundant);
    Print("mariadb-dump, off-page TEXT", offPageRows, dumpOff);
    Print("engine script, off-page TEXT", offPageRows, engineOff);
    Print("engine off-page, to /dev/null", offPageRows, engineOffNull);
    std::printf("engine time / dump time: mixed %.2f, off-page %.2f\n",
                engineMixed.Median() / qMax(dumpMixed.Median(), 1e-9),
                engineOff.Median() / qMax(dumpOff.Median(), 1e-9));
    std::fflush(stdout);

    for (const QString& n : options.value(threadsOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int threads = n.toInt();
        innodb::LeafReaders::SetThreads(threads);
        Figures mixedThreads, offThreads;
        for (int run = 0; run < runs; ++run) {
            EngineScript(mixed.get(), script, &mixedThreads);
            EngineScript(offpage.get(), out.filePath(QStringLiteral("engine-offpage.sql")), &offThreads);
        }
        Print(qPrintable(QStringLiteral("engine, mixed, %1 threads").arg(threads)), rows, mixedThreads);
        Print(qPrintable(QStringLiteral("engine, off-page, %1 threads").arg(threads)), offPageRows, offThreads);
        std::fflush(stdout);
    }
    innodb::LeafReaders::SetThreads(-1);
    for (qint64 n : sizes) {
        const QString name = QStringLiteral("mixed_%1").arg(n);
        auto table = bench::MixedTable(folder + name + QStringLiteral(".ibd"), name);
        Figures f;
        for (int run = 0; run < runs; ++run)
            EngineScript(table.get(), out.filePath(QStringLiteral("engine-scale.sql")), &f);
        QFile::remove(out.filePath(QStringLiteral("engine-scale.sql")));
        std::printf("cost per row at %9lld rows: %6.3f us (median %.2f s, peak %ld MB)\n", static_cast<long long>(n),
                    f.Median() * 1e6 / qMax<qint64>(n, 1), f.Median(), f.peakKb / 1024);
        std::fflush(stdout);
    }
    if (loadRuns == 0)
        return 0;

    testsupport::MariaDbServer target(bench::kServerOptions);
    if (!bench::Start(target))
        return 1;
    const QString first = FirstRows(script, compareRows);
    const QString autocommit = WithoutTransactionLines(first);
    const QString offPageScript = out.filePath(QStringLiteral("engine-offpage.sql"));
    Figures whole, offPageWhole, asWritten, oneCommitARow;
    whole.bytes = QFileInfo(script).size();
    offPageWhole.bytes = QFileInfo(offPageScript).size();
    asWritten.bytes = QFileInfo(first).size();
    oneCommitARow.bytes = QFileInfo(autocommit).size();
    bool equal = true;
    const auto loadInto = [&](const QString& file, const QString& expected, Figures* f, bool offPage = false) {
        double seconds = 0;
        const bool same =
            Sum(bench::LoadTimed(target, offPage ? offPageCreate : mixedCreate, file,
                                 offPage ? QStringLiteral("offpage") : QStringLiteral("mixed"), &seconds)) == expected;
        if (!same)
            std::fprintf(stderr, "%s: the loaded rows differ from the source's\n",
                         qPrintable(QFileInfo(file).fileName()));
        equal &= same;
        f->seconds.push_back(seconds);
    };
    for (int run = 0; run < loadRuns; ++run) {
        loadInto(script, sourceChecksum, &whole);
        loadInto(offPageScript, offPageChecksum, &offPageWhole, true);
        loadInto(first, firstChecksum, &asWritten);
        loadInto(autocommit, firstChecksum, &oneCommitARow);
    }
    std::printf("medians of %d client loads\n", loadRuns);
    Print("client load, as written", rows, whole);
    Print("client load, off-page TEXT", offPageRows, offPageWhole);
    Print("first rows as written", compareRows, asWritten);
    Print("first rows, commit a row", compareRows, oneCommitARow);
    std::printf("checksums %s; load speed-up from the transaction lines: %.2fx; load / write: %.1fx\n",
                equal ? "equal" : "DIFFER", oneCommitARow.Median() / qMax(asWritten.Median(), 1e-9),
                whole.Median() / qMax(engineMixed.Median(), 1e-9));
    std::printf("off-page load / write: %.1fx\n", offPageWhole.Median() / qMax(engineOff.Median(), 1e-9));
    return equal ? 0 : 1;
}
