// What the check that no reading touches a running server's files costs: every open of a data
// folder's file asks whether what it opened is one of a running server's files or lies in one of
// its folders, links resolved. Timed with no server running, and with one and with eight whose
// folders lie elsewhere (the check then looks at every folder above the file): first the open of
// each of a thousand files, then the first open of a job beside servers whose folders hold a
// thousand files each (the job looks at what they hold once), then the Repair of fixture folders
// (definitions read, then each table's files looked at), from the cache. Last, what a look at the
// files every process of this machine holds costs (made at most once a second, shared by jobs), and
// what a save's watch of the chosen folder adds: at the end of each table's rows (its files stamped
// again, the lock list read) and at the save's end (every file stamped, the locks and the processes
// looked at anew).
//
//     build/tools/bench/in_use_check_bench [rounds]      (default 5)
//
// Prints the medians of the rounds.

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "core/SaveWatch.h"
#include "engine/MySqlRepair.h"
#include "jobs/JobServices.h"
#include "platform/DataFile.h"
#include "platform/HeldFiles.h"
#include "platform/Paths.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/RecordingWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kFiles = 1000;
// What a running server's folder holds for the first open of a job: database folders of tables.
constexpr int kServerDatabases = 4;
constexpr int kServerTablesEach = 250;

// servers running servers, each from a folder of its own under work named name0, name1, ...;
// filled: each folder holds kServerDatabases database folders of kServerTablesEach table files.
QList<MYSQL_SERVICE> RunningServers(const QString& work, int servers, const QString& name = QStringLiteral("live"),
                                    bool filled = false)
{
    QList<MYSQL_SERVICE> list;
    for (int i = 0; i < servers; ++i) {
        MYSQL_SERVICE server;
        server.bRunning = 1;
        server.nProcessId = 1000 + i;
        server.strDataFolder = work + QStringLiteral("/%1%2").arg(name).arg(i);
        QDir().mkpath(server.strDataFolder);
        for (int d = 0; filled && d < kServerDatabases; ++d)
            for (int t = 0; t < kServerTablesEach; ++t)
                testsupport::WriteFile(server.strDataFolder + QStringLiteral("/db%1/t%2.ibd").arg(d).arg(t), QByteArray());
        // As the discovery leaves it.
        const platform::FileIdentity identity = platform::IdentityOf(server.strDataFolder);
        server.nFolderDevice = identity.device;
        server.nFolderInode = identity.inode;
        list << server;
    }
    return list;
}

// Seconds to open and close each file once, in a job of the worker.
double OpenEach(const QStringList& files)
{
    const platform::FolderListingScope job;
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : files) {
        platform::DataFile file;
        if (!file.Open(path))
            std::fprintf(stderr, "%s did not open\n", qPrintable(path));
    }
    return timer.nsecsElapsed() / 1e9;
}

// Seconds of a job's first open of path: what the running servers hold is looked at then.
double FirstOpen(const QString& path)
{
    const platform::FolderListingScope job;
    QElapsedTimer timer;
    timer.start();
    platform::DataFile file;
    if (!file.Open(path))
        std::fprintf(stderr, "%s did not open\n", qPrintable(path));
    return timer.nsecsElapsed() / 1e9;
}

// Seconds of one Repair of dataFolder (ending with '/'): definitions, then each table's files, in
// a job of the worker.
double Repair(const QString& dataFolder)
{
    const platform::FolderListingScope job;
    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::RecordingWindow window;
    repair.m_hWndMain = &window;
    QElapsedTimer timer;
    timer.start();
    testsupport::ReadFolderDefinitions(dataFolder);
    for (const auto& database : repair.m_listDatabases)
        for (const auto& table : database->listTables)
            Engine()->CheckTableFiles(table.get());
    repair.FlushTableDamage();
    const double seconds = timer.nsecsElapsed() / 1e9;
    repair.ResetRecoveredData();
    repair.m_hWndMain = nullptr;
    return seconds;
}

// Seconds a save's watch spends at each table's end, a table a file of files, and at the save's end
// (in *end), in a job of the worker.
double WatchedTables(const QString& folder, const QStringList& files, double* end)
{
    const platform::FolderListingScope job;
    SaveWatch watch(folder, {});
    qint64 spent = 0;
    for (const QString& path : files) {
        watch.BeginTable();
        platform::DataFile file;
        if (!file.Open(path))
            std::fprintf(stderr, "%s did not open\n", qPrintable(path));
        QElapsedTimer timer;
        timer.start();
        watch.EndTable();
        spent += timer.nsecsElapsed();
    }
    QElapsedTimer timer;
    timer.start();
    watch.Finish();
    *end = timer.nsecsElapsed() / 1e9;
    return spent / 1e9;
}

template <typename F>
double Median(int rounds, F run)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r)
        times.push_back(run());
    return bench::Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? QByteArray(argv[1]).toInt() : 5;
    QTemporaryDir work;
    // Files as deep as a data folder's usually lie.
    const QString folder = work.path() + QStringLiteral("/var/lib/mysql-copy/shop");
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < kFiles; ++i) {
        files << folder + QStringLiteral("/t%1.ibd").arg(i);
        testsupport::WriteFile(files.last(), QByteArray(16384, '\0'));
    }
    const QStringList archives = {QStringLiteral("mariadb-10.11.19-generated-16k"), QStringLiteral("mysql-5.7.37-testsuite-datadir57"),
                                  QStringLiteral("mysql-9.7.4-generated")};
    QStringList folders;
    for (const QString& archive : archives) {
        QString why;
        const QString unpacked = testsupport::UnpackFixture(archive, &why);
        if (unpacked.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(why));
        else
            folders << (QDir(unpacked + QStringLiteral("/datadir")).exists() ? unpacked + QStringLiteral("/datadir/") : unpacked + QLatin1Char('/'));
    }

    std::printf("%-16s %16s %22s", "running servers", "per file open", "first open of a job");
    for (const QString& archive : archives)
        std::printf(" %34s", qPrintable(archive.left(34)));
    std::printf("\n");
    for (int servers : {0, 1, 8}) {
        theApp.m_arrServices = RunningServers(work.path(), servers);
        const double open = Median(rounds, [&] { return OpenEach(files); });
        std::printf("%-16d %13.2f us", servers, open / kFiles * 1e6);
        theApp.m_arrServices = RunningServers(work.path(), servers, QStringLiteral("full"), true);
        std::printf(" %19.2f ms", Median(rounds, [&] { return FirstOpen(files.first()); }) * 1e3);
        theApp.m_arrServices = RunningServers(work.path(), servers);
        for (const QString& dataFolder : folders)
            std::printf(" %32.3f s", Median(rounds, [&] { return Repair(dataFolder); }));
        std::printf("\n");
        std::fflush(stdout);
    }
    theApp.m_arrServices.clear();
    // What a job pays when no look at the processes is fresh: every process's descriptors and maps.
    qsizetype holding = 0;
    const double look = Median(rounds, [&] {
        QElapsedTimer timer;
        timer.start();
        holding = platform::FilesHeldByProcesses().processes.size();
        return timer.nsecsElapsed() / 1e9;
    });
    std::printf("a look at what every process holds: %.2f ms (%lld processes hold files)\n", look * 1e3, qint64(holding));
    std::vector<double> ends;
    const double tables = Median(rounds, [&] {
        double end = 0;
        const double spent = WatchedTables(QFileInfo(folder).path(), files, &end);
        ends.push_back(end);
        return spent;
    });
    std::printf("a save's watch: %.2f us at each table's end, %.2f ms at the save's end (%d tables)\n", tables / kFiles * 1e6,
                bench::Median(ends) * 1e3, kFiles);
    return 0;
}
