// Single-table files written by MySQL 5.6 and 5.7 (the InnoDB reader test suite): clustering on a
// unique key, deleted rows, utf8 text with two-byte lengths, a multi-level tree with freed pages.
// The expected rows follow from the statements in each table's .sql file.

#include "tests/innodb/InnoDbTestSupport.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <functional>

using namespace innodbtest;

namespace {

// Passed as the character-set argument of MakeTable, both per column and for the whole table.
constexpr quint64 kUtf8 = 33;
constexpr quint64 kLatin1 = 8;

// Integers in the decimal text the expected rows compare against, e.g. Num(2 * 7) gives "14".
QByteArray Num(qint64 v) { return QByteArray::number(v); }
// Concatenates s n times, so Rep("A", 16) gives sixteen A's and n of zero or less gives an empty
// array.
QByteArray Rep(const char* s, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct Case {
    const char* version;  // "mysql56" or "mysql57"
    const char* file;     // path below the version folder, without ".ibd"
};

// Parameterized on the version folder, "mysql56" or "mysql57". SetUp sets server kind 5 and clears
// the MariaDB and stop flags, so nothing left on theApp by an earlier test decides how these files
// are read.
class ReaderTestsuite : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        theApp.m_nServerKind = 5;
        theApp.m_bSourceMariaDb = 0;
        theApp.m_bStopRequested = 0;
    }
    // Builds root/<version>/<relative>.ibd, e.g. root/mysql57/deletion/tb13.ibd.
    QString File(const QString& root, const char* relative) const
    {
        return root + QLatin1Char('/') + QString::fromLatin1(GetParam()) + QLatin1Char('/') + QString::fromLatin1(relative)
               + QStringLiteral(".ibd");
    }
    LogRecorder log;
};

TEST_P(ReaderTestsuite, DeletedRowsStayOutAndUtf8TextWithTwoByteLengthsReadsBack)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "innodb-java-reader-testsuite");
    auto table = MakeTable(QStringLiteral("tb13"), File(root, "deletion/tb13"), 3,
                           {{"id", 3, 11, 0, false}, {"a", 8, 20, 0, false}, {"b", 15, 64, 0, false, "", kUtf8},
                            {"c", 15, 1024, 0, true, "", kUtf8}},
                           kUtf8);
    AddKey(table.get(), "Primary Key", {{1, 4}});
    AddKey(table.get(), "Unique Key", {{3, 192}, {2, 8}});
    AddKey(table.get(), "Key", {{2, 8}});
    std::vector<Row> expected;
    // Only odd ids survive the deletions: for i = 3, (2 * 3) % 4 is 2 and the row stays; for i =
    // 2, 4 % 4 is 0 and it is left out. Column c ends in a letter that cycles with i, e.g. i = 3
    // gives "CCCCCCCCd".
    for (int i = 1; i <= 2000; ++i)
        if ((2 * i) % 4 != 0)
            expected.push_back({Num(i), Num(2 * i), Rep("A", 16), Rep("C", 8) + char(97 + i % 26)});
    // Every row from 2001 to 3000 remains, with a = 5 * i and both text columns made of non-Latin
    // characters.
    for (int i = 2001; i <= 3000; ++i)
        expected.push_back({Num(i), Num(5 * i), Rep("我", 8), Rep("你", 4) + char(97 + i % 26)});
    const std::vector<Row> mine = SaveRowsAsScript(table.get());
    ExpectSameRows(mine, VisibleColumns(), expected, {"id", "a", "b", "c"}, "id");
}

TEST_P(ReaderTestsuite, TableWithoutPrimaryKeyIsClusteredOnItsUniqueNotNullKey)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "innodb-java-reader-testsuite");
    auto table = MakeTable(QStringLiteral("tb28"), File(root, "pk/tb28"), 3,
                           {{"a", 3, 11, 0, false}, {"b", 15, 10, 0, false, "", kLatin1}, {"c", 15, 10, 0, false, "", kLatin1},
                            {"d", 15, 10, 0, true, "", kLatin1}, {"e", 15, 10, 0, false, "", kLatin1}},
                           kLatin1);
    // Key order of the definition file: unique keys on NOT NULL columns first.
    AddKey(table.get(), "Unique Key", {{2, 10}});
    // The keys are added in the order that comment gives, so the first one, on column 2, comes
    // before the others.
    AddKey(table.get(), "Unique Key", {{4, 10}});
    AddKey(table.get(), "Unique Key", {{5, 10}, {4, 10}});
    AddKey(table.get(), "Key", {{5, 10}});
    AddKey(table.get(), "Key", {{1, 4}});
    AddKey(table.get(), "Key", {{3, 10}});
    std::vector<Row> expected;
    for (int i = 1; i <= 40; ++i)
        expected.push_back({Num(i), "bb" + Num(i), "cc" + Num(i), "DD" + Num(i), "EE" + Num(i)});
    const std::vector<Row> mine = SaveRowsAsScript(table.get());
    // The column list starts with b, column 2 of the definition, the column of the first unique
    // key.
    EXPECT_EQ(theApp.m_pRepair->m_arrColumns.first().strName, QStringLiteral("b"));
    ExpectSameRows(mine, VisibleColumns(), expected, {"a", "b", "c", "d", "e"}, "a");
}

// Only the MySQL 5.6 folder holds this table.
class ReaderTestsuiteTree : public ReaderTestsuite {};

TEST_P(ReaderTestsuiteTree, MultiLevelTreeWithFreedPagesGivesEveryRemainingRowOnce)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "innodb-java-reader-testsuite");
    const QString path = File(root, "pk/tb29");
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    auto table = MakeTable(QStringLiteral("tb29"), path, 3,
                           {{"id", 3, 11, 0, false}, {"a", 8, 20, 0, false}, {"b", 15, 64, 0, false, "", kLatin1}}, kLatin1);
    std::vector<Row> expected;
    for (int i = 1; i <= 5000; ++i) {
        // The kept ids are 1000 to 2000, 2200 to 3000 and 3800 to 4500, ends included. Column b
        // repeats one letter 16 times, e.g. i = 1000 gives 1000 % 26 = 12, so "mmmmmmmmmmmmmmmm".
        if (i < 1000 || (i > 2000 && i < 2200) || (i > 3000 && i < 3800) || i > 4500)
            continue;
        expected.push_back({Num(i), Num(2 * i), QByteArray(16, char(97 + i % 26))});
    }
    const std::vector<Row> mine = SaveRowsAsScript(table.get());
    ExpectSameRows(mine, VisibleColumns(), expected, {"id", "a", "b"}, "id");
    // More than one leaf page was visited, so the rows came from several leaves of the tree, not
    // from one root page.
    EXPECT_GT(theApp.m_pRepair->m_arrLeafPages.size(), 1);
}

// Runs each ReaderTestsuite test once per version folder; ReaderTestsuiteTree gets the 5.6 folder
// alone.
INSTANTIATE_TEST_SUITE_P(Versions, ReaderTestsuite, ::testing::Values("mysql56", "mysql57"), testsupport::NameIsParam());
INSTANTIATE_TEST_SUITE_P(Versions, ReaderTestsuiteTree, ::testing::Values("mysql56"), testsupport::NameIsParam());

} // namespace
