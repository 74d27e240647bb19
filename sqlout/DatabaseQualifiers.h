#pragma once
// The database names in the texts a save creates on a server: views, triggers, foreign keys, and
// the defaults, generated columns, checks and partition clauses of its tables. A save may write a
// database under another name than its own (the server has one of that name), and a text of the
// folder names its databases as the folder knew them. Nothing the save creates may act on a
// database it did not write, so the rule is one of doubt: every qualified name whose first part
// could name a database is written as this save wrote that database, or the text is refused. Only
// a first part the grammar surely makes a table, an alias or a row of the statement stays as it is.

#include "engine/SqlLexer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qualifiers {

// The databases one save wrote, each with the name it wrote it under, as one database's texts see
// them: its own name names itself first, even where another saved database has that name too (two
// folders of one name, saved apart).
struct SavedDatabases {
    struct Written {
        QString source;   // the database's own name, decoded
        QString written;  // its name on the server
    };
    QList<Written> databases;
    qsizetype own = -1;  // the index of the database whose texts are read; -1 for none
    bool foldsCase = false;  // the server compares database names without letter case
    // How the server folds a name's letter case where it does (foldsCase); a null string where it
    // cannot tell, which is doubt. Unset: lower case as Qt gives it.
    std::function<QString(const QString&)> fold;
    // The databases the server held before the save, which it did not write; known false where it
    // did not list them. A table or alias named like one of them is doubt.
    QStringList serverDatabases;
    bool serverDatabasesKnown = false;
    // A name of none of databases (or of one only in another letter case) stays as it stands
    // instead of refusing the statement: a script, which names other databases as the folder did.
    bool othersStay = false;
};

struct Rewritten {
    QString text;  // the statement as the server is to take it; empty when refused
    QString why;   // why it is not to be created; empty when it is
};

// What statement is, for the names it makes its own.
enum class TextKind {
    Plain,    // a view, foreign key or table expression
    Trigger,  // NEW and OLD name its rows
};

// statement (lexed in its characters under mode, in every reading of its executable comments) with
// the first part of each qualified name (x.y, x.y.z, x.y(...): a name, or a word the server's lexer
// reads as no number, such as 1e.t or 0X1F.t; after a "." any word is a name, as in other.2024 or
// t.1e1) written as saved writes that database, quoted; strings and comments are never touched. In
// each reading the first part is
//  - a database's: in x.y.z and x.y(...), and where the grammar begins a table (after FROM, JOIN,
//    INTO, INSERT, REPLACE, UPDATE, TABLE, REFERENCES, CALL, VIEW, TRIGGER, a trigger's ON, NEXT
//    VALUE FOR, in the table lists those begin and in NEXTVAL(...));
//  - surely a table's or alias's where an expression stands: after an operator, SELECT, WHERE, SET,
//    AND, BY ... or before an operator; and where an expression of a list begins (after a "," of
//    a select list or BY list, or a "(" that opens no table list) when the statement has a table
//    or alias of that name; it stays;
//  - else open: a table or alias where the statement names one so elsewhere (a bare name, the last
//    part of a table's qualified name, or NEW and OLD in a trigger), a database where it names none.
// A database's name must be one saved wrote: else refused. A name the
// readings or the places leave open between a database and a table or alias stays only where it
// names no database the save renamed and no database the server held; else refused. Refused too
// where the statement does not lex, where a name matches several saved databases, and where the
// server's folding of a name could not be learnt.
Rewritten AsWritten(const QString& statement, const sqllex::Characters& characters, const SavedDatabases& saved,
                    sqllex::Mode mode = {}, TextKind kind = TextKind::Plain);

// Why statement (lexed in its characters under mode, in every reading of its executable comments) names a database
// the server keeps for itself (information_schema, performance_schema, mysql, sys), which no save
// writes: the first qualified name whose first part is one of them where it may name a database
// (not where the grammar makes it a table's or alias's, as in WHERE sys.id = 1). Empty when none
// does, or when statement does not lex (AsWritten says so).
QString WhyServersOwnDatabase(const QString& statement, const sqllex::Characters& characters, sqllex::Mode mode = {},
                              TextKind kind = TextKind::Plain);

// The piece of text from start to end as a reason names it: on one line, and cut short.
QString ShownPiece(QStringView text, qsizetype start, qsizetype end);

} // namespace qualifiers
