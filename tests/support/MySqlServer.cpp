#include "tests/support/MySqlServer.h"

#include "tests/support/MySqlClient.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

namespace {

// As generous as SqlServer's limits: the initialize run takes a second or two.
constexpr int kInitializeTimeoutMs = 180000;

const QString kServerProgram = QStringLiteral("/usr/sbin/mysqld");
const QString kClientProgram = QStringLiteral("/usr/bin/mysql");
const QString kAdminProgram = QStringLiteral("/usr/bin/mysqladmin");

// Small files so that many servers fit at once, and nothing the tests do not use: no X plugin,
// no binary log, no performance schema. A folder then takes 122 MB where the defaults take 188,
// and the server answers 0.7 s after its start where it would after 1.0 s (making the folder
// takes 3 s either way).
QStringList DefaultOptions()
{
    return {QStringLiteral("--innodb-buffer-pool-size=32M"), QStringLiteral("--innodb-redo-log-capacity=32M"),
            QStringLiteral("--mysqlx=OFF"), QStringLiteral("--skip-log-bin"), QStringLiteral("--performance-schema=OFF")};
}

void SetReason(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

MySqlServer::MySqlServer(const QStringList& options) : m_root(QDir::cleanPath(MySqlChroot()))
{
    AddOptions(options);
}

bool MySqlServer::Installed(QString* why)
{
    const QString root = MySqlChroot();
    for (const QString& program : {kServerProgram, kClientProgram, kAdminProgram}) {
        if (!QFileInfo(root + program).isFile()) {
            SetReason(why, QStringLiteral("no %1 of MySQL 9.7 in %2 (tools/setup --tests makes that chroot; "
                                          "LUMIVAULT_MYSQL_CLIENT_ROOT names another one)")
                               .arg(program, root));
            return false;
        }
    }
    if (::geteuid() != 0) {
        SetReason(why, QStringLiteral("the MySQL server of %1 runs in a chroot, which only root may enter").arg(root));
        return false;
    }
    return true;
}

QString MySqlServer::ErrorLogFile() const
{
    return m_errorLog.isEmpty() ? QString() : m_root + m_errorLog;
}

bool MySqlServer::StartOnce(QString* why, bool* portTaken)
{
    *portTaken = false;
    m_process.reset();
    // The server sees only the chroot: its folders lie in the chroot's /tmp, and it is told them by
    // the names it sees. The socket gets a short folder of its own, for the clients outside.
    const QString folder = m_root + QStringLiteral("/tmp/lumivault-mysql");
    QDir().mkpath(folder);
    m_work = std::make_unique<QTemporaryDir>(folder + QLatin1Char('/') + TestTag() + QStringLiteral("-XXXXXX"));
    m_socketDir = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/s-XXXXXX"));
    if (!m_work->isValid() || !m_socketDir->isValid()) {
        SetReason(why, QStringLiteral("cannot make a work folder under ") + folder);
        return false;
    }
    const QString work = m_work->path().mid(m_root.size());
    m_dataDir = work + QStringLiteral("/data");
    m_errorLog = work + QStringLiteral("/error.log");
    m_socket = m_socketDir->path().mid(m_root.size()) + QStringLiteral("/mysqld.sock");
    for (const char* sub : {"/tmp", "/files"})
        QDir().mkpath(m_work->path() + QLatin1String(sub));
    m_port = FreePort();
    if (m_port == 0) {
        SetReason(why, QStringLiteral("no free port on 127.0.0.1"));
        return false;
    }

    // The options that shape the files (page size, name case) must be the same when the folder is
    // made as when it is used, so both get the same list. The server reads and writes files only
    // in its own folder (secure_file_priv), and keeps its temporary files there too. It runs as
    // root, which it refuses unless told.
    const QStringList shared = QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--user=root"),
                                           QStringLiteral("--datadir=") + m_dataDir, QStringLiteral("--log-error=") + m_errorLog,
                                           QStringLiteral("--tmpdir=") + work + QStringLiteral("/tmp"),
                                           QStringLiteral("--secure-file-priv=") + work + QStringLiteral("/files")}
                               + DefaultOptions() + m_options;

    QProcess initialize;
    initialize.setProcessChannelMode(QProcess::MergedChannels);
    initialize.setStandardOutputFile(m_work->path() + QStringLiteral("/initialize.log"));
    initialize.start(QStringLiteral("chroot"),
                     QStringList{m_root, kServerProgram} + shared + QStringList{QStringLiteral("--initialize-insecure")});
    const bool finished = initialize.waitForFinished(kInitializeTimeoutMs);
    if (!finished || initialize.exitStatus() != QProcess::NormalExit || initialize.exitCode() != 0) {
        initialize.kill();
        initialize.waitForFinished();
        SetReason(why, (finished ? QStringLiteral("mysqld --initialize-insecure failed:\n")
                                 : QStringLiteral("mysqld --initialize-insecure did not make the data folder within %1 s:\n")
                                       .arg(kInitializeTimeoutMs / 1000))
                           + ErrorLogTail(20));
        return false;
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_work->path() + QStringLiteral("/mysqld.out"));
    // chroot runs the server in its own process: a test that crashes must not leave it behind.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start(QStringLiteral("chroot"),
                     QStringList{m_root, kServerProgram} + shared
                         + QStringList{QStringLiteral("--socket=") + m_socket, QStringLiteral("--port=") + QString::number(m_port),
                                       QStringLiteral("--bind-address=127.0.0.1"),
                                       QStringLiteral("--pid-file=") + work + QStringLiteral("/mysqld.pid"),
                                       QStringLiteral("--skip-name-resolve")});
    if (!m_process->waitForStarted()) {
        SetReason(why, QStringLiteral("cannot start mysqld: ") + m_process->errorString());
        return false;
    }
    return AwaitAnswer(QStringLiteral("chroot"),
                       {m_root, kAdminProgram, QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_socket,
                        QStringLiteral("--user=root"), QStringLiteral("--connect-timeout=2"), QStringLiteral("ping")},
                       why, portTaken);
}

QString MySqlServer::ClientProgram() const
{
    return QStringLiteral("chroot");
}

QStringList MySqlServer::ClientArguments() const
{
    return {m_root, kClientProgram, QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_socket,
            QStringLiteral("--user=root"), QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("--batch"),
            QStringLiteral("--skip-column-names"), QStringLiteral("--binary-mode")};
}

QString MySqlServer::QueryAs(const QString& user, const QString& password, const QString& sql, QString* why)
{
    QStringList arguments = ClientArguments();
    arguments.removeAll(QStringLiteral("--socket=") + m_socket);
    arguments.removeAll(QStringLiteral("--user=root"));
    arguments << QStringLiteral("--protocol=TCP") << QStringLiteral("--host=127.0.0.1") << QStringLiteral("--port=%1").arg(m_port)
              << QStringLiteral("--user=") + user << QStringLiteral("--password=") + password;
    QByteArray out;
    if (!RunClient(arguments, sql.toUtf8(), {}, &out, why))
        return {};
    return QString::fromUtf8(out);
}

} // namespace testsupport
