// Listing the database folders of a data folder: what the "Select Database" dialog offers.
#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "platform/Paths.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/TestNames.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

struct Listing {
    int entries = 0;
    QStringList folders; // relative to the data folder, each ending in "/"
    qint32 found = -1;
};

// Lists dataFolder as the worker does after the data-folder dialog.
Listing ListFolders(const QString& dataFolder, bool folderMode = true)
{
    MySqlRepair repair;
    repair.ResetRecoveredData();
    theApp.m_bFolderMode = folderMode ? 1 : 0;
    theApp.m_strDataFolder = dataFolder.endsWith(QLatin1Char('/')) ? dataFolder : dataFolder + QLatin1Char('/');
    repair.m_bDatabasesFound = -1;
    repair.ListDatabaseFolders();

    Listing out;
    out.found = repair.m_bDatabasesFound;
    for (DatabaseEntry* e = theApp.m_pFirstDatabaseEntry.get(); e; e = e->pNext.get()) {
        ++out.entries;
        EXPECT_EQ(e->strName, theApp.m_strDataFolder);
        for (const QString& path : e->arrFolders) {
            EXPECT_TRUE(path.startsWith(theApp.m_strDataFolder)) << path.toStdString();
            EXPECT_TRUE(path.endsWith(QLatin1Char('/'))) << path.toStdString();
            out.folders << path.mid(theApp.m_strDataFolder.size());
        }
    }
    theApp.FreeDatabaseEntries();
    theApp.m_bFolderMode = 0;
    return out;
}

struct ListingCase {
    const char* name;
    std::vector<const char*> make; // folders to make ("a/b" makes both)
    std::vector<const char*> listed;
};

class DatabaseListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(DatabaseListing, ListsTheUserFoldersInNameOrder)
{
    const ListingCase& c = GetParam();
    const QString data = testsupport::FreshWorkFolder();
    for (const char* f : c.make)
        ASSERT_TRUE(QDir().mkpath(data + QLatin1Char('/') + QString::fromUtf8(f)));
    ASSERT_TRUE(testsupport::WriteFile(data + QStringLiteral("/ibdata1"), "x")); // files are not folders
    QStringList expected;
    for (const char* f : c.listed)
        expected << QString::fromUtf8(f);

    const Listing listing = ListFolders(data);
    EXPECT_EQ(listing.entries, 1);
    EXPECT_EQ(listing.folders, expected);
    EXPECT_EQ(listing.found, expected.isEmpty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseListing,
    ::testing::Values(ListingCase{"SystemSchemasLeftOut", {"mysql", "sys", "shop"}, {"shop/"}},
                      ListingCase{"OnlySystemFolders",
                                  {"mysql", "performance_schema", "sys", "#innodb_temp", "#innodb_redo", "lost+found"},
                                  {}},
                      ListingCase{"ConsecutiveSystemFoldersBothGo", {"mysql", "performance_schema", "zeta"}, {"zeta/"}},
                      ListingCase{"UpperCaseNamesAreUserFolders", {"MySQL", "SYS"}, {"MySQL/", "SYS/"}},
                      ListingCase{"FoldersBelowASystemFolderJudgedByTheirOwnName",
                                  {"mysql/archive", "mysql/sys"},
                                  {"mysql/archive/"}},
                      ListingCase{"NestedFolderFollowsItsDatabase",
                                  {"b_db", "a_db/inner/deeper", "C_db"},
                                  {"a_db/", "a_db/inner/", "a_db/inner/deeper/", "b_db/", "C_db/"}},
                      ListingCase{"EncodedNames",
                                  {"caf@0p@002ddb", "#mysql50#old", "#innodb_temp", "@65e5@672c"},
                                  {"#mysql50#old/", "@65e5@672c/", "caf@0p@002ddb/"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A database folder may be a link to a folder elsewhere, as the server documents: it is listed as
// that one database, and nothing below its target is looked at. A link that leads nowhere or back
// to the data folder is listed too, for the reader to name; a link to a file is no folder, and below
// the database folders no link is followed.
TEST(DatabaseListingEdges, DatabaseFolderLinksAreListedAndNeverWalked)
{
    const QString data = testsupport::FreshWorkFolder();
    const QString elsewhere = testsupport::FreshWorkFolder(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/outside_db")));
    ASSERT_TRUE(testsupport::WriteFile(elsewhere + QStringLiteral("/ibdata1"), "x"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/shop")));
    ASSERT_TRUE(QFile::link(elsewhere, data + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(data, data + QStringLiteral("/self")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/gone"), data + QStringLiteral("/gone")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/ibdata1"), data + QStringLiteral("/ibdata1")));
    ASSERT_TRUE(QFile::link(data, data + QStringLiteral("/shop/loop")));
    ASSERT_TRUE(QFile::link(elsewhere, data + QStringLiteral("/shop/inner")));
    EXPECT_EQ(ListFolders(data).folders, (QStringList{QStringLiteral("gone/"), QStringLiteral("linked/"), QStringLiteral("self/"),
                                                      QStringLiteral("shop/")}));
}

// A link to a large tree (a parent folder, /usr) costs the walk what a link to an empty folder
// does: the folders it reads are those of the chosen folder, however many lie behind the link.
TEST(DatabaseListingEdges, TheWalkReadsTheSameFoldersHoweverLargeTheTreeBehindALink)
{
    const QString data = testsupport::FreshWorkFolder();
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/real/inner")));
    qint64 reads[2] = {};
    for (int big = 0; big < 2; ++big) {
        const QString tree = testsupport::FreshWorkFolder(QStringLiteral("tree"));
        // Over a hundred folders, a database folder of the same name among them.
        for (int i = 0; big && i < 120; ++i)
            ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/d%1/e%2/real").arg(i % 30).arg(i)));
        QFile::remove(data + QStringLiteral("/usr"));
        ASSERT_TRUE(QFile::link(tree, data + QStringLiteral("/usr")));
        const quint64 before = platform::FolderReads();
        const Listing listing = ListFolders(data);
        reads[big] = qint64(platform::FolderReads() - before);
        EXPECT_EQ(listing.folders, (QStringList{QStringLiteral("real/"), QStringLiteral("real/inner/"), QStringLiteral("usr/")}));
    }
    EXPECT_EQ(reads[1], reads[0]);
    EXPECT_GT(reads[0], 0);
}

// Folder names are bytes: names that are not UTF-8, and names that differ only in a byte no file
// name of the output can hold, are each listed by their own bytes.
TEST(DatabaseListingEdges, NamesAreListedByTheirBytes)
{
    const QString data = testsupport::FreshWorkFolder();
    const QList<QByteArray> names = {"caf\xe9" "db", "r\\b", "r\nb", "r\x01" "b", "r\tb", "r_b"};
    for (const QByteArray& name : names)
        ASSERT_EQ(::mkdir((QFile::encodeName(data) + '/' + name).constData(), 0755), 0) << name.constData();
    QStringList expected;
    for (const QByteArray& name : names)
        expected << platform::PathText(name) + QLatin1Char('/');
    const QStringList listed = ListFolders(data).folders;
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(listed.size(), names.size());
}

TEST(DatabaseListingEdges, NothingWithoutAChosenOrExistingFolder)
{
    const QString data = testsupport::FreshWorkFolder();
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/shop")));
    const Listing notChosen = ListFolders(data, false);
    EXPECT_EQ(notChosen.entries, 0);
    EXPECT_EQ(notChosen.found, 0);
    const Listing missing = ListFolders(data + QStringLiteral("/gone"));
    EXPECT_EQ(missing.entries, 0);
    EXPECT_EQ(missing.found, 0);
}

// User database folders as the server names them on disk, in the listing's order.
QStringList SortedFolders(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    for (QString& n : names)
        n += QLatin1Char('/');
    return names;
}

TEST(DatabaseListingRealFolders, AFolderWrittenByMariaDb)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    ASSERT_TRUE(server.Exec(
        QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.orders (id INT PRIMARY KEY) ENGINE=InnoDB;"
                       "CREATE DATABASE `Caf\u00e9 & Bar`; CREATE TABLE `Caf\u00e9 & Bar`.m (i INT) ENGINE=MyISAM;"),
        &why))
        << why.toStdString();
    QStringList user;
    for (const QString& db : server.Databases())
        if (!QStringList{QStringLiteral("information_schema"), QStringLiteral("mysql"),
                         QStringLiteral("performance_schema"), QStringLiteral("sys")}
                 .contains(db))
            user << EncodeMySqlFileName(db);
    ASSERT_EQ(user.size(), 2);
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();
    // A folder someone made inside a database folder (a copy, a backup) is offered too.
    ASSERT_TRUE(QDir().mkpath(server.DataDir() + QStringLiteral("/shop/backup")));

    QStringList expected = SortedFolders(user);
    expected.insert(expected.indexOf(QStringLiteral("shop/")) + 1, QStringLiteral("shop/backup/"));
    EXPECT_EQ(expected, (QStringList{QStringLiteral("Caf@0p@0020@0026@0020Bar/"), QStringLiteral("shop/"),
                                     QStringLiteral("shop/backup/")}));
    const Listing listing = ListFolders(server.DataDir());
    EXPECT_EQ(listing.folders, expected);
    EXPECT_EQ(listing.found, 1);
}

struct FixtureCase {
    const char* archive;
    std::vector<const char*> databases;
};

class DatabaseListingFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(DatabaseListingFixtures, ListsExactlyTheUserDatabases)
{
    QString why;
    const QString folder = testsupport::UnpackFixture(QString::fromLatin1(GetParam().archive), &why);
    if (folder.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QStringList expected;
    for (const char* db : GetParam().databases)
        expected << QString::fromUtf8(db) + QLatin1Char('/');
    const Listing listing = ListFolders(folder + QStringLiteral("/datadir"));
    EXPECT_EQ(listing.folders, expected);
    EXPECT_EQ(listing.found, 1);
}

// The user databases of each MySQL 8.0-road data folder, read off its own notes and dictionary.
INSTANTIATE_TEST_SUITE_P(
    MySql8, DatabaseListingFixtures,
    ::testing::Values(FixtureCase{"mysql-8.0.11-testsuite-data_80011", {"mtr", "test"}},
                      FixtureCase{"mysql-8.0.12-testsuite-data_80012_part", {"mtr", "test"}},
                      FixtureCase{"mysql-8.0.16-testsuite-80016_subpart", {"test"}},
                      FixtureCase{"mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3", {"test"}},
                      FixtureCase{"mysql-8.0.29-testsuite-wl131303_datadir", {"DB1"}},
                      FixtureCase{"mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0",
                                  {"mtr", "s1", "S2", "ScHeMa3", "test"}},
                      FixtureCase{"mysql-9.7.4-generated", {"fixdb"}}),
    [](const auto& info) { return testsupport::TestNameOf(info.param.archive); });

} // namespace
