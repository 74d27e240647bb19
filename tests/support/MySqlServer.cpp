/*
 * Runs a private MySQL server from the chroot for one test. StartOnce makes a work folder and a
 * socket folder under the chroot's /tmp, builds a data folder with mysqld --initialize-insecure,
 * starts mysqld through chroot on a free port, and polls mysqladmin ping until it answers; Start
 * repeats this only when the error log shows the port was taken. The paths held in m_dataDir,
 * m_errorLog and m_socket are the ones the server sees inside the chroot, so reads from this side
 * put m_root in front. Exec, QueryBytes, QueryAs and LoadFile all go through RunClient, which
 * refuses while no server process runs, and StopClean asks for a slow shutdown before it sends
 * SIGTERM and checks the log.
 */
#include "tests/support/MySqlServer.h"

#include "tests/support/MySqlClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

namespace {

// As generous as MariaDbServer's limits, for the same busy machine; each step takes a second or two.
constexpr int kInitializeTimeoutMs = 180000;
// The total time StartOnce waits for a successful ping.
constexpr int kReadyTimeoutMs = 180000;
// The limit for one mysqladmin ping run.
constexpr int kPingTimeoutMs = 60000;
// How long Terminate waits after SIGTERM before it sends SIGKILL; a slow shutdown may have much to
// purge.
constexpr int kShutdownTimeoutMs = 600000;
constexpr int kClientLimitMs = 600000;
// The pause between failed pings.
constexpr int kPollIntervalMs = 100;
// After five port clashes in a row, Start gives up.
constexpr int kMaxStartAttempts = 5; // a port taken between our probe and the server's bind

// These paths are as seen inside the chroot; on this side each is m_root followed by the path.
const QString kServerProgram = QStringLiteral("/usr/sbin/mysqld");
const QString kClientProgram = QStringLiteral("/usr/bin/mysql");
const QString kAdminProgram = QStringLiteral("/usr/bin/mysqladmin");

// Small files so that many servers fit at once, and nothing the tests do not use: no X plugin,
// no binary log, no performance schema (together they halve the start).
QStringList DefaultOptions()
{
    // These come before m_options in the argument list, so a caller's option of the same name may
    // override them.
    return {QStringLiteral("--innodb-buffer-pool-size=32M"), QStringLiteral("--innodb-redo-log-capacity=32M"),
            QStringLiteral("--mysqlx=OFF"), QStringLiteral("--skip-log-bin"), QStringLiteral("--performance-schema=OFF")};
}

void SetReason(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

QString Option(const QString& option)
{
    // "innodb-page-size=4k" becomes "--innodb-page-size=4k"; options that already start with "--"
    // are kept as they are.
    return option.startsWith(QLatin1String("--")) ? option : QStringLiteral("--") + option;
}

} // namespace

// cleanPath drops a trailing slash ("/opt/x/" becomes "/opt/x"), so cutting m_root.size()
// characters from a path in StartOnce leaves exactly the path the chroot sees.
MySqlServer::MySqlServer(const QStringList& options) : m_root(QDir::cleanPath(MySqlChroot()))
{
    AddOptions(options);
}

MySqlServer::~MySqlServer()
{
    // Terminate sends SIGTERM first and SIGKILL only after kShutdownTimeoutMs.
    if (IsRunning())
        Terminate();
    m_process.reset();
    if (m_work)
        m_work->setAutoRemove(!m_keepFiles);
}

bool MySqlServer::Installed(QString* why)
{
    const QString root = MySqlChroot();
    // All three programs must exist; the first missing one is named in the reason.
    for (const QString& program : {kServerProgram, kClientProgram, kAdminProgram}) {
        if (!QFileInfo(root + program).isFile()) {
            SetReason(why, QStringLiteral("no %1 of MySQL 9.7 in %2 (tools/setup --tests makes that chroot; "
                                          "LUMIVAULT_MYSQL_CLIENT_ROOT names another one)")
                               .arg(program, root));
            return false;
        }
    }
    // Running chroot needs an effective user of root.
    if (::geteuid() != 0) {
        SetReason(why, QStringLiteral("the MySQL server of %1 runs in a chroot, which only root may enter").arg(root));
        return false;
    }
    return true;
}

void MySqlServer::AddOptions(const QStringList& options)
{
    for (const QString& o : options)
        m_options << Option(o);
}

bool MySqlServer::IsRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

QString MySqlServer::WorkDir() const
{
    return m_work ? m_work->path() : QString();
}

qint64 MySqlServer::ProcessId() const
{
    return m_process ? m_process->processId() : 0;
}

QString MySqlServer::ErrorLogTail(int lines) const
{
    // m_errorLog is the path inside the chroot, so the file is opened at m_root plus that path.
    QFile log(m_root + m_errorLog);
    // Before the first StartOnce there is no log name, and the tail is empty.
    if (m_errorLog.isEmpty() || !log.open(QIODevice::ReadOnly))
        return {};
    QStringList all = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join(QLatin1Char('\n'));
}

bool MySqlServer::Start(QString* why)
{
    if (IsRunning()) {
        SetReason(why, QStringLiteral("the server already runs"));
        return false;
    }
    if (!Installed(why))
        return false;
    // Each attempt gets new folders and a new port; any failure other than a port clash ends Start
    // at once.
    for (int attempt = 0; attempt < kMaxStartAttempts; ++attempt) {
        bool portTaken = false;
        if (StartOnce(why, &portTaken))
            return true;
        if (!portTaken)
            return false;
    }
    return false;
}

bool MySqlServer::StartOnce(QString* why, bool* portTaken)
{
    *portTaken = false;
    // Drops the object of an earlier attempt, whose process has already ended or been killed.
    m_process.reset();
    // The server sees only the chroot: its folders lie in the chroot's /tmp, and it is told them by
    // the names it sees.
    const QString folder = m_root + QStringLiteral("/tmp/lumivault-mysql");
    QDir().mkpath(folder);
    // QTemporaryDir replaces the XXXXXX with a unique suffix; replacing the objects of an earlier
    // attempt removes its folders, as autoRemove is on by default.
    m_work = std::make_unique<QTemporaryDir>(folder + QLatin1Char('/') + TestTag() + QStringLiteral("-XXXXXX"));
    // A separate folder whose name does not carry the test tag, so the socket path stays short;
    // Unix socket paths are limited to about a hundred bytes.
    m_socketDir = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/s-XXXXXX"));
    if (!m_work->isValid() || !m_socketDir->isValid()) {
        SetReason(why, QStringLiteral("cannot make a work folder under ") + folder);
        return false;
    }
    // Example: with root "/opt/c" and work folder "/opt/c/tmp/lumivault-mysql/T-ab12cd", work
    // becomes "/tmp/lumivault-mysql/T-ab12cd".
    const QString work = m_work->path().mid(m_root.size());
    m_dataDir = work + QStringLiteral("/data");
    m_errorLog = work + QStringLiteral("/error.log");
    m_socket = m_socketDir->path().mid(m_root.size()) + QStringLiteral("/mysqld.sock");
    // The folders named by --tmpdir and --secure-file-priv must exist before the server starts.
    for (const char* sub : {"/tmp", "/files"})
        QDir().mkpath(m_work->path() + QLatin1String(sub));
    // FreePort only probes: another process may still take the port before mysqld binds it, which
    // the ready loop detects.
    m_port = FreePort();
    if (m_port == 0) {
        SetReason(why, QStringLiteral("no free port on 127.0.0.1"));
        return false;
    }

    // The options that shape the files (page size, name case) must be the same when the folder is
    // made as when it is used, so both get the same list. The server reads and writes files only
    // in its own folder (secure_file_priv), and keeps its temporary files there too.
    const QStringList shared = QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--user=root"),
                                           QStringLiteral("--datadir=") + m_dataDir, QStringLiteral("--log-error=") + m_errorLog,
                                           QStringLiteral("--tmpdir=") + work + QStringLiteral("/tmp"),
                                           QStringLiteral("--secure-file-priv=") + work + QStringLiteral("/files")}
                               + DefaultOptions() + m_options;

    QProcess initialize;
    initialize.setProcessChannelMode(QProcess::MergedChannels);
    initialize.setStandardOutputFile(m_work->path() + QStringLiteral("/initialize.log"));
    // --initialize-insecure leaves root without a password, which the later mysqladmin ping and
    // client runs as --user=root depend on.
    initialize.start(QStringLiteral("chroot"), QStringList{m_root, kServerProgram} + shared + QStringList{QStringLiteral("--initialize-insecure")});
    const bool finished = initialize.waitForFinished(kInitializeTimeoutMs);
    // A timeout, a crash and a non-zero exit code all fail the attempt without a retry.
    if (!finished || initialize.exitStatus() != QProcess::NormalExit || initialize.exitCode() != 0) {
        // Stops a run that timed out; after a finished one it has nothing to kill.
        initialize.kill();
        initialize.waitForFinished();
        // The reason uses the error log, which --log-error in the shared options also gives to the
        // initializing run.
        SetReason(why, (finished ? QStringLiteral("mysqld --initialize-insecure failed:\n")
                                 : QStringLiteral("mysqld --initialize-insecure did not make the data folder in time:\n"))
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
    // waitForStarted uses Qt's default limit of 30 seconds.
    if (!m_process->waitForStarted()) {
        SetReason(why, QStringLiteral("cannot start mysqld: ") + m_process->errorString());
        return false;
    }

    QElapsedTimer waited;
    waited.start();
    while (!waited.hasExpired(kReadyTimeoutMs)) {
        const QString log = ErrorLogTail(40);
        *portTaken = log.contains(QLatin1String("Address already in use")) || log.contains(QLatin1String("Bind on TCP/IP port"));
        // A process that ended for any other reason fails the attempt without a retry.
        if (*portTaken || m_process->state() == QProcess::NotRunning) {
            SetReason(why, QStringLiteral("mysqld ended at start-up:\n") + log);
            if (*portTaken) {
                // Only after a port clash is the process killed, since it may still run after
                // logging the clash.
                m_process->kill();
                m_process->waitForFinished(30000);
            }
            return false;
        }
        QProcess ping;
        // The ping goes over the socket as the passwordless root and waits at most 2 seconds to
        // connect.
        ping.start(QStringLiteral("chroot"),
                   {m_root, kAdminProgram, QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_socket,
                    QStringLiteral("--user=root"), QStringLiteral("--connect-timeout=2"), QStringLiteral("ping")});
        // The server counts as ready only when the ping exits normally with code 0.
        if (ping.waitForFinished(kPingTimeoutMs) && ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0)
            return true;
        QThread::msleep(kPollIntervalMs);
    }
    SetReason(why, QStringLiteral("mysqld did not answer mysqladmin ping in time:\n") + ErrorLogTail(40));
    // A server that never answered is stopped before StartOnce returns false.
    Terminate();
    return false;
}

QStringList MySqlServer::ClientArguments() const
{
    // The first element is the chroot folder, as every argument list here is given to the chroot
    // program.
    return {m_root, kClientProgram, QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_socket,
            QStringLiteral("--user=root"), QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("--batch"),
            QStringLiteral("--skip-column-names"), QStringLiteral("--binary-mode")};
}

bool MySqlServer::RunClient(const QStringList& arguments, const QByteArray& input, const QString& inputFile,
                            QByteArray* output, QString* why) const
{
    // Every client run goes through this check.
    if (!IsRunning()) {
        SetReason(why, QStringLiteral("the server does not run"));
        return false;
    }
    return RunClientProgram(QStringLiteral("chroot"), arguments, input, inputFile, output, why, kClientLimitMs);
}

bool MySqlServer::Exec(const QString& sql, QString* why)
{
    // The SQL goes to the client's standard input as UTF-8, and its output is discarded.
    return RunClient(ClientArguments(), sql.toUtf8(), {}, nullptr, why);
}

QByteArray MySqlServer::QueryBytes(const QString& sql, QString* why)
{
    QByteArray out;
    // An empty array comes back both on failure and for a query whose output is empty.
    if (!RunClient(ClientArguments(), sql.toUtf8(), {}, &out, why))
        return {};
    return out;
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

bool MySqlServer::LoadFile(const QString& sqlPath, QString* why, const QStringList& clientOptions)
{
    if (!QFileInfo(sqlPath).isFile()) {
        SetReason(why, QStringLiteral("no such file: ") + sqlPath);
        return false;
    }
    QStringList arguments = ClientArguments();
    // --binary-mode is removed so that the file is read as a user's "mysql < file" would be,
    // unless clientOptions add it again.
    arguments.removeAll(QStringLiteral("--binary-mode"));
    return RunClient(arguments + clientOptions, {}, sqlPath, nullptr, why);
}

bool MySqlServer::Terminate()
{
    const qint64 pid = m_process->processId();
    // No process id means no process to stop, which counts as a clean end.
    if (pid <= 0)
        return true;
    ::kill(pid_t(pid), SIGTERM);
    if (m_process->waitForFinished(kShutdownTimeoutMs))
        return true;
    ::kill(pid_t(pid), SIGKILL);
    m_process->waitForFinished(30000);
    // false means the server had to be killed.
    return false;
}

bool MySqlServer::StopClean(QString* why)
{
    if (!IsRunning()) {
        // Tells a server that ended on its own apart from one that was never started.
        SetReason(why, m_process ? QStringLiteral("the server had already ended:\n") + ErrorLogTail()
                                 : QStringLiteral("the server was never started"));
        return false;
    }
    QString reason;
    // A slow shutdown: purge and the change-buffer merge complete, so the pages hold what the
    // server would show.
    const bool slow = Exec(QStringLiteral("SET GLOBAL innodb_fast_shutdown = 0"), &reason);
    // Terminate runs even when the SET failed, so the server never outlives StopClean.
    const bool killed = !Terminate();
    if (!slow) {
        SetReason(why, QStringLiteral("cannot ask for a slow shutdown: ") + reason);
        return false;
    }
    const QString log = ErrorLogTail(10);
    // Clean means not killed, a normal exit with code 0, and "Shutdown complete" within the last
    // 10 log lines.
    if (killed || m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0
        || !log.contains(QLatin1String("Shutdown complete"))) {
        SetReason(why, QStringLiteral("the server did not end cleanly:\n") + log);
        return false;
    }
    return true;
}

} // namespace testsupport
