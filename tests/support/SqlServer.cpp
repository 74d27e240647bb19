/*
 * The shared half of the private test servers: it maps a Kind to its names, its installation check
 * and a new MariaDbServer or MySqlServer. It also builds accounts, SHOW CREATE TABLE, ordered
 * table rows and the database list on the virtual Exec and QueryBytes each server supplies. Those
 * queries read the client's output as tab-separated fields, one row per line, and UnescapeField
 * turns a field back into its value. RunClientProgram runs a client with input from bytes or a
 * file, under a time limit, and puts each failure's reason in why.
 */
#include "tests/support/SqlServer.h"

#include "engine/SqlText.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/MySqlServer.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Error text longer than this keeps only its last 4000 bytes, behind "...".
constexpr qsizetype kMostErrorBytes = 4000;

void SetReason(QString* why, const QString& text)
{
    if (why)
        *why = text;
}

} // namespace

QString SqlServer::KindName(Kind kind)
{
    // Every kind other than MySql97 maps to MariaDB, here and in KindTag, ServerInstalled and
    // MakeServer.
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

QString SqlServer::Query(const QString& sql, QString* why)
{
    return QString::fromUtf8(QueryBytes(sql, why));
}

bool SqlServer::AddAccount(const QString& user, const QString& password, QString* why)
{
    // Host '%' lets the account log in from any host, and so over TCP from 127.0.0.1.
    const QString account = QuoteStringToken(user) + QStringLiteral("@'%'");
    // Both statements go in one Exec. WITH GRANT OPTION lets the account grant rights in turn.
    return Exec(QStringLiteral("CREATE USER %1 IDENTIFIED BY %2; GRANT ALL ON *.* TO %1 WITH GRANT OPTION;")
                    .arg(account, QuoteStringToken(password)),
                why);
}

quint16 SqlServer::FreePort()
{
    // Binding port 0 makes the kernel choose a free port, which getsockname reads back. The socket
    // is closed before returning, so another program can take the port before the server binds it.
    // On any failure the result is 0.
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
    // Outside a running test this is null, and the tag becomes "server".
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString tag =
        info ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name())
             : QStringLiteral("server");
    // For example, "Suite.Case/1" becomes "Suite.Case_1". right(48) then keeps the last 48
    // characters, the end of the test's name.
    for (QChar& c : tag)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('_') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    return tag.right(48);
}

bool RunClientProgram(const QString& program, const QStringList& arguments, const QByteArray& input,
                      const QString& inputFile, QByteArray* output, QString* why, int limitMs)
{
    QProcess client;
    // A file replaces standard input. Otherwise the bytes are written after start, and closing the
    // channel gives the client its end of input so it can finish.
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
    // On timeout the client is killed and reaped. The reason gives the limit in whole seconds
    // (90500 ms reads 90) and the first 200 bytes of the SQL, or the file's path.
    if (!client.waitForFinished(limitMs)) {
        client.kill();
        client.waitForFinished();
        const QString what = inputFile.isEmpty() ? QStringLiteral("running ") + QString::fromUtf8(input.left(200))
                                                 : QStringLiteral("loading ") + inputFile;
        SetReason(why, QStringLiteral("the client did not finish within %1 s %2").arg(limitMs / 1000).arg(what));
        return false;
    }
    // Output is read before the exit check, so a failing run still hands back what it printed.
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
        // A backslash at the very end of the field is kept as it is.
        if (field[i] != QLatin1Char('\\') || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        // For example, the text a\tb gives a, a tab, b, and a doubled backslash gives one
        // backslash.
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
    // Field 0 is the table's name and field 1 its statement. The final newline is chopped first so
    // the statement does not carry it.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QStringList fields = text.split(QLatin1Char('\t'));
    return fields.size() >= 2 ? UnescapeField(fields[1]) : QString();
}

QStringList SqlServer::TableRows(const QString& database, const QString& table)
{
    // The column count gives ORDER BY 1,2,...,n, which sorts by every column so rows come in a
    // fixed order; three columns give ORDER BY 1,2,3. A missing table counts 0 and yields no rows.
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
    // SkipEmptyParts drops the empty piece after the final newline.
    return Query(QStringLiteral("SHOW DATABASES")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace testsupport
