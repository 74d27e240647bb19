// Preview paging over leaf pages that merge different numbers of pages, and the save job with its
// targets, its stop and its failures.
#include "JobHarness.h"

#include "ui/LumivaultView.h"
#include "tests/support/Fixtures.h"

#include <QPushButton>

using namespace jobtest;

namespace {

const QString kSep(62, QLatin1Char('-'));

} // namespace

TEST_F(JobTest, PreviousAndNextNeitherRepeatNorSkipRowsWhateverTheReaderMerged)
{
    // Records per leaf page: page 0 merges 0-3, 4 stands alone, 5 merges 5-7, 8 merges 8-9.
    engine.leafRecords = {30, 30, 30, 30, 120, 10, 10, 90, 5, 200};
    engine.MakeDatabases();
    TableInformation* table = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    CLumivaultView view;
    view.CreateTableTabs();
    QList<int> starts;
    target.onMessage = [&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
        if (msg == WM_RECOVERY_SHOW_PAGE && l == 0) {
            starts << theApp.m_nPageIndex;
            view.UpdateNextButton();
        }
    };
    RunJob([table](CRecoveryThread* t) { t->m_bTableJob = 1; t->m_posTable = table; });
    EXPECT_TRUE(view.m_btnNext->isEnabled());
    for (int i = 0; i < 4; ++i) {
        view.OnNext();
        CRecoveryThread::WaitForAll();
    }
    EXPECT_FALSE(view.m_btnNext->isEnabled());
    for (int i = 0; i < 4; ++i) {
        view.OnPrevious();
        CRecoveryThread::WaitForAll();
    }
    EXPECT_EQ(starts, (QList<int>{0, 4, 5, 8, 5, 4, 0}));
    EXPECT_EQ(target.pages, (QList<int>{120, 120, 110, 205, 110, 120, 120}));
    EXPECT_EQ(engine.readPages, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 6, 7, 4, 0, 1, 2, 3}));
    EXPECT_FALSE(view.m_btnPrevious->isEnabled());
    EXPECT_EQ(theApp.m_bReady.load(), 1);
}

TEST_F(JobTest, PagesOfAPartitionedTableAreReadThroughItsFiles)
{
    // The leaf list of a table stored in several files names positions in those files, so every
    // page of its preview, the first and the ones Next asks for, goes through the multi-file reader.
    engine.leafRecords = {120, 120, 120};
    engine.MakeDatabases();
    TableInformation* table = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    theApp.m_arrPartitionedTables = QStringList{table->strName};
    CLumivaultView view;
    view.CreateTableTabs();
    target.onMessage = [&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
        if (msg == WM_RECOVERY_SHOW_PAGE && l == 0)
            view.UpdateNextButton();
    };
    RunJob([table](CRecoveryThread* t) { t->m_bTableJob = 1; t->m_posTable = table; });
    for (int i = 0; i < 2; ++i) {
        view.OnNext();
        CRecoveryThread::WaitForAll();
    }
    theApp.m_arrPartitionedTables.clear();
    EXPECT_EQ(engine.calls.filter(QStringLiteral("PageFiles ")),
              (QStringList{QStringLiteral("PageFiles 0"), QStringLiteral("PageFiles 1"), QStringLiteral("PageFiles 2")}));
}

TEST_F(JobTest, MyIsamWindowsOfAHundredRecords)
{
    engine.myisamRecords = 250;
    engine.MakeDatabases();
    TableInformation* table = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    table->strEngine = QStringLiteral("MyISAM");
    CLumivaultView view;
    view.CreateTableTabs();
    QList<QPair<int, QString>> shown;  // rows and first record of each window
    target.onMessage = [&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
        if (msg == WM_RECOVERY_SHOW_PAGE && l == 0) {
            shown << qMakePair(int(theApp.m_pRepair->m_listPreviewCells.size()),
                               theApp.m_pRepair->m_listPreviewCells.value(0).strValue);
            view.UpdateNextButton();
        }
    };
    RunJob([table](CRecoveryThread* t) { t->m_bTableJob = 1; t->m_posTable = table; });
    view.OnNext();
    CRecoveryThread::WaitForAll();
    view.OnNext();
    CRecoveryThread::WaitForAll();
    EXPECT_FALSE(view.m_btnNext->isEnabled());
    view.OnPrevious();
    CRecoveryThread::WaitForAll();
    EXPECT_TRUE(view.m_btnNext->isEnabled());
    using P = QPair<int, QString>;
    EXPECT_EQ(shown, (QList<P>{P(100, "0"), P(100, "100"), P(50, "200"), P(100, "100")}));
}

TEST_F(JobTest, PagingIsIgnoredWhileAJobRuns)
{
    CLumivaultView view;
    view.CreateTableTabs();
    theApp.m_bReady = 0;
    theApp.m_nPageIndex = 2;
    theApp.m_nPageCount = 9;
    view.OnNext();
    view.OnPrevious();
    EXPECT_EQ(theApp.m_nPageIndex, 2);
    EXPECT_EQ(CRecoveryThread::RunningCount(), 0);
    theApp.m_bReady = 1;
}

class SaveJob : public JobTest {
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        engine.databases = {{QStringLiteral("shop"), {QStringLiteral("orders"), QStringLiteral("items")}},
                            {QStringLiteral("b"), {QStringLiteral("t1")}}};
        engine.MakeDatabases();
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/");
        theApp.m_bSaveRequested = 1;
    }
    void TearDown() override
    {
        EXPECT_EQ(theApp.m_bSaveRequested.load(), 0);
        EXPECT_EQ(theApp.m_nSaveTarget, 0);
        EXPECT_EQ(theApp.m_bReady.load(), 1);
        EXPECT_EQ(theApp.m_bStopRequested.load(), 0);
        EXPECT_TRUE(theApp.m_strServerPassword.isEmpty());
        JobTest::TearDown();
    }
};

TEST_F(SaveJob, CsvSaveStoppedInTheMiddle)
{
    engine.leafRecords = {10, 10};
    engine.onRead = [](int) {
        if (theApp.m_strSaveTable == QLatin1String("items"))
            theApp.m_bStopRequested = 1;
    };
    RunJob();
    EXPECT_EQ(target.Logs(),
              (QStringList{"", "Saving process started on", "", "Database: shop", kSep, "Saving Table:orders", "Columns :1",
                           "Total records saved: 20", kSep, "Saving Table:items", "Columns :1", "Total records saved: 10",
                           kSep, "Database: b", kSep, "Process stopped by user on"}));
    EXPECT_TRUE(target.lines.contains(QStringLiteral("COLLECT")));
    EXPECT_EQ(target.lines.filter(QStringLiteral("ITEM_SAVED")), (QStringList{"ITEM_SAVED orders", "ITEM_SAVED items"}));
    EXPECT_EQ(target.lines.filter(QStringLiteral("PROGRESS")),
              (QStringList{"PROGRESS 1 20", "PROGRESS 3 0", "PROGRESS 1 20", "PROGRESS 3 0"}));
    EXPECT_EQ(dialogs.shown, QStringList{"Save"});
    EXPECT_EQ(engine.calls.filter(QStringLiteral("Open")).size(), 2);
    EXPECT_EQ(engine.calls.filter(QStringLiteral("Close")).size(), 2);
}

TEST_F(SaveJob, ScriptSaveWritesEveryDatabaseAndSaysHowManyTables)
{
    dialogs.saveTarget = kSaveScript;
    RunJob();
    EXPECT_EQ(engine.calls.filter(QStringLiteral("Script")), (QStringList{"Script shop", "Script b"}));
    EXPECT_EQ(target.lines.filter(QStringLiteral("ITEM_SAVED")), (QStringList{"ITEM_SAVED shop", "ITEM_SAVED b"}));
    EXPECT_EQ(target.lines.filter(QStringLiteral("PROGRESS")), QStringList{"PROGRESS 1 2"});
    EXPECT_EQ(dialogs.shown, (QStringList{"Save", "Message Save Complete|\nSaving process completed.\n3 table(s) saved, 0 failed."}));
    EXPECT_TRUE(target.Logs().contains(QStringLiteral("Saving process completed on")));
}

TEST_F(SaveJob, TablesThatWereNotWrittenAreReportedNotTicked)
{
    engine.exportOpens = false;
    TableInformation* t1 = theApp.m_pRepair->m_listDatabases.back()->listTables.front().get();
    t1->strEngine = QStringLiteral("CSV");
    RunJob();
    const QStringList logs = target.Logs();
    EXPECT_TRUE(logs.contains(QStringLiteral("Table not saved: orders: its export file could not be opened")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Table not saved: t1: its storage engine \"CSV\" cannot be read")));
    EXPECT_TRUE(target.lines.filter(QStringLiteral("ITEM_SAVED")).isEmpty());
    EXPECT_FALSE(logs.filter(QStringLiteral("Total records saved")).size());
    EXPECT_EQ(dialogs.shown.last(), QStringLiteral("Message Save Complete|\nSaving process completed.\n0 table(s) saved, 3 failed."));
}

TEST_F(SaveJob, DestinationThatCannotBeMadeFailsEveryTable)
{
    theApp.m_strDestFolder = QStringLiteral("/proc/no-such-folder/out/");
    RunJob();
    EXPECT_TRUE(target.Logs().contains(QStringLiteral("The destination folder could not be created: /proc/no-such-folder/out/")));
    EXPECT_TRUE(engine.calls.filter(QStringLiteral("Open")).isEmpty());
    EXPECT_EQ(dialogs.shown.last(), QStringLiteral("Message Save Complete|\nSaving process completed.\n0 table(s) saved, 3 failed."));
}

TEST_F(SaveJob, ServerSaveUsesThePasswordOnlyWhileItRuns)
{
    dialogs.saveTarget = kSaveServer;
    RunJob();
    EXPECT_EQ(engine.calls, QStringList{"Server secret"});
    for (const QString& line : target.lines)
        EXPECT_FALSE(line.contains(QLatin1String("secret")));
    EXPECT_EQ(target.Kinds(), (QStringList{"ENABLE_FIND", "LOG", "PROGRESS", "LOG", "ENABLE_FIND", "PROGRESS"}));
    EXPECT_EQ(dialogs.shown.last(), QStringLiteral("Message Save Complete|\nSaving process completed."));
}

TEST_F(SaveJob, FailedConnectionLogsItsLine)
{
    dialogs.saveTarget = kSaveServer;
    engine.serverResult = 0;
    RunJob();
    EXPECT_EQ(target.lines, QStringList{"LOG \nUnable to establish the connection. Please verify login information."});
    EXPECT_EQ(theApp.m_bTablesFound, 1);
}

TEST_F(SaveJob, CancelledDialogWritesNothing)
{
    dialogs.saveAnswer = IDCANCEL;
    theApp.m_bTablesFound = 0;
    RunJob();
    EXPECT_TRUE(target.lines.isEmpty());
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_EQ(theApp.m_bTablesFound, 1);
}
