/*
 * Runs the live save's statements through unixODBC. A single process-wide environment is made only
 * after the private driver catalogue has set ODBCSYSINI. A Connection opens from a connection
 * string, and Command::Execute runs one statement and reads every row into a Recordset of strings.
 * Failures are thrown as ComError, carrying the first diagnostic record's SQLSTATE and native
 * number and the messages of all records. Connection's Handles block is shared with Execute, which
 * registers its statement under a mutex so that Cancel from another thread can reach it.
 * FormatComErrorText turns a ComError into the connection dialog's text.
 */
#include "platform/Ado.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sql.h>
#include <sqlext.h>

#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <netdb.h>

namespace platform::Ado {

namespace {

// Server error numbers and SQL states that mean the session is gone rather than the statement
// refused: server gone away, lost during query, connection killed, communication link failure.
constexpr int kLostConnectionErrors[] = {2006, 2013, 2055, 1927};

// Reads records 1, 2, … until SQLGetDiagRec stops succeeding and joins their messages with
// newlines. Only record 1 writes sqlState and nativeError, so callers must initialise both for the
// case of no records.
QString DiagnosticText(SQLSMALLINT handleType, SQLHANDLE handle, QString* sqlState, int* nativeError)
{
    QStringList lines;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[2048] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (record == 1) {
            *sqlState = QString::fromLatin1(reinterpret_cast<const char*>(state));
            *nativeError = int(native);
        }
        lines.append(QString::fromUtf8(reinterpret_cast<const char*>(message)));
    }
    return lines.join(QLatin1Char('\n'));
}

// Falls back to the fixed what text when the handle is null or yields no messages; state then
// stays empty and the native number 0.
[[noreturn]] void ThrowDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, const char* what)
{
    QString state;
    int native = 0;
    QString text = handle ? DiagnosticText(handleType, handle, &state, &native) : QString();
    if (text.isEmpty())
        text = QString::fromLatin1(what);
    throw ComError(text, state, native);
}

// SQL_NO_DATA and SQL_SUCCESS_WITH_INFO both pass, so callers test for the end of data themselves.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* what)
{
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        ThrowDiagnostic(handleType, handle, what);
}

// The one ODBC environment of the process, made after the driver catalogue is in place.
SQLHENV Environment()
{
    // Initialised once on first use. A failed allocation caches a null handle for the whole
    // process, and every later Open then throws. Install runs first so that unixODBC reads the
    // private odbcinst.ini.
    static SQLHENV env = [] {
        DriverCatalogue::Install();
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            return SQLHENV(SQL_NULL_HENV);
        // The ODBC 3 version must be set on the environment before a connection handle can be
        // allocated from it.
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    return env;
}

// Takes the text after the first "=" of lines beginning "Driver" and keeps only values naming
// maodbc or myodbc. A bare file name is looked for in three library folders. Returns empty when
// the file can't be read or nothing exists.
QString ReadLibraryFromIni(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("Driver"), Qt::CaseInsensitive) || !line.contains(QLatin1Char('=')))
            continue;
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (value.contains(QLatin1String("maodbc")) || value.contains(QLatin1String("myodbc"))) {
            const QFileInfo info(value);
            if (info.isAbsolute() && info.exists())
                return value;
            for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/aarch64-linux-gnu/odbc/", "/usr/lib/odbc/"})
                if (QFileInfo::exists(QLatin1String(dir) + info.fileName()))
                    return QLatin1String(dir) + info.fileName();
        }
    }
    return {};
}

// The connector's errors that end with the system's number for what went wrong: "(111)" after a
// refused connection, "(-2)" (a resolver code) after an unknown host, "system error: 104".
QString SystemErrorLine(const ComError& error)
{
    constexpr int kSocketError = 2002;
    constexpr int kHostError = 2003;
    constexpr int kUnknownHost = 2005;
    constexpr int kServerLost = 2013;
    const int code = error.NativeError();
    if (code != kSocketError && code != kHostError && code != kUnknownHost && code != kServerLost)
        return {};
    // Takes the trailing number, in parentheses or after "system error: "; "…(111)" gives 111, and
    // "…(-2)" gives -2. A 0 yields no line.
    static const QRegularExpression number(QStringLiteral("(?:\\((-?\\d+)\\)|system error: (-?\\d+))\\s*$"));
    const QRegularExpressionMatch match = number.match(error.Description());
    if (!match.hasMatch())
        return {};
    const int value = (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)).toInt();
    if (value == 0)
        return {};
    // For an unknown host the number is a getaddrinfo code, so gai_strerror words it, not
    // strerror.
    if (code == kUnknownHost)
        return QStringLiteral("Resolver error : %1, %2\n").arg(value).arg(QString::fromLocal8Bit(gai_strerror(value)));
    char buffer[256] = {};
    // The GNU form: the text may be a static string rather than the buffer.
    QString text = QString::fromLocal8Bit(strerror_r(value, buffer, sizeof buffer));
    // The connector begins its connection without waiting and reports that number when it fails.
    if (value == EINPROGRESS)
        text += QStringLiteral(": the connection was begun and did not complete (refused, or no answer in time)");
    return QStringLiteral("System error : %1, %2\n").arg(value).arg(text);
}

} // namespace

// m_what is declared after m_description, so it is built from the already-moved text. Keeping it
// as a member keeps what()'s pointer valid for the error's lifetime.
ComError::ComError(QString description, QString sqlState, int nativeError)
    : m_description(std::move(description)), m_sqlState(std::move(sqlState)), m_nativeError(nativeError),
      m_what(m_description.toUtf8())
{
}

bool ComError::IsConnectionLost() const
{
    for (int code : kLostConnectionErrors)
        if (m_nativeError == code)
            return true;
    // 08003 is also the state Execute throws when no connection is open, so that case counts as
    // lost.
    return m_sqlState == QLatin1String("08S01") || m_sqlState == QLatin1String("08003");
}

QString FormatComErrorText(const ComError& error)
{
    const QString description = error.Description();
    // "[ma-3.1.20][11.4.2-MariaDB]Access denied ...": the tags say who raised it.
    QString source;
    // Collects consecutive bracketed tags from the start: "[a][b]x" gives "[a][b]", while "x[a]"
    // or an unclosed "[" gives none, shown as "null".
    for (qsizetype at = 0; at < description.size() && description.at(at) == QLatin1Char('[');) {
        const qsizetype close = description.indexOf(QLatin1Char(']'), at);
        if (close < 0)
            break;
        source += description.mid(at, close - at + 1);
        at = close + 1;
    }
    const QString message = error.SqlState().isEmpty() ? QStringLiteral("Unspecified error")
                                                       : QStringLiteral("SQL state ") + error.SqlState();
    // The native number is printed as unsigned 32-bit hex, then signed: 1045 gives "0x00000415
    // (1045)", and -1 gives "0xffffffff (-1)".
    const QString text = QStringLiteral("Message : %1\n").arg(message)
        + QString::asprintf("Code : 0x%08lx (%d)\n", static_cast<unsigned long>(static_cast<quint32>(error.NativeError())),
                            error.NativeError())
        + QStringLiteral("Source : %1\n").arg(source.isEmpty() ? QStringLiteral("null") : source)
        + QStringLiteral("Description : %1\n").arg(description.isEmpty() ? QStringLiteral("null") : description)
        + SystemErrorLine(error);
    // Searches the whole formatted text, description included; on a match the other lines are
    // discarded.
    if (text.indexOf(QLatin1String("not a valid password")) > 0)
        return QStringLiteral("File is password protected");
    return text;
}

QStringList DriverCatalogue::DriverNames()
{
    return {QStringLiteral("MySQL ODBC 5.1 Driver"), QStringLiteral("MySQL ODBC 5.3 Unicode Driver"),
            QStringLiteral("MySQL ODBC 5.2 Unicode Driver"), QStringLiteral("MySQL ODBC 8.0 Unicode Driver")};
}

QString DriverCatalogue::DriverLibrary()
{
    // Fixed install locations are tried first, then the system odbcinst.ini.
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libmaodbc.so",
                             "/usr/lib/odbc/libmaodbc.so", "/usr/local/lib/libmaodbc.so"})
        if (QFileInfo::exists(QLatin1String(path)))
            return QLatin1String(path);
    return ReadLibraryFromIni(QStringLiteral("/etc/odbcinst.ini"));
}

bool DriverCatalogue::Install()
{
    static std::once_flag once;
    static bool installed = false;
    // Runs once even under concurrent calls; if any step fails, installed stays false and no retry
    // happens.
    std::call_once(once, [] {
        const QString library = DriverLibrary();
        if (library.isEmpty())
            return;
        // A folder of this process alone: the file names a library, so no other user may write it.
        static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/lumivault-odbc-XXXXXX"));
        if (!folder.isValid())
            return;
        // Tracing stays off: a trace would hold every statement and the connection string.
        QByteArray ini = "[ODBC]\nTrace=No\n\n";
        // Every driver name maps to the same library, so whichever name a connection string gives
        // resolves.
        for (const QString& name : DriverNames())
            ini += "[" + name.toUtf8() + "]\nDriver=" + library.toUtf8() + "\nThreading=0\n\n";
        QSaveFile file(folder.filePath(QStringLiteral("odbcinst.ini")));
        // QSaveFile writes beside the target and renames on commit, so unixODBC never reads a
        // half-written file.
        if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size() || !file.commit())
            return;
        // An empty odbc.ini beside it: the save names its driver, never a data source.
        QFile dsn(folder.filePath(QStringLiteral("odbc.ini")));
        if (dsn.open(QIODevice::WriteOnly))
            dsn.close();
        // Overwrites any ODBCSYSINI or ODBCINI already in the environment.
        setenv("ODBCSYSINI", QFile::encodeName(folder.path()).constData(), 1);
        setenv("ODBCINI", QFile::encodeName(folder.filePath(QStringLiteral("odbc.ini"))).constData(), 1);
        installed = true;
    });
    return installed;
}

// Doubles each "}" and wraps the value in braces: "a}b" becomes "{a}}b}".
QString ConnectionValue(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

struct Connection::Handles {
    SQLHDBC dbc = SQL_NULL_HDBC;
    // True only after SQLDriverConnect succeeded; Close disconnects only then, but frees any
    // allocated handle.
    bool open = false;
    // The statement that runs now, for Cancel from another thread.
    std::mutex runningLock;
    // Guarded by runningLock; non-null only while Execute is running a statement.
    SQLHSTMT running = SQL_NULL_HSTMT;
};

Connection::Connection() : m_handles(std::make_unique<Handles>()) {}

Connection::~Connection()
{
    Close();
}

void Connection::Open(const QString& connectionString)
{
    // Any earlier connection is closed first, so reopening never leaks a handle.
    Close();
    SQLHENV env = Environment();
    if (!env)
        throw ComError(QStringLiteral("The ODBC environment could not be made"));
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &m_handles->dbc)))
        ThrowDiagnostic(SQL_HANDLE_ENV, env, "No connection handle");
    // An unreachable host fails in seconds rather than at the network's own timeout.
    SQLSetConnectAttr(m_handles->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    QByteArray bytes = connectionString.toUtf8();
    // NOPROMPT: a connection string lacking something fails instead of asking. The explicit length
    // means no terminating NUL is needed.
    const SQLRETURN rc = SQLDriverConnect(m_handles->dbc, nullptr, reinterpret_cast<SQLCHAR*>(bytes.data()),
                                          SQLSMALLINT(bytes.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    // Overwrites this UTF-8 copy so the password does not linger in its buffer.
    bytes.fill('\0');
    if (!SQL_SUCCEEDED(rc)) {
        QString state;
        int native = 0;
        // Diagnostics belong to the handle, so they are read before it is freed; State then stays
        // closed.
        QString text = DiagnosticText(SQL_HANDLE_DBC, m_handles->dbc, &state, &native);
        SQLFreeHandle(SQL_HANDLE_DBC, m_handles->dbc);
        m_handles->dbc = SQL_NULL_HDBC;
        throw ComError(text.isEmpty() ? QStringLiteral("The connection could not be opened") : text, state, native);
    }
    m_handles->open = true;
}

void Connection::Close()
{
    if (m_handles->dbc == SQL_NULL_HDBC)
        return;
    if (m_handles->open)
        SQLDisconnect(m_handles->dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_handles->dbc);
    m_handles->dbc = SQL_NULL_HDBC;
    m_handles->open = false;
}

int Connection::State() const
{
    return m_handles->open ? adStateOpen : adStateClosed;
}

void Connection::Cancel()
{
    // The lock keeps Execute from freeing the statement between the check and SQLCancel.
    std::lock_guard lock(m_handles->runningLock);
    if (m_handles->running != SQL_NULL_HSTMT)
        SQLCancel(m_handles->running);
}

Recordset Command::Execute()
{
    // State 08003 makes IsConnectionLost true for this error.
    if (!m_connection || m_connection->State() != adStateOpen)
        throw ComError(QStringLiteral("Lost connection to MySQL server during query: no open connection"), QStringLiteral("08003"));
    Connection::Handles& h = m_connection->Native();
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &stmt)))
        ThrowDiagnostic(SQL_HANDLE_DBC, h.dbc, "No statement handle");
    // The destructor runs on every exit, including a throw from Check. It clears running under the
    // lock before freeing, so Cancel never sees a freed handle.
    struct Release {
        Connection::Handles& h;
        SQLHSTMT stmt;
        ~Release()
        {
            std::lock_guard lock(h.runningLock);
            h.running = SQL_NULL_HSTMT;
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
    } release{h, stmt};
    {
        std::lock_guard lock(h.runningLock);
        h.running = stmt;
    }

    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(m_text.data()), SQLINTEGER(m_text.size()));
    Check(rc, SQL_HANDLE_STMT, stmt, "Execute failed");

    Recordset result;
    // Stays -1 when the driver cannot give a count.
    SQLLEN affected = -1;
    if (SQL_SUCCEEDED(SQLRowCount(stmt, &affected)))
        result.m_rowsAffected = qint64(affected);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        // Names past 255 bytes are cut; a failed call leaves an empty name.
        SQLDescribeCol(stmt, c, name, sizeof name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        result.m_columns.append(QString::fromUtf8(reinterpret_cast<const char*>(name)));
    }
    // No result columns, as for an UPDATE, means no fetching at all.
    while (columns > 0) {
        rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, SQL_HANDLE_STMT, stmt, "Fetch failed");
        QStringList row;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            QByteArray value;
            bool isNull = false;
            char chunk[4096];
            for (;;) {
                SQLLEN indicator = 0;
                // Reads a value in pieces. A cut piece holds 4095 bytes plus a NUL, hence sizeof
                // chunk - 1; the last returns SQL_SUCCESS with its own length. A 10000-byte value
                // gives 4095, 4095, then 1810.
                rc = SQLGetData(stmt, c, SQL_C_CHAR, chunk, sizeof chunk, &indicator);
                // No further data for this column, which ends its pieces.
                if (rc == SQL_NO_DATA)
                    break;
                Check(rc, SQL_HANDLE_STMT, stmt, "Read failed");
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                const qsizetype got = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof chunk))
                    ? qsizetype(sizeof chunk - 1) : qsizetype(indicator);
                value.append(chunk, got);
                if (rc == SQL_SUCCESS)
                    break;
            }
            // A NULL value gives a null QString, and an empty value an explicitly non-null one, so
            // '' and NULL stay apart.
            row.append(isNull ? QString() : value.isEmpty() ? QStringLiteral("") : QString::fromUtf8(value));
        }
        result.m_rows.append(row);
    }
    // Further results (a statement list) are read to their end so the connection is free again.
    while (SQL_SUCCEEDED(SQLMoreResults(stmt))) {
    }
    return result;
}

} // namespace platform::Ado
