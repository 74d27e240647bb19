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

namespace testsupport {

class SqlServer {
  public:
    enum class Kind { MariaDb1011, MySql97 };
    // "MariaDB 10.11", "MySQL 9.7.4"; KindTag: the same as a test name part.
    static QString KindName(Kind kind);
    static QString KindTag(Kind kind);

    virtual ~SqlServer() = default;
    virtual Kind ServerKind() const = 0;

    // Makes a fresh data folder, starts the server and waits until it answers; false with the
    // reason. The server is killed when the thread that started it ends: start it on the test's
    // own thread.
    virtual bool Start(QString* why = nullptr) = 0;
    virtual bool IsRunning() const = 0;

    // Runs SQL text (one or more statements) with the server's own command-line client as root.
    virtual bool Exec(const QString& sql, QString* why = nullptr) = 0;
    // The client's batch output as raw bytes: rows only (no header line), fields separated by tabs,
    // with the client's escaping (\t \n \\ \0, NULL for NULL). Empty on failure.
    virtual QByteArray QueryBytes(const QString& sql, QString* why = nullptr) = 0;
    // The same output as text.
    QString Query(const QString& sql, QString* why = nullptr);
    // Query as another account of the server, with its password.
    virtual QString QueryAs(const QString& user, const QString& password, const QString& sql, QString* why = nullptr) = 0;
    // Runs a file of SQL with the server's own client the way a user does ("mariadb < file",
    // "mysql < file"), with further client options ("--binary-mode", "--force", ...).
    virtual bool LoadFile(const QString& sqlPath, QString* why = nullptr, const QStringList& clientOptions = {}) = 0;
    // A slow shutdown; true when the server ended on its own and its log reports a complete shutdown.
    virtual bool StopClean(QString* why = nullptr) = 0;

    virtual quint16 Port() const = 0;        // on 127.0.0.1
    virtual QString Socket() const = 0;      // as this process reaches it
    virtual QString DataDir() const = 0;     // as this process reaches it
    virtual QString ErrorLogTail(int lines = 20) const = 0;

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
    // What the two servers' code shares: a free port on 127.0.0.1 (the kernel's choice), and a
    // folder-name part that says which test made the server.
    static quint16 FreePort();
    static QString TestTag();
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
