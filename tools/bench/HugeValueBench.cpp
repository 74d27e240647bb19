// A value of nearly a gigabyte, in an InnoDB and a MyISAM table, saved as a script with the
// program's own limits and loaded back with the mariadb client, as a user would.
//
//     build/tools/bench/huge_value_bench [bytes]     (default 939999984, the largest multiple of
//                                                     33 below 940,000,000)
//
// Its one INSERT would be longer than any server takes, so the script writes the row as an
// INSERT and UPDATEs that add the value a piece at a time. A private MariaDB server (packet
// limit 1 GiB) writes the value, 33-byte runs whose period divides no piece, so that a piece
// lost, doubled or put in the wrong place changes the digest; the engine saves each database on
// its own; a second private server loads each script with the client. Prints, for each engine,
// the save's time and its peak memory against the value's size, the longest line of the script,
// the load's time, and whether the loaded value has the source's length and MD5.

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ScriptSave.h"
#include "tools/bench/PeakMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

const QStringList kHugeServerOptions{QStringLiteral("--max-allowed-packet=1G"), QStringLiteral("--innodb-log-file-size=512M"),
                                     QStringLiteral("--innodb-buffer-pool-size=256M")};

struct Engine {
    const char* name;
    const char* database;
    const char* table;
};
const Engine kEngines[] = {{"InnoDB", "hugei", "i"}, {"MyISAM", "hugem", "m"}};

QString Digests(testsupport::MariaDbServer& server, const Engine& e)
{
    return server.Query(QStringLiteral("SELECT id, LENGTH(b), MD5(b) FROM %1.%2 ORDER BY id").arg(e.database, e.table));
}

// The longest line of the script and whether it names the packet before the row in pieces.
qint64 LongestLine(const QString& path, bool* named)
{
    QFile script(path);
    qint64 longest = 0;
    *named = false;
    if (!script.open(QIODevice::ReadOnly))
        return -1;
    while (!script.atEnd()) {
        const QByteArray line = script.readLine(0);
        longest = qMax<qint64>(longest, line.size());
        *named = *named || line.startsWith("-- The row below is written in pieces");
    }
    return longest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 bytes = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 939999984) / 33 * 33;
    std::printf("value: %lld bytes\n", static_cast<long long>(bytes));

    // Gigabytes of disk each: the source's folder goes once the scripts are written, each script
    // once it is loaded.
    auto original = std::make_unique<testsupport::MariaDbServer>(kHugeServerOptions);
    if (!bench::Start(*original))
        return 1;
    QString sql;
    for (const Engine& e : kEngines)
        sql += QStringLiteral("CREATE DATABASE %1; CREATE TABLE %1.%2 (id INT NOT NULL PRIMARY KEY, b LONGBLOB) ENGINE=%3;")
                   .arg(e.database, e.table, e.name);
    sql += QStringLiteral("INSERT INTO hugei.i VALUES (1, 'short'), (2, REPEAT(CONCAT(MD5('lumivault'), 'x'), %1)), (3, NULL);"
                          "INSERT INTO hugem.m SELECT * FROM hugei.i;")
               .arg(bytes / 33);
    if (!bench::Fill(*original, sql, 3))
        return 1;
    QMap<QString, QString> before;
    for (const Engine& e : kEngines)
        before[e.name] = Digests(*original, e);
    if (!bench::Stop(*original))
        return 1;

    QTemporaryDir work;
    MySqlRepair& repair = *theApp.m_pRepair;
    theApp.m_bSourceMariaDb = 1;
    QMap<QString, QString> scripts;
    for (const Engine& e : kEngines) {
        bench::ReadDatabase(original->DataDir() + QLatin1Char('/'), QString::fromLatin1(e.database));
        const QString dest = work.filePath(QStringLiteral("Recovered_Script_%1/").arg(e.name));
        QDir().mkpath(dest);
        ResetPeakKilobytes();
        const long start = PeakKilobytesSinceReset();
        QElapsedTimer timer;
        timer.start();
        const int failures = testsupport::SaveAllAsScripts(repair, dest);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const double peak = (PeakKilobytesSinceReset() - start) * 1024.0;
        scripts[e.name] = dest + QStringLiteral("%1/%1_%2.sql").arg(e.database, e.table);
        bool named = false;
        const qint64 longest = LongestLine(scripts[e.name], &named);
        std::printf("%-6s save %8.1f s, peak memory %7.1f MB above the start = %.2f x the value; script %.1f MB, "
                    "longest line %.1f MB, packet named before the pieces: %s%s\n",
                    e.name, seconds, peak / 1e6, peak / bytes, QFile(scripts[e.name]).size() / 1e6, longest / 1e6,
                    named ? "yes" : "NO", failures ? ", FILES NOT WRITTEN" : "");
        std::fflush(stdout);
    }

    repair.ResetRecoveredData();
    original.reset();

    testsupport::MariaDbServer restored(kHugeServerOptions);
    // A gigabyte through the client takes minutes, more on a busy machine.
    restored.SetClientLimit(3 * 3600);
    if (!bench::Start(restored))
        return 1;
    bool equal = true;
    for (const Engine& e : kEngines) {
        QString why;
        QElapsedTimer timer;
        timer.start();
        const bool loaded = restored.LoadFile(scripts[e.name], &why, {QStringLiteral("--max-allowed-packet=1G")});
        const double seconds = timer.nsecsElapsed() / 1e9;
        QFile::remove(scripts[e.name]);
        const bool same = loaded && Digests(restored, e) == before[e.name];
        equal &= same;
        std::printf("%-6s load %8.1f s with the client: %s\n", e.name, seconds,
                    !loaded ? qPrintable(QStringLiteral("FAILED: ") + why) : same ? "the same lengths and MD5" : "DIFFERENT VALUES");
        if (!loaded)
            std::printf("the server's error log ends:\n%s\n", qPrintable(restored.ErrorLogTail(20)));
        std::fflush(stdout);
    }
    return equal ? 0 : 1;
}
