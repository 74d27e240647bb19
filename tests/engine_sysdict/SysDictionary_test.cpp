// Clustered-index roots and foreign keys read from the InnoDB system dictionary of real data
// folders, and what a damaged ibdata1 does to them.

#include "tests/engine_sysdict/DictTestHelpers.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/MySqlRepair.h"
#include "platform/Paths.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/TestNames.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <random>

namespace {

using testsupport::RecordingWindow;

// Fixture shared by the dictionary tests. It owns one MySqlRepair per test and gives it a
// RecordingWindow, so every message a lookup logs stays in window.logs for the test to count.
class SysDictTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Log output of the repair goes to the recording window, which the tests read to check
        // that a lookup logged nothing or logged exactly once.
        repair.m_hWndMain = &window;
        // theApp is one object shared by all tests, so a stop flag left set by an earlier test is
        // cleared before each one.
        theApp.m_bStopRequested = 0;
    }
    void TearDown() override
    {
        // Folder mode and the ibdata1 path also live in theApp; clearing them here keeps one
        // test's data folder from reaching the next.
        theApp.m_bFolderMode = 0;
        theApp.m_strIbdataPath.clear();
        theApp.m_bStopRequested = 0;
    }
    // Points the shared application state at an ibdata1; in folder mode the MySqlRepair lookups
    // read the system dictionary from this path.
    void UseIbdata(const QString& path)
    {
        theApp.m_bFolderMode = 1;
        theApp.m_strIbdataPath = path;
    }

    MySqlRepair repair;
    RecordingWindow window;
};

// "db/table" of every file-per-table tablespace of a data folder.
QStringList IbdTables(const QString& datadir)
{
    // Only folders directly under datadir are searched. chopped(4) drops ".ibd", so
    // "fixdb/t_parent.ibd" becomes "fixdb/t_parent", the form the dictionary lookups are given.
    QStringList names;
    for (const QString& db : platform::ListFolder(datadir, platform::EntryKind::Folders))
        for (const QString& file : platform::ListFolder(datadir + QLatin1Char('/') + db, platform::EntryKind::Files,
                                                        {QStringLiteral("*.ibd")}))
            names.append(db + QLatin1Char('/') + file.chopped(4));
    return names;
}

// Fixture names passed to UnpackFixture; FixtureRoots runs once for each of them.
constexpr const char* kMariaDb = "mariadb-10.11.19-generated-16k";
constexpr const char* kMySql57 = "mysql-5.7.37-testsuite-datadir57";

// ---- Roots ---------------------------------------------------------------------------------------

class FixtureRoots : public SysDictTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FixtureRoots, EveryFilePerTableRootIsTheOneItsPagesShow)
{
    QString why;
    // An empty folder means the fixture could not be unpacked, and the test is skipped with the
    // reason instead of failing.
    const QString folder = testsupport::UnpackFixture(QString::fromLatin1(GetParam()), &why);
    if (folder.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString datadir = folder + QStringLiteral("/datadir");
    UseIbdata(datadir + QStringLiteral("/ibdata1"));

    const QStringList tables = IbdTables(datadir);
    // The lower bound keeps a failed unpack or an empty listing from passing with nothing checked.
    ASSERT_GE(tables.size(), 20);
    for (const QString& name : tables) {
        // The expected root comes from the table's own .ibd pages, not from the dictionary, so two
        // independent sources are compared.
        const auto truth = dicttest::ClusteredRootFromPages(datadir + QLatin1Char('/') + name + QStringLiteral(".ibd"));
        ASSERT_TRUE(truth.has_value()) << name.toStdString();
        EXPECT_EQ(repair.FindTableInSysTables(name), *truth) << name.toStdString();
    }
    // Lookups that succeed for every table must not have logged anything.
    EXPECT_TRUE(window.logs.isEmpty());
}

// NameIsParam names each instance after its fixture string.
INSTANTIATE_TEST_SUITE_P(Folders, FixtureRoots, ::testing::Values(kMariaDb, kMySql57), testsupport::NameIsParam());

TEST_F(SysDictTest, TableOfTheSystemTablespaceIsFoundInIbdata1)
{
    LUMIVAULT_REQUIRE_FIXTURE(folder, "mariadb-10.11.19-generated-16k");
    const QString ibdata = folder + QStringLiteral("/datadir/ibdata1");
    UseIbdata(ibdata);

    TableInformation table;
    table.strDatabase = QStringLiteral("fixdb");
    table.strName = QStringLiteral("t_in_ibdata1");
    table.strDataFile = ibdata;
    // FindClusteredIndexRoot both returns the root and stores it in table.nRootPage; the next line
    // checks that the two agree.
    const quint64 root = repair.FindClusteredIndexRoot(&table);
    EXPECT_EQ(table.nRootPage, root);
    ASSERT_GT(root, 12u); // past the pages every server reserves for itself

    // The page is an index leaf of ibdata1 holding the table's two rows.
    const QByteArray page =
        dicttest::ReadAll(ibdata).mid(qint64(root) * dicttest::kLogicalPage, dicttest::kLogicalPage);
    ASSERT_EQ(page.size(), dicttest::kLogicalPage);
    const auto* p = reinterpret_cast<const quint8*>(page.constData());
    // The page number in the page's own header must equal the root, which shows the offset
    // computed from root landed on that page.
    EXPECT_EQ(platform::ReadBE32(p + FIL_PAGE_OFFSET), root);
    EXPECT_EQ(platform::ReadBE16(p + dicttest::FIL_PAGE_TYPE), dicttest::FIL_PAGE_INDEX);
    // Level 0 is a leaf, so this table's root holds the rows themselves and the row texts can be
    // searched for in this one page.
    EXPECT_EQ(platform::ReadBE16(p + PAGE_LEVEL), 0);
    EXPECT_TRUE(page.contains("in system tablespace"));
    EXPECT_TRUE(page.contains("second"));
}

TEST_F(SysDictTest, RootOfATableFollowsWhereItsRowsLive)
{
    LUMIVAULT_REQUIRE_FIXTURE(folder, "mariadb-10.11.19-generated-16k");
    const QString datadir = folder + QStringLiteral("/datadir");
    UseIbdata(datadir + QStringLiteral("/ibdata1"));
    // Dereferenced without a check, on the assumption that the fixture holds fixdb/t_parent.ibd.
    const quint32 parentRoot = *dicttest::ClusteredRootFromPages(datadir + QStringLiteral("/fixdb/t_parent.ibd"));

    enum class Files { Ibd, Partitions, SystemTablespace };
    struct Case {
        const char* database; // empty: taken from the current database
        const char* table;
        Files files;
        quint64 expected;
    };
    // The cases show the fallback when the dictionary has no answer: a table with its own .ibd or
    // with partition files gets page 3, while a table stored in ibdata1 gets 0.
    const Case cases[] = {
        {"fixdb", "t_parent", Files::Ibd, parentRoot},
        {"FIXDB", "T_Parent", Files::Ibd, parentRoot}, // case differs from SYS_TABLES
        {"", "t_parent", Files::Ibd, parentRoot},
        // SYS_TABLES names only the partitions: their own files start their trees at page 3.
        {"fixdb", "t_part_range", Files::Partitions, 3},
        {"fixdb", "no_such_table", Files::Ibd, 3},
        {"fixdb", "no_such_table", Files::SystemTablespace, 0},
    };
    MySqlInfo current;
    current.strName = QStringLiteral("fixdb");
    // The case with an empty database name takes its database from here. It is reset after the
    // loop because current lives only in this scope.
    repair.m_pCurrentDatabase = &current;
    for (const Case& c : cases) {
        TableInformation table;
        table.strDatabase = QString::fromLatin1(c.database);
        table.strName = QString::fromLatin1(c.table);
        // The .ibd path need not exist: the no_such_table case still gets page 3.
        if (c.files == Files::Ibd)
            table.strDataFile = datadir + QStringLiteral("/fixdb/") + table.strName + QStringLiteral(".ibd");
        else if (c.files == Files::Partitions)
            table.arrDataFiles = QStringList{datadir + QStringLiteral("/fixdb/t_part_range#P#p2019.ibd")};
        else
            table.strDataFile = theApp.m_strIbdataPath;
        EXPECT_EQ(repair.FindClusteredIndexRoot(&table), c.expected) << c.database << "/" << c.table;
        EXPECT_EQ(table.nRootPage, c.expected) << c.database << "/" << c.table;
    }
    repair.m_pCurrentDatabase = nullptr;

    // The partitions themselves are tables of the dictionary.
    const QString partition = QStringLiteral("fixdb/t_part_range#P#p2020");
    // A partition name with "#P#" is looked up directly and must match the root read from that
    // partition's own .ibd.
    EXPECT_EQ(repair.FindTableInSysTables(partition),
              *dicttest::ClusteredRootFromPages(datadir + QLatin1Char('/') + partition + QStringLiteral(".ibd")));
}

// ---- Foreign keys --------------------------------------------------------------------------------

TEST_F(SysDictTest, ForeignKeysEqualTheServersDumpAndAreReadOncePerRun)
{
    LUMIVAULT_REQUIRE_FIXTURE(folder, "mariadb-10.11.19-generated-16k");
    UseIbdata(folder + QStringLiteral("/datadir/ibdata1"));
    // The expected keys are taken from the server's SQL dump of the same folder, in the string
    // form Describe gives.
    const QStringList expected = dicttest::ForeignKeysOfDump(folder + QStringLiteral("/expected/dump.sql"));
    ASSERT_EQ(expected.size(), 2);

    // Whatever table is asked for, the first lookup of a run also reads the foreign keys and sets
    // m_bSysForeignRead.
    repair.FindTableInSysTables(QStringLiteral("fixdb/t_child"));
    EXPECT_EQ(dicttest::Describe(repair.m_arrForeignKeys), expected);
    EXPECT_EQ(repair.m_arrPendingForeignKeys.size(), 2);
    EXPECT_EQ(repair.m_bSysForeignRead, 1);

    // With m_bSysForeignRead set, a second lookup leaves m_arrForeignKeys as it is.
    repair.FindTableInSysTables(QStringLiteral("fixdb/t_parent"));
    EXPECT_EQ(repair.m_arrForeignKeys.size(), 2) << "a later lookup of the run must not add the keys again";

    // ResetRecoveredData starts a new run. It clears both key lists and the read flag, so the next
    // lookup reads the keys again.
    repair.ResetRecoveredData();
    EXPECT_TRUE(repair.m_arrForeignKeys.isEmpty());
    EXPECT_TRUE(repair.m_arrPendingForeignKeys.isEmpty());
    EXPECT_EQ(repair.m_bSysForeignRead, 0);
    repair.FindTableInSysTables(QStringLiteral("fixdb/t_parent"));
    EXPECT_EQ(dicttest::Describe(repair.m_arrForeignKeys), expected);
}

TEST_F(SysDictTest, FolderWithoutForeignKeysYieldsNone)
{
    LUMIVAULT_REQUIRE_FIXTURE(folder, "mysql-5.7.37-testsuite-datadir57");
    UseIbdata(folder + QStringLiteral("/datadir/ibdata1"));
    EXPECT_EQ(repair.FindTableInSysTables(QStringLiteral("test/t1")), 3u);
    EXPECT_TRUE(repair.m_arrForeignKeys.isEmpty());
    // In this folder the read flag stays 0, unlike the MariaDB fixture, where a lookup sets it to
    // 1.
    EXPECT_EQ(repair.m_bSysForeignRead, 0);
}

// ---- ibdata1 itself ------------------------------------------------------------------------------

TEST_F(SysDictTest, MissingIbdata1IsLoggedOncePerRun)
{
    // A fresh work folder holds no ibdata1, so the dictionary cannot be opened at all.
    UseIbdata(testsupport::FreshWorkFolder() + QStringLiteral("/ibdata1"));
    TableInformation ibd;
    ibd.strDatabase = QStringLiteral("db");
    ibd.strName = QStringLiteral("t");
    ibd.strDataFile = QStringLiteral("/nowhere/db/t.ibd");
    // Without the dictionary, a table with a .ibd path still gets page 3, even though the file
    // itself does not exist.
    EXPECT_EQ(repair.FindClusteredIndexRoot(&ibd), 3u);
    // Without ibdata1, a dictionary lookup gives 0.
    EXPECT_EQ(repair.FindTableInSysTables(QStringLiteral("db/u")), 0u);
    // Two failed lookups give one message: the missing file is reported once per run.
    ASSERT_EQ(window.logs.size(), 1);
    EXPECT_TRUE(window.logs[0].contains(QLatin1String("ibdata1"))) << window.logs[0].toStdString();

    // The reset begins a new run, which reports the missing file again.
    repair.ResetRecoveredData();
    repair.FindTableInSysTables(QStringLiteral("db/u"));
    EXPECT_EQ(window.logs.size(), 2) << "a new run says it again";
}

TEST_F(SysDictTest, Ibdata1IsFoundWhateverItsCaseAndIsLeftUnchanged)
{
    LUMIVAULT_REQUIRE_FIXTURE(folder, "mariadb-10.11.19-generated-16k");
    const QString work = testsupport::FreshWorkFolder();
    const QByteArray original = dicttest::ReadAll(folder + QStringLiteral("/datadir/ibdata1"));
    // The copy is stored as IBDATA1 while the app is given the lowercase path, so the lookup must
    // match the name regardless of case.
    ASSERT_TRUE(testsupport::WriteFile(work + QStringLiteral("/IBDATA1"), original));
    // The modification time is kept to show after the lookup that the file was not written.
    const QDateTime modified = QFileInfo(work + QStringLiteral("/IBDATA1")).lastModified();
    UseIbdata(work + QStringLiteral("/ibdata1"));

    EXPECT_GT(repair.FindTableInSysTables(QStringLiteral("fixdb/t_in_ibdata1")), 12u);
    // The foreign keys are read from the upper-case file as well.
    EXPECT_EQ(repair.m_arrForeignKeys.size(), 2);
    EXPECT_FALSE(repair.m_hDataFile.IsOpen()) << "each lookup closes ibdata1 again";
    EXPECT_TRUE(window.logs.isEmpty());
    EXPECT_EQ(dicttest::ReadAll(work + QStringLiteral("/IBDATA1")), original);
    EXPECT_EQ(QFileInfo(work + QStringLiteral("/IBDATA1")).lastModified(), modified);
}

TEST_F(SysDictTest, StopBeforeTheLookupReadsNothing)
{
    LUMIVAULT_REQUIRE_FIXTURE(folder, "mariadb-10.11.19-generated-16k");
    UseIbdata(folder + QStringLiteral("/datadir/ibdata1"));
    // A stop requested before the lookup makes it return 0 without reading keys or logging.
    theApp.m_bStopRequested = 1;
    EXPECT_EQ(repair.FindTableInSysTables(QStringLiteral("fixdb/t_parent")), 0u);
    EXPECT_TRUE(repair.m_arrForeignKeys.isEmpty());
    EXPECT_TRUE(window.logs.isEmpty());
}

// ---- Damage --------------------------------------------------------------------------------------

// A copy of the MariaDB fixture's ibdata1, cut after its first 64 pages: the dictionary header,
// the four basic system tables, SYS_FOREIGN (page 45), SYS_FOREIGN_COLS (page 48) and the table
// stored in ibdata1 all lie there, so the copy answers every lookup as the whole file does.
class DamagedIbdata : public SysDictTest {
  protected:
    void SetUp() override
    {
        SysDictTest::SetUp();
        QString why;
        // The MariaDB fixture is unpacked for each test; without it the whole test is skipped.
        const QString folder = testsupport::UnpackFixture(QString::fromLatin1(kMariaDb), &why);
        if (folder.isEmpty())
            GTEST_SKIP() << why.toStdString();
        // Only the first 64 pages are kept; the class comment lists what lies in them.
        pristine = dicttest::ReadAll(folder + QStringLiteral("/datadir/ibdata1")).left(64 * dicttest::kLogicalPage);
        copy = testsupport::FreshWorkFolder() + QStringLiteral("/ibdata1");
        UseIbdata(copy);
        // UseIbdata only sets the path, so the bytes are written afterwards, before the first
        // lookup.
        ASSERT_TRUE(testsupport::WriteFile(copy, pristine));
        // The roots found in the undamaged copy are the only values, besides 0, that a damaged
        // strict lookup may give.
        childRoot = repair.FindTableInSysTables(QStringLiteral("fixdb/t_child"));
        inIbdataRoot = repair.FindTableInSysTables(QStringLiteral("fixdb/t_in_ibdata1"));
        ASSERT_GT(childRoot, 0u);
        ASSERT_GT(inIbdataRoot, 12u);
        ASSERT_EQ(repair.m_arrForeignKeys.size(), 2);
        // The reference lookups above began a run; the reset keeps their keys and read flag out of
        // the tests.
        repair.ResetRecoveredData();
    }

    // Runs a new run's lookups on bytes. Damage outside the records that hold the roots gives 0
    // or the true root, never another page (strict).
    void LookUpOn(const QByteArray& bytes, bool strict = true)
    {
        // Every call rewrites the same copy, so each damage replaces the previous one.
        ASSERT_TRUE(testsupport::WriteFile(copy, bytes));
        // Resetting first makes the damaged file be read from scratch, keys included, instead of
        // reusing what an earlier run read.
        repair.ResetRecoveredData();
        const quint32 child = repair.FindTableInSysTables(QStringLiteral("fixdb/t_child"));
        const quint32 inIbdata = repair.FindTableInSysTables(QStringLiteral("fixdb/t_in_ibdata1"));
        // Non-strict callers only want the lookups to run to the end, for damage that may hit the
        // root records themselves.
        if (!strict)
            return;
        EXPECT_TRUE(child == 0 || child == childRoot) << child;
        EXPECT_TRUE(inIbdata == 0 || inIbdata == inIbdataRoot) << inIbdata;
    }

    // Origins of the records of a page, in chain order (from the undamaged bytes).
    QList<int> ChainOf(quint32 page) const
    {
        QList<int> origins;
        // Chains are always read from pristine, so a test can aim at records it located before
        // damaging the bytes.
        const auto* p = reinterpret_cast<const quint8*>(pristine.constData()) + qint64(page) * dicttest::kLogicalPage;
        // Each link is a 2-byte big-endian absolute offset stored two bytes before a record's
        // origin. The walk ends at origin 116 or after 1000 records, so a cycle cannot keep it
        // going.
        for (int o = platform::ReadBE16(p + PAGE_INFIMUM_REDUNDANT_NEXT); o != 116 && origins.size() < 1000;
             o = platform::ReadBE16(p + o - 2))
            origins.append(o);
        return origins;
    }

    static void SetNext(QByteArray& bytes, quint32 page, int origin, int next)
    {
        // Writes the link that ChainOf reads, two bytes before the origin, high byte first: next
        // 0x01A3 stores 0x01, then 0xA3.
        const qint64 at = qint64(page) * dicttest::kLogicalPage + origin - 2;
        bytes[at] = char(next >> 8);
        bytes[at + 1] = char(next & 0xFF);
    }

    QByteArray pristine;
    QString copy;
    quint32 childRoot = 0;
    quint32 inIbdataRoot = 0;
};

TEST_F(DamagedIbdata, CutFileGivesNoRootRatherThanAWrongOne)
{
    // The sizes run from empty to one byte short of page 46, so the last case leaves SYS_FOREIGN
    // on page 45 incomplete. The 100-byte size and the 7-pages-plus-100 size end inside a page.
    for (qint64 size :
         {qint64(0), qint64(100), 7 * qint64(dicttest::kLogicalPage) + 100, 9 * qint64(dicttest::kLogicalPage),
          12 * qint64(dicttest::kLogicalPage), 46 * qint64(dicttest::kLogicalPage) - 1}) {
        SCOPED_TRACE(size);
        LookUpOn(pristine.left(size));
    }
    // Without SYS_INDEXES (page 11) no root can be told.
    LookUpOn(pristine.left(11 * dicttest::kLogicalPage));
    // With page 11 gone the lookup must give 0, neither the true root nor some other page.
    EXPECT_EQ(repair.FindTableInSysTables(QStringLiteral("fixdb/t_child")), 0u);
    // A file that exists but is short must not be reported as missing.
    EXPECT_TRUE(window.logs.isEmpty()) << "a short file is no missing file";
}

TEST_F(DamagedIbdata, NextRecordCyclesEndTheWalk)
{
    const QList<int> tables = ChainOf(8);   // SYS_TABLES leaf
    const QList<int> colRows = ChainOf(48); // SYS_FOREIGN_COLS leaf: composite (2 rows), then child_parent
    ASSERT_GE(tables.size(), 20);
    ASSERT_EQ(colRows.size(), 3);

    // A record that points at itself, and one that points back to the first record.
    for (int back : {0, 1}) {
        SCOPED_TRACE(back);
        QByteArray bytes = pristine;
        // A link near the end of the chain is damaged, so most records are read before the cycle
        // begins.
        const int at = tables.size() - 2;
        SetNext(bytes, 8, tables[at], back ? tables[0] : tables[at]);
        LookUpOn(bytes);
    }

    // The cycle cuts the last column row off: its key is left out, the whole other key stays.
    QByteArray bytes = pristine;
    // The composite key's second column row now points back at its first row. The walk circles
    // over those two rows and never reaches child_parent's row.
    SetNext(bytes, 48, colRows[1], colRows[0]);
    LookUpOn(bytes);
    // The key whose column row was cut off is dropped entirely, not kept with no columns.
    ASSERT_EQ(repair.m_arrForeignKeys.size(), 1);
    EXPECT_EQ(repair.m_arrForeignKeys[0].strConstraintName, QStringLiteral("fk_child_composite"));
    EXPECT_EQ(repair.m_arrForeignKeys[0].arrColumns, (QStringList{QStringLiteral("parent_id"), QStringLiteral("code")}));
}

// A dropped table or key keeps its delete-marked record until purge removes it.
TEST_F(DamagedIbdata, DeleteMarkedRecordsAreLeftOut)
{
    QByteArray bytes = pristine;
    // Finds the record on a page whose first field starts with firstField and sets bit 0x20 of the
    // header byte six bytes before its origin, the bit used here as the delete mark. Returns false
    // when no record matches.
    const auto markDeleted = [&](quint32 page, const QByteArray& firstField) {
        for (int origin : ChainOf(page)) {
            const qint64 at = qint64(page) * dicttest::kLogicalPage + origin;
            if (bytes.mid(at, firstField.size()) == firstField) {
                bytes[at - 6] = char(bytes[at - 6] | 0x20);
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(markDeleted(8, "fixdb/t_child"));             // SYS_TABLES
    ASSERT_TRUE(markDeleted(45, "fixdb/fk_child_composite")); // SYS_FOREIGN
    LookUpOn(bytes);
    // t_child's SYS_TABLES record is marked, so the table is not found at all.
    EXPECT_EQ(repair.FindTableInSysTables(QStringLiteral("fixdb/t_child")), 0u);
    EXPECT_EQ(repair.FindTableInSysTables(QStringLiteral("fixdb/t_in_ibdata1")), inIbdataRoot);
    // Only the composite key's SYS_FOREIGN record is marked, so fk_child_parent stays.
    ASSERT_EQ(repair.m_arrForeignKeys.size(), 1);
    EXPECT_EQ(repair.m_arrForeignKeys[0].strConstraintName, QStringLiteral("fk_child_parent"));
}

TEST_F(DamagedIbdata, RandomDamageToDictionaryPagesNeverCrashes)
{
    // The fixed seed makes every run damage the same bytes, so a failing round can be replayed by
    // its number.
    std::mt19937 random(20261212);
    // Pages 8, 11, 45 and 48 are the SYS_TABLES, SYS_INDEXES, SYS_FOREIGN and SYS_FOREIGN_COLS
    // pages named elsewhere in this file.
    const quint32 pages[] = {7, 8, 11, 45, 48};
    for (int round = 0; round < 150; ++round) {
        QByteArray bytes = pristine;
        // Between 1 and 24 bytes are changed each round.
        const int flips = 1 + int(random() % 24);
        for (int i = 0; i < flips; ++i) {
            const quint32 page = pages[random() % std::size(pages)];
            // Most damage lands in the header and record area, where the links are.
            const int offset = int(random() % (random() % 2 ? 600 : dicttest::kLogicalPage));
            // Each chosen byte gets a random value, which may equal its old one.
            bytes[qint64(page) * dicttest::kLogicalPage + offset] = char(random());
        }
        SCOPED_TRACE(round);
        // The damage may hit the root records, so any root is accepted; the round only asks that
        // the lookups finish.
        LookUpOn(bytes, false);
        // Whatever survives, every kept key must pair each of its columns with one referenced
        // column.
        for (const FKeyTempInformation& key : repair.m_arrForeignKeys)
            EXPECT_EQ(key.arrColumns.size(), key.arrRefColumns.size());
    }
}

} // namespace
