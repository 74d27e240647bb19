#pragma once
// A headless stand-in for the main window, scripted dialogs and a fake engine, to drive the job
// worker and check what it sends, in which order, and which dialogs it shows on which thread.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "jobs/JobServices.h"
#include "jobs/RecoveryThread.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Waits.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace jobtest {

inline bool OnGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Records every message as a short line: "LOG <text>", "RESET", "PROGRESS 1 5", ...
class RecordingTarget : public platform::WindowTarget {
public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override
    {
        EXPECT_TRUE(OnGuiThread());
        if (onMessage)
            onMessage(msg, w, l);
        switch (msg) {
        case WM_RECOVERY_LOG: lines << QStringLiteral("LOG ") + theApp.m_strMessage; break;
        case WM_RECOVERY_RESET: lines << QStringLiteral("RESET"); break;
        case WM_RECOVERY_ENABLE_FIND: lines << QStringLiteral("ENABLE_FIND %1").arg(l); break;
        case WM_RECOVERY_SCAN_DONE:
            lines << QStringLiteral("SCAN_DONE");
            theApp.m_bTreeEmpty = theApp.m_pRepair->m_listDatabases.empty() ? 1 : 0;
            break;
        case WM_RECOVERY_CLEAR_PREVIEW: lines << QStringLiteral("CLEAR_PREVIEW %1").arg(l); break;
        case WM_RECOVERY_SHOW_PAGE:
            lines << QStringLiteral("SHOW_PAGE %1").arg(l);
            if (l == 0) {
                pages << int(theApp.m_pRepair->m_listPreviewCells.size());
                theApp.m_pRepair->m_listPreviewCells.clear();
            }
            break;
        case WM_RECOVERY_SHOW_TEXT: lines << QStringLiteral("SHOW_TEXT ") + theApp.m_pRepair->m_strDefinitionText; break;
        case WM_RECOVERY_COLLECT_SELECTION:
            lines << QStringLiteral("COLLECT");
            theApp.m_pRepair->m_listSelected.clear();
            for (const auto& db : theApp.m_pRepair->m_listDatabases)
                theApp.m_pRepair->m_listSelected.append(db.get());
            break;
        case WM_RECOVERY_PROGRESS: lines << QStringLiteral("PROGRESS %1 %2").arg(w).arg(l); break;
        case WM_RECOVERY_ITEM_SAVED:
            // The window unticks a table named by record only when it was saved whole.
            if (theApp.m_pSaveTableRef && theApp.m_pSaveTableRef->nSaveOutcome != TableOutcome::Whole)
                lines << QStringLiteral("ITEM_KEPT %1").arg(theApp.m_pSaveTableRef->strName);
            else
                lines << QStringLiteral("ITEM_SAVED %1").arg(theApp.m_pSaveTableRef ? theApp.m_pSaveTableRef->strName
                                                                                     : theApp.m_strSaveDatabase);
            break;
        default: lines << QStringLiteral("MSG %1").arg(msg); break;
        }
        return 0;
    }
    // The log lines only, time stamps cut off after "on ".
    QStringList Logs() const
    {
        QStringList out;
        for (QString line : lines) {
            if (!line.startsWith(QLatin1String("LOG ")))
                continue;
            const qsizetype on = line.indexOf(QLatin1String(" on "));
            if (on >= 0)
                line = line.left(on + 3);
            out << line.mid(4);
        }
        return out;
    }
    QStringList Kinds() const
    {
        QStringList out;
        for (const QString& line : lines)
            out << line.section(QLatin1Char(' '), 0, 0);
        return out;
    }
    QStringList lines;
    QList<int> pages;  // cells shown per page
    std::function<void(platform::UINT, platform::WPARAM, platform::LPARAM)> onMessage;
};

// Dialogs that answer from a script and record what was shown, each on the GUI thread.
class ScriptedDialogs : public JobDialogs {
public:
    void ShowUserMessage() override { Note(QStringLiteral("UserMessage ") + theApp.m_dlgUserMessage.strCaption + QLatin1Char('|') + theApp.m_strMessage); }
    void ShowFileInUse() override { Note(QStringLiteral("FileInUse")); }
    bool Confirm(const QString& title) override { Note(QStringLiteral("Confirm ") + title); return confirmAnswer; }
    void ShowMessageDialog(const QString& caption) override { Note(QStringLiteral("Message ") + caption + QLatin1Char('|') + theApp.m_strDialogText2); }
    void ShowSaveResult(const QString& text, SaveResultKind kind) override
    {
        resultKind = kind;
        Note((kind == SaveResultKind::Whole ? QStringLiteral("Saved all|") : QStringLiteral("Saved not all|")) + text);
    }
    void ShowInstruction(int mode, bool warning) override
    {
        Note(QStringLiteral("Instruction %1").arg(mode));
        instructionText = theApp.m_strDialogText;
        instructionWarns = warning;
    }
    // The Stop question is open for as many more looks as stopQuestionLooks says; the last look
    // answers it, Yes when stopAnswer is set.
    bool StopQuestionOpen() override
    {
        EXPECT_TRUE(OnGuiThread());
        if (stopQuestionLooks <= 0)
            return false;
        if (--stopQuestionLooks == 0 && stopAnswer)
            theApp.m_bStopRequested = 1;
        ++stopQuestionSeen;
        return true;
    }
    int RunDataFolderDialog() override
    {
        Note(QStringLiteral("DataFolder"));
        if (dataFolderAnswers.isEmpty())
            return IDCANCEL;
        const int answer = dataFolderAnswers.takeFirst();
        if (answer == IDOK && onDataFolderOk)
            onDataFolderOk();
        return answer;
    }
    int RunDatabaseListDialog() override
    {
        Note(QStringLiteral("DatabaseList"));
        theApp.FreeDatabaseEntries();
        return databaseListAnswer;
    }
    // The first showing is answered saveAnswer; a save that returns to the dialog finds it
    // filled in with what was typed (noted) and is cancelled there.
    int RunSaveDialog(SaveDialogResult& result) override
    {
        if (!result.strHost.isEmpty()) {
            Note(QStringLiteral("Save again ") + result.strHost + QLatin1Char('|') + result.strUser + QLatin1Char('|') + result.strPassword);
            return IDCANCEL;
        }
        Note(QStringLiteral("Save"));
        if (saveAnswer == IDOK)
            theApp.m_nSaveTarget = saveTarget;
        result.strHost = QStringLiteral("localhost");
        result.strUser = QStringLiteral("root");
        result.strPassword = QStringLiteral("secret");
        return saveAnswer;
    }
    void Note(const QString& what)
    {
        EXPECT_TRUE(OnGuiThread()) << what.toStdString();
        shown << what;
    }
    QStringList shown;
    QString instructionText;
    bool instructionWarns = false;
    bool confirmAnswer = true;
    QList<int> dataFolderAnswers;
    std::function<void()> onDataFolderOk;
    int databaseListAnswer = IDOK;
    int saveAnswer = IDOK;
    quint8 saveTarget = kSaveCsv;
    SaveResultKind resultKind = SaveResultKind::Whole;  // of the last result shown
    int stopQuestionLooks = 0;
    bool stopAnswer = false;
    int stopQuestionSeen = 0;
};

// The engine as the jobs see it: databases, leaf pages of given record counts, the preview pages
// the test says the reader merged, the rows a save takes, and recorded calls.
class FakeEngine : public JobEngine {
public:
    void ResetRecoveredData() override { calls << QStringLiteral("Reset"); theApp.m_pRepair->ResetRecoveredData(); }
    void ListDatabaseFolders() override
    {
        calls << QStringLiteral("List");
        theApp.m_pRepair->m_bDatabasesFound = databasesFound ? 1 : 0;
    }
    void ReadFrmDefinitions() override { calls << QStringLiteral("Frm"); MakeDatabases(); }
    void ReadMySql8Dictionary() override { calls << QStringLiteral("Dict8"); MakeDatabases(); }
    void ReadViewDefinition(const QString& path) override
    {
        calls << QStringLiteral("View ") + path;
        theApp.m_pRepair->m_strDefinitionText = QStringLiteral("select 1");
    }
    void ReadTriggerDefinition(const QString& path) override
    {
        calls << QStringLiteral("Trigger ") + path;
        theApp.m_pRepair->m_strDefinitionText = QStringLiteral("begin\\nend");
        platform::SendMessage(theApp.m_pRepair->m_hWndMain, WM_RECOVERY_SHOW_TEXT, 0, 0);
    }
    void PrepareInnoDbTable(TableInformation* table) override
    {
        calls << QStringLiteral("Prepare ") + table->strName;
        MySqlRepair& r = *theApp.m_pRepair;
        r.m_arrColumns.clear();
        tempColInfo column;
        column.strName = QStringLiteral("id");
        r.m_arrColumns << column;
        r.m_arrLeafPages.clear();
        for (int i = 0; i < leafRecords.size(); ++i)
            r.m_arrLeafPages << quint64(100 + i);
        theApp.m_bPageSplit = 0;
        theApp.m_nPagePart = 0;
        theApp.m_arrPageParts.clear();
        theApp.m_nRecordTotal = 0;
        for (int n : leafRecords)
            theApp.m_nRecordTotal += n;
    }
    void PrepareInnoDbTableFiles(TableInformation* table) override { PrepareInnoDbTable(table); }
    void ReadInnoDbPage(quint32 page, TableInformation*) override
    {
        const int index = int(page) - 100;
        MySqlRepair& r = *theApp.m_pRepair;
        if (theApp.m_bSaveRequested) {
            readPages << index;
            if (onRead)
                onRead(index);
            r.m_nRecordCount += savedRecords.isEmpty() ? leafRecords.value(index) : savedRecords.value(index);
            r.m_nNonRowRecords += deleteMarked.value(index);
            return;
        }
        // A preview page: the pages the test says the reader merged from this one, reported as
        // the reader reports a merge (the pages pulled in, once for each page walked).
        const int merged = mergedPages.count(index) ? mergedPages.at(index) : 1;
        for (int k = index; k < index + merged; ++k) {
            readPages << k;
            for (int i = 0; i < leafRecords.value(k); ++i)
                r.m_listPreviewCells << DataInformation{QStringLiteral("id"), QString::number(k * 1000 + i)};
        }
        theApp.m_nPageCount = int(r.m_arrLeafPages.size());
        theApp.m_bPageSplit += merged - 1;
        for (int k = 0; k < merged && theApp.m_bPageSplit; ++k)
            theApp.m_arrPageParts << theApp.m_bPageSplit;
    }
    void ReadInnoDbPageFiles(quint32 page, TableInformation* table) override
    {
        calls << QStringLiteral("PageFiles ") + QString::number(int(page) - 100);
        ReadInnoDbPage(page, table);
    }
    // A MyISAM table of myisamRecords records, each 10 bytes long in the data file.
    void RecoverMyIsamTable(TableInformation* table) override
    {
        calls << QStringLiteral("MyIsam ") + table->strName;
        if (theApp.m_bSaveRequested)
            return;
        theApp.m_nPreviewRecordsLeft = myisamRecords;
        theApp.m_nRecordTotal = myisamRecords;
        const qint64 first = myisamRecords > 100 ? 100 : myisamRecords;
        if (myisamRecords > 100)
            theApp.m_pRepair->m_arrLeafPages << 0;
        ReadMyIsamRecords(first, table, 0);
    }
    void ReadMyIsamRecords(qint64 count, TableInformation*, qint64 position) override
    {
        MySqlRepair& r = *theApp.m_pRepair;
        r.m_listPreviewCells.clear();
        const qint64 firstRecord = position / 10;
        for (qint64 i = 0; i < count && firstRecord + i < myisamRecords; ++i)
            r.m_listPreviewCells << DataInformation{QStringLiteral("id"), QString::number(firstRecord + i)};
        theApp.m_nMyIsamNextPos = position + count * 10;
    }
    // The Repair's look at a table: the result the test names for it, else whole.
    void CheckTableFiles(TableInformation* table) override
    {
        calls << QStringLiteral("Check ") + table->strName;
        const auto found = checkFinds.find(table->strName);
        if (found != checkFinds.end())
            NoteTableProblem(table, found->second.first, found->second.second);
    }
    void SaveDatabaseAsScript(MySqlInfo* database) override
    {
        calls << QStringLiteral("Script ") + database->strName;
        if (onScript)
            onScript(database);
    }
    int SaveToServer() override
    {
        calls << QStringLiteral("Server ") + theApp.m_strServerPassword;
        theApp.m_pRepair->m_serverFailure = {};
        if (!serverResult)
            theApp.m_pRepair->m_serverFailure = {QStringLiteral("Connection Failed"), serverFailure, QString()};
        if (onServer)
            onServer();
        return serverResult;
    }
    bool OpenExport(quint8 target, TableInformation* table) override
    {
        calls << QStringLiteral("Open %1 %2").arg(target).arg(table->strName);
        return exportOpens;
    }
    void CloseExport(quint8 target, TableInformation* table) override
    {
        calls << QStringLiteral("Close %1 %2").arg(target).arg(table->strName);
    }

    void MakeDatabases()
    {
        for (const auto& wanted : databases) {
            auto db = std::make_unique<MySqlInfo>();
            db->strName = wanted.first;
            for (const QString& name : wanted.second) {
                auto table = std::make_unique<TableInformation>();
                table->strName = name;
                table->strEngine = QStringLiteral("innodb");
                table->nColumnCount = 1;
                db->arrTableNames << name;
                db->listTables.push_back(std::move(table));
            }
            theApp.m_pRepair->m_listDatabases.push_back(std::move(db));
        }
    }

    QStringList calls;
    QList<int> readPages;
    bool databasesFound = true;
    bool exportOpens = true;
    int serverResult = 1;
    QString serverFailure = QStringLiteral("\nUnable to establish the connection. Please verify login information.");
    std::vector<std::pair<QString, QStringList>> databases{{QStringLiteral("shop"), {QStringLiteral("orders"), QStringLiteral("items")}}};
    QList<int> leafRecords{10};
    std::map<QString, std::pair<TableOutcome, QString>> checkFinds;  // table -> what the Repair's look finds
    std::map<int, int> mergedPages;  // preview: first leaf page -> pages the reader merged from it
    QList<int> savedRecords;         // save: rows each leaf gives the target; empty for all of leafRecords
    QList<int> deleteMarked;         // save: records of each leaf marked deleted
    qint64 myisamRecords = 0;
    std::function<void(int)> onRead;
    std::function<void(MySqlInfo*)> onScript;
    std::function<void()> onServer;
};

// Resets the shared state and installs the stand-ins for one test.
class JobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theApp.m_pRepair->ResetRecoveredData();
        theApp.m_bReady = 1;
        theApp.m_bStopRequested = 0;
        theApp.m_bSaveRequested = 0;
        theApp.m_bTreeEmpty = 0;
        theApp.m_bFolderMode = 1;
        theApp.m_nServerKind = 5;
        theApp.m_arrServices.clear();
        theApp.m_arrPartitionedTables.clear();
        theApp.m_bPageRequest = 0;
        theApp.m_nSaveTarget = 0;
        theApp.m_bOpenFolderAfterSave = 0;
        theApp.m_strServerPassword.clear();
        theApp.m_pMainWnd = &target;
        theApp.m_pRepair->m_hWndMain = &target;
        theApp.m_pRepair->m_hWndNotify = nullptr;
        SetJobDialogs(&dialogs);
        SetJobEngine(&engine);
    }
    void TearDown() override
    {
        testsupport::WaitForJobs("the job a test left running");
        SetJobDialogs(nullptr);
        SetJobEngine(nullptr);
        theApp.m_pMainWnd = nullptr;
        theApp.m_pRepair->m_hWndMain = nullptr;
        theApp.m_pRepair->m_hWndNotify = nullptr;
        theApp.m_pRepair->ResetRecoveredData();
    }
    // Runs one job to its end, the way every creator starts one.
    void RunJob(const std::function<void(CRecoveryThread*)>& prepare = {})
    {
        CRecoveryThread* thread = CRecoveryThread::Create();
        theApp.m_pRecoveryThread = thread;
        thread->m_hWndTarget = &target;
        if (prepare)
            prepare(thread);
        theApp.m_bReady = 0;
        thread->Resume();
        testsupport::WaitForJobs("the job");
    }

    RecordingTarget target;
    ScriptedDialogs dialogs;
    FakeEngine engine;
};

} // namespace jobtest
