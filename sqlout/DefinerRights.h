#pragma once
// Whether the definer of a made trigger can run it on the server it was made on, as the server's
// privilege tables say (mysql.user, mysql.db, mysql.tables_priv and the role tables, read as the
// saving account sees them). The judge says a trigger runs only where it is sure the server will,
// and that it will fail only where the server surely refuses it; wherever its reading of the
// tables could differ from the server's, it says the trigger may fail. What the two servers were
// seen to do (MariaDB 10.11 and MySQL 9.7, each asked with definers of every kind below):
// - The definer's account is the first mysql.user row of its name whose Host matches the
//   definer's host as a pattern (an exact host before a pattern, a pattern before a bare %):
//   `app`@`localhost` runs as `app`@`%` where that is the only `app`. No row of its name: it fails.
// - Its database rights come from the first mysql.db row that matches, not from all of them: a row
//   of its name or of the anonymous account (empty User) whose Host matches its host and whose Db
//   matches the database. Rows are ordered by Host (exact before pattern before %), then, under one
//   Host, by Db (an exact name before a pattern before %), then a named user's row before the
//   anonymous account's. Rows the order leaves tied or that match only in some reading (letter
//   case) may each be the one taken.
// - Its table rights come from the first mysql.tables_priv row of its own name (never the
//   anonymous account's) whose Host matches, ordered as above; they add to the database's.
// - MariaDB: a user definer runs without its roles, but with the rights of PUBLIC (its own first
//   matching row). A role definer runs as an account of no name and no host (the anonymous rows
//   whose Host matches an empty host: '%') together with the role: the role's rows merged by
//   database with those of the roles granted to it, and the rows of a user of the role's name whose
//   Host matches an empty host, the first that matches.
// - MySQL: a definer whose account has default roles runs with them (and the roles granted to
//   them), and then its database rights are the account's and the roles' rows together: those of
//   a Db equal to the database where there is one, else a pattern's; the anonymous account's rows
//   do not count. No other role (granted, mandatory, activate_all_roles_on_login) is taken.
//   partial_revokes makes % and _ of a Db plain characters, and a partial revoke takes its
//   rights from the global ones on the database it names, in that letter case.
// - MySQL: where the rights a statement asks for on a table it changes (ColumnRead) are all
//   granted by its global rights and database row together, the columns the statement reads of
//   that table need SELECT there too, or on the column: a table grant's SELECT is not taken, not
//   even from the row that grants the write as well (ERROR 1143; a plain statement of that account
//   meets the same). So with UPDATE on `%`.* and SELECT on the table, UPDATE t SET n = n + 1
//   fails; with UPDATE on the table, or SELECT on the database, it runs. Every table of a
//   multi-table UPDATE asks for UPDATE there first; a table a multi-table DELETE only reads, a
//   subquery's tables, INSERT ... SELECT's source and NEW and OLD are read as a query reads.
//   MariaDB takes the table grant's SELECT in every one of these.
// - MariaDB: an UPDATE of one table whose UPDATE right is granted by the global rights or a
//   database row asks, each time it runs after the first in one statement (a trigger of a write of
//   more than one row), for SELECT on the columns it sets, which a grant at any level gives
//   (ERROR 1143; with UPDATE on the table alone it is not asked). MySQL does not ask it.

#include "engine/SqlLexer.h"

#include <QHash>
#include <QList>
#include <QString>

namespace definerrights {

enum Right : quint8 { kSelect = 1, kInsert = 2, kUpdate = 4, kDelete = 8, kTrigger = 16 };

// "SELECT", "INSERT and UPDATE", "SELECT, UPDATE or TRIGGER" ... for the rights of a mask, in
// that order, the last joined by conjunction.
QString RightNames(quint8 rights, const char* conjunction = "and");
// The rights a privilege column's SET text names ("Select,Insert,Trigger"), or Y/N columns.
quint8 RightsOfSet(const QString& set);

// The privilege tables of a server, as far as a definer's rights on tables go.
struct Grants {
    bool mariaDb = false;
    bool foldsNames = false;   // lower_case_table_names is not 0: database and table names compare without case
    bool dbWildcards = true;   // % and _ in mysql.db's Db are patterns (not so on MySQL with partial_revokes)
    // A MySQL partial revoke: rights the account's global ones lose on one database.
    struct Restriction {
        QString db;
        quint8 rights = 0;
    };
    struct Account {
        quint8 global = 0;
        bool role = false;
        QList<Restriction> restrictions;
        bool restrictionsUnread = false;  // it has partial revokes the saving account could not read
    };
    QHash<QString, Account> accounts;  // by Key(user, host); a MariaDB role's host is empty
    // A grant row's User, Host and Db as the table holds them: Host a pattern (% and _), Db one
    // where dbWildcards. MariaDB keeps a role's rows (and PUBLIC's) under an empty Host.
    struct DbGrant {
        QString user, host, db;
        quint8 rights = 0;
    };
    QList<DbGrant> dbs;
    struct TableGrant {
        QString user, host, db, table;
        quint8 rights = 0;
        quint8 columnRights = 0;  // rights held on some of its columns only
    };
    QList<TableGrant> tables;
    QMultiHash<QString, QString> grantedRoles;  // account key -> key of a role granted to it
    QMultiHash<QString, QString> defaultRoles;  // MySQL: account key -> key of a default role

    static QString Key(const QString& user, const QString& host) { return user + QChar(0) + host; }
};

// What a trigger needs of its definer on one table of the server: rights the server checks every
// time the trigger runs, and rights it may check (a statement in a branch, or one whose needs the
// reader cannot pin down).
// A statement that changes a table and reads columns of it there (in a WHERE, a SET, ON DUPLICATE
// KEY UPDATE, the values it inserts, the join of a multi-table UPDATE or DELETE): the rights the
// statement asks for on the table beside SELECT (UPDATE; DELETE; INSERT, with DELETE for REPLACE
// and UPDATE for ON DUPLICATE KEY UPDATE), and whether a column is surely read every time the
// trigger runs. MySQL takes SELECT for those columns only at the level that grants those rights.
struct ColumnRead {
    quint8 asks = 0;
    bool sure = false;
    bool operator==(const ColumnRead&) const = default;
};

struct Need {
    Need() = default;
    Need(QString db, QString table, quint8 rights, quint8 possible, QList<ColumnRead> reads = {}, bool updated = false)
        : db(std::move(db)), table(std::move(table)), rights(rights), possible(possible), reads(std::move(reads)), updated(updated)
    {
    }
    QString db;
    QString table;
    quint8 rights = 0;
    quint8 possible = 0;
    QList<ColumnRead> reads;
    bool updated = false;  // an UPDATE of it alone sets its columns (or may)
};

struct Verdict {
    // Runs: sure to run. NoAccount, Lacks: sure to fail. Unknown: may fail.
    enum Kind { Runs, NoAccount, Lacks, Unknown } kind = Runs;
    QString why;  // for Lacks, "no TRIGGER right on `shop1`.`t` here"; for Unknown, why it cannot be told
};

// Whether the account user@host (a MariaDB role where role) holds every need on the server.
Verdict Check(const Grants& grants, const QString& user, const QString& host, bool role, const QList<Need>& needs);

// Whether the account user@host surely holds rights on every database alike: globally, with no
// partial revoke. Such a definer runs any body whose statements act on rows and ask for no other
// right (BodyNeeds::beyondRights).
bool HoldsEverywhere(const Grants& grants, const QString& user, const QString& host, bool role, quint8 rights);

// Whether a db-level grant's name matches db as the server matches it: % any run, _ any one
// character, a backslash taking the next character as itself, where wildcards; without letter
// case where folds.
bool DbNameMatches(const QString& pattern, const QString& db, bool wildcards, bool folds);
// Whether a grant row's Host matches host, the definer's: % and _ as patterns, without letter case.
bool HostMatches(const QString& pattern, const QString& host);

// What a trigger body needs of its definer.
struct BodyNeeds {
    QList<Need> needs;
    QString unread;  // why the reader does not read the body whole, which leaves its needs unknown
    // It may hold a statement that asks for a right beyond SELECT, INSERT, UPDATE, DELETE and
    // TRIGGER (MariaDB's DELETE HISTORY), or cannot be told not to.
    bool beyondRights = false;
};

// What a trigger body (its text, read in characters under mode, every reading of its executable
// comments) needs of its definer: on its own table, which the body names as NEW and OLD, TRIGGER,
// SELECT where it reads a column of them and UPDATE where it sets one; on each table its
// statements name, what the statement needs there: INSERT (and DELETE for REPLACE, UPDATE for ON
// DUPLICATE KEY UPDATE) into the table it inserts into, UPDATE or DELETE on every table an UPDATE
// or DELETE changes, SELECT on every table a query or subquery reads and on the tables of a WHERE,
// a join or an expression that may read their columns. A need is sure where the statement runs
// every time the trigger does (the body's own statements, before any that may leave it, in a body
// without a handler); else possible. A table that a statement changes and reads columns of
// carries that read (ColumnRead), sure where the statement is and a name is surely its column. A
// table named without its database is of database. Names are as the text writes them, quotes
// taken off. A body with anything the reader does not know (a FOR loop, the grammar of sql_mode
// ORACLE, a table list it cannot follow) is unread.
BodyNeeds TriggerBodyNeeds(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode,
                           const QString& database, const QString& table);

} // namespace definerrights
