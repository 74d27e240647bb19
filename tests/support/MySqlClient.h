#pragma once
// The mysql command-line client of MySQL 9.7.4 (Debian's unstable suite), which reads a script
// otherwise than the mariadb client does (optimizer hints are code to it, /*M! ... */ comments are
// not). Debian 12 has no such client: tools/setup makes a small chroot of Debian unstable that
// holds it and the MySQL 9.7.4 server (MySqlServer.h), in /opt/lumivault-mysql-client;
// LUMIVAULT_MYSQL_CLIENT_ROOT names another one (any chroot with /usr/bin/mysql). Running it needs
// the right to chroot (root). ClientLoad loads a script with either client, this one or the
// system's mariadb client, into either kind of server, over TCP with an account of it.
//
//     QString why;
//     const QString root = testsupport::MySqlClientRoot(&why);
//     if (root.isEmpty())
//         GTEST_SKIP() << why.toStdString();
//     testsupport::MySqlClientLoad(root, {port, "loader", "pw"}, path, {"--binary-mode"}, &why);
//
//     for (ScriptClient client : {ScriptClient::Mariadb, ScriptClient::Mysql}) {
//         if (!testsupport::ScriptClientAvailable(client, &why)) ... skip that road ...
//         testsupport::ClientLoad(client, {server.Port(), "loader", "pw"}, path, {"--binary-mode"}, &why);
//     }

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

// The chroot of MySQL 9.7.4, LUMIVAULT_MYSQL_CLIENT_ROOT or /opt/lumivault-mysql-client, whether
// it exists or not.
QString MySqlChroot();

// The chroot that holds the mysql client; empty, with the reason in *why, when there is none or
// this process may not enter it.
QString MySqlClientRoot(QString* why);

// The version of MySQL the chroot holds, as its programs answer ("9.7.4": mysqld's where it holds
// one, else the mysql client's); empty, with the reason in *why, where none answers. Asked once.
QString MySqlChrootVersion(QString* why = nullptr);

// The MySQL whose server and client the tests were measured against.
inline constexpr char kMeasuredMySqlVersion[] = "9.7.4";

// True where the chroot holds the measured MySQL. A test that holds what that server or client was
// measured to do (a refusal's number, what the server keeps or reads back, how the client reads a
// script) holds for it alone: elsewhere it skips (LUMIVAULT_REQUIRE_MEASURED_MYSQL), with why naming
// the version found. LUMIVAULT_TEST_MYSQL_VERSION, where set, is taken for the version the chroot
// holds, so that those tests can be seen to skip (the reason says where the version came from).
bool MeasuredMySql(QString* why);

// A server the client reaches over TCP on 127.0.0.1 (the chroot shares the network), and an
// account of it that may do everything.
struct ClientLogin {
    quint16 port = 0;
    QString user;
    QString password;
};

// Runs the client of root on the file at sqlPath as a user loads a script ("mysql < file"), with
// further options (--binary-mode, --force ...); false with the client's own message in *why when it
// ends with an error. The client's output goes to *output when given.
bool MySqlClientLoad(const QString& root, const ClientLogin& login, const QString& sqlPath, const QStringList& options,
                     QString* why, QByteArray* output = nullptr);

// The command-line clients a script is loaded with: the system's mariadb client (MariaDB 10.11)
// and the chroot's mysql client (MySQL 9.7.4).
enum class ScriptClient { Mariadb, Mysql };
// True when client can run here; else the reason.
bool ScriptClientAvailable(ScriptClient client, QString* why);
// Runs client on the file at sqlPath as a user loads a script ("mariadb < file", "mysql < file")
// into the server at login, over TCP, with further options (no character set unless they give
// one: the client's own default); as MySqlClientLoad otherwise. Both clients log in to an account
// of MySQL 9 (caching_sha2_password) as well as to one of MariaDB.
bool ClientLoad(ScriptClient client, const ClientLogin& login, const QString& sqlPath, const QStringList& options,
                QString* why, QByteArray* output = nullptr);

} // namespace testsupport

// Skips the test where the chroot holds another MySQL than the measured one, naming it; a missing
// chroot skips it too, saying why.
#define LUMIVAULT_REQUIRE_MEASURED_MYSQL()                                                                             \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (!testsupport::MeasuredMySql(&why_))                                                                        \
            GTEST_SKIP() << why_.toStdString();                                                                        \
    } while (0)
