#pragma once
// Texts of the live save that need no engine state: the connection string, the names of the
// databases it writes, and what a failed connection tells the user.

#include "engine/SqlLexer.h"

#include <QString>
#include <QStringList>

namespace servertext {

// "DRIVER={...};SERVER={...};PORT=n;UID={...};PWD={...};OPTION=3;CHARSET=utf8mb4;" with every
// value brace-quoted; ";SOCKET={...}" follows the port when a socket is given (a "localhost"
// connection goes through it). The caller clears the string once the connection is open.
QString ConnectionString(const QString& driver, const QString& host, quint16 port, const QString& user,
                         const QString& password, const QString& socket = {});

// The lesser forms of a CREATE TABLE statement of the script writer, tried when the server refuses
// the whole one: the prefix form keeps columns and keys but takes InnoDB and no table option
// other than the character set; the columns-only form keeps only the columns (no AUTO_INCREMENT,
// which needs a key) and takes MyISAM. Empty when the statement does not have the writer's shape.
struct CreateTableForms {
    QString prefixForm;
    QString columnsOnlyForm;
};
CreateTableForms LesserCreateTableForms(const QString& statement);

// statement (byte text of its client's set, read by characters in mode) as the connection to the
// server carries it: the driver ends a statement at a NUL, so a NUL in a string (raw, or after an
// escaping backslash) is written as the escape \0, which the server reads as the same byte. Empty
// with *why where a string holds a NUL and mode reads no escape.
QString WithNulsEscaped(const QString& statement, const sqllex::Characters& characters, sqllex::Mode mode, QString* why);

// True when the driver manager's error text says the connection string's driver is not installed
// (its name is unknown, or its library cannot be loaded), so that another name may still serve.
bool IsDriverNotInstalled(const QString& errorText);

// Where a connection went and as whom, for the words of a failed connection.
struct ConnectionPlace {
    QString host;
    quint16 port = 3306;
    QString socket;  // when set, the connection went through it and not to host and port
    QString user;
};

// What a failed connection met, said in words with where and whom: nothing answers at the host
// and port (or socket), the host is unknown, the server refused the user, or the server went
// away. Empty when the error is none of these.
QString ConnectionFailureWords(int nativeError, const QString& description, const ConnectionPlace& place);

// The message of the Connection Failed dialog for the driver's error text: the message for its
// kind, the words (when any) and then the text itself.
QString ConnectionFailureText(const QString& errorText, const QString& words = {});

// Names a server keeps for itself (mysql, information_schema, performance_schema, sys).
bool IsServersOwnDatabase(const QString& name);

// Why a database is written under another name than source, given the names found taken on the
// way in the order tried: "because shop exists", "because shop and shop1 exist", "because the
// server keeps mysql for itself". Empty when neither applies. Of a long way only the first two
// names and the last are needed (NoteTaken keeps those).
QString RenameReason(const QString& source, const QStringList& taken);

// Adds name, found taken, to the names taken on the way: the first two and the last are kept.
void NoteTaken(QStringList* taken, const QString& name);

// The n-th name a database named source is tried under: its own for 0, else source followed by n.
QString NumberedDatabaseName(const QString& source, int n);

// "shop, written as shop1 because shop exists", or "shop, written under its own name".
QString WrittenAsText(const QString& source, const QString& target, const QString& why);

// The names a save gives its databases (sources, decoded, in save order) on a server that holds
// existing: each its own name, or the first of it followed by 1, 2, ... that is free, when its
// own is taken (by the server, or by a database saved before it) or is one the server keeps for
// itself. Names compare as the server compares them: without letter case when it folds them. The
// time grows with the number of names, however many of them meet.
struct PlannedName {
    QString name;
    QString why;          // RenameReason; empty for its own name
    int number = 0;       // name is NumberedDatabaseName(source, number)
    QStringList taken;    // the names found taken on the way, as NoteTaken keeps them
};
QList<PlannedName> PlanDatabaseNames(const QStringList& sources, const QStringList& existing, bool caseInsensitive);

} // namespace servertext
