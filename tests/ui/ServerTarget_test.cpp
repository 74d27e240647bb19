// The running servers of this machine and the server a save goes into, through the main window:
// the data folder a server runs from is refused as in use (copies of it are not), the host field names the target (host
// and port or a socket), the server is asked what it is before anything is written, and a server
// that cannot be reached is said so in the connection dialog with its "Know more" link.
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/Screenshot.h"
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

using testsupport::Shoot;

// The road's dialogs, shown as the user sees them, with the user's answers given by the test.
class TargetDialogs : public testsupport::ScriptedRoad {
public:
    void ShowFileInUse() override
    {
        CMessageIbda1 dialog(nullptr);
        dialog.show();
        Shoot(&dialog, QStringLiteral("target-in-use"));
        ScriptedRoad::ShowFileInUse();
    }
    bool Confirm(const QString& title) override
    {
        CMyExitStopDialog dialog(nullptr, title);
        dialog.show();
        Shoot(&dialog, QStringLiteral("target-question-") + title.simplified().replace(QLatin1Char(' '), QLatin1Char('-')));
        shown << QStringLiteral("Confirm ") + title + QLatin1Char('|') + theApp.m_strDialogText;
        return confirm;
    }
    void ShowConnectionMessage(const QString& caption, const QString& knowMoreUrl) override
    {
        CconnectionMsg dialog(nullptr, caption, knowMoreUrl);
        dialog.show();
        Shoot(&dialog, QStringLiteral("target-connection"));
        connectionText = dialog.Text();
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
        const QString again = connectionText.isEmpty() ? QStringLiteral("-again-after-no") : QStringLiteral("-again-after-failure");
        Shoot(&dialog, QStringLiteral("target-save") + (typedAgain.isEmpty() ? QString() : again));
    }
    void ShowSaveResult(const QString& text, SaveResultKind kind) override
    {
        theApp.m_strDialogText2 = text;
        CMessageDialog dialog(nullptr, SaveResultCaption(kind), PictureOf(kind));
        dialog.show();
        Shoot(&dialog, QStringLiteral("target-complete"));
        shown << QStringLiteral("SaveResult|") + text;
    }
    void Open(const QString& address) override { opened << address; }

    bool confirm = true;
    int dataFolderShown = 0;
    QString connectionText;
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
         "SaveResult|\nSaving process completed.\nWritten into the MariaDB server " + version + " at 127.0.0.1, port " + port
             + ":\nshop, written under its own name\n",
         true},
        {"socket", target.Socket(), true, true,
         "SaveResult|\nSaving process completed.\nWritten into the MariaDB server " + version + " through socket " + target.Socket()
             + ":\nshop, written under its own name\n",
         true},
        {"MySQL chosen, MariaDB answers, the user says no", "127.0.0.1:" + port, false, false,
         "Confirm Other Server Kind|\nYou chose to save into a MySQL server, but the MariaDB server " + version + " at 127.0.0.1, port " + port
             + " answers.\n\nSave into this MariaDB server all the same?",
         false},
        {"nothing listens", QStringLiteral("127.0.0.1:1"), true, true, QStringLiteral("Connection Connection Failed|link"), false},
    };
    // Where nothing was written the user is back in the Save dialog, with what was typed in it.
    const QStringList typed = {QStringLiteral("MariaDB"), QString(), QStringLiteral("saver"), QStringLiteral("pw")};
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
        if (c.written) {
            EXPECT_TRUE(dialogs.typedAgain.isEmpty());
        } else {
            ASSERT_EQ(dialogs.typedAgain.size(), 1);
            QStringList expected = typed;
            expected[0] = c.mariaDb ? QStringLiteral("MariaDB") : QStringLiteral("MySQL");
            expected[1] = c.host;
            EXPECT_EQ(dialogs.typedAgain.first(), expected);
        }
        EXPECT_EQ(target.Databases().contains(QStringLiteral("shop")), c.written);
        if (c.written)
            EXPECT_EQ(target.Query(QStringLiteral("SELECT COUNT(*) FROM shop.t")).trimmed(), QStringLiteral("3"));
        if (QString(c.name) == QLatin1String("nothing listens")) {
            EXPECT_EQ(dialogs.opened, QStringList{QStringLiteral("https://lumivault.app/kb/server-login")});
            // In words, with where: the driver's own text follows, its code in decimal too.
            EXPECT_TRUE(dialogs.connectionText.startsWith(
                QStringLiteral("\nUnable to establish the connection.\n\nNothing answers at 127.0.0.1, port 1: ")))
                << dialogs.connectionText.toStdString();
            EXPECT_TRUE(dialogs.connectionText.contains(QStringLiteral("\nCode : 0x000007d2 (2002)\n")))
                << dialogs.connectionText.toStdString();
        }
        ASSERT_TRUE(target.Exec(QStringLiteral("DROP DATABASE IF EXISTS shop;")));
    }
    theApp.m_bEnableServerTarget = 0;
}

// A server that has a database of the name saved: the user is told before anything is written which
// name the save will write it under, and can go back to choose another server; the completion says
// where the rows went, and its tables are named there under that name. A trigger that names the
// database acts on the one written, and one whose name could be the database's or an alias is
// named in the completion as not made; the completion and the log name the file that keeps it,
// which says how its texts name the databases. A table of a database saved first (a7) whose
// default takes from the renamed database's sequence is made after it, naming it as written, and a
// new row takes the sequence's next value.
TEST(ServerTarget, ADatabaseTheServerHasIsWrittenUnderANewNameTheUserIsToldOf)
{
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (i INT PRIMARY KEY) ENGINE=InnoDB;"
                                           "INSERT INTO shop.t VALUES (1),(2),(3);"
                                           "CREATE SEQUENCE shop.s START WITH 50 NOCACHE; CREATE DATABASE a7;"
                                           "CREATE TABLE a7.t (w VARCHAR(8), id INT DEFAULT NEXT VALUE FOR shop.s) ENGINE=MyISAM;"
                                           "INSERT INTO a7.t (w) VALUES ('x'), ('y');"
                                           "CREATE TABLE shop.a (i INT) ENGINE=Aria; INSERT INTO shop.a VALUES (1);"
                                           "CREATE TABLE shop.log (i INT) ENGINE=InnoDB;"
                                           "CREATE TRIGGER shop.t_log AFTER INSERT ON shop.t FOR EACH ROW INSERT INTO shop.log VALUES (NEW.i);"
                                           "CREATE TRIGGER shop.t_alias BEFORE INSERT ON shop.t FOR EACH ROW "
                                           "SET NEW.i = NEW.i + (SELECT COUNT(*) FROM log AS shop WHERE NOT shop.i);")));
    ASSERT_TRUE(source.StopClean());
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(target.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'%';"
                                           "CREATE USER 'saver'@'localhost' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'saver'@'localhost';"
                                           "CREATE DATABASE shop; CREATE TABLE shop.t (i INT); INSERT INTO shop.t VALUES (42);"
                                           "CREATE TABLE shop.log (i INT); INSERT INTO shop.log VALUES (42);")));
    const QString question = QStringLiteral("Confirm Databases Exist|\nNothing is written into a database the server has already. "
                                            "These are written under new names:\n\nshop, written as shop1 because shop exists\n\n");
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree);
        TargetDialogs dialogs;
        dialogs.dataFolder = source.DataDir() + QLatin1Char('/');
        dialogs.target = &CSaveAsDlg::m_radMariaDb;
        dialogs.host = QStringLiteral("127.0.0.1:%1").arg(target.Port());
        dialogs.user = QStringLiteral("saver");
        dialogs.password = QStringLiteral("pw");
        dialogs.confirm = agree;
        dialogs.destination = testsupport::FreshWorkFolder();
        QString kept;
        QString log;
        {
            testsupport::WindowRoad window(dialogs);
            theApp.m_bEnableServerTarget = 1;
            window.Open();
            kept = window.SaveAll() + QStringLiteral("/shop/shop_refused.sql");
            log = window.Log();
        }
        theApp.m_bEnableServerTarget = 0;
        const QString shown = dialogs.shown.join(QLatin1Char('\n'));
        EXPECT_TRUE(shown.contains(question)) << shown.toStdString();
        const QStringList databases = target.Databases();
        // The database that was there keeps what it held.
        EXPECT_EQ(target.Query(QStringLiteral("SELECT i FROM shop.t")).trimmed(), QStringLiteral("42"));
        if (!agree) {
            EXPECT_FALSE(databases.contains(QStringLiteral("shop1")));
            EXPECT_EQ(dialogs.typedAgain.size(), 1);
            EXPECT_FALSE(shown.contains(QStringLiteral("SaveResult|")));
            continue;
        }
        ASSERT_TRUE(databases.contains(QStringLiteral("shop1"))) << databases.join(' ').toStdString();
        EXPECT_EQ(target.Query(QStringLiteral("SELECT COUNT(*) FROM shop1.t")).trimmed(), QStringLiteral("3"));
        const QString result = dialogs.shown.last();
        EXPECT_TRUE(result.contains(
            QStringLiteral(", port %1:\na7, written under its own name\nshop, written as shop1 because shop exists\n").arg(target.Port())))
            << result.toStdString();
        EXPECT_TRUE(result.contains(QStringLiteral("\n\nNot saved:\nshop1.a: rows of the Aria storage engine cannot be read yet")))
            << result.toStdString();
        EXPECT_TRUE(result.contains(QStringLiteral("shop1.t: trigger t_alias not created: in \"shop.i\", shop may name the "
                                                   "database shop, written as shop1, or a table or alias of that name")))
            << result.toStdString();
        EXPECT_TRUE(result.endsWith(QStringLiteral("\n\nWhat was not created is kept, to be read and mended, in:\n") + kept))
            << result.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("What was not created in database `shop1` is kept in ") + kept)) << log.toStdString();
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        const QString keptText = QString::fromUtf8(keptFile.readAll());
        for (const QString& line : {QStringLiteral("\n use\t`shop1` ;\n"),
                                    QStringLiteral("\n-- This save wrote the data folder's databases `shop` as `shop1`; every "),
                                    QStringLiteral("\n-- Its text as the data folder holds it, naming the databases as the folder "
                                                   "did, not as this save wrote them:\n-- CREATE ")})
            EXPECT_TRUE(keptText.contains(line)) << line.toStdString() << "\n" << keptText.toStdString();
        // The default names the sequence as written, and a new row takes its next value.
        EXPECT_TRUE(target.ShowCreateTable(QStringLiteral("a7"), QStringLiteral("t")).contains(QLatin1String("nextval(`shop1`.`s`)")))
            << target.ShowCreateTable(QStringLiteral("a7"), QStringLiteral("t")).toStdString();
        ASSERT_TRUE(target.Exec(QStringLiteral("INSERT INTO a7.t (w) VALUES ('new')")));
        EXPECT_EQ(target.Query(QStringLiteral("SELECT w, id FROM a7.t ORDER BY id")), QStringLiteral("x\t50\ny\t51\nnew\t52\n"));
        // A row given to the restored table reaches the written database's log, not the server's.
        ASSERT_TRUE(target.Exec(QStringLiteral("INSERT INTO shop1.t VALUES (7)")));
        EXPECT_EQ(target.TableRows(QStringLiteral("shop"), QStringLiteral("log")), QStringList{"42"});
        EXPECT_EQ(target.TableRows(QStringLiteral("shop1"), QStringLiteral("log")), QStringList{"7"});
    }
}
