// The save job: the save dialog, then the ticked databases written to a live server (target 1),
// CSV, HTML or XLS files (2 to 4, table by table) or SQL script files (5, database by database).
#include "core/LumivaultApp.h"
#include "jobs/JobServices.h"
#include "jobs/RecoveryThread.h"
#include "jobs/SaveSelection.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"

#include <QDir>

namespace {

MySqlRepair& Repair()
{
    return *theApp.m_pRepair;
}

const QString kSeparator(62, QLatin1Char('-'));
const QString kSaveCompleted = QStringLiteral("Saving process completed on ");
const QString kStopped = QStringLiteral("Process stopped by user on ");

QString CompletionText()
{
    QString text = QStringLiteral("\nSaving process completed.");
    if (theApp.m_nSaveTarget != kSaveServer)
        text += QStringLiteral("\n%1 table(s) saved, %2 failed.").arg(theApp.m_nTablesSaved).arg(theApp.m_nTablesFailed);
    return text;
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
    const int written = Engine()->SaveToServer();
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
        if (theApp.m_bStopRequested) {
            Log(kStopped + LogTimeStamp());
            Send(WM_RECOVERY_ENABLE_FIND, 0, 1);
        } else {
            theApp.m_strDialogText2 = CompletionText();
            platform::RunOnGuiThread([] { Dialogs()->ShowMessageDialog(QStringLiteral("Save Complete")); });
            Send(WM_RECOVERY_LOG);
            Send(WM_RECOVERY_ENABLE_FIND, 0, 1);
            Send(WM_RECOVERY_PROGRESS, kProgressEnd, 0);
        }
    } else {
        theApp.m_bTablesFound = 1;
        theApp.m_bSaveRequested = 0;
        // The engine leaves what the driver said, classified, in the dialog text (never the password).
        const QString detail = theApp.m_strDialogText2;
        theApp.m_strMessage = detail.isEmpty()
            ? QStringLiteral("\nUnable to establish the connection. Please verify login information.")
            : detail;
        theApp.m_dlgUserMessage.strCaption = QStringLiteral("Connection Failed");
        Send(WM_RECOVERY_LOG);
        if (!detail.isEmpty())
            platform::RunOnGuiThread([] { Dialogs()->ShowMessageDialog(QStringLiteral("Connection Failed")); });
    }
    theApp.m_nSaveTarget = kSaveNone;
}

bool CRecoveryThread::BeginSave()
{
    theApp.m_strMessage.clear();
    theApp.m_strStatus = QStringLiteral("Processing");
    Send(WM_RECOVERY_LOG);
    Log(QStringLiteral("Saving process started on ") + LogTimeStamp());
    LogEmpty();
    Send(WM_RECOVERY_COLLECT_SELECTION);
    Repair().m_strCurrentDatabase.clear();
    const bool destinationReady = QDir(theApp.m_strDestFolder).exists();
    if (!destinationReady)
        Log(QStringLiteral("The destination folder could not be created: ") + theApp.m_strDestFolder);
    return destinationReady;
}

void CRecoveryThread::RunFileSave()
{
    const bool destinationReady = BeginSave();

    const quint8 target = theApp.m_nSaveTarget;
    for (MySqlInfo* database : Repair().m_listSelected) {
        if (!destinationReady) {
            theApp.m_nTablesFailed += int(database->listTables.size());
            continue;
        }
        Repair().m_strCurrentDatabase = database->strName;
        theApp.m_strSaveDatabase = database->strName;
        theApp.m_pSaveDatabaseRef = database;
        Log(QStringLiteral("Database: ") + database->strName);
        Log(kSeparator);
        for (const auto& owned : database->listTables) {
            if (theApp.m_bStopRequested)
                break;
            TableInformation* table = owned.get();
            theApp.m_strSaveTable = table->strName;
            theApp.m_pSaveTableRef = table;
            Log(QStringLiteral("Saving Table:") + DecodeMySqlFileName(table->strName));
            Log(QStringLiteral("Columns :") + QString::number(table->nColumnCount));
            Repair().m_nRecordCount = 0;
            Repair().m_nExportPart = 0;
            bool saved = false;
            QString why;
            if (IsEngine(table, "myisam")) {
                Engine()->RecoverMyIsamTable(table);
                saved = true;
            } else if (IsEngine(table, "innodb")) {
                const bool multiFile = PrepareInnoDbLeafPages(table);
                qsizetype pages = Repair().m_arrLeafPages.size();
                if (multiFile && Repair().m_nRootPageLevel == 0)
                    pages = qMin<qsizetype>(pages, 1);
                const bool opened = Engine()->OpenExport(target, table);
                Repair().m_rowProgress.Start(m_hWndTarget, theApp.m_nRecordTotal);
                for (qsizetype i = 0; i < pages && !theApp.m_bStopRequested; ++i) {
                    ReadInnoDbLeafPage(quint32(Repair().m_arrLeafPages.value(i)), table, multiFile);
                }
                if (opened)
                    Engine()->CloseExport(target, table);
                saved = opened;
                if (!opened)
                    why = QStringLiteral("its export file could not be opened");
            } else {
                why = QStringLiteral("its storage engine \"%1\" cannot be read").arg(table->strEngine);
            }
            Repair().m_rowProgress.End(m_hWndTarget);
            if (saved) {
                Log(QStringLiteral("Total records saved: ") + QString::number(Repair().m_nRecordCount));
                Log(kSeparator);
                Send(WM_RECOVERY_ITEM_SAVED);
                ++theApp.m_nTablesSaved;
            } else {
                Log(QStringLiteral("Table not saved: ") + DecodeMySqlFileName(table->strName) + QStringLiteral(": ") + why);
                Log(kSeparator);
                ++theApp.m_nTablesFailed;
            }
        }
        theApp.m_pSaveTableRef = nullptr;
        Repair().m_strCurrentDatabase.clear();
    }
    CompleteFileSave();
}

void CRecoveryThread::RunScriptSave()
{
    const bool destinationReady = BeginSave();
    Send(WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(Repair().m_listSelected.size()));
    for (MySqlInfo* database : Repair().m_listSelected) {
        if (!destinationReady) {
            theApp.m_nTablesFailed += int(database->listTables.size());
            continue;
        }
        Repair().m_strCurrentDatabase = database->strName;
        theApp.m_strSaveDatabase = database->strName;
        Log(QStringLiteral("Database: ") + database->strName);
        LogEmpty();
        if (theApp.m_bStopRequested)
            break;
        Engine()->SaveDatabaseAsScript(database);
        Send(WM_RECOVERY_LOG);
        Repair().m_strCurrentDatabase.clear();
        theApp.m_pSaveDatabaseRef = database;
        theApp.m_pSaveTableRef = nullptr;
        Send(WM_RECOVERY_ITEM_SAVED);
        theApp.m_nTablesSaved += int(database->listTables.size());
    }
    CompleteFileSave();
}

void CRecoveryThread::CompleteFileSave()
{
    theApp.m_bSaveRequested = 0;
    const bool stopped = theApp.m_bStopRequested;
    if (!stopped)
        Log(kSaveCompleted + LogTimeStamp());
    theApp.m_strMessage.clear();
    if (stopped) {
        Log(kStopped + LogTimeStamp());
    } else {
        theApp.m_strDialogText2 = CompletionText();
        platform::RunOnGuiThread([] { Dialogs()->ShowMessageDialog(QStringLiteral("Save Complete")); });
        Send(WM_RECOVERY_LOG);
        if (theApp.m_bOpenFolderAfterSave && QDir(theApp.m_strDestFolder).exists()) {
            const QString folder = theApp.m_strDestFolder;
            platform::RunOnGuiThread([folder] { Shell()->Open(folder); });
        }
    }
    theApp.m_arrRowValues.clear();
    theApp.m_nSaveTarget = kSaveNone;
}
