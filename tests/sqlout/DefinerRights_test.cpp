// A made trigger's definer judged from a server's privilege tables: which grant rows each server
// kind takes for a definer (the rows of ServerSave_test's live table of cases, there answered by
// the servers themselves), db-level patterns as the server matches them, and what a trigger body
// needs, surely or maybe, on which table.

#include "sqlout/DefinerRights.h"
#include "tests/support/QtPrint.h"

#include <QStringList>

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

// Rights as letters: S I U D T.
quint8 Letters(const QString& letters)
{
    quint8 rights = 0;
    const struct {
        char letter;
        Right right;
    } kLetters[] = {{'S', kSelect}, {'I', kInsert}, {'U', kUpdate}, {'D', kDelete}, {'T', kTrigger}};
    for (const QChar c : letters)
        for (const auto& [letter, right] : kLetters)
            if (c == QLatin1Char(letter))
                rights |= right;
    return rights;
}

// user@host, "@host" for the anonymous account, "role@" for a MariaDB role.
std::pair<QString, QString> Account(const QString& text)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    return {text.left(at), text.mid(at + 1)};
}

// Privilege tables from lines such as
//   "user app@% SIUT"         an account and its global rights
//   "role r"                  a MariaDB role
//   "db app@% shop% SIUT"     a row of mysql.db
//   "table app@% shop1.t SIT U"  a row of mysql.tables_priv, then the rights held on some columns
//   "grant r@ app@%"          a role granted to an account
//   "default app@% r@%"       a MySQL default role
//   "revoke app@% shop1 T"    a MySQL partial revoke
//   "literal"                 MySQL with partial_revokes: % and _ of a Db are characters
Grants Tables(bool mariaDb, const char* text)
{
    Grants grants;
    grants.mariaDb = mariaDb;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList w = line.trimmed().split(QLatin1Char(' '));
        const auto [user, host] = Account(w.value(1));
        if (w[0] == QLatin1String("user"))
            grants.accounts.insert(Grants::Key(user, host), {Letters(w.value(2)), false, {}, false});
        else if (w[0] == QLatin1String("role"))
            grants.accounts.insert(Grants::Key(w[1], mariaDb ? QString() : QStringLiteral("%")), {0, mariaDb, {}, false});
        else if (w[0] == QLatin1String("db"))
            grants.dbs.append({user, host, w[2], Letters(w[3])});
        else if (w[0] == QLatin1String("table"))
            grants.tables.append({user, host, w[2].section(QLatin1Char('.'), 0, 0), w[2].section(QLatin1Char('.'), 1), Letters(w[3]),
                                  Letters(w.value(4))});
        else if (w[0] == QLatin1String("grant") || w[0] == QLatin1String("default")) {
            const auto [toUser, toHost] = Account(w[2]);
            (w[0] == QLatin1String("grant") ? grants.grantedRoles : grants.defaultRoles)
                .insert(Grants::Key(toUser, toHost), Grants::Key(user, host));
        } else if (w[0] == QLatin1String("revoke"))
            grants.accounts[Grants::Key(user, host)].restrictions.append({w[2], Letters(w[3])});
        else if (w[0] == QLatin1String("literal"))
            grants.dbWildcards = false;
    }
    return grants;
}

const char* KindName(Verdict::Kind kind)
{
    switch (kind) {
    case Verdict::Runs: return "runs";
    case Verdict::NoAccount: return "no account";
    case Verdict::Lacks: return "lacks";
    case Verdict::Unknown: return "may fail";
    }
    return "";
}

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
        {"%s%h%o%p%1%x", "shop1shop1shop1shop1shop1shop1shop1shop1shop1shop1shop1shop1", true, false, false},
        {"%1%1%1%1%1%1%1%1", "shop1shop1shop1shop1shop1shop1shop1shop1", true, false, true},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(DbNameMatches(QString::fromUtf8(c.pattern), QString::fromUtf8(c.db), c.wildcards, c.folds), c.matches)
            << c.pattern << " / " << c.db << " wildcards " << c.wildcards << " folds " << c.folds;
}

// What a body needs: "db.table sure/possible" in letters, the trigger's own table first (of d.t),
// then what a statement that changes the table and reads its columns asks for there, ! where a
// column is surely read, ? where one may be, and "set" where an UPDATE of it alone sets columns.
TEST(DefinerRights, TriggerBodyNeedsWhatEachStatementAsksForWhereItAsksForIt)
{
    const struct {
        const char* body;
        const char* needs;  // "" for a body left unread
    } cases[] = {
        {"SET NEW.i = 1", "d.t UT/"},
        {"SET NEW.i = NEW.i + 1, NEW.n = 'x'", "d.t SUT/"},
        {"SET NEW.n = CONCAT('NEW.i', REPLACE('a', 'b', 'c'))", "d.t UT/"},
        {"BEGIN IF OLD.i > 0 THEN SET @x = 1; END IF; END", "d.t ST/"},
        // What a statement reads: subqueries, INSERT ... SELECT, joins; the columns of a WHERE.
        {"SET NEW.i = (SELECT MAX(v) FROM log)", "d.t UT/;d.log S/"},
        {"INSERT INTO log SELECT a FROM src", "d.t T/;d.log I/;d.src S/"},
        {"INSERT INTO log (i) SELECT 1 FROM DUAL WHERE EXISTS (SELECT 1 FROM other.src s JOIN j ON s.i = j.i)",
         "d.t T/;d.j S/;d.log I/;other.src S/"},
        {"UPDATE cnt SET n = n + 1 WHERE id = 1", "d.t T/;d.cnt U/S U! set"},
        {"UPDATE cnt SET n = 5", "d.t T/;d.cnt U/ set"},
        {"DELETE FROM log WHERE i = OLD.i", "d.t ST/;d.log D/S D?"},
        {"INSERT INTO log VALUES (NEW.i, NOW(), NULL)", "d.t ST/;d.log I/"},
        {"INSERT INTO log (i) VALUES (1) ON DUPLICATE KEY UPDATE i = i + 1", "d.t T/;d.log IU/S IU!"},
        {"REPLACE other.`a``b` SET c = 1", "d.t T/;other.a`b ID/"},
        // Every table of a multi-table change, in either form.
        {"DELETE l FROM log l JOIN src s ON s.i = l.i", "d.t T/;d.log D/S D!;d.src /S"},
        {"DELETE FROM l USING log AS l, src WHERE src.i = l.i", "d.t T/;d.log D/S D!;d.src /S"},
        {"UPDATE cnt c JOIN src s ON s.i = c.id SET c.n = s.n", "d.t T/;d.cnt U/S U!;d.src S/ U!"},
        {"UPDATE cnt, src SET n = 1", "d.t T/;d.cnt /SU;d.src /SU"},
        // What a change reads of its own tables' columns: surely a name qualified by one of them,
        // or one of a single table's that the statement sets or inserts into and the body declares
        // no variable of; maybe any other name, a join by names, ON DUPLICATE KEY UPDATE (its
        // VALUES(column)), a subquery's name qualified by the change's table. NEW and OLD, a
        // subquery's own tables and INSERT ... SELECT's source are no reads of the change's tables.
        {"UPDATE cnt SET n = 5 WHERE cnt.i = 1 ORDER BY i LIMIT 1", "d.t T/;d.cnt U/S U! set"},
        {"UPDATE cnt SET n = 5 WHERE NEW.i = 1 LIMIT 1", "d.t ST/;d.cnt U/S set"},
        {"BEGIN DECLARE n INT DEFAULT 1; UPDATE cnt SET n = n + 1; END", "d.t T/;d.cnt U/S U? set"},
        {"UPDATE cnt SET n = (SELECT MAX(n) FROM src WHERE src.i = cnt.i)", "d.t T/;d.cnt U/S U? set;d.src S/"},
        {"UPDATE cnt SET n = (SELECT MAX(i) FROM src)", "d.t T/;d.cnt U/ set;d.src S/"},
        {"UPDATE cnt c JOIN other.src s USING (i) SET c.n = 5", "d.t T/;d.cnt U/S U?;other.src S/ U?"},
        {"DELETE FROM log WHERE i IN (SELECT i FROM src)", "d.t T/;d.log D/S D?;d.src S/"},
        {"INSERT INTO log (i, n) VALUES (NEW.i, i)", "d.t ST/;d.log I/S I!"},
        {"REPLACE INTO log SET i = NEW.i, n = i", "d.t ST/;d.log ID/S ID!"},
        {"INSERT INTO log (i) VALUES (NEW.i) ON DUPLICATE KEY UPDATE n = 1", "d.t ST/;d.log IU/S IU?"},
        {"INSERT INTO log (i) SELECT i FROM src ON DUPLICATE KEY UPDATE n = log.n + 1", "d.t T/;d.log IU/S IU!;d.src S/"},
        {"INSERT INTO log (i) SELECT i FROM src ON DUPLICATE KEY UPDATE n = n + 1", "d.t T/;d.log IU/S IU?;d.src S/"},
        {"INSERT INTO log (i) SELECT MAX(log.i) + 1 FROM log", "d.t T/;d.log SI/"},
        // A statement in a branch, a loop, after a LEAVE, or under a handler may not run.
        {"BEGIN IF NEW.i > 100 THEN INSERT INTO log VALUES (1); END IF; END", "d.t ST/;d.log /I"},
        {"b: BEGIN IF NEW.i > 1 THEN LEAVE b; END IF; INSERT INTO log VALUES (1); END b", "d.t ST/;d.log /I"},
        {"BEGIN DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET @e = 1; INSERT INTO log VALUES (1); END", "d.t T/;d.log /I"},
        {"BEGIN DECLARE n INT DEFAULT (SELECT COUNT(*) FROM log); WHILE n > 0 DO DELETE FROM log LIMIT 1; SET n = n - 1; END WHILE; END",
         "d.t T/;d.log S/D"},
        // A CTE is no table; a sequence is asked for what its function does, not told apart.
        {"INSERT INTO log WITH c AS (SELECT i FROM src) SELECT i FROM c", "d.t T/;d.log I/;d.src S/"},
        {"SET NEW.i = NEXTVAL(sq)", "d.t UT/;d.sq /SI"},
        // The row's columns however their names are quoted and the dot spaced.
        {"SET NEW.n = `NEW`.i + OLD . n", "d.t SUT/"},
        {"SET `new` . `i` = 1", "d.t UT/"},
        // Executable comments: what some reading needs, the trigger needs maybe.
        {"BEGIN INSERT INTO log VALUES (1); /*!99999 DELETE FROM log; */ END", "d.t T/;d.log I/D"},
        // What the reader does not follow is left unread.
        {"FOR r IN (SELECT i FROM src) DO SET @x = r.i; END FOR", ""},
        {"INSERT INTO log SELECT i FROM src, LATERAL (SELECT 1) x", ""},
        {"DELETE z FROM log l", ""},
        {"WITH c AS (SELECT 1 AS i) UPDATE cnt SET n = 5", ""},
        {"WITH c AS (SELECT i FROM src) DELETE FROM log WHERE i IN (SELECT i FROM c)", ""},
        {"SELECT i INTO @x FROM src WHERE i = NEW.i FOR UPDATE", "d.t ST/;d.src S/U"},
        {"SELECT i INTO @x FROM src PROCEDURE ANALYSE()", ""},
    };
    // Nesting deeper than any server keeps is left unread, not followed down the stack.
    const QString deep = QStringLiteral("SET NEW.i = ") + QString(100000, QLatin1Char('(')) + QLatin1Char('1') + QString(100000, QLatin1Char(')'));
    EXPECT_FALSE(TriggerBodyNeeds(deep, sqllex::Characters::Unicode(), {}, QStringLiteral("d"), QStringLiteral("t")).unread.isEmpty());
    for (const auto& c : cases) {
        const BodyNeeds body
            = TriggerBodyNeeds(QString::fromUtf8(c.body), sqllex::Characters::Unicode(), {}, QStringLiteral("d"), QStringLiteral("t"));
        if (!*c.needs) {
            EXPECT_FALSE(body.unread.isEmpty()) << c.body;
            ASSERT_EQ(body.needs.size(), 1) << c.body;
            EXPECT_EQ(body.needs[0].rights, kTrigger) << c.body;
            continue;
        }
        EXPECT_TRUE(body.unread.isEmpty()) << c.body << ": " << body.unread.toStdString();
        QStringList got;
        const auto letters = [](quint8 rights) {
            QString out;
            for (const char* letter : {"S", "I", "U", "D", "T"})
                if (rights & Letters(QString::fromLatin1(letter)))
                    out += QLatin1String(letter);
            return out;
        };
        for (const Need& n : body.needs) {
            got << QStringLiteral("%1.%2 %3/%4").arg(n.db, n.table, letters(n.rights), letters(n.possible));
            for (const ColumnRead& read : n.reads)
                got.last() += QLatin1Char(' ') + letters(read.asks) + QLatin1Char(read.sure ? '!' : '?');
            if (n.updated)
                got.last() += QStringLiteral(" set");
        }
        EXPECT_EQ(got.join(QLatin1Char(';')).toStdString(), c.needs) << c.body;
    }
    // MariaDB's DELETE HISTORY asks for a right of its own (MariaDB 10.11 refuses it to a definer
    // of every other right on *.*), in whichever reading of the body it stands.
    const struct {
        const char* body;
        bool beyond;
    } rights[] = {
        {"DELETE HISTORY FROM log", true},
        {"BEGIN INSERT INTO log SELECT i FROM src, LATERAL (SELECT 1) x; /*!100300 DELETE HISTORY FROM log; */ END", true},
        {"INSERT INTO log SELECT i FROM src, LATERAL (SELECT 1) x", false},
    };
    for (const auto& c : rights) {
        const BodyNeeds body
            = TriggerBodyNeeds(QString::fromUtf8(c.body), sqllex::Characters::Unicode(), {}, QStringLiteral("d"), QStringLiteral("t"));
        EXPECT_FALSE(body.unread.isEmpty()) << c.body;
        EXPECT_EQ(body.beyondRights, c.beyond) << c.body;
    }
}

// Whose rights count, row by row, as the live servers were seen to take them (ServerSave_test
// holds the same configurations against the servers): a trigger of shop1.t that needs TRIGGER,
// SELECT and UPDATE there runs, surely fails, or may fail.
TEST(DefinerRights, EachServerTakesTheRowsItWasSeenToTake)
{
    const struct {
        const char* name;
        bool mariaDb;  // the kind the row was measured on; false rows hold for MySQL
        bool both;     // the same on the other kind
        const char* definer;
        bool role;
        const char* tables;
        Verdict::Kind expected;
    } cases[] = {
        {"the first matching db row, not all: an exact name before a pattern", true, true, "app@%", false,
         "user app@%; db app@% shop1 S; db app@% shop% SIUT", Verdict::Unknown},
        {"the exact name holds it", true, true, "app@%", false, "user app@%; db app@% shop1 SUT; db app@% shop% S", Verdict::Runs},
        {"a longer pattern before a shorter one is not told: each may come first", true, true, "app@%", false,
         "user app@%; db app@% shop% SUT; db app@% sho% S", Verdict::Unknown},
        {"a bare % comes last", true, true, "app@%", false, "user app@%; db app@% shop% SUT; db app@% % S", Verdict::Runs},
        {"rights no row gives fail surely", true, true, "app@%", false, "user app@%; db app@% shop1 S; db app@% shop% S",
         Verdict::Lacks},
        {"a named row before the anonymous account's under one host and db", true, true, "app@%", false,
         "user app@%; user @%; db app@% shop1 S; db @% shop1 SUT", Verdict::Unknown},
        {"the anonymous account's db rows count for a user", true, true, "app@%", false, "user app@%; user @%; db @% shop1 SUT",
         Verdict::Runs},
        {"an exact host before a pattern, whatever the db", true, true, "app@localhost", false,
         "user app@%; user @localhost; db app@% shop1 SUT; db @localhost shop% S", Verdict::Unknown},
        {"app@localhost runs as app@% where that is the only app", true, true, "app@localhost", false,
         "user app@%; db app@% shop1 SUT", Verdict::Runs},
        {"the anonymous account stands in for no definer", true, true, "ghost@localhost", false, "user @%; db @% shop1 SUT",
         Verdict::NoAccount},
        {"a host pattern that does not match is no account", true, true, "root@%", false, "user root@localhost SIUDT",
         Verdict::NoAccount},
        {"an anonymous row whose Host pattern matches the definer's host", true, true, "v@localhost", false,
         "user v@localhost; db @local% shop_ SUT", Verdict::Runs},
        {"the account of the most specific host is taken, not another of the name", true, true, "app@localhost", false,
         "user app@% SUT; user app@local%", Verdict::Unknown},
        {"the anonymous account's table rows are no user's", true, true, "app@%", false, "user app@%; user @%; table @% shop1.t SUT",
         Verdict::Lacks},
        {"a table row adds to the db row", true, true, "app@%", false, "user app@%; db app@% shop1 S; table app@% shop1.t UT",
         Verdict::Runs},
        {"a right on some columns only is not told", true, true, "app@%", false, "user app@%; table app@% shop1.t ST U",
         Verdict::Unknown},
        // MariaDB's roles and PUBLIC.
        {"a MariaDB role definer gets the anonymous '%' rows", true, false, "approle", true, "role approle; user @%; db @% shop1 SUT",
         Verdict::Runs},
        {"but not the anonymous rows of another host", true, false, "approle", true,
         "role approle; user @localhost; db @localhost shop1 SUT", Verdict::Lacks},
        {"a role's rows merge by db with its roles', the first matching taken", true, false, "approle", true,
         "role approle; role inner; grant inner@ approle@; db approle@ shop1 S; db inner@ shop1 UT", Verdict::Runs},
        {"an exact name of the role's before its role's pattern", true, false, "approle", true,
         "role approle; role inner; grant inner@ approle@; db approle@ shop1 S; db inner@ shop% SUT", Verdict::Unknown},
        {"a role is no user account", true, false, "r@x", false, "role r; db r@ shop1 SUT", Verdict::NoAccount},
        {"a MariaDB user runs without its default role", true, false, "app@%", false,
         "user app@%; role r; grant r@ app@%; db r@ shop1 SUT", Verdict::Lacks},
        {"PUBLIC's first db row adds to a user's", true, false, "app@%", false,
         "user app@%; role PUBLIC; db app@% shop1 S; db PUBLIC@ shop1 UT", Verdict::Runs},
        // MySQL's default roles.
        {"MySQL runs a user with its default roles", false, false, "app@%", false,
         "user app@%; user r@%; default r@% app@%; db r@% shop% SUT", Verdict::Runs},
        {"with a default role the anonymous rows do not count", false, false, "app@%", false,
         "user app@%; user r@%; default r@% app@%; user @%; db @% shop1 SUT", Verdict::Lacks},
        {"with a default role an exact name's rows of the account and its roles count together", false, false, "app@%", false,
         "user app@%; user r@%; default r@% app@%; db app@% shop1 S; db r@% shop1 UT", Verdict::Runs},
        {"and shadow every pattern", false, false, "app@%", false,
         "user app@%; user r@%; default r@% app@%; db app@% shop1 S; db app@% shop% SUT", Verdict::Unknown},
        {"a name alone is name@'%' on MySQL", false, false, "inner", true, "user inner@%; db inner@% shop% SUT", Verdict::Runs},
        {"a granted role that is not a default one is not taken", false, false, "app@%", false,
         "user app@%; user r@%; grant r@% app@%; db r@% shop1 SUT", Verdict::Lacks},
        {"with partial_revokes a Db's % is a character", false, false, "app@%", false, "literal; user app@%; db app@% shop% SUT",
         Verdict::Lacks},
        {"a partial revoke takes a global right on its database", false, false, "app@%", false,
         "user app@% SIUT; revoke app@% shop1 T", Verdict::Lacks},
        {"in its letter case only", false, false, "app@%", false, "user app@% SIUT; revoke app@% SHOP1 T", Verdict::Unknown},
    };
    const QList<Need> needs{{QStringLiteral("shop1"), QStringLiteral("t"), kTrigger | kUpdate | kSelect, 0}};
    for (const auto& c : cases) {
        for (const bool mariaDb : {c.mariaDb, !c.mariaDb}) {
            if (mariaDb != c.mariaDb && !c.both)
                continue;
            const Grants grants = Tables(mariaDb, c.tables);
            const auto [user, host] = c.role ? std::pair<QString, QString>(QString::fromUtf8(c.definer), QString())
                                             : Account(QString::fromUtf8(c.definer));
            const Verdict verdict = Check(grants, user, host, c.role, needs);
            EXPECT_STREQ(KindName(verdict.kind), KindName(c.expected))
                << c.name << (mariaDb ? " (MariaDB)" : " (MySQL)") << ": " << verdict.why.toStdString();
        }
    }
}

// A need the trigger may have (a statement in a branch) is not a right it surely lacks; one it
// surely has and no row gives is. The reason names the table and the rights.
TEST(DefinerRights, ANeedThatMayNotBeAskedForIsNoSureFailure)
{
    const Grants grants = Tables(true, "user app@%; db app@% shop1 ST");
    const QString db = QStringLiteral("shop1");
    EXPECT_EQ(Check(grants, "app", "%", false, {{db, "t", 0, 0}}).kind, Verdict::Runs);
    Verdict v = Check(grants, "app", "%", false, {{db, "t", kTrigger, 0}, {db, "log", 0, kInsert}});
    EXPECT_EQ(v.kind, Verdict::Unknown);
    EXPECT_EQ(v.why, QStringLiteral("may need INSERT on `shop1`.`log`, which it does not hold there"));
    v = Check(grants, "app", "%", false, {{db, "t", kTrigger, 0}, {db, "log", kInsert | kDelete, 0}});
    EXPECT_EQ(v.kind, Verdict::Lacks);
    EXPECT_EQ(v.why, QStringLiteral("no INSERT or DELETE right on `shop1`.`log` here"));
    // A definer of every right on every database holds whatever a body may need; a partial revoke
    // anywhere leaves that unsaid.
    EXPECT_TRUE(HoldsEverywhere(Tables(false, "user app@% SIUDT"), "app", "%", false, kSelect | kUpdate | kDelete));
    EXPECT_FALSE(HoldsEverywhere(Tables(false, "user app@% SIUDT; revoke app@% other U"), "app", "%", false, kUpdate));
    EXPECT_TRUE(HoldsEverywhere(Tables(false, "user app@%; user r@% SIUDT; default r@% app@%"), "app", "%", false, kDelete));
    EXPECT_FALSE(HoldsEverywhere(Tables(true, "user app@%; db app@% % SIUDT"), "app", "%", false, kSelect));
    const Grants ordered = Tables(true, "user app@%; db app@% shop1 S; db app@% shop% SIT");
    v = Check(ordered, "app", "%", false, {{db, "t", kTrigger, 0}});
    EXPECT_EQ(v.why, QStringLiteral("holds TRIGGER on `shop1`.`t` only by a row of mysql.db that the server may not take first"));
}

// MySQL takes SELECT for the columns a change reads from a table grant only where the rights the
// change asks for are not all granted on the database or globally (ServerSave_test holds these
// shapes against both servers): a trigger of shop1.t whose statement changes and reads shop1.cnt.
// MariaDB takes the table grant in each.
TEST(DefinerRights, MySqlTakesATableGrantsSelectForAChangesColumnsOnlyBesideTableGrantsOfTheChange)
{
    const struct {
        const char* name;
        const char* tables;
        quint8 asks;
        bool sure;  // a column is surely read
        Verdict::Kind mySql;
        Verdict::Kind mariaDb;
    } cases[] = {
        {"UPDATE granted globally, SELECT on the table", "user app@% UT; table app@% shop1.cnt S", kUpdate, true, Verdict::Lacks,
         Verdict::Runs},
        {"UPDATE granted on the database, the table's row granting both", "user app@%; db app@% shop1 UT; table app@% shop1.cnt SU",
         kUpdate, true, Verdict::Lacks, Verdict::Runs},
        {"UPDATE granted on a pattern", "user app@%; db app@% shop% UT; table app@% shop1.cnt S", kUpdate, true, Verdict::Lacks,
         Verdict::Runs},
        {"a column that may be read", "user app@% UT; table app@% shop1.cnt S", kUpdate, false, Verdict::Unknown, Verdict::Runs},
        {"every right on the table", "user app@%; table app@% shop1.t T; table app@% shop1.cnt SU", kUpdate, true, Verdict::Runs,
         Verdict::Runs},
        {"SELECT on the database", "user app@% UT; db app@% shop1 S", kUpdate, true, Verdict::Runs, Verdict::Runs},
        {"SELECT on some columns", "user app@% UT; table app@% shop1.cnt - S", kUpdate, true, Verdict::Unknown, Verdict::Unknown},
        {"UPDATE granted on the table, INSERT and DELETE globally", "user app@% IDT; table app@% shop1.cnt SU", kUpdate, true,
         Verdict::Runs, Verdict::Runs},
        {"ON DUPLICATE KEY UPDATE with UPDATE on the table", "user app@% IT; table app@% shop1.cnt SU", kInsert | kUpdate, true,
         Verdict::Runs, Verdict::Runs},
        {"ON DUPLICATE KEY UPDATE with INSERT globally, UPDATE on the database", "user app@% IT; db app@% shop1 U; table app@% shop1.cnt S",
         kInsert | kUpdate, true, Verdict::Lacks, Verdict::Runs},
        {"a default role's global UPDATE", "user app@%; user r@% UT; default r@% app@%; table app@% shop1.cnt S", kUpdate, true,
         Verdict::Lacks, Verdict::Lacks},
        {"a partial revoke of SELECT beside a global one", "user app@% SUT; revoke app@% shop1 S; table app@% shop1.cnt S", kUpdate,
         true, Verdict::Lacks, Verdict::Runs},
        {"a db row the server may not take first", "user app@%; db app@% shop% UT; db app@% sho% T; table app@% shop1.cnt SU",
         kUpdate, true, Verdict::Unknown, Verdict::Runs},
        {"no SELECT anywhere", "user app@%; table app@% shop1.t T; table app@% shop1.cnt U", kUpdate, true, Verdict::Lacks,
         Verdict::Unknown},
    };
    const QString db = QStringLiteral("shop1");
    for (const auto& c : cases)
        for (const bool mariaDb : {false, true}) {
            const QList<Need> needs{{db, "t", kTrigger, 0}, {db, "cnt", c.asks, kSelect, {{c.asks, c.sure}}}};
            const Verdict verdict = Check(Tables(mariaDb, c.tables), "app", "%", false, needs);
            EXPECT_STREQ(KindName(verdict.kind), KindName(mariaDb ? c.mariaDb : c.mySql))
                << c.name << (mariaDb ? " (MariaDB)" : " (MySQL)") << ": " << verdict.why.toStdString();
        }
    const Verdict v = Check(Tables(false, "user app@% UT; table app@% shop1.cnt S"), "app", "%", false,
                            {{db, "t", kTrigger, 0}, {db, "cnt", kUpdate, kSelect, {{kUpdate, true}}}});
    EXPECT_EQ(v.why.toStdString(), "no SELECT right on `shop1`.`cnt` here that MySQL takes for the columns an UPDATE reads where "
                                   "UPDATE is granted on the database or globally (a table grant's SELECT is not taken then)");
}

// MariaDB asks an UPDATE of one table for SELECT on the columns it sets each time it runs again in
// one statement, where UPDATE is granted above the table: a trigger of shop1.t whose UPDATE of
// shop1.cnt reads nothing may fail there. MySQL does not ask it.
TEST(DefinerRights, MariaDbAsksAnUpdateRunAgainForSelectBesideUpdateAboveTheTable)
{
    const struct {
        const char* tables;
        Verdict::Kind mariaDb;
    } cases[] = {
        {"user app@% UT", Verdict::Unknown},
        {"user app@%; db app@% shop1 UT; table app@% shop1.cnt U", Verdict::Unknown},
        {"user app@%; table app@% shop1.t T; table app@% shop1.cnt U", Verdict::Runs},
        {"user app@% UT; table app@% shop1.cnt S", Verdict::Runs},
        {"user app@% UT; db app@% shop1 S", Verdict::Runs},
    };
    const QString db = QStringLiteral("shop1");
    const QList<Need> needs{{db, "t", kTrigger, 0}, {db, "cnt", kUpdate, 0, {}, true}};
    for (const auto& c : cases) {
        EXPECT_STREQ(KindName(Check(Tables(true, c.tables), "app", "%", false, needs).kind), KindName(c.mariaDb)) << c.tables;
        EXPECT_STREQ(KindName(Check(Tables(false, c.tables), "app", "%", false, needs).kind), KindName(Verdict::Runs)) << c.tables;
    }
}
