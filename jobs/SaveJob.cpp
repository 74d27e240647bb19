// The save job: the save dialog, then the ticked databases written to a live server (target 1),
// CSV, HTML or XLS files (2 to 4, table by table) or SQL script files (5, database by database).
#include "core/LumivaultApp.h"
#include "jobs/JobServices.h"
#include "jobs/RecoveryThread.h"
#include "jobs/SaveSelection.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "platform/Paths.h"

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

// The completion text of a save: the tables counted, then each one not saved whole, named, and
// the database folders that could not be read.
QString CompletionText(const QStringList& notSaved, const QStringList& warned)
{
    QString text = theApp.m_bStopRequested ? QStringLiteral("\nSaving process stopped by user.")
                                           : QStringLiteral("\nSaving process completed.");
    text += QStringLiteral("\n%1 table(s) saved, %2 failed.").arg(theApp.m_nTablesSaved).arg(theApp.m_nTablesFailed);
    if (!warned.isEmpty())
        text += QStringLiteral("\n%1 of the saved tables with warnings.").arg(warned.size());
    const QStringList unread = UnreadDatabases();
    if (!unread.isEmpty())
        text += QStringLiteral("\n%1 database folder(s) could not be read.").arg(unread.size());
    return text + NamedTables(QStringLiteral("Not saved:"), notSaved) + NamedTables(QStringLiteral("Saved with warnings:"), warned)
        + NamedTables(QStringLiteral("Database folders not read:"), unread);
}

// Whether the result has nothing to name.
bool EverythingSaved(const QStringList& notSaved, const QStringList& warned)
{
    return notSaved.isEmpty() && warned.isEmpty() && Repair().m_listUnreadDatabases.isEmpty();
}

// The dialog texts belong to the window thread: the worker hands its text over with the call.
void ShowSaveResultOnGuiThread(const QString& text, bool everythingSaved)
{
    platform::RunOnGuiThread([text, everythingSaved] { Dialogs()->ShowSaveResult(text, everythingSaved); });
}

} // namespace

void CRecoveryThread::RunSaveJob()
{
    theApp.m_nTablesSaved = 0;
    theApp.m_nTablesFailed = 0;
    SaveDialogResult login;
    const int answer = platform::RunOnGuiThreadFor<int>([&login] { return Dialogs()->RunSaveDialog(login); });
    if (answer != IDOK) {
        theApp.m_bTablesFound = 1;
        theApp.m_bSaveRequested = 0;
        return;
    }
    switch (theApp.m_nSaveTarget) {
    case kSaveServer:
        theApp.m_strServerHost = login.strHost;
        theApp.m_strServerUser = login.strUser;
        theApp.m_strServerPassword = login.strPassword;
        login.strPassword.clear();
        RunServerSave();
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
    // The selection's unticked tables go back into their databases; the password is forgotten.
    platform::RunOnGuiThread([] { RestoreSelection(); });
    theApp.m_strServerPassword.clear();
    theApp.m_pSaveDatabaseRef = nullptr;
    theApp.m_pSaveTableRef = nullptr;
}

void CRecoveryThread::RunServerSave()
{
    theApp.m_strStatus = QStringLiteral("Processing");
    theApp.m_strDialogText2.clear();
    m_arrNotSaved.clear();
    m_arrWarned.clear();
    // A server of the other kind than the one chosen is written into only when the user agrees.
    Repair().m_fnConfirmServerKind = [](const QString& question) {
        return platform::RunOnGuiThreadFor<bool>([question] {
            theApp.m_strDialogText = question;
            return Dialogs()->Confirm(QStringLiteral("Other Server Kind"));
        });
    };
    const int written = Engine()->SaveToServer();
    Repair().m_fnConfirmServerKind = nullptr;
    if (written) {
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
            for (const auto& table : database->listTables)
                CountSavedTable(database, table.get());
            CountUnreadTables(database);
        }
        LogUnreadDatabases();
        const bool stopped = theApp.m_bStopRequested;
        if (stopped)
            Log(kStopped + LogTimeStamp());
        QString text = CompletionText(m_arrNotSaved, m_arrWarned);
        if (!Repair().m_strServerWrittenInto.isEmpty())
            text.insert(text.indexOf(QLatin1Char('\n'), 1),
                        QStringLiteral("\nWritten into %1.").arg(Repair().m_strServerWrittenInto));
        ShowSaveResultOnGuiThread(text, EverythingSaved(m_arrNotSaved, m_arrWarned));
        if (!stopped)
            Send(WM_RECOVERY_LOG);
        Send(WM_RECOVERY_ENABLE_FIND, 0, 1);
        if (!stopped)
            Send(WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    } else {
        theApp.m_bTablesFound = 1;
        theApp.m_bSaveRequested = 0;
        // The engine leaves why, classified (never the password); nothing when the user declined.
        const MySqlRepair::ServerFailure failure = Repair().m_serverFailure;
        if (failure.text.isEmpty()) {
            Log(QStringLiteral("Nothing was saved."));
        } else {
            theApp.m_strMessage = failure.text;
            Send(WM_RECOVERY_LOG);
            platform::RunOnGuiThread([failure] {
                theApp.m_strMessage = failure.text;
                Dialogs()->ShowConnectionMessage(failure.caption, failure.knowMoreUrl);
            });
        }
    }
    theApp.m_nSaveTarget = kSaveNone;
}

bool CRecoveryThread::BeginSave()
{
    m_arrNotSaved.clear();
    m_arrWarned.clear();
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
    const QString reasons = table->arrSaveProblems.join(QStringLiteral("; "));
    switch (table->nSaveOutcome) {
    case TableOutcome::Whole:
        ++theApp.m_nTablesSaved;
        theApp.m_pSaveDatabaseRef = database;
        theApp.m_pSaveTableRef = table;
        Send(WM_RECOVERY_ITEM_SAVED);
        break;
    case TableOutcome::Damaged:
        ++theApp.m_nTablesSaved;
        m_arrWarned << TableLabel(database, table->strName) + QStringLiteral(": ") + reasons;
        Log(QStringLiteral("Table saved with warnings: ") + MySqlNameForLog(table->strName) + QStringLiteral(": ") + reasons);
        break;
    case TableOutcome::Failed:
        ++theApp.m_nTablesFailed;
        m_arrNotSaved << TableLabel(database, table->strName) + QStringLiteral(": ") + reasons;
        Log(QStringLiteral("Table not saved: ") + MySqlNameForLog(table->strName) + QStringLiteral(": ") + reasons);
        break;
    }
    theApp.m_pSaveTableRef = nullptr;
}

// A table whose definition could not be read is in no tree and no file; when its whole database
// is saved the result names it, so the count is of the tables the folder holds.
void CRecoveryThread::CountUnreadTables(MySqlInfo* database)
{
    if (database->bPartlySelected)
        return;
    for (const UnreadTable& unread : std::as_const(database->listUnreadTables)) {
        const QString text = QStringLiteral("its definition file could not be read (%1)").arg(unread.strReason);
        ++theApp.m_nTablesFailed;
        m_arrNotSaved << TableLabel(database, unread.strName) + QStringLiteral(": ") + text;
        Log(QStringLiteral("Table not saved: ") + MySqlNameForLog(unread.strName) + QStringLiteral(": ") + text);
    }
}

void CRecoveryThread::RunFileSave()
{
    if (!BeginSave())
        return;

    const quint8 target = theApp.m_nSaveTarget;
    for (MySqlInfo* database : Repair().m_listSelected) {
        Repair().m_strCurrentDatabase = database->strName;
        theApp.m_strSaveDatabase = database->strName;
        theApp.m_pSaveDatabaseRef = database;
        Log(QStringLiteral("Database: ") + MySqlNameForLog(database->strName));
        Log(kSeparator);
        for (const auto& owned : database->listTables) {
            TableInformation* table = owned.get();
            if (theApp.m_bStopRequested) {
                CountSavedTable(database, table);  // not reached: named as such
                continue;
            }
            ResetTableOutcome(table);
            theApp.m_strSaveTable = table->strName;
            Log(QStringLiteral("Saving Table:") + MySqlNameForLog(table->strName));
            Log(QStringLiteral("Columns :") + QString::number(table->nColumnCount));
            Repair().m_nRecordCount = 0;
            Repair().m_nExportPart = 0;
            Repair().m_nNonRowRecords = 0;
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
                    JudgeSavedRows(table, found, written, theApp.m_bStopRequested && (read < pages || written < found));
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
    CompleteFileSave();
}

void CRecoveryThread::RunScriptSave()
{
    if (!BeginSave())
        return;
    Send(WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(Repair().m_listSelected.size()));
    for (MySqlInfo* database : Repair().m_listSelected) {
        Repair().m_strCurrentDatabase = database->strName;
        theApp.m_strSaveDatabase = database->strName;
        Log(QStringLiteral("Database: ") + MySqlNameForLog(database->strName));
        LogEmpty();
        theApp.m_pSaveDatabaseRef = nullptr;
        theApp.m_pSaveTableRef = nullptr;
        if (!theApp.m_bStopRequested) {
            Engine()->SaveDatabaseAsScript(database);
            Send(WM_RECOVERY_LOG);
        }
        Repair().m_strCurrentDatabase.clear();
        for (const auto& table : database->listTables)
            CountSavedTable(database, table.get());
        CountUnreadTables(database);
    }
    CompleteFileSave();
}

void CRecoveryThread::LogUnreadDatabases()
{
    for (const QString& entry : UnreadDatabases())
        Log(QStringLiteral("Database not saved: ") + entry);
}

void CRecoveryThread::CompleteFileSave()
{
    LogUnreadDatabases();
    theApp.m_bSaveRequested = 0;
    const bool stopped = theApp.m_bStopRequested;
    Log((stopped ? kStopped : kSaveCompleted) + LogTimeStamp());
    theApp.m_strMessage.clear();
    // Where the files are, for the user to find them.
    ShowSaveResultOnGuiThread(CompletionText(m_arrNotSaved, m_arrWarned) + QStringLiteral("\n\nThe files are in ")
                                  + QDir::toNativeSeparators(QDir::cleanPath(theApp.m_strDestFolder)),
                              EverythingSaved(m_arrNotSaved, m_arrWarned));
    if (!stopped) {
        Send(WM_RECOVERY_LOG);
        if (theApp.m_bOpenFolderAfterSave && QDir(theApp.m_strDestFolder).exists()) {
            const QString folder = theApp.m_strDestFolder;
            platform::RunOnGuiThread([folder] { Shell()->Open(folder); });
        }
    }
    theApp.m_arrRowValues.clear();
    theApp.m_nSaveTarget = kSaveNone;
}
