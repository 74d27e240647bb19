// A real MariaDB 10.11 writes tables from known SQL; the rows decoded from its data folder equal
// the rows it returns itself, and the INSERT statements written for them load into a fresh server
// and give the same rows back.

#include "tests/innodb/InnoDbTestSupport.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ScriptSave.h"

#include <QDirIterator>

#include <gtest/gtest.h>

using namespace innodbtest;

namespace {

// Character set numbers handed to the column specs below; kUtf8mb4Bin goes only to the JSON column
// js, and kBinary to the binary, blob and geometry columns.
constexpr quint64 kLatin1 = 8;
constexpr quint64 kUtf8mb3 = 33;
constexpr quint64 kUcs2 = 35;
constexpr quint64 kUtf8mb4 = 45;
constexpr quint64 kUtf8mb4Bin = 46;
constexpr quint64 kUtf16 = 54;
constexpr quint64 kBinary = 63;

// Column list shared by types_dynamic, types_compact and types_redundant. Each column must line
// up, in order, with one entry of TypesSpecs and with one value of each row in kTypesRows, or the
// CREATE, the INSERT or the comparison goes wrong.
const char* const kTypesColumns =
    "id INT NOT NULL PRIMARY KEY, ti TINYINT, uti TINYINT UNSIGNED, si SMALLINT, usi SMALLINT UNSIGNED, "
    "mi MEDIUMINT, umi MEDIUMINT UNSIGNED, i INT, ui INT UNSIGNED, bi BIGINT, ubi BIGINT UNSIGNED, "
    "d1 DECIMAL(65,30), d2 DECIMAL(10,0) UNSIGNED, f FLOAT, db DOUBLE, b1 BIT(1), b64 BIT(64), "
    "dt DATE, tm TIME, tm6 TIME(6), dtt DATETIME(6), dt0 DATETIME, ts TIMESTAMP(3) NULL DEFAULT NULL, yr YEAR, "
    "ch CHAR(5) CHARACTER SET latin1, chu CHAR(20), vc VARCHAR(255), vlong VARCHAR(10000), bn BINARY(3), "
    "vb VARBINARY(300), e ENUM('x','y'), st SET('p','q','r'), tt TINYTEXT, tx TEXT, mt MEDIUMTEXT, lt LONGTEXT, "
    "tb TINYBLOB, bl BLOB, mb MEDIUMBLOB, lb LONGBLOB, g GEOMETRY, js JSON, u8 VARCHAR(20) CHARACTER SET utf8mb3, "
    "uc CHAR(4) CHARACTER SET ucs2, u16 VARCHAR(10) CHARACTER SET utf16";

// Hand-written definitions for the types tables, one per column of kTypesColumns and in the same
// order. The entries mirror the SQL: d1 carries 65 and 30 as in DECIMAL(65,30), the fifth entry is
// false only for the NOT NULL id, unsigned columns carry "unsigned", and e and st carry their
// members x,y and p,q,r.
std::vector<ColumnDef> TypesSpecs()
{
    return {
        {"id", 3, 11, 0, false}, {"ti", 1, 4}, {"uti", 1, 3, 0, true, "unsigned"}, {"si", 2, 6},
        {"usi", 2, 5, 0, true, "unsigned"}, {"mi", 9, 9}, {"umi", 9, 8, 0, true, "unsigned"}, {"i", 3, 11},
        {"ui", 3, 10, 0, true, "unsigned"}, {"bi", 8, 20}, {"ubi", 8, 20, 0, true, "unsigned"}, {"d1", 246, 65, 30},
        {"d2", 246, 10, 0, true, "unsigned"}, {"f", 4, 12}, {"db", 5, 22}, {"b1", 16, 1}, {"b64", 16, 64},
        {"dt", 14, 10}, {"tm", 19, 10}, {"tm6", 19, 17}, {"dtt", 18, 26}, {"dt0", 18, 19}, {"ts", 17, 23}, {"yr", 13, 4},
        {"ch", 254, 5, 0, true, "", kLatin1}, {"chu", 254, 20, 0, true, "", kUtf8mb4},
        {"vc", 15, 255, 0, true, "", kUtf8mb4}, {"vlong", 15, 10000, 0, true, "", kUtf8mb4},
        {"bn", 161, 3, 0, true, "", kBinary}, {"vb", 162, 300, 0, true, "", kBinary},
        {"e", 247, 1, 0, true, "", kUtf8mb4, {"x", "y"}}, {"st", 248, 1, 0, true, "", kUtf8mb4, {"p", "q", "r"}},
        {"tt", 249, 255, 0, true, "", kUtf8mb4}, {"tx", 252, 65535, 0, true, "", kUtf8mb4},
        {"mt", 250, 0, 0, true, "", kUtf8mb4}, {"lt", 251, 0, 0, true, "", kUtf8mb4}, {"tb", 164, 255, 0, true, "", kBinary},
        {"bl", 163, 65535, 0, true, "", kBinary}, {"mb", 165, 0, 0, true, "", kBinary}, {"lb", 166, 0, 0, true, "", kBinary},
        {"g", 167, 0, 0, true, "", kBinary}, {"js", 251, 0, 0, true, "", kUtf8mb4Bin},
        {"u8", 15, 20, 0, true, "", kUtf8mb3}, {"uc", 254, 4, 0, true, "", kUcs2}, {"u16", 15, 10, 0, true, "", kUtf16},
    };
}

// Five rows: 1 holds each column's largest values, 2 the smallest and empty ones (including a zero
// datetime), 3 NULL in every column but id, 4 small and padded values such as trailing blanks, and
// 5 long values built with REPEAT so text and blobs run to many kilobytes.
const char* const kTypesRows =
    "(1, 127, 255, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295, 9223372036854775807, "
    " 18446744073709551615, 99999999999999999999999999999999999.999999999999999999999999999999, 9999999999, 1.5, "
    " 1.7976931348623157e308, b'1', b'1111111111111111111111111111111111111111111111111111111111111111', "
    " '9999-12-31', '838:59:59', '838:59:59.999999', '9999-12-31 23:59:59.999999', '9999-12-31 23:59:59', "
    " '2038-01-19 03:14:07.999', 2155, 'abc\\'d', 'ünï😀', 'quote\" back\\\\ tab\\t nl\\n', REPEAT('ab', 4000), "
    " x'000102', x'00ff00', 'y', 'p,q,r', 'tiny', 'text', 'medium', 'long', x'00', x'01', x'02', x'03', "
    " ST_GeomFromText('POINT(1 2)'), '{\"a\": [1, 2]}', 'mb3 ü', 'ab', 'ü16'),"
    "(2, -128, 0, -32768, 0, -8388608, 0, -2147483648, 0, -9223372036854775808, 0, "
    " -99999999999999999999999999999999999.999999999999999999999999999999, 0, -1e10, -2.25e-300, b'0', b'0', "
    " '1000-01-01', '-838:59:59', '-838:59:59.999999', '1000-01-01 00:00:00.000000', '0000-00-00 00:00:00', "
    " '1970-01-01 00:00:01.000', 1901, '', '', '', '', x'000000', x'', 'x', '', '', '', '', '', x'', x'', x'', x'', "
    " ST_GeomFromText('LINESTRING(0 0, 1 1, 2 2)'), '[]', '', '', ''),"
    "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    " NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
    "(4, 0, 1, -1, 1, -1, 1, -1, 1, -1, 1, 0.000000000000000000000000000001, 1, 0.00001, 0.1, b'1', b'101', "
    " '2024-02-29', '-00:00:01', '-00:00:00.000001', '2024-02-29 12:34:56.5', '2000-01-01 00:00:00', "
    " '2024-02-29 12:34:56.789', 0, 'a  ', 'x ', 'trailing  ', '日本語テキスト', x'616263', x'7a', NULL, 'q', "
    " 'ünïcødé', 'ünï', 'x', 'y', x'ff', x'fe', x'fd', x'fc', NULL, '{}', 'mb3', 'Z', 'Zz'),"
    "(5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 123.456, 7, -0.25, 123456789.123456789, b'0', b'1000000000000000000000000000000000000000000000000000000000000000', "
    " '2000-02-29', '12:00:00', '01:02:03.000004', '2000-02-29 00:00:00.000001', '1999-12-31 23:59:59', "
    " '2000-01-01 00:00:00.001', 1999, 'z', 'y', 'v', REPEAT('ünï😀', 2000), x'ffffff', REPEAT(x'aa', 300), 'x', 'p,r', "
    " REPEAT('t', 255), REPEAT('Text off page. ', 4000), REPEAT('Medium ', 20000), REPEAT('Long ', 70000), "
    " REPEAT(x'bb', 255), REPEAT(x'0123456789', 12000), REPEAT(x'fedcba', 40000), REPEAT(x'00ff', 150000), "
    " ST_GeomFromText('POLYGON((0 0, 10 0, 10 10, 0 10, 0 0))'), CONCAT('{\"big\": \"', REPEAT('j', 20000), '\"}'), "
    " REPEAT('ü', 20), 'wxyz', REPEAT('ü', 10))";

// Comma-separated names in definition order, used as the SELECT list so the server's columns line
// up with the decoded ones.
QString Columns(const std::vector<ColumnDef>& columnDefs)
{
    QStringList names;
    for (const ColumnDef& c : columnDefs)
        names << QString::fromUtf8(c.name);
    return names.join(QStringLiteral(", "));
}

// Writes the server's batch output into a fresh work folder behind a first line "header", then
// reads the file back with ReadTsv so it can be compared with decoded rows.
std::vector<Row> ParseBatch(const QByteArray& text)
{
    const QString path = testsupport::FreshWorkFolder(QStringLiteral("batch")) + QStringLiteral("/rows.tsv");
    testsupport::WriteFile(path, "header\n" + text);
    return ReadTsv(path);
}

// One table decoded with hand-written definitions. keys holds each index as a kind name and a list
// of (1-based column position, length) pairs: prefix_pk's {1, 10}, {3, 12} match PRIMARY KEY
// (name(10), body(12)), and uniq's {2, 10}, {1, 4} follow UNIQUE KEY u (b, a).
struct RoundTripTable {
    QString name;
    std::vector<ColumnDef> columnDefs;
    std::vector<std::pair<const char*, std::vector<std::pair<int, int>>>> keys;
    const char* keyColumns;  // for matching rows
    // Bit widths by column name for the BIT columns, handed on to ExpectSameRows.
    std::map<QString, int> bits;
    // Set for a table in the system tablespace; its data file is then ibdata1 instead of
    // <name>.ibd.
    bool ibdata = false;
    // Partition suffixes; each becomes a data file <name>#P#<suffix>.ibd in the rt folder.
    QStringList partitions;
};

// time_zone '+00:00' makes a TIMESTAMP show the value as stored, and ORDER BY the key columns
// fixes the row order, so the two servers' outputs at the end can be compared byte for byte.
QString SelectOrdered(const RoundTripTable& t)
{
    return QStringLiteral("SET time_zone='+00:00'; SELECT %1 FROM rt.%2 ORDER BY %3")
        .arg(Columns(t.columnDefs), t.name, QString::fromLatin1(t.keyColumns));
}

class ServerRoundTrip : public MariaDbRowsTest {};

TEST_F(ServerRoundTrip, DecodedRowsEqualTheServersAndTheScriptLoadsBack)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    QStringList sql;
    // The empty sql_mode lets the zero datetime of types row 2 load, and the UTC time zone keeps
    // ts as written.
    sql << QStringLiteral("SET sql_mode=''; SET innodb_strict_mode=OFF; SET time_zone='+00:00'; CREATE DATABASE rt; USE rt;");
    // The same columns and rows once per row format, so each record layout is decoded against
    // identical values; types_%1 takes the lower-case format name.
    for (const char* format : {"DYNAMIC", "COMPACT", "REDUNDANT"})
        sql << QStringLiteral("CREATE TABLE types_%1 (%2) ROW_FORMAT=%3; INSERT INTO types_%1 VALUES %4;")
                   .arg(QString::fromLatin1(format).toLower(), QString::fromLatin1(kTypesColumns), QString::fromLatin1(format),
                        QString::fromUtf8(kTypesRows));
    // Each further table covers one layout: prefix keys, tables without a primary key and with
    // deleted rows, a table whose only key is unique, composite and long keys, subpartitions,
    // instant ADD and DROP COLUMN with rows written before and after each change, generated
    // columns, and a table put in ibdata1 by turning innodb_file_per_table off around its CREATE.
    // max_recursive_iterations is raised so the recursive inserts of up to 30000 rows run in full.
    sql << QStringLiteral(
        "SET SESSION max_recursive_iterations = 1000000;"
        "CREATE TABLE prefix_pk (name VARCHAR(100) NOT NULL, a INT, body TEXT NOT NULL, tail VARCHAR(5), "
        "  PRIMARY KEY (name(10), body(12))) ROW_FORMAT=DYNAMIC;"
        "INSERT INTO prefix_pk WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 300) "
        "  SELECT CONCAT(LPAD(n, 10, '0'), REPEAT('-', n % 90)), n, CONCAT('body ', LPAD(n, 7, '0'), REPEAT('b', n * 37)), "
        "  IF(n % 3 = 0, NULL, 'end') FROM s;"
        "CREATE TABLE no_pk (n INT, s VARCHAR(50), d DECIMAL(8,3)) ROW_FORMAT=COMPACT;"
        "INSERT INTO no_pk WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 3000) "
        "  SELECT n, CONCAT('r', n), n / 7 FROM s; DELETE FROM no_pk WHERE n % 7 = 0;"
        "CREATE TABLE no_pk_redundant (n INT, s VARCHAR(50), d DECIMAL(8,3), t TEXT) ROW_FORMAT=REDUNDANT;"
        "INSERT INTO no_pk_redundant WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 3000) "
        "  SELECT n, CONCAT('r', n, 'ü'), n / 7, IF(n % 500 = 0, REPEAT('ünï', 3000), IF(n % 3 = 0, NULL, 'short')) FROM s;"
        "DELETE FROM no_pk_redundant WHERE n % 7 = 0;"
        "CREATE TABLE uniq (a INT NOT NULL, b VARCHAR(10) NOT NULL, c INT, UNIQUE KEY u (b, a));"
        "INSERT INTO uniq VALUES (1, 'x', 10), (2, 'x', 20), (1, 'y', NULL);"
        "CREATE TABLE composite (k VARCHAR(20) NOT NULL, t DATETIME(6) NOT NULL, v INT, PRIMARY KEY (k, t));"
        "INSERT INTO composite VALUES ('a', '2020-01-01 00:00:00.000001', 1), ('a', '2020-01-01 00:00:00.000002', 2), "
        "  ('b', '1999-12-31 23:59:59.999999', 3);"
        "CREATE TABLE deep (k VARCHAR(200) NOT NULL PRIMARY KEY, n INT NOT NULL, pad VARCHAR(200));"
        "INSERT INTO deep WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 30000) "
        "  SELECT CONCAT(REPEAT('k', 150), LPAD(n, 8, '0')), n, REPEAT('p', n % 200) FROM s;"
        "DELETE FROM deep WHERE n % 1000 = 0;"
        "CREATE TABLE part (id INT NOT NULL, k INT NOT NULL, v VARCHAR(20), PRIMARY KEY (id, k)) "
        "  PARTITION BY RANGE (id) SUBPARTITION BY HASH (k) SUBPARTITIONS 2 "
        "  (PARTITION p0 VALUES LESS THAN (100), PARTITION p1 VALUES LESS THAN MAXVALUE);"
        "INSERT INTO part VALUES (1, 1, 'a'), (1, 2, 'b'), (150, 3, 'c'), (150, 4, NULL), (99, 5, 'e');"
        "CREATE TABLE inst_add (id INT PRIMARY KEY, a VARCHAR(10)) ROW_FORMAT=COMPACT;"
        "INSERT INTO inst_add VALUES (1, 'one'), (2, NULL);"
        "ALTER TABLE inst_add ADD COLUMN n INT, ADD COLUMN t TEXT DEFAULT 'dflt text', "
        "  ADD COLUMN d DATETIME(6) NOT NULL DEFAULT '2020-01-01 00:00:00.5', ALGORITHM=INSTANT;"
        "INSERT INTO inst_add VALUES (3, 'three', 3, REPEAT('t', 20000), '2021-02-03 04:05:06.7');"
        "CREATE TABLE inst_drop (id INT PRIMARY KEY, a INT, b VARCHAR(20), c CHAR(3)) ROW_FORMAT=DYNAMIC;"
        "INSERT INTO inst_drop VALUES (1, 10, 'bee', 'cc1'), (2, NULL, NULL, NULL);"
        "ALTER TABLE inst_drop DROP COLUMN b, ALGORITHM=INSTANT;"
        "INSERT INTO inst_drop VALUES (3, 30, 'cc3');"
        "ALTER TABLE inst_drop ADD COLUMN e VARCHAR(5) DEFAULT 'eee' FIRST, ALGORITHM=INSTANT;"
        "INSERT INTO inst_drop VALUES ('e4', 4, 40, 'cc4');"
        "CREATE TABLE inst_redundant (id INT PRIMARY KEY, a INT, b VARCHAR(20), c CHAR(3)) ROW_FORMAT=REDUNDANT;"
        "INSERT INTO inst_redundant VALUES (1, 10, 'bee', 'cc1'), (2, NULL, NULL, NULL);"
        "ALTER TABLE inst_redundant ADD COLUMN t TEXT DEFAULT 'dflt text', ADD COLUMN n INT DEFAULT 7, ALGORITHM=INSTANT;"
        "INSERT INTO inst_redundant VALUES (3, 30, 'b3', 'cc3', REPEAT('t', 20000), 3);"
        "ALTER TABLE inst_redundant DROP COLUMN b, ALGORITHM=INSTANT;"
        "INSERT INTO inst_redundant VALUES (4, 40, 'cc4', 'four', 4);"
        "ALTER TABLE inst_redundant ADD COLUMN e VARCHAR(5) DEFAULT 'eee' FIRST, ALGORITHM=INSTANT;"
        "INSERT INTO inst_redundant VALUES ('e5', 5, 50, 'cc5', NULL, NULL);"
        "CREATE TABLE generated (id INT PRIMARY KEY, a INT, v INT AS (a * 2) VIRTUAL, s VARCHAR(20) AS (CONCAT('s', a)) "
        "  STORED, b VARCHAR(10));"
        "INSERT INTO generated (id, a, b) VALUES (1, 5, 'x'), (2, NULL, NULL);"
        "SET GLOBAL innodb_file_per_table = OFF;"
        "CREATE TABLE in_ibdata (id INT PRIMARY KEY, v VARCHAR(30), t TEXT) ROW_FORMAT=DYNAMIC;"
        "INSERT INTO in_ibdata VALUES (1, 'in system tablespace', REPEAT('x', 30000)), (2, 'second', NULL);"
        "SET GLOBAL innodb_file_per_table = ON;");
    // The statements run as one batch joined by newlines; on failure why carries the server's
    // message.
    ASSERT_TRUE(server.Exec(sql.join(QLatin1Char('\n')), &why)) << why.toStdString();

    std::vector<RoundTripTable> tables;
    // The three types tables differ only in name; each keys on id with length 4 and reports b1 and
    // b64 with widths 1 and 64.
    for (const char* format : {"types_dynamic", "types_compact", "types_redundant"})
        tables.push_back({QString::fromLatin1(format), TypesSpecs(), {{"Primary Key", {{1, 4}}}}, "id",
                          {{QStringLiteral("b1"), 1}, {QStringLiteral("b64"), 64}}});
    // prefix_pk rows are matched on a, which holds the counter n and so differs per row, instead
    // of on the prefixed key.
    tables.push_back({QStringLiteral("prefix_pk"),
                      {{"name", 15, 100, 0, false, "", kUtf8mb4}, {"a", 3, 11}, {"body", 252, 65535, 0, false, "", kUtf8mb4},
                       {"tail", 15, 5, 0, true, "", kUtf8mb4}},
                      {{"Primary Key", {{1, 10}, {3, 12}}}},
                      "a"});
    // no_pk and no_pk_redundant get no keys and are matched on n; rows with n a multiple of 7 were
    // deleted and must not come back.
    tables.push_back({QStringLiteral("no_pk"), {{"n", 3, 11}, {"s", 15, 200, 0, true, "", kUtf8mb4}, {"d", 246, 8, 3}}, {}, "n"});
    tables.push_back({QStringLiteral("no_pk_redundant"),
                      {{"n", 3, 11}, {"s", 15, 50, 0, true, "", kUtf8mb4}, {"d", 246, 8, 3}, {"t", 252, 65535, 0, true, "", kUtf8mb4}},
                      {},
                      "n"});
    // Rows are matched on a and b together because a alone repeats: 1 appears twice.
    tables.push_back({QStringLiteral("uniq"),
                      {{"a", 3, 11, 0, false}, {"b", 15, 10, 0, false, "", kUtf8mb4}, {"c", 3, 11}},
                      {{"Unique Key", {{2, 10}, {1, 4}}}},
                      "a,b"});
    // t is DATETIME(6), given key length 8; rows are matched on k and t because k repeats.
    tables.push_back({QStringLiteral("composite"),
                      {{"k", 15, 20, 0, false, "", kUtf8mb4}, {"t", 18, 26, 0, false}, {"v", 3, 11}},
                      {{"Primary Key", {{1, 20}, {2, 8}}}},
                      "k,t"});
    // 30000 keys of 158 characters (150 k plus 8 digits) fill many pages; the deleted multiples of
    // 1000 must not appear.
    tables.push_back({QStringLiteral("deep"),
                      {{"k", 15, 200, 0, false, "", kUtf8mb4}, {"n", 3, 11, 0, false}, {"pad", 15, 200, 0, true, "", kUtf8mb4}},
                      {{"Primary Key", {{1, 200}}}},
                      "n"});
    // Rows 1 and 2 were written before the instant ADD COLUMN, so their n, t and d come from the
    // column defaults, while row 3 carries its own values, with a 20000-character t.
    tables.push_back({QStringLiteral("inst_add"),
                      {{"id", 3, 11, 0, false}, {"a", 15, 10, 0, true, "", kUtf8mb4}, {"n", 3, 11},
                       {"t", 252, 65535, 0, true, "", kUtf8mb4}, {"d", 18, 26, 0, false}},
                      {{"Primary Key", {{1, 4}}}},
                      "id"});
    // The definitions describe the final layout: e added FIRST and b dropped, so id is the second
    // column and the key points at position 2. Rows 1 and 2 predate the drop, row 3 the addition
    // of e.
    tables.push_back({QStringLiteral("inst_drop"),
                      {{"e", 15, 5, 0, true, "", kUtf8mb4}, {"id", 3, 11, 0, false}, {"a", 3, 11},
                       {"c", 254, 3, 0, true, "", kUtf8mb4}},
                      {{"Primary Key", {{2, 4}}}},
                      "id"});
    // The same instant changes on REDUNDANT records with t and n added first; rows 1 and 2 predate
    // every ALTER, and row 3 still held b when written.
    tables.push_back({QStringLiteral("inst_redundant"),
                      {{"e", 15, 5, 0, true, "", kUtf8mb4}, {"id", 3, 11, 0, false}, {"a", 3, 11},
                       {"c", 254, 3, 0, true, "", kUtf8mb4}, {"t", 252, 65535, 0, true, "", kUtf8mb4}, {"n", 3, 11}},
                      {{"Primary Key", {{2, 4}}}},
                      "id"});
    RoundTripTable part{QStringLiteral("part"),
                        {{"id", 3, 11, 0, false}, {"k", 3, 11, 0, false}, {"v", 15, 20, 0, true, "", kUtf8mb4}},
                        {{"Primary Key", {{1, 4}, {2, 4}}}},
                        "id,k"};
    // The four subpartition files, p0 and p1 each hashed into two, are added as the table's data
    // files.
    part.partitions = {"p0#SP#p0sp0", "p0#SP#p0sp1", "p1#SP#p1sp0", "p1#SP#p1sp1"};
    tables.push_back(part);
    RoundTripTable ibdata{QStringLiteral("in_ibdata"),
                          {{"id", 3, 11, 0, false}, {"v", 15, 30, 0, true, "", kUtf8mb4}, {"t", 252, 65535, 0, true, "", kUtf8mb4}},
                          {{"Primary Key", {{1, 4}}}},
                          "id"};
    // in_ibdata is read from ibdata1, where a clustered index root must be found below.
    ibdata.ibdata = true;
    tables.push_back(ibdata);

    // Expected rows and each CREATE TABLE are fetched while the server runs; the CREATE statements
    // later build the fresh server's tables.
    std::map<QString, QByteArray> serverRows;
    std::map<QString, QString> createStatements;
    for (const RoundTripTable& t : tables) {
        serverRows[t.name] = server.QueryBytes(SelectOrdered(t), &why);
        createStatements[t.name] = server.ShowCreateTable(QStringLiteral("rt"), t.name);
    }
    // Every column the server shows, for the pass with the folder's own definitions.
    std::map<QString, QByteArray> allColumns;
    QStringList allNames;
    for (const RoundTripTable& t : tables)
        allNames << t.name;
    // generated has no hand-written definition, so it takes part only in the pass with the
    // folder's own definitions.
    allNames << QStringLiteral("generated");
    for (const QString& name : allNames)
        allColumns[name] = server.QueryBytes(QStringLiteral("SET time_zone='+00:00'; SELECT * FROM rt.%1").arg(name), &why);
    // The server's column order for generated, virtual v included, checked against a fixed list
    // after the second pass.
    const QString generatedHeader = server.Query(
        QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION SEPARATOR ',') FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = 'rt' AND TABLE_NAME = 'generated'")).trimmed();
    // The data folder is decoded only after the server has stopped.
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    const QString folder = server.DataDir() + QStringLiteral("/rt/");
    const QString ibdataPath = server.DataDir() + QStringLiteral("/ibdata1");
    // Both the first pass (for in_ibdata) and the definitions pass need the ibdata1 path; it is
    // cleared after the second pass.
    theApp.m_pRepair->m_strIbdataPath = ibdataPath;
    QByteArray allInserts;
    for (const RoundTripTable& t : tables) {
        SCOPED_TRACE(t.name.toStdString());
        // A table in ibdata1 gets ibdata1 as its file, the others <name>.ibd in the rt folder.
        auto table = MakeTable(t.name, t.ibdata ? ibdataPath : folder + t.name + QStringLiteral(".ibd"), 3, t.columnDefs);
        table->strDatabase = QStringLiteral("rt");
        for (const auto& [kind, parts] : t.keys)
            AddKey(table.get(), kind, parts);
        for (const QString& p : t.partitions)
            table->arrDataFiles << folder + t.name + QStringLiteral("#P#") + p + QStringLiteral(".ibd");
        // A nonzero clustered index root must be found in ibdata1 before its rows are read.
        if (t.ibdata)
            ASSERT_NE(theApp.m_pRepair->FindClusteredIndexRoot(table.get()), 0u);
        QByteArray script;
        // The decoded rows and their INSERT script; every table's script gathers into allInserts
        // for the fresh server.
        const std::vector<Row> mine = SaveRowsAsScript(table.get(), &script);
        allInserts += script;
        QList<QByteArray> header;
        for (const ColumnDef& c : t.columnDefs)
            header << QByteArray(c.name);
        const std::vector<Row> expected = ParseBatch(serverRows[t.name]);
        // An empty server result would let the comparison pass with nothing compared.
        ASSERT_FALSE(expected.empty());
        ExpectSameRows(mine, VisibleColumns(), expected, header, t.keyColumns, t.bits);
    }
    EXPECT_FALSE(log.All().contains(QStringLiteral("damaged"))) << log.All().toStdString();
    // The same tables with the definitions read from the folder's .frm files and ibdata1.
    {
        MySqlRepair& engine = *theApp.m_pRepair;
        // Second pass: definitions come from the folder itself instead of the specs above.
        ReadDatabaseDefinitions(folder);
        ASSERT_EQ(engine.m_listDatabases.size(), 1u);
        int compared = 0;
        for (const auto& t : engine.m_listDatabases.front()->listTables) {
            SCOPED_TRACE("own definitions: " + t->strName.toStdString());
            if (!allColumns.count(t->strName))
                continue;
            const std::vector<Row> mine = SaveRowsAsScript(t.get());
            QList<QByteArray> header;
            std::map<QString, int> bits;
            // Header and BIT widths come from the decoded definition; 16 is the type code the
            // specs give b1 and b64.
            for (const ColumnInformation* c = t->pFirstColumn.get(); c; c = c->pNext.get()) {
                header << c->strName.toUtf8();
                if (c->nTypeCode == 16)
                    bits[c->strName] = c->nLength;
            }
            QStringList key;
            // Only whole key columns serve for matching; prefix copies are left out.
            for (const tempColInfo& c : engine.m_arrColumns)
                if (c.bKeyColumn && !c.bPrefixCopy)
                    key << c.strName;
            // no_pk and no_pk_redundant yield no key and match on n; prefix_pk matches on a as in
            // the first pass.
            if (key.isEmpty() || t->strName == QLatin1String("prefix_pk"))
                key = QStringList{t->strName == QLatin1String("prefix_pk") ? QStringLiteral("a") : QStringLiteral("n")};
            ExpectSameRows(mine, VisibleColumns(), ParseBatch(allColumns[t->strName]), header,
                           key.join(QLatin1Char(',')).toLatin1().constData(), bits);
            ++compared;
        }
        // Every table queried, generated included, must have been found in the folder and
        // compared.
        EXPECT_EQ(compared, int(allColumns.size()));
        EXPECT_EQ(generatedHeader, QStringLiteral("id,a,v,s,b"));
        engine.ResetRecoveredData();
    }
    // Cleared so later tests do not read ibdata1 from this server's folder.
    theApp.m_pRepair->m_strIbdataPath.clear();

    // The statements load into a fresh server and give the same rows back.
    testsupport::MariaDbServer fresh;
    LUMIVAULT_REQUIRE_MARIADB(fresh);
    // The fresh server gets the same settings, then each saved CREATE TABLE in the map's name
    // order, then every generated INSERT.
    QString load = QStringLiteral("SET sql_mode=''; SET innodb_strict_mode=OFF; SET time_zone='+00:00'; CREATE DATABASE rt; USE rt;\n");
    for (const auto& [name, create] : createStatements)
        load += create + QStringLiteral(";\n");
    const QString scriptPath = testsupport::FreshWorkFolder(QStringLiteral("load")) + QStringLiteral("/load.sql");
    testsupport::WriteFile(scriptPath, load.toUtf8() + allInserts);
    ASSERT_TRUE(fresh.LoadFile(scriptPath, &why)) << why.toStdString();
    for (const RoundTripTable& t : tables)
        EXPECT_EQ(fresh.QueryBytes(SelectOrdered(t)), serverRows[t.name]) << t.name.toStdString();
}

// The rows of every INSERT statement in the script files saved for a table (whichever row reader
// read it).
std::vector<Row> ScriptRows(const QString& scriptFolder, const QString& table)
{
    std::vector<Row> rows;
    // Files are found by the suffix _<table>.sql anywhere below the folder, so rows from every
    // matching file are gathered.
    QDirIterator files(scriptFolder, {QStringLiteral("*_") + table + QStringLiteral(".sql")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        // A file that cannot be opened adds no rows.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // Only lines starting with the lower-case insert into hold rows.
            if (!line.startsWith("insert into"))
                continue;
            bool ok = false;
            rows.push_back(ParseInsertValues(line, &ok));
            // A line that fails to parse still adds its row and fails the test, showing its first
            // 200 bytes.
            EXPECT_TRUE(ok) << line.left(200).toStdString();
        }
    }
    return rows;
}

// MariaDB's COMPRESSED columns of every kind, in InnoDB tables of each row format (long values in
// the record and off-page) and in MyISAM tables, with both kinds of stream the server writes: read
// with the folder's own definitions, every value is what the server returned.
TEST_F(ServerRoundTrip, CompressedColumnsReadAsTheServerReturnedThem)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    // Seven COMPRESSED columns of text and binary kinds after the id key; the last check counts
    // these seven.
    const QString columns = QStringLiteral(
        "id INT NOT NULL PRIMARY KEY, t TEXT COMPRESSED, mt MEDIUMTEXT COMPRESSED, v VARCHAR(1000) COMPRESSED, "
        "vl VARCHAR(8000) COMPRESSED CHARACTER SET latin1, vb VARBINARY(3000) COMPRESSED, b BLOB COMPRESSED, "
        "lb LONGBLOB COMPRESSED");
    // NULL, empty, short (stored as it is), long and compressible, non-ASCII, and long values that
    // compress badly (hex digits) or not at all (their bytes, stored as they are): those two stay
    // off-page in InnoDB.
    const QString rows = QStringLiteral(
        "(1, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        "(2, '', '', '', '', '', '', ''),"
        "(3, 'short', 's', 'short', 'v', x'00ff', x'01', 'x'),"
        "(4, REPEAT('abc', 20000), REPEAT('abc', 100000), REPEAT('abc', 333), REPEAT('xyz', 2666), REPEAT(x'00ff', 1500), "
        "  REPEAT('abc', 20000), REPEAT(x'0102', 100000)),"
        "(5, REPEAT('ünï😀', 3000), 'ü', REPEAT('日本語', 333), 'é', x'c3bc', REPEAT('ü', 30000), REPEAT('😀', 100000)),"
        "(6, @hex, @hex, LEFT(@hex, 1000), LEFT(@hex, 8000), UNHEX(LEFT(@hex, 6000)), UNHEX(LEFT(@hex, 60000)), UNHEX(@hex))");
    QStringList sql;
    // @hex joins 2000 SHA-256 hex digests of 64 characters each into 128000 hex digits; row 6
    // takes prefixes of it, and UNHEX turns 6000 digits into 3000 bytes for vb.
    sql << QStringLiteral(
        "SET sql_mode=''; CREATE DATABASE rt; USE rt;"
        "SET @hex = (WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 2000) "
        "  SELECT GROUP_CONCAT(SHA2(n, 256) SEPARATOR '') FROM s);");
    // tables and options pair up by index: the fourth table is MyISAM, the others InnoDB.
    const QStringList tables{QStringLiteral("c_dynamic"), QStringLiteral("c_compact"), QStringLiteral("c_redundant"),
                             QStringLiteral("c_myisam"), QStringLiteral("c_wrapped")};
    const char* const options[] = {"ENGINE=InnoDB ROW_FORMAT=DYNAMIC", "ENGINE=InnoDB ROW_FORMAT=COMPACT",
                                   "ENGINE=InnoDB ROW_FORMAT=REDUNDANT", "ENGINE=MyISAM", "ENGINE=InnoDB ROW_FORMAT=DYNAMIC"};
    for (qsizetype i = 0; i < tables.size(); ++i) {
        // The last table's values are zlib streams with their wrapper, the others raw deflate.
        if (tables[i] == QLatin1String("c_wrapped"))
            sql << QStringLiteral("SET SESSION column_compression_zlib_wrap=ON;");
        sql << QStringLiteral("CREATE TABLE %1 (%2) %3; INSERT INTO %1 VALUES %4;")
                   .arg(tables[i], columns, QString::fromLatin1(options[i]), rows);
    }
    QString why;
    ASSERT_TRUE(server.Exec(sql.join(QLatin1Char('\n')), &why)) << why.toStdString();
    // Column names as SELECT * returns them, used as header and as the columns compared.
    const QStringList names{"id", "t", "mt", "v", "vl", "vb", "b", "lb"};
    std::map<QString, QByteArray> serverRows;
    for (const QString& table : tables)
        serverRows[table] = server.QueryBytes(QStringLiteral("SELECT * FROM rt.%1 ORDER BY id").arg(table), &why);
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    MySqlRepair& engine = *theApp.m_pRepair;
    // Only the folder's own definitions are used; nothing here is written by hand.
    ReadDatabaseDefinitions(server.DataDir() + QStringLiteral("/rt/"));
    const QString scripts = testsupport::FreshWorkFolder(QStringLiteral("compressed"));
    // Every table is saved as scripts into a fresh folder, and the rows compared are then taken
    // back from those scripts.
    EXPECT_EQ(testsupport::SaveAllAsScripts(engine, scripts), 0);
    QList<QByteArray> header;
    for (const QString& name : names)
        header << name.toUtf8();
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        // Rows from the scripts are matched with the server's by id.
        ExpectSameRows(ScriptRows(scripts, table), names, ParseBatch(serverRows[table]), header, "id");
    }
    // Matched case-insensitively here, unlike the first test.
    EXPECT_FALSE(log.All().contains(QStringLiteral("damaged"), Qt::CaseInsensitive)) << log.All().toStdString();
    engine.ResetRecoveredData();

    // The saved script makes the columns compressed again, with the same rows.
    testsupport::MariaDbServer fresh;
    LUMIVAULT_REQUIRE_MARIADB(fresh);
    // Only the c_dynamic script is loaded into the fresh server.
    QDirIterator saved(scripts, {QStringLiteral("*_c_dynamic.sql")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(saved.hasNext());
    // The database is created first; the saved script then fills rt.
    ASSERT_TRUE(fresh.Exec(QStringLiteral("CREATE DATABASE rt;"), &why)) << why.toStdString();
    ASSERT_TRUE(fresh.LoadFile(saved.next(), &why)) << why.toStdString();
    EXPECT_EQ(fresh.QueryBytes(QStringLiteral("SELECT * FROM rt.c_dynamic ORDER BY id"), &why), serverRows[QStringLiteral("c_dynamic")]);
    // Seven of the eight columns were COMPRESSED, so the reloaded table must report seven.
    EXPECT_EQ(fresh.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'rt' "
                                         "AND TABLE_NAME = 'c_dynamic' AND COLUMN_TYPE LIKE '%COMPRESSED%'"))
                  .trimmed(),
              QStringLiteral("7"));
}

} // namespace
