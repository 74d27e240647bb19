#pragma once
// Whether the definer of a made trigger can run it on the server it was made on: its account (or
// role) exists there and holds what the trigger needs on the restored tables, as the server's
// privilege tables say (mysql.user, mysql.db, mysql.tables_priv and the role tables), read as the
// saving account sees them. A server runs a trigger with its definer's own rights: on MariaDB
// those granted to the account itself, or to a role definer and the roles granted to it; on MySQL
// also those of the account's default roles.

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
    struct Account {
        quint8 global = 0;
        bool role = false;
        bool restricted = false;  // MySQL partial revokes take rights from it: not told here
    };
    QHash<QString, Account> accounts;  // by Key(user, host); a MariaDB role's host is empty
    // A grant row's User and Host as the server matches them against a user definer: Host a
    // pattern (% and _), and a db row of no User (the anonymous account's) is every user's. A role
    // holds the rows of its own name and host.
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

// What a trigger or view needs on one table of the server.
struct Need {
    QString db;
    QString table;
    quint8 rights = 0;
};

struct Verdict {
    enum Kind { Runs, NoAccount, Lacks, Unknown } kind = Runs;
    QString why;  // for Lacks, "no TRIGGER right on `shop1`.`t`"; for Unknown, why it cannot be told
};

// Whether the account user@host (a MariaDB role where role) holds every need on the server.
Verdict Check(const Grants& grants, const QString& user, const QString& host, bool role, const QList<Need>& needs);

// Whether a db-level grant's name matches db as the server matches it: % any run, _ any one
// character, a backslash taking the next character as itself, where wildcards; without letter
// case where folds.
bool DbNameMatches(const QString& pattern, const QString& db, bool wildcards, bool folds);
// Whether a grant row's Host matches host, the definer's: % and _ as patterns, without letter case.
bool HostMatches(const QString& pattern, const QString& host);

// What a trigger body (its text, read in characters under mode) needs of its definer on its own
// table, which the body names as NEW and OLD: SELECT where it reads a column of them, UPDATE
// where it sets one; and on each table its statements write (INSERT or REPLACE INTO, UPDATE,
// DELETE FROM), named as [db.]table, the right that writes it. A table named without its database
// is of database. Table names are as the text writes them, quotes taken off.
QList<Need> TriggerBodyNeeds(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode, const QString& database,
                             const QString& table);

} // namespace definerrights
