// The database objects over ODBC against a private MariaDB server: statements, results,
// refusals, a killed session, a wrong password, and the driver names the save tries.
#include "platform/Ado.h"
#include "tests/support/MariaDbServer.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

using namespace platform::Ado;

namespace {

// The driver, user and password each pass through ConnectionValue before being put into the
// string, so the hostile password tests that the quoting holds. CHARSET=utf8mb4 lets four-byte
// characters such as the emoji in the data tests reach the server.
QString ConnectionString(const testsupport::MariaDbServer& server, const QString& driver, const QString& password)
{
    return QStringLiteral("DRIVER=") + ConnectionValue(driver) + QStringLiteral(";SERVER=127.0.0.1;PORT=")
        + QString::number(server.Port()) + QStringLiteral(";UID=") + ConnectionValue(QStringLiteral("saver"))
        + QStringLiteral(";PWD=") + ConnectionValue(password) + QStringLiteral(";OPTION=3;CHARSET=utf8mb4;");
}

// A password with every character a connection string gives a meaning to.
const QString kHostilePassword = QStringLiteral("p;w}d={x}'\"");

class AdoTest : public ::testing::Test {
protected:
    // Each test gets its own server, with a user whose password is the hostile one and an empty
    // database d. The refusal test relies on d already existing.
    void SetUp() override
    {
        LUMIVAULT_REQUIRE_MARIADB(server);
        // Backslashes are doubled before quotes are escaped. In the other order, the backslash
        // added in front of each quote would itself be doubled, and the SQL literal would end
        // early.
        const QString escaped = QString(kHostilePassword).replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                                    .replace(QLatin1Char('\''), QLatin1String("\\'"));
        // GRANT ALL lets the user create tables in d and run the other statements the tests use.
        ASSERT_TRUE(server.Exec(QStringLiteral("CREATE USER 'saver'@'%' IDENTIFIED BY '") + escaped
                                + QStringLiteral("'; GRANT ALL ON *.* TO 'saver'@'%'; CREATE DATABASE d;")));
    }
    // Only the first name from DriverCatalogue is used here; the first test tries every name.
    void Open(Connection& connection)
    {
        connection.Open(ConnectionString(server, DriverCatalogue::DriverNames().first(), kHostilePassword));
    }
    testsupport::MariaDbServer server;
};

} // namespace

// Every name the catalogue lists must open against the installed driver, and closing must bring
// the state back to closed.
TEST_F(AdoTest, EveryDriverNameOfTheSaveReachesTheInstalledDriver)
{
    for (const QString& driver : DriverCatalogue::DriverNames()) {
        Connection connection;
        connection.Open(ConnectionString(server, driver, kHostilePassword));
        EXPECT_EQ(connection.State(), adStateOpen) << driver.toStdString();
        connection.Close();
        EXPECT_EQ(connection.State(), adStateClosed);
    }
}

TEST_F(AdoTest, StatementsAndResultsKeepEveryByte)
{
    Connection connection;
    Open(connection);
    Command command(&connection);
    command.SetCommandText(QStringLiteral("CREATE TABLE d.t (i INT, s VARCHAR(40), b MEDIUMBLOB)"));
    command.Execute();

    // The bytes include a NUL, a quote, a backslash, a double quote and 0xff, all of which break
    // naive escaping. They are sent as a hex literal, and the select reads them back through
    // HEX().
    const QByteArray binary("\x00\x01'\\\"\xff", 6);
    // The text holds two BMP characters, an emoji outside the BMP (a surrogate pair in QString), a
    // quote and a backslash.
    const QString text = QStringLiteral("\u00e9\u4e2d\U0001F600'\\");
    // The statement's own bytes reach the server as they are: UTF-8 text and escapes.
    command.SetCommandText(QStringLiteral("INSERT INTO d.t VALUES (1, '\u00e9\u4e2d\U0001F600\\'\\\\', 0x%1), (2, NULL, '%2')")
                               .arg(QString::fromLatin1(binary.toHex()), QString(100000, QLatin1Char('z'))));
    // Row 2 puts 100000 'z' characters into the blob. That is why LENGTH reads 100000 and the HEX
    // column reads back 200000 characters.
    EXPECT_EQ(command.Execute().RowsAffected(), 2);

    command.SetCommandText(QStringLiteral("SELECT i, s, HEX(b), LENGTH(b) FROM d.t ORDER BY i"));
    const Recordset rows = command.Execute();
    ASSERT_EQ(rows.RecordCount(), 2);
    EXPECT_EQ(rows.FieldNames(), QStringList({"i", "s", "HEX(b)", "LENGTH(b)"}));
    EXPECT_EQ(rows.Row(0)[1], text);
    EXPECT_EQ(rows.Row(0)[2], QString::fromLatin1(binary.toHex().toUpper()));
    // A SQL NULL comes back as a null QString, which a test can tell apart from empty text.
    EXPECT_TRUE(rows.Row(1)[1].isNull());
    EXPECT_EQ(rows.Row(1)[3], QStringLiteral("100000"));
    // Values longer than one read of the driver come back whole.
    EXPECT_EQ(rows.Row(1)[2].size(), 200000);
}

// The server's error text and code reach ComError, and the same Command still works afterwards.
TEST_F(AdoTest, RefusalsThrowTheServersTextAndTheConnectionGoesOn)
{
    Connection connection;
    Open(connection);
    Command command(&connection);
    command.SetCommandText(QStringLiteral("CREATE DATABASE d"));
    try {
        command.Execute();
        FAIL() << "an existing database was created again";
    } catch (const ComError& e) {
        EXPECT_TRUE(e.Description().contains(QLatin1String("database exists"))) << e.what();
        // 1007 is the server's own code for creating a database that already exists. It is a
        // statement refusal, so the connection is not reported as lost.
        EXPECT_EQ(e.NativeError(), 1007);
        EXPECT_FALSE(e.IsConnectionLost());
    }
    command.SetCommandText(QStringLiteral("SELECT 1"));
    EXPECT_EQ(command.Execute().Row(0)[0], QStringLiteral("1"));
}

TEST_F(AdoTest, AKilledSessionIsReportedAsALostConnection)
{
    Connection connection;
    Open(connection);
    Command command(&connection);
    command.SetCommandText(QStringLiteral("SELECT CONNECTION_ID()"));
    const QString id = command.Execute().Row(0)[0];
    // server.Exec runs on the server's own session, so KILL ends the test's connection from the
    // outside.
    ASSERT_TRUE(server.Exec(QStringLiteral("KILL ") + id));
    command.SetCommandText(QStringLiteral("SELECT 1"));
    try {
        command.Execute();
        FAIL() << "a killed session answered";
    } catch (const ComError& e) {
        EXPECT_TRUE(e.IsConnectionLost()) << e.what() << " state " << e.SqlState().toStdString() << " " << e.NativeError();
    }
}

// Another thread cancels the connection while SLEEP(60) runs. The test passes if Execute returns
// or throws well before the minute is up.
TEST_F(AdoTest, CancelFromAnotherThreadEndsTheRunningStatement)
{
    Connection connection;
    Open(connection);
    Command command(&connection);
    command.SetCommandText(QStringLiteral("SELECT SLEEP(60)"));
    // Cancelled again and again until the statement has ended, however late it starts.
    std::atomic<bool> ended{false};
    // The lambda captures connection and ended by reference. That is safe only because wait()
    // below joins the thread before either goes out of scope.
    std::unique_ptr<QThread> canceller(QThread::create([&connection, &ended] {
        while (!ended) {
            connection.Cancel();
            QThread::msleep(50);
        }
    }));
    canceller->start();
    // SLEEP answers 1 when it is interrupted; either way the statement ends long before a minute.
    try {
        const Recordset r = command.Execute();
        EXPECT_EQ(r.Row(0)[0], QStringLiteral("1"));
    } catch (const ComError&) {
    }
    // ended is set only once Execute has returned or thrown, so cancels keep arriving until the
    // statement is over. The join follows so the thread never touches the connection after it is
    // gone.
    ended = true;
    canceller->wait();
}

// A failed Open must throw the server's refusal text without the password in it, and must leave
// the connection closed.
TEST_F(AdoTest, AWrongPasswordIsRefusedWithoutThePasswordInTheText)
{
    Connection connection;
    const QString wrong = QStringLiteral("not-the-Secret-42");
    try {
        connection.Open(ConnectionString(server, DriverCatalogue::DriverNames().first(), wrong));
        FAIL() << "a wrong password was accepted";
    } catch (const ComError& e) {
        EXPECT_TRUE(e.Description().contains(QLatin1String("Access denied for user"))) << e.what();
        EXPECT_FALSE(e.Description().contains(wrong));
    }
    EXPECT_EQ(connection.State(), adStateClosed);
}

// FormatComErrorText writes Message, Code, Source and Description lines. Code is shown in hex and
// decimal, for example 1045 as 0x00000415 (1045). Source is the leading bracketed tags, and empty
// text gives "null". A connect error (2002) ending in a parenthesised number gets a System error
// line, and an unknown host (2005) gets a Resolver error line. The password case gives a single
// text of its own.
TEST(ComErrorText, FourLinesWithTheDriversTagsAsSourceAndTheSystemsNumberInWords)
{
    const struct {
        const char* name;
        ComError error;
        QString text;
    } cases[] = {
        {"server refusal", ComError(QStringLiteral("[ma-3.1.20][11.4.2-MariaDB]Access denied for user 'u'@'h'"), QStringLiteral("28000"), 1045),
         QStringLiteral("Message : SQL state 28000\nCode : 0x00000415 (1045)\nSource : [ma-3.1.20][11.4.2-MariaDB]\n"
                        "Description : [ma-3.1.20][11.4.2-MariaDB]Access denied for user 'u'@'h'\n")},
        {"nothing said", ComError(QString()),
         QStringLiteral("Message : Unspecified error\nCode : 0x00000000 (0)\nSource : null\nDescription : null\n")},
        {"refused connection", ComError(QStringLiteral("[ma-3.1.18]Can't connect to server on '127.0.0.1' (111)"), QStringLiteral("HY000"), 2002),
         QStringLiteral("Message : SQL state HY000\nCode : 0x000007d2 (2002)\nSource : [ma-3.1.18]\n"
                        "Description : [ma-3.1.18]Can't connect to server on '127.0.0.1' (111)\n"
                        "System error : 111, Connection refused\n")},
        {"connection begun, never completed", ComError(QStringLiteral("[ma-3.1.18]Can't connect to server on '127.0.0.1' (115)"), QStringLiteral("HY000"), 2002),
         QStringLiteral("Message : SQL state HY000\nCode : 0x000007d2 (2002)\nSource : [ma-3.1.18]\n"
                        "Description : [ma-3.1.18]Can't connect to server on '127.0.0.1' (115)\n"
                        "System error : 115, Operation now in progress: the connection was begun and did not complete "
                        "(refused, or no answer in time)\n")},
        {"unknown host", ComError(QStringLiteral("[ma-3.1.18]Unknown server host 'no.invalid' (-2)"), QStringLiteral("HY000"), 2005),
         QStringLiteral("Message : SQL state HY000\nCode : 0x000007d5 (2005)\nSource : [ma-3.1.18]\n"
                        "Description : [ma-3.1.18]Unknown server host 'no.invalid' (-2)\n"
                        "Resolver error : -2, Name or service not known\n")},
        // A number in a statement's refusal is no system error.
        {"refused statement", ComError(QStringLiteral("[ma-3.1.18]Duplicate entry '1' for key 'PRIMARY' (1)"), QStringLiteral("23000"), 1062),
         QStringLiteral("Message : SQL state 23000\nCode : 0x00000426 (1062)\nSource : [ma-3.1.18]\n"
                        "Description : [ma-3.1.18]Duplicate entry '1' for key 'PRIMARY' (1)\n")},
        {"refused password", ComError(QStringLiteral("The text is not a valid password")),
         QStringLiteral("File is password protected")},
    };
    // Each case's name appears in the failure message, so a broken case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(FormatComErrorText(c.error), c.text) << c.name;
}
