// The job worker driven headless: the messages of every job in order, the dialogs it shows (each
// on the GUI thread), and the flags it leaves.
#include "JobHarness.h"

#include "tests/support/Fixtures.h"

#include <QDir>
#include <QFile>

using namespace jobtest;

namespace {

QString MakeDataFolder(bool withMysqlIbd)
{
    const QString folder = testsupport::FreshWorkFolder() + QStringLiteral("/");
    testsupport::WriteFile(folder + QStringLiteral("ibdata1"), QByteArray(16384, '\0'));
    if (withMysqlIbd)
        testsupport::WriteFile(folder + QStringLiteral("mysql.ibd"), QByteArray(16384, '\0'));
    QDir().mkpath(folder + QStringLiteral("shop"));
    return folder;
}

// A MariaDB server that runs from folder, as the discovery lists it.
MYSQL_SERVICE RunningServer(const QString& folder)
{
    MYSQL_SERVICE server;
    server.strServiceName = QStringLiteral("mariadbd 4242");
    server.strDataFolder = folder;
    server.strPort = QStringLiteral("3307");
    server.strReserved = QStringLiteral("/run/test.sock");
    server.nKind = 1;
    server.bRunning = 1;
    server.nProcessId = 4242;
    return server;
}

const QString kStarted = QStringLiteral("Repairing process started on");
const QString kCompleted = QStringLiteral("Repairing process completed on");

} // namespace

class RepairJob : public JobTest, public ::testing::WithParamInterface<int> {};

TEST_P(RepairJob, ReadsTheDefinitionsOfTheRoadAndReportsInOrder)
{
    const int road = GetParam();
    theApp.m_nServerKind = road;
    theApp.m_strDataFolder = MakeDataFolder(road == 8);
    theApp.m_strMysqlIbdPath = theApp.m_strDataFolder + QStringLiteral("mysql.ibd");
    RunJob();

    EXPECT_EQ(target.Kinds(), (QStringList{"RESET", "ENABLE_FIND", "LOG", "LOG", "LOG", "SCAN_DONE", "LOG", "LOG"}));
    EXPECT_EQ(target.Logs(), (QStringList{"", kStarted, "", "", kCompleted}));
    EXPECT_EQ(dialogs.shown, (QStringList{"DatabaseList", "Instruction 1"}));
    EXPECT_EQ(dialogs.instructionText, QStringLiteral("\nSelected databases repaired successfully."));
    EXPECT_FALSE(dialogs.instructionWarns);
    EXPECT_EQ(engine.calls, (QStringList{"Reset", "List", road == 8 ? "Dict8" : "Frm", "Check orders", "Check items"}));
    EXPECT_EQ(theApp.m_bReady.load(), 1);
    EXPECT_EQ(theApp.m_bStopRequested.load(), 0);
    EXPECT_EQ(theApp.m_pRepair->m_hWndNotify, &target);
    EXPECT_EQ(theApp.m_pRecoveryThread, nullptr);  // the worker ended with its job
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RepairJob, ::testing::Values(5, 8),
                         [](const auto& info) { return std::string(info.param == 8 ? "DataDictionary" : "DefinitionFiles"); });

// What the Repair's look at the tables' files found stays on each table, and the summary names
// every table not whole instead of saying the databases were repaired successfully: those that
// cannot be read first, then the damaged ones, each with its reasons; the log names them too.
TEST_F(JobTest, RepairSummaryNamesTheTablesWhoseFilesAreDamagedOrUnreadable)
{
    theApp.m_strDataFolder = MakeDataFolder(false);
    theApp.m_strMysqlIbdPath = theApp.m_strDataFolder + QStringLiteral("mysql.ibd");
    engine.databases = {{QStringLiteral("shop"), {"orders", "items", "notes"}}};
    const QString lost = QStringLiteral("pages 4 to 9 of orders.ibd not readable");
    const QString aria = QStringLiteral("rows of the Aria storage engine cannot be read yet");
    engine.checkFinds = {{QStringLiteral("orders"), {TableOutcome::Damaged, lost}},
                         {QStringLiteral("notes"), {TableOutcome::Failed, aria}}};
    RunJob();

    EXPECT_EQ(dialogs.instructionText,
              QStringLiteral("\nSelected databases repaired; 2 table(s) have damaged or unreadable files.\n\n"
                             "Cannot be read:\nshop.notes: rows of the Aria storage engine cannot be read yet\n\n"
                             "Damaged:\nshop.orders: pages 4 to 9 of orders.ibd not readable\n\n"
                             "The tree marks them. A save of a ticked one writes what can be read and names what is "
                             "missing."));
    EXPECT_TRUE(dialogs.instructionWarns);
    EXPECT_EQ(target.Logs().mid(target.Logs().indexOf(kCompleted) + 1),
              (QStringList{"Table cannot be read: shop.notes: rows of the Aria storage engine cannot be read yet",
                           "Table damaged: shop.orders: pages 4 to 9 of orders.ibd not readable"}));
    const auto& tables = theApp.m_pRepair->m_listDatabases.front()->listTables;
    EXPECT_EQ(tables[0]->nRepairOutcome, TableOutcome::Damaged);
    EXPECT_EQ(tables[1]->nRepairOutcome, TableOutcome::Whole);
    EXPECT_EQ(tables[2]->arrRepairProblems, QStringList{"rows of the Aria storage engine cannot be read yet"});
    // The look leaves no result for the save: a preview or a save judges the table afresh.
    EXPECT_EQ(tables[0]->nSaveOutcome, TableOutcome::Whole);
    EXPECT_TRUE(tables[0]->arrSaveProblems.isEmpty());
}

TEST_F(JobTest, RepairStoppedByTheUserEndsWithTheStopLineAndNoDialog)
{
    theApp.m_strDataFolder = MakeDataFolder(false);
    theApp.m_strMysqlIbdPath = theApp.m_strDataFolder + QStringLiteral("mysql.ibd");
    target.onMessage = [](platform::UINT msg, platform::WPARAM, platform::LPARAM) {
        if (msg == WM_RECOVERY_SCAN_DONE)
            theApp.m_bStopRequested = 1;
    };
    RunJob();
    EXPECT_EQ(target.Logs().last(), QStringLiteral("Process stopped by user on"));
    EXPECT_EQ(dialogs.shown, QStringList{"DatabaseList"});
    EXPECT_EQ(theApp.m_bStopRequested.load(), 0);
    EXPECT_EQ(theApp.m_bReady.load(), 1);
}

TEST_F(JobTest, CancelledDatabaseListEndsWithAnEmptyTreeAndReady)
{
    theApp.m_strDataFolder = MakeDataFolder(false);
    theApp.m_strMysqlIbdPath = theApp.m_strDataFolder + QStringLiteral("mysql.ibd");
    dialogs.databaseListAnswer = IDCANCEL;
    RunJob();
    EXPECT_EQ(target.Kinds(), (QStringList{"RESET", "ENABLE_FIND"}));
    EXPECT_EQ(engine.calls, (QStringList{"Reset", "List"}));
    EXPECT_EQ(theApp.m_bReady.load(), 1);
}

struct Refusal {
    const char* name;
    int road;
    bool mysqlIbd;
    bool databases;
    bool inUse;
    QStringList dialogs;
    QStringList kinds;
};

class RefusedFolder : public JobTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedFolder, ShowsItsNoticeAndReopensTheDataFolderDialog)
{
    const Refusal& c = GetParam();
    theApp.m_nServerKind = c.road;
    theApp.m_strDataFolder = MakeDataFolder(c.mysqlIbd);
    theApp.m_strMysqlIbdPath = theApp.m_strDataFolder + QStringLiteral("mysql.ibd");
    if (c.inUse)
        theApp.m_arrServices = {RunningServer(theApp.m_strDataFolder)};
    engine.databasesFound = c.databases;
    RunJob();
    EXPECT_EQ(dialogs.shown, c.dialogs);
    EXPECT_EQ(target.Kinds(), c.kinds);
    EXPECT_EQ(theApp.m_bReady.load(), 1);  // the data-folder dialog was cancelled: the program waits
    EXPECT_TRUE(theApp.m_pRepair->m_listDatabases.empty());
}

const QString kWrongRoad = QStringLiteral(
    "UserMessage Error|\nWrong database version selected or no data found in selected folder. Select correct version and data folder.");
const QString kNoDatabase = QStringLiteral("UserMessage Error|\nNo database present in data folder.");

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFolder,
    ::testing::Values(
        // Refused before the tree is reset, and said in the log.
        Refusal{"InUse", 5, false, true, true, {"FileInUse", "DataFolder"}, {"LOG"}},
        Refusal{"Road5WithMysqlIbd", 5, true, true, false, {kWrongRoad, "DataFolder"}, {"RESET", "ENABLE_FIND"}},
        Refusal{"NoDatabase", 5, false, false, false, {kNoDatabase, "DataFolder"}, {"RESET", "ENABLE_FIND", "LOG"}},
        Refusal{"Road8WithoutMysqlIbd", 8, false, true, false, {kWrongRoad, "DataFolder"}, {"RESET", "ENABLE_FIND"}},
        Refusal{"Road8Empty", 8, false, false, false, {kNoDatabase, "DataFolder"}, {"RESET", "ENABLE_FIND"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder a running server uses is told by what it is, not by how its path is spelled: neither
// another spelling of no folder, nor a folder a stopped server would use, nor one whose name only
// starts like the server's is refused; the refusal names the server's kind, process, port and
// socket in the dialog and in the log.
TEST_F(JobTest, OnlyARunningServersOwnFolderIsRefusedAndTheRefusalNamesTheServer)
{
    theApp.m_strDataFolder = MakeDataFolder(false);
    theApp.m_strMysqlIbdPath = theApp.m_strDataFolder + QStringLiteral("mysql.ibd");
    const QString folder = theApp.m_strDataFolder.chopped(1);
    QDir().mkpath(folder + QStringLiteral("-2"));
    MYSQL_SERVICE stopped = RunningServer(folder);
    stopped.bRunning = 0;
    const struct {
        const char* name;
        MYSQL_SERVICE server;
        bool refused;
    } cases[] = {
        {"running from the folder", RunningServer(folder), true},
        {"another spelling of it", RunningServer(folder.toUpper()), false},
        {"stopped", stopped, false},
        {"a folder whose name starts like it", RunningServer(folder + QStringLiteral("-2")), false},
        {"a folder inside it", RunningServer(folder + QStringLiteral("/shop")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_arrServices = {c.server};
        theApp.m_pRepair->ResetRecoveredData();
        dialogs.shown.clear();
        target.lines.clear();
        RunJob();
        EXPECT_EQ(dialogs.shown.value(0) == QLatin1String("FileInUse"), c.refused) << dialogs.shown.join(QLatin1Char(';')).toStdString();
    }
    theApp.m_arrServices = {RunningServer(folder)};
    theApp.m_arrServices[0].nKind = 0;
    theApp.m_arrServices[0].strReserved.clear();
    theApp.m_pRepair->ResetRecoveredData();
    dialogs.shown.clear();
    target.lines.clear();
    RunJob();
    EXPECT_EQ(target.Logs(), QStringList{QStringLiteral("The data folder %1 was not opened: it is used by the MySQL server with "
                                                        "process id 4242 (port 3307), which runs from %1.").arg(folder)});
    EXPECT_EQ(theApp.m_strMessage,
              QStringLiteral("The selected data folder of MySQL is already in use.\nYou need to follow the below listed steps to "
                             "proceed:\n\n1. Stop MySQL service.\n2. Copy data folder to a different location.\n3. Restart MySQL "
                             "service.\n4. Restart the repair process.\n\n%1 is used by the MySQL server with process id 4242 "
                             "(port 3307), which runs from %1.")
                  .arg(folder));
}

TEST_F(JobTest, AfterARefusalTheNewRepairRunsAndNothingMarksReadyBeforeItEnds)
{
    // No database: the notice, then the data-folder dialog confirms a folder that has one.
    theApp.m_strDataFolder = MakeDataFolder(false);
    theApp.m_strMysqlIbdPath = theApp.m_strDataFolder + QStringLiteral("mysql.ibd");
    engine.databasesFound = false;
    dialogs.dataFolderAnswers = {IDOK};
    dialogs.onDataFolderOk = [this] { engine.databasesFound = true; };
    QList<int> readyAtScanDone;
    target.onMessage = [&](platform::UINT msg, platform::WPARAM, platform::LPARAM) {
        if (msg == WM_RECOVERY_SCAN_DONE)
            readyAtScanDone << theApp.m_bReady.load();
    };
    RunJob();
    EXPECT_EQ(dialogs.shown, (QStringList{kNoDatabase, "DataFolder", "DatabaseList", "Instruction 1"}));
    EXPECT_EQ(readyAtScanDone, QList<int>{0});
    EXPECT_EQ(theApp.m_bReady.load(), 1);
    EXPECT_EQ(theApp.m_pRepair->m_listDatabases.size(), 1u);
}

TEST_F(JobTest, ViewAndTriggerTextOnBothRoads)
{
    theApp.m_strDataFolder = MakeDataFolder(false);
    engine.MakeDatabases();
    theApp.m_nServerKind = 5;
    RunJob([](CRecoveryThread* t) { t->m_bViewJob = 1; t->m_strObject = QStringLiteral("/data/shop/v1.frm"); });
    // A trigger item holds its whole statement on both roads.
    RunJob([](CRecoveryThread* t) { t->m_bTriggerJob = 1; t->m_strObject = QStringLiteral("create trigger t1"); });
    theApp.m_nServerKind = 8;
    RunJob([](CRecoveryThread* t) { t->m_bViewJob = 1; t->m_strObject = QStringLiteral("select 2"); });
    RunJob([](CRecoveryThread* t) { t->m_bTriggerJob = 1; t->m_strObject = QStringLiteral("create trigger x"); });
    EXPECT_EQ(target.lines, (QStringList{"SHOW_TEXT select 1", "SHOW_TEXT create trigger t1", "SHOW_TEXT select 2",
                                         "SHOW_TEXT create trigger x"}));
    EXPECT_EQ(engine.calls, (QStringList{"View /data/shop/v1.frm"}));
    EXPECT_EQ(theApp.m_bReady.load(), 1);
}

TEST_F(JobTest, TableJobWithEngineInAnyLetterCase)
{
    engine.MakeDatabases();
    TableInformation* table = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    for (const char* text : {"InnoDB", "INNODB", "Aria"}) {
        target.lines.clear();
        table->strEngine = QString::fromLatin1(text);
        RunJob([table](CRecoveryThread* t) { t->m_bTableJob = 1; t->m_posTable = table; });
        // A table no reader reads still gets its page, and the reason the page stays empty.
        EXPECT_EQ(target.lines, (QStringList{"CLEAR_PREVIEW 1", "SHOW_PAGE 1", "SHOW_PAGE 0"})) << text;
        EXPECT_EQ(table->arrSaveProblems.join(QLatin1Char(';')),
                  QByteArray(text) == "Aria" ? QStringLiteral("rows of the Aria storage engine cannot be read yet") : QString());
    }
}

TEST_F(JobTest, PageRequestOutsideThePageListSendsNothing)
{
    engine.MakeDatabases();
    theApp.m_pPreviewTable = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    theApp.m_nPageIndex = 3;
    theApp.m_bPageRequest = 1;
    RunJob();
    EXPECT_TRUE(target.lines.isEmpty());
    EXPECT_EQ(theApp.m_bPageRequest, 0);
    EXPECT_EQ(theApp.m_bReady.load(), 1);
}
