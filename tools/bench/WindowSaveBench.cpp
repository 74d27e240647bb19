// A save through the main window next to the engine's own save of the same database: the real
// window (offscreen) and worker, the real dialogs answered by script, against the engine driven
// directly as the save job drives it. The window's save should cost little more than the engine's.
//
//     QT_QPA_PLATFORM=offscreen build/tools/bench/window_save_bench [rows] [rounds]
//                                                                (defaults 1000000 and 2)
//
// A private MariaDB fills the `mixed` table and stops cleanly; each round saves the database
// once through the engine and once through the window into fresh folders. Prints each round's
// times and the best of each.

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ScriptSave.h"
#include "tests/support/WindowRoad.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The engine alone: the databases read as the worker reads them, then saved, only the save timed.
double EngineSave(const QString& dataFolder, const QString& destination)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    theApp.m_bFolderMode = 1;
    theApp.m_strDataFolder = dataFolder;
    theApp.m_strIbdataPath = dataFolder + QStringLiteral("ibdata1");
    theApp.m_strMysqlIbdPath.clear();
    theApp.m_nServerKind = 5;
    repair.ResetRecoveredData();
    repair.ListDatabaseFolders();
    theApp.m_arrSelectedDatabases = {dataFolder + QStringLiteral("bench/")};
    repair.ReadFrmDefinitions();
    QDir().mkpath(destination);
    QElapsedTimer timer;
    timer.start();
    testsupport::SaveAllAsScripts(repair, destination);
    const double seconds = timer.nsecsElapsed() / 1e9;
    repair.ResetRecoveredData();
    return seconds;
}

// The window: Select Data Folder, Select Database and Repair first; then only the save timed.
// messages: how many the window received during the save.
double WindowSave(const QString& dataFolder, const QString& destination, qsizetype* messages)
{
    testsupport::ScriptedRoad road;
    road.dataFolder = dataFolder;
    road.destination = destination;
    testsupport::WindowRoad window(road);
    window.frame->show();
    window.Open();
    QElapsedTimer timer;
    timer.start();
    const qsizetype before = window.tap->messages.size();
    const QString saved = window.SaveAll();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *messages = window.tap->messages.size() - before;
    if (saved.isEmpty() || !road.shown.value(road.shown.size() - 1).startsWith(QStringLiteral("Save Complete")))
        std::fprintf(stderr, "the window's save did not complete: %s\n", qPrintable(road.shown.join(QLatin1Char(';'))));
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 2;
    theApp.m_bSourceMariaDb = 1;

    testsupport::MariaDbServer server(bench::kServerOptions);
    if (!bench::Start(server))
        return 1;
    QString why;
    std::printf("loading %lld rows...\n", static_cast<long long>(rows));
    if (!server.Exec(QStringLiteral("CREATE DATABASE bench; USE bench;") + bench::MixedTableSql(rows), &why)
        || !server.StopClean(&why)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(why));
        return 1;
    }
    const QString dataFolder = server.DataDir() + QLatin1Char('/');

    QTemporaryDir out;
    double bestEngine = 1e30;
    double bestWindow = 1e30;
    for (int round = 1; round <= rounds; ++round) {
        const double engine = EngineSave(dataFolder, out.filePath(QStringLiteral("engine-%1/Recovered_Script").arg(round)));
        qsizetype messages = 0;
        const double window = WindowSave(dataFolder, out.filePath(QStringLiteral("window-%1").arg(round)), &messages);
        std::printf("round %d: engine %.2f s, window %.2f s (%lld window messages)\n", round, engine, window,
                    static_cast<long long>(messages));
        bestEngine = qMin(bestEngine, engine);
        bestWindow = qMin(bestWindow, window);
    }
    std::printf("%lld rows: engine save %.2f s (%.0f rows/s), window save %.2f s (%.0f rows/s), window / engine %.2f\n",
                static_cast<long long>(rows), bestEngine, rows / bestEngine, bestWindow, rows / bestWindow,
                bestWindow / bestEngine);
    return 0;
}
