// The main window headless: the tree built from engine records of both roads, check boxes by
// item kind, the save selection and the unticking by record reference, the command rules, Stop,
// the log pane and its file, and the preview's handlers.
#include "core/LumivaultApp.h"
#include "jobs/JobServices.h"
#include "ui/LumivaultView.h"
#include "jobs/RecoveryThread.h"
#include "jobs/SaveSelection.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Waits.h"
#include "ui/LeftView.h"
#include "ui/LogWindow.h"
#include "ui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QLabel>
#include <QProgressBar>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Records each dialog the job code asks for as a line in shown, in call order, instead of showing
// anything. Confirm answers with yes, and the data folder, database list and save dialogs all
// answer IDCANCEL.
class QuietDialogs : public JobDialogs {
public:
    // The caption is read from theApp.m_dlgUserMessage at the moment of the call, so a test can
    // compare a line such as "UserMessage Incorrect Path".
    void ShowUserMessage() override { shown << QStringLiteral("UserMessage ") + theApp.m_dlgUserMessage.strCaption; }
    void ShowFileInUse() override {}
    // The title is recorded before the answer is given, so a refused question still shows in
    // shown. Tests set yes to false to take the refusing path of Stop and of closing.
    bool Confirm(const QString& title) override { shown << QStringLiteral("Confirm ") + title; return yes; }
    void ShowMessageDialog(const QString& caption) override { shown << QStringLiteral("Message ") + caption; }
    void ShowInstruction(int, bool) override {}
    int RunDataFolderDialog() override { return IDCANCEL; }
    int RunDatabaseListDialog() override { return IDCANCEL; }
    int RunSaveDialog(SaveDialogResult&) override { return IDCANCEL; }
    // Tests clear this between steps so each comparison sees only the dialogs of that step.
    QStringList shown;
    bool yes = true;
};

// Reads nothing from disk. The preview of a view shows the view's file path as its definition,
// which the tests compare.
class NoEngine : public JobEngine {
public:
    // Whatever path the tree asks for becomes m_strDefinitionText, so the text pane shows e.g.
    // "/data/shop/v.frm" for that view.
    void ReadViewDefinition(const QString& path) override { theApp.m_pRepair->m_strDefinitionText = path; }
    void PrepareInnoDbTable(TableInformation*) override {}
    void ReadInnoDbPage(quint32, TableInformation*) override {}
};

// Builds an innodb table record owned by the database's listTables and also appends its name to
// arrTableNames, so both lists stay in step unless a test breaks them on purpose. The returned
// pointer stays valid while the list holds the record.
TableInformation* AddTable(MySqlInfo* db, const QString& name)
{
    auto table = std::make_unique<TableInformation>();
    table->strName = name;
    table->strEngine = QStringLiteral("innodb");
    TableInformation* raw = table.get();
    db->arrTableNames << name;
    db->listTables.push_back(std::move(table));
    return raw;
}

// The new record is owned by theApp.m_pRepair->m_listDatabases. SetUp and TearDown both call
// ResetRecoveredData, so records never carry over from one test to the next.
MySqlInfo* AddDatabase(const QString& name)
{
    theApp.m_pRepair->m_listDatabases.push_back(std::make_unique<MySqlInfo>());
    MySqlInfo* db = theApp.m_pRepair->m_listDatabases.back().get();
    db->strName = name;
    return db;
}

// The frame is built but not shown unless a test shows it. Tree, log and preview are driven
// through their handlers and through the messages the jobs would send.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears records left by any earlier test before the tree is built from them.
        theApp.m_pRepair->ResetRecoveredData();
        // Dialogs and engine are installed before the frame exists, so nothing the frame does
        // while being built can reach the real ones.
        SetJobDialogs(&dialogs);
        SetJobEngine(&engine);
        frame = std::make_unique<CMainFrame>();
        // The application and the repair engine both point at this frame's target, so SendMessage
        // and the messages of a finished job reach this frame.
        theApp.m_pMainWnd = frame->Target();
        theApp.m_pRepair->m_hWndMain = frame->Target();
        // Kind 5 takes the road that logs "Selected database version: 5.x". The 8.0 test sets 8
        // for the dictionary records.
        theApp.m_nServerKind = 5;
        // Zero gives the "Database type:MySQL" log line that the first tree test looks for.
        theApp.m_bSourceMariaDb = 0;
        // This folder becomes the root item's label once the tree has databases.
        theApp.m_strDataFolder = QStringLiteral("/data/");
        tree = frame->GetLeftView();
    }
    // Any running job is waited for before the frame it reports to is destroyed. RestoreSelection
    // puts back tables the save selection took out of the records before those records are reset.
    void TearDown() override
    {
        testsupport::WaitForJobs("the job a test left running");
        RestoreSelection();
        frame.reset();
        theApp.m_pMainWnd = nullptr;
        theApp.m_pRepair->m_hWndMain = nullptr;
        theApp.m_pRepair->ResetRecoveredData();
        SetJobDialogs(nullptr);
        SetJobEngine(nullptr);
    }
    QTreeWidgetItem* Db(int i) { return tree->m_hRoot->child(i); }
    // Finds a group by its item kind, never by its label, so a database named "views" or
    // "triggers" cannot be mistaken for a group. Returns nullptr when the database has no such
    // group.
    QTreeWidgetItem* Group(int db, ItemKind kind)
    {
        for (int g = 0; g < Db(db)->childCount(); ++g)
            if (CLeftView::Kind(Db(db)->child(g)) == kind)
                return Db(db)->child(g);
        return nullptr;
    }
    // The log pane's lines in order. The first one is always the report header, which ClearLog
    // keeps.
    QStringList LogLines() const
    {
        QStringList out;
        for (int i = 0; i < frame->LogWindow()->m_wndList.count(); ++i)
            out << frame->LogWindow()->m_wndList.item(i)->text();
        return out;
    }

    QuietDialogs dialogs;
    NoEngine engine;
    std::unique_ptr<CMainFrame> frame;
    CLeftView* tree = nullptr;
};

TEST_F(MainWindow, TreeOfA5xFolderShowsDecodedNamesKindsAndChecks)
{
    // "@002d" is the file-name form of a character; the tree must show this database as "my-db".
    MySqlInfo* db = AddDatabase(QStringLiteral("my@002ddb"));
    AddTable(db, QStringLiteral("order@0020items"));
    AddTable(db, QStringLiteral("b"));
    db->arrViewFiles << QStringLiteral("/data/my@002ddb/perform.frm");
    db->arrTriggerFiles << QStringLiteral("/data/my@002ddb/b.TRG");
    db->listTriggers << TRGVersion8Info{QStringLiteral("trg_b"), QStringLiteral("CREATE TRIGGER trg_b BEFORE INSERT ON b FOR EACH ROW SET @x = 1")};
    // This database's label matches a group's name, yet it still gets item kind Database.
    AddDatabase(QStringLiteral("views"));  // a database named like a group is still a database
    AddTable(theApp.m_pRepair->m_listDatabases.back().get(), QStringLiteral("t"));
    // A database whose name holds the text "@0041": decoded once it reads so, twice it would be "A".
    MySqlInfo* literal = AddDatabase(QStringLiteral("@00400041"));
    AddTable(literal, QStringLiteral("t"));
    frame->OnScanDone();
    frame->OnScanDone();  // a second build of the tree decodes the records' names afresh

    EXPECT_EQ(tree->m_hRoot->text(0), QStringLiteral("/data/"));
    // From the tests below: state 2 is ticked, 1 unticked, 3 partly ticked, and 0 means no check
    // box. A fresh tree starts fully ticked.
    EXPECT_EQ(CLeftView::StateImage(tree->m_hRoot), 2);
    EXPECT_EQ(theApp.m_bTreeEmpty, 0);
    // Three databases: "my-db", "views" and the literal "@0041".
    ASSERT_EQ(tree->m_hRoot->childCount(), 3);
    EXPECT_EQ(Db(0)->text(0), QStringLiteral("my-db"));
    EXPECT_EQ(Db(2)->text(0), QStringLiteral("@0041"));
    // The records keep their file-name form: the save names folders and matches foreign keys by it.
    EXPECT_EQ(db->strName, QStringLiteral("my@002ddb"));
    EXPECT_EQ(literal->strName, QStringLiteral("@00400041"));
    EXPECT_EQ(CLeftView::Kind(Db(1)), ItemKind::Database);
    QTreeWidgetItem* tables = Group(0, ItemKind::TablesGroup);
    ASSERT_TRUE(tables);
    // "@0020" in the record's name is shown as a space.
    EXPECT_EQ(tables->child(0)->text(0), QStringLiteral("order items"));
    EXPECT_EQ(CLeftView::TableOf(tables->child(0)), db->listTables[0].get());
    QTreeWidgetItem* views = Group(0, ItemKind::ViewsGroup);
    ASSERT_TRUE(views);
    EXPECT_EQ(views->child(0)->text(0), QStringLiteral("perform"));
    // Views and the views group carry state 0, so they show no check box at all.
    EXPECT_EQ(CLeftView::StateImage(views), 0);
    EXPECT_EQ(CLeftView::StateImage(views->child(0)), 0);
    // A trigger by its own name, with its whole statement.
    EXPECT_EQ(Group(0, ItemKind::TriggersGroup)->child(0)->text(0), QStringLiteral("trg_b"));
    // The trigger item's object is the statement stored in its record, unchanged.
    EXPECT_EQ(CLeftView::ObjectOf(Group(0, ItemKind::TriggersGroup)->child(0)), db->listTriggers[0].strStatement);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Selected database version: 5.x")));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Database type:MySQL")));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Total tables present: 2")));
}

TEST_F(MainWindow, TreeOfA80FolderUsesTheDictionaryRecords)
{
    theApp.m_nServerKind = 8;
    MySqlInfo* db = AddDatabase(QStringLiteral("shop"));
    // Two tables whose names differ only by case must each keep their own record, so items are not
    // paired with records by name.
    AddTable(db, QStringLiteral("Sales"));
    AddTable(db, QStringLiteral("sales"));
    // From a name and a query the tree builds the whole CREATE VIEW statement, with the name
    // decoded and quoted.
    db->listViews << ViewVersion8Info{QStringLiteral("my@0020view"), QStringLiteral("select 1")};
    // The third field, the definer, goes into the trigger statement as "DEFINER=" right after
    // CREATE.
    db->listTriggers << TRGVersion8Info{QStringLiteral("trg"), QStringLiteral("BEFORE INSERT ON `Sales` FOR EACH ROW SET @x = 1"),
                                        QStringLiteral("`root`@`localhost`")};
    frame->OnScanDone();
    QTreeWidgetItem* tables = Group(0, ItemKind::TablesGroup);
    ASSERT_EQ(tables->childCount(), 2);
    EXPECT_NE(CLeftView::TableOf(tables->child(0)), CLeftView::TableOf(tables->child(1)));
    QTreeWidgetItem* view = Group(0, ItemKind::ViewsGroup)->child(0);
    EXPECT_EQ(view->text(0), QStringLiteral("my view"));
    EXPECT_EQ(CLeftView::ObjectOf(view), QStringLiteral("CREATE ALGORITHM=UNDEFINED\nDEFINER=CURRENT_USER SQL SECURITY DEFINER\n"
                                                        "VIEW `my view` AS select 1"));
    EXPECT_EQ(CLeftView::ObjectOf(Group(0, ItemKind::TriggersGroup)->child(0)),
              QStringLiteral("CREATE DEFINER=`root`@`localhost` TRIGGER `trg` BEFORE INSERT ON `Sales` FOR EACH ROW SET @x = 1"));
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Selected database version: 8.x")));
}

TEST_F(MainWindow, EmptyScanSaysSoAndKeepsTheProductRoot)
{
    // No database records: the root keeps the product name with no check box, m_bTreeEmpty is set,
    // and exactly one user message is shown.
    frame->OnScanDone();
    EXPECT_EQ(theApp.m_bTreeEmpty, 1);
    EXPECT_EQ(tree->m_hRoot->text(0), QStringLiteral("Lumivault"));
    EXPECT_EQ(CLeftView::StateImage(tree->m_hRoot), 0);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Either incorrect path or no tables in the databases.")));
    EXPECT_EQ(dialogs.shown, QStringList{"UserMessage Incorrect Path"});
}

TEST_F(MainWindow, CheckBoxesFollowItemKindsNotLabels)
{
    MySqlInfo* db = AddDatabase(QStringLiteral("triggers"));
    AddTable(db, QStringLiteral("a"));
    AddTable(db, QStringLiteral("b"));
    AddTable(db, QStringLiteral("c"));
    db->arrViewFiles << QStringLiteral("/data/triggers/v.frm");
    AddTable(AddDatabase(QStringLiteral("other")), QStringLiteral("x"));
    frame->OnScanDone();
    QTreeWidgetItem* tables = Group(0, ItemKind::TablesGroup);

    // Starting from fully ticked, one click unticks a table, and its group, database and root all
    // become partly ticked.
    tree->OnCheckBoxClick(tables->child(0));
    EXPECT_EQ(CLeftView::StateImage(tables), 3);
    EXPECT_EQ(CLeftView::StateImage(Db(0)), 3);
    EXPECT_EQ(CLeftView::StateImage(tree->m_hRoot), 3);
    tree->OnCheckBoxClick(tables->child(1));
    tree->OnCheckBoxClick(tables->child(2));
    // Once all three tables are unticked, the group and the database read unticked, but the root
    // stays partly ticked because the other database is still ticked.
    EXPECT_EQ(CLeftView::StateImage(tables), 1);
    EXPECT_EQ(CLeftView::StateImage(Db(0)), 1);
    EXPECT_EQ(CLeftView::StateImage(tree->m_hRoot), 3);  // the other database is still ticked

    tree->OnCheckBoxClick(tree->m_hRoot);  // partly ticked: unticks everything
    EXPECT_EQ(CLeftView::StateImage(Group(1, ItemKind::TablesGroup)->child(0)), 1);
    // A second click on the now fully unticked root ticks every table again.
    tree->OnCheckBoxClick(tree->m_hRoot);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CLeftView::StateImage(tables->child(i)), 2);
    // The view group and its item keep state 0 through every click.
    EXPECT_EQ(CLeftView::StateImage(Group(0, ItemKind::ViewsGroup)), 0);
    EXPECT_EQ(CLeftView::StateImage(Group(0, ItemKind::ViewsGroup)->child(0)), 0);
}

TEST_F(MainWindow, APressOnACheckBoxTicksAndAPressOnALabelPreviews)
{
    MySqlInfo* db = AddDatabase(QStringLiteral("shop"));
    AddTable(db, QStringLiteral("orders"));
    frame->resize(1000, 700);
    frame->show();
    frame->OnScanDone();
    QApplication::processEvents();
    QTreeWidgetItem* table = Group(0, ItemKind::TablesGroup)->child(0);
    // The row rectangle is read after the window has been shown and events processed, so the
    // layout is real.
    const QRect row = tree->visualItemRect(table);
    // The check box comes first in the row, the label after the picture.
    const int side = tree->iconSize().width();
    // Half an icon width from the row's left edge lands in the middle of the check box.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.left() + side / 2, row.center().y()));
    EXPECT_EQ(CLeftView::StateImage(table), 1);
    EXPECT_EQ(CLeftView::StateImage(tree->m_hRoot), 1);
    EXPECT_NE(tree->currentItem(), table) << "a tick moves neither the current item nor the preview";
    // The label starts after three icon widths, so the point falls inside the text. With 16-pixel
    // icons, for example, that is 48 pixels plus the width of "ord".
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() + side * 3 + tree->fontMetrics().horizontalAdvance(QStringLiteral("ord")), row.center().y()));
    // The preview is built by a job, so the grid exists only once the jobs are done.
    testsupport::WaitForJobs("the clicked table's preview");
    // A label press records the item as m_hLastItem and leaves its tick as it was (state 1).
    EXPECT_EQ(tree->m_hLastItem, table);
    EXPECT_TRUE(frame->GetPreview()->m_pDataGrid);
    EXPECT_EQ(CLeftView::StateImage(table), 1);
}

// However an item becomes current (a click, Up and Down, a find, a right-click, or while a job
// still runs), the preview, the properties and the log show that item.
TEST_F(MainWindow, ThePreviewFollowsTheCurrentItemHoweverItWasReached)
{
    MySqlInfo* db = AddDatabase(QStringLiteral("shop"));
    TableInformation* alpha = AddTable(db, QStringLiteral("alpha"));
    TableInformation* beta = AddTable(db, QStringLiteral("beta"));
    TableInformation* gamma = AddTable(db, QStringLiteral("gamma"));
    // The "trg" in this view's file name lets the find further down land on the view.
    db->arrViewFiles << QStringLiteral("/data/shop/v_trg.frm");
    frame->resize(1000, 700);
    frame->show();
    frame->OnScanDone();
    QApplication::processEvents();
    QTreeWidgetItem* tables = Group(0, ItemKind::TablesGroup);
    CLumivaultView* preview = frame->GetPreview();
    // Waits for the preview job, then requires four things to agree: the preview's table, the
    // current item's record, an existing grid, and the last "Selected table:" log line.
    auto shows = [&](TableInformation* table) {
        testsupport::WaitForJobs("the current table's preview");
        const QStringList said = LogLines().filter(QRegularExpression(QStringLiteral("^Selected table: ")));
        return theApp.m_pPreviewTable == table && CLeftView::TableOf(tree->currentItem()) == table && preview->m_pDataGrid
            && !said.isEmpty() && said.last() == QStringLiteral("Selected table: ") + table->strName;
    };
    // The same label offset as the label press test, with the width of "a" added.
    auto labelOf = [&](QTreeWidgetItem* item) {
        const QRect row = tree->visualItemRect(item);
        return QPoint(row.left() + tree->iconSize().width() * 3 + tree->fontMetrics().horizontalAdvance(QStringLiteral("a")), row.center().y());
    };

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, labelOf(tables->child(0)));
    EXPECT_TRUE(shows(alpha));

    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_TRUE(shows(beta));
    QTest::keyClick(tree, Qt::Key_Down);
    EXPECT_TRUE(shows(gamma));
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_TRUE(shows(beta));

    // A right press on a label makes the item current too, and the preview follows.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, labelOf(tables->child(2)));
    EXPECT_TRUE(shows(gamma));

    CSearch* bar = frame->FindBar();
    bar->m_editFind->setText(QStringLiteral("trg"));
    // The find lands on the view; the text pane shows what NoEngine read, which is the view's
    // path.
    bar->OnFind();
    testsupport::WaitForJobs("the found item's preview");
    EXPECT_EQ(tree->currentItem(), Group(0, ItemKind::ViewsGroup)->child(0));
    EXPECT_EQ(preview->m_bTextMode, 1);
    EXPECT_EQ(preview->m_editText->toPlainText(), QStringLiteral("/data/shop/v_trg.frm"));

    // Made current while a job runs: shown once the job ends.
    theApp.m_bReady = 0;
    // With m_bReady cleared the item becomes current, but the preview stays in text mode.
    tree->setCurrentItem(tables->child(0));
    EXPECT_EQ(preview->m_bTextMode, 1);
    CRecoveryThread* job = CRecoveryThread::Create();  // a job with nothing to do, which ends
    // The job's end message goes to this frame, which then previews the item that became current
    // while the job was running.
    job->m_hWndTarget = frame->Target();
    job->Resume();
    EXPECT_TRUE(shows(alpha));
}

TEST_F(MainWindow, SaveSelectionAndUntickingGoByRecordReference)
{
    MySqlInfo* db = AddDatabase(QStringLiteral("shop"));
    TableInformation* a = AddTable(db, QStringLiteral("a"));
    TableInformation* b = AddTable(db, QStringLiteral("b"));
    TableInformation* c = AddTable(db, QStringLiteral("c"));
    // The reader dropped a table it could not read: a position-based pairing would shift by one.
    db->arrTableNames.insert(0, QStringLiteral("dropped"));
    MySqlInfo* off = AddDatabase(QStringLiteral("off"));
    AddTable(off, QStringLiteral("a"));
    frame->OnScanDone();
    // The tree shows a, b and c, so child 1 is b; starting from fully ticked, the click unticks
    // only b.
    tree->OnCheckBoxClick(Group(0, ItemKind::TablesGroup)->child(1));  // b
    // Clicking the fully ticked database unticks all of its tables, so "off" drops out of the
    // selection.
    tree->OnCheckBoxClick(Db(1));                                      // all of "off"

    // The collected selection keeps only the shop database. Its listTables is cut to the ticked
    // records a and c, matched by pointer, even though arrTableNames is shifted by "dropped".
    platform::SendMessage(frame->Target(), WM_RECOVERY_COLLECT_SELECTION);
    ASSERT_EQ(theApp.m_pRepair->m_listSelected.size(), 1);
    EXPECT_EQ(theApp.m_pRepair->m_listSelected.front(), db);
    ASSERT_EQ(db->listTables.size(), 2u);
    EXPECT_EQ(db->listTables[0].get(), a);
    EXPECT_EQ(db->listTables[1].get(), c);

    // The saved-item message names the database and table by record, and the tree unticks the item
    // holding c (child 2) while a stays ticked.
    theApp.m_pSaveDatabaseRef = db;
    theApp.m_pSaveTableRef = c;
    theApp.m_strSaveTable = QStringLiteral("c");
    platform::SendMessage(frame->Target(), WM_RECOVERY_ITEM_SAVED);
    EXPECT_EQ(CLeftView::StateImage(Group(0, ItemKind::TablesGroup)->child(2)), 1);
    EXPECT_EQ(CLeftView::StateImage(Group(0, ItemKind::TablesGroup)->child(0)), 2);
    theApp.m_pSaveDatabaseRef = nullptr;
    theApp.m_pSaveTableRef = nullptr;

    // b goes back to its own place in the middle, at index 1, not to the end.
    RestoreSelection();
    ASSERT_EQ(db->listTables.size(), 3u);
    EXPECT_EQ(db->listTables[1].get(), b);
}

TEST_F(MainWindow, RebuildForgetsTheRememberedClick)
{
    MySqlInfo* db = AddDatabase(QStringLiteral("shop"));
    db->arrViewFiles << QStringLiteral("/data/shop/v.frm");
    frame->OnScanDone();
    QTreeWidgetItem* view = Group(0, ItemKind::ViewsGroup)->child(0);
    // A label press remembers the item and shows the view's text.
    tree->OnLabelClick(view);
    testsupport::WaitForJobs("the view's definition");
    EXPECT_EQ(tree->m_hLastItem, view);
    EXPECT_EQ(frame->GetPreview()->m_editText->toPlainText(), QStringLiteral("/data/shop/v.frm"));

    // Rebuilding must drop both remembered items, which point into the old tree's items.
    frame->OnScanDone();
    EXPECT_EQ(tree->m_hLastItem, nullptr);
    EXPECT_EQ(tree->m_hClicked, nullptr);
    // The rebuilt item is a new object: clicking it shows its text again.
    tree->OnLabelClick(Group(0, ItemKind::ViewsGroup)->child(0));
    testsupport::WaitForJobs("the view's definition");
    EXPECT_EQ(frame->GetPreview()->m_editText->toPlainText(), QStringLiteral("/data/shop/v.frm"));
}

TEST_F(MainWindow, CommandRulesWhileAJobRunsAndWhileNoneDoes)
{
    EXPECT_FALSE(frame->m_actSave->isEnabled());  // nothing to save before a repair
    EXPECT_FALSE(frame->m_actSaveLog->isEnabled());
    AddTable(AddDatabase(QStringLiteral("shop")), QStringLiteral("a"));
    frame->OnScanDone();
    // Command states are computed only when UpdateCommandUI runs. After a scan that found a table,
    // the file commands are on and Stop is off.
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->m_actOpen->isEnabled());
    EXPECT_TRUE(frame->m_actSave->isEnabled());
    EXPECT_FALSE(frame->m_actStop->isEnabled());
    EXPECT_TRUE(frame->m_actUpdate->isEnabled());
    EXPECT_TRUE(frame->m_actSaveLog->isEnabled());
    EXPECT_TRUE(frame->m_actClearLog->isEnabled());

    // m_bReady at 0 means a job is running: Open, Save and Update go off and Stop comes on.
    theApp.m_bReady = 0;
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->m_actOpen->isEnabled());
    EXPECT_FALSE(frame->m_actSave->isEnabled());
    EXPECT_TRUE(frame->m_actStop->isEnabled());
    EXPECT_FALSE(frame->m_actUpdate->isEnabled());
    for (QAction* always : {frame->m_actHelp, frame->m_actSupport, frame->m_actKnowledgebase, frame->m_actAbout,
                            frame->m_actStatusBar, frame->m_actSaveLog})
        EXPECT_TRUE(always->isEnabled()) << always->text().toStdString();
    EXPECT_TRUE(frame->m_actStatusBar->isChecked());
    // Each call flips the status bar action. The second call sets it back to checked.
    frame->OnViewStatusBar();
    EXPECT_FALSE(frame->m_actStatusBar->isChecked());
    frame->OnViewStatusBar();
    theApp.m_bReady = 1;

    // The root was fully ticked, so this click unticks everything; with no table ticked, Save goes
    // off.
    tree->OnCheckBoxClick(tree->m_hRoot);
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->m_actSave->isEnabled());
}

TEST_F(MainWindow, StopAsksThenStopsOnlyARunningJob)
{
    // During a job, a yes to Stop sets the request, shows the "Process Aborted" message and logs
    // the stop.
    theApp.m_bReady = 0;
    frame->OnStop();
    EXPECT_EQ(theApp.m_bStopRequested.load(), 1);
    EXPECT_EQ(dialogs.shown, (QStringList{"Confirm Stop", "Message Process Aborted"}));
    EXPECT_TRUE(LogLines().last().startsWith(QStringLiteral("\nCurrent process stopped by user. ")));

    theApp.m_bStopRequested = 0;
    dialogs.shown.clear();
    // Refusing the question leaves the request unset.
    dialogs.yes = false;
    frame->OnStop();
    EXPECT_EQ(theApp.m_bStopRequested.load(), 0);

    // A save ends with its own box, which tells of the Stop: the command shows none of its own.
    theApp.m_bJobReportsStop = 1;
    dialogs.yes = true;
    dialogs.shown.clear();
    frame->OnStop();
    EXPECT_EQ(theApp.m_bStopRequested.load(), 1);
    EXPECT_EQ(dialogs.shown, QStringList{"Confirm Stop"});
    EXPECT_TRUE(LogLines().last().startsWith(QStringLiteral("\nCurrent process stopped by user. ")));
    theApp.m_bJobReportsStop = 0;
    theApp.m_bStopRequested = 0;

    theApp.m_bReady = 1;
    dialogs.yes = true;
    dialogs.shown.clear();
    // The line count is taken first so the test can show that Stop with no job running logs
    // nothing.
    const int lines = int(LogLines().size());
    frame->OnStop();
    EXPECT_EQ(theApp.m_bStopRequested.load(), 1);  // the request is set, the next job clears it
    EXPECT_EQ(dialogs.shown, QStringList{"Confirm Stop"});
    EXPECT_EQ(LogLines().size(), lines);
    theApp.m_bStopRequested = 0;
}

TEST_F(MainWindow, ClosingIsRefusedWhileAJobRunsAndAskedOtherwise)
{
    // While a job runs, close is refused with an Exit message whose text tells the user to stop
    // the job first.
    theApp.m_bReady = 0;
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(dialogs.shown, QStringList{"Message Exit"});
    EXPECT_EQ(theApp.m_strDialogText2, QStringLiteral("\nCan't exit!\nPlease stop the current process before exiting Lumivault."));
    theApp.m_bReady = 1;
    dialogs.shown.clear();
    // No job is running and the question is refused, so the window stays open.
    dialogs.yes = false;
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(dialogs.shown, QStringList{"Confirm Exit"});
    AddTable(AddDatabase(QStringLiteral("shop")), QStringLiteral("a"));
    frame->OnScanDone();
    dialogs.yes = true;
    // A confirmed close also clears the recovered records and empties the tree.
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(theApp.m_pRepair->m_listDatabases.empty());
    EXPECT_EQ(tree->m_hRoot->childCount(), 0);
}

TEST_F(MainWindow, SaveLogWritesUtf16LittleEndianLinesWithCrLf)
{
    CLogWindow* log = frame->LogWindow();
    // One non-ASCII character, then an empty line that must still be written as a line.
    log->AddLine(QStringLiteral("ä1"));
    log->AddLine(QString());
    const QString base = testsupport::FreshWorkFolder() + QStringLiteral("/run");
    // A longer old file: the exact byte comparison below fails if any of its tail is left behind.
    testsupport::WriteFile(base + QStringLiteral(".log"), QByteArray("old content that is longer than the log"));
    // The path is given without an extension, and the log is written to that path with ".log"
    // added.
    frame->m_fnAskLogPath = [&base] { return base; };
    frame->OnSaveLog();
    // Because the file exists, Overwrite is asked before writing.
    EXPECT_EQ(dialogs.shown, QStringList{"Confirm Overwrite File"});

    QFile file(base + QStringLiteral(".log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    // The header line as UTF-16 little-endian, low byte first. 'L' (U+004C), for example, becomes
    // 0x4C 0x00. No byte-order mark comes before it.
    for (const QChar c : QStringLiteral("Lumivault v9.0.0.4... Repairs Corrupted MySQL database... Log Report"))
        expected.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // CR and LF take two bytes each, as every other character does.
    expected.append("\x0D\x00\x0A\x00", 4);
    // "ä" is U+00E4, so E4 00, and "1" is 31 00.
    expected.append("\xE4\x00\x31\x00\x0D\x00\x0A\x00", 8);
    expected.append("\x0D\x00\x0A\x00", 4);
    EXPECT_EQ(file.readAll(), expected);

    QString text;
    // GetLogText joins the lines with CR LF and ends the last line with one too.
    EXPECT_EQ(log->GetLogText(text), LogLines().first() + QStringLiteral("\r\n\u00e41\r\n\r\n"));
    // Clearing keeps only the header, and with nothing but the header left, Save Log goes off.
    log->ClearLog();
    EXPECT_EQ(LogLines(), QStringList{"Lumivault v9.0.0.4... Repairs Corrupted MySQL database... Log Report"});
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->m_actSaveLog->isEnabled());
}

// The text is shown line for line as it is: a backslash and an "n" in a string of a view's query
// are the query's own, never a line break.
TEST_F(MainWindow, DefinitionTextIsShownWholeAsItIs)
{
    CLumivaultView* view = frame->GetPreview();
    view->ShowTextPane();
    const QString longLine(900, QLatin1Char('x'));
    const QString text = QStringLiteral("CREATE ALGORITHM=UNDEFINED\nDEFINER=CURRENT_USER SQL SECURITY DEFINER\n"
                                        "VIEW `v` AS select 'a\\nb' AS x\n\n") + longLine;
    theApp.m_pRepair->m_strDefinitionText = text;
    // OnShowText copies m_strDefinitionText into the text pane: the literal backslash-n stays two
    // characters, and the 900-character line is kept whole.
    frame->OnShowText();
    EXPECT_EQ(view->m_editText->toPlainText(), text);
}

TEST_F(MainWindow, GridColumnsAndRowsOfAPreviewPage)
{
    CLumivaultView* view = frame->GetPreview();
    view->CreateTableTabs();
    MySqlRepair& r = *theApp.m_pRepair;
    r.m_arrColumns.clear();
    for (const char* name : {"id", "name", "name#prefix", "price"}) {
        tempColInfo c;
        c.strName = QString::fromLatin1(name);
        // A name with '#' marks a prefix copy. That column gets no grid column, so "price" moves
        // to index 2.
        c.bPrefixCopy = QByteArray(name).contains('#') ? 1 : 0;
        r.m_arrColumns << c;
    }
    theApp.m_nPageIndex = 0;
    // Clearing the preview rebuilds the grid's columns from m_arrColumns.
    frame->OnClearPreview();
    ASSERT_EQ(view->m_pDataGrid->columnCount(), 3);
    EXPECT_EQ(view->m_pDataGrid->horizontalHeaderItem(2)->text(), QStringLiteral("price"));
    // Seven cells fill three columns row by row: two full rows and a third row holding only "6" in
    // its first cell, which leaves the other cells of that row without items.
    for (int i = 0; i < 7; ++i)
        r.m_listPreviewCells << DataInformation{QString(), QString::number(i)};
    frame->OnShowPage(0);
    EXPECT_EQ(view->m_pDataGrid->rowCount(), 3);
    EXPECT_EQ(view->m_pDataGrid->item(2, 0)->text(), QStringLiteral("6"));
    EXPECT_EQ(view->m_pDataGrid->item(2, 1), nullptr);
    // Showing the page uses up the cells.
    EXPECT_TRUE(r.m_listPreviewCells.isEmpty());
}

TEST_F(MainWindow, PropertiesOfTheColumns)
{
    CLumivaultView* view = frame->GetPreview();
    view->CreateTableTabs();
    TableInformation table;
    // The record keeps its file-name form, and the log shows it decoded as "t-1".
    table.strName = QStringLiteral("t@002d1");
    table.strDatabase = QStringLiteral("shop");
    table.strEngine = QStringLiteral("InnoDB");
    struct Col { const char* name; const char* type; int len; int dec; const char* nul; QStringList values; };
    // An enum with values shows as "enum(a,b)". Null flags come in mixed case, and "NULL" shows
    // "Yes".
    const Col cols[] = {{"e", "enum", 1, 0, "NULL", {"a", "b"}},
                        {"d", "DECIMAL", 10, 2, "not null", {}},
                        {"v", "varchar", 50, 0, "null", {}}};
    for (const Col& c : cols) {
        // AddColumn makes a new column, and pLastColumn points to it.
        table.AddColumn();
        ColumnInformation* col = table.pLastColumn;
        col->strName = QString::fromLatin1(c.name);
        col->strTypeName = QString::fromLatin1(c.type);
        col->nLength = quint16(c.len);
        col->nDecimals = quint16(c.dec);
        col->strNull = QString::fromLatin1(c.nul);
        col->arrValues = c.values;
    }
    KeysInformation key;
    // Ordinal 2 puts the key on grid row 1, the DECIMAL column, so ordinals count from 1.
    key.nColumnOrdinal = 2;
    key.strKeyType = QStringLiteral("Primary Key");
    table.arrKeys << key;
    theApp.m_pPreviewTable = &table;
    theApp.m_nSaveTarget = 0;
    theApp.m_szRecordCount = QStringLiteral("42");
    // Argument 1 fills the properties grid and logs the table's facts; argument 0 fills the data
    // grid.
    frame->OnShowPage(1);
    QTableWidget* grid = view->m_pPropertiesGrid;
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("enum(a,b)"));
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("Yes"));
    // DECIMAL shows its length and decimals joined by a comma. The varchar shows only its length.
    EXPECT_EQ(grid->item(1, 2)->text(), QStringLiteral("10,2"));
    EXPECT_EQ(grid->item(1, 4)->text(), QStringLiteral("Primary Key"));
    EXPECT_EQ(grid->item(2, 2)->text(), QStringLiteral("50"));
    const QStringList lines = LogLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Selected table: t-1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Total columns present: 3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Total records present: 42")));
    // The table is local to the test, and theApp must not keep pointing to it after the test ends.
    theApp.m_pPreviewTable = nullptr;
}

TEST_F(MainWindow, ProgressBarLivesFromStartToEnd)
{
    frame->OnProgress(kProgressEnd, 0);  // without a bar nothing happens
    theApp.m_strStatus = QStringLiteral("Processing");
    // The range is 5. The status text is read when counts are later shown in the pane.
    frame->OnProgress(kProgressStart, 5);
    ASSERT_TRUE(frame->ProgressBar());
    frame->OnProgress(kProgressStep, 0);
    // One step after the start reads 2.
    EXPECT_EQ(frame->ProgressBar()->value(), 2);
    // A count stands the bar where as many single steps from the start would.
    frame->OnProgress(kProgressCount, 3);
    // With the start at 1, as that single step shows, a count of 3 stands the bar at 1 + 3 = 4.
    EXPECT_EQ(frame->ProgressBar()->value(), 4);
    // A count is of rows: the pane says how many of the range's total.
    EXPECT_EQ(frame->StatusPane()->text(), QStringLiteral("Processing: 3 of 5 rows"));
    // 99 is beyond the range of 5: the bar stops at its maximum, and the pane drops the "of 5".
    frame->OnProgress(kProgressCount, 99);
    EXPECT_EQ(frame->ProgressBar()->value(), 5);
    EXPECT_EQ(frame->StatusPane()->text(), QStringLiteral("Processing: 99 rows"));
    // The end removes the bar and sets the pane back to "Ready".
    frame->OnProgress(kProgressEnd, 0);
    EXPECT_EQ(frame->ProgressBar(), nullptr);
    EXPECT_EQ(frame->StatusPane()->text(), QStringLiteral("Ready"));
}

} // namespace
