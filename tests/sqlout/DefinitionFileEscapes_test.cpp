// Trigger and view files read with exactly the escapes their server reads (\\ \n \0 \z \'). A
// MariaDB 10.11 server writes a folder; the test plants in its files an escape the server does not
// read (\t, \r, \", \a, in a trigger's text, in a view's query, its text as typed, its definer's
// host). MariaDB started on the planted folder answers ERROR 1343 for each of them and runs the
// trigger whose file holds the five known escapes (a NUL and 0x1A in strings among them); the
// program reads each file as the server does. The folder, and the same folder read as a MySQL 5.x
// server's, saved on every road: each planted object is left out, named with why and its file, its
// text kept, its table's rows saved; the sound trigger is made and computes what its source did.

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

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using Kind = testsupport::SqlServer::Kind;

// A trigger tr_<name> of table t_<name> of database esc, made as SET NEW.a = 1 and given body, as
// its file holds it (escaped), in place of that; a trigger made whole by its client where body is
// null.
struct TriggerRow {
    const char* name;
    const char* body;
    const char* escape;  // the escape the server does not read, as the program names it; null when none
};

const TriggerRow kTriggers[] = {
    // A tab, a carriage return, a double quote and a letter read as themselves run another
    // database's DELETE; the server never ran any of it.
    {"tab", "BEGIN SET NEW.a = 1;\\tDELETE FROM keep.k; END", "\\t"},
    {"cr", "BEGIN SET NEW.a = 1;\\rDELETE FROM keep.k; END", "\\r"},
    {"dq", "BEGIN SET NEW.a = 1; DELETE FROM keep.k WHERE \\\"x\\\" = \\\"x\\\"; END", "\\\""},
    {"bell", "BEGIN SET NEW.a = 1; DELETE FROM keep.k WHERE \\a IS NULL; END", "\\a"},
    // \0 \z \' \\ \n: a NUL and 0x1A in strings, a doubled quote, a backslash, a line break.
    {"known", nullptr, nullptr},
};

// The body of tr_known as its client sends it.
const QByteArray kKnownBody = QByteArray("SET NEW.a = 1, NEW.b = CONCAT('a") + '\0' + "b', 'c\x1a" "d', 'q''r', 'x\\\\y', 'l\nm')";

// A view v_<name> of esc whose file's line key= has planted written over from (a view made whole
// where key is null).
struct ViewRow {
    const char* name;
    const char* key;
    const char* from;
    const char* planted;
    const char* escape;
};

const ViewRow kViews[] = {
    // The query's checksum is written anew, as for the text with the escape read as two bytes.
    {"query", "query", "\\'pad\\'", "\\'p\\tad\\'", "\\t"},
    {"source", "source", "\\'pad\\'", "\\'p\\tad\\'", "\\t"},
    // MariaDB escapes a definer as it does the query.
    {"host", "definer_host", "localhost", "local\\thost", "\\t"},
    {"ok", nullptr, nullptr, nullptr, nullptr},
};

QByteArray SourceScript()
{
    QByteArray sql = "SET NAMES utf8mb4;\nCREATE DATABASE keep; CREATE TABLE keep.k (v INT, a INT) ENGINE=InnoDB; "
                     "INSERT INTO keep.k VALUES (1, NULL);\nCREATE DATABASE esc;\n";
    for (const TriggerRow& row : kTriggers) {
        const QByteArray table = "esc.t_" + QByteArray(row.name);
        sql += "CREATE TABLE " + table + " (id INT, a INT, b VARBINARY(40)) ENGINE=InnoDB;\nINSERT INTO " + table
            + " (id) VALUES (1), (2);\nCREATE TRIGGER esc.tr_" + row.name + " BEFORE INSERT ON " + table + " FOR EACH ROW "
            + (row.body ? QByteArray("SET NEW.a = 1") : kKnownBody) + ";\n";
    }
    for (const ViewRow& row : kViews)
        sql += "CREATE VIEW esc.v_" + QByteArray(row.name) + " AS SELECT 'pad' AS s, 'it''s a\\\\b' AS t, id FROM esc.t_known;\n";
    return sql;
}

// Writes each row's planting over the files of esc in dataDir; false when a file is not as the
// server wrote it.
bool Plant(const QString& dataDir)
{
    const QString folder = dataDir + QStringLiteral("esc/");
    for (const TriggerRow& row : kTriggers) {
        if (!row.body)
            continue;
        const QString path = folder + QStringLiteral("t_") + QLatin1String(row.name) + QStringLiteral(".TRG");
        QByteArray file = planted::ReadBytes(path);
        const QByteArray made = "FOR EACH ROW SET NEW.a = 1'";
        if (!file.contains(made))
            return false;
        file.replace(made, "FOR EACH ROW " + QByteArray(row.body) + '\'');
        if (!testsupport::WriteFile(path, file))
            return false;
    }
    for (const ViewRow& row : kViews) {
        if (!row.key)
            continue;
        const QString path = folder + QStringLiteral("v_") + QLatin1String(row.name) + QStringLiteral(".frm");
        QByteArray file = planted::ReadBytes(path);
        const QByteArray line = QByteArray(row.key) + '=';
        const qsizetype at = file.indexOf('\n' + line);
        const qsizetype end = file.indexOf('\n', at + 1);
        const qsizetype from = file.indexOf(row.from, at);
        if (at < 0 || from < 0 || from > end)
            return false;
        file.replace(from, qstrlen(row.from), row.planted);
        // A checksum the text as read byte for byte passes: only the escape stands between the
        // file and the query.
        const QByteArray query = definitionfile::Unescaped(definitionfile::RawValue(file, "query"));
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

class DefinitionFileEscapes : public ::testing::Test {
  protected:
    // Once for both suites: they share the folders.
    static void SetUpTestSuite()
    {
        if (s_ready || !testsupport::ServerInstalled(Kind::MariaDb1011, &s_why))
            return;
        testsupport::MariaDbServer server;
        const QString script = testsupport::FreshWorkFolder(QStringLiteral("escapes-source")) + QStringLiteral("/source.sql");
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
            s_why = QStringLiteral("the folder could not be copied and planted");
            return;
        }
        s_ready = true;
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << s_why.toStdString(); }

    inline static QString s_mariaDb;
    inline static QString s_asMySql5;
    inline static QString s_knownAct;
    inline static bool s_ready = false;
    inline static QString s_why;
};

// The server started on the planted folder answers 1343 on every statement on a table whose
// trigger file holds an escape it does not read, and for a view whose file does; the program finds
// the same files unread, marks them in the Repair's look and says so above their text.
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
    for (const TriggerRow& row : kTriggers)
        acts.insert(QLatin1String(row.name), Act(oracle, row.name));
    for (const ViewRow& row : kViews) {
        QString why;
        const QString read = oracle.Query(QStringLiteral("SELECT s, t FROM esc.v_%1 LIMIT 1").arg(QLatin1String(row.name)), &why);
        reads.insert(QLatin1String(row.name), why.isEmpty() ? read.trimmed() : why);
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
        const QString unread = definitionfile::WhyTriggerFileUnread(planted::ReadBytes(s_mariaDb + QStringLiteral("esc/") + file));
        if (!row.escape) {
            EXPECT_EQ(act, s_knownAct);
            EXPECT_EQ(unread, QString());
            continue;
        }
        EXPECT_TRUE(act.contains(QLatin1String("ERROR 1343")) && act.contains(QLatin1String("'triggers'"))) << act.toStdString();
        EXPECT_EQ(unread, QStringLiteral("holds %1 in triggers=, an escape its server does not read").arg(QLatin1String(row.escape)));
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
        const QString unread = definitionfile::WhyViewFileUnread(planted::ReadBytes(path));
        repair.ReadViewDefinition(path);
        if (!row.escape) {
            EXPECT_EQ(read, QStringLiteral("pad\tit's a\\\\b"));
            EXPECT_EQ(unread, QString());
            EXPECT_FALSE(db.mapViewDamage.contains(path));
            continue;
        }
        EXPECT_TRUE(read.contains(QLatin1String("ERROR 1343")) && read.contains(QStringLiteral("'%1'").arg(QLatin1String(row.key))))
            << read.toStdString();
        EXPECT_EQ(unread, QStringLiteral("holds %1 in %2=, an escape its server does not read").arg(QLatin1String(row.escape), QLatin1String(row.key)));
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
        const auto namedWith = [&](const QString& object, const QString& file, const char* escape) {
            return std::any_of(said.cbegin(), said.cend(), [&](const QString& line) {
                return line.contains(object) && line.contains(QStringLiteral("its file %1 holds %2").arg(file, QLatin1String(escape)))
                    && line.contains(QLatin1String("its server could not read the file"));
            });
        };

        // Every trigger counted: the sound one made, each of the others left out.
        EXPECT_EQ(db.nTriggersSaved, 1) << log.toStdString();
        EXPECT_EQ(db.nTriggersNotSaved, int(std::size(kTriggers)) - 1) << log.toStdString();
        const QStringList made = target->Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'esc'"))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(made, QStringList{QStringLiteral("tr_known")});
        for (const TriggerRow& row : kTriggers) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(target->Query(QStringLiteral("SELECT COUNT(*) FROM esc.t_%1").arg(QLatin1String(row.name))), QStringLiteral("2\n"))
                << "its rows are saved as ever";
            if (!row.escape) {
                EXPECT_EQ(Act(*target, row.name), s_knownAct) << log.toStdString();
                continue;
            }
            EXPECT_EQ(Act(*target, row.name), QStringLiteral("NULL\tNULL\t1"));
            const QString trigger = QStringLiteral("tr_") + QLatin1String(row.name);
            EXPECT_TRUE(namedWith(trigger, QStringLiteral("t_%1.TRG").arg(QLatin1String(row.name)), row.escape)) << log.toStdString();
            EXPECT_TRUE(kept.contains(trigger) && kept.contains(QLatin1String("DELETE FROM keep.k"))) << kept.toStdString();
        }
        EXPECT_EQ(target->Query(QStringLiteral("SELECT COUNT(*) FROM keep.k")), QStringLiteral("1\n"));

        // A MySQL server keeps a definer as it stands: the host's escape is MariaDB's alone.
        const QStringList views = target->Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'esc'"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const ViewRow& row : kViews) {
            SCOPED_TRACE(row.name);
            const QString view = QStringLiteral("v_") + QLatin1String(row.name);
            if (!mariaDbFolder && qstrcmp(row.name, "host") == 0)
                continue;
            EXPECT_EQ(views.contains(view), !row.escape) << log.toStdString();
            if (!row.escape)
                continue;
            EXPECT_TRUE(namedWith(view, view + QStringLiteral(".frm"), row.escape)) << log.toStdString();
            EXPECT_TRUE(kept.contains(view) && kept.contains(QLatin1String("t_known"))) << kept.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, DefinitionFileEscapesOnRoads, ::testing::ValuesIn(saveroads::EveryRoad()), saveroads::RoadName);

} // namespace
