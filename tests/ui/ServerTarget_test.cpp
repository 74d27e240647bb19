// The running servers of this machine and the server a save goes into, through the main window:
// the data folder a server runs from is refused as in use, the host field names the target (host
// and port or a socket), the server is asked what it is before anything is written, and a server
// that cannot be reached is said so in the connection dialog with its "Know more" link.
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/WindowRoad.h"
#include "ui/MessageDialogs.h"

#include <QDir>
#include <QFile>
#include <QLabel>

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

// The road's dialogs, shown as the user sees them, with the user's answers given by the test.
class TargetDialogs : public testsupport::ScriptedRoad {
public:
    void ShowFileInUse() override
    {
        CMessageIbda1 dialog(nullptr);
        dialog.show();
        Shoot(&dialog, QStringLiteral("in-use"));
        ScriptedRoad::ShowFileInUse();
    }
    bool Confirm(const QString& title) override
    {
        CMyExitStopDialog dialog(nullptr, title);
        dialog.show();
        Shoot(&dialog, QStringLiteral("question"));
        shown << QStringLiteral("Confirm ") + title + QLatin1Char('|') + theApp.m_strDialogText;
        return confirm;
    }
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
        return ScriptedRoad::RunDataFolderDialog();
    }
    void Filled(CSaveAsDlg& dialog) override
    {
        dialog.show();
        Shoot(&dialog, QStringLiteral("save"));
    }
    void ShowSaveResult(const QString& text, bool) override
    {
        theApp.m_strDialogText2 = text;
        CMessageDialog dialog(nullptr, QStringLiteral("Save Complete"));
        dialog.show();
        Shoot(&dialog, QStringLiteral("complete"));
        shown << QStringLiteral("SaveResult|") + text;
    }
    void Open(const QString& address) override { opened << address; }

    bool confirm = true;
    int dataFolderShown = 0;
    QStringList opened;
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
        testsupport::WindowRoad window(dialogs);
        window.Open();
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
        dialogs.target = c.mariaDb ? &CSaveAsDlg::m_radMariaDb : &CSaveAsDlg::m_radMySql;
        dialogs.host = c.host;
        dialogs.user = QStringLiteral("saver");
        dialogs.password = QStringLiteral("pw");
        dialogs.confirm = c.confirm;
        {
            testsupport::WindowRoad window(dialogs);
            theApp.m_bEnableServerTarget = 1;
            window.Open();
            window.frame->UpdateCommandUI();
            ASSERT_TRUE(window.frame->m_actSave->isEnabled());
            window.SaveAll();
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
