// Trigger and view files read as their server reads them. A MariaDB 10.11 server writes a folder;
// the test edits the bytes of its files: an escape the server does not read (\t, \r, \", \a, in a
// trigger's text, in a view's query, its text as typed, its definer's host), lists and numbers it
// reads nothing of, a first line it does not read, a NUL where it reads a line, a view without its
// query; and files it reads all the same, where the program read otherwise (a trigger's text over a
// line break, SQL modes in the line a bug once wrote, numbers read up to the first byte that is no
// digit, a view's definer without its user). MariaDB started on the edited folder answers each
// (its refusal, or what the trigger computes and the view is), and the program reads each file as
// it does. The folder, and the same folder read as a MySQL 5.x server's, saved on every road: each
// object of a file its server could not read is left out, named with why and its file, its text
// kept, its table's rows saved; every other is made and does what its source did.

#include "engine/DefinitionFile.h"
#include "sqlout/ServerText.h"
#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/sqlout/SaveRoads.h"
#include "tests/support/MySqlClient.h"
#include "tests/support/MySqlServer.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"
#include "tests/support/SqlServer.h"

#include <QCryptographicHash>
#include <QDir>

#include <algorithm>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;
using Kind = testsupport::SqlServer::Kind;

// A trigger tr_<name> of table t_<name> of database esc, made BEFORE INSERT as its client sent
// made (SET NEW.a = 1 where null) under mode, and its file edited: from replaced by to (none where
// from is empty).
struct TriggerRow {
    const char* name;
    std::string_view from;
    std::string_view to;
    const char* unread;  // why MariaDB reads nothing of the file; null where it reads it
    // The server's answer to an insert into the table: its refusal, or what the row then holds (a,
    // HEX(b), the rows of another database's table); null for the row whose answer the unedited
    // folder gives.
    const char* answer;
    // Why a MySQL 5.x folder's file is left out where some of its readers may read it (which
    // left out on that doubt); null where its readers read it as MariaDB does.
    const char* unreadMySql5 = nullptr;
    const char* made = nullptr;
    const char* mode = nullptr;
};

constexpr std::string_view kMade = "FOR EACH ROW SET NEW.a = 1'";

const TriggerRow kTriggers[] = {
    // A tab, a carriage return, a double quote and a letter read as themselves run another
    // database's DELETE; the server never ran any of it.
    {"tab", kMade, "FOR EACH ROW BEGIN SET NEW.a = 1;\\tDELETE FROM keep.k; END'", "holds \\t in triggers=, an escape its server does not read",
     "Error while parsing parameter 'triggers'"},
    {"cr", kMade, "FOR EACH ROW BEGIN SET NEW.a = 1;\\rDELETE FROM keep.k; END'", "holds \\r in triggers=, an escape its server does not read",
     "Error while parsing parameter 'triggers'"},
    {"dq", kMade, "FOR EACH ROW BEGIN SET NEW.a = 1; DELETE FROM keep.k WHERE \\\"x\\\" = \\\"x\\\"; END'",
     "holds \\\" in triggers=, an escape its server does not read", "Error while parsing parameter 'triggers'"},
    {"bell", kMade, "FOR EACH ROW BEGIN SET NEW.a = 1; DELETE FROM keep.k WHERE \\a IS NULL; END'",
     "holds \\a in triggers=, an escape its server does not read", "Error while parsing parameter 'triggers'"},
    // \0 \z \' \\ \n: a NUL and 0x1A in strings, a doubled quote, a backslash, a line break.
    {"known", {}, {}, nullptr, nullptr},
    // Lists and numbers it reads none of, a first line it does not read, a NUL where it reads a
    // line. MySQL before 5.7 knows no created=, and stops before a line that follows its sixth key.
    {"modes", "\nsql_modes=", "\nsql_modes=x", "holds text other than numbers parted by blanks in sql_modes=, which its server does not read",
     "Error while parsing parameter 'sql_modes'"},
    {"created", "\ncreated=", "\ncreated=100000", "holds a number of more than 20 digits in created=, which its server does not read",
     "Error while parsing parameter 'created'", "holds a number of more than 20 digits in created=, which MySQL 5.7 does not read"},
    {"header", "TYPE=TRIGGERS\n", "TYPE=TRIGGERS\r\n", "does not begin with the line TYPE=TRIGGERS, which its server reads first",
     "ERROR 1341"},
    {"type", "TYPE=TRIGGERS\n", "TYPE=VIEW\n", "does not begin with the line TYPE=TRIGGERS, which its server reads first", "ERROR 1347"},
    {"nodefiner", "\ndefiners='root@localhost'\n", "\ndefiners=\n", "holds no list item in definers=, which its server does not read",
     "Error while parsing parameter 'definers'"},
    {"blank", "\ndefiners='root@localhost'\n", "\ndefiners='root@localhost' \n",
     "holds a blank after its last list item in definers=, which its server does not read", "Error while parsing parameter 'definers'"},
    {"crlist", "\nclient_cs_names='utf8mb4'\n", "\nclient_cs_names='utf8mb4'\r\n",
     "holds a carriage return outside the quotes of its list items in client_cs_names=, which its server does not read",
     "Error while parsing parameter 'client_cs_names'"},
    {"nul", "\ncreated=", "\nnote=a\0b\ncreated="sv, "holds a NUL byte in note=, which ends its server's reading of the line", "ERROR 1344",
     "holds a NUL byte in note=, which ends MySQL 5.7's reading of the line"},
    // Read all the same: a trigger's text over a line break, SQL modes in the line a bug once
    // wrote, more definers than triggers, and (by MariaDB) the character sets named in some of
    // their lists, the others taken from the session.
    {"spanning", kMade, "FOR EACH ROW SET NEW.a =\n1'", nullptr, "1\tNULL\t1"},
    {"hook", "\nsql_modes=", "\nsql_modes____=", nullptr, "NULL\t7879\t1", nullptr, "SET NEW.b = 'x' || 'y'", "PIPES_AS_CONCAT"},
    {"longer", "\ndefiners='root@localhost'\n", "\ndefiners='root@localhost' 'x@y'\n", nullptr, "1\tNULL\t1"},
    {"collations", "\ndb_cl_names=", "\nx_db_cl_names=", nullptr, "1\tNULL\t1",
     "names character sets in some of client_cs_names=, connection_cl_names= and db_cl_names= but not in all, which MySQL 5.7 reads as a "
     "damaged file"},
};

// The body of tr_known as its client sends it.
const QByteArray kKnownBody = QByteArray("SET NEW.a = 1, NEW.b = CONCAT('a") + '\0' + "b', 'c\x1a" "d', 'q''r', 'x\\\\y', 'l\nm')";

// A view v_<name> of esc whose file has from replaced by to (a view made whole where from is
// empty), its checksum written anew for the query as the program reads it.
struct ViewRow {
    const char* name;
    std::string_view from;
    std::string_view to;
    const char* unread;
    // The server's answer: its refusal, or the view's SQL SECURITY, check option and algorithm.
    const char* answer;
    const char* unreadMySql5 = nullptr;
};

const ViewRow kViews[] = {
    // MariaDB escapes a definer as it does the query; a MySQL 5.x server keeps it as it stands.
    {"query", "\nquery=select \\'pad\\'", "\nquery=select \\'p\\tad\\'", "holds \\t in query=, an escape its server does not read",
     "Error while parsing parameter 'query'"},
    {"source", "\nsource=SELECT \\'pad\\'", "\nsource=SELECT \\'p\\tad\\'", "holds \\t in source=, an escape its server does not read",
     "Error while parsing parameter 'source'"},
    {"host", "\ndefiner_host=localhost", "\ndefiner_host=local\\thost", "holds \\t in definer_host=, an escape its server does not read",
     "Error while parsing parameter 'definer_host'", "holds \\t in definer_host=, an escape MariaDB does not read"},
    {"ok", {}, {}, nullptr, "DEFINER\tNONE\tUNDEFINED"},
    // A first line it does not read, a timestamp of twenty bytes, an empty query.
    {"header", "TYPE=VIEW\n", "TYPE=VIEW\r\n", "does not begin with the line TYPE=VIEW, which its server reads first", "ERROR 1033"},
    {"stamp", "\ntimestamp=", "\ntimestamp=1", "holds a value of other than 19 bytes in timestamp=, which its server does not read",
     "Error while parsing parameter 'timestamp'"},
    {"empty", "\nquery=", "\nquery=\nx=", "holds an empty query=, which its server reads as no query", "ERROR 1065"},
    // Numbers read up to the first byte that is no digit, and a definer without its user, whose
    // view runs as the account that reads it.
    {"invoker", "\nsuid=2", "\nsuid=x", nullptr, "INVOKER\tNONE\tUNDEFINED"},
    {"check", "\nwith_check_option=0", "\nwith_check_option=1x", nullptr, "DEFINER\tLOCAL\tUNDEFINED"},
    {"temptable", "\nalgorithm=0", "\nalgorithm=2x", nullptr, "DEFINER\tNONE\tTEMPTABLE"},
    {"nouser", "\ndefiner_user=", "\nx_definer_user=", nullptr, "DEFINER\tNONE\tUNDEFINED"},
    // Last: the server that opens a view file without its query stops.
    {"noquery", "\nquery=", "\nx_query=", "holds no query=, the view's text its server reads", "ERROR 2013"},
};

QByteArray SourceScript()
{
    QByteArray sql = "SET NAMES utf8mb4;\nCREATE DATABASE keep; CREATE TABLE keep.k (v INT, a INT) ENGINE=InnoDB; "
                     "INSERT INTO keep.k VALUES (1, NULL);\nCREATE DATABASE esc;\n";
    for (const TriggerRow& row : kTriggers) {
        const QByteArray table = "esc.t_" + QByteArray(row.name);
        sql += "CREATE TABLE " + table + " (id INT, a INT, b VARBINARY(40)) ENGINE=InnoDB;\nINSERT INTO " + table + " (id) VALUES (1), (2);\n";
        if (row.mode)
            sql += "SET sql_mode = '" + QByteArray(row.mode) + "';\n";
        sql += "CREATE TRIGGER esc.tr_" + QByteArray(row.name) + " BEFORE INSERT ON " + table + " FOR EACH ROW "
            + (!row.answer ? kKnownBody : QByteArray(row.made ? row.made : "SET NEW.a = 1")) + ";\nSET sql_mode = DEFAULT;\n";
    }
    for (const ViewRow& row : kViews)
        sql += "CREATE VIEW esc.v_" + QByteArray(row.name) + " AS SELECT 'pad' AS s, 'it''s a\\\\b' AS t, id FROM esc.t_known;\n";
    // A view of a table whose trigger file the server cannot read.
    return sql + "CREATE VIEW esc.over_modes AS SELECT id FROM esc.t_modes;\n";
}

// Writes each row's edit over the files of esc in dataDir; false when a file is not as the server
// wrote it.
bool Plant(const QString& dataDir)
{
    const QString folder = dataDir + QStringLiteral("esc/");
    const auto edit = [](const QString& path, std::string_view from, std::string_view to, QByteArray* file) {
        *file = planted::ReadBytes(path);
        const QByteArray what(from.data(), from.size());
        if (!file->contains(what))
            return false;
        file->replace(file->indexOf(what), what.size(), QByteArray(to.data(), to.size()));
        return true;
    };
    for (const TriggerRow& row : kTriggers) {
        QByteArray file;
        const QString path = folder + QStringLiteral("t_") + QLatin1String(row.name) + QStringLiteral(".TRG");
        if (!row.from.empty() && (!edit(path, row.from, row.to, &file) || !testsupport::WriteFile(path, file)))
            return false;
    }
    for (const ViewRow& row : kViews) {
        QByteArray file;
        const QString path = folder + QStringLiteral("v_") + QLatin1String(row.name) + QStringLiteral(".frm");
        if (row.from.empty())
            continue;
        if (!edit(path, row.from, row.to, &file))
            return false;
        // A checksum the text as read byte for byte passes: only the edit stands between the file
        // and the query.
        const QByteArray query = definitionfile::Unescaped(definitionfile::RawValue(file, "query", definitionfile::Reader::MariaDb));
        const qsizetype md5 = file.indexOf("\nmd5=") + 5;
        file.replace(md5, 32, QCryptographicHash::hash(query, QCryptographicHash::Md5).toHex());
        if (!testsupport::WriteFile(path, file))
            return false;
    }
    return true;
}

// What an insert into t_<name> gives, undone: a, b and the rows of another database's table then;
// or the server's refusal.
QString Act(testsupport::SqlServer& server, const char* name)
{
    QString why;
    const QString act = server.Query(QStringLiteral("START TRANSACTION; INSERT INTO esc.t_%1 (id) VALUES (9); SELECT a, HEX(b), "
                                                    "(SELECT COUNT(*) FROM keep.k) FROM esc.t_%1 WHERE id = 9; ROLLBACK")
                                         .arg(QLatin1String(name)),
                                     &why);
    return why.isEmpty() ? act.trimmed() : QStringLiteral("refused: ") + why;
}

// The SQL SECURITY, check option and algorithm of view v_<name>, as the server shows them.
QString Shape(testsupport::SqlServer& server, const char* name)
{
    const QString view = QStringLiteral("v_") + QLatin1String(name);
    const QString kept = server.Query(QStringLiteral("SELECT SECURITY_TYPE, CHECK_OPTION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = "
                                                     "'esc' AND TABLE_NAME = '%1'")
                                          .arg(view))
                             .trimmed();
    const QString create = server.Query(QStringLiteral("SHOW CREATE VIEW esc.") + view);
    const qsizetype at = create.indexOf(QLatin1String("ALGORITHM="));
    return kept + QLatin1Char('\t') + (at < 0 ? QString() : create.mid(at + 10).section(QLatin1Char(' '), 0, 0));
}

class DefinitionFileEscapes : public ::testing::Test {
  protected:
    // Once for both suites: they share the folders.
    static void SetUpTestSuite()
    {
        if (s_ready || !testsupport::ServerInstalled(Kind::MariaDb1011, &s_why))
            return;
        testsupport::MariaDbServer server;
        s_source = testsupport::FreshWorkFolder(QStringLiteral("escapes-source"));
        const QString script = s_source + QStringLiteral("/source.sql");
        // A NUL reaches the server only through a client in binary mode.
        if (!server.Start(&s_why) || !testsupport::WriteFile(script, SourceScript())
            || !server.LoadFile(script, &s_why, {QStringLiteral("--binary-mode")}))
            return;
        s_knownAct = Act(server, "known");
        if (!server.StopClean(&s_why))
            return;
        s_mariaDb = testsupport::FreshWorkFolder(QStringLiteral("escapes-mariadb")) + QLatin1Char('/');
        s_asMySql5 = testsupport::FreshWorkFolder(QStringLiteral("escapes-as-mysql5")) + QLatin1Char('/');
        if (!testsupport::CopyFolder(server.DataDir(), s_mariaDb) || !Plant(s_mariaDb)
            || !testsupport::CopyAsMySql5Folder(s_mariaDb, s_asMySql5)) {
            s_why = QStringLiteral("the folder could not be copied and edited");
            return;
        }
        s_ready = true;
    }
    // The folders go with a suite that passed (the other suite makes them anew); a failed one's
    // stay to be looked at.
    static void TearDownTestSuite()
    {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (!s_ready || !suite || suite->Failed())
            return;
        for (const QString& folder : {s_source, s_mariaDb, s_asMySql5})
            QDir(folder).removeRecursively();
        s_ready = false;
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << s_why.toStdString(); }

    // What the row's insert gives where its trigger runs as its source ran it.
    static QString Made(const TriggerRow& row) { return row.answer ? QString::fromUtf8(row.answer) : s_knownAct; }

    inline static QString s_source;
    inline static QString s_mariaDb;
    inline static QString s_asMySql5;
    inline static QString s_knownAct;
    inline static bool s_ready = false;
    inline static QString s_why;
};

// The server started on the edited folder refuses every statement on a table whose trigger file it
// reads nothing of, and every read of a view whose file it reads nothing of; it runs every other
// trigger and view as the row says. The program finds the same files unread, marks them in the
// Repair's look and says so above their text.
TEST_F(DefinitionFileEscapes, TheServerReadsNoFileWithAnEscapeItDoesNotKnowAndTheProgramAgrees)
{
    const QString oracleFolder = testsupport::FreshWorkFolder(QStringLiteral("escapes-oracle")) + QLatin1Char('/');
    ASSERT_TRUE(testsupport::CopyFolder(s_mariaDb, oracleFolder));
    testsupport::MariaDbServer oracle;
    oracle.SetDataFolder(oracleFolder);
    LUMIVAULT_REQUIRE_MARIADB(oracle);
    // Before the program reads the same folder: its engine is the one every test shares.
    QMap<QString, QString> acts;
    QMap<QString, QString> reads;
    QMap<QString, QString> shapes;
    for (const TriggerRow& row : kTriggers)
        acts.insert(QLatin1String(row.name), Act(oracle, row.name));
    // A view of a table whose trigger file the server cannot read answers as the table does.
    QString overModes;
    oracle.Query(QStringLiteral("SELECT COUNT(*) FROM esc.over_modes"), &overModes);
    EXPECT_TRUE(overModes.contains(QLatin1String("Error while parsing parameter 'sql_modes'"))) << overModes.toStdString();
    for (const ViewRow& row : kViews) {
        QString why;
        const QString read = oracle.Query(QStringLiteral("SELECT s, t FROM esc.v_%1 LIMIT 1").arg(QLatin1String(row.name)), &why);
        reads.insert(QLatin1String(row.name), why.isEmpty() ? read.trimmed() : why);
        if (why.isEmpty())
            shapes.insert(QLatin1String(row.name), Shape(oracle, row.name));
    }

    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::ReadFolderDefinitions(s_mariaDb, {QStringLiteral("esc")});
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    MySqlInfo& db = *repair.m_listDatabases[0];
    repair.CheckViewFiles(&db);
    for (const TriggerRow& row : kTriggers) {
        SCOPED_TRACE(row.name);
        const QString file = QStringLiteral("t_%1.TRG").arg(QLatin1String(row.name));
        const QString act = acts.value(QLatin1String(row.name));
        const QString unread =
            definitionfile::WhyTriggerFileUnread(planted::ReadBytes(s_mariaDb + QStringLiteral("esc/") + file), definitionfile::Reader::MariaDb);
        if (!row.unread) {
            EXPECT_EQ(act, Made(row));
            EXPECT_EQ(unread, QString());
            continue;
        }
        EXPECT_TRUE(act.startsWith(QLatin1String("refused: ")) && act.contains(QLatin1String(row.answer))) << act.toStdString();
        EXPECT_EQ(unread, QString::fromUtf8(row.unread));
        // The Repair's look marks the table, whose triggers every save leaves out.
        const TableInformation* table = nullptr;
        for (const auto& t : db.listTables)
            if (t->strName == QStringLiteral("t_") + QLatin1String(row.name))
                table = t.get();
        ASSERT_TRUE(table);
        EXPECT_TRUE(std::any_of(table->arrFileProblems.cbegin(), table->arrFileProblems.cend(), [&](const TableInformation::FileProblem& p) {
            return p.reason.startsWith(QStringLiteral("its triggers are left out: its file ") + file + QLatin1Char(' ') + unread);
        }));
    }
    for (const ViewRow& row : kViews) {
        SCOPED_TRACE(row.name);
        const QString path = s_mariaDb + QStringLiteral("esc/v_%1.frm").arg(QLatin1String(row.name));
        const QString read = reads.value(QLatin1String(row.name));
        const QString unread = definitionfile::WhyViewFileUnread(planted::ReadBytes(path), definitionfile::Reader::MariaDb);
        repair.ReadViewDefinition(path);
        if (!row.unread) {
            EXPECT_EQ(read, QStringLiteral("pad\tit's a\\\\b"));
            EXPECT_EQ(shapes.value(QLatin1String(row.name)), QString::fromUtf8(row.answer));
            EXPECT_EQ(unread, QString());
            EXPECT_FALSE(db.mapViewDamage.contains(path));
            continue;
        }
        EXPECT_TRUE(read.contains(QLatin1String(row.answer))) << read.toStdString();
        EXPECT_EQ(unread, QString::fromUtf8(row.unread));
        ASSERT_TRUE(db.mapViewDamage.contains(path));
        EXPECT_EQ(db.mapViewDamage.value(path).check, ViewTextCheck::Fails);
        EXPECT_TRUE(repair.m_strDefinitionText.startsWith(QStringLiteral("-- Damaged: its file v_%1.frm %2").arg(QLatin1String(row.name), unread)))
            << repair.m_strDefinitionText.toStdString();
    }
}

// What the save into a server sends of a trigger whose string holds a NUL, which the connection
// would end the statement at: the escape the server reads as that byte, where the mode reads
// escapes; a backslash before a NUL escapes it, one that is a character's later byte does not.
TEST(NulsSentToAServer, AreWrittenAsTheEscapeTheServerReadsAsTheSameByte)
{
    const QChar nul(0);
    const struct {
        QString text;
        const char* charset;
        bool noBackslashEscapes;
        QString sent;  // null: left out
    } cases[] = {
        {QStringLiteral("SET @a = 'a%1b', @b = \"%1\"").arg(nul), "utf8mb4", false, QStringLiteral("SET @a = 'a\\0b', @b = \"\\0\"")},
        {QStringLiteral("SET @a = 'a\\%1b'").arg(nul), "utf8mb4", false, QStringLiteral("SET @a = 'a\\0b'")},
        {QStringLiteral("SET @a = 'a\\\\%1'").arg(nul), "utf8mb4", false, QStringLiteral("SET @a = 'a\\\\\\0'")},
        {QStringLiteral("SET @a = '\x95\\%1'").arg(nul), "sjis", false, QStringLiteral("SET @a = '\x95\\\\0'")},
        {QStringLiteral("SET @a = 'a\\tb'"), "utf8mb4", true, QStringLiteral("SET @a = 'a\\tb'")},
        {QStringLiteral("SET @a = 'a%1b'").arg(nul), "utf8mb4", true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        sqllex::Mode mode;
        mode.backslashEscapes = !c.noBackslashEscapes;
        QString why;
        const QString sent = servertext::WithNulsEscaped(c.text, sqllex::Characters::Bytes(c.charset), mode, &why);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(why.isEmpty(), !c.sent.isNull()) << why.toStdString();
    }
}

using saveroads::Road;

class DefinitionFileEscapesOnRoads : public DefinitionFileEscapes, public ::testing::WithParamInterface<Road> {};

TEST_P(DefinitionFileEscapesOnRoads, WhatTheServerCouldNotReadIsLeftOutNamedAndKeptAndTheRestIsMadeAsItRan)
{
    const Road road = GetParam();
    LUMIVAULT_REQUIRE_ROAD_CLIENT(road);
    const testsupport::ScriptClient client = road.Client();
    QString why;
    const auto target = testsupport::MakeServer(road.target);
    LUMIVAULT_REQUIRE_SERVER(*target);
    ASSERT_TRUE(target->AddAccount(QStringLiteral("loader"), QStringLiteral("pw"), &why)) << why.toStdString();
    ASSERT_TRUE(target->Exec(QStringLiteral("CREATE DATABASE keep; CREATE TABLE keep.k (v INT, a INT) ENGINE=InnoDB; "
                                            "INSERT INTO keep.k VALUES (1, NULL)"),
                             &why))
        << why.toStdString();

    MySqlRepair& repair = *theApp.m_pRepair;
    for (const bool mariaDbFolder : {true, false}) {
        SCOPED_TRACE(mariaDbFolder ? "MariaDB folder" : "read as a MySQL 5.x folder");
        // A MariaDB folder's scripts are for MariaDB only.
        if (mariaDbFolder && !road.Live() && road.target == Kind::MySql97)
            continue;
        ASSERT_TRUE(target->Exec(QStringLiteral("DROP DATABASE IF EXISTS esc"), &why)) << why.toStdString();
        testsupport::RecordingWindow window;
        const QString dest = SaveFolder(mariaDbFolder ? s_mariaDb : s_asMySql5, QStringLiteral("esc"), window,
                                        road.Live() ? target.get() : nullptr);
        ASSERT_EQ(repair.m_listDatabases.size(), 1u);
        const MySqlInfo& db = *repair.m_listDatabases[0];
        if (!road.Live())
            testsupport::LoadScriptsWith(client, {target->Port(), QStringLiteral("loader"), QStringLiteral("pw")}, dest, road.Options());
        QStringList said = window.logs;
        for (const auto& table : db.listTables)
            said << table->arrSaveProblems;
        for (const auto& [name, reason] : db.listViewsNotSaved)
            said << QStringLiteral("view %1 %2").arg(name, reason);
        const QString log = said.join(QLatin1Char('\n'));
        const QString kept = QString::fromUtf8(planted::ReadBytes(dest + QStringLiteral("esc/esc_refused.sql")));
        // Why the folder's reader reads nothing of a file, and whether all its readers are sure of
        // it; null where it reads the file.
        const auto unread = [&](const char* mariaDb, const char* mySql5) -> std::pair<const char*, bool> {
            if (mariaDbFolder || !mySql5)
                return {mariaDb, true};
            return {mySql5, false};
        };
        const auto namedWith = [&](const QString& object, const QString& file, std::pair<const char*, bool> why) {
            return std::any_of(said.cbegin(), said.cend(), [&](const QString& line) {
                return line.contains(object) && line.contains(QStringLiteral("its file %1 %2: ").arg(file, QString::fromUtf8(why.first)))
                    && line.contains(why.second ? QLatin1String("its server could not read the file")
                                                : QLatin1String("not every server of its kind reads the file"));
            });
        };

        // Every trigger counted: each the server read made and run as its source ran it, each of
        // the others left out.
        QStringList expected;
        int leftOut = 0;
        for (const TriggerRow& row : kTriggers) {
            if (unread(row.unread, row.unreadMySql5).first)
                ++leftOut;
            else
                expected << QStringLiteral("tr_") + QLatin1String(row.name);
        }
        EXPECT_EQ(db.nTriggersSaved, int(expected.size())) << log.toStdString();
        EXPECT_EQ(db.nTriggersNotSaved, leftOut) << log.toStdString();
        QStringList made = target->Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'esc'"))
                               .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        made.sort();
        expected.sort();
        EXPECT_EQ(made, expected);
        for (const TriggerRow& row : kTriggers) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(target->Query(QStringLiteral("SELECT COUNT(*) FROM esc.t_%1").arg(QLatin1String(row.name))), QStringLiteral("2\n"))
                << "its rows are saved as ever";
            const auto why = unread(row.unread, row.unreadMySql5);
            if (!why.first) {
                EXPECT_EQ(Act(*target, row.name), Made(row)) << log.toStdString();
                continue;
            }
            EXPECT_EQ(Act(*target, row.name), QStringLiteral("NULL\tNULL\t1"));
            const QString trigger = QStringLiteral("tr_") + QLatin1String(row.name);
            EXPECT_TRUE(namedWith(trigger, QStringLiteral("t_%1.TRG").arg(QLatin1String(row.name)), why)) << log.toStdString();
            EXPECT_TRUE(kept.contains(trigger) && kept.contains(QLatin1String("FOR EACH ROW"))) << kept.toStdString();
        }
        EXPECT_EQ(target->Query(QStringLiteral("SELECT COUNT(*) FROM keep.k")), QStringLiteral("1\n"));
        // A view of a table whose triggers are left out reads the rows saved of it.
        EXPECT_EQ(target->Query(QStringLiteral("SELECT COUNT(*) FROM esc.over_modes")), QStringLiteral("2\n"));

        const QStringList views = target->Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'esc'"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const ViewRow& row : kViews) {
            SCOPED_TRACE(row.name);
            const QString view = QStringLiteral("v_") + QLatin1String(row.name);
            const auto why = unread(row.unread, row.unreadMySql5);
            EXPECT_EQ(views.contains(view), !why.first) << log.toStdString();
            if (!why.first) {
                EXPECT_EQ(Shape(*target, row.name), QString::fromUtf8(row.answer));
                continue;
            }
            EXPECT_TRUE(namedWith(view, view + QStringLiteral(".frm"), why)) << log.toStdString();
            EXPECT_TRUE(kept.contains(view) && kept.contains(QLatin1String("t_known"))) << kept.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, DefinitionFileEscapesOnRoads, ::testing::ValuesIn(saveroads::EveryRoad()), saveroads::RoadName);

} // namespace
