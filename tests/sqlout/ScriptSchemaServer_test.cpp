// The CREATE TABLE text, loaded into a real MariaDB server, gives back the table the records
// describe: for each case the server creates the original, the writer's text for hand-made records
// of it is loaded beside it, and both tables' SHOW CREATE TABLE must agree.

#if __has_include("tests/support/MariaDbServer.h")

#include "ScriptTestSupport.h"

#include "engine/SqlText.h"
#include "sqlout/ScriptText.h"
#include "tests/support/MariaDbServer.h"

#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

using namespace scripttest;

namespace {

// One round-trip case. label names the case in SCOPED_TRACE output, original is run as-is in
// database o, and build fills the hand-made records of the same table.
struct ServerCase {
    const char* label;
    const char* original;  // CREATE TABLE of table t, run in database o
    // Receives the table record AddTable made in database g. It must add the columns in the same
    // order as original, because AddKey names columns by their 1-based position in that order.
    std::function<void(TableInformation&)> build;
};

// SHOW CREATE TABLE up to what a save cannot know: the table's next AUTO_INCREMENT value.
QString Normalized(QString text)
{
    // Drops the table option ` AUTO_INCREMENT=<digits>` wherever it occurs, while the column
    // attribute `AUTO_INCREMENT`, which has no `=`, stays. For example, `) ENGINE=InnoDB
    // AUTO_INCREMENT=5 DEFAULT CHARSET` becomes `) ENGINE=InnoDB DEFAULT CHARSET`. Both sides go
    // through this, so two tables that differ only in their next counter value still compare
    // equal.
    text.remove(QRegularExpression(QStringLiteral(" AUTO_INCREMENT=\\d+")));
    return text;
}

// Each case's records mirror its original column by column. A key part is {ordinal, prefix}: for
// example, {1, 0} in "numbers" is id, the first column, and a prefix equal to the column's full
// length is written as no prefix at all.
const ServerCase kCases[] = {
    {"numbers",
     "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT, ti TINYINT NOT NULL DEFAULT -128, tu TINYINT UNSIGNED NOT NULL DEFAULT 255,"
     " si SMALLINT DEFAULT -1, mu MEDIUMINT UNSIGNED NOT NULL DEFAULT 16777215, bi BIGINT NOT NULL DEFAULT -9223372036854775808,"
     " bu BIGINT UNSIGNED DEFAULT 18446744073709551615, iz INT(5) UNSIGNED ZEROFILL DEFAULT 7, dc DECIMAL(10,2) NOT NULL DEFAULT 12.50,"
     " dn DECIMAL(30,10) DEFAULT NULL, f FLOAT DEFAULT 1.5, f2 FLOAT(7,3) DEFAULT NULL, d DOUBLE NOT NULL DEFAULT 0,"
     " b1 BIT(1) DEFAULT b'1', b9 BIT(9) NOT NULL DEFAULT b'100000001', y YEAR DEFAULT 2001, PRIMARY KEY (id))",
     [](TableInformation& t) {
         // The eleventh field is true only for id, the one AUTO_INCREMENT column. Its "NULL"
         // default sits on a NOT NULL column, and SHOW CREATE TABLE of the original prints no
         // DEFAULT for it.
         AddColumn(t, {"id", "int", 11, 0, "signed", false, "NULL", 0, {}, "", true});
         AddColumn(t, {"ti", "tinyint", 4, 0, "signed", false, "-128"});
         AddColumn(t, {"tu", "tinyint", 3, 0, "unsigned", false, "255"});
         AddColumn(t, {"si", "smallint", 6, 0, "signed", true, "-1"});
         AddColumn(t, {"mu", "mediumint", 8, 0, "unsigned", false, "16777215"});
         // The signed and unsigned BIGINT limits are kept as text, so they reach the writer
         // unchanged and are never parsed into a numeric type.
         AddColumn(t, {"bi", "bigint", 20, 0, "signed", false, "-9223372036854775808"});
         AddColumn(t, {"bu", "bigint", 20, 0, "unsigned", true, "18446744073709551615"});
         AddColumn(t, {"iz", "int", 5, 0, "unsigned zerofill", true, "7"});
         AddColumn(t, {"dc", "decimal", 10, 2, "signed", false, "12.50"});
         AddColumn(t, {"dn", "decimal", 30, 10, "signed", true, "NULL"});
         // f is a plain FLOAT in the original and f2 is FLOAT(7,3). Their records differ in
         // length, decimals and the eighth field, and the written types must still come out as the
         // two different declarations.
         AddColumn(t, {"f", "float", 12, 0, "signed", true, "1.5", 31});
         AddColumn(t, {"f2", "float", 7, 3, "signed", true, "NULL", 3});
         AddColumn(t, {"d", "double", 22, 0, "signed", false, "0", 31});
         AddColumn(t, {"b1", "bit", 1, 0, "", true, "1"});
         // b'100000001' is 256 + 1, so the recovered default is recorded as the decimal text
         // "257". By contrast, b1's b'1' is "1".
         AddColumn(t, {"b9", "bit", 9, 0, "", false, "257"});
         AddColumn(t, {"y", "year", 4, 0, "", true, "2001"});
         AddKey(t, "Primary Key", "PRIMARY", {{1, 0}});
     }},
    {"time and text",
     "CREATE TABLE t (d DATE DEFAULT '2001-02-03', dt DATETIME NOT NULL DEFAULT '0000-00-00 00:00:00', dt6 DATETIME(6) DEFAULT NULL,"
     " ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, ts3 TIMESTAMP(3) NULL DEFAULT '2020-01-01 00:00:00.500',"
     " tm TIME DEFAULT '-838:59:59', tm2 TIME(2) DEFAULT NULL, c1 CHAR(1) NOT NULL DEFAULT 'x', c CHAR(10) DEFAULT NULL,"
     " vc VARCHAR(20) NOT NULL DEFAULT '', vq VARCHAR(300) DEFAULT 'it''s \\\\ \"q\"', bn BINARY(4) DEFAULT NULL, vb VARBINARY(10) NOT NULL,"
     " tt TINYTEXT, tx TEXT NOT NULL, mt MEDIUMTEXT, lt LONGTEXT, tb TINYBLOB, bl BLOB, mb MEDIUMBLOB, lb LONGBLOB,"
     " e ENUM('a','b''c','d') NOT NULL DEFAULT 'b''c', s SET('x','y','z') DEFAULT 'x,z',"
     " g GEOMETRY DEFAULT NULL, pt POINT NOT NULL, cm INT COMMENT 'größe ''q''')",
     [](TableInformation& t) {
         // Temporal widths follow the printed value: 19 for "YYYY-MM-DD HH:MM:SS", plus one for
         // the point and one per fractional digit. So dt6 is 19 + 1 + 6 = 26 and ts3 is 19 + 1 + 3
         // = 23. For time, tm is 10 and tm2 is 10 + 1 + 2 = 13.
         AddColumn(t, {"d", "date", 10, 0, "", true, "2001-02-03"});
         AddColumn(t, {"dt", "datetime", 19, 0, "", false, "0000-00-00 00:00:00"});
         AddColumn(t, {"dt6", "datetime", 26, 6, "", true, "NULL", 6});
         // The default is recorded as the server reports it, in lower case with the ON UPDATE
         // clause inside the default text. The writer must emit it unquoted for the table to
         // match.
         AddColumn(t, {"ts", "timestamp", 19, 0, "", false, "current_timestamp() ON UPDATE current_timestamp()"});
         AddColumn(t, {"ts3", "timestamp", 23, 3, "", true, "2020-01-01 00:00:00.500", 3});
         AddColumn(t, {"tm", "time", 10, 0, "", true, "-838:59:59"});
         AddColumn(t, {"tm2", "time", 13, 2, "", true, "NULL", 2});
         AddColumn(t, {"c1", "char", 1, 0, "", false, "x"});
         AddColumn(t, {"c", "char", 10, 0, "", true, "NULL"});
         AddColumn(t, {"vc", "varchar", 20, 0, "", false, ""});
         AddColumn(t, {"vq", "varchar", 300, 0, "", true, "it's \\ \"q\""});
         AddColumn(t, {"bn", "binary", 4, 0, "", true, "NULL"});
         AddColumn(t, {"vb", "varbinary", 10, 0, "", false, "", 0x40});
         AddColumn(t, {"tt", "tinytext", 255, 0, "", true, "NULL"});
         AddColumn(t, {"tx", "text", 65535, 0, "", false, "", 0x40});
         AddColumn(t, {"mt", "mediumtext", 0, 0, "", true, "NULL"});
         AddColumn(t, {"lt", "longtext", 0, 0, "", true, "NULL"});
         AddColumn(t, {"tb", "tinyblob", 255, 0, "", true, "NULL"});
         AddColumn(t, {"bl", "blob", 65535, 0, "", true, "NULL"});
         AddColumn(t, {"mb", "mediumblob", 0, 0, "", true, "NULL"});
         AddColumn(t, {"lb", "longblob", 0, 0, "", true, "NULL"});
         // ENUM members and the default are held unescaped ("b'c"). The original doubles the
         // quote, so the two tables agree only if the writer re-escapes each member.
         AddColumn(t, {"e", "enum", 1, 0, "", false, "b'c", 0, {"a", "b'c", "d"}});
         AddColumn(t, {"s", "set", 1, 0, "", true, "x,z", 0, {"x", "y", "z"}});
         AddColumn(t, {"g", "geometry", 0, 0, "", true, "NULL"});
         AddColumn(t, {"pt", "point", 0, 0, "", false, "", 0x40});
         // The comment holds non-ASCII letters and a quote. The loaded text starts with SET NAMES
         // utf8mb4 so the letters survive the trip.
         AddColumn(t, {"cm", "int", 11, 0, "signed", true, "NULL", 0, {}, "größe 'q'"});
     }},
    {"keys",
     "CREATE TABLE t (a INT NOT NULL, b VARCHAR(40) NOT NULL, c TEXT, d CHAR(8) NOT NULL, p POINT NOT NULL, m MEDIUMTEXT,"
     " PRIMARY KEY (a, d), UNIQUE KEY ub (b), UNIQUE KEY ub5 (b(5), a), KEY kc (c(20)), KEY kd (d(3)), KEY ka (a),"
     " FULLTEXT KEY ft (c, m), SPATIAL KEY sp (p)) ENGINE=MyISAM",
     [](TableInformation& t) {
         // The engine is recorded in lower case while the original says MyISAM. The comparison
         // passes only if the writer prints the server's spelling.
         t.strEngine = QStringLiteral("myisam");
         AddColumn(t, {"a", "int", 11, 0, "signed", false, "", 0x40});
         AddColumn(t, {"b", "varchar", 40, 0, "", false, "", 0x40});
         AddColumn(t, {"c", "text", 65535, 0, "", true, "NULL"});
         AddColumn(t, {"d", "char", 8, 0, "", false, "", 0x40});
         AddColumn(t, {"p", "point", 0, 0, "", false, "", 0x40});
         AddColumn(t, {"m", "mediumtext", 0, 0, "", true, "NULL"});
         // d is CHAR(8), so its prefix of 8 is the full column and is written without a prefix, as
         // in PRIMARY KEY (a, d). By contrast, kd's {4, 3} must come out as d(3).
         AddKey(t, "Primary Key", "PRIMARY", {{1, 0}, {4, 8}});
         AddKey(t, "Unique Key", "ub", {{2, 40}});
         // b appears in two unique keys: the full column in ub and a 5-character prefix in ub5.
         // Each key has to keep its own prefix.
         AddKey(t, "Unique Key", "ub5", {{2, 5}, {1, 0}});
         AddKey(t, "Key", "kc", {{3, 20}});
         AddKey(t, "Key", "kd", {{4, 3}});
         AddKey(t, "Key", "ka", {{1, 0}});
         // Ordinals 3 and 6 are c and m. FULLTEXT and SPATIAL parts carry no prefix.
         AddKey(t, "FULLTEXT Key", "ft", {{3, 0}, {6, 0}});
         AddKey(t, "SPATIAL Key", "sp", {{5, 0}});
     }},
    {"partitions",
     "CREATE TABLE t (id INT NOT NULL, v VARCHAR(10) DEFAULT NULL, PRIMARY KEY (id)) ROW_FORMAT=DYNAMIC"
     " PARTITION BY RANGE (id) (PARTITION p0 VALUES LESS THAN (10) ENGINE = InnoDB, PARTITION `p;1` VALUES LESS THAN MAXVALUE ENGINE = InnoDB)",
     [](TableInformation& t) {
         AddColumn(t, {"id", "int", 11, 0, "signed", false, "", 0x40});
         AddColumn(t, {"v", "varchar", 10, 0, "", true, "NULL"});
         AddKey(t, "Primary Key", "PRIMARY", {{1, 0}});
         t.bDynamicRowFormat = 1;
         // The clause is held in the server's own form, with a leading blank and backquoted names.
         // p;1 puts a semicolon inside backquotes, which the writer must keep rather than treat as
         // the end of a statement.
         t.strPartitionText = QStringLiteral(" PARTITION BY RANGE (`id`)\n(PARTITION `p0` VALUES LESS THAN (10) ENGINE = InnoDB,\n"
                                             " PARTITION `p;1` VALUES LESS THAN MAXVALUE ENGINE = InnoDB)");
     }},
    {"character sets",
     "CREATE TABLE t (a VARCHAR(10) CHARACTER SET latin1 DEFAULT 'é', b CHAR(4) CHARACTER SET ucs2 COLLATE ucs2_general_ci NOT NULL,"
     " c TEXT COLLATE utf8mb4_unicode_ci, d VARCHAR(5) DEFAULT NULL, e ENUM('ä','ö') CHARACTER SET latin1 COLLATE latin1_bin DEFAULT 'ö')"
     " DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
     [](TableInformation& t) {
         // d declares no character set, so it takes the table's default. Its record therefore
         // carries the same collation number as the table, while the other columns carry their
         // own.
         t.nCollationId = 46;
         AddColumn(t, {"a", "varchar", 10, 0, "", true, "é", 0, {}, "", false, 8});
         AddColumn(t, {"b", "char", 4, 0, "", false, "", 0x40, {}, "", false, 35});
         AddColumn(t, {"c", "text", 65535, 0, "", true, "NULL", 0, {}, "", false, 224});
         AddColumn(t, {"d", "varchar", 5, 0, "", true, "NULL", 0, {}, "", false, 46});
         AddColumn(t, {"e", "enum", 1, 0, "", true, "ö", 0, {"ä", "ö"}, "", false, 47});
     }},
    {"generated columns, checks and options",
     "CREATE TABLE t (a INT NOT NULL, j LONGTEXT CHECK (json_valid(j)), g INT AS (a * 2) VIRTUAL, s VARCHAR(12) AS (CONCAT('x', a)) STORED,"
     " KEY k (a) USING BTREE COMMENT 'key note', CONSTRAINT c1 CHECK (a > 0)) ENGINE=MyISAM ROW_FORMAT=FIXED COMMENT='it''s a table' MAX_ROWS=1000"
     " PACK_KEYS=1 CHECKSUM=1 DELAY_KEY_WRITE=1",
     [](TableInformation& t) {
         t.strEngine = QStringLiteral("myisam");
         t.strEngineName = QStringLiteral("MyISAM");
         t.nRowFormat = 1;
         t.strComment = QStringLiteral("it's a table");
         t.nMaxRows = 1000;
         // The create options and row format are set as numbers. The only check of what they mean
         // is that the written text recreates MAX_ROWS, PACK_KEYS, CHECKSUM, DELAY_KEY_WRITE and
         // ROW_FORMAT=FIXED as the original has them.
         t.nCreateOptions = 1 | 2 | 32 | 64;
         // Table-level checks are two parallel lists, matched by index. Expressions are in the
         // backquoted form the server prints, not as typed in original.
         t.arrCheckNames = {QStringLiteral("c1")};
         t.arrCheckExprs = {QStringLiteral("`a` > 0")};
         AddColumn(t, {"a", "int", 11, 0, "signed", false, "", 0x40});
         // AddColumn returns the record it appended, so fields it takes no argument for can be set
         // afterwards. Here a column-level CHECK is set on j.
         AddColumn(t, {"j", "longtext", 0, 0, "", true, "NULL"})->strCheck = QStringLiteral("json_valid(`j`)");
         ColumnInformation* g = AddColumn(t, {"g", "int", 11, 0, "signed", true, "NULL"});
         g->strGenerated = QStringLiteral("`a` * 2");
         ColumnInformation* st = AddColumn(t, {"s", "varchar", 12, 0, "", true, "NULL"});
         st->strGenerated = QStringLiteral("concat('x',`a`)");
         // g has a generation expression only and comes out VIRTUAL. s also has bStoredGenerated
         // set and must come out STORED.
         st->bStoredGenerated = 1;
         AddKey(t, "Key", "k", {{1, 0}});
         // AddKey appended one part for k, so last() is that part. The index algorithm and the key
         // comment are read from it.
         t.arrKeys.last().nAlgorithm = 1;
         t.arrKeys.last().strComment = QStringLiteral("key note");
     }},
};

// One MariaDB server is shared by every test of the suite. It is started once in SetUpTestSuite
// and deleted in TearDownTestSuite.
class SchemaServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The object is created before the install check, so TearDownTestSuite deletes a valid
        // pointer even when no server could be found.
        server = new testsupport::MariaDbServer();
        QString why;
        // When no server is installed, the reason is stored and each test skips in SetUp instead
        // of failing.
        if (!testsupport::MariaDbServer::Installed(&why)) {
            skipReason = why;
            return;
        }
        // A start failure is only recorded here. SetUp then reports it as a failed assertion in
        // each test.
        if (!server->Start(&why))
            startFailure = why;
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << skipReason.toStdString();
        ASSERT_TRUE(startFailure.isEmpty()) << startFailure.toStdString();
        // These writer settings are global. They are set before each test to the same values
        // SchemaTextTest uses.
        theApp.m_nServerKind = 5;
        theApp.m_bSourceMariaDb = 1;
    }
    static testsupport::MariaDbServer* server;
    static QString skipReason;
    static QString startFailure;
};

testsupport::MariaDbServer* SchemaServerTest::server = nullptr;
QString SchemaServerTest::skipReason;
QString SchemaServerTest::startFailure;

TEST_F(SchemaServerTest, WrittenTableEqualsTheOriginal)
{
    // All cases run in one test. ASSERT_TRUE ends the whole test at the first case whose SQL
    // fails, so later cases are then not reached.
    for (const ServerCase& c : kCases) {
        SCOPED_TRACE(c.label);
        QString why;
        // Both databases are dropped and recreated for each case, so the previous case's t cannot
        // clash. The original table is created in o.
        ASSERT_TRUE(server->Exec(QStringLiteral("DROP DATABASE IF EXISTS o; DROP DATABASE IF EXISTS g; CREATE DATABASE o;"
                                                " CREATE DATABASE g; USE o; ")
                                     + QString::fromUtf8(c.original),
                                 &why))
            << why.toStdString();
        // A fresh writer and database record are built per case. The record is named g, the
        // database the written text is loaded into.
        MySqlRepair repair;
        MySqlInfo db;
        db.strName = QStringLiteral("g");
        TableInformation* table = AddTable(db, QStringLiteral("t"));
        c.build(*table);
        // The session SQL mode is replaced by NO_AUTO_VALUE_ON_ZERO alone, and the character set
        // is set to utf8mb4, before the writer's DROP/CREATE text runs in g.
        const QString text = QStringLiteral("SET NAMES utf8mb4; SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO'; USE g;")
            + repair.BuildCreateTableText(table);
        // On failure, the server's message and the full loaded text are printed.
        ASSERT_TRUE(server->Exec(text, &why)) << why.toStdString() << "\n" << text.toStdString();
        const QString original = server->ShowCreateTable(QStringLiteral("o"), QStringLiteral("t"));
        // Guards against ShowCreateTable returning an empty or unexpected text, which would
        // otherwise make the comparison below meaningless.
        ASSERT_TRUE(original.startsWith(QStringLiteral("CREATE TABLE `t`"))) << original.toStdString();
        // Differences other than the table's AUTO_INCREMENT counter fail the case, and the loaded
        // text is printed alongside.
        EXPECT_EQ(Normalized(server->ShowCreateTable(QStringLiteral("g"), QStringLiteral("t"))).toStdString(),
                  Normalized(original).toStdString())
            << text.toStdString();
    }
}

} // namespace

#endif
