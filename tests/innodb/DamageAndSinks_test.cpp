// A damaged page or record costs only itself, with file, page and offset in the log; the preview,
// the column list and the INSERT statements keep their shapes.

#include "innodb/InnoDbPlan.h"
#include "tests/innodb/InnoDbTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace innodbtest;

namespace {

constexpr quint64 kUtf8mb4 = 45;
// t_types_dynamic of the MariaDB 10.11 fixture: page 3 holds the four rows; row 2 (with the
// off-page TEXT, LONGBLOB and JSON) has its origin at byte 342.
constexpr qint64 kLeafPage = 3;
constexpr int kRow2 = 342;
constexpr int kRow2BlobPageNo = 771;  // page-number field of the LONGBLOB's external reference
// t_types_redundant of the same fixture: the same rows on page 3, row 2 at byte 467 with 29
// two-byte field end offsets; its LONGBLOB continues on page 9, which links to page 10.
constexpr int kRedundantRow2 = 467;
constexpr int kRedundantRow2LastEndOffset = kRedundantRow2 - 6 - 2 * 29;
constexpr qint64 kRedundantBlobPage = 9;

std::unique_ptr<TableInformation> SmallTypesTable(const QString& file)
{
    auto t = MakeTable(QFileInfo(file).completeBaseName(), file, 3,
                       {{"id", 3, 11, 0, false}, {"c_tiny", 1, 4}, {"c_utiny", 1, 3, 0, true, "unsigned"},
                        {"c_small", 2, 6}, {"c_med", 9, 9}, {"c_big", 8, 20}, {"c_ubig", 8, 20, 0, true, "unsigned"},
                        {"c_dec", 246, 20, 6}, {"c_float", 4, 12}, {"c_double", 5, 22}, {"c_bit", 16, 13},
                        {"c_date", 14, 10}, {"c_time", 19, 14}, {"c_dt", 18, 26}, {"c_ts", 17, 19}, {"c_year", 13, 4},
                        {"c_char", 254, 10, 0, true, "", kUtf8mb4}, {"c_vchar", 15, 300, 0, true, "", kUtf8mb4},
                        {"c_bin", 161, 4, 0, true, "", 63}, {"c_vbin", 162, 100, 0, true, "", 63},
                        {"c_enum", 247, 1, 0, true, "", kUtf8mb4, {"red", "green", "blue"}},
                        {"c_set", 248, 1, 0, true, "", kUtf8mb4, {"a", "b", "c", "d"}},
                        {"c_text", 252, 65535, 0, true, "", kUtf8mb4}, {"c_blob", 166, 0, 0, true, "", 63},
                        {"c_json", 251, 0, 0, true, "", 46}, {"c_latin1", 15, 20, 0, true, "", 8},
                        {"c_stored", 15, 40, 0, true, "", kUtf8mb4}});
    AddKey(t.get(), "Primary Key", {{1, 4}});
    return t;
}

// A copy of a fixture file with some bytes of one page replaced; the fixture stays untouched.
QString PatchedCopy(const QString& source, qint64 page, const std::vector<std::pair<int, QByteArray>>& patches)
{
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    for (const auto& [offset, value] : patches)
        bytes.replace(page * kInnoDbPageSize + offset, value.size(), value);
    const QString path = testsupport::FreshWorkFolder(QStringLiteral("patched")) + QLatin1Char('/') + QFileInfo(source).fileName();
    testsupport::WriteFile(path, bytes);
    return path;
}

std::vector<QByteArray> Ids(const std::vector<Row>& rows)
{
    std::vector<QByteArray> ids;
    for (const Row& r : rows)
        ids.push_back(r.empty() ? QByteArray("?") : r[0].value_or("NULL"));
    return ids;
}

using Patch = std::vector<std::pair<int, QByteArray>>;

class Damage : public MariaDbRowsTest {
protected:
    // The fixture's leaf page patched: row 2 is lost, said in the log with its place and reason, and
    // the rows around it are kept.
    void ExpectRow2LostOnly(const QString& source, const Patch& patch, const char* logged, int origin = kRow2)
    {
        log.logs.clear();
        auto table = SmallTypesTable(PatchedCopy(source, kLeafPage, patch));
        EXPECT_EQ(Ids(SaveRowsAsScript(table.get())), (std::vector<QByteArray>{"1", "3", "4"})) << logged;
        EXPECT_EQ(table->nSaveOutcome, TableOutcome::Damaged) << logged;
        const QString where = QStringLiteral("%1 page 3 offset %2: damaged record").arg(QFileInfo(source).fileName()).arg(origin);
        EXPECT_TRUE(log.All().contains(where) && log.All().contains(QLatin1String(logged))) << log.All().toStdString();
    }
};

TEST_F(Damage, RecordChainLoopEndsThePageWithALogLine)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    // Row 2 links to itself (relative 0 in a COMPACT record, its own origin in a REDUNDANT one) or
    // into the page's free space.
    const struct {
        const char* file;
        int row2;
        QByteArray link;
    } cases[] = {
        {"t_types_dynamic.ibd", kRow2, QByteArray::fromHex("0000")},
        {"t_types_redundant.ibd", kRedundantRow2, QByteArray::fromHex("01d3")},
        {"t_types_redundant.ibd", kRedundantRow2, QByteArray::fromHex("3000")},  // past the record heap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        log.logs.clear();
        const QString file = PatchedCopy(root + QStringLiteral("/datadir/fixdb/") + QLatin1String(c.file), kLeafPage,
                                         {{c.row2 - 2, c.link}});
        auto table = SmallTypesTable(file);
        EXPECT_EQ(Ids(SaveRowsAsScript(table.get())), (std::vector<QByteArray>{"1", "2"}));
        EXPECT_TRUE(log.All().contains(QStringLiteral("%1 page 3 offset %2: record chain broken").arg(QLatin1String(c.file)).arg(c.row2)))
            << log.All().toStdString();
        EXPECT_EQ(table->nSaveOutcome, TableOutcome::Damaged);
    }
}

TEST_F(Damage, BrokenBlobChainOrLengthCostsOneRecord)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString source = root + QStringLiteral("/datadir/fixdb/t_types_dynamic.ibd");
    const struct {
        Patch patch;
        const char* logged;
    } cases[] = {
        {{{kRow2BlobPageNo, QByteArray::fromHex("00000001")}}, "page 1 is not a BLOB page"},
        {{{kRow2BlobPageNo, QByteArray::fromHex("7fffffff")}}, "BLOB page chain broken at page 2147483647"},
        // The VARCHAR's two length bytes claim 16383 bytes.
        {{{kRow2 - 12, QByteArray::fromHex("ffbf")}}, "runs past the page"},
    };
    for (const auto& c : cases)
        ExpectRow2LostOnly(source, c.patch, c.logged);
}

TEST_F(Damage, CorruptOffPageReferenceCostsOneRecordAndIsNeverFollowed)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString source = root + QStringLiteral("/datadir/fixdb/t_types_dynamic.ibd");
    // An offset whose part header would end past 2^32: a check made in 32 bits wraps and passes.
    ExpectRow2LostOnly(source, {{kRow2BlobPageNo + 4, QByteArray::fromHex("fffffff8")}}, "lies outside the page");
    // Lengths of a gibibyte and more: refused before any memory is set aside for them.
    ExpectRow2LostOnly(source, {{kRow2BlobPageNo + 8, QByteArray::fromHex("3fffffffffffffff")}}, "larger than the file");
    ExpectRow2LostOnly(source, {{kRow2BlobPageNo + 8, QByteArray::fromHex("0000000040000000")}}, "larger than the file");
}

TEST_F(Damage, RedundantRecordWithBadEndOffsetsOrALoopingBlobChainCostsItself)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString source = root + QStringLiteral("/datadir/fixdb/t_types_redundant.ibd");
    const int blobNext = int((kRedundantBlobPage - kLeafPage) * kInnoDbPageSize) + 42;  // next-page field of page 9
    const struct {
        Patch patch;
        const char* logged;
    } cases[] = {
        {{{kRedundantRow2LastEndOffset, QByteArray::fromHex("3fff")}}, "field end offsets run past the page"},
        {{{kRedundantRow2LastEndOffset, QByteArray::fromHex("0010")}}, "field end offsets run past the page"},  // decreasing
        {{{kRedundantRow2 - 4, QByteArray::fromHex("0038")}}, "record holds 28 fields, the table 29"},
        {{{blobNext, QByteArray::fromHex("00000009")}}, "BLOB page chain broken at page 9"},
    };
    for (const auto& c : cases)
        ExpectRow2LostOnly(source, c.patch, c.logged, kRedundantRow2);
}

TEST_F(Damage, MissingFileAndWrongRootGiveNoRowsAndSaySo)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    auto missing = SmallTypesTable(root + QStringLiteral("/datadir/fixdb/no_such_table.ibd"));
    EXPECT_TRUE(SaveRowsAsScript(missing.get()).empty());
    EXPECT_TRUE(log.All().contains(QStringLiteral("no_such_table.ibd is not present")));
    EXPECT_EQ(missing->nSaveOutcome, TableOutcome::Failed);
    // A root that names a page of another kind; page 3 (the first index) is not tried in ibdata1.
    auto wrongRoot = SmallTypesTable(root + QStringLiteral("/datadir/ibdata1"));
    wrongRoot->nRootPage = 5;
    EXPECT_TRUE(SaveRowsAsScript(wrongRoot.get()).empty());
    EXPECT_TRUE(log.All().contains(QStringLiteral("root page 5 was not found")));
    EXPECT_EQ(wrongRoot->nSaveOutcome, TableOutcome::Failed);
}

class Sinks : public Damage {};

TEST_F(Sinks, PreviewPullsInLeavesUntilAHundredRowsAndShowsNullAsNull)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    MySqlRepair& engine = *theApp.m_pRepair;
    auto table = MakeTable(QStringLiteral("t_many_nopk"), root + QStringLiteral("/datadir/fixdb/t_many_nopk.ibd"), 3,
                           {{"n", 3, 11, 0, false}, {"s", 15, 200, 0, true, "", kUtf8mb4}, {"d", 18, 19}});
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveScript;  // left over from an earlier save: the preview must not care
    theApp.m_nPageIndex = 0;
    engine.m_listPreviewCells.clear();
    engine.PrepareInnoDbTable(table.get());
    ASSERT_GT(engine.m_arrLeafPages.size(), 2);
    engine.ReadInnoDbPage(quint32(engine.m_arrLeafPages[0]), table.get());
    const qsizetype rows = engine.m_listPreviewCells.size() / 3;
    EXPECT_GE(rows, 100);
    EXPECT_EQ(theApp.m_bPageSplit, 1);  // the first leaf holds 62 records
    EXPECT_FALSE(theApp.m_arrPageParts.isEmpty());
    EXPECT_EQ(engine.m_listPreviewCells[0].strColumn, QStringLiteral("n"));
    EXPECT_EQ(engine.m_listPreviewCells[0].strValue, QStringLiteral("1"));
    EXPECT_EQ(engine.m_listPreviewCells[1].strValue, QStringLiteral("row-1-p"));
    EXPECT_EQ(engine.m_listPreviewCells[2].strValue, QStringLiteral("2020-01-01 00:01:00"));
    theApp.m_nSaveTarget = kSaveNone;

    auto types = SmallTypesTable(root + QStringLiteral("/datadir/fixdb/t_types_dynamic.ibd"));
    engine.m_listPreviewCells.clear();
    engine.PrepareInnoDbTable(types.get());
    engine.ReadInnoDbPage(quint32(engine.m_arrLeafPages[0]), types.get());
    ASSERT_EQ(engine.m_listPreviewCells.size(), 4 * 27);
    EXPECT_EQ(engine.m_listPreviewCells[2 * 27 + 1].strValue, QStringLiteral("null"));  // row 3, c_tiny
    // Row 2's off-page TEXT of 40,000 characters: its start and its whole length.
    const QString& offPage = engine.m_listPreviewCells[1 * 27 + 22].strValue;
    const QString length = QStringLiteral(" ... (40,000 characters in all)");
    EXPECT_TRUE(offPage.endsWith(length)) << offPage.right(60).toStdString();
    EXPECT_EQ(offPage.size(), 4096 + length.size());
}

// The same rows stored as REDUNDANT records show the same cells, off-page values included.
TEST_F(Sinks, PreviewOfARedundantTableEqualsThePreviewOfItsDynamicTwin)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    MySqlRepair& engine = *theApp.m_pRepair;
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    theApp.m_nPageIndex = 0;
    QStringList cells[2];
    const char* const names[2] = {"t_types_dynamic", "t_types_redundant"};
    for (int i = 0; i < 2; ++i) {
        auto table = SmallTypesTable(root + QStringLiteral("/datadir/fixdb/") + QLatin1String(names[i]) + QStringLiteral(".ibd"));
        engine.m_listPreviewCells.clear();
        engine.PrepareInnoDbTable(table.get());
        ASSERT_EQ(engine.m_arrLeafPages.size(), 1);
        engine.ReadInnoDbPage(quint32(engine.m_arrLeafPages[0]), table.get());
        for (const auto& cell : engine.m_listPreviewCells)
            cells[i] << cell.strColumn + QLatin1Char('=') + cell.strValue;
    }
    ASSERT_EQ(cells[1].size(), 4 * 27);
    EXPECT_EQ(cells[1], cells[0]);
    EXPECT_FALSE(log.All().contains(QStringLiteral("damaged"))) << log.All().toStdString();
}

TEST_F(Sinks, StatementQuotesNamesAndValuesByTheirKind)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    auto table = MakeTable(QStringLiteral("t@0060x"), root + QStringLiteral("/datadir/fixdb/t_in_ibdata1.ibd"), 52,
                           {{"id", 3, 11, 0, false}, {"v`q", 15, 30, 0, true, "", kUtf8mb4}});
    table->strDataFile = root + QStringLiteral("/datadir/ibdata1");
    AddKey(table.get(), "Primary Key", {{1, 4}});
    QByteArray script;
    SaveRowsAsScript(table.get(), &script);
    EXPECT_EQ(script.toStdString(), "START TRANSACTION;\n"
                                    "insert into `t``x` (`id`, `v``q`) values(1 ,'in system tablespace');\n"
                                    "insert into `t``x` (`id`, `v``q`) values(2 ,'second');\n"
                                    "COMMIT;\n");
}

TEST(ColumnList, KeyPrefixIsStoredButTheWholeColumnCarriesTheValue)
{
    theApp.m_nServerKind = 5;
    theApp.m_bSourceMariaDb = 1;
    MySqlRepair& engine = *theApp.m_pRepair;
    auto table = MakeTable(QStringLiteral("t"), QString(), 3,
                           {{"a", 3, 11, 0, true}, {"name", 15, 100, 0, false, "", 8}, {"body", 252, 65535, 0, false, "", 8},
                            {"c", 254, 10, 0, true, "", 8}});
    AddKey(table.get(), "Primary Key", {{2, 10}, {3, 20}});
    engine.BuildInnoDbColumnList(table.get());
    QStringList order;
    for (const tempColInfo& c : engine.m_arrColumns)
        order << c.strName + (c.bKeyColumn ? QStringLiteral("*") : QString()) + (c.bPrefixCopy ? QStringLiteral("~") : QString());
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("name*~ body*~ a name body c"));
    EXPECT_EQ(VisibleColumns().join(QLatin1Char(' ')), QStringLiteral("a name body c"));
    EXPECT_EQ(engine.m_arrKeyColumns.size(), 2);
    EXPECT_EQ(engine.m_pInnoDbPlan->layout.nullBytes, 1);

    // No primary key: the first unique key whose columns are all NOT NULL clusters the table, on
    // all of its columns; a unique key on a nullable column does not.
    auto noKey = MakeTable(QStringLiteral("t2"), QString(), 3,
                           {{"x", 3, 11, 0, true}, {"y", 3, 11, 0, false}, {"z", 18, 26, 0, false}});
    AddKey(noKey.get(), "Unique Key", {{1, 4}});
    engine.BuildInnoDbColumnList(noKey.get());
    EXPECT_EQ(engine.m_pInnoDbPlan->layout.keyFields, 0);
    AddKey(noKey.get(), "Unique Key", {{3, 8}, {2, 4}});
    engine.BuildInnoDbColumnList(noKey.get());
    order.clear();
    for (const tempColInfo& c : engine.m_arrColumns)
        order << c.strName;
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("z y x"));
    EXPECT_EQ(engine.m_pInnoDbPlan->layout.fields[0].fixedWidth, 8);  // DATETIME(6): 5 bytes and 3 of fraction

    // Widths: fractions from the decimals or the display width; CHAR lengths in characters.
    auto widths = MakeTable(QStringLiteral("t3"), QString(), 3,
                            {{"id", 3, 11, 0, false}, {"t", 19, 10, 3}, {"ts", 17, 26}, {"l", 254, 10, 0, true, "", 8},
                             {"u", 254, 4, 0, true, "", 35}, {"m", 254, 10, 0, true, "", 45}, {"v", 15, 64, 0, true, "", 45},
                             {"w", 15, 85, 0, true, "", 33}});
    AddKey(widths.get(), "Primary Key", {{1, 4}});
    engine.BuildInnoDbColumnList(widths.get());
    const auto& f = engine.m_pInnoDbPlan->layout.fields;
    EXPECT_EQ(f[1].fixedWidth, 5);  // TIME(3)
    EXPECT_EQ(f[2].fixedWidth, 7);  // TIMESTAMP(6)
    EXPECT_EQ(f[3].fixedWidth, 10);  // latin1 CHAR(10)
    EXPECT_EQ(f[4].fixedWidth, 8);  // ucs2 CHAR(4)
    EXPECT_TRUE(f[5].variable);     // utf8mb4 CHAR(10): a length byte
    EXPECT_TRUE(f[6].twoByteLength);  // VARCHAR(64) of up to 256 bytes
    EXPECT_FALSE(f[7].twoByteLength); // utf8mb3 VARCHAR(85): 255 bytes
}

} // namespace
