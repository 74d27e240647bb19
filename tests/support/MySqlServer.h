#pragma once
// A private MySQL 9.7.4 server for tests, beside the private MariaDB ones (MariaDbServer.h) and
// with the same SqlServer side (SqlServer.h), so that a test body runs against both. Debian 12 has
// no MySQL 8 or later: the server runs from the chroot of Debian unstable that tools/setup makes
// (MySqlClient.h: /opt/lumivault-mysql-client, or LUMIVAULT_MYSQL_CLIENT_ROOT), which holds
// mysql-server-core and the mysql client; entering it needs root. Each server gets a fresh data
// folder (mysqld --initialize-insecure) in a work folder under the chroot's /tmp, its own free
// port on 127.0.0.1 and its own socket; it runs as root (--user=root), with a small buffer pool
// and redo log and without the X plugin, a binary log or the performance schema, and answers
// about 4 s after Start (3 s of them making the folder) on an idle machine. Its root
// account has no password and logs in over the socket only; AddAccount makes an account for TCP,
// which MySQL 9 keeps in caching_sha2_password: the mysql client logs in to it over TLS (its
// default, with the certificates the server made), and the mariadb client and the program's ODBC
// save as they are, without TLS, by the server's RSA key, which they ask it for. The object stops
// the server and removes its folders when it goes.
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

namespace testsupport {

class MySqlServer : public SqlServer {
  public:
    // options: further server options ("--innodb-page-size=4k", "--lower-case-table-names=1", ...),
    // given to the initialize run and the server alike; they override this class's defaults.
    explicit MySqlServer(const QStringList& options = {});
    Kind ServerKind() const override { return Kind::MySql97; }

    // True when the chroot holds mysqld and the mysql client and this process may enter it (root);
    // else the reason.
    static bool Installed(QString* why = nullptr);

    // Start, Exec, Query, LoadFile, StopClean: SqlServer.h. The client is the chroot's mysql, as
    // root over the socket; QueryAs logs in over TCP.
    QString QueryAs(const QString& user, const QString& password, const QString& sql, QString* why = nullptr) override;

    quint16 Port() const override { return m_port; }
    QString Socket() const override { return m_root + m_socket; }
    QString DataDir() const override { return m_root + m_dataDir; }
    // The chroot the server runs in; the paths above less this prefix are the server's own names.
    QString Root() const { return m_root; }

  private:
    bool StartOnce(QString* why, bool* portTaken) override;
    QString ClientProgram() const override;
    QStringList ClientArguments() const override;
    QString ErrorLogFile() const override;

    QString m_root;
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
