// MariaDB's INET6 column of a MyISAM table reads as the address the server shows.

#include "tests/myisam/MyIsamTestSupport.h"
#include "tests/support/MariaDbServer.h"

#include <gtest/gtest.h>

namespace {

// Needs a local MariaDB server and is skipped when none is installed.
TEST(MyIsamInet6, ReadsAsTheServerShowsIt)
{
    testsupport::MariaDbServer server;
    QString why;
    if (!testsupport::MariaDbServer::Installed(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(server.Start(&why)) << why.toStdString();
    // The rows cover a plain address, an IPv4-mapped address, NULL, the all-zero address, and one
    // with several zero groups.
    ASSERT_TRUE(server.Exec(QStringLiteral(
        "CREATE DATABASE m; USE m; CREATE TABLE addr (id INT NOT NULL, ip INET6, v VARCHAR(5)) ENGINE=MyISAM;"
        "INSERT INTO addr VALUES (1, '2001:db8::1', 'a'), (2, '::ffff:1.2.3.4', 'b'), (3, NULL, 'c'), (4, '::', 'd'),"
        "  (5, 'fe80:0:0:1::1:0:1', 'e');"), &why))
        << why.toStdString();
    // The server's own text for each row is the expected output. The server is stopped before its
    // files are decoded.
    const QString expected = server.Query(QStringLiteral("SELECT id, ip, v FROM m.addr ORDER BY id"), &why);
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    const QString base = server.DataDir() + QStringLiteral("/m/addr");
    auto table = myisamtest::MakeTable(QStringLiteral("addr"), base + QStringLiteral(".MYD"),
                                       {{"id", "int", 3, 11, 0, false}, {"ip", "inet6", 254, 39}, {"v", "varchar", 15, 5}});
    const myisamtest::Decoded decoded = myisamtest::DecodeTable(*table, base + QStringLiteral(".MYI"));
    ASSERT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
    QStringList lines;
    for (const QStringList& row : myisamtest::AsCells(decoded.rows))
        lines << row.join(QLatin1Char('\t'));
    // The decoded rows are not sorted, so this comparison relies on the file holding them in
    // insertion order, which is id order here. Trimming drops the trailing whitespace of the query
    // output.
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), expected.trimmed().toStdString());
}

} // namespace
