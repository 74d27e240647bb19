// The running servers of this machine and the server a save goes into, through the main window:
// the data folder a server runs from is refused as in use (copies of it are not), the host field names the target (host
// and port or a socket), the server is asked what it is before anything is written, and a server
// that cannot be reached is said so in the connection dialog with its "Know more" link.
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/WindowRoad.h"
#include "platform/Services.h"
#include "ui/LeftView.h"
#include "ui/MessageDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <optional>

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

// The road of the refusal cases: each "File Already in Use" is kept with the number of databases
// the tree showed at that moment, and pictured.
class InUseDialogs : public testsupport::ScriptedRoad {
public:
    void ShowFileInUse() override
    {
        inUse << theApp.m_strMessage;
        treeAtRefusal = tree ? tree->m_hRoot->childCount() : -1;
        CMessageIbda1 dialog(nullptr);
        dialog.show();
        Shoot(&dialog, QStringLiteral("in-use-") + picture);
        if (tree)
            Shoot(tree->window(), QStringLiteral("in-use-window-") + picture);
        ScriptedRoad::ShowFileInUse();
    }

    CLeftView* tree = nullptr;
    QString picture;
    QStringList inUse;
    int treeAtRefusal = -1;
};

} // namespace

// A running server's data folder, reached by any name or from inside, is refused in the data-folder
// dialog, naming the server, while the tree still shows what it showed; copies of it are not,
// wherever they lie. The server's data folder is known from its process: its working folder, its
// command line, or, when nothing names it, the folder it is built to use.
TEST(ServerTarget, ARunningServersFolderIsRefusedNamingTheServerAndCopiesOfItAreNot)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (i INT PRIMARY KEY) ENGINE=InnoDB;")));
    const QString live = QDir(server.DataDir()).canonicalPath();
    const qint64 pid = server.ProcessId();
    const QString work = testsupport::FreshWorkFolder();
    // Backups as people keep them: under the live folder's whole path in a backup folder (what
    // cp --parents and rsync -R make), beside it, and below a folder of dated copies.
    const QString backup = work + QStringLiteral("/backup") + live;
    const QString sibling = live + QStringLiteral("-copy");
    const QString copies = work + QStringLiteral("/copies");
    for (const QString& to : {backup, sibling, copies + QStringLiteral("/monday")})
        ASSERT_TRUE(testsupport::CopyFolder(live, to)) << to.toStdString();
    ASSERT_TRUE(QFile::link(live, work + QStringLiteral("/link")));

    // The server's own process line: its data folder is named there and nowhere else.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    QStringList arguments;
    for (const QByteArray& a : cmdline.readAll().split('\0'))
        if (!a.isEmpty())
            arguments << QString::fromLocal8Bit(a);
    auto process = [pid](const QStringList& arguments, const QString& workingFolder) {
        return QList<platform::ServerProcess>{{pid, arguments, workingFolder}};
    };
    const QString program = arguments.value(0);
    const QString compiledIn = QString::fromLatin1(platform::kCompiledInDataFolder);
    const bool compiledInThere = QFileInfo(compiledIn).isDir();

    const struct {
        const char* name;
        QString folder;
        std::optional<QList<platform::ServerProcess>> processes;  // none: this machine's own
        bool refused;
    } cases[] = {
        {"the running folder", live, std::nullopt, true},
        {"a link to it", work + QStringLiteral("/link"), std::nullopt, true},
        {"one of its database folders", live + QStringLiteral("/shop"), std::nullopt, true},
        {"named only on its command line, its working folder unseen", live, process(arguments, {}), true},
        {"named nowhere, found from its working folder", live, process({program}, live), true},
        {"named nowhere, the folder it is built to use", compiledIn, process({program}, {}), compiledInThere},
        {"named relative to where it started", live,
         process({program, QStringLiteral("--no-defaults"), QStringLiteral("--datadir=data")}, QFileInfo(live).path()), true},
        {"a copy under its whole path in a backup folder", backup, std::nullopt, false},
        {"a copy beside it", sibling, std::nullopt, false},
        {"a folder holding copies", copies, std::nullopt, false},
        {"a backup copy, the server's folder named relative", backup,
         process({program, QStringLiteral("--no-defaults"), QStringLiteral("--datadir=data")}, QFileInfo(live).path()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.processes)
            platform::Services::SetProcessSource([&c] { return *c.processes; });
        InUseDialogs dialogs;
        testsupport::WindowRoad window(dialogs);
        dialogs.tree = window.frame->GetLeftView();
        // The tree shows a folder already; then the user picks the case's folder.
        dialogs.dataFolder = sibling + QLatin1Char('/');
        window.Open();
        ASSERT_EQ(dialogs.tree->m_hRoot->childCount(), 1);
        dialogs.dataFolder = c.folder + QLatin1Char('/');
        dialogs.picture = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'));
        window.Open();
        platform::Services::SetProcessSource(nullptr);

        EXPECT_EQ(dialogs.inUse.size(), c.refused ? 1 : 0) << dialogs.shown.join(QLatin1Char('\n')).toStdString();
        if (c.refused && !dialogs.inUse.isEmpty()) {
            // Said before the tree let go of anything, naming the server's kind and process.
            EXPECT_EQ(dialogs.treeAtRefusal, 1);
            EXPECT_TRUE(dialogs.inUse[0].startsWith(QStringLiteral("The selected data folder of MariaDB is already in use.\n")));
            EXPECT_TRUE(dialogs.inUse[0].contains(QStringLiteral("used by the MariaDB server with process id %1").arg(pid)))
                << dialogs.inUse[0].toStdString();
            if (!c.processes) {
                EXPECT_TRUE(dialogs.inUse[0].contains(QStringLiteral("(port %1, socket %2)").arg(server.Port()).arg(server.Socket())))
                    << dialogs.inUse[0].toStdString();
            }
            EXPECT_TRUE(window.Log().contains(QStringLiteral("The data folder %1 was not opened: it is used by the MariaDB server").arg(c.folder)))
                << window.Log().toStdString();
        }
        EXPECT_EQ(theApp.m_pRepair->m_listDatabases.size(), c.refused ? 0u : 1u);
    }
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
