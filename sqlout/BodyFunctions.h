#pragma once
// What the expressions of a trigger's body or a view's query reach when the object runs: it runs
// as its definer, for whoever writes into its table or reads it, so a save makes it only where it
// acts on the rows of the databases the save wrote. The statements of a body are judged apart
// (triggerbody::WhyBeyondRows); here, what every expression may call or read, judged on doubt:
// - every function called must be a built-in of each server the object may be made on that
//   computes a value from its arguments and the rows, or gives a value of the statement's own
//   session (CURRENT_USER(), NOW(), UUID() ...). A built-in that reads a file, waits, locks, or
//   reaches replication, other sessions, the accounts or the server's settings is refused; so is
//   any other name, which would run a function someone made (a stored or user-defined function,
//   any qualified call x.f()).
// - no server variable is read (@@datadir, @@global.x): they are the server's settings.
// - no database the server keeps for itself is named (information_schema, performance_schema,
//   mysql, sys): this save wrote none of them.
// Whether a name before "(" is a call is told on the lexer's tokens: where the grammar makes it
// no call (INSERT INTO t (a, b), x IN (...), VALUES (...), a CTE's or derived table's columns, a
// type such as DECIMAL(10,2)) it is passed over; anywhere else it is a call.

#include "engine/SqlLexer.h"
#include "sqlout/DatabaseQualifiers.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace bodyfunctions {

// The servers an object may be made on, as bits.
enum Servers : unsigned {
    kMariaDb = 1,
    kMySql = 2,
    kEveryServer = kMariaDb | kMySql,
};

// What a name written before "(" is to a server.
enum class Role {
    Grammar, // a word of the grammar, which is never a function: IN (...), DECIMAL(10,2), OVER (...)
    // Built-ins that compute a value from their arguments and the rows, or give a value of the
    // statement's own session: made.
    String,
    Number,
    Date,
    Json,
    Comparison,
    Aggregate,
    Window,
    Cast,
    Rows, // the row's own values: VALUES(c), DEFAULT(c), ROW(a, b), MATCH (c) AGAINST (...)
    Spatial,
    Sequence, // NEXTVAL(s) and its kin: a sequence, which the names' own judge keeps to the saved databases
    Session,
    // Built-ins that reach beyond the rows: refused.
    ReadsFile,
    ReadsKeyFile,
    Waits,
    Locks,
    Replication,
    Settings,
    OtherSessions,
    Accounts,
};

// One name of the table of what the save knows to be before "(".
struct Name {
    const char* name; // upper case
    Role role;
    unsigned servers; // the servers on which the name before "(" is this, never a function someone made
    // The servers on which it is still this with blanks or a comment before its "(": COUNT (*) and
    // NOW () are a function someone made to a server (unless its SQL mode has IGNORE_SPACE),
    // CONCAT (...) is the built-in.
    unsigned spaced;
    // The arguments it takes as this (MariaDB's POINT(x, y) is a function someone made with one
    // argument or three).
    int fewestArguments = 0;
    int mostArguments = 255;
};

// Every name the judge knows, in one reviewed table.
const QList<Name>& Names();

// True for the roles a save makes.
bool IsMade(Role role);

// Why text (in its characters) reaches beyond the rows of the databases its save wrote through what its expressions
// call or read, on any of servers, under any mode of sqllex::kEveryMode (in mode's grammar) with
// any subset of its executable comments run: a database the server keeps for itself, a server
// variable, a call of anything but a built-in that computes from its arguments and the rows.
// Names the first it meets; empty when it reaches nothing beyond them. kind says what text is: a
// trigger's body (qualifiers::TextKind::Trigger), or a view's query.
QString WhyBeyondRows(QStringView text, const sqllex::Characters& characters, sqllex::Mode mode, unsigned servers,
                      qualifiers::TextKind kind);

} // namespace bodyfunctions
