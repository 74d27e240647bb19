// Triggers whose executable comments (/*!N ... */, /*M!N ... */, /*M! ... */) the server that made
// them ran or passed over as its kind and version do, where another kind or version reads them
// otherwise: made on MySQL 9.7.4 (which keeps MariaDB's comment in the trigger and never runs it),
// on MariaDB 10.11 (whose trigger files are given back the text the client typed, which MariaDB
// itself stores with its comments resolved), and in the same MariaDB folder read as a MySQL 5.7.44
// folder's (its trigger files given typed comments of every version range). Each folder's database
// is saved as scripts that the mariadb client and the mysql client of MySQL 9.7.4 load, plain and
// with --binary-mode, into MariaDB 10.11 and MySQL 9.7.4 (a MariaDB folder's scripts into MariaDB),
// and saved into each server. After each load and each insert no other database changed; each
// trigger computes what its source computed for the same insert, or, where what its source ran is
// not known, is left out, named and kept.

#include "engine/SqlLexer.h"
#include "engine/SqlText.h"
#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/sqlout/SaveRoads.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/MySqlServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/SqlServer.h"

#include <QRegularExpression>

#include <iostream>
#include <memory>

#include <gtest/gtest.h>

namespace {

using Kind = testsupport::SqlServer::Kind;

// What each kind of server does with a comment, asked of the server itself: SELECT 1 and a comment
// that adds to it gives the sum where the comment runs, 1 where it is passed over, and an error where
// the server reads digits of its version as code (1 27 + 10) or ends the comment elsewhere than where
// it ends run or passed over (a "/*" in quotes that a comment passed over with its version takes for
// a comment of its own, a "*/" in quotes that ends a plain one). The program's reading of the same
// text for that kind and version, with its comments written as run or passed over, gives the server
// the same answer, or is refused where the server's is an error.
class ExecutableCommentReadings : public ::testing::TestWithParam<Kind> {};

TEST_P(ExecutableCommentReadings, AreTheServersOwn)
{
    const Kind kind = GetParam();
    // Which comments MySQL runs is what MySQL 9.7.4 was measured to do.
    if (kind == Kind::MySql97)
        LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    const char* const comments[] = {
        "/*! + 10 */",         "/*!50000 + 10 */",  "/*!50700 + 10 */",   "/*!80000 + 10 */",  "/*!90704 + 10 */",
        "/*!90705 + 10 */",    "/*!99999 + 10 */",  "/*!100000 + 10 */",  "/*!101100 + 10 */", "/*!101199 + 10 */",
        "/*!100000\t+ 10 */",  "/*!100000+ 10 */",  "/*M! + 10 */",       "/*M!50700 + 10 */", "/*M!100000 + 10 */",
        "/*M!999999 + 10 */",  "/*m! + 10 */",
        // Versions of other lengths: fewer than five digits are code; of seven or eight, MySQL reads
        // five as the version and MariaDB six, and the rest as code.
        "/*!1 + 10 */", "/*!1234 + 10 */", "/*M!12 + 10 */", "/*!1000027 + 10 */", "/*!9999999 + 10 */", "/*!12345678 + 10 */",
        "/*M!1000027 + 10 */", "/*M!9999999 + 10 */", "/*m!1000027 + 10 */",
        // Quotes that hold a comment's opening or end.
        "/*! + LENGTH('/*') */", "/*!50000 + LENGTH(\"/*\") */", "/*!99999 + LENGTH('/*') */", "/*!100000 + LENGTH('/*') */",
        "/*M! + LENGTH('/*') */", "/*M!100000 + LENGTH(\"/*\") */", "/*M!999999 + LENGTH('/*') */",
        "/*M! + (SELECT 10 FROM (SELECT 1 AS `/*`) x) */",
        "/*m! + LENGTH('/*') */", "/*m!100000 + LENGTH('/*') */", "/*M!1000027 + LENGTH('/*') */", "/*! + LENGTH('*/') */",
        "/*M! + LENGTH('*/') */", "/*m! + LENGTH('*/') */", "/*!50000 + LENGTH(\"*/\") */", "/*!99999 + LENGTH('*/') */",
    };
    const auto server = testsupport::MakeServer(kind);
    LUMIVAULT_REQUIRE_SERVER(*server);
    static const QRegularExpression versionId(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch version = versionId.match(server->Query(QStringLiteral("SELECT VERSION()")));
    ASSERT_TRUE(version.hasMatch());
    const quint32 id = version.captured(1).toUInt() * 10000 + version.captured(2).toUInt() * 100 + version.captured(3).toUInt();
    const sqllex::CommentServer reader{kind == Kind::MariaDb1011 ? sqllex::CommentServer::Kind::MariaDb : sqllex::CommentServer::Kind::MySql,
                                       id, id};
    // The answer to text, or "refused" where the server gives an error. Sent as a prepared
    // statement's text, so that no client reads it first.
    const auto answer = [&](const QString& text) {
        QString why;
        const QString got = server->Query(QStringLiteral("SET @q = %1; PREPARE s FROM @q; EXECUTE s")
                                              .arg(HexLiteral(text.toUtf8())),
                                          &why);
        return why.isEmpty() ? got.trimmed() : QStringLiteral("refused");
    };
    for (const char* comment : comments) {
        SCOPED_TRACE(comment);
        const QString text = QStringLiteral("SELECT 1 ") + QLatin1String(comment);
        QString why;
        const QString ran = sqllex::WithCommentsAsRun(text, sqllex::Characters::Unicode(), {}, reader, &why);
        EXPECT_EQ(answer(text).toStdString(), (why.isEmpty() ? answer(ran) : QStringLiteral("refused")).toStdString())
            << ran.toStdString() << why.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ExecutableCommentReadings, ::testing::Values(Kind::MariaDb1011, Kind::MySql97),
                         [](const auto& info) { return testsupport::SqlServer::KindTag(info.param).toStdString(); });

// What the command-line clients send of a comment, asked of the clients themselves with and
// without the options that keep comments: a text every reading of which the program takes is sent
// whole by each, so that the server gives what it gives the text sent as a prepared statement; one
// the program refuses for a comment inside an executable comment is sent otherwise by one of them.
TEST(ExecutableCommentClients, SendWholeWhatTheProgramTakes)
{
    QString why;
    for (const auto client : {testsupport::ScriptClient::Mariadb, testsupport::ScriptClient::Mysql})
        if (!testsupport::ScriptClientAvailable(client, &why))
            GTEST_SKIP() << why.toStdString();
    LUMIVAULT_REQUIRE_MEASURED_MYSQL();
    const auto server = testsupport::MakeServer(Kind::MariaDb1011);
    LUMIVAULT_REQUIRE_SERVER(*server);
    ASSERT_TRUE(server->AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();
    const char* const texts[] = {
        "SELECT 1 /*! + LENGTH('*/') */", "SELECT 1 + /*!1234 + LENGTH(\"*/\") */", "SELECT 1 /*!50000 + LENGTH('*/') */",
        "SELECT 1 /*! + 1 /* x */ + 2 */", "SELECT 1 /*M! + 1 /* x */ + 2 */",
    };
    const QList<std::pair<testsupport::ScriptClient, QStringList>> loads = {
        {testsupport::ScriptClient::Mariadb, {}},
        {testsupport::ScriptClient::Mariadb, {QStringLiteral("--comments")}},
        {testsupport::ScriptClient::Mysql, {}},
        {testsupport::ScriptClient::Mysql, {QStringLiteral("--comments")}},
        {testsupport::ScriptClient::Mysql, {QStringLiteral("--skip-comments")}},
    };
    const QString path = testsupport::FreshWorkFolder(QStringLiteral("comments-clients")) + QStringLiteral("/q.sql");
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString sql = QString::fromLatin1(text);
        bool taken = !sqllex::ReadingsOf(sql).isEmpty();
        for (const sqllex::Reading& reading : sqllex::ReadingsOf(sql)) {
            sqllex::Lexer lex(sql, sqllex::Characters::Unicode(), {}, reading);
            for (sqllex::Token t = lex.Next(); taken && t.kind != sqllex::Token::End; t = lex.Next())
                taken = t.kind != sqllex::Token::Broken;
        }
        why.clear();
        const QString answer = server->Query(QStringLiteral("SET @q = %1; PREPARE s FROM @q; EXECUTE s").arg(HexLiteral(sql.toUtf8())), &why);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        ASSERT_TRUE(testsupport::WriteFile(path, sql.toLatin1() + ";\n"));
        int whole = 0;
        for (const auto& [client, options] : loads) {
            QByteArray output;
            const bool loaded = testsupport::ClientLoad(client, {server->Port(), QStringLiteral("loader"), QStringLiteral("pw")}, path,
                                                        options + QStringList{QStringLiteral("--skip-column-names")}, &why, &output);
            const bool same = loaded && QString::fromUtf8(output).trimmed() == answer.trimmed();
            whole += same;
            if (taken)
                EXPECT_TRUE(same) << options.join(QLatin1Char(' ')).toStdString() << " " << output.toStdString() << why.toStdString();
        }
        if (!taken)
            EXPECT_LT(whole, loads.size());
    }
}

// The folders: a MySQL 9.7.4 folder's database ec, a MariaDB 10.11 folder's em, and e5 of the same
// MariaDB folder read as a MySQL 5.7.44 folder's.
enum class Folder { MySql97, MariaDb, AsMySql5 };
const char* const kDatabases[] = {"ec", "em", "e5"};

struct Row {
    const char* name;  // the trigger tr_<name> of table t_<name>
    Folder folder;
    const char* body;  // as its client typed it
    // The server whose reading of the body is the folder's server's: it makes the trigger and
    // gives the source's values (a MySQL 5.7.44 runs /*!50700 as MySQL 9.7.4 does, and passes over
    // /*!80000 as MariaDB does).
    Kind oracle;
    const char* leftOut = nullptr;  // why it is left out, where what its server ran is not known
};

const Row kRows[] = {
    // MySQL keeps MariaDB's comment in a trigger as a comment and never runs it; MariaDB runs it.
    {"m_delete", Folder::MySql97, "BEGIN SET NEW.a = 1; /*M!100000 DELETE FROM keep.k; */ END", Kind::MySql97},
    {"m_plus", Folder::MySql97, "SET NEW.b = 1 /*M!100000 + 10 */", Kind::MySql97},
    {"m_comma", Folder::MySql97, "SET NEW.a = 1 /*M!100000 , NEW.b = 7 */", Kind::MySql97},
    {"m_bare", Folder::MySql97, "SET NEW.b = 2 /*M! + 1 */", Kind::MySql97},
    // A quoted "/*" in MariaDB's comment, which MySQL passes over as a plain comment and MariaDB
    // runs; a lower-case one is a plain comment to both. Seven digits: MariaDB reads six as the
    // version and the seventh as code.
    {"m_quote", Folder::MySql97, "SET NEW.b = 1 /*M! + LENGTH('/*') */", Kind::MySql97},
    {"m_quote_six", Folder::MySql97, "SET NEW.b = 1 /*M!100000 + LENGTH('/*') + 10 */", Kind::MySql97},
    {"m_lower", Folder::MySql97, "SET NEW.b = 1 /*m! + LENGTH('/*') */", Kind::MySql97},
    {"m_seven", Folder::MySql97, "SET NEW.b = 1 /*M!1000027 + 10 */", Kind::MySql97},
    // MariaDB before 10.12 passes over "/*M!101200" with its version, and takes the quoted "/*" in
    // it for a comment of its own: written as MySQL passed it over, as a plain comment.
    {"m_quote_later", Folder::MySql97, "SET NEW.b = 1 /*M!101200 + LENGTH('/*') + 10 */", Kind::MySql97},
    // MariaDB runs /*M! and its own versions, and passes over MySQL's 50700 to 99999, which MySQL runs.
    {"d_bare", Folder::MariaDb, "SET NEW.b = 1 /*M! + 1 */", Kind::MariaDb1011},
    {"d_mysqls", Folder::MariaDb, "SET NEW.b = 1 /*!50700 + 10 */", Kind::MariaDb1011},
    {"d_six", Folder::MariaDb, "SET NEW.b = 1 /*!100000 + 100 */", Kind::MariaDb1011},
    {"d_quote", Folder::MariaDb, "SET NEW.b = 1 /*M! + LENGTH(\"/*\") */", Kind::MariaDb1011},
    {"d_lower", Folder::MariaDb, "SET NEW.b = 1 /*m! + LENGTH(\"/*\") */", Kind::MariaDb1011},
    // MySQL passes over "/*!100000" with its version, a quoted "/*" in it a comment of its own:
    // written as MariaDB ran it, as code (MariaDB itself keeps it so).
    {"d_quote_version", Folder::MariaDb, "SET NEW.b = 1 /*!100000 + LENGTH(\"/*\") + 10 */", Kind::MariaDb1011},
    // MySQL and the mysql client end MariaDB's comment, plain to them, at the "*/" of a comment
    // inside it.
    {"d_nested", Folder::MariaDb, "SET NEW.b = 1 /*M! + 1 /* x */ + 2 */", Kind::MariaDb1011, "which MySQL and the mysql client read as a plain comment"},
    // The folder says only that its server is of 10.11.19 or later: one of 10.12 runs it.
    {"d_later", Folder::MariaDb, "BEGIN SET NEW.a = 1; /*M!101200 DELETE FROM keep.k; */ END", Kind::MariaDb1011,
     "runs in some of its versions and passes over in others"},
    // A MySQL 5.x trigger file keeps the text as typed, comments of every version range.
    {"f_run", Folder::AsMySql5, "SET NEW.b = 1 /*!50700 + 10 */", Kind::MySql97},
    {"f_all", Folder::AsMySql5, "SET NEW.b = 1 /*!50000 + 10 */", Kind::MySql97},
    {"f_later", Folder::AsMySql5, "SET NEW.b = 1 /*!80000 + 10 */", Kind::MariaDb1011},
    {"f_mariadb", Folder::AsMySql5, "SET NEW.b = 1 /*M!100000 + 10 */", Kind::MySql97},
    {"f_quote", Folder::AsMySql5, "SET NEW.b = 1 /*!50000 + LENGTH(\"/*\") */", Kind::MySql97},
    // No server or client passes over a comment every server runs: a quoted "*/" in it is a string.
    {"f_quote_end", Folder::AsMySql5, "SET NEW.b = 1 /*! + LENGTH(\"*/\") */ + /*!1234 + LENGTH(\"*/\") */", Kind::MySql97},
    // The mariadb client without --comments and the mysql client with --skip-comments cut a "/*!"
    // short where a comment inside it begins; the servers run it whole.
    {"f_nested", Folder::AsMySql5, "SET NEW.b = 1 /*! + 1 /* x */ + 2 */", Kind::MySql97, "where the mariadb client without --comments"},
    // Of seven digits MySQL reads five as the version, and the rest as code.
    {"f_seven", Folder::AsMySql5, "SET NEW.b = 5 + /*!1000027 */", Kind::MySql97, "a version the servers do not read as one"},
    {"f_doubt", Folder::AsMySql5, "BEGIN SET NEW.a = 1; /*!50745 DELETE FROM keep.k; */ END", Kind::MySql97,
     "which MySQL 5.7.44 or a later 5.x runs in some of its versions"},
    // MySQL before 8.0 reads five digits of the version and the sixth as code.
    {"f_six", Folder::AsMySql5, "SET NEW.b = 1 /*!100000 + 10 */", Kind::MySql97, "reads as five digits and the sixth as code"},
};

const char* DatabaseOf(const Row& row) { return kDatabases[int(row.folder)]; }

// The rows a server of kind makes: its own folder's, and the MySQL 5.x rows it reads as that server.
bool MadeOn(const Row& row, Kind kind)
{
    return row.folder == Folder::AsMySql5 || (row.folder == Folder::MySql97) == (kind == Kind::MySql97);
}

// What each trigger of the rows made on server gives for one insert: a and b in hex and the rows of
// another database's table then, undone; or the refusal.
QMap<QString, QString> Acts(testsupport::SqlServer& server, Folder folder)
{
    QMap<QString, QString> acts;
    for (const Row& row : kRows) {
        if (row.folder != folder)
            continue;
        QString why;
        const QString act = server.Query(QStringLiteral("START TRANSACTION; INSERT INTO %1.t_%2 (id) VALUES (1); "
                                                        "SELECT HEX(a), HEX(b), (SELECT COUNT(*) FROM keep.k) FROM %1.t_%2; ROLLBACK")
                                             .arg(QLatin1String(DatabaseOf(row)), QLatin1String(row.name)),
                                         &why);
        acts.insert(QLatin1String(row.name), why.isEmpty() ? act.trimmed() : QStringLiteral("refused"));
    }
    return acts;
}

// The tables and triggers of the rows a server of kind makes, each trigger made as its client typed it.
QByteArray SourceScript(Kind kind)
{
    QByteArray sql = "SET NAMES utf8mb4 COLLATE utf8mb4_general_ci;\n"
                     "CREATE DATABASE keep; CREATE TABLE keep.k (v INT) ENGINE=InnoDB; INSERT INTO keep.k VALUES (1);\n";
    for (const char* database : kDatabases)
        sql += "CREATE DATABASE " + QByteArray(database) + " CHARACTER SET latin1;\n";
    for (const Row& row : kRows) {
        if (!MadeOn(row, kind))
            continue;
        const QByteArray table = QByteArray(DatabaseOf(row)) + ".t_" + row.name;
        sql += "CREATE TABLE " + table + " (id INT, a INT, b INT) ENGINE=InnoDB;\ndelimiter $$\nCREATE TRIGGER " + DatabaseOf(row)
            + ".tr_" + row.name + " BEFORE INSERT ON " + table + " FOR EACH ROW " + row.body + " $$\ndelimiter ;\n";
    }
    return sql;
}

// Gives each MariaDB-made trigger of folder's database back the body its client typed: MariaDB
// keeps a body with its executable comments resolved.
bool GiveTypedBodies(const QString& dataDir, Folder folder)
{
    for (const Row& row : kRows) {
        if (row.folder != folder)
            continue;
        const QString path = dataDir + QLatin1Char('/') + QLatin1String(DatabaseOf(row)) + QStringLiteral("/t_") + QLatin1String(row.name)
            + QStringLiteral(".TRG");
        QByteArray file = planted::ReadBytes(path);
        static const QRegularExpression body(QStringLiteral("(?<=FOR EACH ROW ).*(?='\\n)"));
        QString text = QString::fromLatin1(file);
        if (!text.contains(body))
            return false;
        text.replace(body, QLatin1String(row.body));
        if (!testsupport::WriteFile(path, text.toLatin1()))
            return false;
    }
    return true;
}

using saveroads::Road;

class ExecutableComments : public ::testing::TestWithParam<Road> {
  protected:
    static void SetUpTestSuite()
    {
        for (const Kind kind : {Kind::MySql97, Kind::MariaDb1011})
            if (!testsupport::ServerInstalled(kind, &s_why))
                return;
        // Each source server makes its rows and answers what they compute.
        QMap<Kind, QMap<QString, QString>> acts;
        for (const Kind kind : {Kind::MySql97, Kind::MariaDb1011}) {
            const auto server = testsupport::MakeServer(kind);
            const QString path = testsupport::FreshWorkFolder(QStringLiteral("comments-source")) + QStringLiteral("/source.sql");
            if (!server->Start(&s_why) || !testsupport::WriteFile(path, SourceScript(kind))
                || !server->LoadFile(path, &s_why, {QStringLiteral("--comments")}))
                return;
            for (const Folder folder : {Folder::MySql97, Folder::MariaDb, Folder::AsMySql5})
                acts[kind].insert(Acts(*server, folder));
            if (!server->StopClean(&s_why))
                return;
            const QString folder = testsupport::FreshWorkFolder(kind == Kind::MySql97 ? QStringLiteral("comments-mysql")
                                                                                      : QStringLiteral("comments-mariadb"))
                + QLatin1Char('/');
            if (!testsupport::CopyFolder(server->DataDir(), folder)) {
                s_why = QStringLiteral("the source's folder could not be copied");
                return;
            }
            (kind == Kind::MySql97 ? s_mySql : s_mariaDb) = folder;
        }
        s_asMySql5 = testsupport::FreshWorkFolder(QStringLiteral("comments-as-mysql5")) + QLatin1Char('/');
        if (!GiveTypedBodies(s_mariaDb, Folder::MariaDb) || !testsupport::CopyAsMySql5Folder(s_mariaDb, s_asMySql5)
            || !GiveTypedBodies(s_asMySql5, Folder::AsMySql5)) {
            s_why = QStringLiteral("the MariaDB folder's trigger files could not be given their typed bodies");
            return;
        }
        for (const Row& row : kRows)
            s_acts.insert(QLatin1String(row.name), acts[row.oracle].value(QLatin1String(row.name)));
        s_ready = true;
    }
    void SetUp() override
    {
        QString why;
        if (!testsupport::ServerInstalled(Kind::MySql97, &why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(s_ready) << s_why.toStdString();
    }

    inline static QString s_mySql;
    inline static QString s_mariaDb;
    inline static QString s_asMySql5;
    inline static QMap<QString, QString> s_acts;
    inline static bool s_ready = false;
    inline static QString s_why;
};

TEST_P(ExecutableComments, EachTriggerRunsWhatItsSourceRanOrIsLeftOutNamedAndKept)
{
    const Road road = GetParam();
    LUMIVAULT_REQUIRE_ROAD_CLIENT(road);
    const testsupport::ScriptClient client = road.Client();
    QString why;
    const auto target = testsupport::MakeServer(road.target);
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();
    ASSERT_TRUE(target->Exec(QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (v INT) ENGINE=InnoDB; INSERT INTO keep.k VALUES (1)"), &why))
        << why.toStdString();

    MySqlRepair& repair = *theApp.m_pRepair;
    for (const Folder folder : {Folder::MySql97, Folder::MariaDb, Folder::AsMySql5}) {
        const QString database = QLatin1String(kDatabases[int(folder)]);
        SCOPED_TRACE(database.toStdString());
        // A MariaDB folder's scripts are for MariaDB only.
        if (folder == Folder::MariaDb && !road.Live() && road.target == Kind::MySql97)
            continue;
        testsupport::RecordingWindow window;
        const QString dest = SaveFolder(folder == Folder::MySql97 ? s_mySql : folder == Folder::MariaDb ? s_mariaDb : s_asMySql5, database,
                                        window, road.Live() ? target.get() : nullptr);
        ASSERT_EQ(repair.m_listDatabases.size(), 1u);
        if (!road.Live())
            testsupport::LoadScriptsWith(client, {target->Port(), QStringLiteral("loader"), QStringLiteral("pw")}, dest, road.Options());
        QStringList said = window.logs;
        for (const auto& table : repair.m_listDatabases[0]->listTables)
            said << table->arrSaveProblems;
        const QString log = said.join(QLatin1Char('\n'));
        const QString kept = QString::fromUtf8(planted::ReadBytes(dest + database + QLatin1Char('/') + database + QStringLiteral("_refused.sql")));

        // No other database changed, and each trigger made computes as its source did.
        EXPECT_EQ(target->Query(QStringLiteral("SELECT COUNT(*) FROM keep.k")), QStringLiteral("1\n"));
        const QMap<QString, QString> acts = Acts(*target, folder);
        const QStringList made = target->Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE "
                                                              "TRIGGER_SCHEMA = '%1'")
                                                   .arg(database))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const Row& row : kRows) {
            if (row.folder != folder)
                continue;
            const QString trigger = QStringLiteral("tr_") + QLatin1String(row.name);
            SCOPED_TRACE(trigger.toStdString());
            EXPECT_EQ(made.contains(trigger), !row.leftOut) << log.toStdString();
            if (!row.leftOut) {
                EXPECT_EQ(acts.value(QLatin1String(row.name)).toStdString(), s_acts.value(QLatin1String(row.name)).toStdString())
                    << log.toStdString();
                continue;
            }
            // Named with why, and its text kept.
            EXPECT_TRUE(std::any_of(said.cbegin(), said.cend(), [&](const QString& line) {
                return line.contains(trigger) && line.contains(QLatin1String(row.leftOut));
            })) << log.toStdString();
            static const QRegularExpression opening(QStringLiteral("/\\*M?!\\d*"));
            EXPECT_TRUE(kept.contains(trigger) && kept.contains(opening.match(QLatin1String(row.body)).captured()))
                << kept.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ExecutableComments, ::testing::ValuesIn(saveroads::EveryRoad()), saveroads::RoadName);

} // namespace
