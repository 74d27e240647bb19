// The rows of a table script come in groups, so that a client loading the script commits (InnoDB)
// or flushes the table's keys (MyISAM) once a group rather than once a row: every group is closed,
// by its size bound or by the end of the file, and the rows load whole. A MyISAM table's
// non-unique keys are disabled for its rows and built again after the last one.

#if __has_include("tests/support/MariaDbServer.h")

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct GroupCase {
    const char* engine;
    int rows;
    const char* opens;   // the line before a group's first row
    const char* closes;  // the line after its last
    int groups;
    const char* keysOff;  // the line that disables the table's keys before its rows, if any
    const char* keysOn;   // the line after the last group that builds them again
};

class ScriptRowGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(ScriptRowGroups, EveryGroupIsClosedAndTheRowsLoadWhole)
{
    const GroupCase& c = GetParam();
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE d; CREATE TABLE d.`t x` (i INT PRIMARY KEY, KEY k (i)) ENGINE=%1;")
                                .arg(QLatin1String(c.engine))));

    theApp.m_nServerKind = 5;
    MySqlRepair repair;
    testsupport::RecordingWindow window;
    repair.m_hWndMain = &window;
    TableInformation table;
    table.strName = QStringLiteral("t@0020x");
    table.strEngine = QString::fromLatin1(c.engine).toLower();
    tempColInfo column;
    column.strName = QStringLiteral("i");
    column.nTypeCode = 3;
    repair.m_arrColumns.append(column);

    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/d_t.sql");
    theApp.m_fileScript.setFileName(path);
    ASSERT_TRUE(theApp.m_fileScript.open(QIODevice::WriteOnly));
    theApp.m_fileScript.write("USE d;\n");
    for (int i = 1; i <= c.rows; ++i)
        repair.WriteScriptInsert(&table, {RowValue::MakeNumber(QString::number(i))}, 1);
    repair.CloseScriptFile();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    int opened = 0;
    int inserts = 0;
    int keysOff = 0;
    int keysOn = 0;
    bool open = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (*c.keysOff && line == c.keysOff) {
            EXPECT_TRUE(open && inserts == 0) << "keys disabled outside the first group";
            ++keysOff;
        } else if (*c.keysOn && line == c.keysOn) {
            EXPECT_FALSE(open) << "keys built again inside a group";
            EXPECT_EQ(inserts, c.rows) << "keys built again before the last row";
            ++keysOn;
        } else if (line == c.opens) {
            EXPECT_FALSE(open) << "a group opened inside another";
            open = true;
            ++opened;
        } else if (line == c.closes) {
            EXPECT_TRUE(open) << "a group closed that was not open";
            open = false;
        } else if (line.startsWith("insert into")) {
            EXPECT_TRUE(open) << "a row outside a group";
            ++inserts;
        }
    }
    EXPECT_FALSE(open) << "the last group was left open";
    EXPECT_EQ(opened, c.groups);
    EXPECT_EQ(inserts, c.rows);
    EXPECT_EQ(keysOff, *c.keysOff ? 1 : 0);
    EXPECT_EQ(keysOn, *c.keysOn ? 1 : 0);

    QString why;
    ASSERT_TRUE(server.LoadFile(path, &why)) << why.toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*), SUM(i) FROM d.`t x`")).trimmed(),
              QStringLiteral("%1\t%2").arg(c.rows).arg(qint64(c.rows) * (c.rows + 1) / 2));
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = 'd' "
                                          "AND INDEX_NAME = 'k' AND COMMENT = 'disabled'")).trimmed(),
              QStringLiteral("0")) << "the script left a key disabled";
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptRowGroups,
                         ::testing::Values(GroupCase{"InnoDB", 5001, "START TRANSACTION;", "COMMIT;", 2, "", ""},
                                           GroupCase{"MyISAM", 5001, "LOCK TABLES `t x` WRITE;", "UNLOCK TABLES;", 2,
                                                     "ALTER TABLE `t x` DISABLE KEYS;", "ALTER TABLE `t x` ENABLE KEYS;"}),
                         [](const auto& info) { return std::string(info.param.engine); });

} // namespace

#endif
