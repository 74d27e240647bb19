#pragma once
// A recovered CREATE TRIGGER statement read into its parts, and the statement rebuilt from them.
// A server takes one statement, or one compound statement (BEGIN ... END, IF ... END IF, CASE,
// LOOP, WHILE, REPEAT, FOR ... END FOR), as a trigger's body and runs whatever follows it as
// statements of their own; so every writer of a recovered trigger (script or live server) writes
// the header it rebuilt, every name quoted, and then the body alone, once the body reads as one
// statement for every reader of it.

#include "engine/SqlLexer.h"

#include <QString>
#include <QStringView>

namespace triggerbody {

struct Trigger {
    bool hasDefiner = false;
    QString definerUser;
    QString definerHost;
    bool definerIsRole = false;  // a MariaDB role, named without a host (DEFINER=`role`)
    QString name;
    QString timing;      // BEFORE, AFTER
    QString event;       // INSERT, UPDATE, DELETE
    QString table;
    QString order;       // FOLLOWS, PRECEDES or empty
    QString orderName;   // the trigger that order names
    QString body;        // from the body's first character to its last token
    bool textAfterBody = false;  // the statement went on after the body's end
};

// Reads statement, "CREATE [DEFINER=user@host|role] TRIGGER name BEFORE|AFTER INSERT|UPDATE|DELETE ON
// table FOR EACH ROW [FOLLOWS|PRECEDES name] body", in its characters (its client's set) under
// mode, the mode the trigger was made in,
// and in its grammar (sql_mode ORACLE's where mode.oracle). The body ends where the server ends it;
// text after it is left out (textAfterBody), except under ORACLE, where the trigger is refused
// whole rather than written cut. The body is kept as it is to be written for readers: with the
// quotes its strings escape with a backslash doubled where mode takes that escape
// (sqllex::WithDoubledQuotes: the same strings, which every reader ends at the same place), and
// its executable comments as they stand where every target of readers reads them as readers'
// source ran them and every reading below takes them, else as the source ran them
// (sqllex::WithCommentsAsRun), which every reader reads alike and the writers keep. Returns why
// the trigger cannot be written, empty when it can: a header that is not this one, executable
// comments that neither form gives every target as the source ran them, or a body that the
// server or the client would not read as that one statement in every mode of sqllex::kEveryMode
// with every subset of its executable comments run that some reader runs (see sqllex), or, under
// ORACLE, that a server reading it in the default grammar would end early.
QString Read(QStringView statement, const sqllex::Characters& characters, sqllex::Mode mode, const sqllex::CommentReaders& readers,
             Trigger* trigger);

// Why a body that Read took acts beyond the rows of the databases its save wrote, naming its first
// statement of a kind no save makes: a SET of anything but NEW's or OLD's columns, the body's own
// variables and user variables (@name), a query INTO OUTFILE or DUMPFILE, and any statement but
// SELECT or WITH (with INTO), INSERT, UPDATE, DELETE, REPLACE, DO, SIGNAL, RESIGNAL, GET
// DIAGNOSTICS, LEAVE, ITERATE, OPEN, FETCH, CLOSE, a declaration or flow control (CALL, PREPARE,
// EXECUTE, LOAD, GRANT, FLUSH, KILL, ...), under every mode of sqllex::kEveryMode in mode's grammar with every subset of its
// executable comments run. Empty when every statement acts on rows only.
QString WhyBeyondRows(QStringView body, const sqllex::Characters& characters, sqllex::Mode mode);

// The definer as a statement names it: `user`@`host`, or `role` for a role.
QString DefinerOf(const Trigger& trigger);

// "CREATE [DEFINER=`user`@`host` ]TRIGGER `name` timing event ON `table` FOR EACH ROW [order `name` ]body".
QString StatementOf(const Trigger& trigger);

} // namespace triggerbody
