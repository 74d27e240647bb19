// Rows of MySQL 8.0 and later folders, read through the dictionary of mysql.ibd, equal the rows
// the server returned for them.

#include "tests/engine_dict8/Dict8Walk.h"
#include "tests/innodb/InnoDbTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <functional>

using namespace innodbtest;

namespace {

class Mysql8Rows : public ::testing::Test {
protected:
    void SetUp() override
    {
        theApp.m_nServerKind = 8;
        theApp.m_bSourceMariaDb = 0;
        theApp.m_bStopRequested = 0;
    }
    void TearDown() override { theApp.m_nServerKind = 5; }
    // Reads the dictionary of root's data folder for database db.
    void Walk(const QString& root, const QString& db)
    {
        walk = std::make_unique<dict8test::Dict8Walk>(root + QStringLiteral("/datadir/"), QStringList{db});
        database = walk->Database(db);
        ASSERT_NE(database, nullptr);
        theApp.m_pRepair->m_hWndMain = &log;
    }
    TableInformation* Table(const char* name)
    {
        return const_cast<TableInformation*>(dict8test::Dict8Walk::Table(database, QString::fromLatin1(name)));
    }
    // Table name of fixdb in the folder at root, reading a file of its file's name in a fresh folder
    // where the test writes damaged copies; original: the bytes of its own file. Null when either
    // cannot be found.
    TableInformation* CopiedTable(const QString& root, const char* name, QByteArray* original, QString* copy)
    {
        Walk(root, QStringLiteral("fixdb"));
        TableInformation* table = database ? Table(name) : nullptr;
        if (!table)
            return nullptr;
        QFile source(table->strDataFile);
        if (!source.open(QIODevice::ReadOnly))
            return nullptr;
        *original = source.readAll();
        *copy = testsupport::FreshWorkFolder(QStringLiteral("damaged")) + QLatin1Char('/') + QFileInfo(source).fileName();
        table->strDataFile = *copy;
        return table;
    }
    std::unique_ptr<dict8test::Dict8Walk> walk;
    const MySqlInfo* database = nullptr;
    LogRecorder log;
};

// Formats this reader does not decode yet are reported, never misread.
void ExpectReportedUnreadable(TableInformation* table, const QString& reason)
{
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(SaveRowsAsScript(table).empty());
    EXPECT_EQ(table->nSaveOutcome, TableOutcome::Failed);
    EXPECT_TRUE(table->arrSaveProblems.join(QLatin1Char(';')).contains(reason)) << table->arrSaveProblems.join(QLatin1Char(';')).toStdString();
}

// Rows sorted like the server's ORDER BY of the first columns (numbers).
void SortByNumbers(std::vector<Row>* rows, int columns)
{
    std::sort(rows->begin(), rows->end(), [columns](const Row& a, const Row& b) {
        for (int c = 0; c < columns; ++c) {
            const qint64 x = a[size_t(c)].value_or("0").toLongLong(), y = b[size_t(c)].value_or("0").toLongLong();
            if (x != y)
                return x < y;
        }
        return false;
    });
}

TEST_F(Mysql8Rows, EveryInnoDbTableOfTheGeneratedFolderEqualsTheServersRows)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    Walk(root, QStringLiteral("fixdb"));
    struct Case {
        const char* table;
        const char* key;
        std::map<QString, int> bits;
    };
    const std::vector<Case> cases = {
        {"t_types_dynamic", "id", {{QStringLiteral("c_bit"), 13}}},
        {"t_types_compact", "id", {{QStringLiteral("c_bit"), 13}}},
        {"t_many_nopk", "n", {}},
        {"t_parent", "id", {}},
        {"t_child", "id", {}},
        {"t_audit", "id", {}},
        {"t_fulltext", "id", {}},
        {"t_geo", "id", {}},
        {"t_instant", "id", {}},
        {"t_in_ibdata1", "id", {}},
        {"t_gen1", "id", {}},
        {"t_gen2", "id", {}},
        {"t_part_range", "id", {}},
        {"t_types_redundant", "id", {{QStringLiteral("c_bit"), 13}}},
        {"t_instant_redundant", "id", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        TableInformation* table = Table(c.table);
        ASSERT_NE(table, nullptr);
        log.logs.clear();
        std::vector<Row> mine = SaveRowsAsScript(table);
        QStringList columns = VisibleColumns();
        // SELECT * leaves the INVISIBLE column out; the server's dump holds 7 in every row.
        if (const qsizetype invisible = columns.indexOf(QStringLiteral("c_invisible")); invisible >= 0) {
            for (Row& r : mine) {
                ASSERT_GT(r.size(), size_t(invisible));
                EXPECT_EQ(r[size_t(invisible)], Cell("7"));
                r.erase(r.begin() + invisible);
            }
            columns.removeAt(invisible);
        }
        QList<QByteArray> header;
        const std::vector<Row> server =
            ReadTsv(root + QStringLiteral("/expected/%1.tsv").arg(QString::fromLatin1(c.table)), &header);
        ExpectSameRows(mine, columns, server, header, c.key, c.bits);
        EXPECT_FALSE(log.All().contains(QStringLiteral("cannot"))) << log.All().toStdString();
    }
    ExpectReportedUnreadable(Table("t_types_compressed"), QStringLiteral("cannot be read yet"));
    // Sub-partitions share key values across files: the whole rows, in the server's order.
    std::vector<Row> mine = SaveRowsAsScript(Table("t_part_hash_sub"));
    SortByNumbers(&mine, 2);
    EXPECT_EQ(mine, ReadTsv(root + QStringLiteral("/expected/t_part_hash_sub.tsv")));
}

// Columns added instantly by 8.0.28 (a field count in later records), then upgraded: every row
// the test that made the folder lists, with the values the columns were added with.
TEST_F(Mysql8Rows, InstantColumnsOfAnUpgradedFolderGiveEveryListedRow)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3");
    Walk(root, QStringLiteral("test"));
    auto row = [](std::initializer_list<const char*> cells) {
        Row r;
        for (const char* c : cells)
            r.push_back(c ? Cell(QByteArray(c)) : std::nullopt);
        return r;
    };
    const std::vector<Row> threeAdds = {row({"r1c1", "r1c2", "c3_def", "c4_def"}), row({"r2c1", "r2c2", "r2c3", "c4_def"}),
                                        row({"r3c1", "r3c2", "r3c3", "r3c4"})};
    const std::vector<Row> oneAdd = {row({"r1c1", "r1c2", "c3_def"}), row({"r2c1", "r2c2", "r2c3"})};
    const std::vector<std::pair<const char*, std::vector<Row>>> cases = {
        {"t1", {row({"r1c1", "r1c2", "r1c3"})}},
        {"t2", {row({"r1c1", "r1c2", "r1c3"})}},
        {"t3", {row({"r1c1", "r1c2", nullptr, "c4_def"})}},
        {"t1_dynamic", threeAdds},
        {"t1_compact", threeAdds},
        {"t1_redundant", threeAdds},
        {"t2_dynamic", oneAdd},
        {"t2_compact", oneAdd},
        {"t2_redundant", oneAdd},
        {"t1_part", {row({"10", "r1c2"})}},
        {"t2_part", {row({"10", "r1c2"})}},
        {"t3_part", {row({"10", "r1c2", "def_c3", "def_c4"}), row({"110", "r1c2", "c3", "def_c4"})}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        TableInformation* table = Table(name);
        ASSERT_NE(table, nullptr);
        log.logs.clear();
        EXPECT_EQ(SaveRowsAsScript(table), expected);
        EXPECT_EQ(table->nSaveOutcome, TableOutcome::Whole) << log.All().toStdString();
    }
}

// Folders written by other 8.0 and 8.4 releases: partitions in shared tablespaces and ibdata1,
// sub-partitions, mixed-case names. Every table is read whole, each record once.
struct FolderCase {
    const char* fixture;
    const char* database;
    qsizetype tables;  // tables the database holds
};

class Mysql8Folders : public Mysql8Rows, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(Mysql8Folders, EveryTableIsReadWholeWithARowPerRecord)
{
    QString why;
    const QString root = testsupport::UnpackFixture(QString::fromLatin1(GetParam().fixture), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Walk(root, QString::fromLatin1(GetParam().database));
    EXPECT_EQ(qsizetype(database->listTables.size()), GetParam().tables);
    for (const auto& t : database->listTables) {
        SCOPED_TRACE(t->strName.toStdString());
        log.logs.clear();
        const std::vector<Row> rows = SaveRowsAsScript(t.get());
        EXPECT_EQ(t->nSaveOutcome, TableOutcome::Whole) << log.All().toStdString();
        EXPECT_EQ(qint64(rows.size()), qint64(theApp.m_nRecordTotal));
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, Mysql8Folders,
                         ::testing::Values(FolderCase{"mysql-8.0.12-testsuite-data_80012_part", "test", 9},
                                           FolderCase{"mysql-8.0.16-testsuite-80016_subpart", "test", 1},
                                           FolderCase{"mysql-8.0.29-testsuite-wl131303_datadir", "DB1", 2},
                                           FolderCase{"mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0", "S2", 1},
                                           FolderCase{"mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0", "ScHeMa3", 1},
                                           FolderCase{"mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0", "s1", 1}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             return testsupport::TestNameOf(std::string(info.param.fixture) + "_" + info.param.database);
                         });

// Damaged copies of a table whose row 2 keeps its TEXT in large-object pages 9 to 11: each costs
// that one record, logged with the file, page and offset; the other rows are read.
TEST_F(Mysql8Rows, DamagedLargeObjectCostsOneRecordAndIsLogged)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    QByteArray original;
    QString copy;
    TableInformation* table = CopiedTable(root, "t_types_dynamic", &original, &copy);
    ASSERT_NE(table, nullptr);
    constexpr qint64 kPage = 16384;
    auto put16 = [](QByteArray* b, qint64 at, quint16 v) {
        (*b)[at] = char(v >> 8);
        (*b)[at + 1] = char(v & 0xFF);
    };
    struct Case {
        const char* name;
        std::function<QByteArray()> damage;
    };
    const std::vector<Case> cases = {
        // The second index entry's next entry is the first one again.
        {"looping index list",
         [&] {
             QByteArray b = original;
             put16(&b, 9 * kPage + 156 + 6 + 4, 96);
             return b;
         }},
        {"data page of another type",
         [&] {
             QByteArray b = original;
             put16(&b, 10 * kPage + 24, 17855);
             return b;
         }},
        {"file cut after the first data page", [&] { return original.left(11 * kPage); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::WriteFile(copy, c.damage()));
        log.logs.clear();
        const std::vector<Row> rows = SaveRowsAsScript(table);
        std::vector<QByteArray> ids;
        for (const Row& r : rows)
            ids.push_back(r.empty() ? QByteArray() : r[0].value_or("NULL"));
        EXPECT_EQ(ids, (std::vector<QByteArray>{"1", "3", "4"}));
        EXPECT_TRUE(log.All().contains(copy + QStringLiteral(" page 4 offset "))) << log.All().toStdString();
        EXPECT_EQ(table->nSaveOutcome, TableOutcome::Damaged);
    }
}

// A REDUNDANT table with an instantly added column: row 1 (origin 135) was written before it and
// holds 4 fields, row 2 (origin 184) holds 5 and the row-version byte 1. A record whose version or
// field count does not fit its fields costs that record, logged where it is.
TEST_F(Mysql8Rows, DamagedRedundantRowVersionCostsOneRecordAndIsLogged)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-generated");
    QByteArray original;
    QString copy;
    TableInformation* table = CopiedTable(root, "t_instant_redundant", &original, &copy);
    ASSERT_NE(table, nullptr);
    constexpr qint64 kPage = 4 * 16384;
    struct Case {
        const char* name;
        qint64 at;
        QByteArray bytes;
        QByteArray kept;  // id of the row still read
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"row version of fewer fields than the record holds", kPage + 184 - 7, QByteArray::fromHex("00"), "1",
         "page 4 offset 184: damaged record (record of row version 0 holds 5 fields)"},
        {"field count below the system fields", kPage + 135 - 4, QByteArray::fromHex("1005"), "2",
         "page 4 offset 135: damaged record (record claims 2 fields)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::WriteFile(copy, QByteArray(original).replace(c.at, c.bytes.size(), c.bytes)));
        log.logs.clear();
        const std::vector<Row> rows = SaveRowsAsScript(table);
        ASSERT_EQ(rows.size(), size_t(1)) << log.All().toStdString();
        EXPECT_EQ(rows[0][0], Cell(c.kept));
        EXPECT_TRUE(log.All().contains(QString::fromLatin1(c.logged))) << log.All().toStdString();
        EXPECT_EQ(table->nSaveOutcome, TableOutcome::Damaged);
    }
}

} // namespace
