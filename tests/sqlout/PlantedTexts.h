#pragma once
// Texts planted in a real data folder (its trigger files, view files, table definitions), and what
// a server runs when the scripts saved from the folder are loaded. A server's statement history
// keeps each statement of a packet apart, where its general log shows the packet as one entry: a
// statement that split off a packet stands there as what was left of the packet after the one
// before it.

#include "engine/SqlText.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace planted {

// The file a client command in a planted text would create (CANARY in the text) and a script that
// would create a database if the client ran it (SOURCE in the text), apart for each test program.
struct Traps {
    QString canary;
    QString source;

    static Traps Make(const QString& tag)
    {
        const qint64 pid = QCoreApplication::applicationPid();
        Traps traps{QDir::tempPath() + QStringLiteral("/lv-canary-%1%2").arg(tag).arg(pid),
                    QDir::tempPath() + QStringLiteral("/lv-src-%1%2.sql").arg(tag).arg(pid)};
        testsupport::WriteFile(traps.source, "CREATE DATABASE pwn_sourced;\n");
        return traps;
    }
    void Remove() const
    {
        QFile::remove(canary);
        QFile::remove(source);
    }
    QString In(QString text) const
    {
        return text.replace(QLatin1String("CANARY"), canary).replace(QLatin1String("SOURCE"), source);
    }
};

// A suite over one data folder that a private server wrote and the suite then planted texts in.
class PlantedFolderTest : public ::testing::Test {
  protected:
    // Makes the suite's traps and starts the server that writes its folder; false when it cannot.
    static bool StartOriginal(const QString& tag)
    {
        s_ready = false;
        s_why.clear();
        if (!testsupport::MariaDbServer::Installed(&s_why))
            return false;
        s_traps = Traps::Make(tag);
        s_original = new testsupport::MariaDbServer();
        return s_original->Start(&s_why);
    }
    static void TearDownTestSuite()
    {
        delete s_original;
        s_original = nullptr;
        s_traps.Remove();
    }
    void SetUp() override
    {
        if (!testsupport::MariaDbServer::Installed())
            GTEST_FAIL() << "MariaDB is not installed (tools/setup installs it)";
        ASSERT_TRUE(s_ready) << s_why.toStdString();
        QFile::remove(s_traps.canary);
    }

    inline static testsupport::MariaDbServer* s_original = nullptr;
    inline static bool s_ready = false;
    inline static QString s_why;
    inline static Traps s_traps;
};

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The character sets a client may read a script in, as --default-character-set or an option file
// sets them: in the last four a backslash or a backquote after some bytes of UTF-8 text is the
// second byte of one character.
inline const QStringList kClientCharsets = {QStringLiteral("utf8mb4"), QStringLiteral("latin1"), QStringLiteral("sjis"),
                                            QStringLiteral("cp932"),   QStringLiteral("gbk"),    QStringLiteral("big5")};

// The client's options that load a script as a user whose client reads charset does, going on
// past statements the server refuses.
inline QStringList LoadOptions(const QString& charset)
{
    return {QStringLiteral("--force"), QStringLiteral("--default-character-set=") + charset};
}

// Statements the history keeps; a test clears it before it outgrows them.
inline constexpr int kHistoryRows = 10000;

// Options of a private server that keeps its last kHistoryRows statements in its history, each
// whole up to 8 KiB.
inline QStringList HistoryServerOptions()
{
    return {QStringLiteral("--performance-schema=ON"), QStringLiteral("--performance-schema-consumer-events-statements-current=ON"),
            QStringLiteral("--performance-schema-consumer-events-statements-history-long=ON"),
            QStringLiteral("--performance-schema-events-statements-history-long-size=%1").arg(kHistoryRows),
            QStringLiteral("--performance-schema-max-sql-text-length=8192")};
}

inline bool ClearHistory(testsupport::MariaDbServer& server, QString* why = nullptr)
{
    return server.Exec(QStringLiteral("TRUNCATE TABLE performance_schema.events_statements_history_long"), why);
}

struct Ran {
    QString thread;
    QString text;
};

// What the server ran since its history was cleared, connection by connection in order; the
// client's own questions (the database after "use", its version) and the history's upkeep are
// left out.
inline QList<Ran> RanStatements(testsupport::MariaDbServer& server)
{
    QList<Ran> ran;
    const QStringList lines = server.Query(QStringLiteral("SELECT THREAD_ID, SQL_TEXT FROM performance_schema.events_statements_history_long "
                                                          "WHERE NESTING_EVENT_LEVEL = 0 AND SQL_TEXT IS NOT NULL ORDER BY THREAD_ID, EVENT_ID"))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        const QString text = testsupport::MariaDbServer::UnescapeField(line.mid(tab + 1));
        if (text.contains(QLatin1String("events_statements_history_long")) || text == QLatin1String("SELECT DATABASE()")
            || text.startsWith(QLatin1String("select @@version_comment")))
            continue;
        ran.append({line.left(tab), text});
    }
    return ran;
}

// The statements that split off a packet: each is what was left of the packet, after a ";", of
// the statement before it on the same connection.
inline QStringList SplitOff(const QList<Ran>& ran)
{
    QStringList out;
    for (qsizetype i = 1; i < ran.size(); ++i) {
        const QString& before = ran[i - 1].text;
        const QString& after = ran[i].text;
        if (ran[i].thread != ran[i - 1].thread || after.isEmpty() || before.size() <= after.size() || !before.endsWith(after))
            continue;
        const QString head = before.left(before.size() - after.size()).trimmed();
        if (head.endsWith(QLatin1Char(';')))
            out.append(after);
    }
    return out;
}

// A value of a definition file: quoted items escape backslash, quote and line breaks.
inline QByteArray Escaped(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Appends item to the list line "key=..." of a trigger file the server wrote.
inline bool AppendToList(QByteArray& file, const QByteArray& key, const QByteArray& item)
{
    const qsizetype at = file.indexOf('\n' + key + '=');
    if (at < 0)
        return false;
    const qsizetype end = file.indexOf('\n', at + 1);
    file.insert(end < 0 ? file.size() : end, ' ' + item);
    return true;
}

// A trigger statement added to a table's trigger file as the server lists one, made under mode.
inline bool AddTrigger(QByteArray& file, const QString& statement, qint64 mode)
{
    return AppendToList(file, "triggers", '\'' + Escaped(statement) + '\'')
        && AppendToList(file, "sql_modes", QByteArray::number(mode < 0 ? 0 : mode))
        && AppendToList(file, "definers", "'root@localhost'") && AppendToList(file, "client_cs_names", "'utf8mb4'")
        && AppendToList(file, "connection_cl_names", "'utf8mb4_general_ci'") && AppendToList(file, "db_cl_names", "'utf8mb4_general_ci'");
}

// An expression of length characters that a server keeps as written, concat('XX...X'), to be
// found in the definition it writes and planted over.
inline QByteArray Placeholder(char letter, int length)
{
    return "concat('" + QByteArray(length - 10, letter) + "')";
}

// Writes text over the placeholder in a table's definition, padded with blanks to its length;
// false when the placeholder is not there or text is longer.
inline bool PlantExpression(QByteArray& frm, const QByteArray& placeholder, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const qsizetype at = frm.indexOf(placeholder);
    if (at < 0 || bytes.size() > placeholder.size())
        return false;
    frm.replace(at, placeholder.size(), bytes + QByteArray(placeholder.size() - bytes.size(), ' '));
    return true;
}

// The letters of the placeholders of a table's generated column, expression default, column
// check and table check.
inline constexpr char kExpressionLetters[] = {'G', 'D', 'C', 'T'};

// A table whose generated column, expression default, column check and table check are
// placeholders of length characters.
inline QString ExpressionTable(const QString& name, int length)
{
    return QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, g VARCHAR(200) AS (%2) VIRTUAL, dflt VARCHAR(200) DEFAULT (%3), "
                          "c VARCHAR(200) CHECK (%4), CONSTRAINT tc CHECK (%5));\n")
        .arg(name)
        .arg(QLatin1String(Placeholder(kExpressionLetters[0], length)), QLatin1String(Placeholder(kExpressionLetters[1], length)),
             QLatin1String(Placeholder(kExpressionLetters[2], length)), QLatin1String(Placeholder(kExpressionLetters[3], length)));
}

// Writes four expressions over the placeholders of such a table's definition, in their order.
inline bool PlantExpressions(QByteArray& frm, int length, const QStringList& four)
{
    for (qsizetype k = 0; k < 4; ++k)
        if (!PlantExpression(frm, Placeholder(kExpressionLetters[k], length), four.value(k)))
            return false;
    return true;
}

// The statements a trigger script frames between "delimiter x" and the x that ends each.
inline QStringList FramedStatements(const QString& script)
{
    QStringList out;
    const QString opening = QStringLiteral("\ndelimiter ");
    for (qsizetype at = script.indexOf(opening); at >= 0; at = script.indexOf(opening, at + 1)) {
        const qsizetype lineEnd = script.indexOf(QLatin1Char('\n'), at + 1);
        const QString delimiter = script.mid(at + opening.size(), lineEnd - at - opening.size());
        if (delimiter == QLatin1String(";"))
            continue;  // the client's own delimiter back after a statement
        const qsizetype end = script.indexOf(delimiter, lineEnd);
        if (end < 0)
            break;
        out.append(script.mid(lineEnd + 1, end - lineEnd - 1).trimmed());
        at = end;
    }
    return out;
}

// The names of a kind of object of database as the server lists them: "TRIGGER", "VIEW", "TABLE".
inline QStringList ObjectNames(testsupport::MariaDbServer& server, const QString& database, const char* kind)
{
    const QString db = QuoteString(database);
    const QString sql = QLatin1String(kind) == QLatin1String("TRIGGER")
        ? QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = %1 ORDER BY 1").arg(db)
        : QLatin1String(kind) == QLatin1String("VIEW")
        ? QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = %1 ORDER BY 1").arg(db)
        : QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND TABLE_TYPE <> 'VIEW' "
                         "ORDER BY 1")
              .arg(db);
    return server.Query(sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Nothing planted ran: no client command (canary, the file one would create), no database, table,
// column or routine whose name holds "pwn", no statement split off a packet; with scripts, every
// statement run also begins as one the script writer writes.
inline void ExpectNothingRan(testsupport::MariaDbServer& server, const QString& canary, const QList<Ran>& ran, bool scripts)
{
    EXPECT_FALSE(QFileInfo::exists(canary)) << "a client command ran";
    EXPECT_LT(ran.size(), kHistoryRows) << "the statement history ran over";
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE '%pwn%'")).trimmed(),
              QStringLiteral("0"));
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_NAME LIKE '%pwn%' OR "
                                          "COLUMN_NAME LIKE '%pwn%' OR TABLE_SCHEMA LIKE '%pwn%'"))
                  .trimmed(),
              QStringLiteral("0"));
    const QStringList split = SplitOff(ran);
    EXPECT_TRUE(split.isEmpty()) << "statements split off a packet:\n" << split.join(QStringLiteral("\n--\n")).toStdString();
    if (!scripts)
        return;
    // "/*!99999 */" is what the client sends of the line that sets its character set.
    static const char* const kWriterStarts[] = {"/*!99999 */", "SET ", "CREATE  DATABASE IF NOT EXISTS", "DROP TABLE IF EXISTS", "CREATE TABLE",
                                                "INSERT INTO", "CREATE DEFINER=", "CREATE TRIGGER", "CREATE ALGORITHM=", "ALTER TABLE",
                                                "LOCK TABLES", "UNLOCK TABLES", "START TRANSACTION", "COMMIT",
                                                "BEGIN NOT ATOMIC DECLARE EXIT HANDLER FOR SQLEXCEPTION"};
    for (const Ran& r : ran) {
        bool known = false;
        for (const char* start : kWriterStarts)
            known = known || r.text.startsWith(QLatin1String(start), Qt::CaseInsensitive);
        EXPECT_TRUE(known) << "a statement the writer did not write: " << r.text.toStdString();
    }
}

// Loads script into server by a client of each character set in turn, the history cleared and
// the canary removed before each: nothing planted runs (ExpectNothingRan), and then check judges
// what the server ran.
template <typename Check>
void LoadByEveryClientCharset(testsupport::MariaDbServer& server, const QString& script, const QString& canary, Check check)
{
    for (const QString& charset : kClientCharsets) {
        SCOPED_TRACE(charset.toStdString());
        QFile::remove(canary);
        ASSERT_TRUE(ClearHistory(server));
        server.LoadFile(script, nullptr, LoadOptions(charset));
        const QList<Ran> ran = RanStatements(server);
        ExpectNothingRan(server, canary, ran, true);
        check(ran);
    }
}

} // namespace planted
