// Rows of MyISAM tables that a real MariaDB 10.11 wrote must equal what the server itself
// returned for them: once from the files kept in tests/myisam/data (rebuilt by
// tools/myisam/make-fixture.sh), once from a private server that loads the same SQL now.
#include "MyIsamTestSupport.h"
#include "tests/support/MariaDbServer.h"

#include <QFile>
#include <QMap>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

using myisamtest::Col;

namespace {

// Directory of the kept fixtures; the trailing slash lets callers append "schema.sql",
// "fixmy/<table>" or "expected/<table>.tsv" directly.
const QString kData = QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/myisam/data/");

const QStringList kEnumRgb = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
const QStringList kSetAbcd = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};

// Columns of t_fix_types in table order. ExpectRowsEqual pairs them with cells by position, so
// this list, the SELECT list in SelectOf and the server's table must line up column for column.
// Only id is not null, and c_float's scale of 31 is what sends it to the float comparison.
QList<Col> FixTypesColumns()
{
    return {
        {"id", "int", 3, 11, 0, false},
        {"c_tiny", "tinyint", 1, 4},
        {"c_utiny", "tinyint", 1, 3, 0, true, "unsigned"},
        {"c_small", "smallint", 2, 6},
        {"c_med", "mediumint", 9, 9},
        {"c_int", "int", 3, 11},
        {"c_uint", "int", 3, 10, 0, true, "unsigned"},
        {"c_big", "bigint", 8, 20},
        {"c_ubig", "bigint", 8, 20, 0, true, "unsigned"},
        {"c_zf", "int", 3, 6, 0, true, "unsigned zerofill"},
        {"c_dec", "decimal", 246, 20, 6},
        {"c_dec2", "decimal", 246, 5, 2},
        {"c_float", "float", 4, 12, 31},
        {"c_double", "double", 5, 22, 31},
        {"c_bit1", "bit", 16, 1},
        {"c_bit5", "bit", 16, 5},
        {"c_bit8", "bit", 16, 8},
        {"c_bit10", "bit", 16, 10},
        {"c_bit64", "bit", 16, 64},
        {"c_date", "date", 14, 10},
        {"c_time", "time", 19, 10},
        {"c_time3", "time", 19, 14},
        {"c_dt", "datetime", 18, 19},
        {"c_dt6", "datetime", 18, 26},
        {"c_ts", "timestamp", 17, 19},
        {"c_ts2", "timestamp", 17, 22},
        {"c_year", "year", 13, 4},
        {"c_char", "char", 254, 10},
        {"c_bin", "binary", 161, 4},
        {"c_enum", "enum", 247, 1, 0, true, "", kEnumRgb},
        {"c_set", "set", 248, 1, 0, true, "", kSetAbcd},
        {"c_vchar", "varchar", 15, 20},
    };
}

// Columns of t_dyn_types, in the order of its SELECT in SelectOf. Its binary and blob columns come
// back from the server as HEX() text, which Cell matches when a value decodes as bytes.
QList<Col> DynTypesColumns()
{
    return {
        {"id", "int", 3, 11, 0, false},
        {"c_int", "int", 3, 11},
        {"c_dec", "decimal", 246, 10, 2},
        {"c_double", "double", 5, 22, 31},
        {"c_bit3", "bit", 16, 3},
        {"c_bit17", "bit", 16, 17},
        {"c_date", "date", 14, 10},
        {"c_dt6", "datetime", 18, 26},
        {"c_ts", "timestamp", 17, 19},
        {"c_year", "year", 13, 4},
        {"c_char", "char", 254, 10},
        {"c_bin", "binary", 161, 4},
        {"c_vchar", "varchar", 15, 300},
        {"c_vbin", "varbinary", 162, 50},
        {"c_ttext", "tinytext", 249, 255},
        {"c_text", "text", 252, 65535},
        {"c_mtext", "mediumtext", 250, 65535},
        {"c_ltext", "longtext", 251, 65535},
        {"c_tblob", "tinyblob", 164, 255},
        {"c_blob", "blob", 163, 65535},
        {"c_mblob", "mediumblob", 165, 65535},
        {"c_lblob", "longblob", 166, 65535},
        {"c_geo", "point", 168, 65535},
        {"c_json", "longtext", 251, 65535},
        {"c_enum", "enum", 247, 1, 0, true, "", {QStringLiteral("x"), QStringLiteral("y")}},
        {"c_set", "set", 248, 1, 0, true, "", {QStringLiteral("p"), QStringLiteral("q")}},
    };
}

// Builds id, then one int column per name in ints, then one char(charLength) column per name in
// chars. Col holds only a raw pointer to its name, so each name is first copied into the static
// list, which only grows across calls. Example: Names("b", 8) and Names("c", 8) with length 6 give
// 17 columns: id, b1..b8, c1..c8.
QList<Col> IntsAndChars(const QList<QByteArray>& ints, const QList<QByteArray>& chars, int charLength)
{
    static QList<QByteArray> names; // keeps the names alive for the column definitions
    QList<Col> cols{{"id", "int", 3, 11, 0, false}};
    for (const QByteArray& n : ints) {
        names.append(n);
        cols.append({names.last().constData(), "int", 3, 11});
    }
    for (const QByteArray& n : chars) {
        names.append(n);
        cols.append({names.last().constData(), "char", 254, quint16(charLength)});
    }
    return cols;
}

// Numbered from 1: Names("b", 3) gives b1, b2, b3, and an n of 0 or less gives an empty list.
QList<QByteArray> Names(const char* prefix, int n)
{
    QList<QByteArray> out;
    for (int i = 1; i <= n; ++i)
        out.append(QByteArray(prefix) + QByteArray::number(i));
    return out;
}

// One parameter of the suite. The table name picks the files, the query in SelectOf and the test's
// name, and the columns are listed in table order.
struct RoundTripCase {
    const char* table;
    QList<Col> columns;
};

// What the server is asked for each table: binary columns as HEX(), BIT columns as numbers (the
// same lists as the fixture script's). The server shows a FLOAT with six digits, fewer than the
// value holds: c_float+0 gives the stored float exactly, as a double.
QString SelectOf(const char* table)
{
    const QByteArray t(table);
    if (t == "t_fix_types")
        return QStringLiteral(
            "SELECT id,c_tiny,c_utiny,c_small,c_med,c_int,c_uint,c_big,c_ubig,c_zf,c_dec,c_dec2,c_float+0,c_double,"
            "c_bit1+0,c_bit5+0,c_bit8+0,c_bit10+0,c_bit64+0,c_date,c_time,c_time3,c_dt,c_dt6,c_ts,c_ts2,c_year,c_char,"
            "HEX(c_bin),c_enum,c_set,c_vchar FROM t_fix_types ORDER BY id");
    if (t == "t_dyn_types")
        return QStringLiteral(
            "SELECT id,c_int,c_dec,c_double,c_bit3+0,c_bit17+0,c_date,c_dt6,c_ts,c_year,c_char,HEX(c_bin),c_vchar,"
            "HEX(c_vbin),c_ttext,c_text,c_mtext,c_ltext,HEX(c_tblob),HEX(c_blob),HEX(c_mblob),HEX(c_lblob),HEX(c_geo),"
            "c_json,c_enum,c_set FROM t_dyn_types ORDER BY id");
    // Every other table is read whole, so its Col list must follow the table's own column order.
    return QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QString::fromUtf8(table));
}

// A FLOAT cell without fixed decimals is right when it reads back as the float the server holds.
bool IsShortestFloat(const Col& col)
{
    // A scale of 31 or more marks a FLOAT without fixed decimals, such as c_float. The columns of
    // t_float_fixed, with scales 3 and 0, are compared as exact text.
    return qstrcmp(col.type, "float") == 0 && col.scale >= 31;
}

// Both sides are parsed to float and their bits compared. The expected text is the double from
// c_float+0, so it is parsed as a double and then narrowed; for the row inserted as 3.14159274,
// the server's longer text and the decoder's shorter one give the same float. A NULL on either
// side matches only another NULL.
bool SameFloat(const QString& actual, const QString& expected)
{
    if (actual == QLatin1String("NULL") || expected == QLatin1String("NULL"))
        return actual == expected;
    const float a = std::strtof(actual.toLatin1().constData(), nullptr);
    const float e = float(std::strtod(expected.toLatin1().constData(), nullptr));
    // Comparing bytes rather than using == keeps -0 apart from +0.
    return std::memcmp(&a, &e, sizeof a) == 0;
}

// A reader error stops the comparison, while damaged records only fail it. Rows are matched by
// position after AsCells has sorted them by id, and each mismatch names the table, the row's id
// cell and the column.
void ExpectRowsEqual(const RoundTripCase& c, const myisamtest::Decoded& decoded, const QList<QStringList>& expected)
{
    // ASSERT returns only from this helper, which ends the checks for this case.
    ASSERT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
    EXPECT_TRUE(decoded.damage.isEmpty()) << decoded.damage.join(QLatin1Char('\n')).toStdString();
    const QList<QStringList> actual = myisamtest::AsCells(decoded.rows);
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(actual[r].size(), expected[r].size()) << "row " << r;
        for (qsizetype k = 0; k < expected[r].size(); ++k) {
            // Floats with shortest text are compared by value; every other cell, NULL included, is
            // compared as exact text.
            if (IsShortestFloat(c.columns[k]))
                EXPECT_TRUE(SameFloat(actual[r][k], expected[r][k]))
                    << c.table << " row " << expected[r].value(0).toStdString() << " column " << c.columns[k].name
                    << ": " << actual[r][k].toStdString() << " vs " << expected[r][k].toStdString();
            else
                EXPECT_EQ(actual[r][k].toStdString(), expected[r][k].toStdString())
                    << c.table << " row " << expected[r].value(0).toStdString() << " column " << c.columns[k].name;
        }
    }
}

// One private server for every case: loads the SQL, answers the queries, stops cleanly.
struct LiveServer {
    // The server's default zone is UTC, and each query also sets the session zone, so TIMESTAMP
    // text does not depend on the host's zone.
    testsupport::MariaDbServer server{{QStringLiteral("--default-time-zone=+00:00")}};
    // The reason for the last failed step, printed when a test fails or is skipped.
    QString why;
    // True only when the server ran, took the schema and the extra rows, stopped cleanly and had
    // its t_zero_count index patched.
    bool ready = false;
    QMap<QByteArray, QList<QStringList>> expected;

    // Each step returns early on failure, which leaves ready false and why set. All tables are
    // queried while the server runs; its files are altered only after a clean stop.
    explicit LiveServer(const QList<const char*>& tables)
    {
        if (!testsupport::MariaDbServer::Installed(&why) || !server.Start(&why))
            return;
        // The schema runs inside a new fixmy database, which is the directory the tests later read
        // the files from.
        QFile schema(kData + QStringLiteral("schema.sql"));
        if (!schema.open(QIODevice::ReadOnly) ||
            !server.Exec(QStringLiteral("CREATE DATABASE fixmy; USE fixmy;\n") + QString::fromUtf8(schema.readAll()),
                         &why))
            return;
        // Values whose text needs more digits than the server's display gives them.
        if (!server.Exec(QStringLiteral("INSERT INTO fixmy.t_fix_types (id, c_float, c_double) VALUES "
                                        "(6, 3.14159274, 0.30000000000000004), (7, -1.17549435e-38, 5e-324), "
                                        "(8, 16777217, 1234567890123456.8)"),
                         &why))
            return;
        // The rows are taken before the record count is zeroed, so for t_zero_count the decoder
        // must still find every row the server returned.
        for (const char* t : tables) {
            const QString out = server.Query(QStringLiteral("SET time_zone='+00:00'; USE fixmy; ") + SelectOf(t), &why);
            QList<QStringList>& rows = expected[QByteArray(t)];
            // Each non-empty line is one row of tab-separated fields. A NULL field stays the word
            // NULL, which matches what Cell writes for a null value.
            for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                QStringList cells;
                for (const QString& f : line.split(QLatin1Char('\t')))
                    cells.append(f == QLatin1String("NULL") ? f : testsupport::MariaDbServer::UnescapeField(f));
                rows.append(cells);
            }
        }
        ready = server.StopClean(&why);
        // As after a crash: the index's record count zeroed (state records, 8 bytes at 28).
        QFile index(server.DataDir() + QStringLiteral("/fixmy/t_zero_count.MYI"));
        // Runs only after a successful stop. A missing file, a failed seek or a short write leaves
        // ready false.
        ready = ready && index.open(QIODevice::ReadWrite) && index.seek(28) && index.write(QByteArray(8, '\0')) == 8;
    }
};

class MyIsamRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Decodes the kept .MYD through its .MYI and compares the rows with the kept TSV of the server's
// output.
TEST_P(MyIsamRoundTrip, KeptFilesEqualTheServersRows)
{
    const RoundTripCase& c = GetParam();
    const QString base = kData + QStringLiteral("fixmy/") + QString::fromUtf8(c.table);
    auto table = myisamtest::MakeTable(QString::fromUtf8(c.table), base + QStringLiteral(".MYD"), c.columns);
    ExpectRowsEqual(
        c, myisamtest::DecodeTable(*table, base + QStringLiteral(".MYI")),
        myisamtest::ReadTsv(kData + QStringLiteral("expected/") + QString::fromUtf8(c.table) + QStringLiteral(".tsv")));
}

TEST_P(MyIsamRoundTrip, LiveServerFilesEqualItsRows)
{
    // Built once, by the first case that gets here, and shared by the rest. The list must name
    // every instantiated table: expected.value gives an empty list for a missing one, and the
    // comparison would then expect no rows.
    static LiveServer live({"t_fix_types", "t_dyn_types", "t_pack9", "t_pack17", "t_pack24", "t_many", "t_zero_count",
                            "t_old_temporal", "t_uuid", "t_float_fixed"});
    // Skipping depends only on whether a server is installed. An installed server that failed at
    // any step fails the test through ready instead.
    if (!testsupport::MariaDbServer::Installed())
        GTEST_SKIP() << live.why.toStdString();
    ASSERT_TRUE(live.ready) << live.why.toStdString();
    const RoundTripCase& c = GetParam();
    // Files are read from the stopped server's data directory, not from the kept fixtures.
    const QString base = live.server.DataDir() + QStringLiteral("/fixmy/") + QString::fromUtf8(c.table);
    auto table = myisamtest::MakeTable(QString::fromUtf8(c.table), base + QStringLiteral(".MYD"), c.columns);
    ExpectRowsEqual(c, myisamtest::DecodeTable(*table, base + QStringLiteral(".MYI")),
                    live.expected.value(QByteArray(c.table)));
}

// Each test's name is its table's name, so a table may appear only once and its name must remain a
// valid test name.
INSTANTIATE_TEST_SUITE_P(
    GeneratedTables, MyIsamRoundTrip,
    ::testing::Values(RoundTripCase{"t_fix_types", FixTypesColumns()}, RoundTripCase{"t_dyn_types", DynTypesColumns()},
                      RoundTripCase{"t_pack9",
                                    {{"id", "int", 3, 11, 0, false},
                                     {"a1", "int", 3, 11},
                                     {"a2", "int", 3, 11},
                                     {"a3", "char", 254, 8},
                                     {"a4", "char", 254, 8},
                                     {"a5", "bigint", 8, 20},
                                     {"a6", "char", 254, 20},
                                     {"a7", "int", 3, 11},
                                     {"a8", "char", 254, 5},
                                     {"v", "varchar", 15, 10}}},
                      RoundTripCase{"t_pack17",
                                    [] {
                                        // id, b1..b8 as int, c1..c8 as char(6), then v: 18
                                        // columns.
                                        auto cols = IntsAndChars(Names("b", 8), Names("c", 8), 6);
                                        cols.append({"v", "varchar", 15, 5});
                                        return cols;
                                    }()},
                      RoundTripCase{"t_pack24",
                                    [] {
                                        // id, b1..b12 as int, c1..c11 as char(6), then a text
                                        // column: 25 columns.
                                        auto cols = IntsAndChars(Names("b", 12), Names("c", 11), 6);
                                        cols.append({"t", "text", 252, 65535});
                                        return cols;
                                    }()},
                      RoundTripCase{"t_many", {{"id", "int", 3, 11, 0, false}, {"v", "varchar", 15, 40}}},
                      RoundTripCase{"t_zero_count", {{"id", "int", 3, 11, 0, false}, {"v", "varchar", 15, 20}}},
                      RoundTripCase{"t_old_temporal",
                                    {{"id", "int", 3, 11, 0, false},
                                     {"t0", "time", 11, 10},
                                     {"t3", "time", 11, 14},
                                     {"dt0", "datetime", 12, 19},
                                     {"dt6", "datetime", 12, 26},
                                     {"dt2", "datetime", 12, 22},
                                     {"ts0", "timestamp", 7, 19},
                                     {"ts4", "timestamp", 7, 24},
                                     {"t5", "time", 11, 16, 5},
                                     {"dt5", "datetime", 12, 25, 5},
                                     {"ts5", "timestamp", 7, 25, 5}}},
                      RoundTripCase{"t_float_fixed",
                                    {{"id", "int", 3, 11, 0, false},
                                     {"f", "float", 4, 7, 3},
                                     {"d", "double", 5, 10, 2},
                                     {"f0", "float", 4, 5, 0}}},
                      RoundTripCase{"t_uuid", {{"id", "int", 3, 11, 0, false}, {"u", "uuid", 175, 36}}}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.table); });

} // namespace
