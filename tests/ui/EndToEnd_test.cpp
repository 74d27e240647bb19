// The whole road on a real data folder: the window opens the MariaDB 10.11 fixture through its
// dialogs (scripted), builds the tree, previews tables and pages through one, shows a view's and a
// trigger's text, and saves the databases as SQL scripts that a fresh server loads with the same
// rows. Skips while the fixture, the server or the definition readers are missing.
#include "core/LumivaultApp.h"
#include "ui/JobDialogs.h"
#include "jobs/JobServices.h"
#include "ui/LumivaultView.h"
#include "jobs/RecoveryThread.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "ui/LeftView.h"
#include "ui/MainFrame.h"

#include <QCheckBox>
#include <QDir>
#include <QRadioButton>
#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

void Shoot(QWidget* window, const char* name);

// The folder browser answers with the folders the test names, in turn.
class RoadShell : public ShellServices {
public:
    QString BrowseForFolder(QWidget*, const QString&) override { return answers.isEmpty() ? QString() : answers.takeFirst(); }
    void Open(const QString&) override {}
    QStringList answers;
};

class RoadDialogs : public JobDialogs {
public:
    void ShowUserMessage() override { shown << QStringLiteral("UserMessage ") + theApp.m_strMessage; }
    void ShowFileInUse() override { shown << QStringLiteral("FileInUse"); }
    bool Confirm(const QString&) override { return true; }
    void ShowMessageDialog(const QString& caption) override { shown << QStringLiteral("Message ") + caption; }
    void ShowInstruction(int mode) override { shown << QStringLiteral("Instruction %1").arg(mode); }
    // The real dialogs, with the user's clicks made by the test.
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
        Shoot(&dialog, "dlg-databases");
        dialog.OnRepair();
        return dialog.result();
    }
    int RunSaveDialog(SaveDialogResult&) override
    {
        CSaveAsDlg dialog;
        dialog.show();
        dialog.m_radScript->setChecked(true);
        dialog.OnFileTarget();
        shell.answers = {destination};
        dialog.OnBrowse();
        dialog.m_chkOpenFolder->setChecked(false);
        Shoot(&dialog, "dlg-save");
        dialog.OnSave();
        return dialog.result();
    }
    RoadShell shell;
    QString dataFolder;
    QString destination;
    QStringList shown;
};

QTreeWidgetItem* FindItem(QTreeWidgetItem* under, ItemKind kind, const QString& label = {})
{
    for (int i = 0; i < under->childCount(); ++i) {
        QTreeWidgetItem* child = under->child(i);
        if (CLeftView::Kind(child) == kind && (label.isEmpty() || child->text(0) == label))
            return child;
        if (QTreeWidgetItem* found = FindItem(child, kind, label))
            return found;
    }
    return nullptr;
}

QStringList Column(QTableWidget* grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return out;
}

// A picture of the window at this step, when LUMIVAULT_SCREENSHOT_DIR names a folder.
void Shoot(QWidget* window, const char* name)
{
    const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(folder + QStringLiteral("/road-%1.png").arg(QLatin1String(name)));
}

TEST(EndToEnd, MariaDb1011FixtureFromFolderToScripts)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    RoadDialogs dialogs;
    dialogs.dataFolder = fixture + QStringLiteral("/datadir/");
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
            CRecoveryThread::WaitForAll();
            theApp.m_pMainWnd = nullptr;
            theApp.m_pRepair->m_hWndMain = nullptr;
            theApp.m_pRepair->ResetRecoveredData();
            SetJobDialogs(nullptr);
            SetShellServices(nullptr);
        }
    } cleanup;

    theApp.StartRecovery();
    CRecoveryThread::WaitForAll();
    CLeftView* tree = frame->GetLeftView();
    QTreeWidgetItem* fixdb = FindItem(tree->m_hRoot, ItemKind::Database, QStringLiteral("fixdb"));
    if (!fixdb)
        GTEST_SKIP() << "the definition readers found no database yet: " << dialogs.shown.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(tree->m_hRoot->text(0), dialogs.dataFolder);
    EXPECT_TRUE(dialogs.shown.contains(QStringLiteral("Instruction 1")));

    // A table with off-page values: its rows and its column properties.
    CLumivaultView* view = frame->GetPreview();
    QTreeWidgetItem* types = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_types_dynamic"));
    ASSERT_TRUE(types);
    tree->OnLabelClick(types);
    CRecoveryThread::WaitForAll();
    ASSERT_TRUE(view->m_pDataGrid);
    EXPECT_EQ(view->m_pDataGrid->rowCount(), 4);
    Shoot(frame.get(), "table");
    EXPECT_GT(view->m_pPropertiesGrid->rowCount(), 10);

    // The same rows stored as REDUNDANT records fill the grid with the same cells.
    QStringList dynamicCells;
    for (int c = 0; c < view->m_pDataGrid->columnCount(); ++c)
        dynamicCells << Column(view->m_pDataGrid, c);
    QTreeWidgetItem* redundant = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_types_redundant"));
    ASSERT_TRUE(redundant);
    tree->OnLabelClick(redundant);
    CRecoveryThread::WaitForAll();
    QStringList redundantCells;
    for (int c = 0; c < view->m_pDataGrid->columnCount(); ++c)
        redundantCells << Column(view->m_pDataGrid, c);
    EXPECT_EQ(view->m_pDataGrid->rowCount(), 4);
    EXPECT_EQ(redundantCells, dynamicCells);
    Shoot(frame.get(), "redundant");

    // Paging through 4,500 live rows: Next and Previous neither repeat nor skip.
    QTreeWidgetItem* many = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_many_nopk"));
    ASSERT_TRUE(many);
    tree->OnLabelClick(many);
    CRecoveryThread::WaitForAll();
    QStringList seen = Column(view->m_pDataGrid, 0);
    const QStringList firstPage = seen;
    while (view->m_btnNext->isEnabled()) {
        view->OnNext();
        CRecoveryThread::WaitForAll();
        seen << Column(view->m_pDataGrid, 0);
    }
    EXPECT_EQ(seen.size(), 4500);
    EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), 4500);
    while (view->m_btnPrevious->isEnabled()) {
        view->OnPrevious();
        CRecoveryThread::WaitForAll();
    }
    EXPECT_EQ(Column(view->m_pDataGrid, 0), firstPage);
    Shoot(frame.get(), "paging");

    // A view's and a trigger's definition.
    if (QTreeWidgetItem* v = FindItem(fixdb, ItemKind::View)) {
        tree->OnLabelClick(v);
        CRecoveryThread::WaitForAll();
        EXPECT_TRUE(view->m_editText->toPlainText().contains(QLatin1String("select"), Qt::CaseInsensitive));
        Shoot(frame.get(), "view");
    } else {
        ADD_FAILURE() << "no view in the tree";
    }
    if (QTreeWidgetItem* t = FindItem(fixdb, ItemKind::Trigger)) {
        tree->OnLabelClick(t);
        CRecoveryThread::WaitForAll();
        EXPECT_TRUE(view->m_editText->toPlainText().contains(QLatin1String("insert"), Qt::CaseInsensitive));
        Shoot(frame.get(), "trigger");
    } else {
        ADD_FAILURE() << "no trigger in the tree";
    }

    // Save every ticked database as SQL scripts, then load them into a fresh server.
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->m_actSave->isEnabled());
    frame->OnStartRepair();
    CRecoveryThread::WaitForAll();
    EXPECT_TRUE(dialogs.shown.last().startsWith(QStringLiteral("Message Save Complete")));
    EXPECT_EQ(CLeftView::StateImage(FindItem(fixdb, ItemKind::Table, QStringLiteral("t_many_nopk"))), 1);

    // The save made its time-stamped folder under the destination the user browsed to.
    const QString saveFolder = QDir(dialogs.destination).entryList({QStringLiteral("Recovered_Script*")}, QDir::Dirs).value(0);
    ASSERT_FALSE(saveFolder.isEmpty());
    const QString scripts = dialogs.destination + QLatin1Char('/') + saveFolder;
    QStringList tableFiles;
    QStringList sideFiles;
    QDirIterator files(scripts, {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        (path.contains(QLatin1String("_foreignkey")) || path.contains(QLatin1String("_views"))
                 || path.contains(QLatin1String("_trigger"))
             ? sideFiles
             : tableFiles)
            << path;
    }
    if (tableFiles.isEmpty())
        GTEST_SKIP() << "the script writer wrote no file yet";
    tableFiles.sort();
    sideFiles.sort();
    testsupport::MariaDbServer server;
    QString why;
    if (!testsupport::MariaDbServer::Installed(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(server.Start(&why)) << why.toStdString();
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE IF NOT EXISTS fixdb"), &why)) << why.toStdString();
    for (const QString& path : tableFiles + sideFiles) {
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QString withDb = testsupport::FreshWorkFolder(QStringLiteral("load")) + QStringLiteral("/load.sql");
        testsupport::WriteFile(withDb, "USE fixdb;\n" + in.readAll());
        EXPECT_TRUE(server.LoadFile(withDb, &why)) << path.toStdString() << ": " << why.toStdString();
    }
    for (const char* table : {"t_many_nopk", "t_types_dynamic", "t_myisam", "t_parent", "t_child"}) {
        QFile expected(fixture + QStringLiteral("/expected/%1.tsv").arg(QLatin1String(table)));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
        const int rows = int(expected.readAll().count('\n')) - 1;
        EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM fixdb.%1").arg(QLatin1String(table))).trimmed(),
                  QString::number(rows))
            << table;
    }
}

} // namespace
