// Links inside the chosen folder are held to the rules of the folder itself, through the real
// window beside running servers: a link into a running server's folder (a database folder, a table's
// .ibd or .MYD) is refused, naming the server, and no row of that server reaches any output, while
// the same links into a stopped copy are read whole; a server in a mount namespace of its own guards
// its real folder and not the folder its own path names here; and a link never takes the walk
// further than itself, so that databases behind it are not read and two databases of one name are
// saved apart.
#include "core/LumivaultApp.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/MessageDialogs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testsupport::FindItem;

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// The road with the real "File Already in Use" and completion dialogs, pictured under name: what
// they say is kept. The data-folder dialog is answered once; after a refusal the user gives up.
class LinksRoad : public testsupport::ScriptedRoad {
public:
    explicit LinksRoad(QString name) : name(std::move(name)) {}
    void ShowFileInUse() override
    {
        inUse << theApp.m_strMessage;
        CMessageIbda1 dialog(nullptr);
        dialog.show();
        testsupport::Shoot(&dialog, name + QStringLiteral("-in-use"));
        ScriptedRoad::ShowFileInUse();
    }
    void ShowSaveResult(const QString& text, SaveResultKind kind) override
    {
        theApp.m_strDialogText2 = text;
        CMessageDialog dialog(nullptr, SaveResultCaption(kind), PictureOf(kind));
        dialog.show();
        dialog.resize(dialog.sizeHint());
        testsupport::Shoot(&dialog, name + QStringLiteral("-completion"));
        result = text;
    }
    int RunDataFolderDialog() override { return folderDialogs++ > 0 ? IDCANCEL : ScriptedRoad::RunDataFolderDialog(); }
    int RunDatabaseListDialog() override
    {
        CDatabaseListDlg dialog;
        for (int i = 0; i < dialog.m_list->count(); ++i)
            listed << dialog.m_list->item(i)->data(Qt::UserRole).toString();
        dialog.OnRepair();
        return dialog.result();
    }

    QString name;        // of the pictures
    QStringList inUse;   // each refusal of the chosen folder
    QString result;      // the completion dialog's text
    QStringList listed;  // the folders the Select Database dialog offered
    int folderDialogs = 0;
};

// Opens road.dataFolder, looks at the preview of each table named ("db.table"), and saves
// everything as scripts; the folder of the save, the log and the rows each preview showed.
struct Opened {
    QString saved;
    QString log;
    QMap<QString, QStringList> previews;  // only of the tables the tree holds
};
Opened OpenAndSave(LinksRoad& road, const QStringList& tables = {})
{
    Opened out;
    testsupport::WindowRoad window(road);
    window.Open();
    for (const QString& name : tables) {
        QTreeWidgetItem* database = FindItem(window.frame->GetLeftView()->m_hRoot, ItemKind::Database, name.section('.', 0, 0));
        QTreeWidgetItem* table = database ? FindItem(database, ItemKind::Table, name.section('.', 1)) : nullptr;
        if (!table)
            continue;
        window.frame->GetLeftView()->OnLabelClick(table);
        testsupport::WaitForJobs("the clicked table's preview");
        out.previews.insert(name, testsupport::PreviewRows(window));
    }
    if (window.frame->GetLeftView()->m_hRoot->childCount() > 0)
        out.saved = window.SaveAll();
    testsupport::Shoot(window.frame.get(), road.name + QStringLiteral("-window"));
    out.log = window.Log();
    return out;
}

// The text of every file under folder, one after the other.
QString EveryFileText(const QString& folder)
{
    QString text;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// Replaces the entry at path (a folder or a file) with a link to target: a symbolic one, or a
// second name of the file target (a hard link).
bool ReplaceWithLink(const QString& path, const QString& target, bool hard = false)
{
    const bool removed = QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
    return removed && (hard ? ::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0
                            : QFile::link(target, path));
}

// The process id, port and socket of server as the refusal names them.
QString UsedBy(const testsupport::MariaDbServer& server)
{
    return QStringLiteral("used by the MariaDB server with process id %1 (port %2, socket %3), which runs from ")
        .arg(server.ProcessId())
        .arg(server.Port())
        .arg(server.Socket());
}

} // namespace

// A copy of a running server's folder in which a database folder, a table's .ibd or a table's .MYD
// is a link back into the running server's folder, or a table's file is another name of the
// server's own file (a hard link, as cp -al makes): the link is refused, the completion and the
// log name the server, and no row the server holds now reaches the preview or a script. The same
// links into a stopped copy of that folder are read whole.
TEST(RunningServerLinks, LinksIntoARunningServersFolderAreRefusedAndIntoAStoppedCopyReadWhole)
{
    QString why;
    testsupport::MariaDbServer live;
    LUMIVAULT_REQUIRE_MARIADB(live);
    ASSERT_TRUE(live.Exec(QStringLiteral("CREATE DATABASE shop;"
                                         "CREATE TABLE shop.t (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB;"
                                         "CREATE TABLE shop.m (id INT PRIMARY KEY, v CHAR(40)) ENGINE=MyISAM ROW_FORMAT=FIXED;"
                                         "INSERT INTO shop.t VALUES (1,'copied one'),(2,'copied two');"
                                         "INSERT INTO shop.m VALUES (1,'copied one'),(2,'copied two');"
                                         "CREATE DATABASE keep; CREATE TABLE keep.k (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                         "INSERT INTO keep.k VALUES (1);"),
                          &why))
        << why.toStdString();
    const QMap<QString, QStringList> copied = {{"shop.t", live.TableRows("shop", "t")}, {"shop.m", live.TableRows("shop", "m")}};
    ASSERT_TRUE(live.WriteChangedPages(&why)) << why.toStdString();
    const QString work = testsupport::FreshWorkFolder();
    const QString copy = work + QStringLiteral("/copy");
    const QString stopped = work + QStringLiteral("/stopped");
    ASSERT_TRUE(testsupport::CopyFolder(live.DataDir(), copy));
    ASSERT_TRUE(testsupport::CopyFolder(live.DataDir(), stopped));
    // The server's rows change after the copies, in files of the same length.
    ASSERT_TRUE(live.Exec(QStringLiteral("UPDATE shop.t SET v = 'LIVE row'; UPDATE shop.m SET v = 'LIVE row';"), &why))
        << why.toStdString();
    ASSERT_TRUE(live.WriteChangedPages(&why)) << why.toStdString();
    const QString liveFolder = QDir(live.DataDir()).canonicalPath();

    testsupport::MariaDbServer target;  // the scripts are loaded here, as users load them
    LUMIVAULT_REQUIRE_MARIADB(target);

    const struct {
        const char* name;
        const char* link;    // replaced by a link into the same entry of the target folder
        const char* table;   // the table whose rows come through the link
        bool intoLive;
        bool hard = false;   // a second name of the file, not a symbolic link
    } cases[] = {
        {"database-folder-link-into-the-running-folder", "shop", nullptr, true},
        {"ibd-link-into-the-running-folder", "shop/t.ibd", "shop.t", true},
        {"MYD-link-into-the-running-folder", "shop/m.MYD", "shop.m", true},
        {"ibd-hard-link-into-the-running-folder", "shop/t.ibd", "shop.t", true, true},
        {"MYD-hard-link-into-the-running-folder", "shop/m.MYD", "shop.m", true, true},
        {"database-folder-link-into-a-stopped-copy", "shop", nullptr, false},
        {"ibd-link-into-a-stopped-copy", "shop/t.ibd", "shop.t", false},
        {"MYD-link-into-a-stopped-copy", "shop/m.MYD", "shop.m", false},
        {"MYD-hard-link-into-a-stopped-copy", "shop/m.MYD", "shop.m", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinksRoad road{QLatin1String(c.name)};
        const QString data = work + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(testsupport::CopyFolder(copy, data));
        const QString into = (c.intoLive ? liveFolder : stopped) + QLatin1Char('/') + QLatin1String(c.link);
        ASSERT_TRUE(ReplaceWithLink(data + QLatin1Char('/') + QLatin1String(c.link), into, c.hard));
        road.dataFolder = data + QLatin1Char('/');
        road.destination = work + QStringLiteral("/saved-") + QLatin1String(c.name);
        const Opened opened = OpenAndSave(road, copied.keys());
        ASSERT_FALSE(opened.saved.isEmpty()) << road.shown.join('\n').toStdString() << opened.log.toStdString();

        // Not a row of the running server anywhere: not in a preview, not in a file.
        for (const QStringList& rows : opened.previews)
            EXPECT_FALSE(rows.join('\n').contains(QLatin1String("LIVE"))) << rows.join('\n').toStdString();
        EXPECT_FALSE(EveryFileText(opened.saved).contains(QLatin1String("LIVE")));
        const QString usedBy = UsedBy(live) + liveFolder;
        if (c.intoLive) {
            const QString leadsInto = c.hard ? QStringLiteral("it is another name of %1, %2").arg(into, usedBy)
                                             : QStringLiteral("it leads into %1, %2").arg(into, usedBy);
            if (!c.table) {
                EXPECT_TRUE(road.result.contains(QStringLiteral("\n1 table(s) saved whole, 0 not saved."))) << road.result.toStdString();
                EXPECT_TRUE(road.result.contains(QStringLiteral("\n\nDatabase folders not read:\nshop: its folder could not be read (%1)")
                                                     .arg(leadsInto)))
                    << road.result.toStdString();
                EXPECT_TRUE(opened.log.contains(QStringLiteral("Database folder %1/shop/ cannot be read: %2; its tables are not recovered.")
                                                    .arg(data, leadsInto)))
                    << opened.log.toStdString();
            } else {
                EXPECT_TRUE(road.result.contains(QStringLiteral("\n2 table(s) saved whole, 1 not saved."))) << road.result.toStdString();
                EXPECT_TRUE(road.result.contains(QLatin1String(c.table) + QStringLiteral(": ")) && road.result.contains(leadsInto))
                    << road.result.toStdString();
                EXPECT_TRUE(opened.log.contains(QStringLiteral("Table not saved: %1: ").arg(QString::fromLatin1(c.table).section('.', 1))))
                    << opened.log.toStdString();
            }
            continue;
        }
        // A stopped copy is what users recover: every row of it, as the server held it then.
        EXPECT_FALSE(road.result.contains(QLatin1String("used by"))) << road.result.toStdString();
        EXPECT_TRUE(road.result.contains(QStringLiteral("\n3 table(s) saved whole, 0 not saved."))) << road.result.toStdString();
        for (auto it = copied.cbegin(); it != copied.cend(); ++it)
            EXPECT_EQ(Sorted(opened.previews.value(it.key())), Sorted(it.value())) << it.key().toStdString();
        testsupport::LoadScripts(target, opened.saved);
        for (auto it = copied.cbegin(); it != copied.cend(); ++it)
            EXPECT_EQ(Sorted(target.TableRows("shop", it.key().section('.', 1))), Sorted(it.value())) << it.key().toStdString();
        ASSERT_TRUE(target.Exec(QStringLiteral("DROP DATABASE shop; DROP DATABASE keep;"), &why)) << why.toStdString();
    }
}

// A server in a mount namespace of its own (a container's server, its data folder a volume mounted
// where the container expects it) names its folder by the path it has in there. Its real folder is
// refused, naming the server; the unrelated folder that path names on this side is a folder like
// any other and is read whole. Shown on a scripted process table, and with a real server started
// in a namespace of its own where this process may make one.
class ContainerServer : public ::testing::TestWithParam<bool> {};

TEST_P(ContainerServer, ItsRealFolderIsRefusedAndTheFolderItsPathNamesHereIsReadWhole)
{
    const bool real = GetParam();
    QString why;
    if (real && !testsupport::MariaDbServer::CanMakeMountNamespace(&why))
        GTEST_SKIP() << "no server of a namespace of its own can run here, the scripted process table shows the same: "
                     << why.toStdString();
    // The folder on this side at the path the server names: a stopped server's, with rows of its own.
    testsupport::WrittenDataFolder unrelated(QStringLiteral(
        "CREATE DATABASE unrelated; CREATE TABLE unrelated.t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;"
        "INSERT INTO unrelated.t VALUES (1,'here one'),(2,'here two');"));
    LUMIVAULT_REQUIRE_WRITTEN_FOLDER(unrelated);
    const QString seenAs = QDir(unrelated.path).canonicalPath();
    const QStringList unrelatedRows = {QStringLiteral("1\there one"), QStringLiteral("2\there two")};

    // The server and its real folder.
    testsupport::MariaDbServer server;
    QString realFolder;
    QString usedBy;
    if (real) {
        server.SetOwnMountNamespace(seenAs);
        LUMIVAULT_REQUIRE_MARIADB(server);
        ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE inside;"), &why)) << why.toStdString();
        realFolder = QDir(server.DataDir()).canonicalPath();
        ASSERT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(server.ProcessId())).symLinkTarget(), seenAs)
            << "the server names its folder by the path its namespace gives it";
        usedBy = UsedBy(server);
    } else {
        // Its working folder's link names seenAs, and leads from here to its real folder.
        LUMIVAULT_REQUIRE_MARIADB(server);  // beside the window, as ever
        realFolder = QDir(testsupport::FreshWorkFolder(QStringLiteral("volume"))).canonicalPath() + QStringLiteral("/data");
        ASSERT_TRUE(testsupport::CopyFolder(unrelated.path, realFolder));
        const QList<platform::ServerProcess> processes = {
            {4242, {QStringLiteral("/usr/sbin/mariadbd"), QStringLiteral("--no-defaults"), QStringLiteral("--port=3399")}, seenAs, realFolder, {}}};
        platform::Services::SetProcessSource([processes] { return processes; });
        usedBy = QStringLiteral("used by the MariaDB server with process id 4242 (port 3399), which runs from ");
    }
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);

    const QString name = real ? QStringLiteral("container-server") : QStringLiteral("container-server-scripted");
    LinksRoad refused(name + QStringLiteral("-real-folder"));
    refused.dataFolder = realFolder + QLatin1Char('/');
    const Opened none = OpenAndSave(refused);
    LinksRoad accepted(name + QStringLiteral("-folder-of-its-path-here"));
    accepted.dataFolder = seenAs + QLatin1Char('/');
    accepted.destination = testsupport::FreshWorkFolder(QStringLiteral("saved"));
    const Opened opened = OpenAndSave(accepted, {QStringLiteral("unrelated.t")});
    platform::Services::SetProcessSource(nullptr);

    ASSERT_EQ(refused.inUse.size(), 1) << refused.shown.join('\n').toStdString();
    EXPECT_TRUE(refused.inUse[0].contains(usedBy + realFolder + QStringLiteral(" (%1 as its own mount namespace names it).").arg(seenAs)))
        << refused.inUse[0].toStdString();
    EXPECT_TRUE(none.saved.isEmpty());
    EXPECT_TRUE(accepted.inUse.isEmpty()) << accepted.inUse.join('\n').toStdString();
    EXPECT_EQ(Sorted(opened.previews.value(QStringLiteral("unrelated.t"))), unrelatedRows);
    ASSERT_FALSE(opened.saved.isEmpty()) << accepted.shown.join('\n').toStdString();
    EXPECT_TRUE(accepted.result.contains(QStringLiteral("\n1 table(s) saved whole, 0 not saved."))) << accepted.result.toStdString();
    testsupport::LoadScripts(target, opened.saved);
    EXPECT_EQ(Sorted(target.TableRows(QStringLiteral("unrelated"), QStringLiteral("t"))), unrelatedRows);
}

INSTANTIATE_TEST_SUITE_P(Servers, ContainerServer, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "InItsOwnMountNamespace" : "OnAScriptedProcessTable"); });

// A link to a parent folder holding another database `real`, and a link to a large unrelated tree,
// beside a database `real` and one nested in another folder: nothing behind a link is read, each
// `real` of the chosen folder is saved whole in a folder and under an SQL name of its own and the
// log says which is which, and the walk reads as many folders whatever the size of the tree behind
// the link.
TEST(RunningServerLinks, NothingBehindALinkIsReadAndDatabasesOfOneNameAreSavedApart)
{
    testsupport::MariaDbServer beside;  // beside the window, as ever
    LUMIVAULT_REQUIRE_MARIADB(beside);
    testsupport::WrittenDataFolder mine(QStringLiteral(
        "CREATE DATABASE `real`; CREATE TABLE `real`.t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;"
        "INSERT INTO `real`.t VALUES (1,'top real');"
        "CREATE DATABASE nested; CREATE TABLE nested.t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM;"
        "INSERT INTO nested.t VALUES (1,'nested real'),(2,'nested two');"));
    LUMIVAULT_REQUIRE_WRITTEN_FOLDER(mine);
    testsupport::WrittenDataFolder other(QStringLiteral(
        "CREATE DATABASE `real`; CREATE TABLE `real`.t (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM;"
        "INSERT INTO `real`.t VALUES (7,'OUTSIDE');"));
    LUMIVAULT_REQUIRE_WRITTEN_FOLDER(other);
    const QString work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
    const QString data = work + QStringLiteral("/data");
    ASSERT_TRUE(testsupport::CopyFolder(mine.path, data));
    ASSERT_TRUE(testsupport::CopyFolder(other.path, work + QStringLiteral("/other")));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/nest")));
    ASSERT_TRUE(QDir().rename(data + QStringLiteral("/nested"), data + QStringLiteral("/nest/real")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../other"), data + QStringLiteral("/extparent")));
    const QString empty = work + QStringLiteral("/empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);

    quint64 reads[2] = {};
    const QString trees[2] = {empty, QStringLiteral("/usr")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(trees[i].toStdString());
        QFile::remove(data + QStringLiteral("/usr"));
        ASSERT_TRUE(QFile::link(trees[i], data + QStringLiteral("/usr")));
        LinksRoad road(QStringLiteral("links-out-of-the-chosen-folder"));
        road.dataFolder = data + QLatin1Char('/');
        road.destination = work + QStringLiteral("/saved-%1").arg(i);
        const quint64 before = platform::FolderReads();
        const Opened opened = OpenAndSave(road);
        reads[i] = platform::FolderReads() - before;
        ASSERT_FALSE(opened.saved.isEmpty()) << road.shown.join('\n').toStdString();

        QStringList listed = road.listed;
        listed.replaceInStrings(road.dataFolder, QString());
        EXPECT_EQ(listed, (QStringList{"extparent/", "nest/", "nest/real/", "real/", "usr/"}));
        EXPECT_FALSE(EveryFileText(opened.saved).contains(QLatin1String("OUTSIDE")));
        EXPECT_FALSE(opened.log.contains(work + QStringLiteral("/other/real"))) << opened.log.toStdString();
        EXPECT_TRUE(road.result.contains(QStringLiteral("\n2 table(s) saved whole, 0 not saved."))) << road.result.toStdString();
        // Each `real` in its own folder, in the order they were listed, and the log says which.
        EXPECT_EQ(QDir(opened.saved).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"real", "real_2"}));
        EXPECT_TRUE(opened.log.contains(QStringLiteral("Database: real (the folder %1/nest/real/)").arg(data))) << opened.log.toStdString();
        EXPECT_TRUE(opened.log.contains(QStringLiteral("Database `real` (the folder %1/real/) is saved in the folder real_2: the "
                                                       "name real is another database's.")
                                            .arg(data)))
            << opened.log.toStdString();
        // Loaded in turn, the two scripts write two databases: the later one under a numbered SQL name.
        EXPECT_TRUE(opened.log.contains(QStringLiteral("Database `real` in the folder real_2 is written in SQL as `real1`: the "
                                                       "name `real` is another database's.")))
            << opened.log.toStdString();
        testsupport::LoadScripts(target, opened.saved);
        EXPECT_EQ(Sorted(target.TableRows(QStringLiteral("real"), QStringLiteral("t"))), (QStringList{"1\tnested real", "2\tnested two"}));
        EXPECT_EQ(Sorted(target.TableRows(QStringLiteral("real1"), QStringLiteral("t"))), (QStringList{"1\ttop real"}));
        QString why;
        ASSERT_TRUE(target.Exec(QStringLiteral("DROP DATABASE `real`; DROP DATABASE `real1`;"), &why)) << why.toStdString();
    }
    // The walk and the reading of the folders it listed never looked behind the links.
    EXPECT_EQ(reads[1], reads[0]);
}
