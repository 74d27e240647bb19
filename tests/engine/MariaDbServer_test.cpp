// The private test server itself: later tests build their data folders with it, so it must start
// apart from every other, record what the server holds, and leave a cleanly shut-down folder.
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(MariaDbServer, StartsLoadsRecordsAndStopsCleanly)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    EXPECT_NE(server.Port(), 0);
    // ibdata1 in the data folder shows InnoDB set up its system tablespace before the server was
    // handed over.
    EXPECT_TRUE(QFileInfo(server.DataDir() + QStringLiteral("/ibdata1")).isFile());

    QString why;
    // '\\t' and '\\n' reach the server as \t and \n escapes, so the stored values hold a real tab
    // and line break.
    ASSERT_TRUE(
        server.Exec(QStringLiteral("CREATE DATABASE d1;"
                                   "CREATE TABLE d1.t (id INT PRIMARY KEY, v VARCHAR(20), b BLOB) ENGINE=InnoDB;"
                                   "INSERT INTO d1.t VALUES (2, 'tab\\there', NULL), (1, 'caf\u00e9', 'x\\ny');"),
                    &why))
        << why.toStdString();
    // A failed statement returns false and leaves the server's error text, naming the table, in
    // why.
    EXPECT_FALSE(server.Exec(QStringLiteral("SELECT * FROM d1.missing"), &why));
    EXPECT_TRUE(why.contains(QLatin1String("missing"))) << why.toStdString();

    // Rows come as id 1 then 2, though 2 was inserted first; fields are tab-separated, a tab or
    // line break inside a value written as \t or \n, and SQL NULL as the word NULL.
    EXPECT_EQ(server.TableRows(QStringLiteral("d1"), QStringLiteral("t")),
              (QStringList{QStringLiteral("1\tcaf\u00e9\tx\\ny"), QStringLiteral("2\ttab\\there\tNULL")}));
    // The exact text pins the server's defaults, among them the utf8mb4 character set and
    // collation.
    EXPECT_EQ(server.ShowCreateTable(QStringLiteral("d1"), QStringLiteral("t")),
              QStringLiteral("CREATE TABLE `t` (\n  `id` int(11) NOT NULL,\n  `v` varchar(20) DEFAULT NULL,\n"
                             "  `b` blob DEFAULT NULL,\n  PRIMARY KEY (`id`)\n"
                             ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci"));
    EXPECT_TRUE(server.Databases().contains(QStringLiteral("d1")));
    EXPECT_EQ(server.Query(QStringLiteral("SELECT @@bind_address, @@port")),
              QStringLiteral("127.0.0.1\t") + QString::number(server.Port()) + QLatin1Char('\n'));

    // Taken before stopping, since afterwards the process is meant to be gone.
    const qint64 pid = server.ProcessId();
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();
    EXPECT_FALSE(server.IsRunning());
    // Signal 0 only checks that the process exists, so a nonzero result means it has ended.
    EXPECT_NE(::kill(pid_t(pid), 0), 0) << "the server's process is gone";
    EXPECT_TRUE(QFileInfo(server.DataDir() + QStringLiteral("/d1/t.ibd")).isFile());
}

TEST(MariaDbServer, LoadsAFileAndTakesServerOptions)
{
    // Options are taken with or without the leading "--".
    testsupport::MariaDbServer server(
        {QStringLiteral("--innodb-page-size=4k"), QStringLiteral("lower_case_table_names=1")});
    LUMIVAULT_REQUIRE_MARIADB(server);
    EXPECT_EQ(server.Query(QStringLiteral("SELECT @@innodb_page_size, @@lower_case_table_names")),
              QStringLiteral("4096\t1\n"));

    const QString sqlPath = server.WorkDir() + QStringLiteral("/load.sql");
    QFile sql(sqlPath);
    ASSERT_TRUE(sql.open(QIODevice::WriteOnly));
    // A trigger body needs the client's DELIMITER, which a loaded file may use.
    sql.write("CREATE DATABASE Mixed;\nCREATE TABLE Mixed.T1 (a INT);\n"
              "DELIMITER //\nCREATE TRIGGER Mixed.tr BEFORE INSERT ON Mixed.T1 FOR EACH ROW BEGIN SET NEW.a = NEW.a + "
              "1; END//\n"
              "DELIMITER ;\nINSERT INTO Mixed.T1 VALUES (1), (1), (5);\n");
    sql.close();
    QString why;
    ASSERT_TRUE(server.LoadFile(sqlPath, &why)) << why.toStdString();
    // With lower_case_table_names=1 the server stores Mixed.T1 as mixed.t1, and the trigger turns
    // 1, 1, 5 into 2, 2, 6.
    EXPECT_EQ(server.TableRows(QStringLiteral("mixed"), QStringLiteral("t1")),
              (QStringList{QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("6")}));
    EXPECT_TRUE(QFileInfo(server.DataDir() + QStringLiteral("/mixed/t1.frm")).isFile());
    EXPECT_FALSE(server.LoadFile(server.WorkDir() + QStringLiteral("/none.sql"), &why));
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();
}

TEST(MariaDbServer, UnescapesTheClientsBatchFields)
{
    using testsupport::MariaDbServer;
    EXPECT_EQ(MariaDbServer::UnescapeField(QStringLiteral("a\\tb\\nc\\\\d")), QStringLiteral("a\tb\nc\\d"));
    // \0 becomes a NUL character, and a lone backslash at the end stays as it is.
    EXPECT_EQ(MariaDbServer::UnescapeField(QStringLiteral("\\0x\\")), QString(QChar(0)) + QStringLiteral("x\\"));
}

} // namespace
