// The classicmodels sample database as MySQL 5.6/5.7 and MariaDB 10.0/10.1 stored it: every row
// recovered equals the row loaded by the sample's own SQL.

#include "tests/innodb/InnoDbTestSupport.h"
#include "tests/support/TestNames.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace innodbtest;

namespace {

// The column definitions in Tables() and every MakeTable call below pass this as the character
// set.
constexpr quint64 kLatin1 = 8;

// One hand-written table definition. primaryKey ordinals are 1-based positions in columns:
// payments' {1, 4} and {2, 50} name customerNumber and checkNumber, which is why its keyNames
// reads "customerNumber,checkNumber".
struct TableCase {
    const char* name;
    std::vector<ColumnDef> columns;
    std::vector<std::pair<int, int>> primaryKey;  // (ordinal, key length)
    const char* keyNames;
};

// Covers five of the schema's tables. The second test reads all eight from the .frm files instead.
std::vector<TableCase> Tables()
{
    return {
        {"payments",
         {{"customerNumber", 3, 11, 0, false}, {"checkNumber", 15, 50, 0, false, "", kLatin1}, {"paymentDate", 14, 10, 0, false},
          {"amount", 246, 10, 2, false}},
         {{1, 4}, {2, 50}},
         "customerNumber,checkNumber"},
        {"orders",
         {{"orderNumber", 3, 11, 0, false}, {"orderDate", 14, 10, 0, false}, {"requiredDate", 14, 10, 0, false},
          {"shippedDate", 14, 10}, {"status", 15, 15, 0, false, "", kLatin1}, {"comments", 252, 65535, 0, true, "", kLatin1},
          {"customerNumber", 3, 11, 0, false}},
         {{1, 4}},
         "orderNumber"},
        {"customers",
         {{"customerNumber", 3, 11, 0, false}, {"customerName", 15, 50, 0, false, "", kLatin1},
          {"contactLastName", 15, 50, 0, false, "", kLatin1}, {"contactFirstName", 15, 50, 0, false, "", kLatin1},
          {"phone", 15, 50, 0, false, "", kLatin1}, {"addressLine1", 15, 50, 0, false, "", kLatin1},
          {"addressLine2", 15, 50, 0, true, "", kLatin1}, {"city", 15, 50, 0, false, "", kLatin1},
          {"state", 15, 50, 0, true, "", kLatin1}, {"postalCode", 15, 15, 0, true, "", kLatin1},
          {"country", 15, 50, 0, false, "", kLatin1}, {"salesRepEmployeeNumber", 3, 11}, {"creditLimit", 246, 10, 2}},
         {{1, 4}},
         "customerNumber"},
        {"products",
         {{"productCode", 15, 15, 0, false, "", kLatin1}, {"productName", 15, 70, 0, false, "", kLatin1},
          {"productLine", 15, 50, 0, false, "", kLatin1}, {"productScale", 15, 10, 0, false, "", kLatin1},
          {"productVendor", 15, 50, 0, false, "", kLatin1}, {"productDescription", 252, 65535, 0, false, "", kLatin1},
          {"quantityInStock", 2, 6, 0, false}, {"buyPrice", 246, 10, 2, false}, {"MSRP", 246, 10, 2, false}},
         {{1, 15}},
         "productCode"},
        {"productlines",
         {{"productLine", 15, 50, 0, false, "", kLatin1}, {"textDescription", 15, 4000, 0, true, "", kLatin1},
          {"htmlDescription", 250, 0, 0, true, "", kLatin1}, {"image", 165, 0, 0, true, "", 63}},
         {{1, 50}},
         "productLine"},
    };
}

// The rows of `insert into `name`(...) values (...),(...);` in the sample's SQL, and its column names.
std::vector<Row> SampleRows(const QByteArray& sql, const char* name, QList<QByteArray>* header)
{
    std::vector<Row> rows;
    // The double space after "insert" matches how the sample's SQL writes its statements. A table
    // with no such statement gives no rows, which the callers then fail on.
    const QByteArray head = QByteArray("insert  into `") + name + "`(";
    qsizetype i = sql.indexOf(head);
    if (i < 0)
        return rows;
    i += head.size();
    // The first ')' after the head closes the column list. The names are split on commas and have
    // their backticks removed, so header follows the SQL's column order.
    const qsizetype close = sql.indexOf(')', i);
    for (QByteArray c : sql.mid(i, close - i).split(','))
        header->append(c.replace('`', ""));
    // Adding 7 skips the characters of " values", leaving i at the first value list.
    i = sql.indexOf(" values", close) + 7;
    Row row;
    // Each character is handled by the branch it matches. '(' starts a row, ')' stores it, a quote
    // starts a string, separators and line breaks are skipped, and anything else is a bare token.
    while (i < sql.size()) {
        const char c = sql[i];
        // ';' ends this statement, so the insert statements of other tables are never read into
        // these rows.
        if (c == ';')
            break;
        if (c == '(' ) {
            row.clear();
            ++i;
        } else if (c == ')') {
            rows.push_back(row);
            ++i;
        } else if (c == '\'') {
            QByteArray v;
            for (++i; i < sql.size() && sql[i] != '\''; ++i) {
                if (sql[i] == '\\' && i + 1 < sql.size()) {
                    const char e = sql[++i];
                    v += e == 'n' ? '\n' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
                } else {
                    v += sql[i];
                }
            }
            // Steps over the closing quote.
            ++i;
            row.emplace_back(v);
        } else if (c == ',' || c == ' ' || c == '\n' || c == '\r') {
            ++i;
        } else {
            // A bare token runs to the next ',' or ')'. It is trimmed, so " 103 " becomes 103.
            // NULL becomes an empty optional, which keeps it apart from the quoted string 'NULL'.
            qsizetype end = i;
            while (end < sql.size() && sql[end] != ',' && sql[end] != ')')
                ++end;
            const QByteArray token = sql.mid(i, end - i).trimmed();
            if (token == "NULL")
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(token);
            // The ',' or ')' is left for the loop, and a ')' must be seen there to store the row.
            i = end;
        }
    }
    return rows;
}

// The fixture's sample SQL as UTF-8 (empty when unreadable).
QByteArray SampleSql(const QString& root)
{
    QFile file(root + QStringLiteral("/mysqlsampledatabase.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray sql = file.readAll();
    // The decode is made only to learn whether the bytes are valid UTF-8. Valid input is returned
    // as it stands; otherwise each byte is read as Latin-1, so a byte such as 0xE9 becomes two
    // UTF-8 bytes.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)utf8.decode(sql);
    // The sample's SQL file is Latin-1.
    return utf8.hasError() ? QString::fromLatin1(sql).toUtf8() : sql;
}

// The parameter is the fixture name. theApp is shared by every test, so SetUp puts its settings
// back before each one.
class ClassicModels : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        theApp.m_nServerKind = 5;
        // Fixtures whose name starts with "mariadb" are read as MariaDB data; the others are read
        // as MySQL.
        theApp.m_bSourceMariaDb = QByteArray(GetParam()).startsWith("mariadb") ? 1 : 0;
        theApp.m_bStopRequested = 0;
    }
    // Collects the log lines, so each test can search them for "damaged".
    LogRecorder log;
};

TEST_P(ClassicModels, EveryTableEqualsTheLoadedRows)
{
    QString why;
    // An empty root means the fixture could not be unpacked, and why carries the reason shown when
    // the test is skipped.
    const QString root = testsupport::UnpackFixture(QString::fromLatin1(GetParam()), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QByteArray sql = SampleSql(root);
    ASSERT_FALSE(sql.isEmpty());
    for (const TableCase& c : Tables()) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        auto table = MakeTable(name, root + QStringLiteral("/datadir/classicmodels/") + name + QStringLiteral(".ibd"), 3,
                               c.columns, kLatin1);
        AddKey(table.get(), "Primary Key", c.primaryKey);
        const std::vector<Row> mine = SaveRowsAsScript(table.get());
        QList<QByteArray> header;
        const std::vector<Row> expected = SampleRows(sql, c.name, &header);
        ASSERT_FALSE(expected.empty());
        // Adds everything logged so far to any failure reported for this table.
        SCOPED_TRACE(log.All().toStdString());
        ExpectSameRows(mine, VisibleColumns(), expected, header, c.keyNames);
    }
    // Checked once, after all five tables, so a damaged record in any of them fails the test.
    EXPECT_FALSE(log.All().contains(QStringLiteral("damaged"))) << log.All().toStdString();
}

// The same with the definitions read from the folder's .frm files.
TEST_P(ClassicModels, EveryTableEqualsTheLoadedRowsWithItsOwnDefinitions)
{
    QString why;
    const QString root = testsupport::UnpackFixture(QString::fromLatin1(GetParam()), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QByteArray sql = SampleSql(root);
    ASSERT_FALSE(sql.isEmpty());
    MySqlRepair& engine = *theApp.m_pRepair;
    // Fills engine.m_listDatabases from the .frm files of the folder.
    ReadDatabaseDefinitions(root + QStringLiteral("/datadir/classicmodels/"));
    ASSERT_EQ(engine.m_listDatabases.size(), 1u);
    int tables = 0;
    for (const auto& t : engine.m_listDatabases.front()->listTables) {
        SCOPED_TRACE(t->strName.toStdString());
        QList<QByteArray> header;
        // The table's name, taken from its .frm, selects its insert statement in the sample's SQL.
        const std::vector<Row> expected = SampleRows(sql, t->strName.toLatin1().constData(), &header);
        ASSERT_FALSE(expected.empty());
        const std::vector<Row> mine = SaveRowsAsScript(t.get());
        QStringList key;
        // Read after SaveRowsAsScript for this table, so m_arrColumns holds this table's columns.
        // The key names keep the order found there.
        for (const tempColInfo& c : engine.m_arrColumns)
            if (c.bKeyColumn)
                key << c.strName;
        ExpectSameRows(mine, VisibleColumns(), expected, header, key.join(QLatin1Char(',')).toLatin1().constData());
        ++tables;
    }
    // Expects eight tables, each with rows in the sample's SQL.
    EXPECT_EQ(tables, 8);
    EXPECT_FALSE(log.All().contains(QStringLiteral("damaged"))) << log.All().toStdString();
    // Clears the recovered databases from the shared engine, so the next fixture's
    // ReadDatabaseDefinitions starts empty.
    engine.ResetRecoveredData();
}

// NameIsParam names each instance after its fixture.
INSTANTIATE_TEST_SUITE_P(Servers, ClassicModels,
                         ::testing::Values("mysql-5.6.34-hhorak-classicmodels", "mysql-5.7.17-hhorak-classicmodels",
                                           "mariadb-10.0.28-hhorak-classicmodels", "mariadb-10.1.21-hhorak-classicmodels"),
                         testsupport::NameIsParam());

} // namespace

// MySQL 5.0 and 5.1 kept these tables in ibdata1, which the fixtures lack: every definition is
// read from its .frm, and every table says its data is missing instead of giving rows.
TEST(ClassicModelsWithoutIbdata1, EveryDefinitionIsReadAndTheMissingDataIsSaid)
{
    // A fixture that cannot be unpacked skips the whole test, including the fixture not yet tried.
    for (const char* fixture : {"mysql-5.0.95-hhorak-classicmodels", "mysql-5.1.73-hhorak-classicmodels"}) {
        SCOPED_TRACE(fixture);
        QString why;
        const QString root = testsupport::UnpackFixture(QString::fromLatin1(fixture), &why);
        if (root.isEmpty())
            GTEST_SKIP() << why.toStdString();
        theApp.m_nServerKind = 5;
        theApp.m_bSourceMariaDb = 0;
        LogRecorder log;
        theApp.m_pRepair->m_strIbdataPath = root + QStringLiteral("/datadir/ibdata1");  // where the readers look for it
        ReadDatabaseDefinitions(root + QStringLiteral("/datadir/classicmodels/"));
        MySqlRepair& engine = *theApp.m_pRepair;
        ASSERT_EQ(engine.m_listDatabases.size(), 1u);
        int tables = 0;
        for (const auto& t : engine.m_listDatabases.front()->listTables) {
            SCOPED_TRACE(t->strName.toStdString());
            // The definition alone must yield columns even though no data can be read.
            EXPECT_GT(t->nColumnCount, 0);
            EXPECT_TRUE(SaveRowsAsScript(t.get()).empty());
            EXPECT_EQ(t->nSaveOutcome, TableOutcome::Failed);
            // The problems are joined with ';' so the phrase can be found in any of them.
            EXPECT_TRUE(t->arrSaveProblems.join(QLatin1Char(';')).contains(QStringLiteral("ibdata1 is not present")))
                << t->arrSaveProblems.join(QLatin1Char(';')).toStdString();
            ++tables;
        }
        EXPECT_EQ(tables, 8);
        // Both resets are needed: without them the next fixture would see this fixture's tables
        // and ibdata1 path.
        engine.ResetRecoveredData();
        engine.m_strIbdataPath.clear();
    }
}
