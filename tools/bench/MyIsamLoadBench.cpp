// How fast the mariadb client loads the engine's script of a MyISAM table with secondary keys,
// with its rows wrapped each way a script can wrap them. A private MariaDB fills the table and
// stops cleanly; the engine saves the database as scripts; the table's INSERT statements are then
// loaded into a second private server, into a fresh copy of the table each time:
//   as written          LOCK TABLES ... WRITE / UNLOCK TABLES around each group of rows
//   bare                the INSERT statements alone
//   keys disabled       ALTER TABLE ... DISABLE KEYS before the rows, ENABLE KEYS after them
//   both                keys disabled around the groups as written
//   one lock, disabled  one LOCK TABLES around DISABLE KEYS, the rows and ENABLE KEYS
// Each load's CHECKSUM TABLE is checked against the source server's. Prints the median of the
// runs of each and its time against the script as written.
//
//     build/tools/bench/myisam_load_bench [rows] [runs]     (defaults 300000 and 3)

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ScriptSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// The lines of the saved script that hold the table's rows: its INSERT statements and the lock
// lines around their groups.
QList<QByteArray> RowLines(const QString& folder)
{
    QDirIterator files(folder, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> lines;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (line.startsWith("insert into ") || line.startsWith("LOCK TABLES ") || line == "UNLOCK TABLES;\n")
                lines << line;
        }
        if (!lines.isEmpty())
            return lines;
    }
    return {};
}

struct Variant {
    const char* name;
    bool locks;       // the lock lines as written
    bool disableKeys; // DISABLE KEYS before the rows, ENABLE KEYS after them
    bool oneLock;     // one lock around everything
};

void Write(const QString& path, const QList<QByteArray>& lines, const Variant& v)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    if (v.oneLock)
        out.write("LOCK TABLES `isam` WRITE;\n");
    if (v.disableKeys)
        out.write("ALTER TABLE `isam` DISABLE KEYS;\n");
    for (const QByteArray& line : lines)
        if (v.locks || line.startsWith("insert into "))
            out.write(line);
    if (v.disableKeys)
        out.write("ALTER TABLE `isam` ENABLE KEYS;\n");
    if (v.oneLock)
        out.write("UNLOCK TABLES;\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300000;
    const int runs = qMax(1, argc > 2 ? QByteArray(argv[2]).toInt() : 3);
    theApp.m_bSourceMariaDb = 1;

    testsupport::MariaDbServer server(bench::kServerOptions);
    if (!bench::Start(server))
        return 1;
    if (!bench::Fill(
            server,
            QStringLiteral(
                "CREATE DATABASE bench; USE bench;"
                "CREATE TABLE isam (id INT NOT NULL PRIMARY KEY, a INT, s VARCHAR(40), dt DATETIME, d DECIMAL(10,2),"
                "  KEY (a), KEY (s), KEY (dt, a)) ENGINE=MyISAM;"
                "INSERT INTO isam SELECT seq, seq * 7919 % 100003, CONCAT('name ', seq * 31 % 99991, ' ''q'''),"
                "  '2020-01-01' + INTERVAL (seq * 13 % 86400) MINUTE, seq / 100 FROM seq_1_to_%1;")
                .arg(rows),
            rows))
        return 1;
    const QString create = server.ShowCreateTable(QStringLiteral("bench"), QStringLiteral("isam")) + QLatin1Char(';');
    const QString sourceChecksum = server.Query(QStringLiteral("CHECKSUM TABLE bench.isam"));
    if (!bench::Stop(server))
        return 1;

    QTemporaryDir out;
    bench::ReadDatabase(server.DataDir() + QLatin1Char('/'), QStringLiteral("bench"));
    const QString saved = out.filePath(QStringLiteral("Recovered_Script"));
    QDir().mkpath(saved);
    testsupport::SaveAllAsScripts(*theApp.m_pRepair, saved);
    const QList<QByteArray> lines = RowLines(saved);
    const qsizetype inserts =
        std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("insert"); });
    std::printf("engine script: %lld INSERT statements, %lld lock lines\n", static_cast<long long>(inserts),
                static_cast<long long>(lines.size() - inserts));

    const Variant variants[] = {{"as written (lock per group)", true, false, false},
                                {"bare INSERTs", false, false, false},
                                {"keys disabled", false, true, false},
                                {"both (disabled + lock groups)", true, true, false},
                                {"one lock, keys disabled", false, true, true}};
    testsupport::MariaDbServer target(bench::kServerOptions);
    if (!bench::Start(target))
        return 1;
    std::printf("target key_buffer_size %s", qPrintable(target.Query(QStringLiteral("SELECT @@key_buffer_size"))));
    std::vector<std::vector<double>> seconds(std::size(variants));
    bool equal = true;
    for (int run = 0; run < runs; ++run)
        for (size_t i = 0; i < std::size(variants); ++i) {
            const QString script = out.filePath(QStringLiteral("variant-%1.sql").arg(i));
            Write(script, lines, variants[i]);
            double s = 0;
            const bool same = bench::LoadTimed(target, create, script, QStringLiteral("isam"), &s) == sourceChecksum;
            if (!same)
                std::fprintf(stderr, "%s: checksum differs\n", variants[i].name);
            equal &= same;
            seconds[i].push_back(s);
        }
    const double written = bench::Median(seconds[0]);
    std::printf("medians of %d client loads of %lld rows\n", runs, static_cast<long long>(rows));
    for (size_t i = 0; i < std::size(variants); ++i) {
        const double s = bench::Median(seconds[i]);
        std::printf("%-32s %8.2f s %11.0f rows/s  %.2fx the time as written\n", variants[i].name, s,
                    rows / qMax(s, 1e-9), s / qMax(written, 1e-9));
    }
    std::printf("checksums %s\n", equal ? "equal" : "DIFFER");
    return equal ? 0 : 1;
}
