#pragma once
// What every private server of the tests offers, MariaDB's (MariaDbServer.h) and MySQL's
// (MySqlServer.h) alike, so that one test body runs against either: a test parameterised over
// SqlServer::Kind makes its server with MakeServer and starts it with LUMIVAULT_REQUIRE_SERVER.
//
//     auto server = testsupport::MakeServer(GetParam());  // Kind::MariaDb1011 or Kind::MySql97
//     LUMIVAULT_REQUIRE_SERVER(*server);                   // a missing MySQL chroot skips, saying why
//     ASSERT_TRUE(server->AddAccount("saver", "pw"));
//     ... save to 127.0.0.1:server->Port() as saver, then server->Query("SELECT HEX(v) FROM d.t") ...

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace testsupport {

class SqlServer {
  public:
    enum class Kind { MariaDb1011, MySql97 };
    // "MariaDB 10.11", "MySQL 9.7.4"; KindTag: the same as a test name part.
    static QString KindName(Kind kind);
    static QString KindTag(Kind kind);

    SqlServer();
    virtual ~SqlServer(); // stops the server if it still runs and removes its folders
    SqlServer(const SqlServer&) = delete;
    SqlServer& operator=(const SqlServer&) = delete;
    virtual Kind ServerKind() const = 0;

    // Further server options for the next Start ("--innodb-page-size=4k", "lower_case_table_names=1";
    // the leading dashes may be left out), given to the step that makes the data folder and to the
    // server alike; they override the defaults of each kind.
    void AddOptions(const QStringList& options);
    // Keeps the work folder (data folder, error log) after the object is gone, for a look by hand.
    void SetKeepFiles(bool keep) { m_keepFiles = keep; }

    // Makes a fresh data folder, starts the server and waits until it answers. False with the
    // reason (and the end of the server's error log) in *why. The server is killed when the
    // thread that started it ends (so a crashed test leaves no server behind): start it on the
    // test's own thread.
    bool Start(QString* why = nullptr);
    bool IsRunning() const;
    qint64 ProcessId() const;

    // Runs SQL text (one or more statements) with the server's own command-line client as root.
    bool Exec(const QString& sql, QString* why = nullptr);
    // The client's batch output as raw bytes, for values that are not UTF-8: rows only (no header
    // line), fields separated by tabs, with the client's escaping (\t \n \\ \0, NULL for NULL).
    // Empty on failure, with the reason in *why.
    QByteArray QueryBytes(const QString& sql, QString* why = nullptr);
    // The same output as text.
    QString Query(const QString& sql, QString* why = nullptr);
    // Query as another account of the server, with its password: what that user may see and do.
    virtual QString QueryAs(const QString& user, const QString& password, const QString& sql, QString* why = nullptr) = 0;
    // Runs a file of SQL with the server's own client the way a user does ("mariadb < file",
    // "mysql < file"): not in binary mode, so that the client reads its commands (\!, source,
    // charset, ...) wherever it would. clientOptions are further options of the client:
    // "--max-allowed-packet=1G", "--force" to go on past a statement the server refuses,
    // "--default-character-set=sjis" for the character set the client splits the file in (utf8mb4
    // unless given), "--binary-mode".
    bool LoadFile(const QString& sqlPath, QString* why = nullptr, const QStringList& clientOptions = {});

    // SET GLOBAL innodb_fast_shutdown=0, then SIGTERM to the server's process id; waits until the
    // process is gone (SIGKILL as a last resort). True when the server ended on its own and its
    // error log reports a complete shutdown.
    bool StopClean(QString* why = nullptr);

    virtual quint16 Port() const = 0;        // on 127.0.0.1
    virtual QString Socket() const = 0;      // as this process reaches it
    virtual QString DataDir() const = 0;     // as this process reaches it
    QString ErrorLogTail(int lines = 20) const;
    QString WorkDir() const; // the folder that holds the data folder and the logs

    // An account 'user'@'%' with every right (and the grant option) and the password, in the
    // server's default authentication: what a client over TCP and the program's save log in as.
    bool AddAccount(const QString& user, const QString& password, QString* why = nullptr);

    // What the server says about its own objects.
    QString ShowCreateTable(const QString& database, const QString& table); // the statement text
    // Every row as one batch-format line, ordered by all columns in turn.
    QStringList TableRows(const QString& database, const QString& table);
    QStringList Databases(); // SHOW DATABASES, system schemas included

    // One field of the client's batch output as the value it stands for.
    static QString UnescapeField(const QString& field);

  protected:
    // One try at making the folder and starting the server; *portTaken when another process took
    // the port first, which the next try changes.
    virtual bool StartOnce(QString* why, bool* portTaken) = 0;
    // The client: its program, its arguments that reach the server as root, and how long it may run.
    virtual QString ClientProgram() const = 0;
    virtual QStringList ClientArguments() const = 0;
    virtual int ClientLimitMs() const;
    virtual QString ErrorLogFile() const = 0; // as this process reaches it
    // The client run on the server that runs now.
    bool RunClient(const QStringList& arguments, const QByteArray& input, const QString& inputFile, QByteArray* output,
                   QString* why) const;
    // After m_process started the server: waits until program with pingArguments (an admin
    // client's ping) succeeds; false when the server ended first, lost its port (*portTaken) or
    // did not answer in time, with the end of its log in *why.
    bool AwaitAnswer(const QString& program, const QStringList& pingArguments, QString* why, bool* portTaken);
    bool Terminate(); // SIGTERM, wait; SIGKILL as a last resort (then false)

    // What the two servers' code shares: a free port on 127.0.0.1 (the kernel's choice), and a
    // folder-name part that says which test made the server.
    static quint16 FreePort();
    static QString TestTag();

    QStringList m_options;
    bool m_keepFiles = false;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_socketDir; // a short one, when the work path is too long for a socket
    std::unique_ptr<QProcess> m_process;
};

// One run of a command-line client: its input given as bytes or as a file (inputFile, when not
// empty), its output to *output; false when it cannot start, does not end within limitMs or ends
// with an error, with its own message (the end of a long one) in *why.
bool RunClientProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                      const QString& inputFile, QByteArray* output, QString* why, int limitMs);

// True when servers of kind can be started here; else the reason.
bool ServerInstalled(SqlServer::Kind kind, QString* why = nullptr);
// A server of kind, not started; options as the kind's own constructor takes them.
std::unique_ptr<SqlServer> MakeServer(SqlServer::Kind kind, const QStringList& options = {});

} // namespace testsupport

// Starts server (a testsupport::SqlServer). A MariaDB that is missing fails the test (tools/setup
// installs it); a MySQL chroot that is missing or that this process may not enter skips it, saying
// why. A server that does not start fails the test.
#define LUMIVAULT_REQUIRE_SERVER(server)                                                                               \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!testsupport::ServerInstalled((server).ServerKind(), &why_)) {                                             \
            if ((server).ServerKind() == testsupport::SqlServer::Kind::MySql97)                                        \
                GTEST_SKIP() << why_.toStdString();                                                                    \
            FAIL() << why_.toStdString();                                                                              \
        }                                                                                                              \
        if (!(server).Start(&why_))                                                                                    \
            FAIL() << "private " << testsupport::SqlServer::KindName((server).ServerKind()).toStdString()              \
                   << " server did not start: " << why_.toStdString();                                                 \
    } while (0)
