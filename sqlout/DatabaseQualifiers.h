#pragma once
// The database names in the views, triggers and foreign keys a save into a server creates. A save
// may write a database under another name than its own (the server has one of that name), and a
// text of the folder names its databases as the folder knew them: every name that the grammar makes
// a database's is written as this save wrote that database, and a text whose names cannot all be
// placed is not created at all. Nothing the save creates may act on a database it did not write.

#include "engine/SqlLexer.h"

#include <QList>
#include <QString>

namespace qualifiers {

// The databases one save into a server wrote, each with the name it wrote it under.
struct SavedDatabases {
    struct Written {
        QString source;   // the database's own name, decoded
        QString written;  // its name on the server
    };
    QList<Written> databases;
    bool foldsCase = false;  // the server compares database names without letter case
    // A name of none of databases (or of one only in another letter case) stays as it stands
    // instead of refusing the statement: a script, which names other databases as the folder did.
    bool othersStay = false;
};

struct Rewritten {
    QString text;  // the statement as the server is to take it; empty when refused
    QString why;   // why it is not to be created; empty when it is
};

// statement (lexed under mode, in every reading of its executable comments) with each name that
// stands where the grammar takes a database's name written as saved writes that database, quoted.
// A database name stands first in db.table.column and db.table.*, and first in db.name after FROM,
// JOIN, INTO, UPDATE, TABLE, REFERENCES, CALL, VIEW, TRIGGER, a trigger's ON, NEXT VALUE FOR, in
// the table lists those begin, in NEXTVAL(...), and before the "(" of a call. Refused, with the
// reason, when such a name is none of saved's databases (information_schema aside), matches one
// only in letter case on a server that tells case apart, or when a renamed database's name stands
// first in a name.x whose place the grammar leaves open (a table or alias of that name); and when
// the statement does not lex. Strings and comments are never touched.
Rewritten AsWritten(const QString& statement, const SavedDatabases& saved, sqllex::Mode mode = {});

} // namespace qualifiers
