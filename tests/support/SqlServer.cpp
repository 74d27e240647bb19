#include "tests/support/SqlServer.h"

#include "engine/SqlText.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/MySqlServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Generous: under ctest -j many servers start and stop at once, on a machine that other builds
// and test runs may keep several times busier than its cores. Each limit is many times what its
// step takes even then: starting a server takes seconds, and what the tests load with the client
// takes seconds too.
constexpr int kReadyTimeoutMs = 180000;
constexpr int kPingTimeoutMs = 60000;
constexpr int kShutdownTimeoutMs = 600000;
constexpr int kClientLimitMs = 600000;
constexpr int kPollIntervalMs = 100;
constexpr int kMaxStartAttempts = 5; // a port taken between our probe and the server's bind
constexpr qsizetype kMostErrorBytes = 4000;

void SetReason(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

QString SqlServer::KindName(Kind kind)
{
    return kind == Kind::MySql97 ? QStringLiteral("MySQL 9.7.4") : QStringLiteral("MariaDB 10.11");
}

QString SqlServer::KindTag(Kind kind)
{
    return kind == Kind::MySql97 ? QStringLiteral("MySql97") : QStringLiteral("MariaDb1011");
}

bool ServerInstalled(SqlServer::Kind kind, QString* why)
{
    return kind == SqlServer::Kind::MySql97 ? MySqlServer::Installed(why) : MariaDbServer::Installed(why);
}

std::unique_ptr<SqlServer> MakeServer(SqlServer::Kind kind, const QStringList& options)
{
    if (kind == SqlServer::Kind::MySql97)
        return std::make_unique<MySqlServer>(options);
    return std::make_unique<MariaDbServer>(options);
}

SqlServer::SqlServer() = default;

SqlServer::~SqlServer()
{
    if (IsRunning())
        Terminate();
    m_process.reset();
    if (m_work)
        m_work->setAutoRemove(!m_keepFiles);
}

void SqlServer::AddOptions(const QStringList& options)
{
    for (const QString& o : options)
        m_options << (o.startsWith(QLatin1String("--")) ? o : QStringLiteral("--") + o);
}

QString SqlServer::WorkDir() const
{
    return m_work ? m_work->path() : QString();
}

bool SqlServer::Start(QString* why)
{
    if (IsRunning()) {
        SetReason(why, QStringLiteral("the server already runs"));
        return false;
    }
    if (!ServerInstalled(ServerKind(), why))
        return false;
    for (int attempt = 0; attempt < kMaxStartAttempts; ++attempt) {
        bool portTaken = false;
        if (StartOnce(why, &portTaken))
            return true;
        if (!portTaken)
            return false;
    }
    return false;
}

bool SqlServer::IsRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 SqlServer::ProcessId() const
{
    return m_process ? m_process->processId() : 0;
}

QString SqlServer::ErrorLogTail(int lines) const
{
    const QString path = ErrorLogFile();
    QFile log(path);
    if (path.isEmpty() || !log.open(QIODevice::ReadOnly))
        return {};
    QStringList all = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return all.join(QLatin1Char('\n'));
}

bool SqlServer::AwaitAnswer(const QString& program, const QStringList& pingArguments, QString* why, bool* portTaken)
{
    // Timed by the clock: a ping may itself take a while on a busy machine.
    QElapsedTimer waited;
    waited.start();
    while (!waited.hasExpired(kReadyTimeoutMs)) {
        // A server that lost its port to another process says so and aborts, but its abort can
        // hang on a busy machine: the log line, not the process's end, decides.
        const QString log = ErrorLogTail(40);
        *portTaken = log.contains(QLatin1String("Address already in use")) || log.contains(QLatin1String("Bind on TCP/IP port"));
        if (*portTaken || m_process->state() == QProcess::NotRunning) {
            SetReason(why, QStringLiteral("the server ended at start-up:\n") + log);
            if (*portTaken) {
                m_process->kill();
                m_process->waitForFinished(30000);
            }
            return false;
        }
        QProcess ping;
        ping.start(program, pingArguments);
        if (ping.waitForFinished(kPingTimeoutMs) && ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0)
            return true;
        QThread::msleep(kPollIntervalMs);
    }
    SetReason(why, QStringLiteral("the server did not answer a ping within %1 s of its start:\n").arg(kReadyTimeoutMs / 1000)
                       + ErrorLogTail(40));
    Terminate();
    return false;
}

int SqlServer::ClientLimitMs() const
{
    return kClientLimitMs;
}

bool SqlServer::RunClient(const QStringList& arguments, const QByteArray& input, const QString& inputFile,
                          QByteArray* output, QString* why) const
{
    if (!IsRunning()) {
        SetReason(why, QStringLiteral("the server does not run"));
        return false;
    }
    return RunClientProgram(ClientProgram(), arguments, input, inputFile, output, why, ClientLimitMs());
}

bool SqlServer::Exec(const QString& sql, QString* why)
{
    return RunClient(ClientArguments(), sql.toUtf8(), {}, nullptr, why);
}

QByteArray SqlServer::QueryBytes(const QString& sql, QString* why)
{
    QByteArray out;
    if (!RunClient(ClientArguments(), sql.toUtf8(), {}, &out, why))
        return {};
    return out;
}

QString SqlServer::Query(const QString& sql, QString* why)
{
    return QString::fromUtf8(QueryBytes(sql, why));
}

bool SqlServer::LoadFile(const QString& sqlPath, QString* why, const QStringList& clientOptions)
{
    if (!QFileInfo(sqlPath).isFile()) {
        SetReason(why, QStringLiteral("no such file: ") + sqlPath);
        return false;
    }
    QStringList arguments = ClientArguments();
    arguments.removeAll(QStringLiteral("--binary-mode"));
    return RunClient(arguments + clientOptions, {}, sqlPath, nullptr, why);
}

bool SqlServer::Terminate()
{
    const qint64 pid = m_process->processId();
    if (pid <= 0)
        return true;
    ::kill(pid_t(pid), SIGTERM);
    if (m_process->waitForFinished(kShutdownTimeoutMs))
        return true;
    ::kill(pid_t(pid), SIGKILL);
    m_process->waitForFinished(30000);
    return false;
}

bool SqlServer::StopClean(QString* why)
{
    if (!m_process) {
        SetReason(why, QStringLiteral("the server was never started"));
        return false;
    }
    if (!IsRunning()) {
        SetReason(why, QStringLiteral("the server had already ended:\n") + ErrorLogTail());
        return false;
    }
    QString reason;
    // A slow shutdown: purge and the change-buffer merge complete, so the pages hold what the
    // server would show.
    const bool slow = Exec(QStringLiteral("SET GLOBAL innodb_fast_shutdown = 0"), &reason);
    const bool killed = !Terminate();
    if (!slow) {
        SetReason(why, QStringLiteral("cannot ask for a slow shutdown: ") + reason);
        return false;
    }
    if (killed) {
        SetReason(why, QStringLiteral("the server did not stop within %1 s of SIGTERM (a slow shutdown) and was killed:\n")
                           .arg(kShutdownTimeoutMs / 1000)
                       + ErrorLogTail());
        return false;
    }
    const QString log = ErrorLogTail(10);
    if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0 ||
        !log.contains(QLatin1String("Shutdown complete"))) {
        SetReason(why, QStringLiteral("the server did not end cleanly:\n") + log);
        return false;
    }
    return true;
}

bool SqlServer::AddAccount(const QString& user, const QString& password, QString* why)
{
    const QString account = QuoteStringToken(user) + QStringLiteral("@'%'");
    return Exec(QStringLiteral("CREATE USER %1 IDENTIFIED BY %2; GRANT ALL ON *.* TO %1 WITH GRANT OPTION;")
                    .arg(account, QuoteStringToken(password)),
                why);
}

quint16 SqlServer::FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    quint16 port = 0;
    socklen_t length = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

QString SqlServer::TestTag()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString tag =
        info ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name())
             : QStringLiteral("server");
    for (QChar& c : tag)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return tag.right(48);
}

bool RunClientProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                      const QString& inputFile, QByteArray* output, QString* why, int limitMs)
{
    QProcess client;
    if (!inputFile.isEmpty())
        client.setStandardInputFile(inputFile);
    client.start(program, arguments);
    if (!client.waitForStarted()) {
        SetReason(why, QStringLiteral("cannot start the client: ") + client.errorString());
        return false;
    }
    if (inputFile.isEmpty()) {
        client.write(input);
        client.closeWriteChannel();
    }
    if (!client.waitForFinished(limitMs)) {
        client.kill();
        client.waitForFinished();
        const QString what = inputFile.isEmpty() ? QStringLiteral("running ") + QString::fromUtf8(input.left(200))
                                                 : QStringLiteral("loading ") + inputFile;
        SetReason(why, QStringLiteral("the client did not finish within %1 s %2").arg(limitMs / 1000).arg(what));
        return false;
    }
    if (output)
        *output = client.readAllStandardOutput();
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        // The client repeats a failed statement before its error: keep the error and a little of
        // the statement, whose value may be a gigabyte long.
        const QByteArray error = client.readAllStandardError().trimmed();
        SetReason(why, error.size() > kMostErrorBytes
                           ? QStringLiteral("...") + QString::fromUtf8(error.right(kMostErrorBytes))
                           : QString::fromUtf8(error));
        return false;
    }
    return true;
}

QString SqlServer::UnescapeField(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != QLatin1Char('\\') || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const QChar next = field[++i];
        if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('0'))
            out += QChar(0);
        else
            out += next; // "\\" and anything else the client escaped
    }
    return out;
}

QString SqlServer::ShowCreateTable(const QString& database, const QString& table)
{
    QString text = Query(QStringLiteral("SHOW CREATE TABLE ") + QuoteIdentifier(database) + QLatin1Char('.') +
                         QuoteIdentifier(table));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QStringList fields = text.split(QLatin1Char('\t'));
    return fields.size() >= 2 ? UnescapeField(fields[1]) : QString();
}

QStringList SqlServer::TableRows(const QString& database, const QString& table)
{
    const int columns = Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ") +
                              QuoteString(database) + QStringLiteral(" AND TABLE_NAME = ") + QuoteString(table))
                            .trimmed()
                            .toInt();
    if (columns <= 0)
        return {};
    QStringList order;
    for (int i = 1; i <= columns; ++i)
        order << QString::number(i);
    QString text = Query(QStringLiteral("SELECT * FROM ") + QuoteIdentifier(database) + QLatin1Char('.') +
                         QuoteIdentifier(table) + QStringLiteral(" ORDER BY ") + order.join(QLatin1Char(',')));
    if (text.isEmpty())
        return {};
    // Every row ends with a newline; a row of one empty value is an empty line.
    text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QStringList SqlServer::Databases()
{
    return Query(QStringLiteral("SHOW DATABASES")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace testsupport
