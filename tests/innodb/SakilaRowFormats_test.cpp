// The sakila sample database stored by MySQL 5.6 once with REDUNDANT and once with COMPACT
// records, and by MySQL 5.0: every table read with its own .frm definition gives the same rows
// whichever format holds them.

#include "tests/innodb/InnoDbTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace innodbtest;

namespace {

// Every table of the folder's database with its rows in key order, read as the save job reads them.
std::map<QString, std::vector<Row>> TablesOf(const QString& database)
{
    MySqlRepair& engine = *theApp.m_pRepair;
    ReadDatabaseDefinitions(database);
    std::map<QString, std::vector<Row>> tables;
    if (engine.m_listDatabases.size() != 1)
        return tables;
    for (const auto& t : engine.m_listDatabases.front()->listTables) {
        std::vector<Row> rows = SaveRowsAsScript(t.get());
        std::sort(rows.begin(), rows.end());
        tables[t->strName] = rows;
    }
    engine.ResetRecoveredData();
    return tables;
}

class Sakila : public MariaDbRowsTest {
protected:
    void SetUp() override
    {
        MariaDbRowsTest::SetUp();
        theApp.m_bSourceMariaDb = 0;
    }
};

TEST_F(Sakila, RedundantCompactAndMySql50FoldersGiveTheSameRows)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "innodb_ruby-sakila-data");
    const auto compact = TablesOf(root + QStringLiteral("/sakila/compact/sakila/"));
    const auto redundant = TablesOf(root + QStringLiteral("/sakila/redundant/sakila/"));
    const auto old = TablesOf(root + QStringLiteral("/sakila/5.0/sakila/"));
    ASSERT_EQ(compact.size(), 15u);
    std::size_t rows = 0;
    for (const auto& [name, expected] : compact) {
        SCOPED_TRACE(name.toStdString());
        rows += expected.size();
        EXPECT_EQ(redundant.at(name), expected);
        EXPECT_EQ(old.at(name), expected);
    }
    EXPECT_GT(rows, 5000u);  // payment and rental have no data file; the other tables have rows
    EXPECT_FALSE(log.All().contains(QStringLiteral("damaged"))) << log.All().toStdString();
}

} // namespace
