// Preview paging over leaf pages that merge different numbers of pages, and the save job with its
// targets, its stop and its failures.
#include "JobHarness.h"

#include "ui/LumivaultView.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Waits.h"

#include <QDir>
#include <QPushButton>

using namespace jobtest;

namespace {

// The separator the log writes between blocks; 62 dashes, matched as a whole log line in the
// expected logs below.
const QString kSep(62, QLatin1Char('-'));

} // namespace

TEST_F(JobTest, PreviousAndNextNeitherRepeatNorSkipRowsWhateverTheReaderMerged)
{
    // Records per leaf page: page 0 merges 0-3, 4 stands alone, 5 merges 5-7, 8 merges 8-9.
    engine.leafRecords = {30, 30, 30, 30, 120, 10, 10, 90, 5, 200};
    // Each entry maps a first leaf page to how many pages the fake reader merges from it, so the
    // shown pages hold 30*4=120, 120, 10+10+90=110 and 5+200=205 rows.
    engine.mergedPages = {{0, 4}, {4, 1}, {5, 3}, {8, 2}};
    // JobTest's SetUp builds no databases, so the table this preview job reads is made here before
    // it is looked up.
    engine.MakeDatabases();
    // The first table of the first database, shop.orders, is the one the preview job opens.
    TableInformation* table = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    CLumivaultView view;
    view.CreateTableTabs();
    QList<int> starts;
    // The hook runs before RecordingTarget counts and clears the page's cells, so the page index
    // recorded here is the one just shown, and UpdateNextButton sees the state that page left.
    target.onMessage = [&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
        if (msg == WM_RECOVERY_SHOW_PAGE && l == 0) {
            starts << theApp.m_nPageIndex;
            view.UpdateNextButton();
        }
    };
    // A table job on one table makes RunJob read its first preview page and return once that job
    // has ended.
    RunJob([table](CRecoveryThread* t) { t->m_bTableJob = 1; t->m_posTable = table; });
    // After the first merged page (leaves 0-3) more leaf pages remain, so Next must be on.
    EXPECT_TRUE(view.m_btnNext->isEnabled());
    // Four presses but only three new pages, 4, 5 and 8: the fourth press, made with 8 the last
    // page, must start no job, as starts and pages show.
    for (int i = 0; i < 4; ++i) {
        view.OnNext();
        testsupport::WaitForJobs("the next preview page");
    }
    EXPECT_FALSE(view.m_btnNext->isEnabled());
    // The walk back mirrors the walk forward: three pages, 5, 4 and 0, and one press at the first
    // page that brings nothing.
    for (int i = 0; i < 4; ++i) {
        view.OnPrevious();
        testsupport::WaitForJobs("the previous preview page");
    }
    // Each page starts right after the last row of the one before and Previous lands on the same
    // starts it left, so no row is shown twice on one page or skipped.
    EXPECT_EQ(starts, (QList<int>{0, 4, 5, 8, 5, 4, 0}));
    // Rows per shown page, from the merges: 4 leaves of 30, then 120, then 10+10+90, then 5+200,
    // and the same sums again going back.
    EXPECT_EQ(target.pages, (QList<int>{120, 120, 110, 205, 110, 120, 120}));
    // Every leaf is read exactly once per page shown: forward 0 to 9 once, then back 5-7, 4 and
    // 0-3, with 8 and 9 not read again.
    EXPECT_EQ(engine.readPages, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 6, 7, 4, 0, 1, 2, 3}));
    // Back on page 0 there is nothing before it, so Previous goes off.
    EXPECT_FALSE(view.m_btnPrevious->isEnabled());
    // Once the last paging job ends the application is ready again for the next command.
    EXPECT_EQ(theApp.m_bReady.load(), 1);
}

TEST_F(JobTest, PagesOfAPartitionedTableAreReadThroughItsFiles)
{
    // The leaf list of a table stored in several files names positions in those files, so every
    // page of its preview, the first and the ones Next asks for, goes through the multi-file reader.
    engine.leafRecords = {120, 120, 120};
    engine.MakeDatabases();
    TableInformation* table = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    // Naming the table in m_arrPartitionedTables makes its leaf positions point into several
    // files, which must switch the preview to ReadInnoDbPageFiles.
    theApp.m_arrPartitionedTables = QStringList{table->strName};
    CLumivaultView view;
    view.CreateTableTabs();
    // Only the Next button needs updating here; without it OnNext would find Next off and read
    // nothing more.
    target.onMessage = [&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
        if (msg == WM_RECOVERY_SHOW_PAGE && l == 0)
            view.UpdateNextButton();
    };
    RunJob([table](CRecoveryThread* t) { t->m_bTableJob = 1; t->m_posTable = table; });
    for (int i = 0; i < 2; ++i) {
        view.OnNext();
        testsupport::WaitForJobs("the next preview page");
    }
    // SetUp also clears the list, but it is emptied as soon as the jobs are done so no later step
    // in this test sees the table as partitioned.
    theApp.m_arrPartitionedTables.clear();
    // Three leaves of 120 records, one page each: the first page and two Next presses each go
    // through the multi-file reader, one call per leaf.
    EXPECT_EQ(engine.calls.filter(QStringLiteral("PageFiles ")),
              (QStringList{QStringLiteral("PageFiles 0"), QStringLiteral("PageFiles 1"), QStringLiteral("PageFiles 2")}));
}

TEST_F(JobTest, MyIsamWindowsOfAHundredRecords)
{
    // 250 records of 10 bytes in the fake data file make windows of 100, 100 and 50 rows.
    engine.myisamRecords = 250;
    engine.MakeDatabases();
    TableInformation* table = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    // Any engine name other than InnoDB would do for the save, but MyISAM sends the preview
    // through RecoverMyIsamTable and ReadMyIsamRecords.
    table->strEngine = QStringLiteral("MyISAM");
    CLumivaultView view;
    view.CreateTableTabs();
    QList<QPair<int, QString>> shown;  // rows and first record of each window
    // Cell count and the first record's value are taken before RecordingTarget clears the cells,
    // giving each window's size and where it starts.
    target.onMessage = [&](platform::UINT msg, platform::WPARAM, platform::LPARAM l) {
        if (msg == WM_RECOVERY_SHOW_PAGE && l == 0) {
            shown << qMakePair(int(theApp.m_pRepair->m_listPreviewCells.size()),
                               theApp.m_pRepair->m_listPreviewCells.value(0).strValue);
            view.UpdateNextButton();
        }
    };
    RunJob([table](CRecoveryThread* t) { t->m_bTableJob = 1; t->m_posTable = table; });
    // The fake reads from byte position / 10, so the window after the first starts at record 1000
    // / 10 = 100.
    view.OnNext();
    testsupport::WaitForJobs("the next preview page");
    view.OnNext();
    testsupport::WaitForJobs("the next preview page");
    // After the window of records 200 to 249 there are no records left, so Next goes off.
    EXPECT_FALSE(view.m_btnNext->isEnabled());
    view.OnPrevious();
    testsupport::WaitForJobs("the previous preview page");
    // Going back to records 100 to 199 leaves records after it, so Next is on again.
    EXPECT_TRUE(view.m_btnNext->isEnabled());
    using P = QPair<int, QString>;
    // The last window holds 250 - 200 = 50 rows; Previous shows 100 rows from 100 again, not rows
    // counted from the short window.
    EXPECT_EQ(shown, (QList<P>{P(100, "0"), P(100, "100"), P(50, "200"), P(100, "100")}));
}

TEST_F(JobTest, PagingIsIgnoredWhileAJobRuns)
{
    CLumivaultView view;
    view.CreateTableTabs();
    // m_bReady 0 stands for a job still running, so the paging handlers must do nothing.
    theApp.m_bReady = 0;
    theApp.m_nPageIndex = 2;
    theApp.m_nPageCount = 9;
    view.OnNext();
    view.OnPrevious();
    // Neither press moved the page index, and no thread was started for it.
    EXPECT_EQ(theApp.m_nPageIndex, 2);
    EXPECT_EQ(CRecoveryThread::RunningCount(), 0);
    // The ready flag is put back to 1 so the fixture's TearDown wait and later tests start from a
    // ready state.
    theApp.m_bReady = 1;
}

// Every save test runs on two databases, shop with orders and items and b with t1, three tables in
// all, and checks in TearDown that the save left every job flag cleared.
class SaveJob : public JobTest {
protected:
    void SetUp() override
    {
        JobTest::SetUp();
        // These two databases replace the single default one from FakeEngine before MakeDatabases
        // builds them.
        engine.databases = {{QStringLiteral("shop"), {QStringLiteral("orders"), QStringLiteral("items")}},
                            {QStringLiteral("b"), {QStringLiteral("t1")}}};
        engine.MakeDatabases();
        // A fresh folder per test, with a trailing slash that FilesAreIn removes through
        // QDir::cleanPath.
        theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/");
        // With this flag set RunJob runs a save, and FakeEngine's ReadInnoDbPage takes its save
        // branch instead of building preview cells.
        theApp.m_bSaveRequested = 1;
    }
    // The line under a file save's headline: where the files are; for scripts then the line of the
    // order that loads them.
    QString FilesAreIn() const
    {
        // For scripts the text from the second line on of what FilesWrittenWhere gives is
        // appended, so a file save's expected text needs no copy of that line.
        return QStringLiteral("\nThe files are in ") + QDir::cleanPath(theApp.m_strDestFolder)
            + (dialogs.saveTarget == kSaveScript ? QLatin1Char('\n') + FilesWrittenWhere({}, true).section(QLatin1Char('\n'), 1) : QString());
    }
    void TearDown() override
    {
        // A finished or stopped save must clear the request, target, stop flag and typed password,
        // and leave the application ready.
        EXPECT_EQ(theApp.m_bSaveRequested.load(), 0);
        EXPECT_EQ(theApp.m_nSaveTarget, 0);
        EXPECT_EQ(theApp.m_bReady.load(), 1);
        EXPECT_EQ(theApp.m_bStopRequested.load(), 0);
        EXPECT_TRUE(theApp.m_strServerPassword.isEmpty());
        JobTest::TearDown();
    }
};

TEST_F(SaveJob, CsvSaveStoppedInTheMiddleUnticksOnlyTheTablesWrittenWhole)
{
    // Two leaves of 10 records make each table 20 records, the 20 in the expected log and progress
    // lines.
    engine.leafRecords = {10, 10};
    // The stop is raised on the first leaf read of items, so items keeps 10 of its 20 rows and t1
    // is never begun.
    engine.onRead = [](int) {
        if (theApp.m_strSaveTable == QLatin1String("items"))
            theApp.m_bStopRequested = 1;
    };
    RunJob();
    EXPECT_EQ(target.Logs(),
              (QStringList{"", "Saving process started on", "", "Database: shop", kSep, "Saving Table:orders", "Columns :1",
                           "Total records saved: 20", kSep, "Saving Table:items", "Columns :1",
                           "Table saved in part: items: the save was stopped after 10 of its 20 rows", kSep, "Database: b", kSep,
                           "Table not saved: t1: the save ended before it reached this table", "Process stopped by user on"}));
    EXPECT_TRUE(target.lines.contains(QStringLiteral("COLLECT")));
    // orders, saved whole, is the only table the window unticks; items is cut and t1 never
    // reached.
    EXPECT_EQ(target.lines.filter(QStringLiteral("ITEM_SAVED")), QStringList{"ITEM_SAVED orders"});
    // One start and one end progress pair for each table begun, orders and items; t1 gets none.
    EXPECT_EQ(target.lines.filter(QStringLiteral("PROGRESS")),
              (QStringList{"PROGRESS 1 20", "PROGRESS 3 0", "PROGRESS 1 20", "PROGRESS 3 0"}));
    EXPECT_EQ(dialogs.shown, (QStringList{"Save", "Saved not all|\nSaving process stopped by user." + FilesAreIn()
                                                      + "\n1 table(s) saved whole, 1 saved in part, 1 not saved.\n\nNot saved:\n"
                                                        "b.t1: the save ended before it reached this table\n\n"
                                                        "Saved in part:\nshop.items: the save was stopped after 10 of its 20 rows"}));
    // A stopped save is reported as Stopped even though one table was saved whole.
    EXPECT_EQ(dialogs.resultKind, SaveResultKind::Stopped);
    // The first table's file is opened once before the save, to learn whether the target writes.
    EXPECT_EQ(engine.calls.filter(QStringLiteral("Open")), (QStringList{"Open 2 orders", "Open 2 orders", "Open 2 items"}));
    // Each Open is matched by one Close, the trial open included.
    EXPECT_EQ(engine.calls.filter(QStringLiteral("Close")).size(), 3);
}

// A Stop in the middle of items, in every target: the result names the table cut short with the
// rows written and the table never reached, both counted failed; the table saved before is whole.
TEST_F(SaveJob, StopNamesTheTableItCutAndEveryTableNotReachedInEveryTarget)
{
    const QString cut = QStringLiteral("the save was stopped after 10 of its 20 rows");
    // The writers of the script and the server are the engine's; here they leave what the engine
    // leaves: orders whole, items cut, t1 with the mark every table carries until it is begun.
    const auto writeUntilStop = [](MySqlInfo* database) {
        // The stop flag is checked before each table, so after items sets it the loop ends before
        // any later table.
        for (const auto& table : database->listTables) {
            if (theApp.m_bStopRequested)
                break;
            ResetTableOutcome(table.get());
            if (table->strName == QLatin1String("items")) {
                // The rows judged, 10 of 20, are what gives items the cut reason named in cut.
                JudgeSavedRows(table.get(), 20, 10, 0, true);
                theApp.m_bStopRequested = 1;
            }
        }
    };
    engine.onScript = writeUntilStop;
    // For the server the fake collects the selection, marks every selected table failed with the
    // not-reached reason, then writes only the first database, shop.
    engine.onServer = [this, writeUntilStop] {
        platform::SendMessage(&target, WM_RECOVERY_COLLECT_SELECTION, 0, 0);
        for (MySqlInfo* database : theApp.m_pRepair->m_listSelected)
            for (const auto& table : database->listTables) {
                ResetTableOutcome(table.get());
                NoteTableProblem(table.get(), TableOutcome::Failed, QString::fromLatin1(kSaveEndedBefore));
            }
        // Only shop is written, so t1 in b keeps the failed mark set just above.
        writeUntilStop(theApp.m_pRepair->m_listSelected.front());
    };
    engine.leafRecords = {10, 10};
    engine.onRead = [](int) {
        if (theApp.m_strSaveTable == QLatin1String("items"))
            theApp.m_bStopRequested = 1;
    };
    // The same stop is run for each of the five targets, each run being a full save with its own
    // dialog and log.
    for (const quint8 saveTarget : {kSaveCsv, kSaveHtml, kSaveXls, kSaveScript, kSaveServer}) {
        SCOPED_TRACE(int(saveTarget));
        dialogs.saveTarget = saveTarget;
        dialogs.shown.clear();
        target.lines.clear();
        // Each run starts from a fresh request and a cleared stop, since the run before ended
        // both.
        theApp.m_bSaveRequested = 1;
        theApp.m_bStopRequested = 0;
        RunJob();
        // Server saves write no files, so their result has no line naming a folder.
        EXPECT_EQ(dialogs.shown.value(1), QStringLiteral("Saved not all|\nSaving process stopped by user.")
                      + (saveTarget == kSaveServer ? QString() : FilesAreIn())
                      + QStringLiteral("\n1 table(s) saved whole, 1 saved in part, 1 not saved.\n\nNot saved:\nb.t1: the save ended before it reached this table"
                                       "\n\nSaved in part:\nshop.items: ") + cut);
        EXPECT_EQ(dialogs.resultKind, SaveResultKind::Stopped);
        const QStringList logs = target.Logs();
        EXPECT_TRUE(logs.contains(QStringLiteral("Table saved in part: items: ") + cut)) << logs.join('\n').toStdString();
        EXPECT_TRUE(logs.contains(QStringLiteral("Table not saved: t1: the save ended before it reached this table")));
        EXPECT_EQ(logs.last(), QStringLiteral("Process stopped by user on"));
        EXPECT_EQ(target.lines.filter(QStringLiteral("ITEM_SAVED")), QStringList{"ITEM_SAVED orders"});
    }
}

TEST_F(SaveJob, TablesWithFewerRowsThanTheirFilesHoldAreWarningsOrFailures)
{
    // Each case gives rows per leaf written, records per leaf marked deleted, the expected result
    // text, how many tables are unticked and the result kind.
    const struct {
        QList<int> saved;
        QList<int> deleteMarked;
        const char* dialog;
        int unticked;
        SaveResultKind kind;
    } cases[] = {
        {{10, 10}, {0, 0}, "Saved all|\nSaving process completed.\n3 table(s) saved whole, 0 not saved.", 3, SaveResultKind::Whole},
        // Records marked deleted are no rows: 15 written of 20 records with 5 deleted is whole.
        {{10, 5}, {0, 5}, "Saved all|\nSaving process completed.\n3 table(s) saved whole, 0 not saved.", 3, SaveResultKind::Whole},
        {{10, 5}, {0, 0},
         "Saved not all|\nSaving process completed.\n0 table(s) saved whole, 3 saved in part, 0 not saved.\n\n"
         "Saved in part:\nshop.orders: only 15 of its 20 rows could be read\nshop.items: only 15 of its 20 rows could be read\n"
         "b.t1: only 15 of its 20 rows could be read",
         0, SaveResultKind::Warnings},
        {{0, 0}, {0, 0},
         "Saved not all|\nSaving process completed.\n0 table(s) saved whole, 3 not saved.\n\nNot saved:\nshop.orders: none of its 20 rows "
         "could be read\nshop.items: none of its 20 rows could be read\nb.t1: none of its 20 rows could be read",
         0, SaveResultKind::Failed},
    };
    // Two leaves of 10 make 20 records per table, the count each case's text names.
    engine.leafRecords = {10, 10};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        // Rows each leaf gives the target; with {10, 5} a table writes 15 of its 20 records.
        engine.savedRecords = c.saved;
        engine.deleteMarked = c.deleteMarked;
        target.lines.clear();
        dialogs.shown.clear();
        theApp.m_bSaveRequested = 1;
        RunJob();
        const QString dialog = QString::fromUtf8(c.dialog);
        // The headline ends at the first newline after the one that follows the bar, so FilesAreIn
        // goes right after "Saving process completed.".
        const qsizetype headline = dialog.indexOf(QLatin1Char('\n'), dialog.indexOf(QLatin1Char('|')) + 2);
        EXPECT_EQ(dialogs.shown.value(1), dialog.left(headline) + FilesAreIn() + dialog.mid(headline));
        EXPECT_EQ(dialogs.resultKind, c.kind);
        // Only tables saved whole are unticked; the others come out as ITEM_KEPT lines, which this
        // filter does not count.
        EXPECT_EQ(target.lines.filter(QStringLiteral("ITEM_SAVED")).size(), c.unticked);
    }
}

TEST_F(SaveJob, ScriptSaveCountsEachTableByWhatTheWriterDidWithIt)
{
    // Script saves are written by the engine's writer, so each table's outcome is what onScript
    // leaves on it.
    dialogs.saveTarget = kSaveScript;
    // The writer takes orders whole, items with a warning, and never reaches t1.
    engine.onScript = [](MySqlInfo* database) {
        for (const auto& table : database->listTables) {
            if (table->strName == QLatin1String("t1"))
                continue;
            ResetTableOutcome(table.get());
            if (table->strName == QLatin1String("items"))
                NoteTableProblem(table.get(), TableOutcome::Damaged, QString::fromLatin1(kDamagedRecordsSkipped));
        }
    };
    RunJob();
    EXPECT_EQ(engine.calls.filter(QStringLiteral("Script")), (QStringList{"Script shop", "Script b"}));
    EXPECT_EQ(target.lines.filter(QStringLiteral("ITEM_SAVED")), QStringList{"ITEM_SAVED orders"});
    // A script save sends a single progress line, unlike the start and end pair each CSV table
    // gets.
    EXPECT_EQ(target.lines.filter(QStringLiteral("PROGRESS")), QStringList{"PROGRESS 1 2"});
    EXPECT_EQ(dialogs.shown,
              (QStringList{"Save", "Saved not all|\nSaving process completed." + FilesAreIn()
                                       + "\n1 table(s) saved whole, 1 saved with warnings, 1 not saved."
                                         "\n\nNot saved:\nb.t1: the save ended before it reached this table\n\nSaved with warnings:\n"
                                         "shop.items: damaged records were skipped (the log says where)"}));
    const QStringList logs = target.Logs();
    EXPECT_TRUE(logs.contains(QStringLiteral("Table not saved: t1: the save ended before it reached this table")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Saving process completed on")));
}

TEST_F(SaveJob, ViewsAndTriggersAreCountedAndEachViewNotMadeIsNamed)
{
    // View and trigger counts are set on shop only; database b gets none of them.
    dialogs.saveTarget = kSaveScript;
    // The writer makes two views of shop and leaves one out, makes one trigger and leaves one of
    // items out (named on items, as a trigger's reasons are).
    engine.onScript = [](MySqlInfo* database) {
        for (const auto& table : database->listTables) {
            ResetTableOutcome(table.get());
            if (table->strName == QLatin1String("items"))
                NoteTableProblem(table.get(), TableOutcome::Damaged, QStringLiteral("trigger tr_i left out: its body is not one statement"));
        }
        // Only shop gets views and triggers; b's table t1 was still reset and is counted whole.
        if (database->strName != QLatin1String("shop"))
            return;
        database->nViewsSaved = 2;
        database->nTriggersSaved = 1;
        database->nTriggersNotSaved = 1;
        database->listViewsNotSaved = {{QStringLiteral("v gone"), QStringLiteral("left out: it reads `shop`.`t9`, a table not ticked for this save")}};
        database->listMadeByOneKind = {{QStringLiteral("trigger tr_gb"),
                                        QStringLiteral("MariaDB cannot make it: its client's character set gb18030 is none MariaDB has")},
                                       {QStringLiteral("foreign key fk gb"),
                                        QStringLiteral("MariaDB cannot make it: its table `g` is one MariaDB cannot make")}};
    };
    RunJob();
    // Views and triggers get their own count lines, and views not made and things one kind of
    // server cannot make are listed after the tables with warnings.
    EXPECT_EQ(dialogs.shown.value(1), "Saved not all|\nSaving process completed." + FilesAreIn()
                                          + "\n2 table(s) saved whole, 1 saved with warnings, 0 not saved.\n"
                                            "2 view(s) saved, 1 not saved.\n1 trigger(s) saved, 1 not saved.\n\n"
                                            "Saved with warnings:\nshop.items: trigger tr_i left out: its body is not one statement\n\n"
                                            "Views not saved:\nshop.v gone: left out: it reads `shop`.`t9`, a table not ticked for this save\n\n"
                                            "Saved, but one kind of server cannot make them (a table's file makes nothing there; a view, "
                                            "trigger or foreign key is last in its file, after everything both kinds make, and a load into that kind stops at "
                                            "the first of them):\ntrigger shop.tr_gb: MariaDB cannot make it: its client's character set gb18030 is "
                                            "none MariaDB has\nforeign key shop.fk gb: MariaDB cannot make it: its table `g` is one MariaDB "
                                            "cannot make");
    // A warning on one table makes the kind Warnings even though no table failed.
    EXPECT_EQ(dialogs.resultKind, SaveResultKind::Warnings);
    EXPECT_TRUE(target.Logs().contains(QStringLiteral("View not saved: shop.v gone: left out: it reads `shop`.`t9`, a table not ticked for this save")))
        << target.Logs().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SaveJob, ATargetThatCannotWriteSaysSoBeforeItStarts)
{
    // The export writer cannot open a file yet, or the destination does not exist.
    const struct {
        bool exportOpens;
        QString destination;
        const char* why;
    } cases[] = {
        {false, {}, "CSV files could not be opened for writing"},
        {true, QStringLiteral("/proc/no-such-folder/out/"), "the destination folder could not be created: /proc/no-such-folder/out/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        engine.exportOpens = c.exportOpens;
        // The first case keeps the fresh folder from SetUp, so only the failing writer stops that
        // save.
        if (!c.destination.isEmpty())
            theApp.m_strDestFolder = c.destination;
        engine.calls.clear();
        dialogs.shown.clear();
        target.lines.clear();
        theApp.m_bSaveRequested = 1;
        // The failure count is reset because the loop runs a save per case and each must count its
        // own three tables.
        theApp.m_nTablesFailed = 0;
        RunJob();
        // Nothing past the Save dialog is shown except the error box; no result dialog follows.
        EXPECT_EQ(dialogs.shown, (QStringList{"Save", QStringLiteral("UserMessage Error|\nNothing was saved: %1.").arg(QLatin1String(c.why))}));
        EXPECT_TRUE(target.Logs().contains(QStringLiteral("Nothing was saved: ") + QLatin1String(c.why)));
        // The check happens before any table is prepared, so no rows are read.
        EXPECT_TRUE(engine.calls.filter(QStringLiteral("Prepare")).isEmpty());
        EXPECT_TRUE(target.lines.filter(QStringLiteral("ITEM_SAVED")).isEmpty());
        // All three tables, none begun, count as failed.
        EXPECT_EQ(theApp.m_nTablesFailed, 3);
    }
}

TEST_F(SaveJob, TablesOfAnEngineNoReaderReadsAreNotSaved)
{
    // t1, the only table of b, gets an engine no reader reads; its display name Aria appears in
    // the log reason.
    TableInformation* t1 = theApp.m_pRepair->m_listDatabases.back()->listTables.front().get();
    t1->strEngine = QStringLiteral("aria");
    t1->strEngineName = QStringLiteral("Aria");
    RunJob();
    EXPECT_TRUE(target.Logs().contains(QStringLiteral("Table not saved: t1: rows of the Aria storage engine cannot be read yet")));
    EXPECT_FALSE(target.lines.contains(QStringLiteral("ITEM_SAVED t1")));
    // The two InnoDB tables of shop are still saved whole; only t1 is left out.
    EXPECT_TRUE(dialogs.shown.last().startsWith(QStringLiteral("Saved not all|\nSaving process completed.") + FilesAreIn()
                                                + QStringLiteral("\n2 table(s) saved whole, 1 not saved.")));
}

TEST_F(SaveJob, ServerSaveUsesThePasswordOnlyWhileItRuns)
{
    dialogs.saveTarget = kSaveServer;
    RunJob();
    // The password typed in the Save dialog reaches the server writer, and the fake's SaveToServer
    // is the only engine call a server save makes here.
    EXPECT_EQ(engine.calls, QStringList{"Server secret"});
    // No message sent to the window may carry the password.
    for (const QString& line : target.lines)
        EXPECT_FALSE(line.contains(QLatin1String("secret")));
    // The whole window traffic of a server save: find off, a log, a progress, a closing log, find
    // on and a last progress.
    EXPECT_EQ(target.Kinds(), (QStringList{"ENABLE_FIND", "LOG", "PROGRESS", "LOG", "ENABLE_FIND", "PROGRESS"}));
    // Without an onServer hook the fake writer marks no table, so the result counts none saved and
    // none failed.
    EXPECT_EQ(dialogs.shown.last(), QStringLiteral("Saved all|\nSaving process completed.\n0 table(s) saved whole, 0 not saved.")) << qPrintable(dialogs.shown.last());
}

// The result names each database the server took on one line, as the tables are named, and says
// one kept its own name whatever characters that name holds.
TEST_F(SaveJob, ServerSaveNamesTheDatabasesItWroteOnOneLine)
{
    // A tab in a database name checks that the result prints it escaped, as r\tb, keeping each
    // database on one line.
    theApp.m_pRepair->m_listDatabases.back()->strName = QStringLiteral("r\tb");
    dialogs.saveTarget = kSaveServer;
    engine.onServer = [this] {
        platform::SendMessage(&target, WM_RECOVERY_COLLECT_SELECTION, 0, 0);
        theApp.m_pRepair->m_strServerWrittenInto = QStringLiteral("the server");
        MySqlInfo* shop = theApp.m_pRepair->m_listSelected.at(0);
        shop->strSavedAs = QStringLiteral("shop1");
        shop->strSavedAsWhy = QStringLiteral("because shop exists");
        theApp.m_pRepair->m_listSelected.at(1)->strSavedAs = QStringLiteral("r\tb");
    };
    RunJob();
    // A database saved under another name gives that name and its reason; one saved under its own
    // gives none.
    EXPECT_TRUE(dialogs.shown.last().contains(QStringLiteral("\nWritten into the server:\nshop, written as shop1 because shop exists\n"
                                                             "r\\tb, written under its own name\n")))
        << qPrintable(dialogs.shown.last());
}

// A failed connection is logged and shown, and the user is back in the Save dialog with what was
// typed there, the password too; cancelled there, the save ends.
TEST_F(SaveJob, FailedConnectionLogsItsLineAndReturnsToTheSaveDialog)
{
    dialogs.saveTarget = kSaveServer;
    // With a result of 0 the fake sets m_serverFailure to the caption and text the dialog and log
    // must show.
    engine.serverResult = 0;
    RunJob();
    // The only line sent is the failure's log line: no progress and no result, since nothing was
    // written.
    EXPECT_EQ(target.lines, QStringList{"LOG \nUnable to establish the connection. Please verify login information."});
    EXPECT_EQ(dialogs.shown, (QStringList{"Save", "Message Connection Failed|\nUnable to establish the connection. Please verify login information.",
                                          "Save again localhost|root|secret"}));
    // Cancelling the second Save dialog leaves the tables-found flag on, as it was before the
    // save.
    EXPECT_EQ(theApp.m_bTablesFound, 1);
}

// A connection that fails while the Stop question is open is told only once the question is
// answered: after Yes the save ends as stopped, with its one box; after No the failure is shown and
// the user is back in the Save dialog.
TEST_F(SaveJob, AFailedConnectionWaitsForTheStopQuestion)
{
    const QString failure = QStringLiteral("Message Connection Failed|\nUnable to establish the connection. Please verify login information.");
    const struct {
        bool stop;
        QStringList shown;
        SaveResultKind kind;
    } cases[] = {
        {true, {"Save", "Saved not all|\nSaving process stopped by user.\nNothing was saved."}, SaveResultKind::Stopped},
        {false, {"Save", failure, "Save again localhost|root|secret"}, SaveResultKind::Whole},
    };
    dialogs.saveTarget = kSaveServer;
    engine.serverResult = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        dialogs.shown.clear();
        // Reset so a case that shows no result dialog is seen still to hold Whole.
        dialogs.resultKind = SaveResultKind::Whole;
        dialogs.stopQuestionSeen = 0;
        dialogs.stopAnswer = c.stop;
        // The user presses Stop while the connection is tried.
        engine.onServer = [this] { dialogs.stopQuestionLooks = 3; };
        theApp.m_bSaveRequested = 1;
        RunJob();
        EXPECT_EQ(dialogs.shown, c.shown);
        EXPECT_EQ(dialogs.resultKind, c.kind);
        // The job waited on the question for all three looks before telling the failure.
        EXPECT_EQ(dialogs.stopQuestionSeen, 3);
    }
}

// The log's last line is said once, whatever the writer logged last and however the tables ended.
TEST_F(SaveJob, TheLogNeverRepeatsALine)
{
    // Each table gets the damaged warning and each database logs its own line, so the closing
    // lines follow a writer's line and a warning.
    const auto writeWithWarning = [](MySqlInfo* database) {
        for (const auto& table : database->listTables) {
            ResetTableOutcome(table.get());
            NoteTableProblem(table.get(), TableOutcome::Damaged, QString::fromLatin1(kDamagedRecordsSkipped));
        }
        // The writer's line goes through WM_RECOVERY_LOG like the job's own log lines.
        theApp.m_strMessage = QStringLiteral("Written: ") + database->strName;
        platform::SendMessage(theApp.m_pRepair->m_hWndMain, WM_RECOVERY_LOG, 0, 0);
    };
    engine.onScript = writeWithWarning;
    engine.onServer = [this, writeWithWarning] {
        platform::SendMessage(&target, WM_RECOVERY_COLLECT_SELECTION, 0, 0);
        for (MySqlInfo* database : theApp.m_pRepair->m_listSelected)
            writeWithWarning(database);
    };
    for (const quint8 saveTarget : {kSaveScript, kSaveServer}) {
        SCOPED_TRACE(int(saveTarget));
        dialogs.saveTarget = saveTarget;
        target.lines.clear();
        theApp.m_bSaveRequested = 1;
        RunJob();
        const QStringList logs = target.Logs();
        ASSERT_FALSE(logs.isEmpty());
        // Logs cuts time stamps after " on ", so a closing line said twice compares equal; empty
        // spacer lines may repeat.
        for (qsizetype i = 1; i < logs.size(); ++i)
            EXPECT_TRUE(logs[i].isEmpty() || logs[i] != logs[i - 1]) << logs.join('\n').toStdString();
    }
}

TEST_F(SaveJob, CancelledDialogWritesNothing)
{
    dialogs.saveAnswer = IDCANCEL;
    // Cleared first so the check below shows the cancel sets it back to 1.
    theApp.m_bTablesFound = 0;
    RunJob();
    EXPECT_TRUE(target.lines.isEmpty());
    EXPECT_TRUE(engine.calls.isEmpty());
    // A cancelled save writes nothing and calls nothing, but turns the tables-found flag back on.
    EXPECT_EQ(theApp.m_bTablesFound, 1);
}
