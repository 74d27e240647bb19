// The whole road through the main window on real data folders: the window opens a folder through
// its own dialogs (scripted only where a modal dialog would wait for a click), builds the tree,
// previews tables, and saves the ticked databases as SQL scripts that a fresh server loads with
// every table, row, view, trigger and foreign key of the source. Tables whose rows cannot be read
// yet are named in the completion dialog and stay ticked. Only a missing fixture or server skips.
#include "core/LumivaultApp.h"
#include "ui/JobDialogs.h"
#include "jobs/JobServices.h"
#include "jobs/SaveReport.h"
#include "ui/LumivaultView.h"
#include "ui/MessageDialogs.h"
#include "jobs/RecoveryThread.h"
#include "engine/MySqlRepair.h"
#include "engine/SqlText.h"
#include "tests/damage/DamageHarness.h"
#include "tests/support/FileRights.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/QtPrint.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/LogWindow.h"
#include "ui/MainFrame.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

namespace {

// A picture of the window at this step, when LUMIVAULT_SCREENSHOT_DIR names a folder.
void Shoot(QWidget* window, const char* name)
{
    testsupport::Shoot(window, QStringLiteral("road-") + QLatin1String(name));
}

// The whole screen while the tooltip of a tree item shows, when LUMIVAULT_SCREENSHOT_DIR names a
// folder and the screen is a real one (a tooltip is a window of its own).
void ShootWithToolTip(QTreeWidget* tree, QTreeWidgetItem* item, const char* name)
{
    const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
    if (folder.isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    const QRect at = tree->visualItemRect(item);
    QToolTip::showText(tree->viewport()->mapToGlobal(at.center()), item->toolTip(0), tree->viewport());
    QTest::qWait(300);
    const QString file = folder + QStringLiteral("/road-%1.png").arg(QLatin1String(name));
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    QToolTip::hideText();
}

// The folder browser answers with the folders the test names, in turn.
class RoadShell : public ShellServices {
public:
    QString BrowseForFolder(QWidget*, const QString&) override { return answers.isEmpty() ? QString() : answers.takeFirst(); }
    void Open(const QString&) override {}
    QStringList answers;
};

// The real dialogs, with the user's clicks made by the test.
class RoadDialogs : public JobDialogs {
public:
    void ShowUserMessage() override { shown << QStringLiteral("UserMessage ") + theApp.m_strMessage; }
    void ShowFileInUse() override { shown << QStringLiteral("FileInUse"); }
    bool Confirm(const QString&) override { return true; }
    void ShowMessageDialog(const QString& caption) override { shown << QStringLiteral("Message ") + caption; }
    void ShowInstruction(int mode, bool warning) override
    {
        CInstractionDlg dialog(nullptr, mode, warning);
        dialog.show();
        Shoot(&dialog, warning ? "dlg-repair-result-warning" : "dlg-repair-result");
        instructionText = dialog.Text();
        instructionPicture = dialog.findChild<QLabel*>(QStringLiteral("picture"))->accessibleName();
        shown << QStringLiteral("Instruction %1").arg(mode);
    }
    int RunDataFolderDialog() override
    {
        CMySQLVersion dialog;
        dialog.show();
        shell.answers = {dataFolder};
        dialog.OnBrowse();
        Shoot(&dialog, "dlg-datafolder");
        EXPECT_TRUE(dialog.m_btnOk->isEnabled());
        dialog.OnOK();
        return dialog.result();
    }
    int RunDatabaseListDialog() override
    {
        CDatabaseListDlg dialog;
        dialog.show();
        for (int i = 0; i < dialog.m_list->count(); ++i) {
            QListWidgetItem* item = dialog.m_list->item(i);
            const QString folder = item->text().section(QLatin1Char('/'), -2, -2);
            listed << folder;
            item->setCheckState(databases.contains(folder) ? Qt::Checked : Qt::Unchecked);
        }
        Shoot(&dialog, "dlg-databases");
        dialog.OnRepair();
        return dialog.result();
    }
    int RunSaveDialog(SaveDialogResult& result) override
    {
        if (!result.strHost.isEmpty())
            return IDCANCEL;  // back after a failed connection: the user gives up
        CSaveAsDlg dialog;
        dialog.show();
        if (!liveUser.isEmpty()) {
            // The user picks the MariaDB server target and types the login.
            EXPECT_TRUE(dialog.m_radMariaDb->isEnabled());
            dialog.m_radMariaDb->setChecked(true);
            dialog.OnServerTarget();
            dialog.m_editHost->setText(liveHost);
            dialog.m_editUser->setText(liveUser);
            dialog.m_editPassword->setText(livePassword);
            Shoot(&dialog, "dlg-save-live");
            dialog.OnSave();
            result.strHost = dialog.m_strHost;
            result.strUser = dialog.m_strUser;
            result.strPassword = dialog.m_strPassword;
            dialog.m_strPassword.clear();
            return dialog.result();
        }
        (dialog.*saveTarget)->setChecked(true);
        dialog.OnFileTarget();
        shell.answers = {destination};
        dialog.OnBrowse();
        dialog.m_chkOpenFolder->setChecked(false);
        Shoot(&dialog, "dlg-save");
        dialog.OnSave();
        return dialog.result();
    }
    void ShowSaveResult(const QString& text, SaveResultKind kind) override
    {
        theApp.m_strDialogText2 = text;
        CMessageDialog dialog(nullptr, SaveResultCaption(kind), PictureOf(kind));
        dialog.show();
        Shoot(&dialog, "dlg-save-result");
        resultText = dialog.Text();
        resultPicture = dialog.findChild<QLabel*>(QStringLiteral("picture"))->accessibleName();
        shown << QStringLiteral("SaveResult");
    }
    RoadShell shell;
    QRadioButton* CSaveAsDlg::*saveTarget = &CSaveAsDlg::m_radScript;
    QString dataFolder;
    QStringList databases;  // database names to tick in "Select Database"
    QStringList listed;     // the names "Select Database" showed
    QString destination;
    QString liveUser;  // set: the save goes into a running server
    QString liveHost;
    QString livePassword;
    QStringList shown;
    QString instructionText;
    QString instructionPicture;
    QString resultText;
    QString resultPicture;
};

// The main window on one data folder, opened through its dialogs; the seams are put back after.
class Road {
public:
    Road(const QString& dataFolder, const QStringList& databases)
    {
        dialogs.dataFolder = dataFolder;
        dialogs.databases = databases;
        dialogs.destination = testsupport::FreshWorkFolder(QStringLiteral("saved"));
        SetJobDialogs(&dialogs);
        SetShellServices(&dialogs.shell);
        theApp.m_bEnableServerTarget = 0;
        theApp.m_pRepair->ResetRecoveredData();
        frame = std::make_unique<CMainFrame>();
        frame->resize(1400, 900);
        frame->show();
        theApp.m_pMainWnd = frame->Target();
        theApp.m_pRepair->m_hWndMain = frame->Target();
        theApp.m_bSaveRequested = 0;
        tree = frame->GetLeftView();
        theApp.StartRecovery();
        testsupport::WaitForJobs("the repair of the chosen folder");
    }
    ~Road()
    {
        testsupport::WaitForJobs("the job a test left running");
        theApp.m_pMainWnd = nullptr;
        theApp.m_pRepair->m_hWndMain = nullptr;
        theApp.m_pRepair->m_hWndNotify = nullptr;  // the repair job aimed it at this frame
        frame.reset();
        theApp.m_pRepair->ResetRecoveredData();
        SetJobDialogs(nullptr);
        SetShellServices(nullptr);
    }
    // Presses Save with what is ticked; returns the folder the save made.
    QString SaveAsScripts()
    {
        frame->UpdateCommandUI();
        EXPECT_TRUE(frame->m_actSave->isEnabled());
        frame->OnStartRepair();
        testsupport::WaitForJobs("the save");
        const QString made = QDir(dialogs.destination).entryList({QStringLiteral("Recovered_Script*")}, QDir::Dirs).value(0);
        return made.isEmpty() ? QString() : dialogs.destination + QLatin1Char('/') + made;
    }
    // Presses Save with what is ticked, into this server as a user of this password made for it.
    void SaveIntoServer(testsupport::MariaDbServer& server, const QString& password)
    {
        ASSERT_TRUE(server.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY ") + QuoteStringToken(password)
                                + QStringLiteral("; GRANT ALL ON *.* TO 'saver'@'%';")));
        dialogs.liveUser = QStringLiteral("saver");
        dialogs.livePassword = password;
        theApp.m_bEnableServerTarget = 1;
        // The server of this test, named as a user types it.
        dialogs.liveHost = QStringLiteral("127.0.0.1:%1").arg(server.Port());
        frame->UpdateCommandUI();
        EXPECT_TRUE(frame->m_actSave->isEnabled());
        frame->OnStartRepair();
        testsupport::WaitForJobs("the save");
        theApp.m_bEnableServerTarget = 0;
    }
    RoadDialogs dialogs;
    std::unique_ptr<CMainFrame> frame;
    CLeftView* tree = nullptr;
};

using testsupport::FindItem;

QList<QTreeWidgetItem*> TableItems(QTreeWidgetItem* database)
{
    QList<QTreeWidgetItem*> out;
    QTreeWidgetItem* group = FindItem(database, ItemKind::TablesGroup);
    for (int i = 0; group && i < group->childCount(); ++i)
        out << group->child(i);
    return out;
}

QStringList Column(QTableWidget* grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return out;
}

// What a server holds of some databases: the rows of every table, the views, triggers and foreign
// keys, each as the server describes it.
struct Holdings {
    QMap<QString, QStringList> rows;  // "db.table" -> rows
    QStringList views;
    QStringList triggers;
    QStringList foreignKeys;
};

Holdings Record(testsupport::MariaDbServer& server, const QStringList& databases)
{
    QStringList quoted;
    for (const QString& db : databases)
        quoted << QuoteString(db);
    const QString in = QStringLiteral(" IN (") + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
    auto lines = [&](const QString& sql) { return server.Query(sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts); };
    Holdings h;
    for (const QString& line :
         lines(QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE = 'BASE TABLE' "
                              "AND TABLE_SCHEMA") + in)) {
        const QString db = testsupport::MariaDbServer::UnescapeField(line.section(QLatin1Char('\t'), 0, 0));
        const QString table = testsupport::MariaDbServer::UnescapeField(line.section(QLatin1Char('\t'), 1, 1));
        h.rows[db + QLatin1Char('.') + table] = server.TableRows(db, table);
    }
    h.views = lines(QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA")
                    + in + QStringLiteral(" ORDER BY 1, 2"));
    h.triggers = lines(QStringLiteral("SELECT TRIGGER_SCHEMA, TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, "
                                      "ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA")
                       + in + QStringLiteral(" ORDER BY 1, 2"));
    h.foreignKeys = lines(QStringLiteral("SELECT r.CONSTRAINT_SCHEMA, r.CONSTRAINT_NAME, r.TABLE_NAME, r.REFERENCED_TABLE_NAME, "
                                         "r.UPDATE_RULE, r.DELETE_RULE, (SELECT GROUP_CONCAT(k.COLUMN_NAME, '>', k.REFERENCED_COLUMN_NAME "
                                         "ORDER BY k.ORDINAL_POSITION) FROM information_schema.KEY_COLUMN_USAGE k WHERE "
                                         "k.CONSTRAINT_SCHEMA = r.CONSTRAINT_SCHEMA AND k.CONSTRAINT_NAME = r.CONSTRAINT_NAME AND "
                                         "k.TABLE_NAME = r.TABLE_NAME) FROM information_schema.REFERENTIAL_CONSTRAINTS r "
                                         "WHERE r.CONSTRAINT_SCHEMA")
                          + in + QStringLiteral(" ORDER BY 1, 2"));
    return h;
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// Names a regular expression's first group finds in text, sorted.
QStringList NamesIn(const QString& text, const char* pattern)
{
    QStringList names;
    QRegularExpressionMatchIterator it = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(text);
    while (it.hasNext())
        names << it.next().captured(1);
    names.removeDuplicates();
    return Sorted(names);
}

TEST(EndToEnd, MariaDb1011FixtureFromFolderToScripts)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    QString why;
    if (!testsupport::MariaDbServer::Installed(&why))
        GTEST_SKIP() << why.toStdString();
    Road road(fixture + QStringLiteral("/datadir/"), {QStringLiteral("fixdb")});
    CLeftView* tree = road.tree;
    QTreeWidgetItem* fixdb = FindItem(tree->m_hRoot, ItemKind::Database, QStringLiteral("fixdb"));
    ASSERT_TRUE(fixdb) << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(tree->m_hRoot->text(0), road.dialogs.dataFolder);
    EXPECT_TRUE(road.dialogs.shown.contains(QStringLiteral("Instruction 1")));

    // A table with off-page values: its rows and its column properties.
    CLumivaultView* view = road.frame->GetPreview();
    QTreeWidgetItem* types = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_types_dynamic"));
    ASSERT_TRUE(types);
    tree->OnLabelClick(types);
    testsupport::WaitForJobs("the clicked table's preview");
    ASSERT_TRUE(view->m_pDataGrid);
    EXPECT_EQ(view->m_pDataGrid->rowCount(), 4);
    EXPECT_FALSE(view->m_labelNotice->isVisible());
    Shoot(road.frame.get(), "table");
    EXPECT_GT(view->m_pPropertiesGrid->rowCount(), 10);

    // The same rows stored as REDUNDANT records fill the grid with the same cells.
    QStringList dynamicCells;
    for (int c = 0; c < view->m_pDataGrid->columnCount(); ++c)
        dynamicCells << Column(view->m_pDataGrid, c);
    QTreeWidgetItem* redundant = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_types_redundant"));
    ASSERT_TRUE(redundant);
    tree->OnLabelClick(redundant);
    testsupport::WaitForJobs("the clicked table's preview");
    QStringList redundantCells;
    for (int c = 0; c < view->m_pDataGrid->columnCount(); ++c)
        redundantCells << Column(view->m_pDataGrid, c);
    EXPECT_EQ(view->m_pDataGrid->rowCount(), 4);
    EXPECT_EQ(redundantCells, dynamicCells);
    EXPECT_FALSE(view->m_labelNotice->isVisible());
    Shoot(road.frame.get(), "redundant");

    // A table whose row format cannot be read yet says so in the preview itself.
    tree->OnLabelClick(FindItem(fixdb, ItemKind::Table, QStringLiteral("t_types_compressed")));
    testsupport::WaitForJobs("the clicked table's preview");
    EXPECT_EQ(view->m_pDataGrid->rowCount(), 0);
    EXPECT_EQ(view->m_labelNotice->text(),
              QStringLiteral("No rows can be shown: it uses the COMPRESSED row format, which cannot be read yet."));
    const QListWidget& log = road.frame->LogWindow()->m_wndList;
    EXPECT_EQ(log.item(log.count() - 1)->text(),
              QStringLiteral("Total records present: unknown (it uses the COMPRESSED row format, which cannot be read yet)"));
    Shoot(road.frame.get(), "unreadable");

    // Paging through 4,500 live rows: Next and Previous neither repeat nor skip.
    QTreeWidgetItem* many = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_many_nopk"));
    ASSERT_TRUE(many);
    tree->OnLabelClick(many);
    testsupport::WaitForJobs("the clicked table's preview");
    QStringList seen = Column(view->m_pDataGrid, 0);
    const QStringList firstPage = seen;
    QApplication::processEvents();
    ASSERT_GT(view->m_pDataGrid->verticalScrollBar()->maximum(), 0) << "a page taller than the grid";
    while (view->m_btnNext->isEnabled()) {
        // The user reads to the end of the page; the next page starts at its first row.
        view->m_pDataGrid->scrollToBottom();
        view->OnNext();
        testsupport::WaitForJobs("the next preview page");
        QApplication::processEvents();
        EXPECT_EQ(view->m_pDataGrid->verticalScrollBar()->value(), 0);
        seen << Column(view->m_pDataGrid, 0);
    }
    EXPECT_EQ(seen.size(), 4500);
    EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), 4500);
    while (view->m_btnPrevious->isEnabled()) {
        view->OnPrevious();
        testsupport::WaitForJobs("the previous preview page");
    }
    EXPECT_EQ(Column(view->m_pDataGrid, 0), firstPage);
    Shoot(road.frame.get(), "paging");

    // A view's and a trigger's definition.
    QTreeWidgetItem* v = FindItem(fixdb, ItemKind::View);
    ASSERT_TRUE(v);
    tree->OnLabelClick(v);
    testsupport::WaitForJobs("the view's definition");
    EXPECT_TRUE(view->m_editText->toPlainText().contains(QLatin1String("select"), Qt::CaseInsensitive));
    QTreeWidgetItem* t = FindItem(fixdb, ItemKind::Trigger);
    ASSERT_TRUE(t);
    tree->OnLabelClick(t);
    testsupport::WaitForJobs("the trigger's definition");
    EXPECT_TRUE(view->m_editText->toPlainText().contains(QLatin1String("insert"), Qt::CaseInsensitive));

    // Save: the tables no reader reads yet are named with their reasons and stay ticked; every
    // other table is unticked, and its rows are the server's.
    const QString scripts = road.SaveAsScripts();
    ASSERT_FALSE(scripts.isEmpty());
    Shoot(road.frame.get(), "saved");
    const QString result = road.dialogs.resultText;
    EXPECT_EQ(road.dialogs.resultPicture, QStringLiteral("error")) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\nNot saved:\n"))) << result.toStdString();
    // The folder is undamaged: every table that can be read is saved whole, with no warning.
    EXPECT_FALSE(result.contains(QStringLiteral("Saved with warnings"))) << result.toStdString();
    const QStringList unreadable{QStringLiteral("t_types_compressed"), QStringLiteral("t_aria")};
    for (const QString& name : unreadable)
        EXPECT_TRUE(result.contains(QStringLiteral("\nfixdb.") + name + QStringLiteral(": "))) << name.toStdString() << "\n"
                                                                                              << result.toStdString();
    const QString notSaved = result.section(QStringLiteral("\n\nNot saved:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    QStringList failed;
    for (QTreeWidgetItem* item : TableItems(fixdb)) {
        const bool inResult = result.contains(QStringLiteral("\nfixdb.") + item->text(0) + QStringLiteral(": "));
        EXPECT_EQ(CLeftView::StateImage(item), inResult ? 2 : 1) << item->text(0).toStdString();
        if (notSaved.contains(QStringLiteral("fixdb.") + item->text(0) + QStringLiteral(": ")))
            failed << item->text(0);
    }
    for (const QString& name : unreadable)
        EXPECT_TRUE(failed.contains(name)) << name.toStdString();

    testsupport::MariaDbServer server;
    ASSERT_TRUE(server.Start(&why)) << why.toStdString();
    testsupport::LoadScripts(server, scripts);
    const Holdings restored = Record(server, {QStringLiteral("fixdb")});
    for (const QString& tsv : QDir(fixture + QStringLiteral("/expected")).entryList({QStringLiteral("t_*.tsv")}, QDir::Files)) {
        const QString table = tsv.chopped(4);
        SCOPED_TRACE(table.toStdString());
        const QStringList rows = testsupport::ExpectedRows(fixture, table);
        ASSERT_TRUE(restored.rows.contains(QStringLiteral("fixdb.") + table));
        // A table reported as not saved was not claimed: its script holds its definition only.
        const QStringList want = failed.contains(table) ? QStringList() : Sorted(rows);
        EXPECT_EQ(Sorted(restored.rows.value(QStringLiteral("fixdb.") + table)), want);
    }
    const QString dump = [&] {
        QFile f(fixture + QStringLiteral("/expected/dump.sql"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    auto second = [](const QStringList& rows) {
        QStringList names;
        for (const QString& row : rows)
            names << row.section(QLatin1Char('\t'), 1, 1);
        return Sorted(names);
    };
    EXPECT_EQ(second(restored.views), NamesIn(dump, "CREATE VIEW `(\\w+)`"));
    EXPECT_EQ(second(restored.triggers), NamesIn(dump, "TRIGGER (\\w+) "));
    EXPECT_EQ(second(restored.foreignKeys), NamesIn(dump, "CONSTRAINT `(\\w+)` FOREIGN KEY"));
}

// Databases whose folder names are encoded ("my-db" is "my@002ddb", a name holding the text
// "@0041" is "@00400041"), written by a real server from SQL: the window shows their names, and
// the save keeps every row, view, trigger and foreign key.
TEST(EndToEnd, EncodedDatabaseNamesKeepTheirForeignKeysViewsAndTriggers)
{
    const char* schema = R"SQL(
CREATE DATABASE `my-db`;
USE `my-db`;
CREATE TABLE parent (id INT NOT NULL PRIMARY KEY, code CHAR(3) NOT NULL, name VARCHAR(20), UNIQUE KEY uq (id, code)) ENGINE=InnoDB;
CREATE TABLE `child-items` (id INT NOT NULL PRIMARY KEY, parent_id INT, code CHAR(3), qty INT,
  CONSTRAINT `fk-parent` FOREIGN KEY (parent_id) REFERENCES parent (id) ON DELETE CASCADE,
  CONSTRAINT fk_composite FOREIGN KEY (parent_id, code) REFERENCES parent (id, code)) ENGINE=InnoDB;
INSERT INTO parent VALUES (1, 'AAA', 'one'), (2, 'BBB', 'zwei'), (3, 'CCC', NULL);
INSERT INTO `child-items` VALUES (10, 1, 'AAA', 5), (11, 2, 'BBB', 0), (12, NULL, NULL, 7);
CREATE VIEW `v-child` AS SELECT c.id, c.qty, p.name FROM `child-items` c JOIN parent p ON p.id = c.parent_id;
CREATE TRIGGER `trg-child` BEFORE UPDATE ON `child-items` FOR EACH ROW SET NEW.qty = GREATEST(NEW.qty, 0);
CREATE DATABASE `@0041`;
CREATE TABLE `@0041`.t (a INT NOT NULL PRIMARY KEY, b VARCHAR(5)) ENGINE=MyISAM;
INSERT INTO `@0041`.t VALUES (1, 'x'), (2, NULL);
)SQL";
    const QStringList databases{QStringLiteral("my-db"), QStringLiteral("@0041")};
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QString::fromUtf8(schema), &why)) << why.toStdString();
    const Holdings before = Record(source, databases);
    ASSERT_EQ(before.foreignKeys.size(), 2);
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    Road road(source.DataDir() + QLatin1Char('/'), databases);
    QTreeWidgetItem* myDb = FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("my-db"));
    ASSERT_TRUE(myDb) << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
    ASSERT_TRUE(FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("@0041")));
    EXPECT_EQ(road.tree->m_hRoot->childCount(), 2);
    // A sound folder: the Repair's summary says so with the information picture.
    EXPECT_EQ(road.dialogs.instructionText, QStringLiteral("\nSelected databases repaired successfully."));
    EXPECT_EQ(road.dialogs.instructionPicture, QStringLiteral("information"));

    const QString scripts = road.SaveAsScripts();
    ASSERT_FALSE(scripts.isEmpty());
    EXPECT_EQ(road.dialogs.resultPicture, QStringLiteral("information")) << road.dialogs.resultText.toStdString();
    // The message says where the files are, that the views and trigger files of a MariaDB folder
    // load into MariaDB alone, and counts the views and triggers with the tables.
    EXPECT_TRUE(road.dialogs.resultText.contains(QStringLiteral("\nThe views and trigger files load into MariaDB only: each view and "
                                                                "trigger in them is made by a MariaDB compound statement (BEGIN NOT "
                                                                "ATOMIC), which MySQL refuses, so a load into MySQL makes none of them. "
                                                                "A save into a running MySQL server makes them there.\n")))
        << road.dialogs.resultText.toStdString();
    EXPECT_EQ(road.dialogs.resultText, QStringLiteral("\nSaving process completed.\n") + FilesWrittenWhere(scripts, true, true)
                                           + QStringLiteral("\n3 table(s) saved whole, 0 not saved.\n1 view(s) saved, 0 not saved.\n"
                                                            "1 trigger(s) saved, 0 not saved.\nThe saved views and triggers run as "
                                                            "`root`@`localhost`: make these accounts, with their rights on the saved "
                                                            "databases, before loading the scripts."));
    EXPECT_EQ(CLeftView::StateImage(road.tree->m_hRoot), 1) << "every table was saved whole";
    EXPECT_TRUE(QFileInfo::exists(scripts + QStringLiteral("/my-db/my-db_foreignkey.sql")));

    testsupport::MariaDbServer restored;
    ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
    testsupport::LoadScripts(restored, scripts);
    const Holdings after = Record(restored, databases);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.views, before.views);
    EXPECT_EQ(after.triggers, before.triggers);
    EXPECT_EQ(after.foreignKeys, before.foreignKeys);
}

// Names that are stored encoded in the folder reach the user as written: in "Select Database",
// the tree, the log, the completion message and the names of every file a save writes.
TEST(EndToEnd, EncodedNamesShowAndSaveAsTheUserWroteThem)
{
    const char* schema = R"SQL(
CREATE DATABASE `my-shop`;
USE `my-shop`;
CREATE TABLE `customer notes` (id INT NOT NULL PRIMARY KEY, note VARCHAR(40)) ENGINE=InnoDB;
INSERT INTO `customer notes` VALUES (1, 'first'), (2, 'zweite');
CREATE TABLE `lager-bestand_münchen` (sku CHAR(4) NOT NULL PRIMARY KEY, qty INT) ENGINE=MyISAM;
INSERT INTO `lager-bestand_münchen` VALUES ('A1', 5), ('B2', NULL);
)SQL";
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QString::fromUtf8(schema), &why)) << why.toStdString();
    const QStringList databases{QStringLiteral("my-shop")};
    const Holdings before = Record(source, databases);
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    const QString notes = QStringLiteral("customer notes");
    const QString lager = QStringLiteral("lager-bestand_m\u00fcnchen");
    auto noCodes = [](const QString& text) {
        return !text.contains(QLatin1String("@002d")) && !text.contains(QLatin1String("@0020")) && !text.contains(QLatin1String("@1o"));
    };

    {
        Road road(source.DataDir() + QLatin1Char('/'), databases);
        EXPECT_TRUE(road.dialogs.listed.contains(QStringLiteral("my-shop"))) << road.dialogs.listed.join(QLatin1Char('|')).toStdString();
        QTreeWidgetItem* shop = FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("my-shop"));
        ASSERT_TRUE(shop) << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
        QTreeWidgetItem* notesItem = FindItem(shop, ItemKind::Table, notes);
        ASSERT_TRUE(notesItem);
        ASSERT_TRUE(FindItem(shop, ItemKind::Table, lager));
        road.tree->OnLabelClick(notesItem);
        testsupport::WaitForJobs("the clicked table's preview");
        const QString scripts = road.SaveAsScripts();
        ASSERT_FALSE(scripts.isEmpty());
        EXPECT_EQ(road.dialogs.resultText, QStringLiteral("\nSaving process completed.\n") + FilesWrittenWhere(scripts, true)
                                               + QStringLiteral("\n2 table(s) saved whole, 0 not saved."));
        EXPECT_EQ(Sorted(QDir(scripts).entryList(QDir::Dirs | QDir::NoDotAndDotDot)), QStringList{"my-shop"});
        EXPECT_EQ(Sorted(QDir(scripts + QStringLiteral("/my-shop")).entryList(QDir::Files)),
                  (QStringList{QStringLiteral("my-shop_") + notes + QStringLiteral(".sql"), QStringLiteral("my-shop_") + lager + QStringLiteral(".sql")}));
        QString log;
        road.frame->LogWindow()->GetLogText(log);
        EXPECT_TRUE(log.contains(QStringLiteral("Selected database: my-shop\r\nSelected table: customer notes\r\n"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Database: my-shop\r\n"))) << log.toStdString();
        EXPECT_TRUE(noCodes(log)) << log.toStdString();

        testsupport::MariaDbServer restored;
        ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
        testsupport::LoadScripts(restored, scripts);
        EXPECT_EQ(Record(restored, databases).rows, before.rows);
    }
    const struct {
        QRadioButton* CSaveAsDlg::*target;
        const char* extension;
    } exports[] = {{&CSaveAsDlg::m_radCsv, ".csv"}, {&CSaveAsDlg::m_radHtml, ".html"}, {&CSaveAsDlg::m_radXls, ".xls"}};
    for (const auto& e : exports) {
        SCOPED_TRACE(e.extension);
        Road road(source.DataDir() + QLatin1Char('/'), databases);
        road.dialogs.saveTarget = e.target;
        road.frame->UpdateCommandUI();
        road.frame->OnStartRepair();
        testsupport::WaitForJobs("the save");
        const QString folder = QDir(road.dialogs.destination).entryList({QStringLiteral("Recovered_data_*")}, QDir::Dirs).value(0);
        ASSERT_FALSE(folder.isEmpty());
        const QDir saved(road.dialogs.destination + QLatin1Char('/') + folder + QStringLiteral("/my-shop"));
        const QString ext = QLatin1String(e.extension);
        EXPECT_EQ(Sorted(saved.entryList(QDir::Files)), (QStringList{notes + QStringLiteral("_0") + ext, lager + QStringLiteral("_0") + ext}));
        QString log;
        road.frame->LogWindow()->GetLogText(log);
        EXPECT_TRUE(noCodes(log)) << log.toStdString();
    }
}

} // namespace

namespace {

// The MySQL 9.7.4 folder: the tree, the definition pane and the script save from the definitions
// the data dictionary in mysql.ibd holds.
TEST(EndToEnd, MySql974FixtureDefinitionsFromTheDictionary)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-9.7.4-generated");
    RoadDialogs dialogs;
    dialogs.dataFolder = fixture + QStringLiteral("/datadir/");
    dialogs.databases = {QStringLiteral("fixdb")};
    dialogs.destination = testsupport::FreshWorkFolder() + QStringLiteral("/saved");
    QDir().mkpath(dialogs.destination);
    SetJobDialogs(&dialogs);
    SetShellServices(&dialogs.shell);
    theApp.m_bEnableServerTarget = 0;
    theApp.m_pRepair->ResetRecoveredData();
    auto frame = std::make_unique<CMainFrame>();
    frame->resize(1400, 900);
    frame->show();
    theApp.m_pMainWnd = frame->Target();
    theApp.m_pRepair->m_hWndMain = frame->Target();
    theApp.m_bSaveRequested = 0;
    struct Cleanup {
        ~Cleanup()
        {
            testsupport::WaitForJobs("the job a test left running");
            theApp.m_pMainWnd = nullptr;
            theApp.m_pRepair->m_hWndMain = nullptr;
            theApp.m_pRepair->m_hWndNotify = nullptr;  // the repair job aimed it at this frame
            theApp.m_pRepair->ResetRecoveredData();
            SetJobDialogs(nullptr);
            SetShellServices(nullptr);
        }
    } cleanup;

    theApp.StartRecovery();
    testsupport::WaitForJobs("the repair of the chosen folder");
    EXPECT_EQ(theApp.m_nServerKind, 8);
    CLeftView* tree = frame->GetLeftView();
    QTreeWidgetItem* fixdb = FindItem(tree->m_hRoot, ItemKind::Database, QStringLiteral("fixdb"));
    ASSERT_TRUE(fixdb) << dialogs.shown.join(QLatin1Char(';')).toStdString();
    // Only the user's database: the server's own schemas stay out of the tree.
    EXPECT_EQ(tree->m_hRoot->childCount(), 1);
    QTreeWidgetItem* tables = FindItem(fixdb, ItemKind::TablesGroup);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->childCount(), 19);
    Shoot(frame.get(), "mysql8-tree");

    // The column properties of a table come from the dictionary.
    CLumivaultView* view = frame->GetPreview();
    QTreeWidgetItem* types = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_types_dynamic"));
    ASSERT_TRUE(types);
    tree->OnLabelClick(types);
    testsupport::WaitForJobs("the clicked table's preview");
    ASSERT_TRUE(view->m_pPropertiesGrid);
    EXPECT_EQ(view->m_pPropertiesGrid->rowCount(), 30);
    // Its rows, read with the dictionary's types.
    ASSERT_TRUE(view->m_pDataGrid);
    EXPECT_EQ(Column(view->m_pDataGrid, 0), (QStringList{"1", "2", "3", "4"}));
    EXPECT_FALSE(view->m_labelNotice->isVisible());
    Shoot(frame.get(), "mysql8-table");
    // A table whose rows hold three row versions of instant columns.
    QTreeWidgetItem* instant = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_instant"));
    ASSERT_TRUE(instant);
    tree->OnLabelClick(instant);
    testsupport::WaitForJobs("the clicked table's preview");
    // The key comes first in the grid.
    EXPECT_EQ(Column(view->m_pDataGrid, 0), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(Column(view->m_pDataGrid, 1), (QStringList{"dflt", "dflt", "new", "dropped"}));
    EXPECT_EQ(Column(view->m_pDataGrid, 2), (QStringList{"42", "42", "7", "8"}));
    // The same in the REDUNDANT format: the row written before the instant ADD shows its default.
    QTreeWidgetItem* redundant = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_instant_redundant"));
    ASSERT_TRUE(redundant);
    tree->OnLabelClick(redundant);
    testsupport::WaitForJobs("the clicked table's preview");
    EXPECT_EQ(Column(view->m_pDataGrid, 1), (QStringList{"r1", "r2"}));
    EXPECT_EQ(Column(view->m_pDataGrid, 2), (QStringList{"bdef", "b2"}));
    EXPECT_FALSE(view->m_labelNotice->isVisible());

    QTreeWidgetItem* v = FindItem(fixdb, ItemKind::View, QStringLiteral("v_child_parent"));
    ASSERT_TRUE(v);
    tree->OnLabelClick(v);
    testsupport::WaitForJobs("the view's definition");
    EXPECT_TRUE(view->m_editText->toPlainText().startsWith(QLatin1String(
        "CREATE ALGORITHM=MERGE\nDEFINER=`root`@`localhost` SQL SECURITY INVOKER\nVIEW `v_child_parent` AS select `c`.`id` AS `id`")))
        << view->m_editText->toPlainText().toStdString();
    QTreeWidgetItem* t = FindItem(fixdb, ItemKind::Trigger, QStringLiteral("trg_child_ai"));
    ASSERT_TRUE(t);
    tree->OnLabelClick(t);
    testsupport::WaitForJobs("the trigger's definition");
    EXPECT_TRUE(view->m_editText->toPlainText().startsWith(
        QLatin1String("CREATE DEFINER=`root`@`localhost` TRIGGER `trg_child_ai` AFTER INSERT ON `t_child` FOR EACH ROW INSERT INTO t_audit")))
        << view->m_editText->toPlainText().toStdString();
    Shoot(frame.get(), "mysql8-trigger");

    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->m_actSave->isEnabled());
    frame->OnStartRepair();
    testsupport::WaitForJobs("the save");
    const QString saveFolder = QDir(dialogs.destination).entryList({QStringLiteral("Recovered_Script*")}, QDir::Dirs).value(0);
    ASSERT_FALSE(saveFolder.isEmpty());
    const QString scripts = dialogs.destination + QLatin1Char('/') + saveFolder + QStringLiteral("/fixdb/");
    QFile table(scripts + QStringLiteral("fixdb_t_types_dynamic.sql"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(table.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("KEY `k_func` (((`c_small` + 1)))"))) << text.toStdString();
    // The off-page TEXT of row 2 is written whole.
    EXPECT_TRUE(text.contains(QStringLiteral("Long text off page. ").repeated(2000))) << text.left(4000).toStdString();
    QFile keys(scripts + QStringLiteral("fixdb_foreignkey.sql"));
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    EXPECT_TRUE(keys.readAll().contains("ADD CONSTRAINT `fk_child_parent` FOREIGN KEY (`parent_id`)"));
    QFile triggers(scripts + QStringLiteral("fixdb_trigger.sql"));
    ASSERT_TRUE(triggers.open(QIODevice::ReadOnly));
    EXPECT_TRUE(triggers.readAll().contains("CREATE DEFINER=`root`@`localhost` TRIGGER `trg_child_bu` BEFORE UPDATE ON `t_child`"));

    // The table scripts load into a fresh MariaDB and give the rows MySQL returned. What MySQL
    // alone has (its collation, functional and multi-valued keys, SRID) is mapped here, for the load.
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    const QStringList shared = {"t_types_dynamic", "t_types_compact", "t_many_nopk", "t_parent", "t_child", "t_audit",
                                "t_fulltext", "t_geo", "t_instant", "t_instant_redundant", "t_in_ibdata1", "t_gen1", "t_gen2",
                                "t_part_range", "t_part_hash_sub", "t_myisam"};
    const QString mapped = testsupport::FreshWorkFolder(QStringLiteral("mapped"));
    for (const QString& name : shared) {
        SCOPED_TRACE(name.toStdString());
        QFile script(scripts + QStringLiteral("fixdb_") + name + QStringLiteral(".sql"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(script.readAll());
        text.replace(QStringLiteral("utf8mb4_0900_ai_ci"), QStringLiteral("utf8mb4_general_ci"));
        text.replace(QRegularExpression(QStringLiteral("\\n  KEY `k_(func|json_arr)`[^\\n]*")), QString());
        text.replace(QRegularExpression(QStringLiteral(",\\n *\\)ENGINE")), QStringLiteral("\n)ENGINE"));
        text.replace(QStringLiteral("/*!80003 SRID"), QStringLiteral("/* SRID"));
        // The row helper selects every column; the INVISIBLE one (7 in every row) becomes visible.
        const bool invisible = text.contains(QStringLiteral(" DEFAULT 7 INVISIBLE"));
        text.replace(QStringLiteral(" DEFAULT 7 INVISIBLE"), QStringLiteral(" DEFAULT 7"));
        const QString path = mapped + QLatin1Char('/') + name + QStringLiteral(".sql");
        ASSERT_TRUE(testsupport::WriteFile(path, text.toUtf8()));
        QString why;
        ASSERT_TRUE(server.LoadFile(path, &why)) << why.toStdString();
        QStringList rows = testsupport::ExpectedRows(fixture, name);
        if (invisible)
            for (QString& row : rows)
                row += QStringLiteral("\t7");
        EXPECT_EQ(Sorted(server.TableRows(QStringLiteral("fixdb"), name)), Sorted(rows));
    }
}

TEST(EndToEnd, MariaDb1011FixtureToXlsFilesThroughTheSaveDialog)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    Road road(fixture + QStringLiteral("/datadir/"), {QStringLiteral("fixdb")});
    road.dialogs.saveTarget = &CSaveAsDlg::m_radXls;
    QTreeWidgetItem* fixdb = FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("fixdb"));
    ASSERT_TRUE(fixdb) << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
    road.frame->UpdateCommandUI();
    road.frame->OnStartRepair();
    testsupport::WaitForJobs("the save");
    Shoot(road.frame.get(), "saved-xls");

    // Tables written whole are unticked; a table whose rows cannot be read stays ticked, and the
    // completion message names it.
    EXPECT_EQ(road.dialogs.shown.value(road.dialogs.shown.size() - 1), QStringLiteral("SaveResult"));
    EXPECT_TRUE(road.dialogs.resultText.contains(QStringLiteral("t_aria"))) << road.dialogs.resultText.toStdString();
    EXPECT_EQ(CLeftView::StateImage(FindItem(fixdb, ItemKind::Table, QStringLiteral("t_many_nopk"))), 1);
    EXPECT_EQ(CLeftView::StateImage(FindItem(fixdb, ItemKind::Table, QStringLiteral("t_aria"))), 2);
    const QString folder = QDir(road.dialogs.destination).entryList({QStringLiteral("Recovered_data_*")}, QDir::Dirs).value(0);
    ASSERT_FALSE(folder.isEmpty());
    const QDir saved(road.dialogs.destination + QLatin1Char('/') + folder + QStringLiteral("/fixdb"));
    // 4,500 rows: 3,999 in the first file, the rest in the second.
    EXPECT_TRUE(saved.exists(QStringLiteral("t_many_nopk_0.xls")));
    EXPECT_TRUE(saved.exists(QStringLiteral("t_many_nopk_1.xls")));
    EXPECT_FALSE(saved.exists(QStringLiteral("t_many_nopk_2.xls")));
    QFile first(saved.filePath(QStringLiteral("t_many_nopk_0.xls")));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.read(8), QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

// A damaged folder through the window: a trigger file whose statement runs on past the trigger's
// body, and a table file whose name ends in a blank. The log pane says both at save time, and the
// saved trigger file creates the trigger and nothing else.
TEST(EndToEnd, TextAfterATriggerAndANameNoServerTakesAreLogged)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (a INT) ENGINE=MyISAM; "
                                             "INSERT INTO shop.t VALUES (1); CREATE TRIGGER shop.tr BEFORE INSERT ON shop.t "
                                             "FOR EACH ROW SET @x = 1;"),
                              &why))
        << why.toStdString();
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();
    const QString shop = original.DataDir() + QStringLiteral("/shop/");
    QFile trg(shop + QStringLiteral("t.TRG"));
    ASSERT_TRUE(trg.open(QIODevice::ReadOnly));
    QByteArray text = trg.readAll();
    trg.close();
    ASSERT_TRUE(text.contains("SET @x = 1'"));
    text.replace("SET @x = 1'", "SET @x = 1; CREATE DATABASE x'");
    ASSERT_TRUE(testsupport::WriteFile(trg.fileName(), text));
    for (const char* ext : {".frm", ".MYD", ".MYI"})
        ASSERT_TRUE(QFile::copy(shop + QStringLiteral("t") + QLatin1String(ext), shop + QStringLiteral("t@0020") + QLatin1String(ext)));

    Road road(original.DataDir() + QLatin1Char('/'), {QStringLiteral("shop")});
    ASSERT_TRUE(FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("shop")))
        << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
    const QString saved = road.SaveAsScripts();
    ASSERT_FALSE(saved.isEmpty());
    Shoot(road.frame.get(), "unsafe-input-log");

    QString log;
    road.frame->LogWindow()->GetLogText(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Trigger of t: the text after its body left out"))) << log.toStdString();
    const QString savedTable = saved + QStringLiteral("/shop/shop_t .sql");
    EXPECT_TRUE(log.contains(QStringLiteral("Table `t `: a server cannot create a table of this name (it ends in a space); written to ")
                             + savedTable))
        << log.toStdString();

    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    ASSERT_TRUE(restored.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (a INT)"), &why)) << why.toStdString();
    const QStringList databases = restored.Databases();
    ASSERT_TRUE(restored.LoadFile(saved + QStringLiteral("/shop/shop_trigger.sql"), &why)) << why.toStdString();
    EXPECT_EQ(restored.Databases(), databases);
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT TRIGGER_NAME, ACTION_STATEMENT FROM information_schema.TRIGGERS "
                                            "WHERE TRIGGER_SCHEMA = 'shop'")),
              QStringLiteral("tr\tSET @x = 1\n"));
}

// A database folder and a table whose names begin with #mysql50# (which a server lists as
// `#mysql50##mysql50#...` and creates no name of) are read and shown as every other; a script save
// keeps their rows yet counts each such table not saved, with why: a load leaves no such table.
TEST(EndToEnd, Mysql50NamesAreNotCountedSavedAndKeepTheirRows)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (a INT) ENGINE=MyISAM; "
                                             "INSERT INTO shop.t VALUES (1), (2); CREATE TABLE shop.u (a INT) ENGINE=MyISAM; "
                                             "INSERT INTO shop.u VALUES (3); CREATE TRIGGER shop.tu BEFORE INSERT ON shop.u FOR EACH ROW SET NEW.a = 1;"),
                              &why))
        << why.toStdString();
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();
    const QString data = original.DataDir() + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("#mysql50#a")));
    for (const char* ext : {".frm", ".MYD", ".MYI"}) {
        ASSERT_TRUE(QFile::copy(data + QStringLiteral("shop/t") + QLatin1String(ext), data + QStringLiteral("#mysql50#a/t") + QLatin1String(ext)));
        ASSERT_TRUE(QFile::rename(data + QStringLiteral("shop/u") + QLatin1String(ext), data + QStringLiteral("shop/#mysql50#u") + QLatin1String(ext)));
    }
    ASSERT_TRUE(QFile::rename(data + QStringLiteral("shop/u.TRG"), data + QStringLiteral("shop/#mysql50#u.TRG")));

    Road road(data, {QStringLiteral("shop"), QStringLiteral("#mysql50#a")});
    EXPECT_TRUE(road.dialogs.listed.contains(QStringLiteral("#mysql50#a"))) << road.dialogs.listed.join(QLatin1Char('|')).toStdString();
    QTreeWidgetItem* folder = FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("#mysql50#a"));
    ASSERT_TRUE(folder) << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
    EXPECT_TRUE(FindItem(folder, ItemKind::Table, QStringLiteral("t")));
    EXPECT_TRUE(FindItem(road.tree->m_hRoot, ItemKind::Table, QStringLiteral("#mysql50#u")));
    const QString saved = road.SaveAsScripts();
    ASSERT_FALSE(saved.isEmpty());
    const QString& result = road.dialogs.resultText;
    const QString mark = QStringLiteral("begins with #mysql50#, which a server reads as the mark of a name kept from before MySQL 5.1");
    EXPECT_TRUE(result.contains(QStringLiteral("\n1 table(s) saved whole, 2 not saved.\n"))) << result.toStdString();
    // No load makes the trigger of a table it cannot make.
    EXPECT_TRUE(result.contains(QStringLiteral("\n0 trigger(s) saved, 1 not saved.\n"))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\n#mysql50#a.t: a server cannot create its database `#mysql50#a` (the name %1)").arg(mark)))
        << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\nshop.#mysql50#u: a server cannot create a table of this name (it %1)").arg(mark)))
        << result.toStdString();
    // The rows are in the scripts, for a name a server takes to be put in.
    EXPECT_TRUE(damagetest::InsertLines(saved + QStringLiteral("/#mysql50#a/#mysql50#a_t.sql")).size() == 2);
    EXPECT_TRUE(damagetest::InsertLines(saved + QStringLiteral("/shop/shop_#mysql50#u.sql")).size() == 1);
}

// A table whose definition file is damaged, empty or cannot be opened is in no tree, yet a save of
// its database counts it failed and names it, also where it was the database's only table.
TEST(EndToEnd, TablesWhoseDefinitionCannotBeReadAreCountedFailed)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.good (a INT) ENGINE=MyISAM; "
                                             "INSERT INTO shop.good VALUES (1), (2); CREATE TABLE shop.bad (a INT) ENGINE=MyISAM; "
                                             "CREATE TABLE shop.locked (a INT) ENGINE=MyISAM; "
                                             "CREATE DATABASE gone; CREATE TABLE gone.only (a INT) ENGINE=MyISAM;"),
                              &why))
        << why.toStdString();
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();
    const QString data = original.DataDir() + QLatin1Char('/');
    ASSERT_TRUE(testsupport::WriteFile(data + QStringLiteral("shop/bad.frm"), QByteArray(300, 'x')));
    ASSERT_TRUE(testsupport::WriteFile(data + QStringLiteral("shop/empty.frm"), QByteArray()));
    for (const char* locked : {"shop/locked.frm", "gone/only.frm"})
        ASSERT_TRUE(QFile::setPermissions(data + QLatin1String(locked), QFileDevice::Permissions()));
    LUMIVAULT_DROP_FILE_RIGHTS(rights);  // the worker threads start from this one and inherit it

    Road road(data, {QStringLiteral("shop"), QStringLiteral("gone")});
    QTreeWidgetItem* shop = FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("shop"));
    ASSERT_TRUE(shop) << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
    ASSERT_EQ(TableItems(shop).size(), 1);
    EXPECT_EQ(TableItems(shop).at(0)->text(0), QStringLiteral("good"));
    EXPECT_TRUE(FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("gone")));

    EXPECT_FALSE(road.SaveAsScripts().isEmpty());
    Shoot(road.frame.get(), "unread-definitions");
    const QString result = road.dialogs.resultText;
    EXPECT_NE(road.dialogs.resultPicture, QStringLiteral("information")) << result.toStdString();
    EXPECT_TRUE(result.startsWith(QStringLiteral("\nSaving process completed.\nThe files are in ")));
    // The counts, and the tables not saved in a list of their own, wherever a line on processes
    // that could not be looked at (other users' servers beside this run) stands.
    EXPECT_TRUE(result.contains(QStringLiteral("\n1 table(s) saved whole, 4 not saved.\n"))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\n\nNot saved:\n"))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\nshop.bad: its definition file could not be read ("))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\nshop.empty: its definition file could not be read ("))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\nshop.locked: its definition file could not be read (permission denied")))
        << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\ngone.only: its definition file could not be read (permission denied")))
        << result.toStdString();
}

// Views that read views and tables of other databases (back and forth), a view named like a
// column of the view it reads, and views whose source is left out in their own or another
// database (a table named like its database among them): loaded in the order the completion
// states, every view and trigger it counts as saved is there and each view reads the source's
// rows, and every view and trigger that is not there is named.
TEST(EndToEnd, ViewsAndTriggersCountedSavedAreMadeInTheStatedLoadOrder)
{
    const char* schema = R"SQL(
CREATE DATABASE vo; CREATE DATABASE vo2; CREATE DATABASE va; CREATE DATABASE vb; CREATE DATABASE vx; CREATE DATABASE orders;
CREATE TABLE vo.t (a INT); INSERT INTO vo.t VALUES (1), (2);
CREATE TRIGGER vo.tr_t BEFORE INSERT ON vo.t FOR EACH ROW SET NEW.a = NEW.a * 2;
CREATE TABLE vo2.orders (id INT, customer VARCHAR(10)); INSERT INTO vo2.orders VALUES (1, 'ann'), (2, 'bob');
USE vo2;
CREATE VIEW v_orders AS SELECT id, customer FROM orders;
CREATE VIEW customer AS SELECT customer FROM v_orders;
CREATE TABLE vb.t (a INT); INSERT INTO vb.t VALUES (5);
CREATE TABLE vb.broken (a INT);
CREATE VIEW vb.v2 AS SELECT a FROM vb.t;
CREATE VIEW va.v3 AS SELECT a FROM vb.v2;
CREATE VIEW vb.v4 AS SELECT a + 1 AS a FROM va.v3;
CREATE VIEW vb.bad AS SELECT a FROM vb.broken;
CREATE VIEW va.v_bad AS SELECT a FROM vb.bad;
USE vo;
CREATE VIEW vx.v_ctx AS SELECT a FROM t;
CREATE TABLE orders.orders (id INT); INSERT INTO orders.orders VALUES (3);
CREATE VIEW orders.v_o AS SELECT id FROM orders.orders;
CREATE TRIGGER orders.tr BEFORE INSERT ON orders.orders FOR EACH ROW SET NEW.id = NEW.id + 1;
)SQL";
    const QStringList databases{QStringLiteral("orders"), QStringLiteral("va"), QStringLiteral("vb"),
                                QStringLiteral("vo"),     QStringLiteral("vo2"), QStringLiteral("vx")};
    const QString userSchemas = QStringLiteral("TABLE_SCHEMA IN ('orders', 'va', 'vb', 'vo', 'vo2', 'vx')");
    auto viewsOf = [&](testsupport::MariaDbServer& server) {
        return server.Query(QStringLiteral("SELECT CONCAT(TABLE_SCHEMA, '.', TABLE_NAME) FROM information_schema.VIEWS WHERE ")
                            + userSchemas + QStringLiteral(" ORDER BY 1")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    auto rowsOf = [](testsupport::MariaDbServer& server, const QString& view) {
        return server.Query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(view));
    };
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QString::fromUtf8(schema), &why)) << why.toStdString();
    const QStringList sourceViews = viewsOf(source);
    ASSERT_EQ(sourceViews.size(), 9);
    QMap<QString, QString> sourceRows;
    for (const QString& view : sourceViews)
        sourceRows[view] = rowsOf(source, view);
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    // Two table definitions that cannot be read: vb.bad and what reads it, orders.v_o and the
    // trigger of orders.orders cannot be made.
    for (const char* frm : {"vb/broken.frm", "orders/orders.frm"})
        ASSERT_TRUE(testsupport::WriteFile(source.DataDir() + QLatin1Char('/') + QLatin1String(frm), QByteArray(300, 'x')));

    Road road(source.DataDir() + QLatin1Char('/'), databases);
    const QString scripts = road.SaveAsScripts();
    ASSERT_FALSE(scripts.isEmpty());
    const QString result = road.dialogs.resultText;
    EXPECT_TRUE(result.contains(QStringLiteral("\nLoad them in this order: every database's sequence files (ending in _sequence.sql), "
                                               "then every database's table files (the databases in name order), then each database's "
                                               "views, trigger and foreign-key files, then any file at the top of the folder.\n")))
        << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\n6 view(s) saved, 3 not saved.\n1 trigger(s) saved, 1 not saved.\n"))) << result.toStdString();
    EXPECT_EQ(testsupport::NamedUnder(result, QStringLiteral("Views not saved:")),
              (QStringList{QStringLiteral("orders.v_o"), QStringLiteral("va.v_bad"), QStringLiteral("vb.bad")}))
        << result.toStdString();
    EXPECT_EQ(testsupport::NamedUnder(result, QStringLiteral("Triggers not saved:")), QStringList{QStringLiteral("orders.tr")}) << result.toStdString();
    EXPECT_TRUE(QFileInfo::exists(scripts + QLatin1Char('/') + QLatin1String(MySqlRepair::kCrossDatabaseViewsFile)));

    testsupport::MariaDbServer restored;
    ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
    testsupport::LoadScripts(restored, scripts);
    // What is there is what was counted saved; what is not there was named.
    QStringList missing = sourceViews;
    for (const QString& view : viewsOf(restored)) {
        EXPECT_EQ(rowsOf(restored, view), sourceRows.value(view)) << view.toStdString();
        missing.removeAll(view);
    }
    EXPECT_EQ(viewsOf(restored).size(), 6);
    QStringList named = testsupport::NamedUnder(result, QStringLiteral("Views not saved:"));
    named.sort();
    EXPECT_EQ(missing, named);
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT CONCAT(TRIGGER_SCHEMA, '.', TRIGGER_NAME) FROM information_schema.TRIGGERS WHERE ")
                             + QString(userSchemas).replace(QStringLiteral("TABLE_SCHEMA"), QStringLiteral("TRIGGER_SCHEMA"))),
              QStringLiteral("vo.tr_t\n"));
}

// A script save names, in its completion, every account its views and triggers run as, each once
// (the anonymous account and a role as themselves): made with their rights before the scripts are
// loaded, every table takes its insert and every view reads, each made as the folder names it.
TEST(EndToEnd, AScriptSaveNamesTheAccountsItsViewsAndTriggersRunAs)
{
    const char* schema = R"SQL(
CREATE USER 'app'@'%'; CREATE USER ''@'localhost'; CREATE ROLE approle;
CREATE DATABASE shop; CREATE TABLE shop.base (i INT); INSERT INTO shop.base VALUES (1);
CREATE TABLE shop.t_app (i INT); CREATE TABLE shop.t_anon (i INT); CREATE TABLE shop.t_role (i INT); CREATE TABLE shop.t_root (i INT);
CREATE DEFINER='app'@'%' TRIGGER shop.tr_app BEFORE INSERT ON shop.t_app FOR EACH ROW SET NEW.i = NEW.i + 1;
CREATE DEFINER=''@'localhost' TRIGGER shop.tr_anon BEFORE INSERT ON shop.t_anon FOR EACH ROW SET NEW.i = NEW.i + 1;
CREATE DEFINER=approle TRIGGER shop.tr_role BEFORE INSERT ON shop.t_role FOR EACH ROW SET NEW.i = NEW.i + 1;
CREATE TRIGGER shop.tr_root BEFORE INSERT ON shop.t_root FOR EACH ROW SET NEW.i = NEW.i + 1;
CREATE DEFINER='app'@'%' VIEW shop.v_app AS SELECT i FROM shop.base;
CREATE DEFINER=''@'localhost' VIEW shop.v_anon AS SELECT i FROM shop.base;
CREATE DEFINER=approle VIEW shop.v_role AS SELECT i FROM shop.base;
)SQL";
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QString::fromUtf8(schema), &why)) << why.toStdString();
    const QString definers = QStringLiteral("SELECT CONCAT(TRIGGER_NAME, ' ', DEFINER) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = "
                                            "'shop' UNION ALL SELECT CONCAT(TABLE_NAME, ' ', DEFINER) FROM information_schema.VIEWS WHERE "
                                            "TABLE_SCHEMA = 'shop' ORDER BY 1");
    const QString sourceDefiners = source.Query(definers);
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    Road road(source.DataDir() + QLatin1Char('/'), {QStringLiteral("shop")});
    const QString scripts = road.SaveAsScripts();
    ASSERT_FALSE(scripts.isEmpty());
    const QString& result = road.dialogs.resultText;
    const QString opening = QStringLiteral("\nThe saved views and triggers run as ");
    const QString closing = QStringLiteral(": make these accounts, with their rights on the saved databases, before loading the scripts.");
    const qsizetype from = result.indexOf(opening);
    const qsizetype to = result.indexOf(closing, from);
    ASSERT_TRUE(from >= 0 && to > from) << result.toStdString();
    QStringList accounts = result.mid(from + opening.size(), to - from - opening.size()).split(QStringLiteral(", "));
    accounts.sort();
    EXPECT_EQ(accounts, (QStringList{"``@`localhost`", "`app`@`%`", "`approle`", "`root`@`localhost`"})) << result.toStdString();
    EXPECT_FALSE(result.contains(QLatin1String("name no definer"))) << result.toStdString();

    testsupport::MariaDbServer restored;
    ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
    for (const QString& account : std::as_const(accounts)) {
        const bool role = !account.contains(QLatin1Char('@'));
        const QString grantee = QString(account).replace(QLatin1Char('`'), QLatin1Char('\''));
        if (account != QLatin1String("`root`@`localhost`"))
            ASSERT_TRUE(restored.Exec(QStringLiteral("CREATE %1 %2; GRANT SELECT, UPDATE, TRIGGER ON shop.* TO %2")
                                          .arg(role ? QStringLiteral("ROLE") : QStringLiteral("USER"), grantee),
                                      &why))
                << why.toStdString();
    }
    testsupport::LoadScripts(restored, scripts);
    EXPECT_EQ(restored.Query(definers), sourceDefiners);
    for (const char* object : {"app", "anon", "role", "root"}) {
        why.clear();
        restored.Query(QStringLiteral("INSERT INTO shop.t_%1 VALUES (1)").arg(QLatin1String(object)), &why);
        EXPECT_TRUE(why.isEmpty()) << object << ": " << why.toStdString();
        if (QLatin1String(object) == QLatin1String("root"))
            continue;
        restored.Query(QStringLiteral("SELECT * FROM shop.v_%1").arg(QLatin1String(object)), &why);
        EXPECT_TRUE(why.isEmpty()) << object << ": " << why.toStdString();
    }
}

// A view file with a byte of its query changed: where the file's other copy of the text passes
// the file's checksum, the view is written from it and loads with the source's rows; where none
// does, it is left out and named as damaged. The Repair's summary names both, and the tree marks
// them with why.
TEST(EndToEnd, AViewWhoseTextFailsItsChecksumIsWrittenFromItsCopyOrNamedDamaged)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString why;
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE vw; USE vw; CREATE TABLE t (a INT, b VARCHAR(10));"
                                           "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z');"
                                           "CREATE VIEW v_copy AS SELECT a, concat(b, '!') AS c FROM t WHERE a > 1;"
                                           "CREATE VIEW v_gone AS SELECT a, _latin1'caf\u00e9' AS s FROM t;"
                                           "CREATE VIEW v_sound AS SELECT a FROM t;"),
                            &why))
        << why.toStdString();
    const QString copyRows = source.Query(QStringLiteral("SELECT * FROM vw.v_copy ORDER BY a"));
    ASSERT_EQ(copyRows, QStringLiteral("2\ty!\n3\tz!\n"));
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
    const QString vw = source.DataDir() + QStringLiteral("/vw/");
    // One byte of each view's query= line: v_copy's first "(" (its text then closes a parenthesis
    // it did not open), v_gone's "caf".
    for (const auto& [file, from, to] : {std::tuple{"v_copy.frm", "(", " "}, std::tuple{"v_gone.frm", "caf", "cbf"}}) {
        QFile f(vw + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        const qsizetype at = text.indexOf(from, text.indexOf("\nquery="));
        ASSERT_LT(at, text.indexOf("\nmd5=")) << file;
        ASSERT_TRUE(testsupport::WriteFile(f.fileName(), text.replace(at, qsizetype(strlen(from)), to)));
    }

    Road road(source.DataDir() + QLatin1Char('/'), {QStringLiteral("vw")});
    const QString fromCopy = QStringLiteral("its query text fails the checksum of its file; the file's other copy of the text passes "
                                            "and is the one read");
    const QString noCopy = QStringLiteral("its query text fails the checksum of its file, and no other copy of the text passes");
    EXPECT_TRUE(road.dialogs.instructionText.startsWith(QStringLiteral("\nSelected databases repaired; 2 view(s) have damaged or unreadable "
                                                                       "files.\n\nDamaged views:\nvw.v_copy: ")
                                                        + fromCopy + QStringLiteral("\nvw.v_gone: ") + noCopy + QStringLiteral("\n\n")))
        << road.dialogs.instructionText.toStdString();
    EXPECT_EQ(road.dialogs.instructionPicture, QStringLiteral("warning"));
    const struct {
        const char* view;
        QString tip;
    } marks[] = {{"v_copy", QStringLiteral("<p>Its file is damaged: ") + fromCopy.toHtmlEscaped() + QStringLiteral(".</p>")},
                 {"v_gone", QStringLiteral("<p>Its file is damaged: ") + noCopy + QStringLiteral("; a save leaves it out.</p>")},
                 {"v_sound", QString()}};
    for (const auto& m : marks) {
        QTreeWidgetItem* item = FindItem(road.tree->m_hRoot, ItemKind::View, QLatin1String(m.view));
        ASSERT_TRUE(item) << m.view;
        EXPECT_EQ(item->toolTip(0), m.tip) << m.view;
    }
    Shoot(road.frame.get(), "damaged-views");
    ShootWithToolTip(road.tree, FindItem(road.tree->m_hRoot, ItemKind::View, QStringLiteral("v_gone")), "damaged-view-tooltip");

    const QString saved = road.SaveAsScripts();
    ASSERT_FALSE(saved.isEmpty());
    const QString& result = road.dialogs.resultText;
    EXPECT_TRUE(result.contains(QStringLiteral("\n2 view(s) saved, 1 not saved.\n"))) << result.toStdString();
    EXPECT_TRUE(result.endsWith(QStringLiteral("\n\nViews not saved:\nvw.v_gone: left out: its file is damaged: ") + noCopy))
        << result.toStdString();
    testsupport::MariaDbServer restored;
    ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
    testsupport::LoadScripts(restored, saved);
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT * FROM vw.v_copy ORDER BY a")), copyRows);
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'vw' ORDER BY 1")),
              QStringLiteral("v_copy\nv_sound\n"));
}

// A table whose .ibd was cut short loses the leaves past the cut: the completion dialog names it
// among the tables saved in part, with the rows read and the pages lost, and so does the log.
TEST(EndToEnd, ATableThatLostPagesIsSavedWithAWarningNamingThem)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    const QString data = damagetest::CopyFixture(fixture, QStringLiteral("cut-ibd"));
    ASSERT_TRUE(QFile(data + QStringLiteral("fixdb/t_many_nopk.ibd")).resize(40 * 16384));

    Road road(data, {QStringLiteral("fixdb")});
    ASSERT_FALSE(road.SaveAsScripts().isEmpty());
    Shoot(road.frame.get(), "lost-pages");
    const QString result = road.dialogs.resultText;
    const QString named = QStringLiteral("\nfixdb.t_many_nopk: t_many_nopk.ibd is cut short: it holds 40 of the 576 pages its "
                                         "header counts; 3369 rows read; pages 40 to 41 and 64 to 71 of t_many_nopk.ibd not readable");
    EXPECT_TRUE(result.contains(QStringLiteral("\n\nSaved in part:") + named)) << result.toStdString();
    EXPECT_EQ(road.dialogs.resultPicture, QStringLiteral("error")) << result.toStdString();
    QString log;
    road.frame->LogWindow()->GetLogText(log);
    EXPECT_TRUE(log.contains(named.section(QStringLiteral("; "), 1))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Total records present: at least 3369 (pages 40 to 41 and 64 to 71"))) << log.toStdString();
}

// An .ibd cut in half: the Repair's summary names the table instead of saying every database was
// repaired successfully, the tree marks it (still ticked) with the pages it lost, and the log says
// each kind of its damage once, though the Repair, a preview and a save each meet it.
TEST(EndToEnd, AHalfCutIbdIsNamedByTheRepairMarkedInTheTreeAndItsDamageSaidOncePerKind)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    // Cut in the middle of its 72 pages of rows (the file is longer: room the server set aside).
    const QString data = damagetest::CopyFixture(fixture, QStringLiteral("half-cut-ibd"));
    ASSERT_TRUE(QFile(data + QStringLiteral("fixdb/t_many_nopk.ibd")).resize(36 * 16384));
    const QString lost = QStringLiteral("pages 36 to 38, 40 to 41 and 64 to 71 of t_many_nopk.ibd not readable");

    Road road(data, {QStringLiteral("fixdb")});
    road.frame->resize(QApplication::primaryScreen()->availableSize());
    const QString summary = road.dialogs.instructionText;
    EXPECT_FALSE(summary.contains(QStringLiteral("successfully"))) << summary.toStdString();
    EXPECT_EQ(road.dialogs.instructionPicture, QStringLiteral("warning"));
    EXPECT_TRUE(summary.contains(QStringLiteral("\nDamaged:\nfixdb.t_many_nopk: t_many_nopk.ibd is cut short: it holds 36 of "
                                                "the 576 pages its header counts; ") + lost))
        << summary.toStdString();
    // The tables no reader reads yet are named as unreadable, and nothing else.
    const QString unreadable = summary.section(QStringLiteral("\nCannot be read:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    EXPECT_EQ(NamesIn(unreadable, "fixdb\\.(\\w+): "), (QStringList{"t_aria", "t_types_compressed"})) << summary.toStdString();

    QTreeWidgetItem* database = FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("fixdb"));
    ASSERT_TRUE(database);
    QTreeWidgetItem* cut = FindItem(database, ItemKind::Table, QStringLiteral("t_many_nopk"));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->toolTip(0).contains(lost)) << cut->toolTip(0).toStdString();
    EXPECT_EQ(CLeftView::StateImage(cut), 2);  // the rows that can be read are to be saved
    const auto picture = [&](const QTreeWidgetItem* item) { return item->icon(0).pixmap(road.tree->iconSize()).toImage(); };
    EXPECT_EQ(picture(cut), road.tree->TablePicture(TableOutcome::Damaged).pixmap(road.tree->iconSize()).toImage());
    for (QTreeWidgetItem* item : TableItems(database)) {
        const bool marked = item == cut || unreadable.contains(QStringLiteral("fixdb.") + item->text(0) + QStringLiteral(": "));
        EXPECT_EQ(picture(item) == road.tree->TablePicture(TableOutcome::Whole).pixmap(road.tree->iconSize()).toImage(), !marked)
            << item->text(0).toStdString();
        EXPECT_EQ(item->toolTip(0).isEmpty(), !marked) << item->text(0).toStdString();
    }
    road.tree->scrollToItem(cut);
    Shoot(road.frame.get(), "half-cut-tree");
    ShootWithToolTip(road.tree, cut, "half-cut-tooltip");

    road.tree->setCurrentItem(cut);  // the preview of its first page
    testsupport::WaitForJobs("the current table's preview");
    EXPECT_GT(road.frame->GetPreview()->m_pDataGrid->rowCount(), 0);
    road.SaveIntoServer(server, QStringLiteral("pw"));
    EXPECT_TRUE(road.dialogs.resultText.contains(QStringLiteral("fixdb.t_many_nopk: "))) << road.dialogs.resultText.toStdString();

    QString log;
    road.frame->LogWindow()->GetLogText(log);
    // Each kind of damage in one line: the node pointers with their count and first places, the
    // file's length, and the rows it cost.
    const QStringList lines = log.split(QLatin1Char('\n'));
    const auto said = [&](const QString& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
    };
    EXPECT_EQ(said(QStringLiteral("Table t_many_nopk: 13 node pointers name pages that cannot be children, first at ")), 1)
        << log.toStdString();
    EXPECT_EQ(said(QStringLiteral("node pointer")), 1) << log.toStdString();
    EXPECT_EQ(said(QStringLiteral("t_many_nopk.ibd is cut short: it holds 36 of the 576 pages its header counts.")), 1)
        << log.toStdString();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const QString& line) { return line.trimmed() == QStringLiteral("3043 rows read; ") + lost; }),
              1)
        << log.toStdString();
}

// The server holds as many rows of a few fixture tables as their own server did.
void ExpectFixtureRowCounts(testsupport::MariaDbServer& server, const QString& fixture)
{
    for (const char* table : {"t_many_nopk", "t_types_dynamic", "t_myisam", "t_parent", "t_child"}) {
        QFile expected(fixture + QStringLiteral("/expected/%1.tsv").arg(QLatin1String(table)));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
        const int rows = int(expected.readAll().count('\n')) - 1;
        EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM fixdb.%1").arg(QLatin1String(table))).trimmed(),
                  QString::number(rows))
            << table;
    }
}

// A MySQL 9.7 folder saved into a MariaDB server through the Save dialog: the collations MariaDB
// does not have are replaced by the nearest ones it reports, named once in the log and as a
// warning for each table, and every table the readers read holds its rows.
TEST(EndToEnd, MySql974FixtureSavedIntoAMariaDbServerTakesTheServersCollations)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-9.7.4-generated");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    Road road(fixture + QStringLiteral("/datadir/"), {QStringLiteral("fixdb")});
    ASSERT_TRUE(FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("fixdb")))
        << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
    road.SaveIntoServer(server, QStringLiteral("pw"));
    theApp.m_targetService = {};
    Shoot(road.frame.get(), "mysql8-into-mariadb");
    QString log;
    road.frame->LogWindow()->GetLogText(log);
    const QString result = road.dialogs.resultText;
    ASSERT_EQ(road.dialogs.shown.value(road.dialogs.shown.size() - 1), QStringLiteral("SaveResult")) << log.toStdString();

    // The stand-in is the one the server itself reports for the tables it made.
    const QString standIn = server.Query(QStringLiteral("SELECT TABLE_COLLATION FROM information_schema.TABLES "
                                                        "WHERE TABLE_SCHEMA = 'fixdb' AND TABLE_NAME = 't_parent'")).trimmed();
    // The newest Unicode collation of the same accent and case rule the server has: MariaDB 10.10
    // and later list it without its character set.
    const bool uca1400 = !server.Query(QStringLiteral("SHOW COLLATION LIKE 'uca1400_ai_ci'")).trimmed().isEmpty()
        || !server.Query(QStringLiteral("SHOW COLLATION LIKE 'utf8mb4_uca1400_ai_ci'")).trimmed().isEmpty();
    EXPECT_EQ(standIn, uca1400 ? QStringLiteral("utf8mb4_uca1400_ai_ci") : QStringLiteral("utf8mb4_unicode_520_ci"));
    const QString said = QStringLiteral("Collation utf8mb4_0900_ai_ci is not on the server: its tables in database fixdb are created with ")
        + standIn;
    EXPECT_EQ(log.count(said), 1) << log.toStdString();
    // Once, with the tables it touched.
    const QString replaced = result.section(QStringLiteral("\n\nReplaced:\n"), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(replaced.contains(QStringLiteral(" tables: collation utf8mb4_0900_ai_ci replaced by ") + standIn)) << result.toStdString();
    EXPECT_TRUE(replaced.contains(QStringLiteral(" fixdb.t_parent,"))) << result.toStdString();

    const QString notSaved = result.section(QStringLiteral("\n\nNot saved:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString& tsv : QDir(fixture + QStringLiteral("/expected")).entryList({QStringLiteral("t_*.tsv")}, QDir::Files)) {
        const QString table = tsv.chopped(4);
        SCOPED_TRACE(table.toStdString());
        if (notSaved.contains(QStringLiteral("fixdb.") + table + QStringLiteral(": ")))
            continue;
        const QStringList rows = testsupport::ExpectedRows(fixture, table);
        const QStringList held = server.TableRows(QStringLiteral("fixdb"), table);
        if (held.isEmpty() && !rows.isEmpty()) {
            // The helper orders by every column, the INVISIBLE one too, which SELECT * leaves out.
            EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM fixdb.") + QuoteIdentifier(table)).trimmed(),
                      QString::number(rows.size()));
            continue;
        }
        EXPECT_EQ(Sorted(held), Sorted(rows));
    }
    // Only the tables no reader reads yet are not saved.
    EXPECT_EQ(NamesIn(notSaved, "fixdb\\.(\\w+): "), (QStringList{"t_csv", "t_types_compressed"})) << result.toStdString();
}

TEST(EndToEnd, MariaDb1011FixtureSavedIntoARunningServer)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    Road road(fixture + QStringLiteral("/datadir/"), {QStringLiteral("fixdb")});
    ASSERT_TRUE(FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("fixdb")));
    road.SaveIntoServer(server, QStringLiteral("Pass;w0rd}"));
    Shoot(road.frame.get(), "saved-live");
    QString log;
    road.frame->LogWindow()->GetLogText(log);
    EXPECT_EQ(road.dialogs.shown.value(road.dialogs.shown.size() - 1), QStringLiteral("SaveResult"))
        << road.dialogs.shown.join(QLatin1Char(';')).toStdString();
    // The tables no reader reads are counted and named, and stay ticked; the others are unticked.
    const QString result = road.dialogs.resultText;
    EXPECT_EQ(road.dialogs.resultPicture, QStringLiteral("error")) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\n16 table(s) saved whole, 2 not saved.\n"))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\nfixdb.t_aria: "))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("\nfixdb.t_types_compressed: "))) << result.toStdString();
    EXPECT_FALSE(result.contains(QStringLiteral("\nfixdb.t_many_nopk"))) << result.toStdString();
    QTreeWidgetItem* fixdb = FindItem(road.tree->m_hRoot, ItemKind::Database, QStringLiteral("fixdb"));
    for (QTreeWidgetItem* item : TableItems(fixdb)) {
        const bool named = result.contains(QStringLiteral("\nfixdb.") + item->text(0) + QStringLiteral(": "));
        EXPECT_EQ(CLeftView::StateImage(item), named ? 2 : 1) << item->text(0).toStdString();
    }
    EXPECT_TRUE(log.contains(QLatin1String("Total records recovered: 4500"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("Pass;w0rd")));
    EXPECT_FALSE(road.dialogs.resultText.contains(QLatin1String("Pass;w0rd")));
    EXPECT_TRUE(theApp.m_strServerPassword.isEmpty());
    ExpectFixtureRowCounts(server, fixture);
}

} // namespace
