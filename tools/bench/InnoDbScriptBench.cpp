// How fast the engine writes the INSERT statements of an InnoDB table, next to mariadb-dump
// dumping the same table from the running server. A private MariaDB writes two tables (mixed
// types; off-page TEXT); mariadb-dump dumps each while the server runs; after a clean shutdown
// the engine reads the data files and writes its script. Prints rows/s, MB/s, peak memory and the
// ratio. The same mixed rows in a REDUNDANT table show what that record format costs the engine.
// Then a second private server loads the engine's script of the mixed table with the mariadb
// client, as a user would, once as written and once with its transaction lines taken out (one
// commit a row), and checks that CHECKSUM TABLE agrees with the source server's.
// Usage: innodb_script_bench [rows] [offpage-rows]   (defaults 1000000 and 100000)

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/TableBuilder.h"
#include "tools/bench/PeakMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

struct Column {
    const char* name;
    quint8 code;
    quint16 length;
    quint16 scale;
    bool nullable;
    const char* sign;
    quint64 collation;
};

std::unique_ptr<TableInformation> Table(const QString& file, const QString& name, const std::vector<Column>& columns)
{
    auto t = std::make_unique<TableInformation>();
    t->strName = name;
    t->strDatabase = QStringLiteral("bench");
    t->strDataFile = file;
    t->nRootPage = 3;
    t->nCollationId = 45;
    quint32 ordinal = 0;
    for (const Column& c : columns) {
        ColumnInformation* ci = testsupport::AppendColumn(*t, QString::fromLatin1(c.name), c.code, c.length, c.scale,
                                                          c.nullable, QString::fromLatin1(c.sign), c.collation);
        ci->nCollation = quint8(c.collation);
        ci->nOrdinal = ++ordinal;
    }
    KeysInformation key;
    key.nColumnOrdinal = 1;
    key.nKeyPartCount = 1;
    key.strKeyType = QStringLiteral("Primary Key");
    key.nPrefixLength = 4;
    t->arrKeys.append(key);
    return t;
}

struct Figures {
    double seconds = 0;
    qint64 bytes = 0;
    long peakKb = 0;
};

// mariadb-dump under /usr/bin/time, which reports the dump's own peak memory.
Figures Dump(const testsupport::MariaDbServer& server, const QString& table, const QString& out)
{
    const QString peakFile = out + QStringLiteral(".peak");
    QElapsedTimer timer;
    timer.start();
    QProcess dump;
    dump.setStandardOutputFile(out);
    dump.start(QStringLiteral("/usr/bin/time"),
               {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peakFile, QStringLiteral("mariadb-dump"),
                QStringLiteral("--no-defaults"), QStringLiteral("--user=root"), QStringLiteral("--socket=") + server.Socket(),
                QStringLiteral("--skip-extended-insert"), QStringLiteral("--hex-blob"), QStringLiteral("--no-create-info"),
                QStringLiteral("bench"), table});
    dump.waitForFinished(-1);
    Figures f{timer.elapsed() / 1000.0, QFileInfo(out).size(), 0};
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly))
        f.peakKb = peak.readAll().trimmed().toLong();
    return f;
}

Figures EngineScript(TableInformation* table, const QString& out)
{
    MySqlRepair& engine = *theApp.m_pRepair;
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
    return {timer.elapsed() / 1000.0, QFileInfo(out).size(), PeakKilobytes(RUSAGE_SELF)};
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

// Loads script into an empty copy of the table made by createSql, with the client, timed; the
// table's checksum afterwards, or an empty text when the load failed.
QString LoadTimed(testsupport::MariaDbServer& server, const QString& createSql, const QString& script, double* seconds)
{
    QString why;
    if (!server.Exec(QStringLiteral("DROP DATABASE IF EXISTS bench; CREATE DATABASE bench; USE bench; ") + createSql, &why)) {
        std::fprintf(stderr, "create failed: %s\n", qPrintable(why));
        return {};
    }
    const QString file = script + QStringLiteral(".load");
    QFile::remove(file);
    // The client reads one file: the USE line, then the statements as the engine wrote them.
    QFile to(file);
    QFile from(script);
    if (!to.open(QIODevice::WriteOnly) || !from.open(QIODevice::ReadOnly))
        return {};
    to.write("USE bench;\nSET NAMES utf8mb4;\nSET TIME_ZONE='+00:00';\n");
    while (!from.atEnd())
        to.write(from.read(4 << 20));
    to.close();
    QElapsedTimer timer;
    timer.start();
    if (!server.LoadFile(file, &why)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(why));
        return {};
    }
    *seconds = timer.elapsed() / 1000.0;
    QFile::remove(file);
    return server.Query(QStringLiteral("CHECKSUM TABLE bench.mixed"));
}

void Print(const char* what, qint64 rows, const Figures& f)
{
    std::printf("%-28s %9lld rows %8.2f s %11.0f rows/s %8.1f MB/s  peak %ld MB\n", what, static_cast<long long>(rows),
                f.seconds, rows / qMax(f.seconds, 1e-9), f.bytes / 1e6 / qMax(f.seconds, 1e-9), f.peakKb / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const qint64 offPageRows = argc > 2 ? QByteArray(argv[2]).toLongLong() : 100000;
    theApp.m_nServerKind = 5;
    theApp.m_bSourceMariaDb = 1;

    testsupport::MariaDbServer server(bench::kServerOptions);
    if (!bench::Start(server))
        return 1;
    QString why;
    const QString load = QStringLiteral("CREATE DATABASE bench; USE bench;") + bench::MixedTableSql(rows)
        + QStringLiteral(
              "CREATE TABLE offpage (id INT NOT NULL PRIMARY KEY, t TEXT) ROW_FORMAT=DYNAMIC;"
              "INSERT INTO offpage WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < %1) "
              "  SELECT n, REPEAT(CONCAT('off page text ', n, ' '), 600) FROM q;"
              "CREATE TABLE mixed_redundant LIKE mixed; ALTER TABLE mixed_redundant ROW_FORMAT=REDUNDANT;"
              "INSERT INTO mixed_redundant SELECT * FROM mixed;")
              .arg(offPageRows);
    std::printf("loading %lld + %lld rows...\n", static_cast<long long>(rows), static_cast<long long>(offPageRows));
    if (!server.Exec(load, &why)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(why));
        return 1;
    }
    const QString mixedCreate = server.ShowCreateTable(QStringLiteral("bench"), QStringLiteral("mixed")) + QLatin1Char(';');
    const QString sourceChecksum = server.Query(QStringLiteral("CHECKSUM TABLE bench.mixed"));
    QTemporaryDir out;
    const Figures dumpMixed = Dump(server, QStringLiteral("mixed"), out.filePath(QStringLiteral("dump-mixed.sql")));
    const Figures dumpOff = Dump(server, QStringLiteral("offpage"), out.filePath(QStringLiteral("dump-offpage.sql")));
    if (!server.StopClean(&why)) {
        std::fprintf(stderr, "stop failed: %s\n", qPrintable(why));
        return 1;
    }
    const QString folder = server.DataDir() + QStringLiteral("/bench/");
    const std::vector<Column> mixedColumns = {
        {"id", 3, 11, 0, false, "", 0}, {"i", 8, 20, 0, true, "", 0}, {"d", 246, 12, 2, true, "", 0},
        {"f", 5, 22, 0, true, "", 0}, {"dt", 18, 26, 0, true, "", 0}, {"s", 15, 64, 0, true, "", 45},
        {"c", 254, 8, 0, true, "", 45}, {"b", 162, 16, 0, true, "", 63}, {"e", 247, 1, 0, true, "", 45}};
    auto mixedTable = [&](const QString& name) {
        auto t = Table(folder + name + QStringLiteral(".ibd"), name, mixedColumns);
        t->pFirstColumn->pNext->pNext->pNext->pNext->pNext->pNext->pNext->pNext->arrValues = QStringList{"a", "b", "c"};
        return t;
    };
    auto mixed = mixedTable(QStringLiteral("mixed"));
    auto redundant = mixedTable(QStringLiteral("mixed_redundant"));
    auto offpage = Table(folder + QStringLiteral("offpage.ibd"), QStringLiteral("offpage"),
                         {{"id", 3, 11, 0, false, "", 0}, {"t", 252, 65535, 0, true, "", 45}});
    const Figures engineMixed = EngineScript(mixed.get(), out.filePath(QStringLiteral("engine-mixed.sql")));
    const Figures engineOff = EngineScript(offpage.get(), out.filePath(QStringLiteral("engine-offpage.sql")));
    const Figures engineRedundant = EngineScript(redundant.get(), out.filePath(QStringLiteral("engine-redundant.sql")));

    Print("mariadb-dump, mixed", rows, dumpMixed);
    Print("engine script, mixed", rows, engineMixed);
    Print("engine script, REDUNDANT", rows, engineRedundant);
    Print("mariadb-dump, off-page TEXT", offPageRows, dumpOff);
    Print("engine script, off-page TEXT", offPageRows, engineOff);
    std::printf("ratio engine/dump rows per second: mixed %.2f, off-page %.2f\n",
                dumpMixed.seconds / qMax(engineMixed.seconds, 1e-9), dumpOff.seconds / qMax(engineOff.seconds, 1e-9));

    testsupport::MariaDbServer target(bench::kServerOptions);
    if (!bench::Start(target))
        return 1;
    const QString script = out.filePath(QStringLiteral("engine-mixed.sql"));
    double asWritten = 0;
    double oneCommitARow = 0;
    const QString sumWritten = LoadTimed(target, mixedCreate, script, &asWritten);
    const QString sumAutocommit = LoadTimed(target, mixedCreate, WithoutTransactionLines(script), &oneCommitARow);
    std::printf("%-28s %9lld rows %8.2f s %11.0f rows/s  checksum %s\n", "client load, as written", static_cast<long long>(rows),
                asWritten, rows / qMax(asWritten, 1e-9), sumWritten == sourceChecksum ? "equal" : "DIFFERS");
    std::printf("%-28s %9lld rows %8.2f s %11.0f rows/s  checksum %s\n", "client load, commit a row", static_cast<long long>(rows),
                oneCommitARow, rows / qMax(oneCommitARow, 1e-9), sumAutocommit == sourceChecksum ? "equal" : "DIFFERS");
    std::printf("load speed-up from the transaction lines: %.2fx\n", oneCommitARow / qMax(asWritten, 1e-9));
    return 0;
}
