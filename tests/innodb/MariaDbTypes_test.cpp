// MariaDB's UUID and INET6 columns of an InnoDB table read as the server shows them: a time-based
// UUID is stored with its groups reversed, an INET6 as its 16 address bytes.

#include "tests/innodb/InnoDbTestSupport.h"
#include "tests/support/MariaDbServer.h"

#include <gtest/gtest.h>

using namespace innodbtest;

namespace {

// The server's batch output (a header line, then tab-separated rows) as rows.
std::vector<Row> ServerRows(const QByteArray& text)
{
    const QString path = testsupport::FreshWorkFolder(QStringLiteral("batch")) + QStringLiteral("/rows.tsv");
    testsupport::WriteFile(path, "header\n" + text);
    return ReadTsv(path);
}

class MariaDbTypes : public MariaDbRowsTest {};

TEST_F(MariaDbTypes, UuidAndInet6ReadAsTheServerShowsThem)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    ASSERT_TRUE(server.Exec(QStringLiteral(
        "CREATE DATABASE rt; USE rt;"
        "CREATE TABLE addr (id INT NOT NULL PRIMARY KEY, u UUID, ip INET6) ENGINE=InnoDB;"
        "INSERT INTO addr VALUES (1, '6ba7b810-9dad-11d1-80b4-00c04fd430c8', '2001:db8::1'),"
        "  (2, '12345678-9abc-7def-0123-456789abcdef', '::ffff:1.2.3.4'), (3, NULL, '::'),"
        "  (4, '00000000-0000-0000-0000-000000000000', '::1'), (5, 'ffffffff-ffff-5fff-bfff-ffffffffffff', '::1.2.3.4'),"
        "  (6, '01234567-89ab-4cde-8f01-23456789abcd', 'fe80:0:0:1::1:0:1');"), &why))
        << why.toStdString();
    const QByteArray expected = server.QueryBytes(QStringLiteral("SELECT id, u, ip FROM rt.addr ORDER BY id"), &why);
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    MySqlRepair& engine = *theApp.m_pRepair;
    ReadDatabaseDefinitions(server.DataDir() + QStringLiteral("/rt/"));
    ASSERT_EQ(engine.m_listDatabases.size(), 1u);
    ASSERT_EQ(engine.m_listDatabases.front()->listTables.size(), 1u);
    TableInformation* table = engine.m_listDatabases.front()->listTables.front().get();
    const std::vector<Row> mine = SaveRowsAsScript(table);
    ExpectSameRows(mine, VisibleColumns(), ServerRows(expected), {"id", "u", "ip"}, "id");
    engine.ResetRecoveredData();
}

} // namespace
