// Data folders as users have them, opened through the window: the log names the server the folder
// comes from, and a copy of the database folders without ibdata1 is read from the tables' own files.
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "jobs/JobServices.h"
#include "jobs/RecoveryThread.h"
#include "tests/support/Fixtures.h"
#include "ui/JobDialogs.h"
#include "ui/LeftView.h"
#include "ui/LogWindow.h"
#include "ui/LumivaultView.h"
#include "ui/MainFrame.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

class FolderShell : public ShellServices {
public:
    QString BrowseForFolder(QWidget*, const QString&) override { return folder; }
    void Open(const QString&) override {}
    QString folder;
};

// The real data-folder and database dialogs, clicked through; every other dialog is noted.
class FolderDialogs : public JobDialogs {
public:
    void ShowUserMessage() override { shown << QStringLiteral("UserMessage ") + theApp.m_strMessage; }
    void ShowFileInUse() override { shown << QStringLiteral("FileInUse"); }
    bool Confirm(const QString& title) override
    {
        shown << QStringLiteral("Confirm ") + title;
        return true;
    }
    void ShowMessageDialog(const QString& caption) override { shown << QStringLiteral("Message ") + caption; }
    void ShowInstruction(int) override {}
    int RunDataFolderDialog() override
    {
        CMySQLVersion dialog;
        dialog.show();
        dialog.OnBrowse();
        if (!dialog.m_btnOk->isEnabled())
            return IDCANCEL;
        dialog.OnOK();
        return dialog.result();
    }
    int RunDatabaseListDialog() override
    {
        CDatabaseListDlg dialog;
        dialog.show();
        dialog.OnRepair();
        return dialog.result();
    }
    int RunSaveDialog(SaveDialogResult&) override { return IDCANCEL; }
    FolderShell shell;
    QStringList shown;
};

QTreeWidgetItem* FindItem(QTreeWidgetItem* under, ItemKind kind, const QString& label)
{
    for (int i = 0; i < under->childCount(); ++i) {
        QTreeWidgetItem* child = under->child(i);
        if (CLeftView::Kind(child) == kind && child->text(0) == label)
            return child;
        if (QTreeWidgetItem* found = FindItem(child, kind, label))
            return found;
    }
    return nullptr;
}

// One repair of dataFolder through the main window.
class WindowRun {
public:
    explicit WindowRun(const QString& dataFolder)
    {
        dialogs.shell.folder = dataFolder;
        SetJobDialogs(&dialogs);
        SetShellServices(&dialogs.shell);
        theApp.m_pRepair->ResetRecoveredData();
        theApp.m_pRepair->m_hWndNotify = nullptr;  // the worker takes the new window's
        frame = std::make_unique<CMainFrame>();
        frame->show();
        theApp.m_pMainWnd = frame->Target();
        theApp.m_pRepair->m_hWndMain = frame->Target();
        theApp.m_bSaveRequested = 0;
        theApp.StartRecovery();
        CRecoveryThread::WaitForAll();
    }
    ~WindowRun()
    {
        CRecoveryThread::WaitForAll();
        theApp.m_pMainWnd = nullptr;
        theApp.m_pRepair->m_hWndMain = nullptr;
        theApp.m_pRepair->m_hWndNotify = nullptr;
        theApp.m_pRepair->ResetRecoveredData();
        SetJobDialogs(nullptr);
        SetShellServices(nullptr);
    }
    QString Log() const
    {
        QString text;
        return frame->LogWindow()->GetLogText(text);
    }
    FolderDialogs dialogs;
    std::unique_ptr<CMainFrame> frame;
};

TEST(DataFolders, AMariaDbFolderIsLoggedAsMariaDbWhateverFileWasReadLast)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    WindowRun run(fixture + QStringLiteral("/datadir"));
    const QString log = run.Log();
    // The folder's last definition file is a view, which names no server.
    EXPECT_TRUE(log.contains(QStringLiteral("Selected database version: 10.x"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Database type:MariaDB"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Database type:MySQL")));
}

TEST(DataFolders, DatabaseFoldersWithoutIbdata1AreReadFromTheirOwnFiles)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    // A copy of the database folder alone, as users make one in haste.
    const QString copy = testsupport::FreshWorkFolder() + QStringLiteral("/copy");
    const QString from = fixture + QStringLiteral("/datadir/fixdb/");
    QDir().mkpath(copy + QStringLiteral("/fixdb"));
    for (const QString& name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from + name, copy + QStringLiteral("/fixdb/") + name));

    WindowRun run(copy);
    EXPECT_FALSE(run.dialogs.shown.join(QLatin1Char('\n')).contains(QLatin1String("Invalid data folder")))
        << run.dialogs.shown.join(QLatin1Char('\n')).toStdString();
    QTreeWidgetItem* fixdb = FindItem(run.frame->GetLeftView()->m_hRoot, ItemKind::Database, QStringLiteral("fixdb"));
    ASSERT_TRUE(fixdb) << run.dialogs.shown.join(QLatin1Char('\n')).toStdString();
    const QString log = run.Log();
    EXPECT_EQ(log.count(QStringLiteral("foreign keys and tables stored in ibdata1 are not available")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Database type:MariaDB"))) << log.toStdString();

    // Rows of a table with its own file, found through the root page the file itself holds.
    QTreeWidgetItem* types = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_types_dynamic"));
    ASSERT_TRUE(types);
    run.frame->GetLeftView()->OnLabelClick(types);
    CRecoveryThread::WaitForAll();
    ASSERT_TRUE(run.frame->GetPreview()->m_pDataGrid);
    EXPECT_EQ(run.frame->GetPreview()->m_pDataGrid->rowCount(), 4);
}

} // namespace
