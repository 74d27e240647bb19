// The `mysql` schema's own MyISAM tables of real servers (MariaDB 10.1, MySQL 5.7): their
// definitions are the servers' published system tables; the rows are checked by count and by
// samples read off the files by hand.
#include "MyIsamTestSupport.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

using myisamtest::Col;

namespace {

// The collation id that MakeTable gives the table and every column here, in place of
// kLatin1Collation.
constexpr quint64 kUtf8GeneralCi = 33;
// The character set name passed to DecodeTable in place of its latin1 default.
const char* const kUtf8 = "utf8mb4";

// Member list shared by every privilege enum and by password_expired and is_role.
const QStringList kNY = {QStringLiteral("N"), QStringLiteral("Y")};

// 46 columns in table order: Host, User and Password; one N/Y enum for each of the 29 privilege
// names; ssl_type and three blobs; four limits; then plugin through max_statement_time. The test
// slices rows at positions 3, 32, 36 and 40, so adding or removing a column shifts every check
// after it.
QList<Col> MariaDb101User()
{
    static const char* privs[] = {"Select_priv",
                                  "Insert_priv",
                                  "Update_priv",
                                  "Delete_priv",
                                  "Create_priv",
                                  "Drop_priv",
                                  "Reload_priv",
                                  "Shutdown_priv",
                                  "Process_priv",
                                  "File_priv",
                                  "Grant_priv",
                                  "References_priv",
                                  "Index_priv",
                                  "Alter_priv",
                                  "Show_db_priv",
                                  "Super_priv",
                                  "Create_tmp_table_priv",
                                  "Lock_tables_priv",
                                  "Execute_priv",
                                  "Repl_slave_priv",
                                  "Repl_client_priv",
                                  "Create_view_priv",
                                  "Show_view_priv",
                                  "Create_routine_priv",
                                  "Alter_routine_priv",
                                  "Create_user_priv",
                                  "Event_priv",
                                  "Trigger_priv",
                                  "Create_tablespace_priv"};
    QList<Col> cols{{"Host", "char", 254, 180, 0, false},
                    {"User", "char", 254, 240, 0, false},
                    {"Password", "char", 254, 41, 0, false}};
    for (const char* p : privs)
        cols.append({p, "enum", 247, 1, 0, false, "", kNY});
    // The first member of ssl_type is an empty string, which is the text every account here shows
    // for it.
    cols += QList<Col>{
        {"ssl_type",
         "enum",
         247,
         1,
         0,
         false,
         "",
         {QString(), QStringLiteral("ANY"), QStringLiteral("X509"), QStringLiteral("SPECIFIED")}},
        {"ssl_cipher", "blob", 163, 65535, 0, false},
        {"x509_issuer", "blob", 163, 65535, 0, false},
        {"x509_subject", "blob", 163, 65535, 0, false},
        {"max_questions", "int", 3, 11, 0, false, "unsigned"},
        {"max_updates", "int", 3, 11, 0, false, "unsigned"},
        {"max_connections", "int", 3, 11, 0, false, "unsigned"},
        {"max_user_connections", "int", 3, 11, 0, false},
        {"plugin", "char", 254, 64, 0, false},
        {"authentication_string", "text", 252, 65535, 0, false},
        {"password_expired", "enum", 247, 1, 0, false, "", kNY},
        {"is_role", "enum", 247, 1, 0, false, "", kNY},
        {"default_role", "char", 254, 240, 0, false},
        {"max_statement_time", "decimal", 246, 12, 6, false},
    };
    return cols;
}

// Decodes four tables of the fixture's mysql schema and checks their row counts and a few sampled
// rows.
TEST(MyIsamSystemTables, MariaDb101)
{
    LUMIVAULT_REQUIRE_FIXTURE(dir, "mariadb-10.1.21-hhorak-classicmodels");
    const QString db = dir + QStringLiteral("/datadir/mysql/");
    // Decodes one table with the utf8 collation and character set. Problems are reported with
    // EXPECT, so the checks after a failing table still run.
    const auto decode = [&](const char* name, const QList<Col>& cols) {
        auto t = myisamtest::MakeTable(QString::fromUtf8(name), db + QString::fromUtf8(name) + QStringLiteral(".MYD"),
                                       cols, kUtf8GeneralCi);
        myisamtest::Decoded d =
            myisamtest::DecodeTable(*t, db + QString::fromUtf8(name) + QStringLiteral(".MYI"), kUtf8);
        EXPECT_TRUE(d.error.isEmpty()) << name << ": " << d.error.toStdString();
        EXPECT_TRUE(d.damage.isEmpty()) << name << ": " << d.damage.join(QLatin1Char('\n')).toStdString();
        return myisamtest::AsCells(d.rows);
    };

    const auto category = decode("help_category", {{"help_category_id", "smallint", 2, 5, 0, false, "unsigned"},
                                                   {"name", "char", 254, 192, 0, false},
                                                   {"parent_category_id", "smallint", 2, 5, 0, true, "unsigned"},
                                                   {"url", "text", 252, 65535, 0, false}});
    // ASSERT because first() and last() are read below.
    ASSERT_EQ(category.size(), 39);
    const auto keyword = decode("help_keyword", {{"help_keyword_id", "int", 3, 10, 0, false, "unsigned"},
                                                 {"name", "char", 254, 192, 0, false}});
    EXPECT_EQ(keyword.size(), 464);
    const auto relation = decode("help_relation", {{"help_topic_id", "int", 3, 10, 0, false, "unsigned"},
                                                   {"help_keyword_id", "int", 3, 10, 0, false, "unsigned"}});
    EXPECT_EQ(relation.size(), 1028);
    const auto user = decode("user", MariaDb101User());
    // ASSERT because the loop below reads rows 0 to 5.
    ASSERT_EQ(user.size(), 6);
    // AsCells sorts by the numeric first cell, so first and last are the lowest and highest
    // category ids.
    EXPECT_EQ(category.first(), (QStringList{"1", "Geographic", "0", ""}));
    EXPECT_EQ(category.last(), (QStringList{"39", "Data Definition", "35", ""}));
    EXPECT_EQ(keyword.first(), (QStringList{"0", "JOIN"}));
    EXPECT_EQ(relation.first(), (QStringList{"0", "444"}));
    // Six accounts in file order: root at four hosts, then two anonymous ones.
    const QStringList hosts{"localhost", "hhorak-t440.usersys.redhat.com", "127.0.0.1", "::1",
                            "localhost", "hhorak-t440.usersys.redhat.com"};
    for (int i = 0; i < 6; ++i) {
        const QStringList& row = user[i];
        ASSERT_EQ(row.size(), 46);
        EXPECT_EQ(row[0], hosts[i]);
        EXPECT_EQ(row[1], i < 4 ? QStringLiteral("root") : QString());
        EXPECT_EQ(row[2], QString()); // no password
        // Positions 3 to 31 hold the 29 privileges: all Y for root, all N for the anonymous
        // accounts.
        EXPECT_EQ(row.mid(3, 29), QStringList(29, i < 4 ? QStringLiteral("Y") : QStringLiteral("N")));
        EXPECT_EQ(row.mid(32, 4), QStringList(4, QString())); // ssl_type and the three empty blobs
        // The four limits, max_questions through max_user_connections.
        EXPECT_EQ(row.mid(36, 4), QStringList(4, QStringLiteral("0")));
        // plugin, authentication_string, password_expired, is_role, default_role, and
        // max_statement_time shown with six decimals.
        EXPECT_EQ(row.mid(40), (QStringList{"", "", "N", "N", "", "0.000000"}));
    }
}

// Decodes the one-row proxies_priv of the MySQL fixture and compares the whole row as text. Unlike
// the MariaDB test, it does not check for damaged records.
TEST(MyIsamSystemTables, MySql57ProxiesPriv)
{
    LUMIVAULT_REQUIRE_FIXTURE(dir, "mysql-5.7.17-hhorak-classicmodels");
    const QString db = dir + QStringLiteral("/datadir/mysql/");
    auto t = myisamtest::MakeTable(QStringLiteral("proxies_priv"), db + QStringLiteral("proxies_priv.MYD"),
                                   {{"Host", "char", 254, 180, 0, false},
                                    {"User", "char", 254, 96, 0, false},
                                    {"Proxied_host", "char", 254, 180, 0, false},
                                    {"Proxied_user", "char", 254, 96, 0, false},
                                    {"With_grant", "tinyint", 1, 1, 0, false},
                                    {"Grantor", "char", 254, 279, 0, false},
                                    {"Timestamp", "timestamp", 17, 19, 0, false}},
                                   kUtf8GeneralCi);
    const myisamtest::Decoded d = myisamtest::DecodeTable(*t, db + QStringLiteral("proxies_priv.MYI"), kUtf8);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    const auto rows = myisamtest::AsCells(d.rows);
    ASSERT_EQ(rows.size(), 1);
    // The zero TIMESTAMP comes back as the all-zero date text, not as NULL.
    EXPECT_EQ(rows[0], (QStringList{"localhost", "root", "", "", "1", "boot@connecting host", "0000-00-00 00:00:00"}));
}

} // namespace
