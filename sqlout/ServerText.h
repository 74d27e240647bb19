#pragma once
// Texts of the live save that need no engine state: the connection string, the rewrite of a view's
// database qualifiers, and what a failed connection tells the user.

#include "engine/SqlLexer.h"

#include <QString>

namespace servertext {

// "DRIVER={...};SERVER={...};PORT=n;UID={...};PWD={...};OPTION=3;CHARSET=utf8mb4;" with every
// value brace-quoted; ";SOCKET={...}" follows the port when a socket is given (a "localhost"
// connection goes through it). The caller clears the string once the connection is open.
QString ConnectionString(const QString& driver, const QString& host, quint16 port, const QString& user,
                         const QString& password, const QString& socket = {});

// The statement with every `from` database qualifier (a quoted name followed by ".") replaced by
// `to`; strings and unqualified names are left alone. Unchanged when the names are equal or the
// text does not lex under mode.
QString RewriteDatabaseQualifiers(const QString& body, const QString& from, const QString& to, sqllex::Mode mode = {});

// The lesser forms of a CREATE TABLE statement of the script writer, tried when the server refuses
// the whole one: the prefix form keeps columns and keys but takes InnoDB and no table option
// other than the character set; the columns-only form keeps only the columns (no AUTO_INCREMENT,
// which needs a key) and takes MyISAM. Empty when the statement does not have the writer's shape.
struct CreateTableForms {
    QString prefixForm;
    QString columnsOnlyForm;
};
CreateTableForms LesserCreateTableForms(const QString& statement);

// True when the driver manager's error text says the connection string's driver is not installed
// (its name is unknown, or its library cannot be loaded), so that another name may still serve.
bool IsDriverNotInstalled(const QString& errorText);

// The message of the Connection Failed dialog for the driver's error text, followed by the text.
QString ConnectionFailureText(const QString& errorText);

} // namespace servertext
