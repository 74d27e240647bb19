// What the dictionary reader makes of single definitions: the databases it takes, the marks of
// instantly added and dropped columns, and definitions stored outside their record.

#include "Dict8Walk.h"

#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

QString FixtureData(const char* archive, QString* why)
{
    const QString root = testsupport::UnpackFixture(QLatin1String(archive), why);
    return root.isEmpty() ? QString() : root + QStringLiteral("/datadir/");
}

// Folder names are matched exactly first; a schema named like a system schema with another case
// is the user's own; the server's schemas never become databases, even when selected.
TEST(Dictionary8Schemata, SelectedFoldersBecomeTheirSchemas)
{
    QString why;
    const QString data = FixtureData("mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0", &why);
    if (data.isEmpty())
        GTEST_SKIP() << why.toStdString();
    dict8test::Dict8Walk walk(data, {QStringLiteral("ScHeMa3"), QStringLiteral("s2"), QStringLiteral("mysql"), QStringLiteral("sys"),
                                     QStringLiteral("performance_schema"), QStringLiteral("s1")});
    QStringList names;
    for (const auto& db : walk.repair->m_listDatabases)
        names.append(db->strName);
    // "s2" has no schema of its own name: it takes "S2", as a server that folds names would.
    EXPECT_EQ(names, (QStringList{QStringLiteral("ScHeMa3"), QStringLiteral("S2"), QStringLiteral("s1")}));
    EXPECT_TRUE(dict8test::Dict8Walk::Table(walk.Database(QStringLiteral("ScHeMa3")), QStringLiteral("TaBlE3")));
    EXPECT_TRUE(dict8test::Dict8Walk::Table(walk.Database(QStringLiteral("S2")), QStringLiteral("T2")));
}

// The dictionary lists every table of the server; the window hears of the walk over them at a
// pace, not once a table, so a server of many tables does not hold the reader up.
TEST(Dictionary8Progress, TheWindowHearsOfTheTablesAtAPace)
{
    QString why;
    const QString data = FixtureData("mysql-9.7.4-generated", &why);
    if (data.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString mysqlIbd = data + QStringLiteral("mysql.ibd");
    dict8::DictFile file;
    ASSERT_TRUE(file.Open(mysqlIbd));
    std::atomic<int> stop{0};
    const qint64 tableRows =
        qint64(dict8::ReadRows(file, dict8test::DictionaryTable(mysqlIbd, "tables"), stop, [](quint32, int, const QString&) {}).size());

    dict8test::Dict8Walk walk(data, {QStringLiteral("fixdb")});
    const qint64 taken = qint64(walk.Database(QStringLiteral("fixdb"))->listTables.size());
    ASSERT_GT(tableRows, 10 * taken);
    // Two ranges: the rows of the dictionary's tables, then the tables taken. Each is started,
    // counted at most once every kStepsPerLook steps and at its end, and ended.
    const qint64 most = 2 * 3 + tableRows / ProgressPacer::kStepsPerLook + taken / ProgressPacer::kStepsPerLook;
    EXPECT_LE(walk.window.Count(WM_RECOVERY_PROGRESS), most);
}

struct InstantCase {
    const char* archive;
    const char* database;
    const char* table;
    quint32 instantColumns;  // the 8.0.12 to 8.0.28 form
    const char* columns;     // name:added:physical position:default (hex, or "null"), ...
    const char* dropped;     // name:dropped in version, ...
};

std::ostream& operator<<(std::ostream& os, const InstantCase& c) { return os << c.table; }

class Dictionary8Instant : public ::testing::TestWithParam<InstantCase> {};

TEST_P(Dictionary8Instant, ColumnsCarryTheMarksRowsAreReadBy)
{
    const InstantCase& c = GetParam();
    QString why;
    const QString data = FixtureData(c.archive, &why);
    if (data.isEmpty())
        GTEST_SKIP() << why.toStdString();
    dict8test::Dict8Walk walk(data, {QLatin1String(c.database)});
    const TableInformation* t = dict8test::Dict8Walk::Table(walk.Database(QLatin1String(c.database)), QLatin1String(c.table));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->bHasInstantColumns, 1);
    EXPECT_EQ(t->nInstantColumns, c.instantColumns);
    QStringList columns;
    for (const ColumnInformation* col = t->pFirstColumn.get(); col; col = col->pNext.get())
        columns.append(QStringLiteral("%1:%2:%3:%4").arg(col->strName).arg(col->nVersionAdded).arg(col->nPhysicalPos)
                           .arg(col->bInstantDefaultNull ? QStringLiteral("null") : QString::fromLatin1(col->abInstantDefault.toHex())));
    EXPECT_EQ(columns.join(QLatin1Char(',')), QLatin1String(c.columns));
    QStringList dropped;
    for (const auto& col : t->listDroppedColumns)
        dropped.append(QStringLiteral("%1:%2").arg(col->strName).arg(col->nVersionDropped));
    EXPECT_EQ(dropped.join(QLatin1Char(',')), QLatin1String(c.dropped));
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Dictionary8Instant,
    ::testing::Values(
        // ADD c FIRST (version 2) after ADD b (version 1), then DROP a (version 3).
        InstantCase{"mysql-9.7.4-generated", "fixdb", "t_instant", 0, "c:2:5:64666c74,id:0:0:,b:1:4:8000002a",
                    "!hidden!_dropped_v3_p3_a:3"},
        // 8.0.28 ADD COLUMN: two columns in the first instant ADD, one with a NULL default.
        InstantCase{"mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3", "test", "t3", 2,
                    "c1:0:-1:,c2:0:-1:,c3:0:-1:null,c4:0:-1:63345f64656620202020", ""}),
    [](const ::testing::TestParamInfo<InstantCase>& info) { return std::string(info.param.table); });

// View definitions longer than a record holds lie on pages of their own: they are followed.
TEST(Dictionary8Records, LongViewDefinitionsAreReadFromTheirOwnPages)
{
    QString why;
    const QString data = FixtureData("mysql-8.0.11-testsuite-data_80011", &why);
    if (data.isEmpty())
        GTEST_SKIP() << why.toStdString();
    dict8::DictFile file;
    ASSERT_TRUE(file.Open(data + QStringLiteral("mysql.ibd")));
    std::atomic<int> stop{0};
    quint32 version = 0;
    QStringList damage;
    const auto report = [&](quint32 page, int offset, const QString& text) { damage << QStringLiteral("%1 %2 %3").arg(page).arg(offset).arg(text); };
    const dict8::TableLayout tables = dict8::LayoutFromSdi(dict8::ReadSdiTables(file, stop, report, &version).value(QStringLiteral("tables")));
    const dict8::RowReader r(tables);
    int longViews = 0;
    for (const dict8::Row& row : dict8::ReadRows(file, tables, stop, report)) {
        const QByteArray utf8 = r.Bytes(row, QStringLiteral("view_definition_utf8"));
        if (utf8.size() < 8000)
            continue;
        ++longViews;
        // Both forms of the definition, read through their own page chains, agree to the byte.
        EXPECT_EQ(utf8, r.Bytes(row, QStringLiteral("view_definition")));
        EXPECT_TRUE(utf8.startsWith("select ")) << utf8.left(40).toStdString();
        EXPECT_FALSE(utf8.contains('\0'));
        EXPECT_EQ(utf8.count('('), utf8.count(')'));
    }
    EXPECT_GE(longViews, 1);
    EXPECT_TRUE(damage.isEmpty()) << damage.join(QLatin1Char('\n')).toStdString();
}

// A trigger's SQL mode is a SET over the server's mode names: each bit names the member of its
// place, and the names decide how the body splits into tokens. A bit with no member, or a member
// that is no plain word, makes the mode unknown rather than a text that goes into a statement.
TEST(Dictionary8Records, SqlModeSetsReadAsTheirMemberNames)
{
    const QStringList members{"REAL_AS_FLOAT", "PIPES_AS_CONCAT", "ANSI_QUOTES", "IGNORE_SPACE", "NOT_USED", "x'y"};
    struct Case {
        quint64 value;
        std::optional<QString> names;
        bool ansiQuotes;
    };
    const Case cases[] = {
        {0, QString(), false},
        {(1 << 2) | (1 << 1), QStringLiteral("PIPES_AS_CONCAT,ANSI_QUOTES"), true},
        {1 << 0, QStringLiteral("REAL_AS_FLOAT"), false},
        {1 << 6, std::nullopt, false},      // past the members
        {1 << 5, std::nullopt, false},      // no plain word
        {quint64(1) << 63, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<QString> names = dict8::SetMembers(c.value, members);
        ASSERT_EQ(names.has_value(), c.names.has_value());
        if (!names)
            continue;
        EXPECT_EQ(*names, *c.names);
        sqllex::SqlMode mode;
        mode.named = true;
        mode.names = *names;
        EXPECT_EQ(mode.Value(), QLatin1Char('\'') + *names + QLatin1Char('\''));
        EXPECT_EQ(mode.Lexing().ansiQuotes, c.ansiQuotes);
        EXPECT_TRUE(mode.Lexing().backslashEscapes);
    }
    sqllex::SqlMode noEscapes;
    noEscapes.named = true;
    noEscapes.names = QStringLiteral("ANSI,NO_BACKSLASH_ESCAPES");
    EXPECT_TRUE(noEscapes.Lexing().ansiQuotes);
    EXPECT_FALSE(noEscapes.Lexing().backslashEscapes);
    EXPECT_FALSE(sqllex::SqlMode().Known());
}

} // namespace
