// The database names of a view, trigger or foreign key created by a save into a server that wrote
// databases under new names: each name where the grammar makes it a database's is written as the
// save wrote that database; strings, comments and names of tables, columns and aliases stay; a
// text whose names cannot all be placed, or that names a database the save did not write, is
// refused with the reason.
#include "sqlout/DatabaseQualifiers.h"
#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

qualifiers::SavedDatabases Saved(bool foldsCase)
{
    qualifiers::SavedDatabases saved;
    saved.databases = {{"shop", "shop1"}, {"crm", "crm1"}, {"same", "same"}, {"a`b", "a`b1"}, {"A`b", "A`b2"}};
    saved.foldsCase = foldsCase;
    return saved;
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
        // The server's catalogue is the same on every server.
        {"select 1 from information_schema.tables join shop.t", "select 1 from information_schema.tables join `shop1`.t"},
    };
    for (const Case& c : cases) {
        const qualifiers::Rewritten r = qualifiers::AsWritten(QString::fromUtf8(c.text), Saved(false));
        EXPECT_EQ(r.why, QString()) << c.text;
        EXPECT_EQ(r.text, QString::fromUtf8(c.expected)) << c.text;
    }
    // Names quoted as ANSI_QUOTES makes them.
    sqllex::Mode ansi;
    ansi.ansiQuotes = true;
    EXPECT_EQ(qualifiers::AsWritten("INSERT INTO \"shop\".\"log\" VALUES ('shop.log')", Saved(false), ansi).text,
              "INSERT INTO `shop1`.\"log\" VALUES ('shop.log')");
    // Another letter case is the same database to a server that folds it.
    EXPECT_EQ(qualifiers::AsWritten("INSERT INTO SHOP.log VALUES (1)", Saved(true)).text, "INSERT INTO `shop1`.log VALUES (1)");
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
        {"select shop.x from log shop", false, "in \"shop.x\", shop may name the database shop, written as shop1, or a table or alias"},
        {"SET NEW.y = EXTRACT(YEAR FROM shop.d)", false, "in \"shop.d\", shop may name the database shop"},
        {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE Shop.n = 1", false, "in \"Shop.n\", Shop may name the database shop"},
        // An executable comment that, run, makes the name a database's and, passed over, a table's.
        {"select /*!99999 1 from */ shop.x", false, "in \"shop.x\", shop may name the database shop"},
        // Another letter case, to a server that tells case apart.
        {"INSERT INTO SHOP.log VALUES (1)", false, "in \"SHOP.log\", it names the database SHOP, which is not shop on a server"},
        // Another letter case of two saved databases, to a server that folds it.
        {"INSERT INTO `A``B`.t VALUES (1)", true, "it names the database A`B, which is more than one saved database"},
        // A database the save did not write.
        {"INSERT INTO other.log VALUES (1)", false, "in \"other.log\", it names the database other, which is not one this save wrote"},
        {"select 1 from `same`.`t` join `shopping`.`u`", true, "it names the database shopping, which is not one this save wrote"},
        {"select * from mysql.user", true, "it names the database mysql"},
        // Text no server reads alike.
        {"select 1 from `shop.t", false, "its text does not lex at \"`shop.t\""},
    };
    for (const Case& c : cases) {
        const qualifiers::Rewritten r = qualifiers::AsWritten(QString::fromUtf8(c.text), Saved(c.foldsCase));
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
        {"select `r\\b`.x from log `r\\b`", ""},
    };
    for (const auto& c : cases) {
        const qualifiers::Rewritten r = qualifiers::AsWritten(QString::fromUtf8(c.text), saved);
        EXPECT_EQ(r.text, QString::fromUtf8(c.expected)) << c.text;
        EXPECT_EQ(r.why.isEmpty(), *c.expected != 0) << c.text << "\n" << r.why.toStdString();
    }
}
