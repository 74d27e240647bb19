// The texts of the live save: view qualifiers rewritten only where they name the database, and the
// messages of a failed connection.
#include "sqlout/ServerText.h"

#include <gtest/gtest.h>

TEST(ServerText, ViewQualifiersAreRewrittenOnlyWhereTheyNameTheDatabase)
{
    struct Case {
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"select `d`.`t`.`a` AS `a` from `d`.`t`", "select `d2`.`t`.`a` AS `a` from `d2`.`t`"},
        // A column or table named like the database, and quoted text, stay.
        {"select `t`.`d` AS `d` from `d`.`t` where `t`.`s` = 'x`d`.y'", "select `t`.`d` AS `d` from `d2`.`t` where `t`.`s` = 'x`d`.y'"},
        {"select 'it''s `d`.' AS `q`, \"`d`.\" from `d`.`t`", "select 'it''s `d`.' AS `q`, \"`d`.\" from `d2`.`t`"},
        // Another database and a name that only begins like it stay.
        {"select 1 from `other`.`t` join `dd`.`u`", "select 1 from `other`.`t` join `dd`.`u`"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(servertext::RewriteDatabaseQualifiers(QString::fromUtf8(c.body), "d", "d2"), QString::fromUtf8(c.expected))
            << c.body;
    // Backquotes inside the names.
    EXPECT_EQ(servertext::RewriteDatabaseQualifiers("select * from `a``b`.`t`", "a`b", "a`b1"), "select * from `a``b1`.`t`");
    const QString same = "select * from `d`.`t`";
    EXPECT_EQ(servertext::RewriteDatabaseQualifiers(same, "d", "d"), same);
}

TEST(ServerText, ConnectionValuesCannotEndTheirField)
{
    const QString s = servertext::ConnectionString("MySQL ODBC 5.1 Driver", "h", 3307, "u;x", "p}w;PORT=1");
    EXPECT_EQ(s, "DRIVER={MySQL ODBC 5.1 Driver};SERVER={h};PORT=3307;UID={u;x};PWD={p}}w;PORT=1};OPTION=3;CHARSET=utf8mb4;");
}

TEST(ServerText, ConnectionFailuresSayWhatToCheck)
{
    EXPECT_TRUE(servertext::ConnectionFailureText("[ma-3.1.15]Access denied for user 'u'@'h' (using password: YES)")
                    .startsWith("\nInvalid database username or password."));
    EXPECT_TRUE(servertext::ConnectionFailureText("Unknown server host 'nohost' (-2)").startsWith("\nDatabase server host name is not valid."));
    EXPECT_TRUE(servertext::ConnectionFailureText("Can't connect to server on '10.255.255.1' (115)")
                    .startsWith("\nUnable to establish the connection.\n\n"));
    // A driver name the driver manager does not know, on Windows and under unixODBC.
    for (const char* missing : {"[Microsoft][ODBC Driver Manager] Data source name not found and no default driver specified",
                                "[unixODBC][Driver Manager]Can't open lib 'MySQL ODBC 5.1 Driver' : file not found"}) {
        EXPECT_TRUE(servertext::IsDriverNotInstalled(missing)) << missing;
        EXPECT_TRUE(servertext::ConnectionFailureText(missing).startsWith("\nInstall 64 bit ODBC driver")) << missing;
    }
    EXPECT_FALSE(servertext::IsDriverNotInstalled("[ma-3.1.15]Access denied for user 'u'@'h' (using password: YES)"));
}

// The writer escapes line breaks inside quoted text, so ",\n  " only ever separates clauses.
TEST(ServerText, LesserTableFormsKeepWhatTheServerMayStillTake)
{
    const QString full = "CREATE TABLE `t,x` (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `a,b` varchar(5) DEFAULT ', x\\n',"
                         "\n  PRIMARY KEY (`id`),\n  KEY `k` (`a,b`)\n )ENGINE=Aria DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci"
                         " ROW_FORMAT=PAGE\nPARTITION BY HASH (`id`) PARTITIONS 2";
    const servertext::CreateTableForms forms = servertext::LesserCreateTableForms(full);
    EXPECT_EQ(forms.prefixForm, "CREATE TABLE `t,x` (\n  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `a,b` varchar(5) DEFAULT ', x\\n',"
                                "\n  PRIMARY KEY (`id`),\n  KEY `k` (`a,b`)\n )ENGINE=InnoDB DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci");
    EXPECT_EQ(forms.columnsOnlyForm, "CREATE TABLE `t,x` (\n  `id` int(11) NOT NULL,\n  `a,b` varchar(5) DEFAULT ', x\\n'"
                                     "\n )ENGINE=MyISAM DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci");
    EXPECT_TRUE(servertext::LesserCreateTableForms("CREATE TABLE `t` (`a` int)").prefixForm.isEmpty());
}
