// The database names of a view, trigger, foreign key or table expression created by a save into a
// server that wrote databases under new names: each name that could be a database's is written as
// the save wrote that database; strings, comments and names the grammar surely makes tables,
// columns and aliases stay; a text whose names cannot all be placed, or that names a database the
// save did not write, is refused with the reason.
#include "engine/SqlText.h"
#include "sqlout/DatabaseQualifiers.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The texts of shop, on a server that held shop, crm, other and its own databases before.
qualifiers::SavedDatabases Saved(bool foldsCase)
{
    qualifiers::SavedDatabases saved;
    saved.databases = {{"shop", "shop1"}, {"crm", "crm1"}, {"same", "same"}, {"a`b", "a`b1"}, {"A`b", "A`b2"}};
    saved.own = 0;
    saved.foldsCase = foldsCase;
    saved.serverDatabases = {"shop", "crm", "other", "mysql", "information_schema", "performance_schema", "sys"};
    saved.serverDatabasesKnown = true;
    return saved;
}

qualifiers::Rewritten Trigger(const char* text, const qualifiers::SavedDatabases& saved)
{
    return qualifiers::AsWritten(QString::fromUtf8(text), sqllex::Characters::Unicode(), saved, {}, qualifiers::TextKind::Trigger);
}

} // namespace

TEST(DatabaseQualifiers, NamesWhereTheGrammarMakesThemDatabasesAreWrittenAsSaved)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // The server's own text of a view: every column and table fully qualified.
        {"select `shop`.`t`.`a` AS `a` from `shop`.`t`", "select `shop1`.`t`.`a` AS `a` from `shop1`.`t`"},
        {"select `l`.`i` AS `i` from (`shop`.`log` `l` join `crm`.`c` on(`l`.`i` = `crm`.`c`.`i`))",
         "select `l`.`i` AS `i` from (`shop1`.`log` `l` join `crm1`.`c` on(`l`.`i` = `crm1`.`c`.`i`))"},
        {"select shop.log.* from shop.log", "select `shop1`.log.* from `shop1`.log"},
        // A column, table or alias named like the database, and strings and comments holding it, stay.
        {"select `t`.`shop` AS `shop` from `shop`.`t` where `t`.`s` = 'x`shop`.y'",
         "select `t`.`shop` AS `shop` from `shop1`.`t` where `t`.`s` = 'x`shop`.y'"},
        {"select 'it''s `shop`.' AS `q`, \"`shop`.\", \"shop.log\" from `shop`.`t`",
         "select 'it''s `shop`.' AS `q`, \"`shop`.\", \"shop.log\" from `shop1`.`t`"},
        {"select 1 /* shop.log */ from t -- shop.t\n# shop.x\n", "select 1 /* shop.log */ from t -- shop.t\n# shop.x\n"},
        {"select l.shop from shop.log l", "select l.shop from `shop1`.log l"},
        // A first part where an expression stands is a table's or alias's, whatever its name.
        {"select shop.x from log shop", "select shop.x from log shop"},
        {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE Shop.n = 1", "INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE Shop.n = 1"},
        {"INSERT INTO log SELECT shop.i FROM alias AS shop WHERE shop.i = NEW.i",
         "INSERT INTO log SELECT shop.i FROM alias AS shop WHERE shop.i = NEW.i"},
        {"UPDATE cnt SET cnt.n = cnt.n + 1 WHERE other.i = NEW.i", "UPDATE cnt SET cnt.n = cnt.n + 1 WHERE other.i = NEW.i"},
        // A list's expression (a select list, a call's arguments) whose first part is a table or
        // alias of the statement.
        {"select max(shop.x) from log shop", "select max(shop.x) from log shop"},
        {"SELECT EXTRACT(YEAR FROM shop.d) FROM t shop", "SELECT EXTRACT(YEAR FROM shop.d) FROM t shop"},
        {"INSERT INTO log SELECT MAX(other.i) FROM alias other", "INSERT INTO log SELECT MAX(other.i) FROM alias other"},
        // An alias or row in an open place, named like no database the server has.
        {"INSERT INTO log VALUES (NEW.i, OLD.i); SELECT MAX(a.i) FROM alias a", "INSERT INTO log VALUES (NEW.i, OLD.i); SELECT MAX(a.i) FROM alias a"},
        {"BEGIN DECLARE shop INT DEFAULT 1; INSERT INTO shop.log VALUES (shop); END",
         "BEGIN DECLARE shop INT DEFAULT 1; INSERT INTO `shop1`.log VALUES (shop); END"},
        // A database saved under its own name, and backquotes inside a name.
        {"select 1 from `same`.`t` join `shop`.`u`", "select 1 from `same`.`t` join `shop1`.`u`"},
        {"select * from `a``b`.`t`", "select * from `a``b1`.`t`"},
        // Triggers as people write them, unquoted, after every word that names a table.
        {"CREATE DEFINER=`root`@`localhost` TRIGGER tr AFTER INSERT ON t FOR EACH ROW INSERT INTO shop.log VALUES (NEW.i)",
         "CREATE DEFINER=`root`@`localhost` TRIGGER tr AFTER INSERT ON t FOR EACH ROW INSERT INTO `shop1`.log VALUES (NEW.i)"},
        {"CREATE TRIGGER shop.tr BEFORE UPDATE ON shop.t FOR EACH ROW SET NEW.i = 1",
         "CREATE TRIGGER `shop1`.tr BEFORE UPDATE ON `shop1`.t FOR EACH ROW SET NEW.i = 1"},
        {"BEGIN IF NEW.i > 0 THEN UPDATE LOW_PRIORITY shop.log SET n = 1; END IF; DELETE FROM crm.c WHERE i = 0; END",
         "BEGIN IF NEW.i > 0 THEN UPDATE LOW_PRIORITY `shop1`.log SET n = 1; END IF; DELETE FROM `crm1`.c WHERE i = 0; END"},
        {"UPDATE t, shop.log SET n = 1", "UPDATE t, `shop1`.log SET n = 1"},
        {"select 1 from t join shop.log l on l.i = t.i, crm.c", "select 1 from t join `shop1`.log l on l.i = t.i, `crm1`.c"},
        {"SELECT COUNT(*) INTO @n FROM shop.log WHERE i IN (SELECT i FROM crm.c)",
         "SELECT COUNT(*) INTO @n FROM `shop1`.log WHERE i IN (SELECT i FROM `crm1`.c)"},
        {"select d.i from (select i from shop.log) as d", "select d.i from (select i from `shop1`.log) as d"},
        {"INSERT INTO shop . log VALUES (1.5)", "INSERT INTO `shop1` . log VALUES (1.5)"},
        // Routines and sequences of the database.
        {"SET NEW.x = shop.f(NEW.i); CALL crm.p", "SET NEW.x = `shop1`.f(NEW.i); CALL `crm1`.p"},
        {"SET NEW.id = NEXT VALUE FOR shop.s + NEXTVAL(crm.s)", "SET NEW.id = NEXT VALUE FOR `shop1`.s + NEXTVAL(`crm1`.s)"},
        // The foreign keys the save writes.
        {"ALTER TABLE `shop`.`t` ADD CONSTRAINT `fk` FOREIGN KEY (`c`) REFERENCES `crm`.`c` (`id`) ON DELETE CASCADE",
         "ALTER TABLE `shop1`.`t` ADD CONSTRAINT `fk` FOREIGN KEY (`c`) REFERENCES `crm1`.`c` (`id`) ON DELETE CASCADE"},
        // An executable comment: rewritten whether or not a server runs it.
        {"select 1 from /*!50001 shop.log */ t", "select 1 from /*!50001 `shop1`.log */ t"},
    };
    for (const Case& c : cases) {
        const qualifiers::Rewritten r = Trigger(c.text, Saved(false));
        EXPECT_EQ(r.why, QString()) << c.text;
        EXPECT_EQ(r.text, QString::fromUtf8(c.expected)) << c.text;
    }
    // Names quoted as ANSI_QUOTES makes them.
    sqllex::Mode ansi;
    ansi.ansiQuotes = true;
    EXPECT_EQ(qualifiers::AsWritten("INSERT INTO \"shop\".\"log\" VALUES ('shop.log')", sqllex::Characters::Unicode(), Saved(false), ansi).text,
              "INSERT INTO `shop1`.\"log\" VALUES ('shop.log')");
    // Another letter case is the same database to a server that folds it.
    EXPECT_EQ(qualifiers::AsWritten("INSERT INTO SHOP.log VALUES (1)", sqllex::Characters::Unicode(), Saved(true)).text, "INSERT INTO `shop1`.log VALUES (1)");
}

TEST(DatabaseQualifiers, NamesThatCannotBePlacedOrNameAnotherDatabaseAreRefused)
{
    struct Case {
        const char* text;
        bool foldsCase;
        const char* why;
    };
    const Case cases[] = {
        // A renamed database's name where a table or alias may stand.
        {"select 1 from log shop where a like shop.x", false,
         "in \"shop.x\", shop may name the database shop, written as shop1, or a table or alias"},
        {"INSERT INTO log SELECT 1 FROM t AS shop WHERE NOT Shop.n", true, "in \"Shop.n\", Shop may name the database shop"},
        // A database the server has, where the alias of that name may stand.
        {"INSERT INTO log SELECT 1 FROM alias other WHERE a LIKE other.i", false,
         "in \"other.i\", other may name the server's own database other, which this save did not write, or a table or alias"},
        // An executable comment that, run, makes the name a database's and, passed over, a table's.
        {"select /*!99999 1 from */ shop.x", false, "in \"shop.x\", shop may name the database shop"},
        // Another letter case, to a server that tells case apart.
        {"INSERT INTO SHOP.log VALUES (1)", false, "in \"SHOP.log\", it names the database SHOP, which is not shop on a server"},
        // Another letter case of two saved databases, to a server that folds it.
        {"INSERT INTO `A``B`.t VALUES (1)", true, "it names the database A`B, which is more than one saved database"},
        // A database the save did not write, the server's catalogue too.
        {"select 1 from information_schema.tables join shop.t", false,
         "it names the database information_schema: it would read or use information_schema, which this save did not make"},
        {"INSERT INTO other.log VALUES (1)", false,
         "in \"other.log\", it names the database other: it would write into other, which this save did not make"},
        {"select 1 from `same`.`t` join `shopping`.`u`", true,
         "it names the database shopping: it would read or use shopping, which this save did not make"},
        {"select * from mysql.user", true, "it names the database mysql"},
        // Text no server reads alike.
        {"select 1 from `shop.t", false, "its text does not lex at \"`shop.t\""},
    };
    for (const Case& c : cases) {
        const qualifiers::Rewritten r = Trigger(c.text, Saved(c.foldsCase));
        EXPECT_TRUE(r.text.isEmpty()) << c.text;
        EXPECT_TRUE(r.why.contains(QString::fromUtf8(c.why))) << c.text << "\n" << r.why.toStdString();
    }
}

// A script writes one database under a numbered name (a raw folder's twin): its own name becomes
// that name, the names of other databases, and its own in another letter case, stay as the folder
// had them; its name where a table or alias may stand is still refused.
TEST(DatabaseQualifiers, AScriptWritesItsOwnDatabaseAndLeavesTheOthers)
{
    qualifiers::SavedDatabases saved;
    saved.databases = {{QStringLiteral("r\\b"), QStringLiteral("r\\b1")}};
    saved.othersStay = true;
    const struct {
        const char* text;
        const char* expected;  // empty: refused
    } cases[] = {
        {"select * from `r\\b`.t join other.u join `R\\B`.v", "select * from `r\\b1`.t join other.u join `R\\B`.v"},
        {"INSERT INTO mysql.log SELECT i FROM `r\\b`.t", "INSERT INTO mysql.log SELECT i FROM `r\\b1`.t"},
        {"select 1 from log `r\\b` where a like `r\\b`.x", ""},
        {"select max(`r\\b`.x) from log `r\\b`", "select max(`r\\b`.x) from log `r\\b`"},
    };
    for (const auto& c : cases) {
        const qualifiers::Rewritten r = qualifiers::AsWritten(QString::fromUtf8(c.text), sqllex::Characters::Unicode(), saved);
        EXPECT_EQ(r.text, QString::fromUtf8(c.expected)) << c.text;
        EXPECT_EQ(r.why.isEmpty(), *c.expected != 0) << c.text << "\n" << r.why.toStdString();
    }
}

// Every kind of statement a trigger may hold, with the words that may stand between it and its
// table or none: a database the save did not write is refused wherever its name stands, and a
// saved one is written as saved.
TEST(DatabaseQualifiers, EveryStatementKindPlacesItsTablesDatabase)
{
    QStringList forms = {
        // Each statement with and without INTO, and its modifiers.
        "INSERT INTO %1.log VALUES (NEW.i)",
        "INSERT %1.log VALUES (NEW.i)",
        "INSERT LOW_PRIORITY IGNORE %1.log SET i = NEW.i",
        "INSERT DELAYED %1.log SELECT NEW.i",
        "INSERT IGNORE %1.log (i) VALUES (NEW.i) ON DUPLICATE KEY UPDATE i = NEW.i",
        "REPLACE %1.log VALUES (NEW.i)",
        "REPLACE INTO %1.log SET i = REPLACE(NEW.s, 'a', 'b')",
        "UPDATE %1.cnt SET n = n + 1",
        "UPDATE LOW_PRIORITY IGNORE k, %1.cnt SET n = n + 1",
        "DELETE FROM %1.log WHERE i = OLD.i",
        "DELETE QUICK l FROM %1.log l",
        "DELETE FROM k USING k, %1.log",
        "SET NEW.n = (SELECT COUNT(*) FROM k LEFT JOIN %1.log USING (i))",
        // Join USING lists, after which the table list goes on.
        "UPDATE k JOIN k2 USING (i), %1.cnt SET n = n + 1",
        "UPDATE k JOIN k2 USING (i, j) JOIN %1.cnt ON TRUE SET n = n + 1",
        "UPDATE k STRAIGHT_JOIN (k2, %1.cnt) SET n = 1",
        // Sequences, routines and names of three parts.
        "SET NEW.id = NEXT VALUE FOR %1.s",
        "SET NEW.id = NEXTVAL(%1.s) + LASTVAL(%1.s)",
        "SET NEW.id = %1.s.nextval",
        "SET NEW.x = %1.f(NEW.i)",
        "CALL %1.p(NEW.i)",
        "SET NEW.x = (SELECT %1.log.i FROM log LIMIT 1)",
        // An open place that names no table or alias of the statement.
        "SET NEW.x = COALESCE(%1.log, 0)",
        "INSERT INTO log VALUES (%1.i)",
    };
    // Every index hint before the next table of a list.
    for (const char* verb : {"USE", "IGNORE", "FORCE"})
        for (const char* key : {"INDEX", "KEY"})
            for (const char* use : {"", " FOR JOIN", " FOR ORDER BY", " FOR GROUP BY"})
                forms << QStringLiteral("UPDATE k %1 %2%3 (PRIMARY), %4.cnt SET n = n + 1").arg(verb, key, use, "%1");
    for (const QString& form : std::as_const(forms)) {
        const qualifiers::Rewritten other = Trigger(form.arg("other").toUtf8().constData(), Saved(false));
        EXPECT_TRUE(other.text.isEmpty() && other.why.contains("it names the database other: it would ")
                    && other.why.contains(" other, which this save did not make"))
            << form.toStdString() << "\n" << other.why.toStdString();
        const qualifiers::Rewritten shop = Trigger(form.arg("shop").toUtf8().constData(), Saved(false));
        EXPECT_EQ(shop.why, QString()) << form.toStdString();
        EXPECT_EQ(shop.text, form.arg("`shop1`")) << form.toStdString();
    }
}

// Where the readings of a text differ, or its name is cut by comments and blanks, each part is
// read as the server reads it.
TEST(DatabaseQualifiers, ReadingsCommentsAndBlanksDoNotHideAName)
{
    const struct {
        const char* text;
        const char* expected;  // empty: refused
    } cases[] = {
        // INTO run by one server and passed over by another.
        {"INSERT /*!99999 INTO */ other.log VALUES (1)", ""},
        {"INSERT /*!99999 INTO */ shop.log VALUES (1)", "INSERT /*!99999 INTO */ `shop1`.log VALUES (1)"},
        {"INSERT INTO /*M!100000 other.*/log VALUES (1)", ""},
        {"INSERT INTO /*!50000 shop.*/log VALUES (1)", "INSERT INTO /*!50000 `shop1`.*/log VALUES (1)"},
        // A column in one reading and a database's table in another.
        {"SELECT /*!99999 1 FROM */ shop.x", ""},
        {"SELECT /*!99999 1 FROM */ other.x", ""},
        {"SELECT /*!99999 1 FROM */ same.x", "SELECT /*!99999 1 FROM */ same.x"},
        // Comments and blanks between the parts.
        {"INSERT INTO other /* a */ . /* b */ log VALUES (1)", ""},
        {"INSERT other\n.\tlog VALUES (1)", ""},
        {"INSERT INTO `other` . `log` VALUES (1)", ""},
        {"INSERT INTO shop -- a\n. log VALUES (1)", "INSERT INTO `shop1` -- a\n. log VALUES (1)"},
        // Numbers are no names.
        {"SET NEW.x = 1.5 + 0x1F.5", "SET NEW.x = 1.5 + 0x1F.5"},
    };
    for (const auto& c : cases) {
        const qualifiers::Rewritten r = Trigger(c.text, Saved(false));
        EXPECT_EQ(r.text, QString::fromUtf8(c.expected)) << c.text;
        EXPECT_EQ(r.why.isEmpty(), *c.expected != 0) << c.text << "\n" << r.why.toStdString();
    }
    // Written into a comment a server passes over, a name's "*/" would make the rest code.
    qualifiers::SavedDatabases closing = Saved(false);
    closing.databases[0].written = QStringLiteral("s*/ DELETE FROM k; /*");
    EXPECT_FALSE(Trigger("INSERT INTO log VALUES (1) /*M!100000 ; DELETE FROM shop.log */", closing).why.isEmpty());
    EXPECT_EQ(Trigger("DELETE FROM shop.log", closing).text, QStringLiteral("DELETE FROM `s*/ DELETE FROM k; /*`.log"));
}

// Names compared as the server compares them: beyond ASCII it folds letters its own way, which is
// asked (here a stand-in that folds U+0130 to "i", as MariaDB does and Qt does not); a name whose
// folding it did not give is doubt.
TEST(DatabaseQualifiers, LettersBeyondAsciiFoldAsTheServerFoldsThem)
{
    qualifiers::SavedDatabases saved;
    saved.databases = {{QStringLiteral("inv"), QStringLiteral("inv1")}};
    saved.own = 0;
    saved.serverDatabases = {QStringLiteral("inv"), QStringLiteral("ünï")};
    saved.serverDatabasesKnown = true;
    saved.fold = [](const QString& name) {
        return name == QStringLiteral("ÜNÏ") ? QString() : QString(name).replace(QChar(0x130), QLatin1Char('i')).toLower();
    };
    EXPECT_NE(QStringLiteral("İNV").compare(QStringLiteral("inv"), Qt::CaseInsensitive), 0);  // Qt's own folding differs
    const qualifiers::Rewritten tellsCase = Trigger("INSERT İNV.log VALUES (NEW.i)", saved);
    EXPECT_TRUE(tellsCase.text.isEmpty());
    EXPECT_TRUE(tellsCase.why.contains("it names the database İNV: it would write into İNV, which this save did not make"))
        << tellsCase.why.toStdString();
    saved.foldsCase = true;
    EXPECT_EQ(Trigger("INSERT İNV.log VALUES (NEW.i)", saved).text, QStringLiteral("INSERT `inv1`.log VALUES (NEW.i)"));
    // The server's own database in another letter case where an alias may stand.
    const qualifiers::Rewritten server = Trigger("INSERT INTO log SELECT 1 FROM t Ünï WHERE a LIKE Ünï.i", saved);
    EXPECT_TRUE(server.why.contains("may name the server's own database ünï")) << server.why.toStdString();
    const qualifiers::Rewritten doubt = Trigger("INSERT ÜNÏ.log VALUES (1)", saved);
    EXPECT_TRUE(doubt.text.isEmpty());
    EXPECT_TRUE(doubt.why.contains("the server did not say how it folds the letter case of ÜNÏ")) << doubt.why.toStdString();
}

// Two database folders of one name, saved apart: each one's texts name itself by that name; the
// texts of a third database cannot tell which one they meant.
TEST(DatabaseQualifiers, EachDatabasesTextsNameItselfAndNamesakesAreNotGuessed)
{
    qualifiers::SavedDatabases saved;
    saved.databases = {{"real", "real"}, {"real", "real1"}, {"x", "x"}};
    saved.serverDatabasesKnown = true;
    const QString text = QStringLiteral("SELECT * FROM real.t JOIN real.u");
    saved.own = 0;
    EXPECT_EQ(qualifiers::AsWritten(text, sqllex::Characters::Unicode(), saved).text, text);
    saved.own = 1;
    EXPECT_EQ(qualifiers::AsWritten(text, sqllex::Characters::Unicode(), saved).text, QStringLiteral("SELECT * FROM `real1`.t JOIN `real1`.u"));
    saved.own = 2;
    const qualifiers::Rewritten third = qualifiers::AsWritten(text, sqllex::Characters::Unicode(), saved);
    EXPECT_TRUE(third.text.isEmpty());
    EXPECT_TRUE(third.why.contains("it names the database real, which this save wrote more than once (as real, real1)"))
        << third.why.toStdString();
    // Without a server list, an alias in an open place is doubt; a trigger's rows are not.
    saved.serverDatabasesKnown = false;
    EXPECT_TRUE(qualifiers::AsWritten(QStringLiteral("SELECT 1 FROM t a WHERE b LIKE a.i"), sqllex::Characters::Unicode(), saved).text.isEmpty());
    EXPECT_FALSE(Trigger("INSERT INTO log VALUES (NEW.i)", saved).text.isEmpty());
}

// After a "." the server reads any word as a name, one that reads as a number too: a table named
// 2024, 1e1, 0x1F or 0b1 is judged in every place a table may stand, its database written as
// saved or the text refused.
TEST(DatabaseQualifiers, ATableNamedLikeANumberIsStillADatabasesTable)
{
    const QStringList forms = {
        "INSERT INTO %1.%2 VALUES (NEW.i)",
        "INSERT %1.%2 SET i = NEW.i",
        "REPLACE INTO %1.%2 VALUES (NEW.i)",
        "UPDATE %1.%2 SET n = n + 1",
        "UPDATE k, %1.%2 SET n = 1",
        "DELETE FROM %1.%2 WHERE i = OLD.i",
        "DELETE l FROM %1.%2 l",
        "DELETE FROM k USING k, %1.%2",
        "SELECT COUNT(*) INTO @n FROM %1.%2",
        "SET NEW.n = (SELECT i FROM k JOIN %1.%2 USING (i) LIMIT 1)",
        "SET NEW.n = (SELECT 1 FROM k, %1.%2 LIMIT 1)",
        "SET NEW.id = NEXT VALUE FOR %1.%2",
        "SET NEW.id = NEXTVAL(%1.%2)",
        "SET NEW.x = %1.%2(NEW.i)",
        "SET NEW.x = (SELECT %1.%2.i FROM k LIMIT 1)",
        "select `i` from `%1`.`%2`",
        "select i from %1.`%2`",
    };
    for (const char* number : {"2024", "1e1", "0x1F", "0b1", "1e"}) {
        for (const QString& form : forms) {
            const QString other = form.arg(QStringLiteral("other"), QLatin1String(number));
            const qualifiers::Rewritten refused = Trigger(other.toUtf8().constData(), Saved(false));
            EXPECT_TRUE(refused.text.isEmpty()) << other.toStdString();
            EXPECT_TRUE(refused.why.contains(QStringLiteral("it names the database other: it would "))) << other.toStdString();
            const QString shop = form.arg(QStringLiteral("shop"), QLatin1String(number));
            const qualifiers::Rewritten written = Trigger(shop.toUtf8().constData(), Saved(false));
            EXPECT_EQ(written.why, QString()) << shop.toStdString();
            // After the quoted name the number is quoted too: the server reads `shop1`.2024 as a name
            // and the number .2024.
            QString expected = form.arg(QStringLiteral("`shop1`"), QStringLiteral("`%1`").arg(QLatin1String(number)));
            expected.replace(QStringLiteral("``shop1``"), QStringLiteral("`shop1`")).replace(QStringLiteral("``%1``").arg(QLatin1String(number)),
                                                                                         QStringLiteral("`%1`").arg(QLatin1String(number)));
            EXPECT_EQ(written.text, expected) << shop.toStdString();
        }
    }
    // The reason says what the name would do.
    EXPECT_TRUE(Trigger("DELETE FROM other.2024", Saved(false)).why.contains("it would write into other, which this save did not make"));
    EXPECT_TRUE(Trigger("SELECT i INTO @n FROM other.1e1", Saved(false)).why.contains("it would read or use other"));
    // A number before a "." is no name: the server reads 2024.5 and 1e1 as numbers.
    for (const char* text : {"SET NEW.x = 2024.5 + 1e1", "SET NEW.x = 1.5e3 - 0b1"})
        EXPECT_EQ(Trigger(text, Saved(false)).text, QString::fromUtf8(text)) << text;
}

// A first part that names a table, view or alias of the statement is not taken for a database
// where the grammar makes it a column's table: a view reading another view by its server's own
// text (which qualifies every column), and a table named like a database of the server.
TEST(DatabaseQualifiers, TablesAndAliasesNamedLikeDatabasesStayTables)
{
    // The texts of store, saved as store; the server holds shop, crm and other.
    qualifiers::SavedDatabases saved;
    saved.databases = {{"store", "store"}, {"shop", "shop1"}};
    saved.own = 0;
    saved.serverDatabases = {"shop", "crm", "other"};
    saved.serverDatabasesKnown = true;
    const char* const stays[] = {
        "select `v1`.`id` AS `id`,`v1`.`m` AS `m` from `store`.`v1` where `v1`.`m` > 10",
        "select `v1`.`id` AS `id`,`v1`.`m` AS `m`,`v1`.`n` AS `n` from `v1` order by `v1`.`m`,`v1`.`n`",
        "select `a`.`id` AS `id`,`b`.`m` AS `m` from (`store`.`v1` `a` join `store`.`v2` `b` on(`a`.`id` = `b`.`id`))",
        "INSERT INTO log SELECT shop.id, shop.name FROM shop",
        "SELECT shop.id, shop.name INTO @i, @n FROM shop WHERE shop.id = NEW.id",
        "SELECT COUNT(other.i), MAX(other.i) INTO @n, @m FROM t other GROUP BY other.k, other.j",
        "UPDATE crm SET n = COALESCE(crm.n, 0) + 1 WHERE crm.id IN (NEW.id, crm.id)",
        "select `crm`.`id` AS `id`,`crm`.`n` AS `n` from `store`.`crm`",
    };
    for (const char* text : stays) {
        const qualifiers::Rewritten r = Trigger(text, saved);
        EXPECT_EQ(r.why, QString()) << text;
        EXPECT_EQ(r.text, QString::fromUtf8(text)) << text;
    }
    // Where the name can still be the server's database, the reason says what it would do.
    const struct {
        const char* text;
        const char* why;
    } refused[] = {
        {"INSERT INTO other.log SELECT other.i FROM t other", "it would write into other, which this save did not make"},
        {"INSERT INTO log SELECT crm.i, other.i FROM t crm", "it would read or use other, which this save did not make"},
        {"select `v1`.`m` AS `m` from `other`.`v1`", "it would read or use other"},
    };
    for (const auto& c : refused) {
        const qualifiers::Rewritten r = Trigger(c.text, saved);
        EXPECT_TRUE(r.text.isEmpty()) << c.text;
        EXPECT_TRUE(r.why.contains(QString::fromUtf8(c.why))) << c.text << "\n" << r.why.toStdString();
    }
}

namespace {

// Words that look like numbers, as first and last parts of a table's name: those the server's
// lexer reads as names (a letter after the digits; 0x and 0b without their digits, or with a
// name's character after them; an upper-case X or B; an exponent with no digit) and those it reads
// as numbers (1e1, 0x1F, 0b01, 2024).
const char* const kNumberLikeWords[] = {"1e",   "0x",  "0b",   "12e",  "9E",  "0X1F", "0B01", "0b2",   "0b1F",
                                        "1e1",  "0x1F", "0b01", "2024", "1abc", "0x1G", "1e1x", "12e3e", "1e+1"};

// Every place a table may stand; %1 is the table's qualified name. Reads copy what they read into
// sink, a table of the current database.
const char* const kTablePlaces[] = {
    "INSERT INTO %1 VALUES (7)",
    "INSERT %1 VALUES (7)",
    "REPLACE INTO %1 VALUES (7)",
    "UPDATE %1 SET i = i + 1",
    "UPDATE %1 AS a JOIN (SELECT 1 AS one) AS x SET a.i = a.i + 1",
    "DELETE FROM %1",
    "DELETE a FROM %1 AS a",
    "DELETE FROM a USING %1 AS a",
    "INSERT INTO sink SELECT i FROM %1",
    "INSERT INTO sink SELECT b.i FROM sink a RIGHT JOIN %1 b ON a.i = b.i",
    "INSERT INTO sink SELECT (SELECT MAX(i) FROM %1)",
    "INSERT INTO sink SELECT * FROM (SELECT i FROM %1) AS x",
};

class NumberLikeNames : public ::testing::TestWithParam<bool> {};

// On a server that holds a database of each word (with a table t) and a database d with a table of
// each word, each statement that names word.t or d.word is first run as it stands: the tables it
// changes are where the server reads a database's name. The statement as written by a save that
// wrote the database of that name under another name then changes those tables of the written
// database alone, or is refused; a save that did not write it refuses a statement the server read
// as naming it.
TEST_P(NumberLikeNames, EveryWordIsADatabasesNameWhereTheServerReadsOne)
{
    const bool folds = GetParam();
    testsupport::MariaDbServer server(folds ? QStringList{QStringLiteral("--lower-case-table-names=1")} : QStringList{});
    LUMIVAULT_REQUIRE_MARIADB(server);
    // Each table holds rows of its own values, so that what a read copied tells which it read.
    QString sql = QStringLiteral("CREATE DATABASE cur; CREATE TABLE cur.sink (i INT);\n");
    QStringList tables = {QStringLiteral("`cur`.`sink`")};
    int value = 100;
    QMap<QString, QString> tableOfValue;  // what a read copied into sink, by the table it holds
    // Names a folding server takes for one (0X1F and 0x1F) are made once.
    const auto key = [&](const QString& name) { return folds ? name.toLower() : name; };
    QSet<QString> made;
    const auto table = [&](const QString& db, const QString& name) {
        const QString quoted = QuoteIdentifier(key(db)) + QLatin1Char('.') + QuoteIdentifier(key(name));
        if (made.contains(quoted))
            return;
        made.insert(quoted);
        sql += QStringLiteral("CREATE DATABASE IF NOT EXISTS %1; CREATE TABLE %2 (i INT); INSERT INTO %2 VALUES (%3), (%4);\n")
                   .arg(QuoteIdentifier(key(db)), quoted)
                   .arg(value)
                   .arg(value + 1);
        tableOfValue.insert(QString::number(value), QString(quoted).remove(QLatin1Char('`')));
        tableOfValue.insert(QString::number(value + 1), QString(quoted).remove(QLatin1Char('`')));
        value += 100;
        tables << quoted;
    };
    for (qsizetype w = 0; w < qsizetype(std::size(kNumberLikeWords)); ++w) {
        const QString word = QLatin1String(kNumberLikeWords[w]);
        table(word, QStringLiteral("t"));
        table(QStringLiteral("saved_%1").arg(w), QStringLiteral("t"));
        table(QStringLiteral("d"), word);
        table(QStringLiteral("d_saved"), word);
    }
    QString why;
    ASSERT_TRUE(server.Exec(sql, &why)) << why.toStdString();
    QStringList serverDatabases = server.Databases();

    // What each statement changes, each run alone and undone: the tables whose rows differ after it.
    QStringList statements;
    struct Case {
        QString statement;
        QString database;  // the database its word may name
        QString writtenAs;
        bool firstPart;
    };
    QList<Case> cases;
    for (qsizetype w = 0; w < qsizetype(std::size(kNumberLikeWords)); ++w) {
        const QString word = QLatin1String(kNumberLikeWords[w]);
        for (const char* place : kTablePlaces) {
            cases.append({QString::fromLatin1(place).arg(word + QStringLiteral(".t")), word, QStringLiteral("saved_%1").arg(w), true});
            cases.append({QString::fromLatin1(place).arg(QStringLiteral("d.") + word), QStringLiteral("d"), QStringLiteral("d_saved"), false});
        }
    }
    // Each case as it stands, as a save that wrote its database under another name writes it, and
    // as one that did not write it judges it.
    QList<qualifiers::Rewritten> written;
    QList<qualifiers::Rewritten> unsaved;
    for (const Case& c : cases) {
        qualifiers::SavedDatabases saved;
        saved.databases = {{QStringLiteral("cur"), QStringLiteral("cur")}, {c.database, c.writtenAs}};
        saved.own = 0;
        saved.foldsCase = folds;
        saved.serverDatabases = serverDatabases;
        saved.serverDatabasesKnown = true;
        written.append(qualifiers::AsWritten(c.statement, sqllex::Characters::Unicode(), saved, {}, qualifiers::TextKind::Trigger));
        saved.databases.removeLast();
        unsaved.append(qualifiers::AsWritten(c.statement, sqllex::Characters::Unicode(), saved, {}, qualifiers::TextKind::Trigger));
        statements << c.statement << written.last().text;
    }
    QString fingerprint;
    for (const QString& t : std::as_const(tables))
        fingerprint += QStringLiteral("%1SELECT '%2', COUNT(*), SUM(i), GROUP_CONCAT(i ORDER BY i) FROM %3")
                           .arg(fingerprint.isEmpty() ? QString() : QStringLiteral(" UNION ALL "), QString(t).remove(QLatin1Char('`')), t);
    QString rows;
    for (qsizetype i = 0; i < statements.size(); ++i)
        rows += QStringLiteral("%1(%2, X'%3')").arg(rows.isEmpty() ? QString() : QStringLiteral(",")).arg(i).arg(QString::fromLatin1(statements[i].toUtf8().toHex()));
    const QString answers = server.Query(QStringLiteral(R"SQL(
USE cur;
CREATE TABLE asked (id INT PRIMARY KEY, stmt BLOB);
INSERT INTO asked VALUES %1;
CREATE TABLE answers (id INT, tbl VARCHAR(200), n INT, s BIGINT, v TEXT);
DELIMITER //
CREATE PROCEDURE ask()
BEGIN
  DECLARE done INT DEFAULT 0;
  DECLARE n INT;
  DECLARE s BLOB;
  DECLARE c CURSOR FOR SELECT id, stmt FROM asked ORDER BY id;
  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;
  DECLARE CONTINUE HANDLER FOR SQLEXCEPTION BEGIN END;
  OPEN c;
  cases: LOOP
    FETCH c INTO n, s;
    IF done THEN LEAVE cases; END IF;
    START TRANSACTION;
    IF s <> '' THEN EXECUTE IMMEDIATE s; END IF;
    CREATE TEMPORARY TABLE seen AS %2;
    ROLLBACK;
    INSERT INTO answers SELECT n, seen.* FROM seen;
    DROP TEMPORARY TABLE seen;
  END LOOP;
END//
DELIMITER ;
CALL ask();
CREATE TEMPORARY TABLE seen AS %2;
SELECT -1, seen.* FROM seen UNION ALL SELECT * FROM answers ORDER BY 1, 2;
)SQL").arg(rows, fingerprint),
                                         &why);
    // The tables each statement changed or read (into sink), by its place in statements.
    QMap<QString, QString> before;
    QMap<qsizetype, QSet<QString>> changed;
    for (const QString& line : answers.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype id = line.section(QLatin1Char('\t'), 0, 0).toLongLong();
        const QString tableName = key(line.section(QLatin1Char('\t'), 1, 1));
        const QString state = line.section(QLatin1Char('\t'), 2);
        if (id < 0) {
            before.insert(tableName, state);
        } else if (before.value(tableName) != state) {
            changed[id].insert(tableName);
            if (tableName == QLatin1String("cur.sink"))
                for (const QString& v : state.section(QLatin1Char('\t'), 2).split(QLatin1Char(',')))
                    if (tableOfValue.contains(v))
                        changed[id].insert(tableOfValue.value(v));
        }
    }
    ASSERT_EQ(before.size(), tables.size()) << why.toStdString() << answers.left(500).toStdString();

    int readAsNames = 0;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.statement.toStdString());
        const QSet<QString> asItStands = changed.value(2 * i);
        // Where the server read the word's database, the statement changed a table of it.
        bool namesIt = false;
        for (const QString& t : asItStands)
            namesIt = namesIt || key(t.section(QLatin1Char('.'), 0, 0)) == key(c.database);
        readAsNames += namesIt;
        if (namesIt)
            EXPECT_FALSE(unsaved[i].why.isEmpty()) << "a save that did not write " << c.database.toStdString() << " made it";
        if (!written[i].why.isEmpty())
            continue;  // refused: nothing of it is made
        // As written, it changes the same tables of the written database, and none of the other.
        QStringList expected;
        for (const QString& t : asItStands)
            expected << (key(t.section(QLatin1Char('.'), 0, 0)) == key(c.database) ? c.writtenAs + QLatin1Char('.') + t.section(QLatin1Char('.'), 1)
                                                                                 : t);
        QStringList asWritten = changed.value(2 * i + 1).values();
        expected.sort();
        asWritten.sort();
        EXPECT_EQ(asWritten, expected) << "written as " << written[i].text.toStdString();
    }
    // The server read eleven of the words as names before a "." (1e, 0x, 0b, 12e, 9E, 0X1F, 0B01,
    // 0b2, 0b1F, 1abc, 0x1G), and all but 1e+1 after one, in every place.
    EXPECT_EQ(readAsNames, (11 + 17) * qsizetype(std::size(kTablePlaces)));
}

INSTANTIATE_TEST_SUITE_P(LowerCaseTableNames, NumberLikeNames, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Folding" : "TellingCaseApart"; });

} // namespace
