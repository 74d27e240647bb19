// Inputs that once took minutes: many views in one database, many MyISAM tables in one database,
// and a MyISAM data file whose tail is zero-filled. Each case is run at growing sizes and prints
// its time and the time per unit, which must stay flat as the size grows.
//
//     build/tools/bench/slow_path_bench [views|tables|tail|all|blob] [size]
//
// A size runs that one size of the case (views, tables or GiB) instead of the growing series;
// "blob" saves one InnoDB row holding a LONGBLOB of size MiB (900 unless given) and prints the
// peak memory.
//
// A private MariaDB server writes one small MyISAM table (ten dynamic rows); its files are copied
// under many names, given hand-written view definition files, or given a sparse zero-filled tail.
// Then the engine does what a repair and a script save do: read the definitions, save the scripts.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/MySqlRepair.h"
#include "platform/Window.h"
#include "tests/support/MariaDbServer.h"
#include "tools/bench/PeakMemory.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <functional>

namespace {

// Keeps the log lines only: the progress messages of thousands of tables are not wanted here.
class LogWindow : public platform::WindowTarget {
  public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM, platform::LPARAM) override
    {
        if (msg == WM_RECOVERY_LOG)
            logs.append(theApp.m_strMessage);
        return 0;
    }
    QStringList logs;
};

// Copies the bench table's three files into folder (made when missing) as table name.
void CopyTable(const QString& tableFolder, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    for (const char* ext : {".frm", ".MYD", ".MYI"}) {
        const QString to = folder + name + QLatin1String(ext);
        QFile::remove(to);
        QFile::copy(tableFolder + QStringLiteral("t") + QLatin1String(ext), to);
    }
}

// Lines of the files under folder that start with prefix: what the save wrote.
qint64 LinesStartingWith(const QString& folder, const QByteArray& prefix)
{
    qint64 lines = 0;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd())
                lines += f.readLine().startsWith(prefix) ? 1 : 0;
    }
    return lines;
}

double Seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

struct Run {
    double readSeconds = 0;
    double saveSeconds = 0;
    QStringList logs;
};

// Reads the definitions of database folder (ending in "/") and saves it as scripts under dest.
Run ReadAndSave(const QString& folder, const QString& dest)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    LogWindow window;
    repair.m_hWndMain = &window;
    theApp.m_bFolderMode = 1;
    theApp.m_nServerKind = 5;
    theApp.m_bStopRequested = 0;
    theApp.m_strDestFolder = dest;
    QDir().mkpath(dest);
    Run run;
    repair.ResetRecoveredData();
    theApp.m_arrSelectedDatabases = {folder};
    run.readSeconds = Seconds([&] { repair.ReadFrmDefinitions(); });
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveScript;
    run.saveSeconds = Seconds([&] {
        for (const auto& db : repair.m_listDatabases) {
            repair.m_strCurrentDatabase = db->strName;
            repair.SaveDatabaseAsScript(db.get());
            repair.m_strCurrentDatabase.clear();
        }
    });
    theApp.m_bSaveRequested = 0;
    run.logs = window.logs;
    repair.m_hWndMain = nullptr;
    return run;
}

// One view file as the server writes it; view i reads view i + 1, so every view must follow the
// next one in the script.
QByteArray ViewFile(int i, int count)
{
    const QByteArray from = i + 1 < count ? "`v" + QByteArray::number(i + 1) + "`" : QByteArray("`t`");
    const QByteArray query = "select `id` AS `id`,`v` AS `v` from " + from;
    // The checksum the server writes of its query: a file that fails it is read as damaged.
    const QByteArray md5 = QCryptographicHash::hash(query, QCryptographicHash::Md5).toHex();
    return "TYPE=VIEW\nquery=" + query + "\nmd5=" + md5 + "\nupdatable=1\nalgorithm=0\ndefiner_user=root\ndefiner_host=localhost\n"
           "suid=2\nwith_check_option=0\ntimestamp=0001-01-01 00:00:00\ncreate-version=2\nsource=" + query
        + "\nclient_cs_name=utf8mb4\nconnection_cl_name=utf8mb4_general_ci\nview_body_utf8=" + query
        + "\nmariadb-version=101100\n";
}

void BenchViews(const QString& tableFolder, QTemporaryDir& work, const QList<int>& sizes)
{
    std::printf("views in one database (each reads the next):\n");
    for (const int count : sizes) {
        const QString folder = work.filePath(QStringLiteral("views%1/").arg(count));
        CopyTable(tableFolder, folder, QStringLiteral("t"));
        for (int i = 0; i < count; ++i) {
            QFile f(folder + QStringLiteral("v%1.frm").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(ViewFile(i, count));
        }
        const QString out = work.filePath(QStringLiteral("out-views%1").arg(count));
        const Run run = ReadAndSave(folder, out);
        const double total = run.readSeconds + run.saveSeconds;
        std::printf("  %6d views: read %6.2f s, save %6.2f s, %6.3f s per 1,000 views (%lld views written)\n", count,
                    run.readSeconds, run.saveSeconds, total / count * 1000,
                    // Each view is run by its bytes, which the save writes as hex.
                    LinesStartingWith(out, "EXECUTE IMMEDIATE X'435245415445"));
    }
}

void BenchTables(const QString& tableFolder, QTemporaryDir& work, const QList<int>& sizes)
{
    std::printf("MyISAM tables in one database:\n");
    for (const int count : sizes) {
        const QString folder = work.filePath(QStringLiteral("tables%1/").arg(count));
        for (int i = 0; i < count; ++i)
            CopyTable(tableFolder, folder, QStringLiteral("t%1").arg(i));
        const QString out = work.filePath(QStringLiteral("out-tables%1").arg(count));
        const Run run = ReadAndSave(folder, out);
        const double total = run.readSeconds + run.saveSeconds;
        std::printf("  %6d tables: read %6.2f s, save %6.2f s, %6.3f s per 1,000 tables (%lld tables written)\n", count,
                    run.readSeconds, run.saveSeconds, total / count * 1000, LinesStartingWith(out, "CREATE TABLE"));
    }
}

void Report(qint64 gib, const char* kind, const Run& run)
{
    std::printf("  %lld GiB %s: read %6.2f s, save %6.2f s, %6.3f s per GiB; %lld log lines, of them: %s\n", gib, kind,
                run.readSeconds, run.saveSeconds, (run.readSeconds + run.saveSeconds) / double(gib),
                qint64(run.logs.size()), qPrintable(run.logs.filter(QStringLiteral("unreadable")).join(QStringLiteral(" | "))));
}

void BenchTail(const QString& tableFolder, QTemporaryDir& work, const QList<int>& sizes)
{
    std::printf("MyISAM data file with a zero-filled tail:\n");
    for (const qint64 gib : sizes) {
        const QString folder = work.filePath(QStringLiteral("tail%1/").arg(gib));
        CopyTable(tableFolder, folder, QStringLiteral("t"));
        QFile data(folder + QStringLiteral("t.MYD"));
        if (!data.resize(gib << 30)) {
            std::fprintf(stderr, "cannot extend %s\n", qPrintable(data.fileName()));
            return;
        }
        Report(gib, "sparse", ReadAndSave(folder, work.filePath(QStringLiteral("out-tail%1").arg(gib))));
    }
    // The same tail written as zeros: no hole to pass over, every byte is read.
    const QString folder = work.filePath(QStringLiteral("written/"));
    CopyTable(tableFolder, folder, QStringLiteral("t"));
    QFile data(folder + QStringLiteral("t.MYD"));
    if (!data.open(QIODevice::Append))
        return;
    const QByteArray zeros(1 << 20, '\0');
    for (int i = 0; i < 1024; ++i)
        data.write(zeros);
    data.close();
    Report(1, "written", ReadAndSave(folder, work.filePath(QStringLiteral("out-written"))));
}

// One row of a LONGBLOB of the given size between two small rows: the save's time, its peak memory
// and the length of the longest statement.
void BenchLongBlob(QTemporaryDir& work, int mebibytes)
{
    std::printf("a LONGBLOB of %d MiB between two small rows:\n", mebibytes);
    testsupport::MariaDbServer server({QStringLiteral("--max-allowed-packet=1G")});
    QString why;
    if (!server.Start(&why)
        || !server.Exec(QStringLiteral("CREATE DATABASE lob; CREATE TABLE lob.t (id INT NOT NULL PRIMARY KEY, b LONGBLOB) ENGINE=InnoDB; "
                                       "INSERT INTO lob.t VALUES (1, X'01'), (2, REPEAT(X'5A', %1 * 1024 * 1024)), (3, X'03');")
                            .arg(mebibytes),
                        &why)
        || !server.StopClean(&why)) {
        std::fprintf(stderr, "the server did not make the row: %s\n", qPrintable(why));
        return;
    }
    theApp.m_strIbdataPath = server.DataDir() + QStringLiteral("/ibdata1");
    const long before = (PeakKilobytes() / 1024);
    const QString out = work.filePath(QStringLiteral("out-blob"));
    const Run run = ReadAndSave(server.DataDir() + QStringLiteral("/lob/"), out);
    qint64 longest = 0;
    QDirIterator files(out, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        longest = std::max(longest, QFileInfo(files.next()).size());
    std::printf("  save %6.2f s; peak memory %ld MB (before the save %ld MB); script file %lld bytes; %s\n", run.saveSeconds,
                (PeakKilobytes() / 1024), before, longest, qPrintable(run.logs.filter(QStringLiteral("bytes long")).join(QStringLiteral(" | "))));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    QString why;
    if (!testsupport::MariaDbServer::Installed(&why)) {
        std::fprintf(stderr, "MariaDB is not installed: %s\n", qPrintable(why));
        return 2;
    }
    testsupport::MariaDbServer server;
    if (!server.Start(&why)
        || !server.Exec(QStringLiteral("CREATE DATABASE bench; USE bench; CREATE TABLE bench.t (id INT NOT NULL PRIMARY KEY, v VARCHAR(40)) "
                                       "ENGINE=MyISAM ROW_FORMAT=DYNAMIC; INSERT INTO bench.t SELECT seq, CONCAT('row ', seq) "
                                       "FROM seq_1_to_10;"),
                        &why)
        || !server.StopClean(&why)) {
        std::fprintf(stderr, "the server did not make the table: %s\n", qPrintable(why));
        return 2;
    }
    const QString tableFolder = server.DataDir() + QStringLiteral("/bench/");
    QTemporaryDir work;
    const int size = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    auto sizes = [&](const QList<int>& series) { return size > 0 ? QList<int>{size} : series; };
    if (which == QLatin1String("views") || which == QLatin1String("all"))
        BenchViews(tableFolder, work, sizes({1000, 2000, 5000, 10000}));
    if (which == QLatin1String("tables") || which == QLatin1String("all"))
        BenchTables(tableFolder, work, sizes({1000, 5000, 20000}));
    if (which == QLatin1String("tail") || which == QLatin1String("all"))
        BenchTail(tableFolder, work, sizes({1, 2, 4}));
    if (which == QLatin1String("blob"))
        BenchLongBlob(work, size > 0 ? size : 900);
    return 0;
}
