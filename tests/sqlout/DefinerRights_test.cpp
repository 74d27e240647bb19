// A made trigger's definer judged from a server's privilege tables: whose rights count on each
// server kind, db-level patterns as the server matches them, and what a trigger body needs.

#include "sqlout/DefinerRights.h"

#include <gtest/gtest.h>

using namespace definerrights;

namespace {

struct PatternCase {
    const char* pattern;
    const char* db;
    bool wildcards;
    bool folds;
    bool matches;
};

} // namespace

TEST(DefinerRights, DbGrantPatternsMatchAsTheServerMatchesThem)
{
    const PatternCase cases[] = {
        {"shop", "shop", true, false, true},       {"shop", "shop1", true, false, false},
        {"shop%", "shop1", true, false, true},     {"shop%", "shop", true, false, true},
        {"shop_", "shop1", true, false, true},     {"shop_", "shop", true, false, false},
        {"shop\\_", "shop_", true, false, true},   {"shop\\_", "shop1", true, false, false},
        {"shop_", "shop1", false, false, false},   {"shop%", "shop%", false, false, true},
        {"Shop", "shop", true, false, false},      {"Shop", "shop", true, true, true},
        {"%", "anything", true, false, true},      {"s%p%", "shop1", true, false, true},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(DbNameMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.db), c.wildcards, c.folds), c.matches)
            << c.pattern << " / " << c.db << " wildcards " << c.wildcards << " folds " << c.folds;
}

TEST(DefinerRights, TriggerBodyNeedsWhatItReadsSetsAndWrites)
{
    const struct {
        const char* body;
        QList<Need> needs;
    } cases[] = {
        {"SET NEW.i = 1", {{"d", "t", kTrigger | kUpdate}}},
        {"SET NEW.i = NEW.i + 1, NEW.n = 'x'", {{"d", "t", kTrigger | kUpdate | kSelect}}},
        {"BEGIN IF OLD.i > 0 THEN SET @x = 1; END IF; END", {{"d", "t", kTrigger | kSelect}}},
        {"SET NEW.n = CONCAT('NEW.i', REPLACE('a', 'b', 'c'))", {{"d", "t", kTrigger | kUpdate}}},
        {"INSERT INTO log VALUES (NEW.i)", {{"d", "t", kTrigger | kSelect}, {"d", "log", kInsert}}},
        {"REPLACE other.`a``b` SET c = 1", {{"d", "t", kTrigger}, {"other", "a`b", kInsert}}},
        {"BEGIN UPDATE LOW_PRIORITY d2.x SET c = 1; DELETE IGNORE FROM y WHERE c = OLD.c; END",
         {{"d", "t", kTrigger | kSelect}, {"d2", "x", kUpdate}, {"d", "y", kDelete}}},
        {"INSERT INTO log SELECT 1 ON DUPLICATE KEY UPDATE c = 2", {{"d", "t", kTrigger}, {"d", "log", kInsert}}},
    };
    for (const auto& c : cases) {
        const QList<Need> needs
            = TriggerBodyNeeds(QString::fromUtf8(c.body), sqllex::Characters::Unicode(), {}, QStringLiteral("d"), QStringLiteral("t"));
        ASSERT_EQ(needs.size(), c.needs.size()) << c.body;
        for (qsizetype i = 0; i < needs.size(); ++i) {
            EXPECT_EQ(needs[i].db, c.needs[i].db) << c.body;
            EXPECT_EQ(needs[i].table, c.needs[i].table) << c.body;
            EXPECT_EQ(RightNames(needs[i].rights), RightNames(c.needs[i].rights)) << c.body;
        }
    }
}

// MariaDB runs a trigger with the rights of its user definer alone, or of its role definer and the
// roles granted to that role; MySQL adds the user's default roles. A right held on some columns
// only cannot be told to suffice.
TEST(DefinerRights, WhoseRightsCountOnEachServer)
{
    const auto key = Grants::Key;
    Grants grants;
    grants.accounts.insert(key("u", "%"), {});
    grants.accounts.insert(key("r", ""), {0, true});
    grants.accounts.insert(key("inner", ""), {0, true});
    grants.accounts.insert(key("cols", "%"), {});
    grants.grantedRoles.insert(key("u", "%"), key("r", ""));
    grants.grantedRoles.insert(key("r", ""), key("inner", ""));
    grants.dbs.append({"inner", "", QStringLiteral("shop%"), kTrigger | kUpdate});
    grants.tables.append({"cols", "%", QStringLiteral("shop1"), QStringLiteral("t"), kTrigger, kUpdate});
    const QList<Need> needs{{QStringLiteral("shop1"), QStringLiteral("t"), kTrigger | kUpdate}};

    grants.mariaDb = true;
    EXPECT_EQ(Check(grants, "u", "%", false, needs).kind, Verdict::Lacks);
    EXPECT_EQ(Check(grants, "u", "%", false, needs).why, QStringLiteral("no UPDATE or TRIGGER right on `shop1`.`t`"));
    EXPECT_EQ(Check(grants, "r", "", true, needs).kind, Verdict::Runs);
    EXPECT_EQ(Check(grants, "ghost", "%", false, needs).kind, Verdict::NoAccount);
    EXPECT_EQ(Check(grants, "r", "x", false, needs).kind, Verdict::NoAccount) << "a role is no user account";
    EXPECT_EQ(Check(grants, "cols", "%", false, needs).kind, Verdict::Unknown);
    EXPECT_EQ(Check(grants, "u", "%", false, {{QStringLiteral("shop1"), QStringLiteral("t"), 0}}).kind, Verdict::Runs);
    // A db row of the anonymous account is every user's whose host its Host matches.
    grants.accounts.insert(key("v", "localhost"), {});
    grants.dbs.append({"", "local%", QStringLiteral("shop_"), kTrigger | kUpdate});
    EXPECT_EQ(Check(grants, "v", "localhost", false, needs).kind, Verdict::Runs);
    EXPECT_EQ(Check(grants, "u", "%", false, needs).kind, Verdict::Lacks);
    grants.dbs.removeLast();

    // The same tables as MySQL keeps them: roles are accounts, and the default ones count.
    Grants mysql = grants;
    mysql.mariaDb = false;
    mysql.accounts.insert(key("r", "%"), {});
    mysql.accounts.insert(key("inner", "%"), {});
    mysql.grantedRoles.clear();
    mysql.grantedRoles.insert(key("r", "%"), key("inner", "%"));
    mysql.dbs = {{"inner", "%", QStringLiteral("shop%"), kTrigger | kUpdate}};
    EXPECT_EQ(Check(mysql, "u", "%", false, needs).kind, Verdict::Lacks);
    mysql.defaultRoles.insert(key("u", "%"), key("r", "%"));
    EXPECT_EQ(Check(mysql, "u", "%", false, needs).kind, Verdict::Runs);
    EXPECT_EQ(Check(mysql, "inner", "", true, needs).kind, Verdict::Runs) << "a name alone is name@'%' on MySQL";
    mysql.dbWildcards = false;
    EXPECT_EQ(Check(mysql, "u", "%", false, needs).kind, Verdict::Lacks) << "with partial revokes, shop% names one database";
}
