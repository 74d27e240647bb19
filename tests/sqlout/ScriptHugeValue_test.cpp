// Rows too long for one statement. The script writer's limits are scaled down for these tests
// (2 MiB a statement before the script names its packet, 6 MiB the largest packet, 3 MiB a
// piece), so that values of a few megabytes take every road a value of a gigabyte takes with the
// program's own: a row written as an INSERT and UPDATEs that add its long values a piece at a
// time on its primary or unique key, a statement longer than the usual packet written whole, and
// the rows no statement can carry (a table without a usable key, a value longer than any packet)
// left out and named. Each script loads with the mariadb client into a private server whose
// packet limit, on the server and the client, is the one the script names; the values come back
// as the source server held them, by their length and MD5. (tools/bench/huge_value_bench runs a
// value of nearly a gigabyte with the program's own limits.)

#include "tests/review_roundtrip/RoundTripHarness.h"

#include "sqlout/ScriptLimits.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The writer's limits, scaled down while the object lives.
class ScaledScriptLimits {
public:
    ScaledScriptLimits() : m_before(ScriptWriterLimits())
    {
        ScriptWriterLimits() = ScriptLimits{2 * kMiB, 6 * kMiB, 3 * kMiB};
    }
    ~ScaledScriptLimits() { ScriptWriterLimits() = m_before; }

private:
    ScriptLimits m_before;
};

struct HugeCase {
    const char* table;
    const char* sql;               // creates and fills `table` in database `huge`
    const char* keptOut;           // the id of the row left out, or null
    const char* firstComment;      // the start of the comment before or after the long row
    const char* where;             // the condition of the UPDATEs that add the pieces
    qint64 packet;                 // the max_allowed_packet the script names; 0 for none
    const char* log;               // a line the save logs
};

// Every table has an id, a LONGBLOB b and a LONGTEXT t, so that one digest query serves them all.
const HugeCase kCases[] = {
    // A blob and a text of pieces (escaped quotes and backslashes, pairs of UTF-16 units), each in
    // several UPDATEs, on the primary key; the key on the text is no key of the row's.
    {"pieces",
     R"(CREATE TABLE pieces (id INT NOT NULL PRIMARY KEY, b LONGBLOB, t LONGTEXT, KEY (t(8))) ENGINE=InnoDB;
        INSERT INTO pieces VALUES (1, X'01', 'short'),
          (2, REPEAT(X'00FF41', 900000), REPEAT('é😀''ab\\', 200000)), (3, NULL, NULL);)",
     nullptr, "-- The row below is written in pieces", " where `id` = 2", 4 * kMiB,
     "Table pieces: row 2 is written in pieces; it loads with max_allowed_packet=4194304 or more"},
    // No primary key: the first unique key of a float and the one whose value is NULL cannot find
    // the row; the unique text can.
    {"keyed",
     R"(CREATE TABLE keyed (id INT NULL, f FLOAT NOT NULL, code VARCHAR(20) NULL, b LONGBLOB, t LONGTEXT,
          UNIQUE KEY (id), UNIQUE KEY (f), UNIQUE KEY (code)) ENGINE=MyISAM;
        INSERT INTO keyed VALUES (1, 0.5, 'k0', 'short', 'a'),
          (NULL, 1.5, 'k''1', REPEAT(X'0102030405', 700000), 'b');)",
     nullptr, "-- The row below is written in pieces", " where `code` = 'k\\'1'", 4 * kMiB,
     "Table keyed: row 2 is written in pieces; it loads with max_allowed_packet=4194304 or more"},
    // Longer than the usual packet, shorter than the largest: one statement, and the packet named.
    {"whole",
     R"(CREATE TABLE whole (id INT NOT NULL PRIMARY KEY, b LONGBLOB, t LONGTEXT) ENGINE=InnoDB;
        INSERT INTO whole VALUES (1, REPEAT(X'CAFE', 600000), 'c'), (2, NULL, 'd');)",
     nullptr, "-- The statement above is ", nullptr, 3 * kMiB, "Table whole: a row's statement is "},
    // Texts with an escape after a character of 0x80 and above, whose literals are the hex of
    // their UTF-8: in UPDATEs of pieces and in one statement.
    {"breaks",
     R"(CREATE TABLE breaks (id INT NOT NULL PRIMARY KEY, b LONGBLOB, t LONGTEXT) ENGINE=InnoDB;
        INSERT INTO breaks VALUES (1, NULL, REPEAT('\né', 1100000)), (2, NULL, 'k');)",
     nullptr, "-- The row below is written in pieces", " where `id` = 1", 4 * kMiB,
     "Table breaks: row 1 is written in pieces; it loads with max_allowed_packet=4194304 or more"},
    {"breakswhole",
     R"(CREATE TABLE breakswhole (id INT NOT NULL PRIMARY KEY, b LONGBLOB, t LONGTEXT) ENGINE=InnoDB;
        INSERT INTO breakswhole VALUES (1, NULL, REPEAT('\né', 350000));)",
     nullptr, "-- The statement above is ", nullptr, 3 * kMiB, "Table breakswhole: a row's statement is "},
    {"nokey",
     R"(CREATE TABLE nokey (id INT, b LONGBLOB, t LONGTEXT) ENGINE=MyISAM;
        INSERT INTO nokey VALUES (1, X'02', 'e'), (2, REPEAT(X'AB', 3500000), 'f'), (3, NULL, 'g');)",
     "2", nullptr, nullptr, 0,
     "Table nokey: row 2 not saved: its value of column `b` is longer than any server takes in one statement, "
     "and the table has no primary or unique key to write it in pieces by"},
    {"toolong",
     R"(CREATE TABLE toolong (id INT NOT NULL PRIMARY KEY, b LONGBLOB, t LONGTEXT) ENGINE=InnoDB;
        INSERT INTO toolong VALUES (1, X'03', 'h'), (2, REPEAT(X'CD', 7000000), 'i'), (3, NULL, 'j');)",
     "2", nullptr, nullptr, 0,
     "Table toolong: row 2 not saved: its value of column `b` is 7000000 bytes long, more than any server holds (1 GiB)"},
};

QString Digests(testsupport::MariaDbServer& server, const QString& table)
{
    return server.Query(QStringLiteral("SELECT id, LENGTH(b), MD5(b), LENGTH(t), MD5(t) FROM huge.%1 ORDER BY id, MD5(b)").arg(table));
}

QList<QByteArray> Lines(const QString& path)
{
    QFile file(path);
    QList<QByteArray> lines;
    if (file.open(QIODevice::ReadOnly))
        while (!file.atEnd())
            lines << file.readLine(0);
    return lines;
}

// The largest packet the script names; 0 when it names none.
qint64 NamedPacket(const QList<QByteArray>& lines)
{
    static const QRegularExpression named(QStringLiteral("max_allowed_packet=(\\d+)"));
    qint64 packet = 0;
    for (const QByteArray& line : lines)
        if (line.startsWith("--"))
            packet = std::max(packet, named.match(QString::fromUtf8(line)).captured(1).toLongLong());
    return packet;
}

TEST(HugeValue, EveryRoadOfARowTooLongForOneStatementLoadsWithThePacketItNames)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE huge CHARACTER SET utf8mb4; USE huge;"), &why)) << why.toStdString();
    QMap<QString, QString> before;
    for (const HugeCase& c : kCases) {
        ASSERT_TRUE(original.Exec(QStringLiteral("USE huge;") + QString::fromUtf8(c.sql), &why)) << c.table << ": " << why.toStdString();
        before[c.table] = Digests(original, c.table);
        ASSERT_FALSE(before[c.table].isEmpty()) << c.table;
    }
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::RecordingWindow window;
    repair.m_hWndMain = &window;
    reviewrt::ReadFolder(repair, original.DataDir(), {QStringLiteral("huge")});
    const QString dest = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script/");
    ASSERT_TRUE(QDir().mkpath(dest));
    {
        ScaledScriptLimits scaled;
        EXPECT_EQ(testsupport::SaveAllAsScripts(repair, dest), 0);
    }
    repair.m_hWndMain = nullptr;
    const QString log = window.logs.join(QLatin1Char('\n'));

    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    for (const HugeCase& c : kCases) {
        SCOPED_TRACE(c.table);
        const auto& tables = repair.m_listDatabases.front()->listTables;
        const auto table = std::find_if(tables.begin(), tables.end(), [&](const auto& t) { return t->strName == QLatin1String(c.table); });
        ASSERT_NE(table, tables.end());
        EXPECT_EQ((*table)->nSaveOutcome, c.keptOut ? TableOutcome::Damaged : TableOutcome::Whole)
            << (*table)->arrSaveProblems.join(';').toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << log.toStdString();

        const QString path = dest + QStringLiteral("huge/huge_%1.sql").arg(c.table);
        const QList<QByteArray> lines = Lines(path);
        // No byte of 0x80 and above before a backslash, where a client reading the script in
        // sjis, gbk or big5 would take the two for one character.
        for (const QByteArray& line : lines)
            for (qsizetype i = 1; i < line.size(); ++i)
                ASSERT_FALSE(line[i] == '\\' && quint8(line[i - 1]) >= 0x80) << "at " << i << ": " << line.mid(i - 20, 40).toHex().constData();
        const qint64 packet = NamedPacket(lines);
        EXPECT_EQ(packet, c.packet);
        const auto comment = std::find_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("-- The "); });
        if (c.firstComment) {
            ASSERT_NE(comment, lines.end());
            EXPECT_TRUE(comment->startsWith(c.firstComment)) << comment->constData();
        } else {
            EXPECT_EQ(comment, lines.end()) << comment->left(200).constData();
        }
        // The pieces: several for each long value, each on the row's key, and none past the
        // packet the script names (the load below proves that too).
        QMap<QByteArray, int> updates;
        for (const QByteArray& line : lines) {
            if (!line.startsWith("update "))
                continue;
            updates[line.left(line.indexOf(" = concat("))] += 1;
            EXPECT_TRUE(line.endsWith(QByteArray(c.where ? c.where : "") + ";\n")) << line.right(60).constData();
            EXPECT_LE(line.size(), packet);
        }
        if (c.where) {
            EXPECT_GE(updates.size(), 1);
            for (auto it = updates.cbegin(); it != updates.cend(); ++it)
                EXPECT_GE(it.value(), 2) << it.key().constData();
        } else {
            EXPECT_TRUE(updates.isEmpty());
        }

        if (packet > 0)
            ASSERT_TRUE(restored.Exec(QStringLiteral("SET GLOBAL max_allowed_packet = %1").arg(packet), &why)) << why.toStdString();
        const QStringList client = packet > 0 ? QStringList{QStringLiteral("--max-allowed-packet=%1").arg(packet)} : QStringList{};
        ASSERT_TRUE(restored.LoadFile(path, &why, client)) << why.toStdString();
        QStringList expected = before[c.table].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (c.keptOut)
            expected.removeIf([&](const QString& row) { return row.startsWith(QString::fromUtf8(c.keptOut) + QLatin1Char('\t')); });
        EXPECT_EQ(Digests(restored, c.table).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }
}

} // namespace
