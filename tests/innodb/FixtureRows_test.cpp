// Rows recovered from real data folders equal the rows the server returned for them.

#include "tests/innodb/InnoDbTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace innodbtest;

namespace {

// Checks recovery against a MariaDB fixture folder: each test builds a table definition by hand
// with MakeTable and AddKey, recovers its rows through SaveRowsAsScript, and compares them with
// the server's TSV export through ExpectSameRows or a plain equality. The cases are three row
// formats, a table keyed without a primary key over several leaf pages, small tables of the same
// folder, partition files, a table inside ibdata1, an unreadable format, an unknown column type
// and a table with instant column changes. All tests share the engine inside theApp, so any path a
// test sets on it is cleared again. kUtf8mb4 and kBinary are the collation ids given to ColumnDef
// entries.
constexpr quint64 kUtf8mb4 = 45;
constexpr quint64 kLatin1 = 8;
constexpr quint64 kBinary = 63;

// Adds nothing to MariaDbRowsTest, so every test here gets its SetUp flags and a LogRecorder that
// is already the engine's main window when the test body starts.
class MariaDb1011Fixture : public MariaDbRowsTest {};

// The parameter is the table name, which picks both the .ibd file under datadir/fixdb and the
// matching TSV under expected.
class TypesTable : public MariaDb1011Fixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypesTable, EveryRowAndColumnEqualsTheServers)
{
    // root is the fixture folder that every path below is built from.
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString name = QString::fromLatin1(GetParam());
    auto table = MakeTable(name, root + QStringLiteral("/datadir/fixdb/") + name + QStringLiteral(".ibd"), 3, TypesColumns());
    // One primary key part: column ordinal 1, which is id, with prefix length 4.
    AddKey(table.get(), "Primary Key", {{1, 4}});
    const std::vector<Row> mine = SaveRowsAsScript(table.get());
    QList<QByteArray> header;
    const std::vector<Row> server = ReadTsv(root + QStringLiteral("/expected/") + name + QStringLiteral(".tsv"), &header);
    // c_bit has width 13, so its recovered number becomes (13 + 7) / 8 = 2 big-endian bytes before
    // it is compared with the client's output.
    ExpectSameRows(mine, VisibleColumns(), server, header, "id", {{QStringLiteral("c_bit"), 13}});
    // The whole log must be exactly this single line, so any extra message, such as a damage
    // report, fails the test.
    EXPECT_EQ(log.All().toStdString(), "Total records present: 4");
}

// Each instance reads one of the three files with the same TypesColumns definition.
INSTANTIATE_TEST_SUITE_P(RowFormats, TypesTable, ::testing::Values("t_types_dynamic", "t_types_compact", "t_types_redundant"),
                         testsupport::NameIsParam());

TEST_F(MariaDb1011Fixture, TableWithoutPrimaryKeyOverManyLeavesLosesNoRowAndKeepsNoDeletedOne)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    // n, not id, is the first column here, and the key added below is of kind "Key" rather than
    // "Primary Key".
    auto table = MakeTable(QStringLiteral("t_many_nopk"), root + QStringLiteral("/datadir/fixdb/t_many_nopk.ibd"), 3,
                           {{"n", 3, 11, 0, false}, {"s", 15, 200, 0, true, "", kUtf8mb4}, {"d", 18, 19}});
    AddKey(table.get(), "Key", {{1, 4}});
    const std::vector<Row> mine = SaveRowsAsScript(table.get());
    // More than one leaf page means the rows are spread over several leaves, so the walk across
    // leaves is exercised.
    EXPECT_GT(theApp.m_pRepair->m_arrLeafPages.size(), 1);
    QList<QByteArray> header;
    const std::vector<Row> server = ReadTsv(root + QStringLiteral("/expected/t_many_nopk.tsv"), &header);
    // Pinning the server's count guards against a short or empty expected file; ExpectSameRows
    // then requires the same count from the recovery, so a kept deleted row would exceed it.
    EXPECT_EQ(server.size(), 4500u);
    // Rows are matched on n, so the recovered n values must be unique and every server n must be
    // found.
    ExpectSameRows(mine, VisibleColumns(), server, header, "n");
}

// One table of the loop below: its name picks both files, and primaryKey is the list of (ordinal,
// prefix) pairs given to AddKey.
struct SmallTable {
    const char* name;
    std::vector<ColumnDef> columns;
    std::vector<std::pair<int, int>> primaryKey;
};

// Tables with foreign keys, triggers' rows, a spatial column and a full-text index (whose hidden
// document id follows the columns).
TEST_F(MariaDb1011Fixture, OtherTablesOfTheFolderEqualTheServersRows)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const std::vector<SmallTable> tables = {
        {"t_parent", {{"id", 3, 11, 0, false}, {"code", 254, 3, 0, false, "", kUtf8mb4}, {"name", 15, 50, 0, true, "", kUtf8mb4}}, {{1, 4}}},
        {"t_child", {{"id", 3, 11, 0, false}, {"parent_id", 3, 11}, {"code", 254, 3, 0, true, "", kUtf8mb4}, {"qty", 3, 11}}, {{1, 4}}},
        {"t_audit", {{"id", 3, 11, 0, false}, {"msg", 15, 100, 0, true, "", kUtf8mb4}, {"at", 18, 19}}, {{1, 4}}},
        {"t_fulltext", {{"id", 3, 11, 0, false}, {"body", 252, 65535, 0, true, "", kUtf8mb4}}, {{1, 4}}},
        {"t_geo", {{"id", 3, 11, 0, false}, {"g", 168, 0, 0, false, "", kBinary}}, {{1, 4}}},
    };
    for (const SmallTable& t : tables) {
        // Names the table in any failure message, since all five tables share one test.
        SCOPED_TRACE(t.name);
        const QString name = QString::fromLatin1(t.name);
        auto table = MakeTable(name, root + QStringLiteral("/datadir/fixdb/") + name + QStringLiteral(".ibd"), 3, t.columns);
        AddKey(table.get(), "Primary Key", t.primaryKey);
        const std::vector<Row> mine = SaveRowsAsScript(table.get());
        QList<QByteArray> header;
        ExpectSameRows(mine, VisibleColumns(), ReadTsv(root + QStringLiteral("/expected/") + name + QStringLiteral(".tsv"), &header),
                       header, "id");
    }
}

TEST_F(MariaDb1011Fixture, PartitionedTablesAreReadFromEveryPartitionFile)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString folder = root + QStringLiteral("/datadir/fixdb/");
    auto range = MakeTable(QStringLiteral("t_part_range"), folder + QStringLiteral("t_part_range.ibd"), 3,
                           {{"id", 3, 11, 0, false}, {"d", 14, 10, 0, false}, {"v", 15, 20, 0, true, "", kUtf8mb4}});
    // Two key parts, id and d, each with its own prefix length.
    AddKey(range.get(), "Primary Key", {{1, 4}, {2, 3}});
    // A non-empty arrDataFiles makes SaveRowsAsScript take its file-list path, reading each
    // partition file listed here.
    for (const char* p : {"p2019", "p2020", "pmax"})
        range->arrDataFiles << folder + QStringLiteral("t_part_range#P#") + QString::fromLatin1(p) + QStringLiteral(".ibd");
    QList<QByteArray> header;
    std::vector<Row> mine = SaveRowsAsScript(range.get());
    ExpectSameRows(mine, VisibleColumns(), ReadTsv(root + QStringLiteral("/expected/t_part_range.tsv"), &header), header,
                   "id");

    // Sub-partitions: rows share key values across files, so compare the whole rows in order.
    auto hash = MakeTable(QStringLiteral("t_part_hash_sub"), folder + QStringLiteral("t_part_hash_sub.ibd"), 3,
                          {{"id", 3, 11, 0, false}, {"k", 3, 11, 0, false}});
    // Both id and k are key parts, since id alone repeats across the sub-partition files.
    AddKey(hash.get(), "Primary Key", {{1, 4}, {2, 4}});
    for (const char* p : {"p0#SP#p0sp0", "p0#SP#p0sp1", "p1#SP#p1sp0", "p1#SP#p1sp1"})
        hash->arrDataFiles << folder + QStringLiteral("t_part_hash_sub#P#") + QString::fromLatin1(p) + QStringLiteral(".ibd");
    mine = SaveRowsAsScript(hash.get());
    // Rows come out in file and leaf order; sorting by (id, k) as integers gives the order the
    // positional comparison below relies on. Both columns are declared not nullable, which is why
    // the cells are dereferenced directly.
    std::sort(mine.begin(), mine.end(), [](const Row& a, const Row& b) {
        return std::make_pair(a[0]->toInt(), a[1]->toInt()) < std::make_pair(b[0]->toInt(), b[1]->toInt());
    });
    // Compares whole rows position by position, so the TSV must list its rows in the same (id, k)
    // order; its header line is skipped and not kept.
    EXPECT_EQ(mine, ReadTsv(root + QStringLiteral("/expected/t_part_hash_sub.tsv")));
}

TEST_F(MariaDb1011Fixture, TableOfTheSystemTablespaceIsSavedFromIbdata1)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString ibdata = root + QStringLiteral("/datadir/ibdata1");
    // The table is read through the system tablespace path set on the shared engine; it is cleared
    // at the end so later tests don't inherit it.
    theApp.m_pRepair->m_strIbdataPath = ibdata;
    // The data file is ibdata1 itself, with a root page number of its own.
    auto table = MakeTable(QStringLiteral("t_in_ibdata1"), ibdata, 52,
                           {{"id", 3, 11, 0, false}, {"v", 15, 30, 0, true, "", kUtf8mb4}});
    AddKey(table.get(), "Primary Key", {{1, 4}});
    QList<QByteArray> header;
    const std::vector<Row> mine = SaveRowsAsScript(table.get());
    ExpectSameRows(mine, VisibleColumns(), ReadTsv(root + QStringLiteral("/expected/t_in_ibdata1.tsv"), &header), header,
                   "id");
    theApp.m_pRepair->m_strIbdataPath.clear();
}

TEST_F(MariaDb1011Fixture, CompressedFormatIsReportedAndFailsTheTableNotMisread)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    auto unreadable = MakeTable(QStringLiteral("t_types_compressed"), root + QStringLiteral("/datadir/fixdb/t_types_compressed.ibd"), 3,
                                TypesColumns());
    AddKey(unreadable.get(), "Primary Key", {{1, 4}});
    // The table must yield no rows at all rather than wrongly decoded ones.
    EXPECT_TRUE(SaveRowsAsScript(unreadable.get()).empty());
    EXPECT_EQ(unreadable->nSaveOutcome, TableOutcome::Failed);
    const QString reason = QStringLiteral("COMPRESSED row format, which cannot be read yet");
    // The reason must appear both in the table's problem list and in the log; on failure the whole
    // joined list is printed.
    EXPECT_TRUE(unreadable->arrSaveProblems.join(QLatin1Char(';')).contains(reason)) << unreadable->arrSaveProblems.join(QLatin1Char(';')).toStdString();
    EXPECT_TRUE(log.All().contains(reason));
}

// A REDUNDANT record says where every field ends, so a type no decoder knows costs its own value.
TEST_F(MariaDb1011Fixture, UnknownTypeInARedundantRecordCostsOnlyItsValue)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    std::vector<ColumnDef> columns = TypesColumns();
    // Type code 6 on column 1, c_tiny, is a code the engine reports it cannot read.
    columns[1].code = 6;  // c_tiny
    auto table = MakeTable(QStringLiteral("t_types_redundant"), root + QStringLiteral("/datadir/fixdb/t_types_redundant.ibd"), 3,
                           columns);
    AddKey(table.get(), "Primary Key", {{1, 4}});
    const std::vector<Row> mine = SaveRowsAsScript(table.get());
    // All four rows are still recovered.
    ASSERT_EQ(mine.size(), 4u);
    // Only c_tiny's value is lost, and it comes back as NULL.
    EXPECT_EQ(mine[0][1], std::nullopt);
    // The next column, c_utiny, is still read, so the record's field end offsets placed it
    // correctly.
    EXPECT_EQ(mine[0][2], Cell("255"));
    // Index 15 is c_year in TypesColumns, checked here in the second row.
    EXPECT_EQ(mine[1][15], Cell("2155"));  // c_year, well after it
    EXPECT_TRUE(log.All().contains(QStringLiteral("column c_tiny has type code 6, which cannot be read"))) << log.All().toStdString();
    // One unreadable column leaves the table Damaged, not Failed.
    EXPECT_EQ(table->nSaveOutcome, TableOutcome::Damaged);

    // With no field left to read, the table gives no rows of NULLs and fails.
    for (ColumnDef& c : columns)
        c.code = 6;
    // Same file, but every column now carries code 6, so no value of any record can be read.
    auto nothing = MakeTable(QStringLiteral("t_types_redundant"), root + QStringLiteral("/datadir/fixdb/t_types_redundant.ibd"), 3,
                             columns);
    AddKey(nothing.get(), "Primary Key", {{1, 4}});
    EXPECT_TRUE(SaveRowsAsScript(nothing.get()).empty());
    EXPECT_EQ(nothing->nSaveOutcome, TableOutcome::Failed);
}

TEST_F(MariaDb1011Fixture, InstantAddFirstAndDropGiveEveryRowItsValuesAndDefaults)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    // Rows written before ADD b, before ADD c FIRST, between, and after DROP a.
    auto instant = MakeTable(QStringLiteral("t_instant"), root + QStringLiteral("/datadir/fixdb/t_instant.ibd"), 3,
                             {{"c", 15, 10, 0, true, "", kUtf8mb4}, {"id", 3, 11, 0, false}, {"b", 3, 11, 0, false}});
    // Ordinal 2 is id, because c is listed first.
    AddKey(instant.get(), "Primary Key", {{2, 4}});
    const std::vector<Row> mine = SaveRowsAsScript(instant.get());
    QList<QByteArray> header;
    ExpectSameRows(mine, VisibleColumns(), ReadTsv(root + QStringLiteral("/expected/t_instant.tsv"), &header), header, "id");
    // Records of every shape must decode with no damage reported anywhere in the log.
    EXPECT_FALSE(log.All().contains(QStringLiteral("damaged"))) << log.All().toStdString();
}

} // namespace
