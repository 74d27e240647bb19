// The save job: the save dialog, then the ticked databases written to a live server (target 1),
// CSV, HTML or XLS files (2 to 4, table by table) or SQL script files (5, database by database).
#include "core/LumivaultApp.h"
#include "core/SaveWatch.h"
#include "jobs/JobServices.h"
#include "jobs/RecoveryThread.h"
#include "jobs/SaveSelection.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "platform/Paths.h"
#include "sqlout/ServerText.h"

#include <QDir>
#include <QTemporaryFile>

namespace {

MySqlRepair& Repair()
{
    return *theApp.m_pRepair;
}

const QString kSeparator(62, QLatin1Char('-'));
const QString kSaveCompleted = QStringLiteral("Saving process completed on ");
const QString kStopped = QStringLiteral("Process stopped by user on ");

QString TargetName(quint8 target)
{
    switch (target) {
    case kSaveCsv: return QStringLiteral("CSV");
    case kSaveHtml: return QStringLiteral("HTML");
    case kSaveXls: return QStringLiteral("XLS");
    default: return QStringLiteral("SQL script");
    }
}

QString Headline()
{
    return theApp.m_bStopRequested ? QStringLiteral("\nSaving process stopped by user.") : QStringLiteral("\nSaving process completed.");
}

// The database folders chosen for the repair that could not be read, each with why: no table of
// theirs is in the tree, so a save names them itself.
QStringList UnreadDatabases()
{
    QStringList entries;
    for (const UnreadTable& unread : std::as_const(Repair().m_listUnreadDatabases))
        entries << MySqlNameForLog(unread.strName) + QStringLiteral(": its folder could not be read (") + unread.strReason
                + QLatin1Char(')');
    return entries;
}

// The dialog texts belong to the window thread: the worker hands its text over with the call.
void ShowSaveResultOnGuiThread(const QString& text, SaveResultKind kind)
{
    platform::RunOnGuiThread([text, kind] { Dialogs()->ShowSaveResult(text, kind); });
}

} // namespace

void CRecoveryThread::RunSaveJob()
{
    theApp.m_nTablesSaved = 0;
    theApp.m_nTablesFailed = 0;
    // What the user typed, kept for the dialog when a save into a server returns to it.
    SaveDialogResult login;
    for (bool again = true; again;) {
        again = false;
        int answer = IDCANCEL;
        bool stopped = false;
        RunWhenNoStopQuestion([&] {
            stopped = theApp.m_bStopRequested;
            if (!stopped)
                answer = Dialogs()->RunSaveDialog(login);
        });
        if (stopped) {
            ShowStoppedBeforeWriting();
            break;
        }
        if (answer != IDOK) {
            theApp.m_bTablesFound = 1;
            theApp.m_bSaveRequested = 0;
            break;
        }
        switch (theApp.m_nSaveTarget) {
        case kSaveServer:
            theApp.m_strServerHost = login.strHost;
            theApp.m_strServerUser = login.strUser;
            theApp.m_strServerPassword = login.strPassword;
            again = RunServerSave();
            break;
        case kSaveCsv:
        case kSaveHtml:
        case kSaveXls:
            RunFileSave();
            break;
        case kSaveScript:
            RunScriptSave();
            break;
        default:
            break;
        }
    }
    login.strPassword.fill(QLatin1Char('\0'));
    login.strPassword.clear();
    // The selection's unticked tables go back into their databases; the password is forgotten.
    platform::RunOnGuiThread([] { RestoreSelection(); });
    theApp.m_strServerPassword.clear();
    theApp.m_pSaveDatabaseRef = nullptr;
    theApp.m_pSaveTableRef = nullptr;
}

void CRecoveryThread::ShowStoppedBeforeWriting()
{
    theApp.m_bTablesFound = 1;
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    Log(kStopped + LogTimeStamp());
    ShowSaveResultOnGuiThread(QStringLiteral("\nSaving process stopped by user.\nNothing was saved."), SaveResultKind::Stopped);
}

bool CRecoveryThread::RunServerSave()
{
    theApp.m_strStatus = QStringLiteral("Processing");
    theApp.m_strDialogText2.clear();
    m_report.Clear();
    // Asked before anything is written (a server of the other kind, databases whose names are
    // taken); a No, or a Stop meanwhile, writes nothing.
    Repair().m_fnConfirmServerSave = [](const QString& title, const QString& question) {
        bool yes = false;
        RunWhenNoStopQuestion([&] {
            if (theApp.m_bStopRequested)
                return;
            theApp.m_strDialogText = question;
            yes = Dialogs()->Confirm(title);
        });
        return yes;
    };
    SaveWatch watch(theApp.m_strDataFolder, [this](const QString& line) { Log(line); });
    const int written = Engine()->SaveToServer();
    Repair().m_fnConfirmServerSave = nullptr;
    if (!written)
        return NothingWrittenIntoServer();

    theApp.m_bSaveRequested = 0;
    if (!theApp.m_bStopRequested) {
        theApp.m_strMessage = kSaveCompleted;
        Send(WM_RECOVERY_ENABLE_FIND, 0, 1);
        theApp.m_strMessage += LogTimeStamp();
        Send(WM_RECOVERY_LOG);
        Send(WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    }
    theApp.m_strMessage.clear();
    // The writer left each table's outcome: the result counts and names them as the other
    // targets do, and unticks only the tables saved whole. After a Stop it names the table cut
    // short with the rows the server took, and every table the save did not reach.
    for (MySqlInfo* database : Repair().m_listSelected) {
        if (!database->strSavedAs.isEmpty())
            m_report.AddDatabase(servertext::WrittenAsText(MySqlNameForLog(database->strName),
                                                           IdentifierForLog(database->strSavedAs), database->strSavedAsWhy));
        for (const auto& table : database->listTables)
            CountSavedTable(database, table.get());
        CountUnreadTables(database);
        CountViewsAndTriggers(database);
    }
    LogUnreadDatabases();
    for (const QString& kept : std::as_const(Repair().m_arrKeptFiles))
        m_report.AddKeptFile(kept);
    ReportDefiners(false);
    const bool stopped = theApp.m_bStopRequested;
    if (stopped)
        Log(kStopped + LogTimeStamp());
    const SaveWatch::Outcome found = watch.Finish();
    m_report.SetUnseenWriters(found.text, found.warns);
    const QString where = Repair().m_strServerWrittenInto.isEmpty()
        ? QString()
        : QStringLiteral("Written into ") + Repair().m_strServerWrittenInto + (m_report.NamesDatabases() ? QStringLiteral(":") : QStringLiteral("."));
    ShowSaveResultOnGuiThread(m_report.Text(Headline(), where), m_report.Kind(stopped));
    if (!stopped)
        LogEmpty();
    Send(WM_RECOVERY_ENABLE_FIND, 0, 1);
    if (!stopped)
        Send(WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    theApp.m_nSaveTarget = kSaveNone;
    return false;
}

bool CRecoveryThread::NothingWrittenIntoServer()
{
    // The engine leaves why, classified (never the password); nothing when the user declined.
    const MySqlRepair::ServerFailure failure = Repair().m_serverFailure;
    if (failure.text.isEmpty()) {
        Log(QStringLiteral("Nothing was saved."));
    } else {
        theApp.m_strMessage = failure.text;
        Send(WM_RECOVERY_LOG);
    }
    // The failure is told once the Stop question, if open, is answered: after a Yes the save
    // ends as stopped, after a No the user is back in the Save dialog with what was typed.
    bool stopped = false;
    RunWhenNoStopQuestion([&] {
        stopped = theApp.m_bStopRequested;
        if (stopped || failure.text.isEmpty())
            return;
        theApp.m_strMessage = failure.text;
        Dialogs()->ShowConnectionMessage(failure.caption, failure.knowMoreUrl);
    });
    if (stopped) {
        ShowStoppedBeforeWriting();
        return false;
    }
    theApp.m_nSaveTarget = kSaveNone;
    return true;
}

bool CRecoveryThread::BeginSave()
{
    m_report.Clear();
    theApp.m_strMessage.clear();
    theApp.m_strStatus = QStringLiteral("Processing");
    Send(WM_RECOVERY_LOG);
    Log(QStringLiteral("Saving process started on ") + LogTimeStamp());
    LogEmpty();
    Send(WM_RECOVERY_COLLECT_SELECTION);
    Repair().m_strCurrentDatabase.clear();
    // The writer takes each table back to Whole as it begins it; one it never reaches (a Stop)
    // keeps this mark.
    for (MySqlInfo* database : Repair().m_listSelected) {
        // Files keep the database's own name, whatever a save into a server named it before.
        database->strSavedAs.clear();
        database->strSavedAsWhy.clear();
        ResetViewTriggerTally(database);
        for (const auto& table : database->listTables) {
            ResetTableOutcome(table.get());
            NoteTableProblem(table.get(), TableOutcome::Failed, QString::fromLatin1(kSaveEndedBefore));
        }
    }
    const QString problem = SaveTargetProblem();
    if (problem.isEmpty())
        return true;
    for (MySqlInfo* database : Repair().m_listSelected) {
        theApp.m_nTablesFailed += int(database->listTables.size());
        CountUnreadTables(database);
    }
    Log(QStringLiteral("Nothing was saved: ") + problem);
    theApp.m_bSaveRequested = 0;
    theApp.m_strMessage = QStringLiteral("\nNothing was saved: %1.").arg(problem);
    theApp.m_dlgUserMessage.strCaption = QStringLiteral("Error");
    platform::RunOnGuiThread([] { Dialogs()->ShowUserMessage(); });
    theApp.m_strMessage.clear();
    theApp.m_nSaveTarget = kSaveNone;
    return false;
}

QString CRecoveryThread::SaveTargetProblem()
{
    const QString folder = theApp.m_strDestFolder;
    if (!QDir(folder).exists())
        return QStringLiteral("the destination folder could not be created: ") + folder;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("lumivault-XXXXXX.tmp")));
    if (!probe.open())
        return QStringLiteral("the destination folder %1 cannot be written (%2)").arg(folder, probe.errorString());
    probe.close();
    const quint8 target = theApp.m_nSaveTarget;
    if (target < kSaveCsv || target > kSaveXls)
        return {};
    // A tabular target shows whether it writes by opening the first table's first file, which
    // the save opens again, from its start, when it reaches that table.
    for (MySqlInfo* database : Repair().m_listSelected) {
        if (database->listTables.empty())
            continue;
        TableInformation* first = database->listTables.front().get();
        Repair().m_strCurrentDatabase = database->strName;
        Repair().m_pCurrentDatabase = database;
        theApp.m_strSaveDatabase = database->strName;
        Repair().m_nExportPart = 0;
        const QDir made(QDir(theApp.m_strDestFolder).filePath(Repair().OutputFolderName(database->strName)));
        const QStringList before = made.entryList(QDir::Files);
        const bool opened = Engine()->OpenExport(target, first);
        if (opened)
            Engine()->CloseExport(target, first);
        // The trial file is no save: a table that is never saved must leave no file behind.
        for (const QString& file : made.entryList(QDir::Files))
            if (!before.contains(file))
                QFile::remove(made.filePath(file));
        Repair().m_strCurrentDatabase.clear();
        if (!opened)
            return QStringLiteral("%1 files could not be opened for writing").arg(TargetName(target));
        break;
    }
    return {};
}

void CRecoveryThread::CountSavedTable(MySqlInfo* database, TableInformation* table)
{
    // The tree unticks the table when it was saved whole, and marks it by what reading its files
    // found, whatever became of the save.
    theApp.m_pSaveDatabaseRef = database;
    theApp.m_pSaveTableRef = table;
    Send(WM_RECOVERY_ITEM_SAVED);
    CountTable(database, table->strName, table->nSaveOutcome, table->arrSaveProblems, RowsLeftOutOf(table));
    theApp.m_pSaveTableRef = nullptr;
}

void CRecoveryThread::CountTable(MySqlInfo* database, const QString& table, TableOutcome outcome, const QStringList& reasons,
                                 RowsLeftOut leftOut)
{
    // The log names the table by the group the completion puts it in, with the same reasons.
    const SaveReport::Group group = m_report.AddTable(TableLabel(database, table), outcome, reasons, leftOut);
    if (group == SaveReport::NotSaved)
        ++theApp.m_nTablesFailed;
    else
        ++theApp.m_nTablesSaved;
    if (group != SaveReport::Whole)
        Log(SaveReport::LogHeading(group) + MySqlNameForLog(table) + QStringLiteral(": ") + reasons.join(QStringLiteral("; ")));
}

void CRecoveryThread::CountViewsAndTriggers(MySqlInfo* database)
{
    m_report.AddViewsAndTriggers(database->nViewsSaved, database->nTriggersSaved, database->nTriggersNotSaved);
    for (const auto& [name, reason] : std::as_const(database->listViewsNotSaved)) {
        // Named where it was to be made, as its database's tables are.
        const QString label = DatabaseLabel(database) + QLatin1Char('.') + IdentifierForLog(name);
        m_report.AddViewNotSaved(label, reason);
        Log(QStringLiteral("View not saved: ") + label + QStringLiteral(": ") + reason);
    }
    for (const auto& [name, reason] : std::as_const(database->listViewsWarned)) {
        const QString label = DatabaseLabel(database) + QLatin1Char('.') + IdentifierForLog(name);
        m_report.AddViewWarned(label, reason);
        Log(QStringLiteral("View saved with a warning: ") + label + QStringLiteral(": ") + reason);
    }
    for (const auto& [name, reason] : std::as_const(database->listTriggersNotSaved)) {
        const QString label = DatabaseLabel(database) + QLatin1Char('.') + IdentifierForLog(name);
        m_report.AddTriggerNotSaved(label, reason);
        Log(QStringLiteral("Trigger not saved: ") + label + QStringLiteral(": ") + reason);
    }
    for (const MySqlInfo::CollationLacked& c : std::as_const(database->listCollationsMariaDbLacks)) {
        const QString kind = c.what.section(QLatin1Char(' '), 0, 0);
        m_report.AddCollationMariaDbLacks(c.collation, c.standIn,
                                          kind + QLatin1Char(' ') + DatabaseLabel(database) + QLatin1Char('.') + IdentifierForLog(c.what.mid(kind.size() + 1)));
    }
    for (const auto& [what, reason] : std::as_const(database->listMadeByOneKind)) {
        // "table t", "view v", "trigger tr" or "foreign key fk".
        const QString kind = what.startsWith(QLatin1String("foreign key ")) ? QStringLiteral("foreign key") : what.section(QLatin1Char(' '), 0, 0);
        m_report.AddMadeByOneKind(kind + QLatin1Char(' ') + DatabaseLabel(database) + QLatin1Char('.') + IdentifierForLog(what.mid(kind.size() + 1)),
                                  reason);
    }
}

void CRecoveryThread::ReportDefiners(bool scripts)
{
    const QStringList& accounts = Repair().m_arrSavedDefiners;
    m_report.SetDefiners(accounts, Repair().m_nSavedWithoutDefiner, scripts);
    if (!accounts.isEmpty())
        Log(QStringLiteral("The saved views and triggers run as ") + accounts.join(QStringLiteral(", ")));
    if (Repair().m_nSavedWithoutDefiner > 0)
        Log(QStringLiteral("%1 saved view(s) and trigger(s) name no definer: they run as %2")
                .arg(Repair().m_nSavedWithoutDefiner)
                .arg(scripts ? QStringLiteral("the account that loads the scripts") : QStringLiteral("the saving account")));
}

// A table whose definition could not be read is in no tree and no file; when its whole database
// is saved the result names it, so the count is of the tables the folder holds.
void CRecoveryThread::CountUnreadTables(MySqlInfo* database)
{
    if (database->bPartlySelected)
        return;
    for (const UnreadTable& unread : std::as_const(database->listUnreadTables))
        CountTable(database, unread.strName, TableOutcome::Failed,
                   {QStringLiteral("its definition file could not be read (%1)").arg(unread.strReason)});
}

void CRecoveryThread::RunFileSave()
{
    if (!BeginSave())
        return;
    SaveWatch watch(theApp.m_strDataFolder, [this](const QString& line) { Log(line); });

    const quint8 target = theApp.m_nSaveTarget;
    for (MySqlInfo* database : Repair().m_listSelected) {
        Repair().m_strCurrentDatabase = database->strName;
        Repair().m_pCurrentDatabase = database;
        theApp.m_strSaveDatabase = database->strName;
        theApp.m_pSaveDatabaseRef = database;
        Log(QStringLiteral("Database: ") + MySqlNameForLog(database->strName) + Repair().NamesakeNote(database));
        Log(kSeparator);
        for (const auto& owned : database->listTables) {
            TableInformation* table = owned.get();
            if (theApp.m_bStopRequested) {
                CountSavedTable(database, table);  // not reached: named as such
                continue;
            }
            ResetTableOutcome(table);
            theApp.m_strSaveTable = table->strName;
            Repair().ShowSavingTable(table);
            Log(QStringLiteral("Saving Table:") + MySqlNameForLog(table->strName));
            Log(QStringLiteral("Columns :") + QString::number(table->nColumnCount));
            Repair().m_nRecordCount = 0;
            Repair().m_nExportPart = 0;
            Repair().m_nNonRowRecords = 0;
            watch.BeginTable();
            const bool myisam = IsEngine(table, "myisam");
            if (myisam || IsEngine(table, "innodb")) {
                bool multiFile = false;
                qsizetype pages = 0;
                if (!myisam) {
                    multiFile = PrepareInnoDbLeafPages(table);
                    pages = Repair().m_arrLeafPages.size();
                    if (multiFile && Repair().m_nRootPageLevel == 0)
                        pages = qMin<qsizetype>(pages, 1);
                }
                // The MyISAM reader opens and closes the export itself, once it knows the columns.
                if (myisam || Engine()->OpenExport(target, table)) {
                    qsizetype read = 0;
                    qint64 found = 0;
                    if (myisam) {
                        Engine()->RecoverMyIsamTable(table);
                        found = theApp.m_nRecordTotal;
                    } else {
                        found = theApp.m_nRecordTotal;
                        Repair().m_rowProgress.Start(m_hWndTarget, theApp.m_nRecordTotal);
                        for (; read < pages && !theApp.m_bStopRequested; ++read)
                            ReadInnoDbLeafPage(quint32(Repair().m_arrLeafPages.value(read)), table, multiFile);
                        Repair().StopLeafReaders();  // the threads and their reads go with the table
                        Engine()->CloseExport(target, table);
                    }
                    Repair().FlushTableDamage();
                    found -= Repair().m_nNonRowRecords;
                    const qint64 written = Repair().m_nRecordCount;
                    JudgeSavedRows(table, found, written, 0, theApp.m_bStopRequested && (read < pages || written < found));
                } else {
                    NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("its export file could not be opened"));
                }
            } else {
                NoteUnreadableEngine(table);
            }
            Repair().m_rowProgress.End(m_hWndTarget);
            if (table->nSaveOutcome != TableOutcome::Failed)
                Log(QStringLiteral("Total records saved: ") + QString::number(Repair().m_nRecordCount));
            CountSavedTable(database, table);
            Log(kSeparator);
        }
        CountUnreadTables(database);
        Repair().m_strCurrentDatabase.clear();
    }
    CompleteFileSave(watch);
}

void CRecoveryThread::RunScriptSave()
{
    if (!BeginSave())
        return;
    SaveWatch watch(theApp.m_strDataFolder, [this](const QString& line) { Log(line); });
    Send(WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(Repair().m_listSelected.size()));
    Engine()->BeginScriptSave();
    for (MySqlInfo* database : Repair().m_listSelected) {
        Repair().m_strCurrentDatabase = database->strName;
        Repair().m_pCurrentDatabase = database;
        theApp.m_strSaveDatabase = database->strName;
        Log(QStringLiteral("Database: ") + MySqlNameForLog(database->strName) + Repair().NamesakeNote(database));
        LogEmpty();
        theApp.m_pSaveDatabaseRef = nullptr;
        theApp.m_pSaveTableRef = nullptr;
        if (!theApp.m_bStopRequested) {
            Engine()->SaveDatabaseAsScript(database);
            // An empty line after the database: the writer's last text is already in the log.
            LogEmpty();
        } else {
            // Not reached: its views and triggers are counted and named as not saved, as its tables are.
            Repair().CountSideObjectsNotMade(database, QString::fromLatin1(kSaveEndedBeforeObject));
        }
        Repair().m_strCurrentDatabase.clear();
        for (const auto& table : database->listTables)
            CountSavedTable(database, table.get());
        CountUnreadTables(database);
    }
    // The views that read another database are written once every database is, and only then
    // are the views of each database counted.
    Engine()->FinishScriptSave();
    for (MySqlInfo* database : Repair().m_listSelected)
        CountViewsAndTriggers(database);
    ReportDefiners(true);
    CompleteFileSave(watch);
}

void CRecoveryThread::LogUnreadDatabases()
{
    for (const QString& entry : UnreadDatabases()) {
        Log(QStringLiteral("Database not saved: ") + entry);
        m_report.AddUnreadDatabase(entry);
    }
}

void CRecoveryThread::CompleteFileSave(SaveWatch& watch)
{
    LogUnreadDatabases();
    if (theApp.m_nSaveTarget == kSaveScript)
        for (const QString& kept : std::as_const(Repair().m_arrKeptFiles))
            m_report.AddKeptFile(kept);
    theApp.m_bSaveRequested = 0;
    const bool stopped = theApp.m_bStopRequested;
    Log((stopped ? kStopped : kSaveCompleted) + LogTimeStamp());
    theApp.m_strMessage.clear();
    const SaveWatch::Outcome found = watch.Finish();
    m_report.SetUnseenWriters(found.text, found.warns);
    // Where the files are, for the user to find them.
    // A MariaDB folder's views and triggers are written for MariaDB alone.
    const bool scripts = theApp.m_nSaveTarget == kSaveScript;
    const QString where = FilesWrittenWhere(theApp.m_strDestFolder, scripts,
                                            scripts && theApp.m_nServerKind != 8 && theApp.m_bSourceMariaDb && m_report.SavedViewsOrTriggers());
    ShowSaveResultOnGuiThread(m_report.Text(Headline(), where), m_report.Kind(stopped));
    if (!stopped) {
        LogEmpty();
        if (theApp.m_bOpenFolderAfterSave && QDir(theApp.m_strDestFolder).exists()) {
            const QString folder = theApp.m_strDestFolder;
            platform::RunOnGuiThread([folder] { Shell()->Open(folder); });
        }
    }
    theApp.m_arrRowValues.clear();
    theApp.m_nSaveTarget = kSaveNone;
}
