// How long the engine takes to write the SQL script of a MyISAM table of mixed types: integers,
// DECIMAL, DOUBLE, dates and times, YEAR, UTF-8 and latin1 text (CHAR, VARCHAR and TEXT) and ENUM.
// A private MariaDB fills the table and stops cleanly; the engine then saves the database as
// scripts several times. Prints the median and range of the save times, the peak memory, and a
// digest of the script, so that two builds can be shown to write the same bytes.
//
//     build/tools/bench/myisam_script_bench [rows] [runs] [folder]     (defaults 1000000, 5)
//
// With a folder the server's data folder is kept there on the first run and read from there on
// later ones: two builds then time the same files, taking turns on a shared machine.

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ScriptSave.h"
#include "tools/bench/PeakMemory.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

const QString kTableSql = QStringLiteral(
    "SET SESSION max_recursive_iterations = 100000000;"
    "CREATE TABLE isam (id INT NOT NULL PRIMARY KEY, i BIGINT, m MEDIUMINT UNSIGNED, d DECIMAL(12,3), f DOUBLE,"
    "  dt DATETIME, da DATE, ti TIME(3), ts TIMESTAMP NULL, y YEAR, s VARCHAR(100), c CHAR(12),"
    "  l VARCHAR(60) CHARACTER SET latin1, lc CHAR(10) CHARACTER SET latin1, t TEXT, lt TEXT CHARACTER SET latin1,"
    "  e ENUM('x','y','z')) ENGINE=MyISAM DEFAULT CHARSET=utf8mb4;"
    "INSERT INTO isam WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < %1)"
    "  SELECT n, n * 7919, n % 16777216, n / 1000, n / 3, '2020-01-01 00:00:00' + INTERVAL n SECOND,"
    "  '2000-01-01' + INTERVAL n % 9000 DAY, SEC_TO_TIME(n % 3000000 / 7), FROM_UNIXTIME(1500000000 + n),"
    "  1901 + n % 255, CONCAT('name-', n, '-', REPEAT('\u00e9', n % 20)), LEFT(MD5(n), 1 + n % 12),"
    "  CONCAT('caf\u00e9 ', n, ' ''q'''), IF(n % 5, 'd\u00e9j\u00e0', NULL), REPEAT('t', 50 + n % 200),"
    "  REPEAT('\u00fc', n % 90), ELT(1 + n % 3, 'x', 'y', 'z') FROM q;");

bool Copy(const QString& from, const QString& to)
{
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

// The digest of every script under folder, in the order of their names.
QByteArray ScriptDigest(const QString& folder, qint64* bytes)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    *bytes = 0;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        *bytes += f.size();
        hash.addData(&f);
    }
    return hash.result().toHex().left(16);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int runs = qMax(1, argc > 2 ? QByteArray(argv[2]).toInt() : 5);
    const QString kept = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    theApp.m_bSourceMariaDb = 1;

    QString dataFolder = kept + QStringLiteral("/data");
    testsupport::MariaDbServer server(bench::kServerOptions);
    if (kept.isEmpty() || !QFileInfo::exists(dataFolder)) {
        if (!bench::Start(server)
            || !bench::Fill(server, QStringLiteral("CREATE DATABASE bench; USE bench;") + kTableSql.arg(rows), rows)
            || !bench::Stop(server))
            return 1;
        dataFolder = server.DataDir();
        if (!kept.isEmpty()) {
            QDir().mkpath(kept);
            if (!Copy(server.DataDir(), kept + QStringLiteral("/data"))) {
                std::fprintf(stderr, "the data folder could not be kept in %s\n", qPrintable(kept));
                return 1;
            }
            dataFolder = kept + QStringLiteral("/data");
        }
    }

    QTemporaryDir out;
    std::vector<double> seconds;
    QByteArray digest;
    qint64 bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const QString saved = out.filePath(QStringLiteral("run%1").arg(run));
        QDir().mkpath(saved);
        bench::ReadDatabase(dataFolder + QLatin1Char('/'), QStringLiteral("bench"));
        QElapsedTimer timer;
        timer.start();
        if (testsupport::SaveAllAsScripts(*theApp.m_pRepair, saved) != 0) {
            std::fprintf(stderr, "the script could not be written\n");
            return 1;
        }
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        const QByteArray d = ScriptDigest(saved, &bytes);
        if (!digest.isEmpty() && d != digest)
            std::fprintf(stderr, "run %d wrote other bytes than run 1\n", run + 1);
        digest = d;
        QDir(saved).removeRecursively();
    }
    std::printf("MyISAM script of the mixed table: median %.3f s of %d runs (%.3f to %.3f), %.0f rows/s, "
                "%.1f MB, script digest %s, peak memory %.1f MB\n",
                bench::Median(seconds), runs, *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()), rows / bench::Median(seconds), bytes / 1e6,
                digest.constData(), PeakKilobytes() / 1024.0);
    return 0;
}
