// Fixed-format records shorter than a deleted record's link: the server lays every record out at
// the longer stride the index names, so a walk by the record image's length loses step.

#include "tests/myisam/MyIsamTestSupport.h"
#include "tests/support/MariaDbServer.h"

#include <gtest/gtest.h>

namespace {

TEST(ShortFixedRecords, EveryLiveRowAndNoDamageWithDeletedRecordsBetween)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    // One INT is a 5-byte record; a deleted record holds a flag and a 6-byte link, so each takes 7.
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE d; CREATE TABLE d.t (a INT) ENGINE=MyISAM ROW_FORMAT=FIXED; "
                                           "INSERT INTO d.t VALUES (1), (2), (3), (4), (5), (6); "
                                           "DELETE FROM d.t WHERE a IN (2, 3, 5);"),
                            &why))
        << why.toStdString();
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();
    const QString base = server.DataDir() + QStringLiteral("/d/t");
    auto table = myisamtest::MakeTable(QStringLiteral("t"), base + QStringLiteral(".MYD"), {{"a", "int", 3, 11}});
    const myisamtest::Decoded decoded = myisamtest::DecodeTable(*table, base + QStringLiteral(".MYI"));
    ASSERT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
    EXPECT_EQ(myisamtest::AsCells(decoded.rows), (QList<QStringList>{{"1"}, {"4"}, {"6"}}));
    EXPECT_TRUE(decoded.damage.isEmpty()) << decoded.damage.join(QLatin1Char('\n')).toStdString();
}

} // namespace
