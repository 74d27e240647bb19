// Whole-database SQL script save against mariadb-dump of the same database.
//
//     build/tools/bench/script_save_bench [rows]     (default 200000 rows per table)
//
// A private MariaDB server fills one InnoDB and one MyISAM table of mixed types; mariadb-dump
// dumps the database from the running server; the server stops cleanly; the engine reads the data
// folder and saves the database as script files, the way the save job does. Then a second private
// server receives the same rows twice: the dump loaded by the mariadb client, and the engine's
// live save into the server. Prints rows per second, MB per second, peak memory and the engine's
// time against the dump's and the client's.

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tools/bench/PeakMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

qint64 FolderBytes(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

void Report(const char* what, double seconds, qint64 rows, qint64 bytes)
{
    std::printf("%-22s %9.2f s %12.0f rows/s %9.1f MB/s %10.1f MB written\n", what, seconds, rows / seconds,
                bytes / seconds / 1e6, bytes / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A missing argument gives 200000 rows per table; an argument that does not parse as a number
    // gives 0.
    const qint64 rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 200000;
    QString why;
    // Every setup failure returns 2, so a run that could not be measured is told apart from a
    // finished one.
    if (!testsupport::MariaDbServer::Installed(&why)) {
        std::fprintf(stderr, "MariaDB is not installed: %s\n", qPrintable(why));
        return 2;
    }
    testsupport::MariaDbServer server;
    if (!server.Start(&why)) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(why));
        return 2;
    }
    const QString columns = QStringLiteral(
        "(id INT NOT NULL PRIMARY KEY, b BIGINT, v VARCHAR(100), d DECIMAL(12,3), dt DATETIME, t TEXT, f DOUBLE, e ENUM('x','y','z'))");
    // The same SELECT fills both tables, so InnoDB and MyISAM hold identical rows. For seq 25 it
    // makes 'name-25-' plus 5 'é' (25 % 20), a text of 75 't' (50 + 25 % 200) and the enum 'y'
    // (ELT(1 + 25 % 3)).
    const QString select = QStringLiteral(
        " SELECT seq, seq * 7919, CONCAT('name-', seq, '-', REPEAT('é', seq % 20)), seq / 1000, "
        "'2020-01-01 00:00:00' + INTERVAL seq SECOND, REPEAT('t', 50 + seq % 200), seq / 3, ELT(1 + seq % 3, 'x', 'y', 'z') FROM seq_1_to_%1")
                               .arg(rows);
    // One Exec call runs all the statements in order: the database, both tables, then both fills.
    if (!server.Exec(QStringLiteral("CREATE DATABASE bench; USE bench; CREATE TABLE inno ") + columns
                         + QStringLiteral(" ENGINE=InnoDB; CREATE TABLE isam ") + columns + QStringLiteral(" ENGINE=MyISAM;")
                         + QStringLiteral("INSERT INTO inno") + select + QStringLiteral("; INSERT INTO isam") + select + QLatin1Char(';'),
                     &why)) {
        std::fprintf(stderr, "filling the tables failed: %s\n", qPrintable(why));
        return 2;
    }

    QTemporaryDir work;
    const QString dumpPath = work.filePath(QStringLiteral("dump.sql"));
    QProcess dump;
    dump.setStandardOutputFile(dumpPath);
    QElapsedTimer timer;
    timer.start();
    // --skip-extended-insert gives each row its own INSERT statement. The timer measures only the
    // dump process.
    dump.start(QStandardPaths::findExecutable(QStringLiteral("mariadb-dump")),
               {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + server.Socket(), QStringLiteral("--user=root"),
                QStringLiteral("--skip-extended-insert"), QStringLiteral("bench")});
    // A timeout of -1 waits however long the dump takes.
    dump.waitForFinished(-1);
    const double dumpSeconds = timer.nsecsElapsed() / 1e9;
    if (dump.exitCode() != 0) {
        std::fprintf(stderr, "mariadb-dump failed: %s\n", dump.readAllStandardError().constData());
        return 2;
    }
    // The server must be stopped before the engine reads its data folder, so the files are no
    // longer being written.
    if (!server.StopClean(&why)) {
        std::fprintf(stderr, "server did not stop cleanly: %s\n", qPrintable(why));
        return 2;
    }

    // The engine is driven through theApp fields set before its calls, in this order: reset, list
    // the database folders, choose the selection, read the definitions, then save.
    MySqlRepair& repair = *theApp.m_pRepair;
    theApp.m_bFolderMode = 1;
    // The trailing slash matters because the paths below are joined by plain concatenation, as in
    // "ibdata1" and "bench/".
    theApp.m_strDataFolder = server.DataDir() + QLatin1Char('/');
    theApp.m_strIbdataPath = theApp.m_strDataFolder + QStringLiteral("ibdata1");
    theApp.m_nServerKind = 5;
    theApp.m_strDestFolder = work.filePath(QStringLiteral("Recovered_Script"));
    QDir().mkpath(theApp.m_strDestFolder);
    timer.restart();
    repair.ResetRecoveredData();
    repair.ListDatabaseFolders();
    theApp.m_arrSelectedDatabases = {theApp.m_strDataFolder + QStringLiteral("bench/")};
    repair.ReadFrmDefinitions();
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveScript;
    qint64 saved = 0;
    // The current database name is set around each save and cleared after it.
    for (const auto& db : repair.m_listDatabases) {
        repair.m_strCurrentDatabase = db->strName;
        repair.SaveDatabaseAsScript(db.get());
        repair.m_strCurrentDatabase.clear();
    }
    // The timer restarted above, so the engine's time also covers listing and reading the
    // definitions, not just writing the scripts.
    const double saveSeconds = timer.nsecsElapsed() / 1e9;
    // Each line of the written scripts that begins with "insert into" is counted as one saved row.
    QDirIterator files(theApp.m_strDestFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd())
                saved += f.readLine().startsWith("insert into") ? 1 : 0;
    }

    std::printf("rows per table: %lld (InnoDB and MyISAM), rows saved by the engine: %lld\n", rows, saved);
    // The dump's row count is taken as 2 * rows, not counted from the file.
    Report("mariadb-dump", dumpSeconds, 2 * rows, QFileInfo(dumpPath).size());
    Report("engine script save", saveSeconds, saved, FolderBytes(theApp.m_strDestFolder));
    // A ratio above 1 means the engine was slower than mariadb-dump.
    std::printf("engine peak memory: %.1f MB; engine time / dump time: %.2f\n", PeakKilobytes() / 1024.0,
                saveSeconds / dumpSeconds);

    // Into a running server: the dump through the client, then the engine's live save.
    testsupport::MariaDbServer target;
    // The engine's live save logs in over TCP with this account, while the database loaded
    // receives the dump through the client.
    if (!target.Start(&why) || !target.Exec(QStringLiteral("CREATE USER 'bench'@'%' IDENTIFIED BY 'bench'; "
                                                           "GRANT ALL ON *.* TO 'bench'@'%'; CREATE DATABASE loaded;"), &why)) {
        std::fprintf(stderr, "target server: %s\n", qPrintable(why));
        return 2;
    }
    // A dump of a single database names no database, so "USE loaded;" is put in front. The rest is
    // copied in 1 MiB chunks.
    const QString loadPath = work.filePath(QStringLiteral("load.sql"));
    {
        QFile in(dumpPath);
        QFile out(loadPath);
        // Failing to open either file ends the run with 2 and prints no message.
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return 2;
        out.write("USE loaded;\n");
        while (!in.atEnd())
            out.write(in.read(1 << 20));
    }
    timer.restart();
    if (!target.LoadFile(loadPath, &why)) {
        std::fprintf(stderr, "loading the dump failed: %s\n", qPrintable(why));
        return 2;
    }
    const double loadSeconds = timer.nsecsElapsed() / 1e9;
    // The engine takes the host and port as one "host:port" string.
    theApp.m_strServerHost = QStringLiteral("127.0.0.1:%1").arg(target.Port());
    theApp.m_strServerUser = QStringLiteral("bench");
    theApp.m_strServerPassword = QStringLiteral("bench");
    theApp.m_nSaveTarget = kSaveServer;
    // The selection is refilled with every database read earlier, so the live save sends the same
    // databases the script save wrote.
    repair.m_listSelected.clear();
    for (const auto& db : repair.m_listDatabases)
        repair.m_listSelected.append(db.get());
    timer.restart();
    const int connected = repair.SaveToServer();
    const double liveSeconds = timer.nsecsElapsed() / 1e9;
    // The rows are counted in bench.inno plus bench.isam on the target. The query runs before the
    // connection result is checked.
    const qint64 liveRows = target.Query(QStringLiteral("SELECT (SELECT COUNT(*) FROM bench.inno) + (SELECT COUNT(*) FROM bench.isam)"))
                                .trimmed()
                                .toLongLong();
    if (!connected) {
        std::fprintf(stderr, "the live save did not connect: %s\n", qPrintable(theApp.m_strDialogText2));
        return 2;
    }
    Report("client loads the dump", loadSeconds, 2 * rows, QFileInfo(dumpPath).size());
    // A byte count of 0 makes both MB columns print 0, since nothing is written to disk here.
    Report("engine live save", liveSeconds, liveRows, 0);
    std::printf("rows in the server after the live save: %lld; live save time / client load time: %.2f\n", liveRows,
                liveSeconds / loadSeconds);
    return 0;
}
