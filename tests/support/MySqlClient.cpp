#include "tests/support/MySqlClient.h"

#include "tests/support/SqlServer.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace testsupport {

namespace {

constexpr char kDefaultRoot[] = "/opt/lumivault-mysql-client";
constexpr int kClientLimitMs = 10 * 60 * 1000;

QString MariadbProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("mariadb"));
}

// The options that point a client at the server of login over TCP, as the account of login.
QStringList LoginArguments(const ClientLogin& login)
{
    return {QStringLiteral("--no-defaults"),
            QStringLiteral("--protocol=TCP"),
            QStringLiteral("--host=127.0.0.1"),
            QStringLiteral("--port=%1").arg(login.port),
            QStringLiteral("--user=") + login.user,
            QStringLiteral("--password=") + login.password,
            QStringLiteral("--batch")};
}

} // namespace

QString MySqlChroot()
{
    const QString named = qEnvironmentVariable("LUMIVAULT_MYSQL_CLIENT_ROOT");
    return named.isEmpty() ? QString::fromLatin1(kDefaultRoot) : named;
}

QString MySqlClientRoot(QString* why)
{
    const QString root = MySqlChroot();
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
    if (RunClientProgram(QStringLiteral("chroot"), QStringList{root, QStringLiteral("/usr/bin/mysql")} + LoginArguments(login) + options,
                         {}, sqlPath, output, why, kClientLimitMs))
        return true;
    *why = QStringLiteral("the mysql client loading %1: %2").arg(sqlPath, *why);
    return false;
}

QString ScriptClientName(ScriptClient client)
{
    return client == ScriptClient::Mysql ? QStringLiteral("mysql") : QStringLiteral("mariadb");
}

bool ScriptClientAvailable(ScriptClient client, QString* why)
{
    if (client == ScriptClient::Mysql)
        return !MySqlClientRoot(why).isEmpty();
    if (!MariadbProgram().isEmpty())
        return true;
    *why = QStringLiteral("the mariadb client is not installed (Debian package mariadb-client; tools/setup installs it)");
    return false;
}

bool ClientLoad(ScriptClient client, const ClientLogin& login, const QString& sqlPath, const QStringList& options,
                QString* why, QByteArray* output)
{
    if (!ScriptClientAvailable(client, why))
        return false;
    if (client == ScriptClient::Mysql)
        return MySqlClientLoad(MySqlChroot(), login, sqlPath, options, why, output);
    if (RunClientProgram(MariadbProgram(), LoginArguments(login) + options, {}, sqlPath, output, why, kClientLimitMs))
        return true;
    *why = QStringLiteral("the mariadb client loading %1: %2").arg(sqlPath, *why);
    return false;
}

} // namespace testsupport
