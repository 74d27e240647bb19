// Triggers made under SQL modes that change what they compute (STRICT_TRANS_TABLES,
// PIPES_AS_CONCAT, NO_BACKSLASH_ESCAPES, MariaDB's default with NO_AUTO_CREATE_USER), one under a
// mode only MariaDB has (EMPTY_STRING_IS_NULL), and two that fire in turn, the first of a client
// MariaDB lacks (gb18030), in a MariaDB folder read as MariaDB's and as a MySQL 5.x folder's (its
// trigger files have the 5.x form): saved as scripts that the mariadb client and the mysql client
// of MySQL 9.7.4 load, plain and with --binary-mode, and saved into a running server. The same
// inserts on the source and the target give the same values or the same refusal; a trigger a
// target cannot make is not made and is named, and never stops the triggers after it. Three
// triggers hold comments: MySQL 8.0 and later make none whose comment holds a character beyond
// U+FFFF (MySQL 9.7.4 answers ERROR 3507), and make one whose comment holds a character of the BMP.

#include "engine/StatementBytes.h"
#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/MySqlServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/SqlServer.h"

#include <QRegularExpression>

#include <memory>

#include <gtest/gtest.h>

namespace {

// Each table has its trigger(s); an INSERT of v = 1 and one of v = 2 show what they compute.
struct ModeTrigger {
    const char* table;
    const char* trigger;
    const char* mode;  // the session's sql_mode when it was made; empty: the server's default
    const char* body;
};
const ModeTrigger kTriggers[] = {
    {"s", "tr_strict", "STRICT_TRANS_TABLES", "SET NEW.n = NEW.v * 100"},
    {"p", "tr_pipes", "PIPES_AS_CONCAT", "SET NEW.t = 'a' || NEW.v"},
    {"b", "tr_nbe", "NO_BACKSLASH_ESCAPES", "SET NEW.t = CONCAT('C:\\n', NEW.v)"},
    {"d", "tr_default", "", "SET NEW.n = NEW.v * 100"},
    {"e", "tr_empty", "EMPTY_STRING_IS_NULL", "SET NEW.t = IFNULL('', 'null')"},
    {"o", "tr_o1", "", "SET NEW.t = CONCAT(IFNULL(NEW.t, ''), 'one')"},
    {"o", "tr_o2", "", "SET NEW.t = CONCAT(IFNULL(NEW.t, ''), 'two')"},
    {"c", "tr_c4", "", "SET NEW.t = CONCAT('c', /* \U0001F600 */ NEW.v)"},
    {"h", "tr_h4", "", "SET NEW.n = NEW.v -- \U0001F600\n + 0"},
    {"g", "tr_bmp", "", "SET NEW.t = /* \u00E9 */ 'g'"},
};
// The triggers a load into MySQL cannot make.
const char* const kBeyondBmp[] = {"tr_c4", "tr_h4"};

enum class Source { MariaDb, AsMySql5 };
enum class Target { MariaDb, MySql97 };
enum class Load { Mariadb, MariadbBinaryMode, Mysql, MysqlBinaryMode, IntoAServer };
struct Road {
    Source source;
    Target target;
    Load load;
};

// What each table's trigger(s) make of an INSERT of v = 1, then of v = 2 (each undone): HEX of n
// and t, or the number of the server's refusal.
QMap<QString, QString> Acts(testsupport::SqlServer& server)
{
    QMap<QString, QString> acts;
    for (const ModeTrigger& t : kTriggers) {
        if (acts.contains(QLatin1String(t.table)))
            continue;
        QStringList rows;
        for (int v : {1, 2}) {
            QString why;
            const QString row = server.Query(QStringLiteral("START TRANSACTION; INSERT INTO md.%1 (v) VALUES (%2); "
                                                            "SELECT HEX(n), HEX(t) FROM md.%1; ROLLBACK")
                                                 .arg(QLatin1String(t.table))
                                                 .arg(v),
                                             &why);
            // A refusal by its error number: the servers word a row's number otherwise.
            static const QRegularExpression error(QStringLiteral("ERROR (\\d+)"));
            rows << (why.isEmpty() ? row.trimmed() : QStringLiteral("refused: ") + error.match(why).captured(1));
        }
        acts.insert(QLatin1String(t.table), rows.join(QStringLiteral(" | ")));
    }
    return acts;
}

// The triggers a road does not make, and the words that name why. A MySQL 5.x server has no mode
// above bit 31; MySQL has no EMPTY_STRING_IS_NULL; MariaDB has no gb18030 (the MySQL 5.x folder's
// tr_o1 was sent through a gb18030 client). MySQL cannot make the triggers whose comment holds a
// character beyond U+FFFF; in a MySQL folder's script they come after the triggers MariaDB cannot
// make, where the mariadb client, which stops at tr_o1, does not make them either.
QMap<QString, QString> NotMade(const Road& road)
{
    QMap<QString, QString> out;
    // The mariadb client sends no comment of a statement: MySQL makes them from its load.
    const bool mariadbClient = road.load == Load::Mariadb || road.load == Load::MariadbBinaryMode;
    for (const char* name : kBeyondBmp) {
        if (road.target == Target::MySql97 && !mariadbClient)
            out.insert(QLatin1String(name), QStringLiteral("U+1F600"));
        else if (road.target == Target::MariaDb && road.source == Source::AsMySql5 && road.load != Load::IntoAServer)
            out.insert(QLatin1String(name), QStringLiteral("a load into MariaDB does not make it either, for it stops before it, at trigger `tr_o1`"));
    }
    if (road.source == Source::AsMySql5)
        out.insert(QStringLiteral("tr_empty"), QStringLiteral("bit 32"));
    else if (road.target == Target::MySql97)
        out.insert(QStringLiteral("tr_empty"), QStringLiteral("EMPTY_STRING_IS_NULL, which MySQL 8.0 and later lacks"));
    if (road.source == Source::AsMySql5 && road.target == Target::MariaDb)
        out.insert(QStringLiteral("tr_o1"), QStringLiteral("gb18030"));
    return out;
}

class ModesAcrossServers : public ::testing::TestWithParam<Road> {
  protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::MariaDbServer::Installed(&s_why))
            return;
        auto source = std::make_unique<testsupport::MariaDbServer>();
        if (!source->Start(&s_why))
            return;
        QString sql = QStringLiteral("CREATE DATABASE md; USE md;\n");
        // The client keeps the comments of the triggers' bodies.
        for (const char* table : {"s", "p", "b", "d", "e", "o", "c", "h", "g"})
            sql += QStringLiteral("CREATE TABLE %1 (v INT, n TINYINT, t VARCHAR(20) CHARSET utf8mb4) ENGINE=InnoDB;\n").arg(QLatin1String(table));
        for (const ModeTrigger& t : kTriggers)
            sql += QStringLiteral("SET sql_mode = %1;\nCREATE TRIGGER %2 BEFORE INSERT ON %3 FOR EACH ROW %4;\n")
                       .arg(*t.mode ? QStringLiteral("'%1'").arg(QLatin1String(t.mode)) : QStringLiteral("DEFAULT"),
                            QLatin1String(t.trigger), QLatin1String(t.table), QString::fromUtf8(t.body));
        const QString path = testsupport::FreshWorkFolder(QStringLiteral("schema")) + QStringLiteral("/schema.sql");
        if (!testsupport::WriteFile(path, sql.toUtf8()) || !source->LoadFile(path, &s_why, {QStringLiteral("--comments")}))
            return;
        s_acts = Acts(*source);
        if (!source->StopClean(&s_why))
            return;
        s_source = source.release();
        // The same folder as a MySQL 5.x server's: the upgrade marker names one. Its tr_o1 was
        // sent through a gb18030 client (its text is ASCII, the same bytes in that set).
        s_asMySql5 = testsupport::FreshWorkFolder(QStringLiteral("as-mysql5")) + QLatin1Char('/');
        QString text = QString::fromLatin1(planted::ReadBytes(s_source->DataDir() + QStringLiteral("/md/o.TRG")));
        text.replace(QRegularExpression(QStringLiteral("^client_cs_names='[^']*'"), QRegularExpression::MultilineOption),
                     QStringLiteral("client_cs_names='gb18030'"));
        text.replace(QRegularExpression(QStringLiteral("^connection_cl_names='[^']*'"), QRegularExpression::MultilineOption),
                     QStringLiteral("connection_cl_names='gb18030_chinese_ci'"));
        if (!testsupport::CopyAsMySql5Folder(s_source->DataDir(), s_asMySql5) || !text.contains(QLatin1String("client_cs_names='gb18030'"))
            || !testsupport::WriteFile(s_asMySql5 + QStringLiteral("md/o.TRG"), text.toLatin1())) {
            s_why = QStringLiteral("the MariaDB folder could not be copied as a MySQL 5.x one");
            return;
        }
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
        // What the source's triggers compute: each one's mode changes it.
        const QMap<QString, QString> source{
            {"s", "64\tNULL | refused: 1264"},
            {"p", "NULL\t6131 | NULL\t6132"},
            {"b", "NULL\t433A5C6E31 | NULL\t433A5C6E32"},
            {"d", "64\tNULL | refused: 1264"},
            {"e", "NULL\t6E756C6C | NULL\t6E756C6C"},
            {"o", "NULL\t6F6E6574776F | NULL\t6F6E6574776F"},
            {"c", "NULL\t6331 | NULL\t6332"},
            {"h", "1\tNULL | 2\tNULL"},
            {"g", "NULL\t67 | NULL\t67"},
        };
        ASSERT_EQ(s_acts, source);
    }

    inline static testsupport::MariaDbServer* s_source = nullptr;
    inline static QString s_asMySql5;
    inline static QMap<QString, QString> s_acts;
    inline static bool s_ready = false;
    inline static QString s_why;
};

TEST_P(ModesAcrossServers, EachTriggerComputesAsItsSourcesOrIsNotMadeAndNamed)
{
    const Road road = GetParam();
    const bool mysqlClient = road.load == Load::Mysql || road.load == Load::MysqlBinaryMode;
    QString why;
    const testsupport::ScriptClient client = mysqlClient ? testsupport::ScriptClient::Mysql : testsupport::ScriptClient::Mariadb;
    if (road.load != Load::IntoAServer && !testsupport::ScriptClientAvailable(client, &why))
        GTEST_SKIP() << why.toStdString();
    // What the mysql client sends of a trigger's comments, and which of them MySQL refuses, is what
    // MySQL 9.7.4 and its client were measured to do.
    if (mysqlClient)
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    const auto target = testsupport::MakeServer(road.target == Target::MariaDb ? testsupport::SqlServer::Kind::MariaDb1011
                                                                               : testsupport::SqlServer::Kind::MySql97);
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();

    testsupport::RecordingWindow window;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    testsupport::ReadFolderDefinitions(road.source == Source::MariaDb ? s_source->DataDir() + QLatin1Char('/') : s_asMySql5,
                                       {QStringLiteral("md")});
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    EXPECT_EQ(theApp.m_bSourceMariaDb != 0, road.source == Source::MariaDb);
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    theApp.m_strDestFolder = dest;
    const QMap<QString, QString> notMade = NotMade(road);
    if (road.load == Load::IntoAServer) {
        repair.m_listSelected = {repair.m_listDatabases[0].get()};
        SaveSelectedIntoServer(repair, *target);
    } else {
        testsupport::SaveAllAsScripts(repair, dest);
        const bool binaryMode = road.load == Load::MariadbBinaryMode || road.load == Load::MysqlBinaryMode;
        const QStringList options = binaryMode ? QStringList{QStringLiteral("--binary-mode")} : QStringList{};
        for (const QString& path : testsupport::ScriptLoadOrder(dest)) {
            const bool loaded = testsupport::ClientLoad(client, {target->Port(), QStringLiteral("loader"), QStringLiteral("pw")}, path, options, &why);
            // The triggers a kind cannot make are the last statements of their file: the client stops
            // at the first of them, MariaDB's at tr_o1, MySQL's at tr_c4 (which the mariadb client
            // sends without its comment).
            if (road.source == Source::AsMySql5 && path.endsWith(QLatin1String("md_trigger.sql"))
                && (road.target == Target::MariaDb || mysqlClient))
                EXPECT_TRUE(!loaded && why.contains(road.target == Target::MariaDb ? QLatin1String("gb18030") : QLatin1String("ERROR 3507")))
                    << why.toStdString();
            else
                EXPECT_TRUE(loaded) << path.toStdString() << ": " << why.toStdString();
        }
        // The completion names them among the objects one kind of server cannot make, in the order
        // written.
        const QString mySql = QStringLiteral("MySQL 8.0 and later cannot make it: a comment of its text holds \U0001F600 (U+1F600), a "
                                             "character beyond U+FFFF, which it keeps in no trigger; a load into MariaDB does not make it "
                                             "either, for it stops before it, at trigger `tr_o1`");
        QList<QPair<QString, QString>> named;
        if (road.source == Source::AsMySql5)
            named = {{"trigger tr_o1", "MariaDB cannot make it: its client's character set gb18030 is none MariaDB has"},
                     {"trigger tr_c4", mySql},
                     {"trigger tr_h4", mySql}};
        EXPECT_EQ(repair.m_listDatabases[0]->listMadeByOneKind, named);
    }
    repair.m_hWndMain = nullptr;
    // What the save said: its log, and the problems it named on the tables.
    QStringList said = window.logs;
    for (const auto& table : repair.m_listDatabases[0]->listTables)
        said << table->arrSaveProblems;
    const QString log = said.join(QLatin1Char('\n'));

    const QString made = target->Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'md'"));
    for (const ModeTrigger& t : kTriggers) {
        const QString name = QLatin1String(t.trigger);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(made.split(QLatin1Char('\n')).contains(name), !notMade.contains(name)) << made.toStdString();
        if (notMade.contains(name))
            EXPECT_TRUE(std::any_of(said.cbegin(), said.cend(), [&](const QString& line) {
                return line.contains(name) && line.contains(notMade.value(name));
            })) << log.toStdString();
    }
    QMap<QString, QString> expected = s_acts;
    expected.remove(QStringLiteral("e"));
    if (notMade.contains(QStringLiteral("tr_o1")))
        expected[QStringLiteral("o")] = QStringLiteral("NULL\t74776F | NULL\t74776F");
    for (const char* name : kBeyondBmp) {
        if (notMade.contains(QLatin1String(name)))
            expected[QLatin1String(name) == QLatin1String("tr_c4") ? QStringLiteral("c") : QStringLiteral("h")] = QStringLiteral("NULL\tNULL | NULL\tNULL");
    }
    QMap<QString, QString> acts = Acts(*target);
    if (notMade.contains(QStringLiteral("tr_empty")))
        acts.remove(QStringLiteral("e"));
    else
        expected.insert(QStringLiteral("e"), s_acts.value(QStringLiteral("e")));
    EXPECT_EQ(acts, expected) << log.toStdString();
}

std::string RoadName(const ::testing::TestParamInfo<Road>& info)
{
    const char* source[] = {"MariaDbFolder", "MariaDbFolderAsMySql5"};
    const char* target[] = {"IntoMariaDb", "IntoMySql97"};
    const char* load[] = {"ByMariadb", "ByMariadbBinaryMode", "ByMysql", "ByMysqlBinaryMode", "Live"};
    return std::string(source[int(info.param.source)]) + target[int(info.param.target)] + load[int(info.param.load)];
}

std::vector<Road> Roads()
{
    std::vector<Road> roads;
    for (const Source source : {Source::MariaDb, Source::AsMySql5})
        for (const Target target : {Target::MariaDb, Target::MySql97})
            for (const Load load : {Load::Mariadb, Load::MariadbBinaryMode, Load::Mysql, Load::MysqlBinaryMode, Load::IntoAServer})
                // A MariaDB folder's scripts are for MariaDB only.
                if (source == Source::AsMySql5 || target == Target::MariaDb || load == Load::IntoAServer)
                    roads.push_back({source, target, load});
    return roads;
}

// Views of a MySQL 9.7.4 folder: one made through a gb18030 client, which MariaDB lacks, one that
// reads it, and two MariaDB can make, one reading the other. Their scripts loaded into MariaDB make
// the two it can make before the client stops at the first it cannot; the two are named with why.
// Loaded into MySQL 9.7.4, the same file makes all four, each after what it reads.
TEST(MySqlFolderViews, TheViewsMariaDbCannotMakeGoLastAndAreNamed)
{
    QString why;
    testsupport::MySqlServer source;
    LUMIVAULT_REQUIRE_MYSQL(source);
    ASSERT_TRUE(source.Exec(QStringLiteral("CREATE DATABASE mv; USE mv; CREATE TABLE t (a INT) ENGINE=InnoDB; INSERT INTO t VALUES (1);\n"
                                           "SET NAMES gb18030; CREATE VIEW v_gb AS SELECT a, 'g' AS s FROM t; SET NAMES utf8mb4;\n"
                                           "CREATE VIEW a_reads_gb AS SELECT a, s FROM v_gb;\n"
                                           "CREATE VIEW v_plain AS SELECT a + 1 AS b FROM t; CREATE VIEW z_reads_plain AS SELECT b FROM v_plain;"),
                            &why))
        << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    testsupport::RecordingWindow window;
    const QString dest = SaveFolderAsScripts(source.DataDir() + QLatin1Char('/'), QStringLiteral("mv"), window);
    MySqlRepair& repair = *theApp.m_pRepair;
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    EXPECT_EQ(repair.m_listDatabases[0]->nViewsSaved, 4);
    EXPECT_EQ(repair.m_listDatabases[0]->listMadeByOneKind,
              (QList<QPair<QString, QString>>{
                  {"view v_gb", "MariaDB cannot make it: its client's character set gb18030 is none MariaDB has"},
                  {"view a_reads_gb", "MariaDB cannot make it: it reads view `mv`.`v_gb`, which MariaDB cannot make"}}));

    for (const auto kind : {testsupport::SqlServer::Kind::MariaDb1011, testsupport::SqlServer::Kind::MySql97}) {
        SCOPED_TRACE(testsupport::SqlServer::KindName(kind).toStdString());
        const auto target = testsupport::MakeServer(kind);
        LUMIVAULT_REQUIRE_SERVER(*target);
        const bool mariaDb = kind == testsupport::SqlServer::Kind::MariaDb1011;
        for (const QString& path : testsupport::ScriptLoadOrder(dest)) {
            const bool loaded = LoadMySql8Script(*target, path, &why);
            if (mariaDb && path.endsWith(QLatin1String("mv_views.sql")))
                EXPECT_TRUE(!loaded && why.contains(QLatin1String("gb18030"))) << why.toStdString();
            else
                EXPECT_TRUE(loaded) << path.toStdString() << ": " << why.toStdString();
        }
        EXPECT_EQ(target->Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'mv' ORDER BY 1")),
                  mariaDb ? QStringLiteral("v_plain\nz_reads_plain\n") : QStringLiteral("a_reads_gb\nv_gb\nv_plain\nz_reads_plain\n"));
        EXPECT_EQ(target->Query(QStringLiteral("SELECT b FROM mv.z_reads_plain")), QStringLiteral("2\n"));
        if (!mariaDb)
            EXPECT_EQ(target->Query(QStringLiteral("SELECT a, s FROM mv.a_reads_gb")), QStringLiteral("1\tg\n"));
    }
}

// What MySQL 9.7.4 refuses to make of a trigger for the bytes between its tokens, as the server
// answers each one sent in its client's set, against the program's judgement of the same bytes.
TEST(MySqlTriggerText, WhatMySqlRefusesBetweenTheTokensIsWhatTheProgramJudges)
{
    struct Shape {
        const char* name;
        const char* set;
        QByteArray body;
        bool made;
    };
    const Shape shapes[] = {
        {"block_comment_4", "utf8mb4", "SET NEW.t = 'x' /* \xF0\x9F\x98\x80 */", false},
        {"hash_comment_4", "utf8mb4", "SET NEW.t = 'x' # \xF0\x9F\x98\x80\n", false},
        {"mariadb_comment_4", "utf8mb4", "SET NEW.t = /*M!999999 '\xF0\x9F\x98\x80' */ 'x'", false},
        {"run_comment_4", "utf8mb4", "SET NEW.t = /*!50000 '\xF0\x9F\x98\x80' */ 'x'", true},
        {"string_4", "utf8mb4", "SET NEW.t = '\xF0\x9F\x98\x80'", true},
        {"name_4", "utf8mb4", "SET NEW.t = (SELECT 'x' AS `\xF0\x9F\x98\x80`)", true},
        {"comment_bmp", "utf8mb4", "SET NEW.t = 'x' /* \xC3\xA9 */", true},
        {"comment_utf8mb3", "utf8mb3", "SET NEW.t = 'x' -- \xC3\xA9\n", true},
        {"comment_latin1", "latin1", "SET NEW.t = 'x' /* \xE9 */", false},
        {"blank_latin1", "latin1", "SET NEW.t =\xA0'x'", false},
        {"string_latin1", "latin1", "SET NEW.t = '\xE9'", true},
        {"comment_sjis", "sjis", "SET NEW.t = 'x' /* \x83\x41 */", false},
    };
    // The server that makes them reads their executable comments.
    const sqllex::CommentServer kMySql974{sqllex::CommentServer::Kind::MySql, 90704, 90704};
    QString why;
    LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    testsupport::MySqlServer server;
    LUMIVAULT_REQUIRE_MYSQL(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE mt; CREATE TABLE mt.t (t VARCHAR(20) CHARSET utf8mb4)"), &why)) << why.toStdString();
    const QString folder = testsupport::FreshWorkFolder(QStringLiteral("shapes"));
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QByteArray statement = QByteArray("CREATE TRIGGER mt.") + shape.name + " BEFORE INSERT ON mt.t FOR EACH ROW " + shape.body;
        const QString path = folder + QLatin1Char('/') + QLatin1String(shape.name) + QStringLiteral(".sql");
        ASSERT_TRUE(testsupport::WriteFile(path, QByteArray("SET NAMES ") + shape.set + ";\n" + statement + ";\n"));
        const bool made = server.LoadFile(path, &why);
        EXPECT_EQ(made, shape.made) << why.toStdString();
        if (!made)
            EXPECT_TRUE(why.contains(QLatin1String("ERROR 3507"))) << why.toStdString();
        const QString judged = stmtbytes::WhyMySqlCannotMakeTrigger(statement, shape.set, sqllex::Mode(), kMySql974, false);
        EXPECT_EQ(judged.isEmpty(), shape.made) << judged.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ModesAcrossServers, ::testing::ValuesIn(Roads()), RoadName);

} // namespace
