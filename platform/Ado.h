#pragma once
// The database objects of the live save, in the shape the engine expects of them: a Connection
// that opens from a connection string, a Command that runs one statement with its "?" parameters
// bound in order, a Recordset of the rows a statement returned, and ComError, thrown by every call
// that fails. Underneath is unixODBC; the driver names of a connection string resolve through an
// odbcinst.ini of the program's own (see DriverCatalogue), so nothing under /etc is touched.
//
// Thread rules: one thread (the worker) uses a Connection and its Commands. Cancel() is the one
// call another thread may make while a statement runs: the statement then fails with a ComError.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <memory>

namespace platform::Ado {

// The error of a failed call: the driver's message, its SQLSTATE and the server's error number.
// Never holds a connection string (so never a password).
class ComError : public std::exception {
public:
    ComError(QString description, QString sqlState = {}, int nativeError = 0);
    const QString& Description() const { return m_description; }
    const QString& SqlState() const { return m_sqlState; }
    int NativeError() const { return m_nativeError; }
    // The connection is gone (server away, session killed, network): a reconnect may help.
    bool IsConnectionLost() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QString m_sqlState;
    int m_nativeError = 0;
    QByteArray m_what;
};

// A connector error as the connection dialog shows it, four lines: "Message : ", "Code : 0x%08lx"
// (the server's error number, then in decimal as the manuals list it), "Source : " (the driver's
// and server's tags that open the text) and "Description : " ("null" for an empty source or
// description); a fifth, "System error : " or "Resolver error : ", says in words the number a
// failed connection ends with. A text that says the password is not valid reads "File is
// password protected" instead.
QString FormatComErrorText(const ComError& error);

enum ObjectState { adStateClosed = 0, adStateOpen = 1 };

// The odbcinst.ini of the program's own: every driver name the live save may ask for, each
// pointing at the installed MariaDB Connector/ODBC library. Made once per process, in a private
// folder, and named to unixODBC through ODBCSYSINI before the first handle is made.
class DriverCatalogue {
public:
    // The names a connection string may give, in the order the save tries them.
    static QStringList DriverNames();
    // The installed driver library, or empty when none was found.
    static QString DriverLibrary();
    // Writes the file and sets ODBCSYSINI once; false when no driver library is installed.
    static bool Install();
};

// One value of a connection string, brace-quoted so that ";", "=" and "}" in it stay inside it.
QString ConnectionValue(const QString& value);

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the connection; throws ComError. The caller clears its copy of the string afterwards.
    void Open(const QString& connectionString);
    void Close();
    int State() const;
    // Cancels the statement running on this connection, from any thread.
    void Cancel();

    struct Handles;
    Handles& Native() { return *m_handles; }

private:
    std::unique_ptr<Handles> m_handles;
};

class Recordset {
public:
    int FieldCount() const { return int(m_columns.size()); }
    const QStringList& FieldNames() const { return m_columns; }
    qsizetype RecordCount() const { return m_rows.size(); }
    // One row's values; a NULL value is a null QString.
    const QStringList& Row(qsizetype i) const { return m_rows[i]; }
    qint64 RowsAffected() const { return m_rowsAffected; }

private:
    friend class Command;
    QStringList m_columns;
    QList<QStringList> m_rows;
    qint64 m_rowsAffected = -1;
};

class Command {
public:
    explicit Command(Connection* connection = nullptr) : m_connection(connection) {}
    void SetActiveConnection(Connection* connection) { m_connection = connection; }
    Connection* ActiveConnection() const { return m_connection; }
    // The statement's text as UTF-8 (a row statement is built as bytes), or as text.
    void SetCommandText(QByteArray utf8) { m_text = std::move(utf8); }
    void SetCommandText(const QString& text) { m_text = text.toUtf8(); }
    const QByteArray& CommandText() const { return m_text; }
    // Runs the statement; the rows of a result, if any, come back whole. Throws ComError.
    Recordset Execute();

private:
    Connection* m_connection = nullptr;
    QByteArray m_text;
};

} // namespace platform::Ado
