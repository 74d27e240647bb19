// A save through the main window next to the engine's own save of the same database: the real
// window (offscreen) and worker, the real dialogs answered by script, against the engine driven
// directly as the save job drives it. The window's save should cost little more than the engine's.
// Then how long the first preview page of the table takes to show after the table is chosen.
//
//     QT_QPA_PLATFORM=offscreen build/tools/bench/window_save_bench [rows] [rounds]
//                                                                (defaults 1000000 and 3)
//
// A private MariaDB fills the `mixed` table and stops cleanly; each round saves the database
// once through the engine and once through the window into fresh folders, the engine first in
// odd rounds and the window first in even ones; the window, once open, first chooses the table
// in its tree and waits for its first preview page. The window's save is timed twice: from the
// Save button of the main window, which first looks for the local servers and opens the save
// dialog, and from the Save button of that dialog, where the user's wait for the rows begins.
// Each round also saves once with the Stop question open from the first progress bar to the end:
// the ribbon's Stop button is pressed and its question left unanswered (the save goes on while the
// user thinks, and the question closes when the save ends).
// Prints each round's times and the medians.

#include "BenchServer.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ScriptSave.h"
#include "tests/support/WindowRoad.h"
#include "ui/JobDialogs.h"
#include "ui/LeftView.h"
#include "ui/LumivaultView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <vector>

namespace {

// The engine alone: the databases read as the worker reads them, then saved, only the save timed.
double EngineSave(const QString& dataFolder, const QString& destination)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    bench::ReadDatabase(dataFolder, QStringLiteral("bench"));
    QDir().mkpath(destination);
    QElapsedTimer timer;
    timer.start();
    testsupport::SaveAllAsScripts(repair, destination);
    const double seconds = timer.nsecsElapsed() / 1e9;
    repair.ResetRecoveredData();
    return seconds;
}

// The first page of `mixed` in the window's preview: the seconds from choosing the table in the
// tree until the page's rows are in the grid; *shown: how many rows it shows.
double FirstPreviewPage(testsupport::WindowRoad& window, int* shown)
{
    CLeftView* tree = window.frame->GetLeftView();
    QTreeWidgetItem* table = nullptr;
    for (QTreeWidgetItem* item : tree->findItems(QStringLiteral("mixed"), Qt::MatchExactly | Qt::MatchRecursive))
        table = CLeftView::Kind(item) == ItemKind::Table ? item : table;
    *shown = 0;
    if (!table) {
        std::fprintf(stderr, "the tree shows no table `mixed`\n");
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    tree->OnLabelClick(table);
    CRecoveryThread::WaitForAll();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QTableWidget* grid = window.frame->GetPreview()->m_pDataGrid;
    *shown = grid ? grid->rowCount() : 0;
    return seconds;
}

// The road through the window, noting when the user's Save in the save dialog is pressed. The
// save's result closes a Stop question still open, as the program's own result does.
class TimedRoad : public testsupport::ScriptedRoad {
public:
    int RunSaveDialog(SaveDialogResult& result) override
    {
        const int answer = ScriptedRoad::RunSaveDialog(result);
        answered.start();
        return answer;
    }
    // The Stop command's own question, the real dialog, left open until the save's result closes it.
    bool Confirm(const QString& title) override
    {
        if (title != QLatin1String("Stop"))
            return ScriptedRoad::Confirm(title);
        stopAsked = true;
        return OwnJobDialogs()->Confirm(title);
    }
    void ShowSaveResult(const QString& text, SaveResultKind kind) override
    {
        CloseStopQuestion();
        ScriptedRoad::ShowSaveResult(text, kind);
    }
    QElapsedTimer answered;
    bool stopAsked = false;
};

// The window: Select Data Folder, Select Database and Repair first; then the save timed from the
// Save button of the main window, and from the Save button of the save dialog (into *fromDialog),
// to the end of the job. messages: how many the window received during the save. The first
// preview page comes before, timed into *preview (rows shown into *shown).
double WindowSave(const QString& dataFolder, const QString& destination, double* fromDialog, qsizetype* messages,
                  double* preview, int* shown, bool stopQuestion = false)
{
    TimedRoad road;
    road.dataFolder = dataFolder;
    road.destination = destination;
    testsupport::WindowRoad window(road);
    window.frame->show();
    window.Open();
    *preview = FirstPreviewPage(window, shown);
    // The user presses Stop once the bar shows and leaves the question open: the real question.
    QTimer ask;
    if (stopQuestion) {
        QObject::connect(&ask, &QTimer::timeout, [&] {
            if (!window.frame->ProgressBar())
                return;
            ask.stop();
            // As the ribbon's Stop button runs it, with the command enabled as the idle update leaves it.
            window.frame->UpdateCommandUI();
            for (QToolButton* button : window.frame->findChildren<QToolButton*>())
                if (button->defaultAction() && button->defaultAction()->text() == QLatin1String("Stop"))
                    button->click();
        });
        ask.start(1);
    }
    QElapsedTimer timer;
    timer.start();
    const qsizetype before = window.tap->messages.size();
    const QString saved = window.SaveAll();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *fromDialog = road.answered.isValid() ? road.answered.nsecsElapsed() / 1e9 : seconds;
    *messages = window.tap->messages.size() - before;
    if (stopQuestion && !road.stopAsked)
        std::fprintf(stderr, "the Stop question was not opened during the save\n");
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
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    theApp.m_bSourceMariaDb = 1;

    testsupport::MariaDbServer server(bench::kServerOptions);
    if (!bench::Start(server))
        return 1;
    if (!bench::Fill(server, QStringLiteral("CREATE DATABASE bench; USE bench;") + bench::MixedTableSql(rows), rows) ||
        !bench::Stop(server))
        return 1;
    const QString dataFolder = server.DataDir() + QLatin1Char('/');

    QTemporaryDir out;
    std::vector<double> engines, windows, fromDialogs, ratios, dialogRatios, previews, asked, askedRatios;
    for (int round = 1; round <= rounds; ++round) {
        const auto engineSave = [&] {
            return EngineSave(dataFolder, out.filePath(QStringLiteral("engine-%1/Recovered_Script").arg(round)));
        };
        const double before = round % 2 ? engineSave() : 0;
        double fromDialog = 0;
        qsizetype messages = 0;
        double preview = 0;
        int shown = 0;
        const double window = WindowSave(dataFolder, out.filePath(QStringLiteral("window-%1").arg(round)), &fromDialog,
                                         &messages, &preview, &shown);
        const double engine = round % 2 ? before : engineSave();
        double askedFromDialog = 0;
        qsizetype askedMessages = 0;
        double askedPreview = 0;
        int askedShown = 0;
        WindowSave(dataFolder, out.filePath(QStringLiteral("asked-%1").arg(round)), &askedFromDialog, &askedMessages, &askedPreview,
                   &askedShown, true);
        std::printf("round %d: engine %.3f s, window %.3f s from the window's Save, %.3f s from the save dialog's "
                    "(%lld window messages), %.3f s with the Stop question open, first preview page %.3f s (%d rows)\n",
                    round, engine, window, fromDialog, static_cast<long long>(messages), askedFromDialog, preview, shown);
        asked.push_back(askedFromDialog);
        askedRatios.push_back(askedFromDialog / fromDialog);
        std::fflush(stdout);
        engines.push_back(engine);
        windows.push_back(window);
        fromDialogs.push_back(fromDialog);
        ratios.push_back(window / engine);
        dialogRatios.push_back(fromDialog / engine);
        previews.push_back(preview);
    }
    const double engine = bench::Median(engines);
    const double window = bench::Median(windows);
    const double fromDialog = bench::Median(fromDialogs);
    std::printf("%lld rows, medians of %d rounds: engine save %.3f s (%.0f rows/s); through the window %.3f s from the "
                "window's Save (window / engine %.2f, median of the rounds' ratios %.2f), %.3f s from the save "
                "dialog's (%.2f, median of the rounds' ratios %.2f); first preview page %.3f s\n",
                static_cast<long long>(rows), rounds, engine, rows / engine, window, window / engine,
                bench::Median(ratios), fromDialog, fromDialog / engine, bench::Median(dialogRatios),
                bench::Median(previews));
    std::printf("with the Stop question open from the first progress bar: %.3f s from the save dialog's Save "
                "(median of the rounds' ratios to the save without it %.2f)\n",
                bench::Median(asked), bench::Median(askedRatios));
    return 0;
}
