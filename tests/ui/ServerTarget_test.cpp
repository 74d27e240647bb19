// The running servers of this machine and the server a save goes into, through the main window:
// the data folder a server runs from is refused as in use, the host field names the target (host
// and port or a socket), the server is asked what it is before anything is written, and a server
// that cannot be reached is said so in the connection dialog with its "Know more" link.
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "jobs/JobServices.h"
#include "jobs/RecoveryThread.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "ui/JobDialogs.h"
#include "ui/MainFrame.h"
#include "ui/MessageDialogs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// A picture of a dialog, when LUMIVAULT_SCREENSHOT_DIR names a folder.
void Shoot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    window->grab().save(folder + QStringLiteral("/target-%1.png").arg(name));
}

// The real dialogs, with the user's answers given by the test; every message is noted.
class TargetDialogs : public JobDialogs, public ShellServices {
public:
    void ShowUserMessage() override { shown << QStringLiteral("UserMessage ") + theApp.m_strMessage; }
    void ShowFileInUse() override
    {
        CMessageIbda1 dialog(nullptr);
        dialog.show();
        Shoot(&dialog, QStringLiteral("in-use"));
        shown << QStringLiteral("FileInUse");
    }
    bool Confirm(const QString& title) override
    {
        CMyExitStopDialog dialog(nullptr, title);
        dialog.show();
        Shoot(&dialog, QStringLiteral("question"));
        shown << QStringLiteral("Confirm ") + title + QLatin1Char('|') + theApp.m_strDialogText;
        return confirm;
    }
    void ShowMessageDialog(const QString& caption) override { shown << QStringLiteral("Message ") + caption; }
    void ShowInstruction(int mode) override { shown << QStringLiteral("Instruction %1").arg(mode); }
    void ShowConnectionMessage(const QString& caption, const QString& knowMoreUrl) override
    {
        CconnectionMsg dialog(nullptr, caption, knowMoreUrl);
        dialog.show();
        Shoot(&dialog, QStringLiteral("connection"));
        const QLabel* link = dialog.findChild<QLabel*>(QStringLiteral("knowMore"));
        shown << QStringLiteral("Connection ") + caption + QLatin1Char('|') + (link ? link->text().contains(QLatin1String("Know more")) ? "link" : "" : "");
        dialog.OnKnowMore();
    }
    int RunDataFolderDialog() override
    {
        if (dataFolderShown++ > 0)
            return IDCANCEL;  // the user gives up after a refusal
        CMySQLVersion dialog;
        dialog.show();
        m_browse = dataFolder;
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
    int RunSaveDialog(SaveDialogResult& result) override
    {
        CSaveAsDlg dialog;
        dialog.show();
        QRadioButton* kind = mariaDb ? dialog.m_radMariaDb : dialog.m_radMySql;
        EXPECT_TRUE(kind->isEnabled());
        kind->setChecked(true);
        dialog.OnServerTarget();
        dialog.m_editHost->setText(host);
        dialog.m_editUser->setText(QStringLiteral("saver"));
        dialog.m_editPassword->setText(QStringLiteral("pw"));
        Shoot(&dialog, QStringLiteral("save"));
        dialog.OnSave();
        result.strHost = dialog.m_strHost;
        result.strUser = dialog.m_strUser;
        result.strPassword = dialog.m_strPassword;
        return dialog.result();
    }
    void ShowSaveResult(const QString& text, bool) override
    {
        theApp.m_strDialogText2 = text;
        CMessageDialog dialog(nullptr, QStringLiteral("Save Complete"));
        dialog.show();
        Shoot(&dialog, QStringLiteral("complete"));
        shown << QStringLiteral("SaveResult|") + text;
    }
    QString BrowseForFolder(QWidget*, const QString&) override { return m_browse; }
    void Open(const QString& address) override { opened << address; }

    QString dataFolder;
    QString host;
    bool mariaDb = true;
    bool confirm = true;
    int dataFolderShown = 0;
    QStringList shown;
    QStringList opened;

private:
    QString m_browse;
};

// The main window on a data folder, opened as the user opens it.
class Window {
public:
    explicit Window(TargetDialogs& dialogs)
    {
        SetJobDialogs(&dialogs);
        SetShellServices(&dialogs);
        theApp.m_pRepair->ResetRecoveredData();
        theApp.m_pRepair->m_hWndNotify = nullptr;
        frame = std::make_unique<CMainFrame>();
        frame->resize(1200, 800);
        frame->show();
        theApp.m_pMainWnd = frame->Target();
        theApp.m_pRepair->m_hWndMain = frame->Target();
        theApp.m_bSaveRequested = 0;
        theApp.StartRecovery();
        CRecoveryThread::WaitForAll();
    }
    ~Window()
    {
        CRecoveryThread::WaitForAll();
        theApp.m_pMainWnd = nullptr;
        theApp.m_pRepair->m_hWndMain = nullptr;
        theApp.m_pRepair->m_hWndNotify = nullptr;
        theApp.m_pRepair->ResetRecoveredData();
        frame.reset();
        SetJobDialogs(nullptr);
        SetShellServices(nullptr);
    }
    void Save()
    {
        frame->UpdateCommandUI();
        ASSERT_TRUE(frame->m_actSave->isEnabled());
        frame->OnStartRepair();
        CRecoveryThread::WaitForAll();
    }
    std::unique_ptr<CMainFrame> frame;
};

bool CopyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !CopyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

} // namespace

TEST(ServerTarget, TheDataFolderOfARunningServerIsRefusedAsInUseAndACopyOfItIsNot)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (i INT PRIMARY KEY) ENGINE=InnoDB;")));
    const QString work = testsupport::FreshWorkFolder();
    ASSERT_TRUE(CopyFolder(server.DataDir(), work + QStringLiteral("/copy")));
    ASSERT_TRUE(QFile::link(server.DataDir(), work + QStringLiteral("/link")));
    // What start-up finds: the servers of this machine and the folders they run from.
    const QStringList before = theApp.m_arrInstallerDataDirs;
    theApp.DiscoverMySqlServices();
    theApp.DiscoverMariaDbServices();
    theApp.ReadInstalledDataLocations();
    const struct {
        const char* name;
        QString folder;
        bool refused;
    } cases[] = {
        {"the server's folder", server.DataDir(), true},
        {"a link to it", work + QStringLiteral("/link"), true},
        {"a copy of it", work + QStringLiteral("/copy"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetDialogs dialogs;
        dialogs.dataFolder = c.folder;
        Window window(dialogs);
        EXPECT_EQ(dialogs.shown.contains(QStringLiteral("FileInUse")), c.refused) << dialogs.shown.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(theApp.m_pRepair->m_listDatabases.empty(), c.refused);
    }
    theApp.m_arrInstallerDataDirs = before;
    theApp.m_arrServices.clear();
}

TEST(ServerTarget, TheHostFieldNamesTheServerWrittenIntoAndItsKindIsAskedFirst)
{
    // The data folder to recover: a small database of a server that has stopped.
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (i INT PRIMARY KEY, s VARCHAR(10)) ENGINE=InnoDB;"
                                           "INSERT INTO shop.t VALUES (1,'a'),(2,'b'),(3,'c');")));
    ASSERT_TRUE(source.StopClean());
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(target.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';"
                                           "CREATE USER 'saver'@'localhost' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'localhost';")));
    const QString port = QString::number(target.Port());
    const QString version = target.Query(QStringLiteral("SELECT VERSION()")).trimmed();
    theApp.m_bEnableServerTarget = 1;

    const struct {
        const char* name;
        QString host;
        bool mariaDb;
        bool confirm;
        QString dialog;  // the last dialog: what the user is told
        bool written;
    } cases[] = {
        {"host and port", "127.0.0.1:" + port, true, true,
         "SaveResult|\nSaving process completed.\nWritten into the MariaDB server " + version + " at 127.0.0.1, port " + port + ".", true},
        {"socket", target.Socket(), true, true,
         "SaveResult|\nSaving process completed.\nWritten into the MariaDB server " + version + " through socket " + target.Socket() + ".", true},
        {"MySQL chosen, MariaDB answers, the user says no", "127.0.0.1:" + port, false, false,
         "Confirm Other Server Kind|\nYou chose to save into a MySQL server, but the MariaDB server " + version + " at 127.0.0.1, port " + port
             + " answers.\n\nSave into this MariaDB server all the same?",
         false},
        {"nothing listens", QStringLiteral("127.0.0.1:1"), true, true, QStringLiteral("Connection Connection Failed|link"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetDialogs dialogs;
        dialogs.dataFolder = source.DataDir();
        dialogs.host = c.host;
        dialogs.mariaDb = c.mariaDb;
        dialogs.confirm = c.confirm;
        {
            Window window(dialogs);
            window.Save();
        }
        const QString last = dialogs.shown.value(dialogs.shown.size() - 1);
        EXPECT_TRUE(last.startsWith(c.dialog)) << dialogs.shown.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(target.Databases().contains(QStringLiteral("shop")), c.written);
        if (c.written)
            EXPECT_EQ(target.Query(QStringLiteral("SELECT COUNT(*) FROM shop.t")).trimmed(), QStringLiteral("3"));
        if (QString(c.name) == QLatin1String("nothing listens"))
            EXPECT_EQ(dialogs.opened, QStringList{QStringLiteral("https://lumivault.app/kb/server-login")});
        ASSERT_TRUE(target.Exec(QStringLiteral("DROP DATABASE IF EXISTS shop;")));
    }
    theApp.m_bEnableServerTarget = 0;
}
