// How long the Repair's look at the tables' files (without reading their rows) takes beside the
// reading of their definitions, on every fixture folder and on a folder whose one table holds many
// rows; and, for that table, the preparation its first preview page waits for, which reads every
// leaf, beside the look, which reads only the pages above them.
//
//     build/tools/bench/repair_check_bench [rows] [rounds]      (defaults 1000000 and 3)
//
// Each round first asks the system to drop the folder's files from its cache (posix_fadvise), so
// the figures are of reads from the disk; the figures printed are the medians of the rounds.

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "jobs/JobServices.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/RecordingWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Asks the system to forget the cached pages of every file under folder.
void DropFromCache(const QString& folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);  // pages still to be written stay in the cache
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

struct Figures {
    double definitions = 0;  // seconds
    double look = 0;
    int tables = 0;
    int marked = 0;
};

// One Repair of every database of dataFolder (ending with '/'), as the worker runs it: the
// definitions read, then each table's files looked at.
Figures Repair(const QString& dataFolder)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::RecordingWindow window;
    repair.m_hWndMain = &window;
    Figures f;
    QElapsedTimer timer;
    timer.start();
    testsupport::ReadFolderDefinitions(dataFolder);
    f.definitions = timer.nsecsElapsed() / 1e9;
    timer.start();
    for (const auto& database : repair.m_listDatabases) {
        for (const auto& table : database->listTables) {
            ResetTableOutcome(table.get());
            Engine()->CheckTableFiles(table.get());
            ++f.tables;
            f.marked += table->nSaveOutcome != TableOutcome::Whole ? 1 : 0;
        }
    }
    repair.FlushTableDamage();
    f.look = timer.nsecsElapsed() / 1e9;
    repair.ResetRecoveredData();
    repair.m_hWndMain = nullptr;
    return f;
}

// The medians of rounds Repairs of dataFolder, each from the disk.
Figures MedianRepair(const QString& dataFolder, int rounds)
{
    std::vector<double> definitions;
    std::vector<double> looks;
    Figures f;
    for (int r = 0; r < rounds; ++r) {
        DropFromCache(dataFolder);
        f = Repair(dataFolder);
        definitions.push_back(f.definitions);
        looks.push_back(f.look);
    }
    f.definitions = bench::Median(definitions);
    f.look = bench::Median(looks);
    return f;
}

// The folder of a fixture archive that holds its data: its datadir/, else the folder itself.
QString DataFolderOf(const QString& unpacked)
{
    const QString datadir = unpacked + QStringLiteral("/datadir/");
    return QDir(datadir).exists() ? datadir : unpacked + QLatin1Char('/');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;

    std::printf("%-70s %7s %7s %12s %10s\n", "folder", "tables", "marked", "definitions", "look");
    const QStringList archives = QDir(testsupport::FixtureArchivesFolder())
                                     .entryList({QStringLiteral("*.tar.xz")}, QDir::Files, QDir::Name);
    for (const QString& archive : archives) {
        QString why;
        const QString unpacked = testsupport::UnpackFixture(archive.chopped(7), &why);
        if (unpacked.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            continue;
        }
        const Figures f = MedianRepair(DataFolderOf(unpacked), rounds);
        std::printf("%-70s %7d %7d %10.3f s %8.3f s\n", qPrintable(archive.chopped(7)), f.tables, f.marked,
                    f.definitions, f.look);
        std::fflush(stdout);
    }

    testsupport::MariaDbServer server(bench::kServerOptions);
    if (!bench::Start(server)
        || !bench::Fill(server, QStringLiteral("CREATE DATABASE bench; USE bench; ") + bench::MixedTableSql(rows), rows)
        || !bench::Stop(server))
        return 1;
    const QString folder = server.DataDir() + QLatin1Char('/');
    const QString file = folder + QStringLiteral("bench/mixed.ibd");
    const Figures f = MedianRepair(folder, rounds);
    std::printf("%-70s %7d %7d %10.3f s %8.3f s\n",
                qPrintable(QStringLiteral("a private MariaDB's folder, bench.mixed of %1 rows (%2 MB)")
                               .arg(rows)
                               .arg(QFileInfo(file).size() >> 20)),
                f.tables, f.marked, f.definitions, f.look);

    // The same table's preparation for its first preview page, from the disk.
    std::vector<double> prepared;
    for (int r = 0; r < rounds; ++r) {
        bench::ReadDatabase(folder, QStringLiteral("bench"));
        TableInformation* mixed = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
        DropFromCache(folder);
        QElapsedTimer timer;
        timer.start();
        theApp.m_pRepair->PrepareInnoDbTable(mixed);
        prepared.push_back(timer.nsecsElapsed() / 1e9);
        theApp.m_pRepair->ResetRecoveredData();
    }
    std::printf("the preparation of bench.mixed for its first preview page (every leaf read): %.3f s\n",
                bench::Median(prepared));
    return 0;
}
