// The texts of the live save: the connection string, the names of the databases it writes, and the
// messages of a failed connection.
#include "sqlout/ServerText.h"
#include "engine/FileNameCodec.h"
#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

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

// What a failed connection met, in words that name where and whom; the driver's error number
// decides, its text where the number says nothing.
TEST(ServerText, AFailedConnectionIsSaidInWordsWithWhereAndWhom)
{
    const servertext::ConnectionPlace tcp{"db.example", 3399, {}, "saver"};
    const servertext::ConnectionPlace socket{"localhost", 3306, "/run/mysqld/mysqld.sock", "saver"};
    const struct {
        const char* name;
        int code;
        const char* description;
        const servertext::ConnectionPlace& place;
        const char* words;
    } cases[] = {
        {"nothing listens", 2002, "[ma-3.1.18]Can't connect to server on 'db.example' (111)", tcp,
         "Nothing answers at db.example, port 3399: no server listens there, or a firewall turns the connection away."},
        {"nothing listens, other code", 2003, "Can't connect to MySQL server on 'db.example' (110)", tcp,
         "Nothing answers at db.example, port 3399: no server listens there, or a firewall turns the connection away."},
        {"no socket", 2002, "Can't connect to local server through socket '/run/mysqld/mysqld.sock' (2)", socket,
         "Nothing answers at the socket /run/mysqld/mysqld.sock: no server listens on it."},
        {"unknown host", 2005, "Unknown server host 'db.example' (-2)", tcp,
         "The host db.example is unknown: no address could be found for that name."},
        {"access denied", 1045, "Access denied for user 'saver'@'10.0.0.7' (using password: YES)", tcp,
         "The server at db.example, port 3399 refused access to user saver: the password is wrong, or the user may not "
         "connect from this machine."},
        {"access denied, told by text", 0, "[ma-3.1.18]Access denied for user 'saver'@'localhost'", socket,
         "The server at the socket /run/mysqld/mysqld.sock refused access to user saver: the password is wrong, or the user "
         "may not connect from this machine."},
        {"this machine not allowed", 1130, "Host '10.0.0.7' is not allowed to connect to this MariaDB server", tcp,
         "The server at db.example, port 3399 does not let this machine connect to it."},
        {"gone away", 2013, "Lost connection to server at 'handshake: reading initial communication packet', system error: 104", tcp,
         "The server at db.example, port 3399 went away: it closed the connection before the login was done."},
        {"driver not installed", 0, "[unixODBC][Driver Manager]Can't open lib 'MySQL ODBC 5.1 Driver' : file not found", tcp, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(servertext::ConnectionFailureWords(c.code, QString::fromUtf8(c.description), c.place), QString::fromUtf8(c.words))
            << c.name;
    // The words stand between the message and the driver's own text.
    EXPECT_EQ(servertext::ConnectionFailureText("Code : 0x000007d2 (2002)\n", "Nothing answers."),
              "\nUnable to establish the connection.\n\nNothing answers.\n\nCode : 0x000007d2 (2002)\n");
}

// The names a save gives its databases on a server that has some of them: the same numbering the
// creation finds, said before anything is written.
TEST(ServerText, DatabasesWhoseNamesAreTakenAreNumberedAndSaySo)
{
    const struct {
        const char* name;
        QStringList sources;
        QStringList existing;
        bool caseInsensitive;
        QStringList written;
    } cases[] = {
        {"free", {"shop"}, {"mysql", "test"}, false, {"shop, written under its own name"}},
        {"taken", {"shop"}, {"shop"}, false, {"shop, written as shop1 because shop exists"}},
        {"taken twice", {"shop"}, {"shop", "shop1"}, false, {"shop, written as shop2 because shop and shop1 exist"}},
        {"taken often", {"shop"}, {"shop", "shop1", "shop2", "shop3"}, false, {"shop, written as shop4 because shop and shop1 to shop3 exist"}},
        {"the server's own", {"mysql"}, {"mysql"}, false, {"mysql, written as mysql1 because the server keeps mysql for itself"}},
        {"letter case, server keeps it", {"Shop"}, {"shop"}, false, {"Shop, written under its own name"}},
        {"letter case, server folds it", {"Shop"}, {"shop"}, true, {"Shop, written as Shop1 because Shop exists"}},
        // A database saved first takes its name from the ones after it.
        {"taken by the save itself", {"shop", "shop1"}, {"shop"}, false,
         {"shop, written as shop1 because shop exists", "shop1, written as shop11 because shop1 exists"}},
        // Namesakes in the save are numbered in turn, each reason naming what it found taken.
        {"namesakes in the save", {"shop", "shop", "shop", "Shop"}, {"shop", "shop1"}, false,
         {"shop, written as shop2 because shop and shop1 exist", "shop, written as shop3 because shop and shop1 to shop2 exist",
          "shop, written as shop4 because shop and shop1 to shop3 exist", "Shop, written under its own name"}},
        {"namesakes the server keeps for itself", {"mysql", "mysql"}, {"mysql"}, true,
         {"mysql, written as mysql1 because the server keeps mysql for itself",
          "mysql, written as mysql2 because the server keeps mysql for itself and mysql1 exists"}},
        // A control character in a name is written out, so that each name keeps to its line.
        {"a tab in the name", {"r\tb"}, {"r\tb", "r\tb1"}, false, {"r\\tb, written as r\\tb2 because r\\tb and r\\tb1 exist"}},
    };
    for (const auto& c : cases) {
        QStringList written;
        const QList<servertext::PlannedName> plan = servertext::PlanDatabaseNames(c.sources, c.existing, c.caseInsensitive);
        for (qsizetype i = 0; i < plan.size(); ++i)
            written << servertext::WrittenAsText(IdentifierForLog(c.sources[i]), IdentifierForLog(plan[i].name), plan[i].why);
        EXPECT_EQ(written, c.written) << c.name;
    }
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
