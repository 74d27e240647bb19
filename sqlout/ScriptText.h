#pragma once
// Texts of the SQL script files that do not depend on the engine's state: the opening and closing
// lines every file carries and the readers of the view and trigger definition files of a .frm
// data folder. (Recovered SQL text is judged by engine/SqlLexer.h.)

#include "engine/SqlLexer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace scripttext {

// The first line of every script: the command-line client reads the rest of the file as utf8mb4,
// whatever character set it was started with (why: where it is defined).
extern const char kClientCharsetLine[];

// kClientCharsetLine, then SET lines that make a file load faithfully (UTF-8, UTC, no checks, no
// zero-to-auto-increment), saving the old values, then CREATE DATABASE IF NOT EXISTS and USE of
// the decoded database name.
QString OpeningLines(const QString& databaseName);
// The CREATE DATABASE IF NOT EXISTS and USE lines that end OpeningLines: a file that goes on with
// statements of another database names it so.
QString DatabaseLines(const QString& databaseName);
// base + end + ".sql" made safe as one file name, base shortened with a digest of it when it
// would be longer than a file system takes, so that the name still ends in end + ".sql".
QString SqlFileName(const QString& base, const QString& end = {});

// Restores the values that OpeningLines saved.
QString ClosingLines();

// "-- text" as one line of a script: names and reasons may hold line breaks, which would end the
// comment and let the rest run as a statement, so every control character becomes a blank.
QString CommentLine(QString text);

// statement between delimiter lines whose delimiter it does not hold, the client's own delimiter
// back after it; empty when it holds every delimiter the writer may use.
QString Delimited(const QString& statement);

// Why a command-line client (mariadb or mysql, with or without --binary-mode, whatever it takes
// NO_BACKSLASH_ESCAPES and ANSI_QUOTES to be) could read text, a piece of a script in UTF-8, other
// than as the statements it is: it holds a carriage return or a NUL, which a client drops or ends a
// statement at, or a backslash outside quotes and plain comments, which a client runs as a command
// of its own (\C, \!, \d ...) in code, in an executable comment and in an optimizer hint alike.
// Empty when none can.
QString WhyClientReadsCommand(QByteArrayView text);

// A view's statement as a script for a MariaDB server carries it: inside a compound statement
// whose handler turns the server's refusal into a result the client shows (a column named
// "<label> not created" holding the server's message), so that the client goes on with the
// statements after it; between delimiter lines (Delimited). A server without compound
// statements outside stored programs (MySQL) refuses the whole block. Empty with *why when the
// block holds every delimiter or a client could read it otherwise (WhyClientReadsCommand).
QString GuardedStatement(const QString& statement, const QString& label, QString* why);

// The session a trigger or view was made in: its client's character set and its connection's
// collation (empty where its source does not keep it), as SET takes them.
struct ClientSession {
    QByteArray charset;
    QByteArray collation;
};

// Why a session cannot be written into a SET statement (a set no client takes, a name that is no
// collation's); empty when it can.
QString WhySessionUnwritable(const ClientSession& session);

// The statement that makes a connection read what follows as session's client sent it; with
// utf8Text, what follows is that statement as UTF-8 text (stmtbytes::Utf8Statement), which the
// connection reads as utf8mb4 and converts into the connection's set as the source did.
QByteArray SessionStatement(const ClientSession& session, bool utf8Text = false);

// A view or trigger statement, the bytes its client sent, as a script for a MariaDB server carries
// it: run by EXECUTE IMMEDIATE (a trigger cannot be made by a compound statement's own words) as the
// hexadecimal literal of those bytes, under its client's character set and connection collation
// and the SQL mode it was made in, when that is known, inside a compound statement as
// GuardedStatement's, which keeps the session's mode; the session is utf8mb4 again after it.
// Empty with *why as GuardedStatement.
QByteArray GuardedClientStatement(const QByteArray& statement, const sqllex::SqlMode& mode, const QString& label,
                                  const ClientSession& session, QString* why);

// A view or trigger statement as a script carries it for any server: statement is its UTF-8 text
// (stmtbytes::Utf8Statement), under the SQL mode it was made in, when that is known, and between
// delimiter lines whose delimiter it does not hold, the session reading utf8mb4 from the client
// and converting into session's connection collation as the source's did. The client reads the
// script as utf8mb4 throughout: nothing switches its character set. After it the session is
// utf8mb4 again and has the mode OpeningLines set. Empty with *why as GuardedStatement.
QByteArray ClientStatementScript(const QByteArray& statement, const sqllex::SqlMode& mode, const ClientSession& session,
                                 QString* why);

// A view's or trigger's statement, the bytes its client sent (session), as a script carries it: in
// a MariaDB folder's files (guardLabel names it) as GuardedClientStatement, elsewhere as
// ClientStatementScript of its UTF-8 text (stmtbytes::Utf8Statement; mariaDbSource: its server
// was MariaDB's); either way with its executable comments as readers' source ran them, for every
// target of readers (sqllex::AsSourceRanComments). Empty with *why ("its text ...") when it cannot be.
QByteArray ObjectScript(const QByteArray& statement, const sqllex::SqlMode& mode, const ClientSession& session,
                        const QString& guardLabel, bool mariaDbSource, const sqllex::CommentReaders& readers, QString* why);

// Why a server would refuse name as the name of a table or database (longer than the identifier
// limit of 64 characters, ending in a space, holding a NUL, beginning with #mysql50#), or an empty
// text when it takes it. Only a damaged or hand-made folder gives such names; the script still
// carries them, with a warning.
QString NameServerRefuses(const QString& name);

// A trigger of a trigger file: its CREATE statement, the SQL mode it was made in (unknown where
// the file's numbers are not taken) and why its text cannot be written as its server keeps it
// (empty when it can).
struct FileTrigger {
    QString statement;
    sqllex::SqlMode sqlMode;
    QString unwritable;
    // The statement as its client sent it, as byte text (stmtbytes), and that client's session.
    QString text;
    ClientSession session;
};

// The triggers of a trigger file, in file order, each statement unescaped as the server reads it
// (definitionfile::ListItems) and read in the character set of the client that sent it
// (ClientStatementText) under its SQL mode; statements written without a DEFINER get the one of
// the file's definers list. numbering: whose SQL mode numbers the file holds, MariaDB's or a MySQL
// 5.x server's (SqlMode::OfMySql5Number). A file its server could not read
// (definitionfile::WhyTriggerFileUnread) gives its triggers all the same, an escape the server does
// not read kept as it stands.
QList<FileTrigger> ParseTriggerFile(const QByteArray& bytes, sqllex::ModeServer numbering);

// The SQL modes the file's triggers were created under, in file order (empty when it has none).
QList<qint64> ParseTriggerSqlModes(const QByteArray& bytes);

// The tables and views the server's own text of a view reads, each once in text order: every
// `db`.`t` where a table stands (after FROM, a JOIN, a comma of a FROM list, the parenthesis of a
// table list, or as the argument of a sequence function), and `db`.`t` of a column `db`.`t`.`c`.
// Elsewhere `a`.`b` is a column of what a names (an alias, a derived table, a view: the server
// qualifies a view's columns by its name alone) and `db`.`f`(...) a stored function.
struct QualifiedName {
    QString database;
    QString name;
};
QList<QualifiedName> TablesRead(const QString& text);

// An order in which views (each by its database and name) can be created: a view comes after the
// views of the list it reads (reads[i], as TablesRead gives them). Views that read each other
// keep their given order.
QList<qsizetype> ViewCreationOrder(const QList<QualifiedName>& views, const QList<QList<QualifiedName>>& reads);

} // namespace scripttext
