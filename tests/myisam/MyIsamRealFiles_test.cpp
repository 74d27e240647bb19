// MyISAM tables written by other servers: the MariaDB 10.11 fixture folder and MySQL 5.7's
// binary-JSON tables of Debian's mariadb-test-data (whose "expected" column holds the JSON text
// that the server's own import of the "actual" column gives).
#include "MyIsamTestSupport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TestNames.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using myisamtest::Col;

namespace {

const char* const kUtf8 = "utf8mb4";
constexpr quint64 kUtf8mb4GeneralCi = 45;
const QString kMysqlJsonDir = QStringLiteral("/usr/share/mysql/mysql-test/std_data/mysql_json/");

// Binary values of the fixture's expected files are raw bytes, not hex.
QString RawCell(const RowValue& v)
{
    // Bytes values are decoded as UTF-8 text instead of the hex form that myisamtest::Cell gives.
    return v.kind == RowValue::Kind::Bytes ? QString::fromUtf8(v.bytes) : myisamtest::Cell(v);
}

// Checks that decoding had no error and no damage, sorts the rows by their first cell, and
// compares them with the TSV.
void ExpectRows(const myisamtest::Decoded& d, const QString& tsv)
{
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    EXPECT_TRUE(d.damage.isEmpty()) << d.damage.join(QLatin1Char('\n')).toStdString();
    QList<QStringList> actual;
    for (const auto& row : d.rows) {
        QStringList cells;
        for (const RowValue& v : row)
            cells.append(RawCell(v));
        actual.append(cells);
    }
    // Sorted by id as an integer, so "10" follows "9". A cell that is not a number converts to 0.
    std::sort(actual.begin(), actual.end(),
              [](const QStringList& a, const QStringList& b) { return a[0].toInt() < b[0].toInt(); });
    const QList<QStringList> expected = myisamtest::ReadTsv(tsv);
    // An empty or missing expected file is refused, so a table cannot pass by matching nothing.
    ASSERT_FALSE(expected.isEmpty()) << "no expected rows in " << tsv.toStdString();
    EXPECT_EQ(actual, expected);
}

TEST(MyIsamFixture, MariaDb1011TablesEqualTheServersOutput)
{
    LUMIVAULT_REQUIRE_FIXTURE(dir, "mariadb-10.11.19-generated-16k");
    const QString db = dir + QStringLiteral("/datadir/fixdb/");
    const QString expected = dir + QStringLiteral("/expected/");

    // Dynamic: a VARCHAR and a BLOB, the second of three rows deleted.
    auto dyn = myisamtest::MakeTable(
        QStringLiteral("t_myisam"), db + QStringLiteral("t_myisam.MYD"),
        {{"id", "int", 3, 11, 0, false}, {"v", "varchar", 15, 200}, {"b", "blob", 163, 65535}}, kUtf8mb4GeneralCi);
    ExpectRows(myisamtest::DecodeTable(*dyn, db + QStringLiteral("t_myisam.MYI"), kUtf8),
               expected + QStringLiteral("t_myisam.tsv"));

    auto fixed = myisamtest::MakeTable(QStringLiteral("t_myisam_fixed"), db + QStringLiteral("t_myisam_fixed.MYD"),
                                       {{"id", "int", 3, 11, 0, false}, {"c", "char", 254, 40}}, kUtf8mb4GeneralCi);
    ExpectRows(myisamtest::DecodeTable(*fixed, db + QStringLiteral("t_myisam_fixed.MYI"), kUtf8),
               expected + QStringLiteral("t_myisam_fixed.tsv"));

    // The partitions of a MyISAM table together hold its rows.
    myisamtest::Decoded all;
    // Each partition is a table of its own with its own index. Only the rows are gathered into
    // all, so each part's error is checked here.
    for (int p = 0; p < 3; ++p) {
        const QString base = db + QStringLiteral("t_part_myisam#P#p%1").arg(p);
        auto part = myisamtest::MakeTable(QStringLiteral("t_part_myisam"), base + QStringLiteral(".MYD"),
                                          {{"id", "int", 3, 11, 0, false}, {"v", "char", 254, 20}}, kUtf8mb4GeneralCi);
        const myisamtest::Decoded d = myisamtest::DecodeTable(*part, base + QStringLiteral(".MYI"), kUtf8);
        ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        all.rows += d.rows;
    }
    ExpectRows(all, expected + QStringLiteral("t_part_myisam.tsv"));
}

TEST(MyIsamFixture, MySql97TableWithDictionaryCodesEqualsTheServersOutput)
{
    // Files written by MySQL 9.7, whose type codes differ from MariaDB's.
    LUMIVAULT_REQUIRE_FIXTURE(dir, "mysql-9.7.4-generated");
    const QString db = dir + QStringLiteral("/datadir/fixdb/");
    // The dictionary's codes: INT 4, VARCHAR 16, and the program's BLOB of that road, 165.
    auto table = myisamtest::MakeTable(
        QStringLiteral("t_myisam"), db + QStringLiteral("t_myisam.MYD"),
        {{"id", "int", 4, 11, 0, false}, {"v", "varchar", 16, 200}, {"b", "blob", 165, 65535}}, 255);
    // The collation argument is 255 here, not the 45 used for the MariaDB tables.
    ExpectRows(myisamtest::DecodeTable(*table, db + QStringLiteral("t_myisam.MYI"), kUtf8, true),
               dir + QStringLiteral("/expected/t_myisam.tsv"));
}

class MysqlJsonTables : public ::testing::TestWithParam<const char*> {};

TEST_P(MysqlJsonTables, ActualDecodesToTheExpectedText)
{
    const QString base = kMysqlJsonDir + QString::fromUtf8(GetParam());
    // Fails rather than skipping, so the absence of Debian's test data is reported instead of
    // passing unnoticed.
    if (!QFileInfo::exists(base + QStringLiteral(".MYD")))
        FAIL() << "Debian's mariadb-test-data is not installed (tools/setup installs it)";
    // MySQL 5.7: description VARCHAR(100), expected LONGTEXT, actual JSON; utf8mb4.
    auto table = myisamtest::MakeTable(
        QString::fromUtf8(GetParam()), base + QStringLiteral(".MYD"),
        {{"description", "varchar", 15, 400}, {"expected", "longtext", 251, 65535}, {"actual", "json", 245, 65535}},
        kUtf8mb4GeneralCi);
    const myisamtest::Decoded d = myisamtest::DecodeTable(*table, base + QStringLiteral(".MYI"), kUtf8);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    EXPECT_TRUE(d.damage.isEmpty());
    // The "_big" table holds a single row, and the other holds 100.
    ASSERT_EQ(d.rows.size(), QByteArray(GetParam()).endsWith("big") ? 1 : 100);
    for (const QList<RowValue>& row : d.rows) {
        // The binary JSON of "actual" must decode to text equal to the "expected" column. The
        // description cell names the failing row.
        ASSERT_EQ(row[2].kind, RowValue::Kind::Text) << row[2].Text().toStdString();
        EXPECT_EQ(row[2].Text().toStdString(), row[1].Text().toStdString()) << row[0].Text().toStdString();
    }
}

// The two table names from Debian's package, each also used as its test's name.
INSTANTIATE_TEST_SUITE_P(DebianTestData, MysqlJsonTables, ::testing::Values("mysql_json_test", "mysql_json_test_big"),
                         testsupport::NameIsParam());

} // namespace
