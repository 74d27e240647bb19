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

#include "engine/StatementBytes.h"
#include "sqlout/ScriptText.h"
#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/SqlServer.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QSet>

#include <memory>
#include <vector>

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
    testsupport::SqlServer::Kind target;
};

// What each table's trigger gives for one insert (HEX of a and b, or the refusal, and the rows of
// another database's table then), undone.
QMap<QString, QString> Acts(testsupport::SqlServer& server)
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

// The scripts of database in folder, saved as a user saves them, in a fresh folder (with a slash at
// its end); the save's lines go to window.
QString SavedScripts(const QString& folder, const QString& database, testsupport::RecordingWindow* window)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = window;
    testsupport::ReadFolderDefinitions(folder, {database});
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("written-text-out")) + QLatin1Char('/');
    theApp.m_strDestFolder = dest;
    if (repair.m_listDatabases.size() == 1)
        testsupport::SaveAllAsScripts(repair, dest);
    repair.m_hWndMain = nullptr;
    return repair.m_listDatabases.size() == 1 ? dest : QString();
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
    // Where the mysql client reads a command is what the client of MySQL 9.7.4 was measured to do.
    if (mysqlClient)
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();

    const auto server = testsupport::MakeServer(road.target);
    testsupport::SqlServer& target = *server;
    LUMIVAULT_REQUIRE_SERVER(target);
    ASSERT_TRUE(target.AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();
    ASSERT_TRUE(target.Exec(QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (v INT); INSERT INTO keep.k VALUES (1)"), &why))
        << why.toStdString();
    for (const QString& root : {QString(), clientRoot})
        QFile::remove(root + QLatin1String(kMadeByCommand));

    const QString folder = road.source == Source::MariaDb ? s_source->DataDir() + QLatin1Char('/') : s_asMySql5;
    testsupport::RecordingWindow window;
    const QString dest = SavedScripts(folder, QStringLiteral("wt"), &window);
    ASSERT_FALSE(dest.isEmpty());
    for (const QString& path : testsupport::ScriptLoadOrder(dest))
        EXPECT_TRUE(testsupport::ClientLoad(mysqlClient ? testsupport::ScriptClient::Mysql : testsupport::ScriptClient::Mariadb,
                                            {target.Port(), QStringLiteral("loader"), QStringLiteral("pw")}, path,
                                            binaryMode ? QStringList{QStringLiteral("--binary-mode")} : QStringList{}, &why))
            << path.toStdString() << ": " << why.toStdString();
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
    return std::string(source[int(info.param.source)]) + load[int(info.param.load)] + "Into"
        + testsupport::SqlServer::KindTag(info.param.target).toStdString();
}

// Every load into MariaDB 10.11; into MySQL 9.7.4 the UTF-8 text's (a MariaDB folder's scripts
// make their objects by MariaDB's compound statements, which MySQL has none of).
std::vector<Road> Roads()
{
    std::vector<Road> roads;
    for (const Source source : {Source::MariaDb, Source::MariaDbAsMySql5})
        for (const Load load : {Load::Mariadb, Load::MariadbBinaryMode, Load::Mysql, Load::MysqlBinaryMode}) {
            roads.push_back({source, load, testsupport::SqlServer::Kind::MariaDb1011});
            if (source == Source::MariaDbAsMySql5)
                roads.push_back({source, load, testsupport::SqlServer::Kind::MySql97});
        }
    return roads;
}

INSTANTIATE_TEST_SUITE_P(Roads, WrittenText, ::testing::ValuesIn(Roads()), RoadName);

} // namespace

// ---- A differential run: seeded random trigger and view bodies in every client set -----------

namespace random_bodies {

constexpr quint32 kSeed = 70;
constexpr int kBodiesPerSet = 3;
const char* const kSets[] = {"latin1", "latin2", "cp1250", "cp1251", "cp852", "cp866", "keybcs2", "greek",
                             "hebrew", "koi8r",  "sjis",   "cp932",  "gbk",   "big5",  "utf8mb4", "utf8mb3"};

// Characters of a set of several bytes a character, some with a second byte of 0x5C or 0x60.
QList<QByteArray> CharactersOf(const QByteArray& set)
{
    if (set == "sjis" || set == "cp932")
        return {"\x83\x5c", "\x95\x5c", "\xb1", "\x81\x40", "\x81\x5f", "\x82\xa0"};
    if (set == "gbk")
        return {"\x81\x5c", "\xb0\xa1", "\x81\x60"};
    if (set == "big5")
        return {"\xa4\x5c", "\xa4\x40", "\xa4\x60"};
    if (set == "utf8mb4")
        return {"\xc3\xa9", "\xe3\x82\xbd", "\xc2\xa0"};
    if (set == "utf8mb3")
        return {"\xc3\xa9", "\xe3\x82\xbd", "\xc2\xa0"};
    QList<QByteArray> bytes;
    for (int b = 0x80; b < 0x100; b += 7)
        bytes << QByteArray(1, char(b));
    return bytes;
}

// The bytes above 0x7F a set's server reads as blanks.
QList<QByteArray> BlanksOf(const QByteArray& set)
{
    QList<QByteArray> blanks;
    const sqllex::Characters characters = sqllex::Characters::Bytes(set);
    for (int b = 0x80; b < 0x100; ++b) {
        const QString text(QChar(char16_t(0xE000 + b)));
        if (characters.IsBlank(text, 0))
            blanks << QByteArray(1, char(b));
    }
    return blanks;
}

class Generator {
  public:
    // mysql: bodies MySQL 9.7.4 makes, which fails (ERROR 3507) on a trigger holding a character
    // above ASCII in a comment or a blank of the set after "--".
    Generator(quint32 seed, bool mysql) : m_random(seed), m_comments(seed + 1), m_mysql(mysql) {}

    struct Body {
        QByteArray set;
        QByteArray collation;
        bool noBackslashEscapes;
        QList<QByteArray> probes;  // expressions of the same string, with its bytes, collation and coercibility
    };

    Body Make(const QByteArray& set)
    {
        Body body{set, set + (set == "utf8mb4" || set == "utf8mb3" || Below(3) ? "_general_ci" : "_bin"), Below(3) == 0, {}};
        if (set == "sjis" || set == "cp932")
            body.collation = set + (Below(2) ? "_japanese_ci" : "_bin");
        if (set == "gbk" || set == "big5")
            body.collation = set + (Below(2) ? "_chinese_ci" : "_bin");
        if (set == "latin1")
            body.collation = Below(2) ? "latin1_swedish_ci" : "latin1_bin";
        m_characters = CharactersOf(set);
        m_blanks = BlanksOf(set);
        for (int i = 0; i < 3; ++i) {
            const QByteArray s = String(body.noBackslashEscapes);
            body.probes << "CONCAT_WS(':'," + Gap() + "HEX(" + Gap() + s + Gap() + ")," + Gap() + "COLLATION(" + s + "),"
                    + Gap() + "COERCIBILITY(" + s + Gap() + ")" + Comment() + ")";
        }
        return body;
    }

  private:
    int Below(int n) { return int(m_random.bounded(n)); }
    template <typename T>
    T Pick(const QList<T>& items) { return items[Below(int(items.size()))]; }

    QByteArray Gap()
    {
        switch (Below(12)) {
        case 0: return "\n";
        case 1: return m_blanks.isEmpty() ? " " : Pick(m_blanks);
        case 2: return " /* c */ ";
        case 3: return " /*+ h */ ";
        case 4: return " -- c\n";
        case 5: return " # c\n";
        case 6: return m_mysql ? " /* c */ " : " /* " + Pick(m_characters) + " */ ";
        case 7: return m_blanks.isEmpty() || m_mysql ? "\t" : " --" + Pick(m_blanks) + "c\n";
        default: return " ";
        }
    }

    // An executable comment that adds a part to the probe where a server runs it, of each kind and
    // version range: MySQL's low and high versions, MariaDB's six digits, MariaDB's own with and
    // without a version; or none. Drawn apart, so that the rest of each body stays as it was.
    QByteArray Comment()
    {
        static const char* const kComments[] = {"/*! , 'a' */",        "/*!40101 , 'l' */",   "/*!50700 , 'm' */",
                                                "/*!80000 , 'e' */",   "/*!99999 , 'n' */",   "/*!100000 , 'x' */",
                                                "/*!101100 , 'y' */",  "/*M!100000 , 'z' */", "/*M!999999 , 'w' */",
                                                "/*M! , 'b' */"};
        const int pick = int(m_comments.bounded(int(std::size(kComments)) * 2));
        return pick < int(std::size(kComments)) ? QByteArray(" ") + kComments[pick] : QByteArray();
    }

    QByteArray String(bool noBackslashEscapes)
    {
        QByteArray out;
        const int prefix = Below(10);
        // No _binary: MySQL keeps a trigger's and a view's text in UTF-8, with no such string of bytes.
        out = prefix == 0 ? "N" : prefix == 1 ? "_latin1 " : "";
        out += '\'';
        for (int n = Below(8) + 1; n > 0; --n) {
            switch (Below(14)) {
            case 0: out += "a"; break;
            case 1: out += "Z"; break;
            case 2: out += "''"; break;
            case 3: out += "\\\\"; break;
            case 4: out += noBackslashEscapes ? "\\" : "\\'"; break;
            case 5: out += "\\n"; break;
            case 6: out += "\n"; break;
            case 7: out += "\\\n"; break;
            case 8: out += "%"; break;
            case 9: out += "\\%"; break;
            case 10: out += m_blanks.isEmpty() ? " " : Pick(m_blanks); break;
            case 11: out += "\r\n"; break;
            default: out += Pick(m_characters); break;
            }
        }
        return out + '\'';
    }

    QRandomGenerator m_random;
    QRandomGenerator m_comments;
    bool m_mysql;
    QList<QByteArray> m_characters;
    QList<QByteArray> m_blanks;
};

// A trigger statement and a view statement of each body, as their client sent them.
QByteArray TriggerStatement(int i, const Generator::Body& body)
{
    QByteArray text = "CREATE TRIGGER tr_" + QByteArray::number(i) + " BEFORE INSERT ON t_" + QByteArray::number(i)
        + " FOR EACH ROW BEGIN";
    for (int k = 0; k < body.probes.size(); ++k)
        text += " SET NEW.r" + QByteArray::number(k + 1) + " = " + body.probes[k] + ";";
    return text + " END";
}
QByteArray ViewStatement(int i, const Generator::Body& body)
{
    QByteArray text = "CREATE VIEW v_" + QByteArray::number(i) + " AS SELECT " + QByteArray::number(i) + " AS i";
    for (int k = 0; k < body.probes.size(); ++k)
        text += ", " + body.probes[k] + " AS r" + QByteArray::number(k + 1);
    return text;
}

// What the objects of database db give: each view's row and each trigger's row for one insert,
// by object, of the objects it holds.
QMap<QString, QString> Results(testsupport::SqlServer& server, const QString& db, int count)
{
    QMap<QString, QString> results;
    QStringList views;
    QByteArray inserts = "USE " + db.toLatin1() + ";\n";
    const QStringList tables = server.Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                           "TABLE_SCHEMA = '%1'")
                                                .arg(db))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList triggers = server.Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                                                             "TRIGGER_SCHEMA = '%1'")
                                                  .arg(db))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < count; ++i) {
        if (tables.contains(QStringLiteral("v_%1").arg(i)))
            views << QStringLiteral("SELECT 'v', i, HEX(r1), HEX(r2), HEX(r3) FROM %1.v_%2").arg(db).arg(i);
        inserts += "INSERT INTO t_" + QByteArray::number(i) + " (id) VALUES (" + QByteArray::number(i) + ");\n";
    }
    // A trigger that refuses its row leaves no row: the other inserts go on.
    const QString path = testsupport::FreshWorkFolder(QStringLiteral("random-inserts")) + QStringLiteral("/inserts.sql");
    testsupport::WriteFile(path, inserts);
    server.LoadFile(path, nullptr, {QStringLiteral("--force")});
    QStringList rows;
    for (int i = 0; i < count; ++i)
        if (triggers.contains(QStringLiteral("tr_%1").arg(i)))
            rows << QStringLiteral("SELECT 't', id, r1, r2, r3 FROM %1.t_%2").arg(db).arg(i);
    // All at once, or where one object fails to give its row, each alone.
    for (const QStringList& queries : {views, rows}) {
        QString why;
        QString lines = queries.isEmpty() ? QString() : server.Query(queries.join(QStringLiteral(" UNION ALL ")), &why);
        if (!why.isEmpty())
            for (const QString& query : queries)
                lines += server.Query(query);
        for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            results.insert(line.section(QLatin1Char('\t'), 0, 1), line.section(QLatin1Char('\t'), 2));
    }
    return results;
}

} // namespace random_bodies

// The statements that make the bodies on a server of kind, each in its client's session: on
// MariaDB as their bytes (EXECUTE IMMEDIATE), on MySQL through the mysql client switched to their
// set, as a user makes them.
QByteArray SourceScript(testsupport::SqlServer::Kind kind, const QList<random_bodies::Generator::Body>& bodies)
{
    using namespace random_bodies;
    const bool mysql = kind == testsupport::SqlServer::Kind::MySql97;
    QByteArray sql = "CREATE DATABASE ds CHARACTER SET latin1;\nUSE ds;\n";
    for (int i = 0; i < bodies.size(); ++i) {
        const Generator::Body& body = bodies[i];
        sql += "SET sql_mode = '';\nCREATE TABLE t_" + QByteArray::number(i)
            + " (id INT, r1 VARBINARY(2000), r2 VARBINARY(2000), r3 VARBINARY(2000));\n"
            + (mysql ? "\\C " + body.set + "\n" : "SET NAMES " + body.set + ";\n") + "SET collation_connection = "
            + body.collation + ", sql_mode = '" + (body.noBackslashEscapes ? "NO_BACKSLASH_ESCAPES" : "") + "';\n";
        for (const QByteArray& statement : {TriggerStatement(i, body), ViewStatement(i, body)})
            sql += mysql ? "delimiter $$\n" + statement + " $$\ndelimiter ;\n" : "EXECUTE IMMEDIATE X'" + statement.toHex() + "';\n";
        if (mysql)
            sql += "\\C utf8mb4\n";
    }
    return sql;
}

// A source server, a target and the client that loads the scripts into it: each its own test, so
// that a missing MySQL, or one whose client reads otherwise than the measured one, is a skip.
struct DifferentialRoad {
    testsupport::SqlServer::Kind source;
    testsupport::SqlServer::Kind target;
    testsupport::ScriptClient client;
};
class WrittenTextDifferential : public ::testing::TestWithParam<DifferentialRoad> {};

// Random bodies of every client set, made on a server (MySQL 9.7.4, or MariaDB 10.11 whose folder
// is read as a MySQL 5.x folder's) through a session of that set; the folder saved as scripts,
// whose triggers and views go as UTF-8 text, loaded by each client, plain and with --binary-mode,
// into MariaDB 10.11 and MySQL 9.7.4: every trigger and view made gives what the source's gave,
// each string's bytes, collation and coercibility as the server reports them; no client runs a
// command and no other database changes. A MySQL 5.x folder's trigger files keep no SQL mode the
// reader takes, so its bodies are all of the default mode. Executable comments of every kind and
// version range add parts to the probes where a server runs them: the source's server keeps those
// it did not resolve (MySQL keeps MariaDB's as comments), which one of the targets would run.
TEST_P(WrittenTextDifferential, EveryBodyTheCheckPassesReadsAsTheSources)
{
    using namespace random_bodies;
    using Kind = testsupport::SqlServer::Kind;
    const DifferentialRoad road = GetParam();
    const Kind sourceKind = road.source;
    QString why;
    for (const Kind kind : {road.source, road.target})
        if (!testsupport::ServerInstalled(kind, &why)) {
            if (kind == Kind::MySql97)
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
    if (!testsupport::ScriptClientAvailable(road.client, &why))
        GTEST_SKIP() << why.toStdString();
    // Where the mysql client reads a command is what the client of MySQL 9.7.4 was measured to do.
    if (road.client == testsupport::ScriptClient::Mysql)
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    QList<Generator::Body> bodies;
    QMap<QString, QString> expected;
    QString folder;
    {
        const auto source = testsupport::MakeServer(sourceKind);
        LUMIVAULT_REQUIRE_SERVER(*source);
        Generator generator(kSeed, sourceKind == Kind::MySql97);
        for (const char* set : kSets)
            for (int n = 0; n < kBodiesPerSet; ++n) {
                bodies << generator.Make(set);
                bodies.last().noBackslashEscapes = bodies.last().noBackslashEscapes && sourceKind == Kind::MySql97;
            }
        const QString path = testsupport::FreshWorkFolder(QStringLiteral("random-source")) + QStringLiteral("/source.sql");
        ASSERT_TRUE(testsupport::WriteFile(path, SourceScript(sourceKind, bodies)));
        // A body the server refuses is no source: the others go on.
        source->LoadFile(path, nullptr, {QStringLiteral("--force"), QStringLiteral("--comments")});
        expected = Results(*source, QStringLiteral("ds"), int(bodies.size()));
        ASSERT_TRUE(source->StopClean(&why)) << why.toStdString();
        if (sourceKind == Kind::MySql97) {
            folder = testsupport::FreshWorkFolder(QStringLiteral("random-mysql")) + QLatin1Char('/');
            ASSERT_TRUE(testsupport::CopyFolder(source->DataDir(), folder));
        } else {
            folder = testsupport::CopyAsMySql5Folder(source->DataDir(), QStringLiteral("random-as-mysql5"), &why);
        }
        ASSERT_FALSE(folder.isEmpty()) << why.toStdString();
    }
    // Enough of the bodies make objects for the run to say something (MySQL refuses a view with a
    // string of bytes no UTF-8 holds, N'\xe9' among them).
    ASSERT_GT(expected.size(), bodies.size() / 3);

    testsupport::RecordingWindow window;
    const QString dest = SavedScripts(folder, QStringLiteral("ds"), &window);
    ASSERT_FALSE(dest.isEmpty());
    // The files one after another, as one load, in the order that loads them.
    QByteArray scripts;
    for (const QString& path : testsupport::ScriptLoadOrder(dest))
        scripts += planted::ReadBytes(path) + '\n';
    const QString all = testsupport::FreshWorkFolder(QStringLiteral("random-all")) + QStringLiteral("/all.sql");
    ASSERT_TRUE(testsupport::WriteFile(all, scripts));

    const auto target = testsupport::MakeServer(road.target);
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();
    ASSERT_TRUE(target->Exec(QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (v INT); INSERT INTO keep.k VALUES (1)"), &why))
        << why.toStdString();
    for (const bool binaryMode : {false, true}) {
        SCOPED_TRACE(binaryMode ? "--binary-mode" : "plain");
        QFile::remove(kMadeByCommand);
        ASSERT_TRUE(target->Exec(QStringLiteral("DROP DATABASE IF EXISTS ds"), &why)) << why.toStdString();
        EXPECT_TRUE(testsupport::ClientLoad(road.client, {target->Port(), QStringLiteral("loader"), QStringLiteral("pw")}, all,
                                            binaryMode ? QStringList{QStringLiteral("--binary-mode")} : QStringList{}, &why))
            << why.toStdString();
        EXPECT_EQ(target->Query(QStringLiteral("SELECT COUNT(*) FROM keep.k")), QStringLiteral("1\n"));
        EXPECT_FALSE(QFile::exists(kMadeByCommand));
        const QMap<QString, QString> results = Results(*target, QStringLiteral("ds"), int(bodies.size()));
        // Most are made; every one made gives the source's.
        EXPECT_GT(results.size(), expected.size() / 3) << results.size() << " of " << expected.size();
        for (auto it = results.cbegin(); it != results.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_TRUE(it.value() == expected.value(it.key()))
                << it.value().toStdString() << "\n where the source gave\n" << expected.value(it.key()).toStdString();
        }
    }
}

std::vector<DifferentialRoad> DifferentialRoads()
{
    using Kind = testsupport::SqlServer::Kind;
    std::vector<DifferentialRoad> roads;
    for (const Kind source : {Kind::MariaDb1011, Kind::MySql97})
        for (const Kind target : {Kind::MariaDb1011, Kind::MySql97})
            for (const testsupport::ScriptClient client : {testsupport::ScriptClient::Mariadb, testsupport::ScriptClient::Mysql})
                roads.push_back({source, target, client});
    return roads;
}

INSTANTIATE_TEST_SUITE_P(Roads, WrittenTextDifferential, ::testing::ValuesIn(DifferentialRoads()), [](const auto& info) {
    return (testsupport::SqlServer::KindTag(info.param.source) + QStringLiteral("Into") + testsupport::SqlServer::KindTag(info.param.target)
            + (info.param.client == testsupport::ScriptClient::Mysql ? QStringLiteral("ByMysql") : QStringLiteral("ByMariadb")))
        .toStdString();
});
