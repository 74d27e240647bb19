// Links inside the chosen folder are held to the rules of the folder itself, through the real
// window beside running servers: a link into a running server's folder (a database folder, a table's
// .ibd or .MYD) is refused, naming the server, and no row of that server reaches any output, while
// the same links into a stopped copy are read whole; so are bind mounts of the server's folders and
// files, links to the ibdata1 it keeps outside its data folder, and a link swapped while a save
// runs; a server started under another program's name is seen; a server in a mount namespace of
// its own guards its real folder and not the folder its own path names here; the server of another
// account is refused, naming its process, to a user who may not look at its process; and a link
// never takes the walk further than itself, so that databases behind it are not read and two
// databases of one name are saved apart.
#include "core/LumivaultApp.h"
#include "core/SaveWatch.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/QtPrint.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/MessageDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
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
        resultKind = kind;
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
    SaveResultKind resultKind = SaveResultKind::Stopped;  // and how it says the save went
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
Opened OpenAndSave(LinksRoad& road, const QStringList& tables = {},
                   const std::function<void(testsupport::WindowRoad&)>& beforeSave = {})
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
    if (beforeSave)
        beforeSave(window);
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

// A running server that keeps ibdata1 in a folder of its own outside its data folder
// (innodb_data_home_dir), with an InnoDB table in a file of its own (shop.t), a MyISAM table
// (shop.m), an InnoDB table in ibdata1 (shop.s) and another database (keep.k), and, with
// dataDirectory, an InnoDB table made with DATA DIRECTORY (shop.d); a stopped copy of its folders,
// ibdata1 and shop.d's file beside its database folders as a user gathers them, made before its
// rows change. homeOption names the home folder on the command line (the home's path follows
// it); empty: an option file does (SetOptionFile on live before it starts).
class ChangedAfterCopy {
public:
    explicit ChangedAfterCopy(const QString& work, const QString& homeOption = QStringLiteral("--innodb-data-home-dir="),
                              bool dataDirectory = false)
        : home(work + QStringLiteral("/ibhome")), copy(work + QStringLiteral("/copy")),
          elsewhere(dataDirectory ? work + QStringLiteral("/elsewhere") : QString()),
          live(homeOption.isEmpty() ? QStringList() : QStringList{homeOption + home})
    {
        QDir().mkpath(home);
        if (dataDirectory)
            QDir().mkpath(elsewhere);
    }
    // Fills the started server, copies its folders and changes its rows; false with the reason.
    bool Make(QString* why)
    {
        if (!live.Exec(QStringLiteral("CREATE DATABASE shop;"
                                      "CREATE TABLE shop.t (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB;"
                                      "CREATE TABLE shop.m (id INT PRIMARY KEY, v CHAR(40)) ENGINE=MyISAM ROW_FORMAT=FIXED;"
                                      "SET GLOBAL innodb_file_per_table=OFF;"
                                      "CREATE TABLE shop.s (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB;"
                                      "SET GLOBAL innodb_file_per_table=ON;"
                                      "INSERT INTO shop.t VALUES (1,'copied one'),(2,'copied two');"
                                      "INSERT INTO shop.m VALUES (1,'copied one'),(2,'copied two');"
                                      "INSERT INTO shop.s VALUES (1,'copied one'),(2,'copied two');"
                                      "CREATE DATABASE keep; CREATE TABLE keep.k (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                      "INSERT INTO keep.k VALUES (1);"),
                       why)
            || (!elsewhere.isEmpty()
                && !live.Exec(QStringLiteral("CREATE TABLE shop.d (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB DATA DIRECTORY='%1';"
                                             "INSERT INTO shop.d VALUES (1,'copied one'),(2,'copied two');")
                                  .arg(elsewhere),
                              why))
            || !live.WriteChangedPages(why))
            return false;
        QStringList tables{"shop.t", "shop.m", "shop.s", "keep.k"};
        if (!elsewhere.isEmpty())
            tables << QStringLiteral("shop.d");
        for (const QString& table : std::as_const(tables))
            copied.insert(table, live.TableRows(table.section('.', 0, 0), table.section('.', 1)));
        if (!testsupport::CopyFolder(live.DataDir(), copy) || !testsupport::CopyFolder(home, copy)
            || (!elsewhere.isEmpty() && !QFile::copy(elsewhere + QStringLiteral("/shop/d.ibd"), copy + QStringLiteral("/shop/d.ibd")))) {
            *why = QStringLiteral("the server's folders could not be copied");
            return false;
        }
        elsewhere = elsewhere.isEmpty() ? elsewhere : QDir(elsewhere).canonicalPath();
        // The server's rows change after the copy, in files of the same length.
        liveFolder = QDir(live.DataDir()).canonicalPath();
        home = QDir(home).canonicalPath();
        return live.Exec(QStringLiteral("UPDATE shop.t SET v = 'LIVE row'; UPDATE shop.m SET v = 'LIVE row';"
                                        "UPDATE shop.s SET v = 'LIVE row';")
                             + (elsewhere.isEmpty() ? QString() : QStringLiteral("UPDATE shop.d SET v = 'LIVE row';")),
                         why)
            && live.WriteChangedPages(why);
    }

    QString home;       // the server's own folder of ibdata1
    QString copy;       // the stopped copy, with its own rows
    QString elsewhere;  // the DATA DIRECTORY of shop.d, when it has one
    testsupport::MariaDbServer live;
    QString liveFolder;
    QMap<QString, QStringList> copied;  // "db.table": its rows when the copy was made
};

// The copy with what each case did to it is opened and saved as scripts: nothing of what the
// running server holds now reaches a preview or a file, and each table or database folder the case
// led into the server is named with it, while every other table is saved whole with the copy's rows,
// as the target server shows them once the scripts are loaded.
struct Refusal {
    const char* table;  // the table refused ("shop.t"); null: the folder of shop is, with its tables
    QString why;        // what the completion says of it
};
void ExpectOnlyTheCopysRows(const ChangedAfterCopy& server, LinksRoad& road, const Opened& opened,
                            const std::optional<Refusal>& refused, testsupport::MariaDbServer& target)
{
    ASSERT_FALSE(opened.saved.isEmpty()) << road.shown.join('\n').toStdString() << opened.log.toStdString();
    for (const QStringList& rows : opened.previews)
        EXPECT_FALSE(rows.join('\n').contains(QLatin1String("LIVE"))) << rows.join('\n').toStdString();
    EXPECT_FALSE(EveryFileText(opened.saved).contains(QLatin1String("LIVE")));
    QStringList saved = server.copied.keys();
    if (!refused) {
        EXPECT_FALSE(road.result.contains(QLatin1String("used by"))) << road.result.toStdString();
        EXPECT_TRUE(road.result.contains(QStringLiteral("\n%1 table(s) saved whole, 0 not saved.").arg(saved.size())))
            << road.result.toStdString();
    } else if (!refused->table) {
        saved = QStringList{QStringLiteral("keep.k")};
        EXPECT_TRUE(road.result.contains(QStringLiteral("\n1 table(s) saved whole, 0 not saved."))) << road.result.toStdString();
        EXPECT_TRUE(road.result.contains(QStringLiteral("\n\nDatabase folders not read:\nshop: its folder could not be read (%1)")
                                             .arg(refused->why)))
            << road.result.toStdString();
    } else {
        saved.removeOne(QLatin1String(refused->table));
        EXPECT_TRUE(road.result.contains(QStringLiteral("\n%1 table(s) saved whole, 1 not saved.").arg(saved.size())))
            << road.result.toStdString();
        EXPECT_TRUE(road.result.contains(QLatin1String(refused->table) + QStringLiteral(": "))
                    && road.result.contains(QStringLiteral(" cannot be read: ") + refused->why))
            << road.result.toStdString();
    }
    for (const QString& table : std::as_const(saved))
        if (opened.previews.contains(table))
            EXPECT_EQ(Sorted(opened.previews.value(table)), Sorted(server.copied.value(table))) << table.toStdString();
    testsupport::LoadScripts(target, opened.saved);
    for (const QString& table : std::as_const(saved))
        EXPECT_EQ(Sorted(target.TableRows(table.section('.', 0, 0), table.section('.', 1))), Sorted(server.copied.value(table)))
            << table.toStdString();
    QString why;
    ASSERT_TRUE(target.Exec(QStringLiteral("DROP DATABASE IF EXISTS shop; DROP DATABASE IF EXISTS keep;"), &why)) << why.toStdString();
}

} // namespace

// A running server whose rows changed after a stopped copy of its folders was made, and a server
// the saved scripts are loaded into.
class RunningServerCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = QDir(testsupport::FreshWorkFolder()).canonicalPath();
        StartServer();
        if (IsSkipped() || HasFatalFailure())
            return;
        LUMIVAULT_REQUIRE_MARIADB(target);
    }

    // Starts the running server anew (the one before stops), as ChangedAfterCopy takes homeOption
    // and dataDirectory; with optionText, it reads an option file of that text (%1: its home
    // folder) as --defaults-file, or with extra as --defaults-extra-file.
    void StartServer(const QString& homeOption = QStringLiteral("--innodb-data-home-dir="), bool dataDirectory = false,
                     const char* optionText = nullptr, bool extra = false)
    {
        QString why;
        server.reset();
        const QString at = QDir(testsupport::FreshWorkFolder(QStringLiteral("server%1").arg(++servers))).canonicalPath();
        server = std::make_unique<ChangedAfterCopy>(at, homeOption, dataDirectory);
        if (optionText) {
            ASSERT_TRUE(testsupport::WriteFile(at + QStringLiteral("/server.cnf"), QString::fromLatin1(optionText).arg(server->home).toUtf8()));
            server->live.SetOptionFile(at + QStringLiteral("/server.cnf"), extra);
        }
        LUMIVAULT_REQUIRE_MARIADB(server->live);
        ASSERT_TRUE(server->Make(&why)) << why.toStdString();
        usedBy = UsedBy(server->live) + server->liveFolder;
    }

    // A fresh copy of the copy, as change leaves it, opened and saved as scripts: only its own rows
    // reach an output, and refused says what is refused of it.
    void SaveCase(const char* name, const std::function<void(const QString& data)>& change, const std::optional<Refusal>& refused)
    {
        SCOPED_TRACE(name);
        LinksRoad road{QLatin1String(name)};
        const QString data = work + QLatin1Char('/') + QLatin1String(name);
        ASSERT_TRUE(testsupport::CopyFolder(server->copy, data));
        change(data);
        road.dataFolder = data + QLatin1Char('/');
        road.destination = work + QStringLiteral("/saved-") + QLatin1String(name);
        const Opened opened = OpenAndSave(road, server->copied.keys());
        ExpectOnlyTheCopysRows(*server, road, opened, refused, target);
    }

    QString work;
    std::unique_ptr<ChangedAfterCopy> server;
    int servers = 0;
    testsupport::MariaDbServer target;
    QString usedBy;  // the server, as the refusals name it
};

// A union mount (overlayfs, as container tools build their folders) shows its layers' files under
// a device and names of its own: one whose lower layer is the running server's database folder is
// that folder, refused naming the server, and one over the server's whole folder is refused when
// chosen. A table made with DATA DIRECTORY keeps its file where no option names it; a link to that
// file in the copy is refused the same. No row of the server reaches an output; the copy with its
// own files is saved whole.
TEST_F(RunningServerCopy, UnionMountsOverItsFoldersAndLinksToItsDataDirectoryTablesAreRefused)
{
    StartServer(QStringLiteral("--innodb-data-home-dir="), true);
    if (IsSkipped() || HasFatalFailure())
        return;
    QString why;
    const QString live = server->liveFolder;
    const QString tablespace = server->elsewhere + QStringLiteral("/shop/d.ibd");
    testsupport::PrivateMounts mounts;
    // Over target, a union whose lower layer is lower.
    const auto overlay = [&](const QString& lower, const QString& target) {
        const QString layers = target + QStringLiteral("-layers");
        return QDir().mkpath(target) && QDir().mkpath(layers + QStringLiteral("/upper")) && QDir().mkpath(layers + QStringLiteral("/work"))
            && mounts.Overlay(lower, layers + QStringLiteral("/upper"), layers + QStringLiteral("/work"), target, &why);
    };
    if (!overlay(live + QStringLiteral("/shop"), work + QStringLiteral("/probe")))
        GTEST_SKIP() << "union mounts cannot be made here: " << why.toStdString();
    const struct {
        const char* name;
        std::function<void(const QString& data)> change;
        std::optional<Refusal> refused;
    } cases[] = {
        {"data-directory-copy", [](const QString&) {}, std::nullopt},
        {"data-directory-tablespace-linked",
         [&](const QString& data) { ASSERT_TRUE(ReplaceWithLink(data + QStringLiteral("/shop/d.ibd"), tablespace)); },
         Refusal{"shop.d", QStringLiteral("it leads into %1, %2").arg(tablespace, usedBy)}},
        {"database-folder-under-a-union", [&](const QString& data) { ASSERT_TRUE(overlay(live + QStringLiteral("/shop"), data + QStringLiteral("/shop"))) << why.toStdString(); },
         Refusal{nullptr, QStringLiteral("it is another name of %1/shop, %2").arg(live, usedBy)}},
    };
    for (const auto& c : cases)
        SaveCase(c.name, c.change, c.refused);

    // The whole folder: refused when chosen, nothing read.
    const QString whole = work + QStringLiteral("/whole-folder-under-a-union");
    ASSERT_TRUE(QDir().mkpath(whole));
    ASSERT_TRUE(overlay(live, whole)) << why.toStdString();
    LinksRoad road(QStringLiteral("whole-folder-under-a-union"));
    road.dataFolder = whole + QLatin1Char('/');
    road.destination = work + QStringLiteral("/saved-whole-folder-under-a-union");
    const Opened none = OpenAndSave(road);
    ASSERT_EQ(road.inUse.size(), 1) << road.shown.join('\n').toStdString();
    EXPECT_TRUE(road.inUse[0].contains(whole + QStringLiteral(" is ") + usedBy)) << road.inUse[0].toStdString();
    EXPECT_TRUE(none.saved.isEmpty());
    EXPECT_FALSE(EveryFileText(road.destination).contains(QLatin1String("LIVE")));
}

// Bind mounts, as container set-ups and backup tools make them, share the device and inode of what
// they show and give it one name more: a database folder, a table's .ibd or .MYD or the server's
// ibdata1 mounted into a stopped copy from the running server is refused, naming the server, and
// no row of the server reaches an output; the copy itself is saved whole.
TEST_F(RunningServerCopy, BindMountsOfItsFoldersAndFilesAreRefusedAndThePlainCopyReadWhole)
{
    QString why;
    if (!testsupport::MariaDbServer::CanMakeMountNamespace(&why))
        GTEST_SKIP() << "bind mounts cannot be made here: " << why.toStdString();
    const QString live = server->liveFolder;
    const struct {
        const char* name;
        const char* mounted;  // an entry of the copy; null: none
        QString from;         // what is mounted over it
        std::optional<Refusal> refused;
    } cases[] = {
        {"plain-copy", nullptr, {}, std::nullopt},
        {"database-folder-bind-mounted", "shop", live + QStringLiteral("/shop"),
         Refusal{nullptr, QStringLiteral("it is another name of %1/shop, %2").arg(live, usedBy)}},
        {"ibd-bind-mounted", "shop/t.ibd", live + QStringLiteral("/shop/t.ibd"),
         Refusal{"shop.t", QStringLiteral("it is another name of %1/shop/t.ibd, %2").arg(live, usedBy)}},
        {"MYD-bind-mounted", "shop/m.MYD", live + QStringLiteral("/shop/m.MYD"),
         Refusal{"shop.m", QStringLiteral("it is another name of %1/shop/m.MYD, %2").arg(live, usedBy)}},
        {"ibdata1-bind-mounted", "ibdata1", server->home + QStringLiteral("/ibdata1"),
         Refusal{"shop.s", QStringLiteral("it is another name of %1/ibdata1, %2").arg(server->home, usedBy)}},
    };
    for (const auto& c : cases) {
        testsupport::PrivateMounts mounts;
        SaveCase(c.name, [&](const QString& data) {
            if (c.mounted)
                ASSERT_TRUE(mounts.Bind(c.from, data + QLatin1Char('/') + QLatin1String(c.mounted), &why)) << why.toStdString();
        }, c.refused);
    }
}

// A server that keeps ibdata1 outside its data folder (innodb_data_home_dir) guards that folder as
// its data folder, whichever form of its options names it: on the command line as written, with
// "loose-", abbreviated, in the [galera] group of its option file, or in a file given by
// --defaults-extra-file (it holds ibdata1 open, which tells it whatever the options say). A copy
// whose ibdata1 is a link (symbolic or hard) to the server's refuses the table stored in it, naming
// the server, and no row of the server reaches an output; the copy with its own ibdata1 is saved
// whole.
TEST_F(RunningServerCopy, LinksToTheIbdata1ItKeepsOutsideItsDataFolderAreRefused)
{
    const struct {
        const char* name;
        const char* homeOption;  // followed by the home folder
        const char* optionText;  // of the option file it reads, when it reads one
        bool extra;              // read as --defaults-extra-file; else as --defaults-file
    } forms[] = {
        {"plain", "--innodb-data-home-dir=", nullptr, false},
        {"loose", "--loose-innodb-data-home-dir=", nullptr, false},
        {"abbreviated", "--innodb-data-home=", nullptr, false},
        {"galera-group", "", "[galera]\ninnodb_data_home_dir=%1\n", false},
        {"defaults-extra-file", "", "[mysqld]\ninnodb-data-home-dir = %1\n", true},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        if (std::strcmp(form.name, "plain") != 0) {
            StartServer(QLatin1String(form.homeOption), false, form.optionText, form.extra);
            if (IsSkipped() || HasFatalFailure())
                return;
        }
        const QString ibdata = server->home + QStringLiteral("/ibdata1");
        const struct {
            const char* name;
            bool link;
            bool hard;
            std::optional<Refusal> refused;
        } cases[] = {
            {"own-ibdata1", false, false, std::nullopt},
            {"ibdata1-linked-to-the-servers", true, false, Refusal{"shop.s", QStringLiteral("it leads into %1, %2").arg(ibdata, usedBy)}},
            {"ibdata1-hard-linked-to-the-servers", true, true,
             Refusal{"shop.s", QStringLiteral("it is another name of %1, %2").arg(ibdata, usedBy)}},
        };
        for (const auto& c : cases) {
            const QByteArray name = QByteArray(form.name) + '-' + c.name;
            SaveCase(name.constData(), [&](const QString& data) {
                if (c.link)
                    ASSERT_TRUE(ReplaceWithLink(data + QStringLiteral("/ibdata1"), ibdata, c.hard));
            }, c.refused);
        }
    }
}

// A database folder of the copy that is a link to a stopped copy's, swapped while the save runs (a
// new link leading into the running server's folder renamed over it once the first table is
// saved): every table after the swap is refused, naming the server, and no row of the server
// reaches a file; what was saved before it is the copy's, whole.
TEST_F(RunningServerCopy, ADatabaseFolderLinkSwappedDuringASaveLeadsNoReadingIntoIt)
{
    const QString stopped = work + QStringLiteral("/stopped");
    const QString data = work + QStringLiteral("/data");
    ASSERT_TRUE(testsupport::CopyFolder(server->copy, stopped));
    ASSERT_TRUE(testsupport::CopyFolder(server->copy, data));
    ASSERT_TRUE(ReplaceWithLink(data + QStringLiteral("/shop"), stopped + QStringLiteral("/shop")));

    LinksRoad road(QStringLiteral("database-folder-link-swapped-during-a-save"));
    road.dataFolder = data + QLatin1Char('/');
    road.destination = work + QStringLiteral("/saved");
    QStringList savedBeforeSwap;  // the table of shop saved when the link was swapped
    const Opened opened = OpenAndSave(road, {}, [&](testsupport::WindowRoad& window) {
        window.tap->handled = [&](platform::UINT msg, platform::WPARAM, platform::LPARAM) {
            if (msg != WM_RECOVERY_ITEM_SAVED || theApp.m_strSaveDatabase != QLatin1String("shop") || !savedBeforeSwap.isEmpty())
                return;
            savedBeforeSwap << theApp.m_strSaveTable;
            const QString next = data + QStringLiteral("/shop.next");
            ASSERT_TRUE(QFile::link(server->liveFolder + QStringLiteral("/shop"), next));
            ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(data + QStringLiteral("/shop")).constData()), 0);
        };
    });
    ASSERT_FALSE(opened.saved.isEmpty()) << road.shown.join('\n').toStdString() << opened.log.toStdString();
    EXPECT_FALSE(EveryFileText(opened.saved).contains(QLatin1String("LIVE")));
    ASSERT_EQ(savedBeforeSwap.size(), 1) << opened.log.toStdString();
    // keep.k and shop.s (kept in ibdata1) lie outside the link; of the tables with files of their
    // own behind it, the one saved before the swap is whole and the other is refused.
    const QString swappedOut = savedBeforeSwap.first() == QLatin1String("t") ? QStringLiteral("m") : QStringLiteral("t");
    EXPECT_TRUE(road.result.contains(QStringLiteral("\n3 table(s) saved whole, 1 not saved."))) << road.result.toStdString();
    EXPECT_TRUE(road.result.contains(QStringLiteral("shop.%1: ").arg(swappedOut))
                && road.result.contains(QStringLiteral("cannot be read: it leads into %1/shop/%2.%3, %4")
                                            .arg(server->liveFolder, swappedOut, swappedOut == QLatin1String("t") ? "ibd" : "MYD", usedBy)))
        << road.result.toStdString();
    testsupport::LoadScripts(target, opened.saved);
    for (const QString& table : {QStringLiteral("keep.k"), QStringLiteral("shop.s"), QStringLiteral("shop.") + savedBeforeSwap.first()})
        EXPECT_EQ(Sorted(target.TableRows(table.section('.', 0, 0), table.section('.', 1))), Sorted(server->copied.value(table)))
            << table.toStdString();
}

// A server started through a program whose name is not exactly mysqld or mariadbd, under a name with
// a dash after it (as versioned installs and debug builds are named) or under another program's
// name altogether (a link, a wrapper), is a running server like any: its own folder is refused,
// naming it.
TEST(RunningServerLinks, AServerStartedUnderAnotherProgramNameIsSeenAndItsFolderRefused)
{
    QString why;
    if (!testsupport::MariaDbServer::Installed(&why))
        GTEST_SKIP() << why.toStdString();
    const QString bin = QDir(testsupport::FreshWorkFolder(QStringLiteral("bin"))).canonicalPath();
    const QString installed = testsupport::MariaDbServer::InstalledProgram();
    const struct {
        const char* name;
        bool hard;  // another name of the program file; else a symbolic link to it
    } cases[] = {
        {"mariadbd-11.4", true},
        {"mysqld-debug", false},
        {"db-engine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = bin + QLatin1Char('/') + QLatin1String(c.name);
        if (c.hard && ::link(QFile::encodeName(installed).constData(), QFile::encodeName(program).constData()) != 0)
            ASSERT_TRUE(QFile::copy(installed, program) && QFile::setPermissions(program, QFile::permissions(installed)));
        else if (!c.hard)
            ASSERT_TRUE(QFile::link(installed, program));
        testsupport::MariaDbServer server;
        server.SetProgram(program);
        LUMIVAULT_REQUIRE_MARIADB(server);
        ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY) ENGINE=InnoDB;"), &why))
            << why.toStdString();
        LinksRoad refused(QStringLiteral("server-named-") + QLatin1String(c.name));
        refused.dataFolder = server.DataDir() + QLatin1Char('/');
        const Opened none = OpenAndSave(refused);
        ASSERT_EQ(refused.inUse.size(), 1) << refused.shown.join('\n').toStdString();
        EXPECT_TRUE(refused.inUse[0].contains(UsedBy(server) + QDir(server.DataDir()).canonicalPath() + QLatin1Char('.')))
            << refused.inUse[0].toStdString();
        EXPECT_TRUE(none.saved.isEmpty());
    }
}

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

namespace {

// Set in the run as the ordinary user: the folder of its roads (a file "folders" of one chosen
// folder a line; what each road saw is written beside it).
constexpr char kRoadsVariable[] = "LUMIVAULT_ROADS_AS_ORDINARY_USER";
constexpr char kAccount[] = "lumivault-user";

// In the run as the ordinary user: opens each folder the roads list and saves it as CSV under
// saved-<n>, writing road-<n>.json (the refusals, the completion, the folder saved, the log).
void TakeRoads(const QString& roads)
{
    QFile list(roads + QStringLiteral("/folders"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QStringList folders = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        LinksRoad road(QStringLiteral("other-account-%1").arg(i));
        road.dataFolder = folders[i] + QLatin1Char('/');
        road.destination = roads + QStringLiteral("/saved-%1").arg(i);
        road.target = &CSaveAsDlg::m_radCsv;
        const Opened opened = OpenAndSave(road);
        const QJsonObject seen{{QStringLiteral("inUse"), QJsonArray::fromStringList(road.inUse)},
                               {QStringLiteral("result"), road.result},
                               {QStringLiteral("kind"), int(road.resultKind)},
                               {QStringLiteral("saved"), opened.saved},
                               {QStringLiteral("log"), opened.log}};
        ASSERT_TRUE(testsupport::WriteFile(roads + QStringLiteral("/road-%1.json").arg(i), QJsonDocument(seen).toJson()));
    }
}

QJsonObject ReadRoad(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The second account, made when it is missing: its user and group ids, or nothing with why.
std::optional<std::pair<uid_t, gid_t>> OrdinaryAccount(QString* why)
{
    constexpr int kAttempts = 20;  // tests side by side may hold the account files' lock
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (const passwd* account = ::getpwnam(kAccount))
            return std::make_pair(account->pw_uid, account->pw_gid);
        QProcess useradd;
        useradd.setProcessChannelMode(QProcess::MergedChannels);
        useradd.start(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--user-group"), QStringLiteral("--no-create-home"),
                                                  QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), QLatin1String(kAccount)});
        if (!useradd.waitForFinished(60000)) {
            *why = QStringLiteral("useradd did not finish: ") + useradd.errorString();
            return std::nullopt;
        }
        *why = QStringLiteral("useradd: ") + QString::fromLocal8Bit(useradd.readAll()).trimmed();
        QThread::msleep(500);
    }
    return std::nullopt;
}

// Every entry under path, and path itself.
QStringList EntriesFrom(const QString& path)
{
    QStringList entries{path};
    QDirIterator below(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (below.hasNext())
        entries << below.next();
    return entries;
}

// The files and folders under path made readable to every user.
void OpenToOthers(const QString& path)
{
    for (const QString& entry : EntriesFrom(path)) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(entry);
        if (::lstat(native.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
            ::chmod(native.constData(), (st.st_mode & 07777) | S_IROTH | (S_ISDIR(st.st_mode) ? S_IXOTH : 0));
    }
}

// Another name of this program in folder, where the account reaches it (the build tree may lie
// where it does not), or a copy across file systems; empty when neither can be made.
QString ProgramForAccount(const QString& folder)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString program = folder + QLatin1Char('/') + QFileInfo(self).fileName();
    const bool made = ::link(QFile::encodeName(self).constData(), QFile::encodeName(program).constData()) == 0 || QFile::copy(self, program);
    return made && ::chmod(QFile::encodeName(program).constData(), 0755) == 0 ? program : QString();
}

// This test run again as the account through setpriv, taking the roads; its output, when it
// failed. With hidden, it runs in a mount namespace of its own whose process table hides other
// users' processes (hidepid=2), with each folder of binds (what, over where) bind-mounted there.
// meanwhile, when given, runs while the run goes on; variable names the roads' folder to the run.
QString RunAs(uid_t uid, gid_t gid, const QString& roads, const QString& program, bool hidden = false,
              const QList<QPair<QString, QString>>& binds = {}, const std::function<void(QProcess&)>& meanwhile = {},
              const char* variable = kRoadsVariable)
{
    for (const QString& entry : EntriesFrom(roads))
        if (::lchown(QFile::encodeName(entry).constData(), uid, gid) != 0)
            return QStringLiteral("cannot give %1 to the account").arg(entry);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), roads);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), roads);
    environment.insert(QStringLiteral("LUMIVAULT_REGISTRY_DIR"), roads + QStringLiteral("/registry"));
    environment.insert(QStringLiteral("LUMIVAULT_KEEP_WORK_FOLDERS"), QStringLiteral("1"));  // none of its own to sweep
    if (qEnvironmentVariableIsSet("LUMIVAULT_SCREENSHOT_DIR"))
        environment.insert(QStringLiteral("LUMIVAULT_SCREENSHOT_DIR"), roads + QStringLiteral("/screens"));
    environment.insert(QLatin1String(variable), roads);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(roads);
    run.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList asAccount{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), program,
                                QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))};
    if (!hidden) {
        run.start(QStringLiteral("setpriv"), asAccount);
    } else {
        // The mounts' folders follow the script as its arguments, then setpriv's.
        QString script = QStringLiteral("mount -t proc -o hidepid=2 proc /proc");
        QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("--"),
                              QStringLiteral("sh"), QStringLiteral("-c"), QString(), QStringLiteral("sh")};
        for (const auto& [what, where] : binds) {
            script += QStringLiteral(" && mount --bind \"$1\" \"$2\" && shift 2");
            arguments << what << where;
        }
        arguments[6] = script + QStringLiteral(" && exec setpriv \"$@\"");
        run.start(QStringLiteral("unshare"), arguments + asAccount);
    }
    if (meanwhile && run.waitForStarted())
        meanwhile(run);
    constexpr int kRoadsMs = 600000;
    if (!run.waitForFinished(kRoadsMs))
        return QStringLiteral("the run as %1 did not end").arg(QLatin1String(kAccount));
    const QString output = QString::fromLocal8Bit(run.readAll());
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 ? QString() : output + run.errorString();
}

} // namespace

// The program run as an ordinary user (a second account) beside a MariaDB server of another account
// whose files are readable to others, as container volumes and development set-ups have them, and
// whose rows change while it runs. Its descriptors and working folder are closed to that user, and
// its data folder is named nowhere that user may read (only in an option file of mode 600, or
// relative to the folder it was started from), or on its command line; or the process table hides
// its process altogether (hidepid=2). Yet the system shows every user the write lock the server
// holds on its ibdata1, with its process id. Its folder is refused, naming the server or its
// process, and none of its rows reaches a file; so is a bind mount of one of its database folders
// into a stopped copy, where processes are hidden. The stopped copy is saved whole as CSV by the
// same user, under no warning, and the completion ends with one line saying that whether the
// processes that user could not look at write the folder's files is not known, naming the server
// among them only where its folder is not known. The test, run as root, makes the account
// (useradd) and runs itself again as it (setpriv): that run takes the roads and writes what it saw.
struct OtherAccount {
    testsupport::MariaDbServer::FolderNamed named;
    bool hidden;  // the process table hides other users' processes
    const char* name;
};
class OtherAccountsServer : public ::testing::TestWithParam<OtherAccount> {};

TEST_P(OtherAccountsServer, IsRefusedNamingItsProcessAndItsStoppedCopyIsSavedWhole)
{
    if (const QByteArray roads = qgetenv(kRoadsVariable); !roads.isEmpty()) {
        TakeRoads(QFile::decodeName(roads));
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may make a second account and run the program as it";
    const OtherAccount param = GetParam();
    QString why;
    if (param.hidden && !testsupport::MariaDbServer::CanMakeMountNamespace(&why))
        GTEST_SKIP() << "the process table cannot be mounted anew here: " << why.toStdString();
    const std::optional<std::pair<uid_t, gid_t>> account = OrdinaryAccount(&why);
    ASSERT_TRUE(account.has_value()) << "no second account could be made: " << why.toStdString();
    // Where the account may reach: the stopped copy, this program and the roads' own folder.
    const QString work = testsupport::FreshWorkFolderForOthers({}, &why);
    if (work.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ChangedAfterCopy server(work, {});
    server.live.SetOpenToOthers();
    server.live.SetDataFolderNamed(param.named);
    LUMIVAULT_REQUIRE_MARIADB(server.live);
    ASSERT_TRUE(server.Make(&why)) << why.toStdString();
    // A copy whose shop is the running server's, bind-mounted over it where the account runs.
    const QString bound = work + QStringLiteral("/bound");
    ASSERT_TRUE(testsupport::CopyFolder(server.copy, bound));
    OpenToOthers(work);
    const QString roads = work + QStringLiteral("/roads");
    const QString program = ProgramForAccount(work);
    ASSERT_FALSE(program.isEmpty());
    QStringList folders{server.liveFolder, server.copy};
    if (param.hidden)
        folders << bound;
    ASSERT_TRUE(testsupport::WriteFile(roads + QStringLiteral("/folders"), folders.join(QLatin1Char('\n')).toUtf8()));
    const QString failed = RunAs(account->first, account->second, roads, program, param.hidden,
                                 {{server.liveFolder + QStringLiteral("/shop"), bound + QStringLiteral("/shop")}});
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    // The running server's folder: refused, naming the server (its process alone where it is
    // hidden, and how it is known), and nothing saved.
    const bool folderKnown = param.named == testsupport::MariaDbServer::FolderNamed::OnCommandLine && !param.hidden;
    const QString named = QStringLiteral("the MariaDB server with process id %1 (port %2, socket %3)")
                              .arg(server.live.ProcessId())
                              .arg(server.live.Port())
                              .arg(server.live.Socket());
    const QString locked = QStringLiteral("%1, which holds a write lock on %2/ibdata1")
                               .arg(param.hidden ? QStringLiteral("the process with process id %1").arg(server.live.ProcessId()) : named,
                                    server.liveFolder);
    const QJsonObject refused = ReadRoad(roads + QStringLiteral("/road-0.json"));
    const QStringList inUse = refused[QStringLiteral("inUse")].toVariant().toStringList();
    ASSERT_EQ(inUse.size(), 1) << refused[QStringLiteral("log")].toString().toStdString();
    EXPECT_TRUE(inUse[0].contains(QStringLiteral("%1 is used by %2").arg(server.liveFolder)
                                      .arg(folderKnown ? named + QStringLiteral(", which runs from ") + server.liveFolder : locked)))
        << inUse[0].toStdString();
    EXPECT_TRUE(refused[QStringLiteral("saved")].toString().isEmpty());
    EXPECT_FALSE(EveryFileText(roads + QStringLiteral("/saved-0")).contains(QLatin1String("LIVE")));

    // The stopped copy: every table whole, with the copy's rows, under no warning; the completion
    // ends with one line on what could not be looked at.
    const QJsonObject whole = ReadRoad(roads + QStringLiteral("/road-1.json"));
    const QString result = whole[QStringLiteral("result")].toString();
    const QString saved = whole[QStringLiteral("saved")].toString();
    ASSERT_FALSE(saved.isEmpty()) << whole[QStringLiteral("log")].toString().toStdString();
    EXPECT_TRUE(whole[QStringLiteral("inUse")].toArray().isEmpty());
    EXPECT_EQ(whole[QStringLiteral("kind")].toInt(), int(SaveResultKind::Whole)) << result.toStdString();
    const QString tail = QStringLiteral(": none of them held a write lock on the chosen folder's files that a server locks as it starts, "
                                        "nor on a table's files, when the table's rows had been read, nor on any file of the folder as "
                                        "the save ended; whether one of them writes to the chosen folder is not known.");
    const QStringList paragraphs = result.split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 2) << result.toStdString();  // where it wrote and the counts; the one line
    EXPECT_TRUE(paragraphs[0].endsWith(QStringLiteral("\n%1 table(s) saved whole, 0 not saved.").arg(server.copied.size())))
        << result.toStdString();
    const QString line = paragraphs[1];
    EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << result.toStdString();
    if (param.hidden)
        EXPECT_EQ(line, QStringLiteral("The processes of other users are hidden") + tail);
    else
    {
        // A server whose folder is not known is named, unless the line names five others first and
        // counts the rest, as on a machine that runs many (the suite's own servers beside this one).
        const bool counted = line.contains(QRegularExpression(QStringLiteral(", [0-9]+ more server\\(s\\):")));
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("^[0-9]+ process\\(es\\) could not be looked at")))
                    && line.endsWith(tail) && (folderKnown ? !line.contains(named) : line.contains(named) || counted))
            << result.toStdString();
    }
    const QString text = EveryFileText(saved);
    EXPECT_FALSE(text.contains(QLatin1String("LIVE")));
    EXPECT_EQ(text.count(QLatin1String("copied one")), 3) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1String("copied two")), 3) << text.toStdString();
    if (!param.hidden)
        return;

    // The copy whose shop is the running server's: that database folder is refused, naming the
    // server's process, and none of its rows reaches a file; the copy's keep is saved whole.
    const QJsonObject mounted = ReadRoad(roads + QStringLiteral("/road-2.json"));
    const QString mountedResult = mounted[QStringLiteral("result")].toString();
    ASSERT_FALSE(mounted[QStringLiteral("saved")].toString().isEmpty()) << mounted[QStringLiteral("log")].toString().toStdString();
    EXPECT_TRUE(mountedResult.contains(QStringLiteral("\n1 table(s) saved whole, 0 not saved.")) && mountedResult.contains(
                    QStringLiteral("\n\nDatabase folders not read:\nshop: its folder could not be read (it is another name of %1/shop, used by %2)")
                        .arg(server.liveFolder, locked)))
        << mountedResult.toStdString();
    EXPECT_FALSE(EveryFileText(mounted[QStringLiteral("saved")].toString()).contains(QLatin1String("LIVE")));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OtherAccountsServer,
    ::testing::Values(OtherAccount{testsupport::MariaDbServer::FolderNamed::InPrivateOptionFile, false, "FolderInAnOptionFileOfMode600"},
                      OtherAccount{testsupport::MariaDbServer::FolderNamed::RelativeFromItsParent, false, "RelativeFolderFromWhereItStarted"},
                      OtherAccount{testsupport::MariaDbServer::FolderNamed::OnCommandLine, false, "FolderOnItsCommandLine"},
                      OtherAccount{testsupport::MariaDbServer::FolderNamed::OnCommandLine, true, "ProcessesHiddenAndADatabaseFolderBound"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Set in the run as the ordinary user: the folder of the save paused while a server starts (a file
// "folder" names the copy; "paused" says the save waits, "go" lets it on; what it saw goes to
// "said.json").
constexpr char kMidSaveVariable[] = "LUMIVAULT_MID_SAVE_AS_ORDINARY_USER";
constexpr int kPauseMs = 300000;

// Saves folder under destination, or into the server into (as the account saver, password pw), as
// target says; the save waits at its first open of big.m's data file, its other tables' files still
// to be opened, while pause runs.
struct MidSave {
    QString result;
    SaveResultKind kind = SaveResultKind::Stopped;
    QString log;
    QString saved;
};
MidSave SaveWithAPause(const QString& folder, const QString& destination, QRadioButton* CSaveAsDlg::*target,
                       const std::function<void()>& pause, const testsupport::MariaDbServer* into = nullptr)
{
    LinksRoad road(QStringLiteral("mid-save-") + QFileInfo(destination).fileName());  // its pictures' name
    road.dataFolder = folder + QLatin1Char('/');
    road.destination = destination;
    road.target = target;
    if (into) {
        road.host = QStringLiteral("127.0.0.1:%1").arg(into->Port());
        road.user = QStringLiteral("saver");
        road.password = QStringLiteral("pw");
    }
    std::atomic<bool> paused{false};
    SaveWatch::SetOpenedHook([&](const QString& path) {
        if (pause && path.endsWith(QLatin1String("/big/m.MYD")) && !paused.exchange(true))
            pause();
    });
    const Opened opened = OpenAndSave(road, {}, [&](testsupport::WindowRoad&) { theApp.m_bEnableServerTarget = into ? 1 : 0; });
    theApp.m_bEnableServerTarget = 0;
    theApp.m_targetService = {};
    SaveWatch::SetOpenedHook({});
    EXPECT_TRUE(!pause || paused) << "the save never opened big.m's data file: " << opened.log.toStdString();
    return {road.result, road.resultKind, opened.log, opened.saved};
}

bool AwaitFile(const QString& path, const std::function<bool()>& goOn)
{
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path) && goOn() && waited.elapsed() < kPauseMs)
        QThread::msleep(50);
    return QFile::exists(path);
}

// In the run as the ordinary user: the save of the copy, paused at big.m until the parent says go.
void SaveWhileTheParentStartsAServer(const QString& roads)
{
    QFile named(roads + QStringLiteral("/folder"));
    ASSERT_TRUE(named.open(QIODevice::ReadOnly));
    const MidSave save = SaveWithAPause(QString::fromUtf8(named.readAll()), roads + QStringLiteral("/saved"), &CSaveAsDlg::m_radCsv, [&] {
        testsupport::WriteFile(roads + QStringLiteral("/paused"), "");
        AwaitFile(roads + QStringLiteral("/go"), [] { return true; });
    });
    const QJsonObject seen{{QStringLiteral("result"), save.result}, {QStringLiteral("kind"), int(save.kind)},
                           {QStringLiteral("log"), save.log}, {QStringLiteral("saved"), save.saved}};
    ASSERT_TRUE(testsupport::WriteFile(roads + QStringLiteral("/said.json"), QJsonDocument(seen).toJson()));
}

} // namespace

// A MariaDB server started on the folder a save reads, after the save has opened the files of its
// first tables and while it reads the MyISAM table big.m, that changes a row of big.m and flushes
// it: the completion and the log name the server's process and a file it holds a write lock on,
// and big.m (and the InnoDB table big.n, read while it held it) are not counted whole. Saved by
// root, who sees every process, as CSV and as SQL scripts; and, as CSV, by an ordinary user (a
// second account) from whom the process table hides other users' processes (hidepid=2), who knows
// the server only by its lock. The save waits for the server at a known point: its first open of
// big.m's data file. A server started on the folder once a save has ended changes nothing of it. A
// save into a server goes through the same watch.
struct MidSaveCase {
    QRadioButton* CSaveAsDlg::*target;
    bool otherAccount;
    const char* name;
};
class ServerStartedMidSave : public ::testing::TestWithParam<MidSaveCase> {};

TEST_P(ServerStartedMidSave, IsNamedWithAFileItLocksAndTheTablesReadMeanwhileAreNotWhole)
{
    if (const QByteArray roads = qgetenv(kMidSaveVariable); !roads.isEmpty()) {
        SaveWhileTheParentStartsAServer(QFile::decodeName(roads));
        return;
    }
    const MidSaveCase param = GetParam();
    QString why;
    if (param.otherAccount && ::geteuid() != 0)
        GTEST_SKIP() << "only root may make a second account and run the program as it";
    if (param.otherAccount && !testsupport::MariaDbServer::CanMakeMountNamespace(&why))
        GTEST_SKIP() << "the process table cannot be mounted anew here: " << why.toStdString();
    // The account's run reaches the copy, this program and its roads' folder.
    const QString base = param.otherAccount ? testsupport::FreshWorkFolderForOthers({}, &why)
                                            : QDir(testsupport::FreshWorkFolder()).canonicalPath();
    if (base.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString copy = base + QStringLiteral("/copy");
    {
        testsupport::MariaDbServer source;
        LUMIVAULT_REQUIRE_MARIADB(source);
        ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE big;"
                                               "CREATE TABLE big.m (id INT PRIMARY KEY, v CHAR(20)) ENGINE=MyISAM;"
                                               "INSERT INTO big.m VALUES (1,'copied one'),(2,'copied two');"
                                               "CREATE TABLE big.n (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB;"
                                               "INSERT INTO big.n VALUES (1,'copied one');"),
                                &why))
            << why.toStdString();
        ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();
        ASSERT_TRUE(testsupport::CopyFolder(source.DataDir(), copy));
        ASSERT_TRUE(testsupport::CopyFolder(source.DataDir(), base + QStringLiteral("/copy-after")));
    }
    std::optional<testsupport::MariaDbServer> into;
    if (param.target == &CSaveAsDlg::m_radMariaDb) {
        into.emplace();
        ASSERT_TRUE(into->Start(&why) && into->AddAccount(QStringLiteral("saver"), QStringLiteral("pw"), &why)) << why.toStdString();
    }
    const QString update = QStringLiteral("UPDATE big.m SET v = 'LIVE' WHERE id = 2; FLUSH TABLES big.m;");
    testsupport::MariaDbServer server;
    server.SetDataFolder(copy);
    bool changed = false;
    const auto startAndChange = [&] {
        QString failed;
        changed = server.Start(&failed) && server.Exec(update, &failed);
        EXPECT_TRUE(changed) << failed.toStdString();
    };

    MidSave save;
    if (!param.otherAccount) {
        save = SaveWithAPause(copy, base + QStringLiteral("/saved"), param.target, [&] { platform::RunOnGuiThread(startAndChange); },
                              into ? &*into : nullptr);
    } else {
        const std::optional<std::pair<uid_t, gid_t>> account = OrdinaryAccount(&why);
        ASSERT_TRUE(account.has_value()) << "no second account could be made: " << why.toStdString();
        const QString roads = base + QStringLiteral("/roads");
        const QString program = ProgramForAccount(base);
        ASSERT_FALSE(program.isEmpty());
        ASSERT_TRUE(testsupport::WriteFile(roads + QStringLiteral("/folder"), copy.toUtf8()));
        OpenToOthers(base);
        const QString failed = RunAs(account->first, account->second, roads, program, true, {}, [&](QProcess& run) {
            if (AwaitFile(roads + QStringLiteral("/paused"), [&] { return run.state() != QProcess::NotRunning; }))
                startAndChange();
            testsupport::WriteFile(roads + QStringLiteral("/go"), "");
        }, kMidSaveVariable);
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        QFile said(roads + QStringLiteral("/said.json"));
        ASSERT_TRUE(said.open(QIODevice::ReadOnly));
        const QJsonObject seen = QJsonDocument::fromJson(said.readAll()).object();
        save = {seen[QStringLiteral("result")].toString(), SaveResultKind(seen[QStringLiteral("kind")].toInt()),
                seen[QStringLiteral("log")].toString(), seen[QStringLiteral("saved")].toString()};
    }
    ASSERT_TRUE(changed);
    ASSERT_TRUE(into || !save.saved.isEmpty()) << save.log.toStdString();
    // Root reads the process's name; the hidden process is known by its lock's process id alone.
    const QString process = param.otherAccount ? QStringLiteral("the process with process id %1").arg(server.ProcessId())
                                               : QStringLiteral("the process mariadbd with process id %1").arg(server.ProcessId());
    const QString named = QStringLiteral("While this save read the chosen folder, %1 began to hold a write lock on %2/ibdata1: the tables "
                                         "whose rows were read while it held it are not counted whole.")
                              .arg(process, copy);
    EXPECT_TRUE(save.result.contains(QStringLiteral("\n0 table(s) saved whole, 2 saved with warnings, 0 not saved.\n\n") + named))
        << save.result.toStdString();
    EXPECT_EQ(save.kind, SaveResultKind::Warnings);
    EXPECT_EQ(testsupport::NamedUnder(save.result, QStringLiteral("Saved with warnings:")), (QStringList{"big.m", "big.n"}))
        << save.result.toStdString();
    const QString readMeanwhile = QStringLiteral("its rows were read while %1 held a write lock on %2/ibdata1").arg(process, copy);
    EXPECT_TRUE(save.result.contains(QStringLiteral("big.m: %1/big/m.MYD, %1/big/m.MYI changed while its rows were read").arg(copy))
                && save.result.contains(QStringLiteral("big.n: ") + readMeanwhile))
        << save.result.toStdString();
    EXPECT_TRUE(save.log.contains(QStringLiteral("While this save read the chosen folder, %1 began to hold a write lock on %2/ibdata1")
                                      .arg(process, copy)))
        << save.log.toStdString();
    if (param.otherAccount)
        return;

    // A save of a folder no server started on while it read it, on which one is started once it
    // has ended: every table whole, with the copy's rows, under no warning.
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();
    const QString after = base + QStringLiteral("/copy-after");
    const MidSave whole = SaveWithAPause(after, base + QStringLiteral("/saved-after"), param.target, {}, into ? &*into : nullptr);
    testsupport::MariaDbServer later;
    later.SetDataFolder(after);
    ASSERT_TRUE(later.Start(&why) && later.Exec(update, &why)) << why.toStdString();
    EXPECT_EQ(whole.kind, SaveResultKind::Whole) << whole.result.toStdString();
    // Run as an account that cannot look at every process, the completion ends with a line that
    // only informs of them: no other line speaks of a lock.
    QStringList warning = whole.result.split(QLatin1Char('\n'));
    warning.removeIf([](const QString& line) { return line.endsWith(QLatin1String(" whether one of them writes to the chosen folder is not known.")); });
    EXPECT_TRUE(whole.result.contains(QStringLiteral("\n2 table(s) saved whole, 0 not saved.")) && !warning.join(QLatin1Char('\n')).contains(QLatin1String("lock")))
        << whole.result.toStdString();
    if (!into)
        EXPECT_FALSE(EveryFileText(whole.saved).contains(QLatin1String("LIVE")));
}

INSTANTIATE_TEST_SUITE_P(Saves, ServerStartedMidSave,
                         ::testing::Values(MidSaveCase{&CSaveAsDlg::m_radCsv, false, "CsvByRoot"},
                                           MidSaveCase{&CSaveAsDlg::m_radScript, false, "ScriptsByRoot"},
                                           MidSaveCase{&CSaveAsDlg::m_radMariaDb, false, "IntoAServerByRoot"},
                                           MidSaveCase{&CSaveAsDlg::m_radCsv, true, "CsvByAnotherAccountWithProcessesHidden"}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    // The folders of the servers running beside are looked into once a job, as many each time:
    // the servers of other programs on this machine, which come and go, are not seen.
    QList<platform::ServerProcess> own;
    for (const platform::ServerProcess& process : platform::Services::ServerProcesses())
        if (process.pid == beside.ProcessId() || process.pid == target.ProcessId())
            own << process;
    ASSERT_EQ(own.size(), 2);
    platform::Services::SetProcessSource([own] { return own; });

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
    platform::Services::SetProcessSource(nullptr);
    // The walk and the reading of the folders it listed never looked behind the links.
    EXPECT_EQ(reads[1], reads[0]);
}
