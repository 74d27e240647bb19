#include "tests/support/MySqlClient.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace testsupport {

namespace {

constexpr char kDefaultRoot[] = "/opt/lumivault-mysql-client";
constexpr int kClientLimitMs = 10 * 60 * 1000;

} // namespace

QString MySqlClientRoot(QString* why)
{
    const QString named = qEnvironmentVariable("LUMIVAULT_MYSQL_CLIENT_ROOT");
    const QString root = named.isEmpty() ? QString::fromLatin1(kDefaultRoot) : named;
    if (!QFileInfo(root + QStringLiteral("/usr/bin/mysql")).isFile()) {
        *why = QStringLiteral("no mysql client of MySQL 9.7 in %1 (tools/test makes it; LUMIVAULT_MYSQL_CLIENT_ROOT names another "
                              "chroot that holds one)")
                   .arg(root);
        return {};
    }
    if (geteuid() != 0) {
        *why = QStringLiteral("the mysql client of %1 runs in a chroot, which only root may enter").arg(root);
        return {};
    }
    return root;
}

bool MySqlClientLoad(const QString& root, const ClientLogin& login, const QString& sqlPath, const QStringList& options,
                     QString* why, QByteArray* output)
{
    QProcess client;
    client.setStandardInputFile(sqlPath);
    client.start(QStringLiteral("chroot"), QStringList{root, QStringLiteral("/usr/bin/mysql"), QStringLiteral("--no-defaults"),
                                                      QStringLiteral("--protocol=TCP"), QStringLiteral("--host=127.0.0.1"),
                                                      QStringLiteral("--port=%1").arg(login.port), QStringLiteral("--user=") + login.user,
                                                      QStringLiteral("--password=") + login.password,
                                                      QStringLiteral("--batch")}
                                               + options);
    if (!client.waitForStarted()) {
        *why = QStringLiteral("cannot start chroot: ") + client.errorString();
        return false;
    }
    if (!client.waitForFinished(kClientLimitMs)) {
        client.kill();
        client.waitForFinished();
        *why = QStringLiteral("the mysql client did not finish loading ") + sqlPath;
        return false;
    }
    if (output)
        *output = client.readAllStandardOutput();
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        *why = QStringLiteral("the mysql client loading %1 ended with %2: %3")
                   .arg(sqlPath)
                   .arg(client.exitCode())
                   .arg(QString::fromUtf8(client.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

} // namespace testsupport
