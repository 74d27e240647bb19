/*
 * The worker thread behind every job except the save, which lives in SaveJob.cpp: its creation and
 * lifetime, its reports to the main window, and the repair, preview and definition jobs. Create
 * places the thread object on the GUI thread and counts it in s_running; its finished slot runs
 * there, drops theApp's pointer to it, uncounts it and deletes it. run() takes exactly one job
 * from theApp's flags and the worker's fields. Every report goes through Send, which is
 * synchronous, and most of them leave their text in theApp.m_strMessage for the window to read, so
 * each text must be sent before that field is written again.
 */
#include "jobs/RecoveryThread.h"

#include "core/LumivaultApp.h"
#include "jobs/JobServices.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QLocale>

// Raised in Create before the thread starts and lowered in the finished slot on the GUI thread, so
// a worker counts from its creation until the slot runs.
std::atomic<int> CRecoveryThread::s_running{0};

namespace {
// One hook shared by every worker's finished slot, built on its first use.
std::function<void()>& FinishedHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void CRecoveryThread::SetFinishedHook(std::function<void()> hook)
{
    FinishedHook() = std::move(hook);
}

namespace {

MySqlRepair& Repair()
{
    return *theApp.m_pRepair;
}

} // namespace

void RunWhenNoStopQuestion(const std::function<void()>& show)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no window thread to hand over to. On the window thread,
    // sleeping would stop its events, so the question could never be answered; show runs at once
    // instead.
    if (!app || app->thread() == QThread::currentThread()) {
        show();
        return;
    }
    // The question is modal on the window's thread: asking there whether it is open, and showing
    // in the same call when it is not, leaves no moment for it to open in between.
    constexpr unsigned long kPollMs = 50;
    // Each try is one call on the window thread. A false result means the question was open and
    // nothing was shown, so the worker sleeps 50 ms and asks again. There is no limit: the loop
    // ends only once show has run.
    while (!platform::RunOnGuiThreadFor<bool>([&show] {
        if (Dialogs()->StopQuestionOpen())
            return false;
        show();
        return true;
    }))
        QThread::msleep(kPollMs);
}

QString LogTimeStamp()
{
    // The C locale keeps day and month names in English, whatever the user's locale; AP gives AM
    // or PM.
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dddd, MMMM dd, yyyy, hh:mm:ss AP"));
}

QString DatabaseLabel(const MySqlInfo* database)
{
    // The name the server took, made one line as the log's names are.
    return database->strSavedAs.isEmpty() ? MySqlNameForLog(database->strName) : IdentifierForLog(database->strSavedAs);
}

QString TableLabel(const MySqlInfo* database, const QString& table)
{
    return DatabaseLabel(database) + QLatin1Char('.') + MySqlNameForLog(table);
}

bool RefuseFolderInUse(const QString& folder)
{
    QString used;
    const std::optional<MYSQL_SERVICE> server = theApp.FindServerUsingFolder(folder, &used);
    if (!server)
        return false;
    // Any nonzero nKind is named MariaDB, zero MySQL.
    const QString kind = server->nKind ? QStringLiteral("MariaDB") : QStringLiteral("MySQL");
    const QString chosen = QDir::cleanPath(folder);
    const QString usedBy = used + QLatin1Char('.');
    // The first text goes to the log through the synchronous send, which is why the dialog text
    // below can only overwrite m_strMessage afterwards.
    theApp.m_strMessage = QStringLiteral("The data folder %1 was not opened: it is ").arg(chosen) + usedBy;
    platform::SendMessage(theApp.m_pMainWnd, WM_RECOVERY_LOG, 0, 0);
    theApp.m_strMessage = QStringLiteral(
                              "The selected data folder of %1 is already in use.\nYou need to follow the below listed steps to "
                              "proceed:\n\n1. Stop %1 service.\n2. Copy data folder to a different location.\n3. Restart %1 "
                              "service.\n4. Restart the repair process.\n\n%2 is ")
                              .arg(kind, chosen)
        + usedBy;
    platform::RunOnGuiThread([] { Dialogs()->ShowFileInUse(); });
    return true;
}

bool IsEngine(const TableInformation* table, const char* engine)
{
    // A null table matches no engine, so callers need not check it first. "InnoDB" and "innodb"
    // both match "innodb".
    return table && table->strEngine.compare(QLatin1String(engine), Qt::CaseInsensitive) == 0;
}

// A table stored in several files: its leaf list names positions in those files.
bool IsPartitioned(const TableInformation* table)
{
    return theApp.m_arrPartitionedTables.contains(table->strName, Qt::CaseInsensitive);
}

bool PrepareInnoDbLeafPages(TableInformation* table)
{
    const bool partitioned = IsPartitioned(table);
    // The list is cleared first, so pages left over from the previous table never mix into this
    // one.
    Repair().m_arrLeafPages.clear();
    if (partitioned)
        Engine()->PrepareInnoDbTableFiles(table);
    else
        Engine()->PrepareInnoDbTable(table);
    return partitioned;
}

void ReadInnoDbLeafPage(quint32 page, TableInformation* table, bool partitioned)
{
    if (partitioned)
        Engine()->ReadInnoDbPageFiles(page, table);
    else
        Engine()->ReadInnoDbPage(page, table);
}

CRecoveryThread::CRecoveryThread()
{
    // RunRepairJob reads this flag after ListDatabaseFolders, so it must start at 0 for each job.
    Repair().m_bDatabasesFound = 0;
}

CRecoveryThread* CRecoveryThread::Create()
{
    auto* thread = new CRecoveryThread;
    // Only the QObject moves; run() still executes on the new thread. The finished slot below has
    // this object as its context, so it runs on the GUI thread.
    if (QCoreApplication::instance())
        thread->moveToThread(QCoreApplication::instance()->thread());
    ++s_running;
    // theApp.m_pRecoveryThread is cleared only while it still names this worker, because a newer
    // worker may already have replaced it.
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        if (theApp.m_pRecoveryThread == thread)
            theApp.m_pRecoveryThread = nullptr;
        --s_running;
        thread->deleteLater();
        if (FinishedHook())
            FinishedHook()();
    });
    return thread;
}

void CRecoveryThread::Resume()
{
    start();
}

int CRecoveryThread::RunningCount()
{
    return s_running.load();
}

void CRecoveryThread::WaitForAll()
{
    while (s_running.load() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Workers call deleteLater when they finish, so the deferred deletes are flushed here: by the
    // time this returns, every worker has been deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

platform::LRESULT CRecoveryThread::Send(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam)
{
    return platform::SendMessage(m_hWndTarget, msg, wParam, lParam);
}

void CRecoveryThread::Log(const QString& text)
{
    // The window reads the text during the synchronous send, so any text set here is consumed
    // before the next Log overwrites it.
    theApp.m_strMessage = text;
    Send(WM_RECOVERY_LOG);
}

void CRecoveryThread::LogEmpty()
{
    Log(QString());
}

void CRecoveryThread::Refuse()
{
    theApp.m_bReady = 1;
    platform::RunOnGuiThread([] { theApp.StartRecovery(); });
}

void CRecoveryThread::run()
{
    theApp.m_strStatus.clear();
    theApp.m_bTableShown = 0;
    // The target window is taken afresh for each job from the main window.
    m_hWndTarget = theApp.m_pMainWnd;
    theApp.m_bReady = 0;
    const platform::FolderListingScope listing;  // each folder listed once per job
    // The jobs that read the folder through; a page or a definition shown reads what they did.
    if (Repair().m_listDatabases.empty() || theApp.m_bSaveRequested)
        if (const QString unseen = theApp.ProcessesUnseenText(); !unseen.isEmpty())
            Log(unseen);

    // The order of these tests decides which job runs when several flags are set. An empty
    // database list always means a repair; then come save, page, table, view and trigger, and only
    // the first one found runs.
    if (Repair().m_listDatabases.empty()) {
        // A refused repair has already marked the program ready and handed over to a new
        // data-folder dialog, so the tail below must not run.
        if (!RunRepairJob())
            return;
    } else if (theApp.m_bSaveRequested) {
        theApp.m_bJobReportsStop = 1;
        RunSaveJob();
    } else if (theApp.m_bPageRequest) {
        RunPageJob();
    } else if (m_bTableJob) {
        RunTableJob();
    } else if (m_bViewJob) {
        RunTextJob(true);
    } else if (m_bTriggerJob) {
        RunTextJob(false);
    }
    // Runs after every job except a refused repair, so the next job begins with Stop cleared.
    Repair().FlushTableDamage();  // what a reading met and no reader has said yet
    theApp.m_bStopRequested = 0;
    theApp.m_bReady = 1;
    theApp.m_bJobReportsStop = 0;
}

// ---- Repair --------------------------------------------------------------------------------------

bool CRecoveryThread::RunRepairJob()
{
    // Refused before anything is reset: what the tree shows stays until a folder is taken.
    if (RefuseFolderInUse(theApp.m_strDataFolder)) {
        Refuse();
        return false;
    }
    // Reset only after the folder is accepted, so a refusal leaves the tree as it was.
    Send(WM_RECOVERY_RESET);
    Send(WM_RECOVERY_ENABLE_FIND, 0, 0);
    theApp.m_strStatus = QStringLiteral("Processing");
    Engine()->ResetRecoveredData();
    // Set only when it is empty, so a notify target already set by someone else is kept.
    if (!Repair().m_hWndNotify)
        Repair().m_hWndNotify = m_hWndTarget;

    const QString wrongRoad = QStringLiteral(
        "\nWrong database version selected or no data found in selected folder. Select correct version and data folder.");
    const QString noDatabase = QStringLiteral("\nNo database present in data folder.");
    // The box text goes through m_strMessage with the caption "Error", the same shared field the
    // log uses.
    auto showError = [](const QString& text) {
        theApp.m_strMessage = text;
        theApp.m_dlgUserMessage.strCaption = QStringLiteral("Error");
        platform::RunOnGuiThread([] { Dialogs()->ShowUserMessage(); });
    };
    // Every probe of the data folder only reads it.
    const bool hasMysqlIbd = platform::IsReadableFile(theApp.m_strMysqlIbdPath);

    // Road 5 must lack the file at m_strMysqlIbdPath and road 8 must have it; either mismatch
    // refuses. Any other server kind returns true at once, so run() simply ends the job as done.
    if (theApp.m_nServerKind == 5) {
        if (hasMysqlIbd) {
            showError(wrongRoad);
            Refuse();
            return false;
        }
        if (theApp.m_bFolderMode)
            Engine()->ListDatabaseFolders();
    } else if (theApp.m_nServerKind == 8) {
        // On road 8 the folders are listed before the check, so m_bDatabasesFound can pick the
        // message: no file but databases found gives wrongRoad, no file and nothing found gives
        // noDatabase.
        Engine()->ListDatabaseFolders();
        if (!hasMysqlIbd) {
            showError(Repair().m_bDatabasesFound ? wrongRoad : noDatabase);
            Refuse();
            return false;
        }
    } else {
        return true;
    }

    if (!Repair().m_bDatabasesFound) {
        theApp.FreeDatabaseEntries();
        showError(noDatabase);
        // Sends the log the text showError left in m_strMessage.
        Send(WM_RECOVERY_LOG);
        Refuse();
        return false;
    }
    const int answer = platform::RunOnGuiThreadFor<int>([] { return Dialogs()->RunDatabaseListDialog(); });
    // A cancelled database list ends the job normally with nothing read; run() then marks the
    // program ready.
    if (answer != IDOK)
        return true;
    LogEmpty();
    Log(QStringLiteral("Repairing process started on ") + LogTimeStamp());
    if (theApp.m_nServerKind == 5)
        Engine()->ReadFrmDefinitions();
    else
        Engine()->ReadMySql8Dictionary();
    CheckTables();
    LogEmpty();
    CompleteRepair();
    return true;
}

void CRecoveryThread::CheckTables()
{
    for (const auto& database : Repair().m_listDatabases) {
        Engine()->CheckViewFiles(database.get());
        for (const auto& owned : database->listTables) {
            // The break leaves only this database's tables. Each later database still gets
            // CheckViewFiles, then breaks at its first table.
            if (theApp.m_bStopRequested)
                break;
            TableInformation* table = owned.get();
            // The look is judged as a reading is; what a later preview or save finds is its own.
            ResetTableOutcome(table);
            Engine()->CheckTableFiles(table);
            table->nRepairOutcome = table->nSaveOutcome;
            table->arrRepairProblems = table->arrSaveProblems;
            ResetTableOutcome(table);
        }
    }
    Repair().FlushTableDamage();
}

void CRecoveryThread::CompleteRepair()
{
    // No scan-done message when a save is pending.
    if (!theApp.m_bSaveRequested)
        Send(WM_RECOVERY_SCAN_DONE);
    if (theApp.m_bTreeEmpty)
        return;
    LogEmpty();
    if (theApp.m_bStopRequested) {
        Log(QStringLiteral("Process stopped by user on ") + LogTimeStamp());
        return;
    }
    Log(QStringLiteral("Repairing process completed on ") + LogTimeStamp());
    // Each table whose files the look found damaged or unreadable, worst first; a table whose
    // definition could not be read is in no tree and is named here too. Then each damaged view.
    QStringList unreadable;
    QStringList damaged;
    QStringList views;
    for (const auto& database : Repair().m_listDatabases) {
        for (const QString& path : std::as_const(database->arrViewFiles)) {
            const auto found = database->mapViewDamage.constFind(path);
            if (found != database->mapViewDamage.constEnd())
                views << TableLabel(database.get(), path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0))
                        + QStringLiteral(": ") + found->what;
        }
        for (const UnreadTable& unread : std::as_const(database->listUnreadTables)) {
            unreadable << TableLabel(database.get(), unread.strName)
                    + QStringLiteral(": its definition file could not be read (") + unread.strReason + QLatin1Char(')');
        }
        for (const auto& table : database->listTables) {
            if (table->nRepairOutcome == TableOutcome::Whole)
                continue;
            const QString entry = TableLabel(database.get(), table->strName) + QStringLiteral(": ")
                + table->arrRepairProblems.join(QStringLiteral("; "));
            (table->nRepairOutcome == TableOutcome::Failed ? unreadable : damaged) << entry;
        }
    }
    for (const QString& entry : std::as_const(unreadable))
        Log(QStringLiteral("Table cannot be read: ") + entry);
    for (const QString& entry : std::as_const(damaged))
        Log(QStringLiteral("Table damaged: ") + entry);
    for (const QString& entry : std::as_const(views))
        Log(QStringLiteral("View damaged: ") + entry);
    const bool warning = !unreadable.isEmpty() || !damaged.isEmpty() || !views.isEmpty();
    QString text = QStringLiteral("\nSelected databases repaired successfully.");
    if (warning) {
        QStringList counted;
        if (!unreadable.isEmpty() || !damaged.isEmpty())
            counted << QStringLiteral("%1 table(s)").arg(unreadable.size() + damaged.size());
        if (!views.isEmpty())
            counted << QStringLiteral("%1 view(s)").arg(views.size());
        text = QStringLiteral("\nSelected databases repaired; %1 have damaged or unreadable files.").arg(counted.join(QStringLiteral(" and ")))
            + NamedTables(QStringLiteral("Cannot be read:"), unreadable)
            + NamedTables(QStringLiteral("Damaged:"), damaged)
            + NamedTables(QStringLiteral("Damaged views:"), views)
            + QStringLiteral("\n\nThe tree marks them. A save of a ticked one writes what can be read and names what "
                             "is missing.");
    }
    // The dialog texts belong to the window thread, which Stop also writes them from.
    platform::RunOnGuiThread([text, warning] {
        theApp.m_strDialogText = text;
        Dialogs()->ShowInstruction(1, warning);
    });
}

// ---- Preview -------------------------------------------------------------------------------------

void CRecoveryThread::RunPageJob()
{
    theApp.m_strStatus = QStringLiteral("Processing");
    // The request is taken before the checks, so a bad index still consumes it.
    theApp.m_bPageRequest = 0;
    Repair().m_listPreviewCells.clear();
    const qint32 index = theApp.m_nPageIndex;
    TableInformation* table = theApp.m_pPreviewTable;
    // Without a table, or with an index outside the leaf list, the job returns before any message
    // is sent.
    if (!table || index < 0 || index >= Repair().m_arrLeafPages.size())
        return;
    // InnoDB takes the entry truncated to 32 bits as a page number. MyISAM takes it whole as the
    // position from which m_nPreviewRows records are read.
    const quint64 entry = Repair().m_arrLeafPages.at(index);
    if (IsEngine(table, "innodb")) {
        // The reader counts the leaf pages it merges into this page from 0.
        theApp.m_bPageSplit = 0;
        ReadInnoDbLeafPage(quint32(entry), table, IsPartitioned(table));
    } else if (IsEngine(table, "myisam")) {
        Engine()->ReadMyIsamRecords(theApp.m_nPreviewRows, table, qint64(entry));
    }
    Send(WM_RECOVERY_SHOW_PAGE, 0, 0);
}

void CRecoveryThread::ResetPreview()
{
    theApp.m_strStatus = QStringLiteral("Processing");
    theApp.m_bPageRequest = 0;
    theApp.m_nPreviewRecordsLeft = 0;
    theApp.m_nPageCount = 0;
    theApp.m_bPageSplit = 0;
    theApp.m_nPagePart = 0;
    theApp.m_nPageIndex = 0;
    theApp.m_pPreviewTable = nullptr;
    theApp.m_arrPageStarts.clear();
    Repair().m_listPreviewCells.clear();
    Repair().m_arrLeafPages.clear();
    theApp.m_arrPageParts.clear();
}

void CRecoveryThread::RunTableJob()
{
    // Also clears the leaf list, which PrepareInnoDbLeafPages then rebuilds for this table.
    ResetPreview();

    TableInformation* table = m_posTable;
    theApp.m_pPreviewTable = table;
    if (!table)
        return;
    // The readers note on the table why rows are missing; the preview says so above its rows.
    ResetTableOutcome(table);
    if (IsEngine(table, "innodb")) {
        const bool multiFile = PrepareInnoDbLeafPages(table);
        theApp.m_nPageCount = qint32(Repair().m_arrLeafPages.size());
        // The preview is cleared and told a page is coming before the first leaf is read; the
        // final show page (lParam 0) displays what was read.
        Send(WM_RECOVERY_CLEAR_PREVIEW, 0, 1);
        Send(WM_RECOVERY_SHOW_PAGE, 0, 1);
        if (theApp.m_nPageCount != 0) {
            theApp.m_bPageSplit = 0;
            ReadInnoDbLeafPage(quint32(Repair().m_arrLeafPages.at(0)), table, multiFile);
        }
        Send(WM_RECOVERY_SHOW_PAGE, 0, 0);
    } else if (!IsEngine(table, "myisam")) {
        // For another engine the table is noted as unreadable and its columns are dropped, then
        // the same three messages run with nothing read.
        NoteUnreadableEngine(table);
        Repair().m_arrColumns.clear();
        Send(WM_RECOVERY_CLEAR_PREVIEW, 0, 1);
        Send(WM_RECOVERY_SHOW_PAGE, 0, 1);
        Send(WM_RECOVERY_SHOW_PAGE, 0, 0);
    }
    if (IsEngine(table, "myisam")) {
        // For MyISAM the order is reversed: the reader runs between the announcement and the
        // clear.
        Send(WM_RECOVERY_SHOW_PAGE, 0, 1);
        Engine()->RecoverMyIsamTable(table);
        Send(WM_RECOVERY_CLEAR_PREVIEW, 0, 1);
        Send(WM_RECOVERY_SHOW_PAGE, 0, 0);
    }
}

void CRecoveryThread::RunTextJob(bool view)
{
    ResetPreview();

    // A trigger item holds its statement on both roads; a view of a .frm file is read now.
    if (theApp.m_nServerKind == 5 && view) {
        Engine()->ReadViewDefinition(m_strObject);
        Send(WM_RECOVERY_SHOW_TEXT);
        return;
    }
    Repair().m_strDefinitionText = m_strObject;
    Send(WM_RECOVERY_SHOW_TEXT);
}
