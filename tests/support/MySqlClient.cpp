#include "tests/support/MySqlClient.h"

#include "tests/support/SqlServer.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

#include <utility>

namespace testsupport {

namespace {

// Used only when LUMIVAULT_MYSQL_CLIENT_ROOT is unset or empty.
constexpr char kDefaultRoot[] = "/opt/lumivault-mysql-client";
// Ten minutes (600000 ms) for one script load by either client.
constexpr int kClientLimitMs = 10 * 60 * 1000;

QString MariadbProgram()
{
    // Empty when no mariadb is on the search path; ScriptClientAvailable and ClientLoad rely on
    // that.
    return QStandardPaths::findExecutable(QStringLiteral("mariadb"));
}

// The options that point a client at the server of login over TCP, as the account of login.
QStringList LoginArguments(const ClientLogin& login)
{
    // --no-defaults keeps the machine's option files from changing the login; --batch gives
    // tab-separated output without table frames. The password goes on the command line.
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
    // An empty variable counts as unset.
    return named.isEmpty() ? QString::fromLatin1(kDefaultRoot) : named;
}

QString MySqlClientRoot(QString* why)
{
    const QString root = MySqlChroot();
    // Only the client program is checked, since loading a script needs no server in the chroot.
    if (!QFileInfo(root + QStringLiteral("/usr/bin/mysql")).isFile()) {
        *why = QStringLiteral("no mysql client of MySQL 9.7 in %1 (tools/test makes it; LUMIVAULT_MYSQL_CLIENT_ROOT names another "
                              "chroot that holds one)")
                   .arg(root);
        return {};
    }
    // Checked after the file test, so a missing chroot is reported before a missing right to enter
    // it.
    if (geteuid() != 0) {
        *why = QStringLiteral("the mysql client of %1 runs in a chroot, which only root may enter").arg(root);
        return {};
    }
    return root;
}

QString MySqlChrootVersion(QString* why)
{
    // A function-local static: the lambda runs once per process, and later calls return its answer
    // and reason without starting any program again.
    static const std::pair<QString, QString> asked = [] {
        const QString root = MySqlChroot();
        // mysqld is asked first and the client only where there is no mysqld; the first program
        // found decides, even when asking it fails.
        for (const char* program : {"/usr/sbin/mysqld", "/usr/bin/mysql"}) {
            if (!QFileInfo(root + QLatin1String(program)).isFile())
                continue;
            if (geteuid() != 0)
                return std::pair<QString, QString>{{}, QStringLiteral("the MySQL of %1 runs in a chroot, which only root may enter").arg(root)};
            QByteArray output;
            QString failure;
            // Each program gets 60 seconds to answer --version.
            if (!RunClientProgram(QStringLiteral("chroot"), {root, QLatin1String(program), QStringLiteral("--version")}, {}, {}, &output,
                                  &failure, 60000))
                return std::pair<QString, QString>{{}, QStringLiteral("%1 --version in %2: %3").arg(QLatin1String(program), root, failure)};
            // "/usr/sbin/mysqld  Ver 9.7.4-2 for Linux on x86_64 ((Debian))"
            static const QRegularExpression version(QStringLiteral("\\bVer\\s+(\\d+\\.\\d+\\.\\d+)"));
            // For "/usr/sbin/mysqld  Ver 9.7.4-2 for Linux on x86_64" the pattern captures
            // "9.7.4", dropping the "-2" suffix.
            const QString found = version.match(QString::fromUtf8(output)).captured(1);
            if (found.isEmpty())
                return std::pair<QString, QString>{{}, QStringLiteral("%1 --version in %2 names no version: %3")
                                                               .arg(QLatin1String(program), root, QString::fromUtf8(output).trimmed())};
            return std::pair<QString, QString>{found, {}};
        }
        // Reached only when neither program exists in the chroot.
        return std::pair<QString, QString>{{}, QStringLiteral("no MySQL in %1 (tools/setup --tests makes that chroot; "
                                                              "LUMIVAULT_MYSQL_CLIENT_ROOT names another one)")
                                                   .arg(root)};
    }();
    // Unlike the other functions here, why may be null.
    if (why)
        *why = asked.second;
    return asked.first;
}

bool MeasuredMySql(QString* why)
{
    // The variable is read before the chroot, so a version it names is used even where no chroot
    // exists.
    QString found = qEnvironmentVariable("LUMIVAULT_TEST_MYSQL_VERSION");
    // This suffix is appended to the reason so that it shows where the version came from.
    const QString from = found.isEmpty() ? QString() : QStringLiteral(" (as LUMIVAULT_TEST_MYSQL_VERSION says)");
    if (found.isEmpty()) {
        // On failure *why already holds MySqlChrootVersion's reason.
        found = MySqlChrootVersion(why);
        if (found.isEmpty())
            return false;
    }
    // An exact string comparison: "9.7.4" matches, while "9.7.40" or "9.7" does not.
    if (found == QLatin1String(kMeasuredMySqlVersion))
        return true;
    *why = QStringLiteral("this test holds what MySQL %1 and its client were measured to do, and %2 holds MySQL %3%4")
               .arg(QLatin1String(kMeasuredMySqlVersion), MySqlChroot(), found, from);
    return false;
}

bool MySqlClientLoad(const QString& root, const ClientLogin& login, const QString& sqlPath, const QStringList& options,
                     QString* why, QByteArray* output)
{
    // The caller's options follow the login arguments, so for example "--binary-mode" or "--force"
    // are added to them.
    if (RunClientProgram(QStringLiteral("chroot"), QStringList{root, QStringLiteral("/usr/bin/mysql")} + LoginArguments(login) + options,
                         {}, sqlPath, output, why, kClientLimitMs))
        return true;
    *why = QStringLiteral("the mysql client loading %1: %2").arg(sqlPath, *why);
    return false;
}

bool ScriptClientAvailable(ScriptClient client, QString* why)
{
    // The mysql client needs both the chroot with /usr/bin/mysql and root.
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
    // Sets *why when the client cannot run.
    if (!ScriptClientAvailable(client, why))
        return false;
    if (client == ScriptClient::Mysql)
        return MySqlClientLoad(MySqlChroot(), login, sqlPath, options, why, output);
    // The mariadb client runs directly on the host, without chroot.
    if (RunClientProgram(MariadbProgram(), LoginArguments(login) + options, {}, sqlPath, output, why, kClientLimitMs))
        return true;
    *why = QStringLiteral("the mariadb client loading %1: %2").arg(sqlPath, *why);
    return false;
}

} // namespace testsupport
