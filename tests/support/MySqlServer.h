#pragma once
// A private MySQL 9.7.4 server for tests, beside the private MariaDB ones (MariaDbServer.h) and
// with the same SqlServer side (SqlServer.h), so that a test body runs against both. Debian 12 has
// no MySQL 8 or later: the server runs from the chroot of Debian unstable that tools/setup makes
// (MySqlClient.h: /opt/lumivault-mysql-client, or LUMIVAULT_MYSQL_CLIENT_ROOT), which holds
// mysql-server-core and the mysql client; entering it needs root. Each server gets a fresh data
// folder (mysqld --initialize-insecure) in a work folder under the chroot's /tmp, its own free
// port on 127.0.0.1 and its own socket; it runs as root (--user=root), with a small buffer pool
// and redo log and without the X plugin or a binary log, and starts in about a second. Its root
// account has no password and logs in over the socket only; AddAccount makes an account for TCP,
// which MySQL 9 keeps in caching_sha2_password: the mariadb client, the mysql client and the
// program's ODBC save log in to it as they are (they fetch the server's RSA key or use TLS). The
// object stops the server and removes its folders when it goes.
//
//     testsupport::MySqlServer server;
//     LUMIVAULT_REQUIRE_MYSQL(server);  // skips, saying why, where the chroot or root is missing
//     ASSERT_TRUE(server.AddAccount("saver", "pw"));
//     ASSERT_TRUE(server.Exec("CREATE DATABASE d; CREATE TABLE d.t (v VARBINARY(8))"));
//     EXPECT_EQ(server.Query("SELECT HEX(v) FROM d.t"), "...\n");
//     ... testsupport::ClientLoad(ScriptClient::Mariadb, {server.Port(), "saver", "pw"}, path, {}, &why) ...
//     ASSERT_TRUE(server.StopClean());  // then read server.DataDir(), a MySQL 9.7.4 data folder

#include "tests/support/SqlServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace testsupport {

class MySqlServer : public SqlServer {
  public:
    // options: further server options ("--innodb-page-size=4k", "--lower-case-table-names=1", ...),
    // given to the initialize run and the server alike; they override this class's defaults.
    explicit MySqlServer(const QStringList& options = {});
    ~MySqlServer() override; // stops the server if it still runs and removes its folders
    MySqlServer(const MySqlServer&) = delete;
    MySqlServer& operator=(const MySqlServer&) = delete;
    Kind ServerKind() const override { return Kind::MySql97; }

    // True when the chroot holds mysqld and the mysql client and this process may enter it (root);
    // else the reason.
    static bool Installed(QString* why = nullptr);

    void AddOptions(const QStringList& options);
    // Keeps the work folder (data folder, error log) after the object is gone, for a look by hand.
    void SetKeepFiles(bool keep) { m_keepFiles = keep; }

    bool Start(QString* why = nullptr) override;
    bool IsRunning() const override;
    // Exec, QueryBytes and LoadFile run the chroot's mysql client as root over the socket;
    // QueryAs logs in over TCP.
    bool Exec(const QString& sql, QString* why = nullptr) override;
    QByteArray QueryBytes(const QString& sql, QString* why = nullptr) override;
    QString QueryAs(const QString& user, const QString& password, const QString& sql, QString* why = nullptr) override;
    bool LoadFile(const QString& sqlPath, QString* why = nullptr, const QStringList& clientOptions = {}) override;
    // SET GLOBAL innodb_fast_shutdown=0, then SIGTERM; true when the server ended on its own and its
    // error log reports a complete shutdown.
    bool StopClean(QString* why = nullptr) override;

    quint16 Port() const override { return m_port; }
    QString Socket() const override { return m_root + m_socket; }
    QString DataDir() const override { return m_root + m_dataDir; }
    QString ErrorLogTail(int lines = 20) const override;
    QString WorkDir() const; // as this process reaches it
    qint64 ProcessId() const;
    // The chroot the server runs in; the paths above less this prefix are the server's own names.
    QString Root() const { return m_root; }

  private:
    bool StartOnce(QString* why, bool* portTaken);
    bool RunClient(const QStringList& arguments, const QByteArray& input, const QString& inputFile, QByteArray* output,
                   QString* why) const;
    QStringList ClientArguments() const;
    bool Terminate(); // SIGTERM, wait; SIGKILL as a last resort (then false)

    QStringList m_options;
    bool m_keepFiles = false;
    QString m_root;
    std::unique_ptr<QTemporaryDir> m_work;      // host paths, inside the chroot
    std::unique_ptr<QTemporaryDir> m_socketDir; // a short one: the socket's path is at most 107 bytes
    std::unique_ptr<QProcess> m_process;
    // The server's own names for its files, inside the chroot.
    QString m_dataDir;
    QString m_socket;
    QString m_errorLog;
    quint16 m_port = 0;
};

} // namespace testsupport

// Starts server (a testsupport::MySqlServer); skips the test with the reason when the chroot or
// the right to enter it is missing, and fails it when the server does not start.
#define LUMIVAULT_REQUIRE_MYSQL(server) LUMIVAULT_REQUIRE_SERVER(server)
