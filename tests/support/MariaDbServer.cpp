/*
 * Runs a throwaway MariaDB server for tests and talks to it with the client programs. StartOnce
 * makes a fresh work folder, either in the build tree or, for a server others must reach, under
 * the system's temporary folder with open modes. It then builds a data folder with
 * mariadb-install-db unless one was given, and starts mariadbd on its own socket and a free port,
 * either directly or under unshare so that the data folder is bind-mounted where m_seenAs says.
 * The start counts only once an admin ping answers. m_socket, m_dataDir and m_process, set there,
 * are what ClientArguments, QueryAs and WrittenDataFolder use afterwards.
 */
#include "tests/support/MariaDbServer.h"

#include "tests/support/Fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Generous, as SqlServer's limits are: making a data folder takes seconds.
constexpr int kInstallTimeoutMs = 180000;
// The limit for the unshare probe in CanMakeMountNamespace.
constexpr int kProbeTimeoutMs = 60000;
// A socket path whose encoded bytes pass this is moved to a short folder under the system's
// temporary folder, so a deep build tree still yields a socket name that fits.
constexpr qsizetype kMaxSocketPath = 100; // sun_path holds 108 bytes

// Looks in PATH first, then in the sbin folders a PATH may lack; an empty string means the program
// was found in neither.
QString FindProgram(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
    return path;
}

QString ServerProgram()
{
    return FindProgram(QStringLiteral("mariadbd"));
}
QString InstallProgram()
{
    return FindProgram(QStringLiteral("mariadb-install-db"));
}
QString AdminProgram()
{
    return FindProgram(QStringLiteral("mariadb-admin"));
}

// What Debian's own configuration would give, and small files so that many servers fit at once.
QStringList DefaultOptions()
{
    return {QStringLiteral("--character-set-server=utf8mb4"), QStringLiteral("--collation-server=utf8mb4_general_ci"),
            QStringLiteral("--innodb-log-file-size=8M"), QStringLiteral("--innodb-buffer-pool-size=32M")};
}

QStringList UserOption()
{
    // The server refuses to run as root unless told to.
    if (::geteuid() == 0)
        return {QStringLiteral("--user=root")};
    return {};
}

// why may be null, for callers that only want the yes or no.
void SetReason(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

MariaDbServer::MariaDbServer(const QStringList& options)
{
    AddOptions(options);
}

QString MariaDbServer::InstalledProgram()
{
    return ServerProgram();
}

// Tries the same unshare and bind-mount shape that StartOnce uses when m_seenAs is set, mounting /
// onto /mnt, so a true answer means that start can work. On failure the reason is a missing
// unshare or the probe's merged output.
bool MariaDbServer::CanMakeMountNamespace(QString* why)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                            QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("mount --bind / /mnt")});
    if (probe.waitForFinished(kProbeTimeoutMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return true;
    SetReason(why, QStringLiteral("this process may not make a mount namespace and mount in it (unshare --mount needs "
                                  "CAP_SYS_ADMIN): ")
                       + (probe.error() == QProcess::FailedToStart ? QStringLiteral("unshare is not installed")
                                                                   : QString::fromLocal8Bit(probe.readAll()).trimmed()));
    return false;
}

// Setting both dirty-page limits to 0 makes InnoDB write every changed page. The status is then
// polled every 200 ms until it reads exactly "0", for up to 300 s (300000 / 1000 in the message).
bool MariaDbServer::WriteChangedPages(QString* why)
{
    constexpr int kCleanPagesWaitMs = 300000;
    if (!Exec(QStringLiteral("SET GLOBAL innodb_max_dirty_pages_pct_lwm = 0; SET GLOBAL innodb_max_dirty_pages_pct = 0; "
                             "FLUSH TABLES;"),
              why))
        return false;
    QElapsedTimer waited;
    waited.start();
    QString dirty;
    // A failing Query leaves dirty other than "0", so the loop keeps polling; the last value read
    // goes into the reason.
    while (waited.elapsed() < kCleanPagesWaitMs) {
        dirty = Query(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                     "WHERE VARIABLE_NAME = 'INNODB_BUFFER_POOL_PAGES_DIRTY'"),
                      why)
                    .trimmed();
        if (dirty == QLatin1String("0"))
            return true;
        QThread::msleep(200);
    }
    SetReason(why, QStringLiteral("waited %1 s for the server to write its changed pages; %2 still unwritten")
                       .arg(kCleanPagesWaitMs / 1000)
                       .arg(dirty));
    return false;
}

// Checks the four programs in order and names only the first one missing.
bool MariaDbServer::Installed(QString* why)
{
    for (const QString& name : {QStringLiteral("mariadbd"), QStringLiteral("mariadb-install-db"),
                                QStringLiteral("mariadb"), QStringLiteral("mariadb-admin")}) {
        if (FindProgram(name).isEmpty()) {
            SetReason(why,
                      name + QStringLiteral(" is not installed (Debian packages mariadb-server and mariadb-client; "
                                            "tools/setup installs them)"));
            return false;
        }
    }
    return true;
}

// Each try starts from nothing: the earlier process goes and a new work folder is made, so a retry
// after a taken port leaves no state behind.
bool MariaDbServer::StartOnce(QString* why, bool* portTaken)
{
    *portTaken = false;
    m_process.reset();
    // A folder open to others lies where every user may reach it: the build tree may not.
    QString root = QStringLiteral(LUMIVAULT_TEST_WORK_DIR "/mariadb");
    if (m_openToOthers) {
        QString closed;
        const QString temporary = TemporaryFolderForOthers(&closed);
        if (temporary.isEmpty()) {
            SetReason(why, closed);
            return false;
        }
        root = temporary + QStringLiteral("/lumivault-open-servers");
    }
    QDir().mkpath(root);
    if (m_openToOthers)
        ::chmod(QFile::encodeName(root).constData(), 0755);  // whatever this user's umask
    // The XXXXXX suffix makes the name unique among servers started side by side; the folder goes
    // with m_work.
    m_work = std::make_unique<QTemporaryDir>(root + QLatin1Char('/') + TestTag() + QStringLiteral("-XXXXXX"));
    if (!m_work->isValid()) {
        SetReason(why, QStringLiteral("cannot make a work folder under ") + root);
        return false;
    }
    const QString work = m_work->path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (m_openToOthers) {
        ::chmod(QFile::encodeName(work).constData(), 0755);
        // The modes the server makes its files and folders with.
        environment.insert(QStringLiteral("UMASK"), QStringLiteral("0644"));
        environment.insert(QStringLiteral("UMASK_DIR"), QStringLiteral("0755"));
    }
    // A given data folder is used where it lies; only the logs, socket and pid file go under work.
    m_dataDir = m_givenDataDir.isEmpty() ? work + QStringLiteral("/data") : m_givenDataDir;
    m_errorLog = work + QStringLiteral("/error.log");
    m_socket = work + QStringLiteral("/mysqld.sock");
    m_socketDir.reset();
    if (QFile::encodeName(m_socket).size() > kMaxSocketPath) {
        m_socketDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumivault-db-XXXXXX"));
        m_socket = m_socketDir->path() + QStringLiteral("/mysqld.sock");
    }
    // FreePort returning 0 is taken to mean that no port could be had.
    m_port = FreePort();
    if (m_port == 0) {
        SetReason(why, QStringLiteral("no free port on 127.0.0.1"));
        return false;
    }

    // The server's options that shape the files (page size, name case, row format) must be the
    // same when the folder is made as when it is used, so both get the same list.
    // A private temporary folder too: servers bootstrapped side by side otherwise meet in /tmp.
    QDir().mkpath(work + QStringLiteral("/tmp"));
    const QStringList shared = UserOption() + DefaultOptions() + m_options +
                               QStringList{QStringLiteral("--tmpdir=") + work + QStringLiteral("/tmp")};

    // A folder made before is used as it is.
    if (m_givenDataDir.isEmpty()) {
        QProcess install;
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.setStandardOutputFile(work + QStringLiteral("/install.log"));
        // m_readDefaults leads the list because the server and its tools take option-file options
        // only in first place.
        install.start(InstallProgram(),
                      QStringList{m_readDefaults, QStringLiteral("--datadir=") + m_dataDir,
                                  QStringLiteral("--auth-root-authentication-method=normal"),
                                  QStringLiteral("--skip-test-db")} +
                          shared);
        const bool finished = install.waitForFinished(kInstallTimeoutMs);
        // A timed-out install is killed and reaped before its log is read. Only the last 2000
        // bytes of install.log go into the reason, so a long log stays readable.
        if (!finished || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
            install.kill();
            install.waitForFinished();
            QFile log(work + QStringLiteral("/install.log"));
            log.open(QIODevice::ReadOnly);
            SetReason(why, (finished ? QStringLiteral("mariadb-install-db failed: ")
                                     : QStringLiteral("mariadb-install-db did not make the data folder within %1 s: ")
                                           .arg(kInstallTimeoutMs / 1000))
                               + QString::fromUtf8(log.readAll().right(2000)));
            return false;
        }
    }

    if (m_openToOthers)
        ::chmod(QFile::encodeName(m_dataDir).constData(), 0755);  // the install keeps it to its user

    // The data folder as the server is told it: on the command line, in an option file no other
    // user may read, or relative to where it is started.
    QString readDefaults = m_readDefaults;
    // With m_seenAs set, the server is told the path the bind mount shows it at, not the real
    // folder.
    QStringList folderArguments{QStringLiteral("--datadir=") + (m_seenAs.isEmpty() ? m_dataDir : m_seenAs)};
    // The option file is limited to its owner before the datadir line is written. It replaces
    // m_readDefaults as --defaults-file, so no --datadir is passed on the command line.
    if (m_folderNamed == FolderNamed::InPrivateOptionFile) {
        const QString options = work + QStringLiteral("/server.cnf");
        QFile file(options);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write("[mysqld]\ndatadir=" + QFile::encodeName(m_dataDir) + '\n') < 0) {
            SetReason(why, QStringLiteral("cannot write ") + options);
            return false;
        }
        readDefaults = QStringLiteral("--defaults-file=") + options;
        folderArguments.clear();
    } else if (m_folderNamed == FolderNamed::RelativeFromItsParent) {
        folderArguments = QStringList{QStringLiteral("--datadir=./data")};  // a bare name is taken below the basedir
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    if (m_folderNamed == FolderNamed::RelativeFromItsParent)
        m_process->setWorkingDirectory(work);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(work + QStringLiteral("/mariadbd.out"));
    // A test that crashes must not leave its server behind.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    const QStringList serverArguments =
        QStringList{readDefaults} + folderArguments +
        QStringList{QStringLiteral("--socket=") + m_socket,
                    QStringLiteral("--port=") + QString::number(m_port),
                    QStringLiteral("--bind-address=127.0.0.1"),
                    QStringLiteral("--pid-file=") + work + QStringLiteral("/mysqld.pid"),
                    QStringLiteral("--log-error=") + m_errorLog, QStringLiteral("--skip-name-resolve")} +
        shared;
    if (m_seenAs.isEmpty()) {
        m_process->start(m_program.isEmpty() ? ServerProgram() : m_program, serverArguments);
    } else {
        // unshare and the shell each run the next program in their own process: the server keeps
        // the process id started here.
        m_process->start(QStringLiteral("unshare"),
                         QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                     QStringLiteral("sh"), QStringLiteral("-c"),
                                     QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""), QStringLiteral("sh"),
                                     m_dataDir, m_seenAs, ServerProgram()} +
                             serverArguments);
    }
    // waitForStarted only proves the program launched (Qt's default limit is 30 s); readiness
    // comes from the ping below.
    if (!m_process->waitForStarted()) {
        SetReason(why, QStringLiteral("cannot start mariadbd: ") + m_process->errorString());
        return false;
    }

    // The ping goes over the socket as root, each connect limited to 2 s. AwaitAnswer's result is
    // this start's result, and it is what reports whether the port was taken.
    return AwaitAnswer(AdminProgram(),
                       {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_socket, QStringLiteral("--user=root"),
                        QStringLiteral("--connect-timeout=2"), QStringLiteral("ping")},
                       why, portTaken);
}

QString MariaDbServer::ClientProgram() const
{
    return FindProgram(QStringLiteral("mariadb"));
}

// Batch form with no column names and binary mode gives raw tab-separated rows, the form
// ExpectedRows reads from a fixture. --no-defaults keeps the user's option files out.
QStringList MariaDbServer::ClientArguments() const
{
    return {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_socket,
            QStringLiteral("--user=root"),   QStringLiteral("--default-character-set=utf8mb4"),
            QStringLiteral("--batch"),       QStringLiteral("--skip-column-names"),
            QStringLiteral("--binary-mode")};
}

// Only the exact --user=root entry is swapped for user, and the password is appended. The SQL goes
// to the client as UTF-8, and a failed run gives an empty string, which also matches a query that
// returned nothing.
QString MariaDbServer::QueryAs(const QString& user, const QString& password, const QString& sql, QString* why)
{
    QStringList arguments = ClientArguments();
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^--user=root$")), QStringLiteral("--user=") + user);
    arguments << QStringLiteral("--password=") + password;
    QByteArray out;
    if (!RunClient(arguments, sql.toUtf8(), {}, &out, why))
        return {};
    return QString::fromUtf8(out);
}

// The chain stops at the first step that fails, which leaves path empty and its reason in why. On
// success the server has stopped cleanly, and path is its data folder with a slash at the end.
WrittenDataFolder::WrittenDataFolder(const QString& sql)
{
    if (MariaDbServer::Installed(&why) && m_server.Start(&why) && m_server.Exec(sql, &why) && m_server.StopClean(&why))
        path = m_server.DataDir() + QLatin1Char('/');
}

} // namespace testsupport
