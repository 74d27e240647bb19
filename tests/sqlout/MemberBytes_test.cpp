// ENUM and SET members and their defaults as their servers keep them: bytes of characters with two
// forms in their set (sjis's backslash, cp932's NEC forms, ujis and eucjpms duplicates, armscii8
// punctuation) and bytes the set has no character for (cp1251 0x98, gbk 0x8080, binary 0xFF, an
// emoji in MySQL's print of a default). Saved as scripts that the client loads, and saved into a
// running server, every table comes back, every row holds the source's bytes, and a new row gets
// the bytes its source's defaults gave.

#include "tests/review_roundtrip/RoundTripHarness.h"
#include "tests/sqlout/MySql8Save.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

namespace {

struct MemberCase {
    const char* charset;
    QList<QByteArray> members;  // each member is 'x', these bytes, 'y'
};

const MemberCase kCases[] = {
    {"sjis", {"\x5c"}},
    {"cp932", {"\x87\x90", "\xed\x40"}},
    {"ujis", {"\xa1\xc0", "\x8f\xa2\xb7"}},
    {"eucjpms", {"\xad\xf0", "\x8f\xa2\xb7"}},
    {"big5", {"\xa1\xc3"}},
    {"armscii8", {"\xa4", "\xff"}},
    {"cp1251", {"\x98"}},
    {"binary", {"\xff"}},  // (MariaDB refuses gbk 0x8080, which MySQL keeps: the fixture's case)
};

QByteArray Member(const QByteArray& bytes) { return "x" + bytes + "y"; }

QString Hex(const QByteArray& bytes) { return QStringLiteral("X'%1'").arg(QString::fromLatin1(bytes.toHex().toUpper())); }

// Columns e (ENUM) and s (SET) hold the rows' members; d<k> is an ENUM defaulting to member k and
// sd a SET defaulting to 'a' and every member.
QString CreateTable(const MemberCase& c, const QString& table, const char* engine)
{
    QStringList members{QStringLiteral("'a'")};
    QByteArray all("a");
    for (const QByteArray& m : c.members) {
        members << Hex(Member(m));
        all += "," + Member(m);
    }
    const QString list = members.join(QLatin1Char(','));
    const QString set = QStringLiteral(" CHARACTER SET ") + QLatin1String(c.charset);
    QString sql = QStringLiteral("CREATE TABLE mb.%1 (id INT PRIMARY KEY, e ENUM(%2)%3, s SET(%2)%3").arg(table, list, set);
    for (qsizetype k = 0; k < c.members.size(); ++k)
        sql += QStringLiteral(", d%1 ENUM(%2)%3 NOT NULL DEFAULT %4").arg(k + 1).arg(list, set, Hex(Member(c.members[k])));
    sql += QStringLiteral(", sd SET(%1)%2 DEFAULT %3) ENGINE=%4;\n").arg(list, set, Hex(all), QLatin1String(engine));
    sql += QStringLiteral("INSERT INTO mb.%1 (id, e, s) VALUES (1, 'a', 'a')").arg(table);
    for (qsizetype k = 0; k < c.members.size(); ++k)
        sql += QStringLiteral(", (%1, %2, %2)").arg(k + 2).arg(Hex(Member(c.members[k])));
    sql += QStringLiteral(", (%1, NULL, %2);\n").arg(c.members.size() + 2).arg(Hex(all));
    return sql;
}

QStringList TableNames()
{
    QStringList names;
    for (const MemberCase& c : kCases)
        names << QLatin1String(c.charset) << QLatin1String(c.charset) + QStringLiteral("_m");
    return names;
}

// HEX of every row of every table, then of the row a bare INSERT makes there, whose ENUM and SET
// columns take their defaults.
QString Rows(testsupport::MariaDbServer& server)
{
    QString rows;
    for (const QString& table : TableNames()) {
        const QString columns = server.Query(QStringLiteral("SELECT GROUP_CONCAT(CONCAT('HEX(', COLUMN_NAME, ')') ORDER BY ORDINAL_POSITION) "
                                                            "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'mb' AND TABLE_NAME = '%1'")
                                                 .arg(table))
                                    .trimmed();
        rows += table + QLatin1Char('\n');
        if (columns.isEmpty() || columns == QLatin1String("NULL"))
            continue;  // the table is not there
        rows += server.Query(QStringLiteral("SELECT %1 FROM mb.%2 ORDER BY id").arg(columns, table));
        rows += server.Query(QStringLiteral("INSERT INTO mb.%2 (id) VALUES (100); SELECT %1 FROM mb.%2 WHERE id = 100; "
                                            "DELETE FROM mb.%2 WHERE id = 100")
                                 .arg(columns, table));
    }
    return rows;
}

// Both roads from one source folder: every table comes back with the source's bytes in every row,
// and a new row gets the bytes the source's defaults gave (InnoDB and MyISAM alike).
TEST(MariaDbMembers, EveryRowAndDefaultKeepsTheSourcesBytes)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString sql = QStringLiteral("CREATE DATABASE mb;\n");
    for (const MemberCase& c : kCases) {
        sql += CreateTable(c, QLatin1String(c.charset), "InnoDB");
        sql += CreateTable(c, QLatin1String(c.charset) + QStringLiteral("_m"), "MyISAM");
    }
    QString why;
    ASSERT_TRUE(original.Exec(sql, &why)) << why.toStdString();
    const QString rows = Rows(original);
    // The source server kept each member's bytes, in the rows and in the defaults.
    EXPECT_TRUE(rows.contains(QStringLiteral("sjis\n1\t61\t61\t785C79\t612C785C79\n2\t785C79\t785C79\t785C79\t612C785C79\n")))
        << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("cp1251_m\n1\t61\t61\t789879\t612C789879\n"))) << rows.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("64\tNULL\tNULL\t78FF79\t612C78FF79\n"))) << rows.toStdString();
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "into a server" : "as scripts");
        testsupport::MariaDbServer restored;
        ASSERT_TRUE(restored.Start(&why)) << why.toStdString();
        reviewrt::RecoveryRun run;
        ASSERT_TRUE(reviewrt::RecoverInto(restored, original.DataDir(), {QStringLiteral("mb")}, live, run, &why)) << why.toStdString();
        EXPECT_EQ(run.failures, 0) << run.window.log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Rows(restored), rows);
    }
}

// The HEX of the given columns of mt.<table>, each row on a line.
QString MySqlRows(testsupport::MariaDbServer& server, const QString& table, const QStringList& columns, const QString& where = {})
{
    QStringList hex;
    for (const QString& column : columns)
        hex << QStringLiteral("HEX(`%1`)").arg(column);
    return server.Query(QStringLiteral("SELECT %1 FROM mt.`%2`%3 ORDER BY id").arg(hex.join(QLatin1Char(',')), table, where));
}

class MySql8Members : public ::testing::TestWithParam<bool> {};

// A MySQL 9.7.4 folder's ENUM and SET columns of members with two forms or no character, each
// with a DEFAULT of every member: every row MySQL gave comes back, and a new row takes the bytes
// MySQL's defaults gave. gbk 0x8080, which MySQL keeps, no MariaDB keeps in a gbk column: it comes
// as '??', as the server takes U+FFFD, and the table is named.
TEST_P(MySql8Members, EveryRowAndDefaultKeepsTheSourcesBytes)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::RecordingWindow window;
    const QStringList sets{"armscii8", "big5", "binary", "cp1251", "cp932", "eucjpms", "gbk", "sjis", "ujis", "utf8mb4"};
    QStringList tables;
    for (const QString& set : sets)
        tables << QStringLiteral("e_") + set;
    SaveMySql8Database(root, QStringLiteral("mt"), server, GetParam(), window, tables);
    EXPECT_FALSE(window.logs.filter(QStringLiteral("Table e_gbk: members of column `e` hold bytes that are not valid gbk")).isEmpty())
        << window.logs.join(QLatin1Char('\n')).toStdString();
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        QFile expected(root + QStringLiteral("/expected/") + table + QStringLiteral(".tsv"));
        ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
        QStringList columns = QString::fromUtf8(expected.readLine()).trimmed().split(QLatin1Char('\t'));
        for (QString& column : columns)
            column.remove(0, 4);  // hex_
        QString rows = testsupport::ExpectedRows(root, table).join(QLatin1Char('\n')) + QLatin1Char('\n');
        if (table == QLatin1String("e_gbk"))
            rows.replace(QStringLiteral("788080"), QStringLiteral("783F3F"));
        EXPECT_EQ(MySqlRows(server, table, columns), rows);
        // The defaults of every row are the ones a new row takes.
        const QStringList defaults = columns.filter(QRegularExpression(QStringLiteral("^d\\d$")));
        ASSERT_TRUE(server.Exec(QStringLiteral("INSERT INTO mt.%1 (id) VALUES (100)").arg(table)));
        EXPECT_EQ(MySqlRows(server, table, defaults, QStringLiteral(" WHERE id = 100")),
                  MySqlRows(server, table, defaults, QStringLiteral(" WHERE id = 1")));
    }
}

// MySQL's table of text defaults ('x😀y', an ENUM defaulting to an emoji member, sjis 0x815F and
// 0x5C, cp932 0x8790 and 0xED40, ujis 0xA1C0) holds gb18030 columns too, which no MariaDB has: each
// other column, as its script writes it, made alone, gives a new row the bytes MySQL's gave.
TEST(MySql8Defaults, EachColumnAsWrittenGivesANewRowTheSourcesDefault)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    testsupport::RecordingWindow window;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(root + QStringLiteral("/datadir/"), {QStringLiteral("mt")});
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    testsupport::SaveAllAsScripts(repair, dest);  // (its triggers and gb18030 tables are not this test's)
    repair.m_hWndMain = nullptr;
    const QString script = QString::fromUtf8(planted::ReadBytes(dest + QStringLiteral("mt/mt_dflt.sql")))
                               .replace(QStringLiteral("utf8mb4_0900_ai_ci"), QStringLiteral("utf8mb4_uca1400_ai_ci"));
    ASSERT_FALSE(script.isEmpty());

    QFile expected(root + QStringLiteral("/expected/dflt.tsv"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const QStringList columns = QString::fromUtf8(expected.readLine()).trimmed().split(QLatin1Char('\t'));
    const QStringList defaults = testsupport::ExpectedRows(root, QStringLiteral("dflt")).value(0).split(QLatin1Char('\t'));
    ASSERT_EQ(columns.size(), defaults.size());

    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE probe")));
    int probed = 0;
    for (qsizetype i = 1; i < columns.size(); ++i) {
        const QString column = columns[i].mid(4);  // hex_
        SCOPED_TRACE(column.toStdString());
        const QRegularExpression line(QStringLiteral("\n  `%1` ([^\n]*?),?\n").arg(column));
        const QRegularExpressionMatch definition = line.match(script);
        ASSERT_TRUE(definition.hasMatch()) << script.toStdString();
        if (definition.captured(1).contains(QLatin1String("gb18030")))
            continue;
        QString why;
        EXPECT_TRUE(server.Exec(QStringLiteral("CREATE TABLE probe.%1 (id INT, `%1` %2); INSERT INTO probe.%1 (id) VALUES (1)")
                                    .arg(column, definition.captured(1)),
                                &why))
            << why.toStdString();
        EXPECT_EQ(server.Query(QStringLiteral("SELECT HEX(`%1`) FROM probe.%1").arg(column)).trimmed(), defaults[i]);
        ++probed;
    }
    EXPECT_EQ(probed, 7);
}

INSTANTIATE_TEST_SUITE_P(Roads, MySql8Members, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "IntoAServer" : "AsScripts"); });

} // namespace
