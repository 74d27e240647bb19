// Triggers whose written UTF-8 text could read otherwise than the source's, to a server or to a
// command-line client: a blank of the client's set after "--" and before a name (latin1's and
// cp1250's 0xA0, cp852's 0xFF), sjis's half-width katakana, a client command after "#" inside an
// optimizer hint, a backslash right before a line break in a string, strings that go as their
// set's bytes compared with a column (sjis's backslash in LIKE, a NO_BACKSLASH_ESCAPES string
// compared with a latin1_bin column, a connection collation that is not its set's default), and
// national literals of a latin1 client. Each is made on a MariaDB server through a client of its
// set; the folder is saved as scripts (read as MariaDB's, and as a MySQL 5.x folder's, whose
// triggers go as UTF-8 text) and loaded by the mariadb client and the mysql client of MySQL 9.7.4,
// plain and with --binary-mode. After each load no other database changed and no client ran a
// command; each trigger gives the source's bytes for the same insert, or is left out, named and
// kept.

#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"

#include <QDirIterator>

#include <memory>

#include <gtest/gtest.h>

namespace {

// The file the shell command a text could hold would make, in the client's root.
const char kMadeByCommand[] = "/tmp/lvw";

struct Case {
    const char* table;
    const char* charset;  // the client's
    const char* session;  // run before the trigger is made
    QByteArray body;      // bytes of charset
    bool textRoadMakes;   // as UTF-8 text (a MySQL 5.x folder's) it is made; else it is left out, named
};

const Case kCases[] = {
    // The comment of the source must stay one: as U+00A0 the dashes began none and the DELETE ran.
    {"blank_dash", "latin1", "", "BEGIN SET NEW.a = 1 --\xa0x; DELETE FROM keep.k; SET NEW.b = 'hidden'\n; SET NEW.b = 'shown'; END",
     true},
    {"blank_concat", "cp1250", "", "SET NEW.b = CONCAT('s',\xa0NEW.id)", true},
    {"blank_cp852", "cp852", "", "BEGIN SET NEW.a = 1 --\xffx; DELETE FROM keep.k\n; END", true},
    {"katakana", "sjis", "", "SET NEW.a = 1 /* \xb1\xb2 */", true},
    // The mariadb client reads a hint as a comment; the mysql client runs the \C after "#".
    {"hint", "latin1", "", "SET NEW.a = 1 /*+ # \\! touch /tmp/lvw\n */ + 1", false},
    {"line_break", "latin1", "", "SET NEW.b = 'a\\\n\\C latin2\nb\\\n\\! touch /tmp/lvw\n'", true},
    // sjis's backslash goes as its byte; coercible, as the source's plain string, it compares with
    // the utf8mb4 column in the column's collation.
    {"like_sjis", "sjis", "", "IF NEW.path LIKE 'C:\\\\\\\\%' THEN SET NEW.b = 'win'; ELSE SET NEW.b = 'other'; END IF", true},
    // As bytes it would be of sjis's default collation, not the connection's sjis_bin.
    {"like_sjis_bin", "sjis", "SET collation_connection = sjis_bin",
     "IF NEW.path LIKE 'C:\\\\\\\\%' THEN SET NEW.b = 'win'; ELSE SET NEW.b = 'other'; END IF", false},
    // The column's latin1_bin decides, as it did on the source: the comparison is case-sensitive.
    // A MySQL 5.x folder's trigger file keeps no SQL mode a reader can take: there it may be left out.
    {"nbe_bin", "latin1", "SET sql_mode = 'NO_BACKSLASH_ESCAPES'", "SET NEW.b = IF(NEW.k = 'abc\\', 'same', 'differ')", false},
    // A national literal keeps the bytes its client sent: E9 is no utf8mb3 string a server takes.
    {"national_e9", "latin1", "", "SET NEW.a = N'\xe9'", false},
    {"national_utf8", "latin1", "", "SET NEW.a = N'\xc3\xa9'", true},
};

enum class Source { MariaDb, MariaDbAsMySql5 };
enum class Load { Mariadb, MariadbBinaryMode, Mysql, MysqlBinaryMode };

struct Road {
    Source source;
    Load load;
};

// What each table's trigger gives for one insert (HEX of a and b, or the refusal, and the rows of
// another database's table then), undone.
QMap<QString, QString> Acts(testsupport::MariaDbServer& server)
{
    QMap<QString, QString> acts;
    for (const Case& c : kCases) {
        QString why;
        const QString rows = server.Query(QStringLiteral("START TRANSACTION; INSERT INTO wt.t_%1 (id, k, path) VALUES (1, 'ABC\\\\', "
                                                         "'C:\\\\x'); SELECT HEX(a), HEX(b), (SELECT COUNT(*) FROM keep.k) FROM wt.t_%1; "
                                                         "ROLLBACK")
                                              .arg(QLatin1String(c.table)),
                                          &why);
        acts.insert(QLatin1String(c.table), why.isEmpty() ? rows.trimmed() : why.section(QStringLiteral(": "), -1));
    }
    return acts;
}

class WrittenText : public ::testing::TestWithParam<Road> {
  protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::MariaDbServer::Installed(&s_why))
            return;
        auto source = std::make_unique<testsupport::MariaDbServer>();
        if (!source->Start(&s_why) || !source->Exec(QStringLiteral("CREATE DATABASE wt; CREATE DATABASE keep; "
                                                                    "CREATE TABLE keep.k (v INT); INSERT INTO keep.k VALUES (1)"),
                                                    &s_why))
            return;
        for (const Case& c : kCases) {
            // The statement's bytes as they are, as a client of the set sends them (a client would
            // drop a backslash before a line break).
            const QByteArray table = QByteArray("t_") + c.table;
            const QByteArray trigger = "CREATE TRIGGER wt.tr_" + QByteArray(c.table) + " BEFORE INSERT ON wt." + table
                + " FOR EACH ROW " + c.body;
            const QByteArray sql = QByteArray(c.session) + (*c.session ? ";\n" : "") + "CREATE TABLE wt." + table
                + " (id INT, a VARBINARY(64), b VARBINARY(64), k VARCHAR(16) CHARACTER SET latin1 COLLATE latin1_bin, "
                  "path VARCHAR(64) CHARACTER SET utf8mb4);\nEXECUTE IMMEDIATE X'"
                + trigger.toHex() + "';\n";
            const QString path = testsupport::FreshWorkFolder(QStringLiteral("written-text")) + QStringLiteral("/case.sql");
            if (!testsupport::WriteFile(path, sql)
                || !source->LoadFile(path, &s_why,
                                     {QStringLiteral("--comments"), QStringLiteral("--default-character-set=") + QLatin1String(c.charset)}))
                return;
        }
        s_acts = Acts(*source);
        // The source made every trigger and none ran anything else.
        if (source->Query(QStringLiteral("SELECT COUNT(*) FROM keep.k")) != QStringLiteral("1\n") || QFile::exists(kMadeByCommand)) {
            s_why = QStringLiteral("a source trigger acted on keep.k or ran a command");
            return;
        }
        if (!source->StopClean(&s_why))
            return;
        s_source = source.release();
        s_asMySql5 = testsupport::CopyAsMySql5Folder(s_source->DataDir(), QStringLiteral("written-text-as-mysql5"), &s_why);
        if (s_asMySql5.isEmpty())
            return;
        s_ready = true;
    }
    static void TearDownTestSuite()
    {
        delete s_source;
        s_source = nullptr;
    }
    void SetUp() override
    {
        QString why;
        if (!testsupport::MariaDbServer::Installed(&why))
            FAIL() << why.toStdString();
        ASSERT_TRUE(s_ready) << s_why.toStdString();
    }

    inline static testsupport::MariaDbServer* s_source = nullptr;
    inline static QString s_asMySql5;
    inline static QMap<QString, QString> s_acts;
    inline static bool s_ready = false;
    inline static QString s_why;
};

TEST_P(WrittenText, EachTriggerGivesTheSourcesBytesOrIsLeftOutNamedAndKept)
{
    const Road road = GetParam();
    const bool mysqlClient = road.load == Load::Mysql || road.load == Load::MysqlBinaryMode;
    const bool binaryMode = road.load == Load::MariadbBinaryMode || road.load == Load::MysqlBinaryMode;
    QString why;
    const QString clientRoot = mysqlClient ? testsupport::MySqlClientRoot(&why) : QString();
    if (mysqlClient && clientRoot.isEmpty())
        GTEST_SKIP() << why.toStdString();

    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    ASSERT_TRUE(target.Exec(QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (v INT); INSERT INTO keep.k VALUES (1); "
                                           "CREATE USER 'loader'@'%' IDENTIFIED BY 'pw'; GRANT ALL ON *.* TO 'loader'@'%' WITH GRANT OPTION;"),
                            &why))
        << why.toStdString();
    for (const QString& root : {QString(), clientRoot})
        QFile::remove(root + QLatin1String(kMadeByCommand));

    const QString folder = road.source == Source::MariaDb ? s_source->DataDir() + QLatin1Char('/') : s_asMySql5;
    testsupport::RecordingWindow window;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(folder, {QStringLiteral("wt")});
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("written-text-out")) + QLatin1Char('/');
    theApp.m_strDestFolder = dest;
    testsupport::SaveAllAsScripts(repair, dest);
    for (const QString& path : testsupport::ScriptLoadOrder(dest)) {
        const QStringList options = binaryMode ? QStringList{QStringLiteral("--binary-mode")} : QStringList{};
        const bool loaded = mysqlClient
            ? testsupport::MySqlClientLoad(clientRoot, {target.Port(), QStringLiteral("loader"), QStringLiteral("pw")}, path, options, &why)
            : target.LoadFile(path, &why, options);
        EXPECT_TRUE(loaded) << path.toStdString() << ": " << why.toStdString();
    }
    repair.m_hWndMain = nullptr;
    const QString log = window.logs.join(QLatin1Char('\n'));

    // Nothing else changed, and no client ran a command.
    EXPECT_EQ(target.Query(QStringLiteral("SELECT COUNT(*) FROM keep.k")), QStringLiteral("1\n"));
    for (const QString& root : {QString(), clientRoot})
        EXPECT_FALSE(QFile::exists(root + QLatin1String(kMadeByCommand))) << "a client ran a shell command, in " << root.toStdString();

    const QMap<QString, QString> acts = Acts(target);
    const QString kept = QString::fromUtf8(planted::ReadBytes(dest + QStringLiteral("wt/wt_refused.sql")));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.table);
        const QString trigger = QStringLiteral("tr_") + QLatin1String(c.table);
        const bool leftOut = kept.contains(QStringLiteral("-- trigger %1 left out").arg(trigger));
        if (!leftOut) {
            EXPECT_EQ(acts.value(QLatin1String(c.table)), s_acts.value(QLatin1String(c.table))) << log.toStdString();
            continue;
        }
        // Left out only where no written text can give the source's trigger, and named.
        EXPECT_TRUE(road.source == Source::MariaDbAsMySql5 && !c.textRoadMakes) << kept.toStdString();
        EXPECT_TRUE(std::any_of(window.logs.cbegin(), window.logs.cend(), [&](const QString& line) {
            return line.contains(QStringLiteral("left out"))
                && (line.contains(trigger) || line.contains(QStringLiteral("of t_") + QLatin1String(c.table) + QLatin1Char(' ')));
        })) << log.toStdString();
    }
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info)
{
    const char* source[] = {"MariaDbFolder", "MariaDbFolderAsMySql5"};
    const char* load[] = {"Mariadb", "MariadbBinaryMode", "Mysql", "MysqlBinaryMode"};
    return std::string(source[int(info.param.source)]) + load[int(info.param.load)];
}

std::vector<Road> Roads()
{
    std::vector<Road> roads;
    for (const Source source : {Source::MariaDb, Source::MariaDbAsMySql5})
        for (const Load load : {Load::Mariadb, Load::MariadbBinaryMode, Load::Mysql, Load::MysqlBinaryMode})
            roads.push_back({source, load});
    return roads;
}

INSTANTIATE_TEST_SUITE_P(Roads, WrittenText, ::testing::ValuesIn(Roads()), RoadName);

} // namespace
