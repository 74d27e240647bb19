#pragma once
// The mysql command-line client of MySQL 9.7.4 (Debian's unstable suite), which reads a script
// otherwise than the mariadb client does (optimizer hints are code to it, /*M! ... */ comments are
// not). Debian 12 has no such client: tools/setup makes a small chroot of Debian unstable that
// holds only it, in /opt/lumivault-mysql-client; LUMIVAULT_MYSQL_CLIENT_ROOT names another one
// (any chroot with /usr/bin/mysql). Running it needs the right to chroot (root).
//
//     QString why;
//     const QString root = testsupport::MySqlClientRoot(&why);
//     if (root.isEmpty())
//         GTEST_SKIP() << why.toStdString();
//     testsupport::MySqlClientLoad(root, {port, "loader", "pw"}, path, {"--binary-mode"}, &why);

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

// The chroot that holds the mysql client; empty, with the reason in *why, when there is none or
// this process may not enter it.
QString MySqlClientRoot(QString* why);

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

} // namespace testsupport
