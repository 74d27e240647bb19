// Triggers as their servers keep them, whatever character set the client that made them sent:
// a trigger file keeps each statement in its client's set and names it (MariaDB and MySQL 5.x),
// and the MySQL 8.0 dictionary keeps the statement as written beside a display copy whose string
// escapes the server has undone. Saved as scripts that the command-line client loads, and saved
// into a running server, each trigger gives the row it gave on its own server.

#include "sqlout/ScriptText.h"
#include "tests/review_roundtrip/RoundTripHarness.h"
#include "tests/sqlout/MySql8Save.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/sqlout/ScriptTestSupport.h"
#include "tests/support/QtPrint.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"

#include <QDirIterator>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

struct ClientTrigger {
    const char* charset;  // of the client that sends the statement, and of column c
    QByteArray body;      // in that character set
};

// Each literal ends in a character whose last byte is 0x5C where the set has one (sjis ソ 表,
// gbk 乗): a reader that takes the text for UTF-8 sees a backslash before the closing quote.
const ClientTrigger kTriggers[] = {
    {"latin1", "SET NEW.b = CONCAT('caf\xe9 \xd8 ', NEW.b), NEW.c = CONCAT('\xe9t\xe9 ', NEW.c)"},
    {"sjis", "SET NEW.b = CONCAT('\x83\x5c\\\\', NEW.b, '\x95\x5c'), NEW.c = CONCAT('\x83\x5c', NEW.c, '\x83\x5c\\\\')"},
    {"gbk", "SET NEW.b = CONCAT('\xd6\xd0\xce\xc4 ', NEW.b, '\x81\x5c'), NEW.c = CONCAT(NEW.c, '\x81\x5c')"},
    // Characters the set has in two forms: a backslash is 0x5C in an sjis column, which the
    // server's conversion of U+005C writes as 0x815F, and cp932 keeps NEC's 0x8790 beside 0x81E0.
    {"cp932", "SET NEW.c = CONCAT('\x87\x90', NEW.c)"},
};

// A file of statements as a client of charset sends it: the bytes of that set.
struct SentFile {
    QByteArray bytes;
    QString charset;
};

// A private server that holds what sql makes, then what each client sent, stopped cleanly once
// acts has read from it what its triggers give (*given); null with *why when a step failed.
testsupport::MariaDbServer* MakeSource(const QString& sql, const QList<SentFile>& sent,
                                       const std::function<QString(testsupport::MariaDbServer&)>& acts, QString* given, QString* why)
{
    if (!testsupport::MariaDbServer::Installed(why))
        return nullptr;
    auto server = std::make_unique<testsupport::MariaDbServer>();
    if (!server->Start(why) || !server->Exec(sql, why))
        return nullptr;
    for (const SentFile& file : sent) {
        const QString path = testsupport::FreshWorkFolder(QStringLiteral("sent")) + QStringLiteral("/statements.sql");
        if (!testsupport::WriteFile(path, file.bytes)
            || !server->LoadFile(path, why, {QStringLiteral("--comments"), QStringLiteral("--default-character-set=") + file.charset}))
            return nullptr;
    }
    *given = acts(*server);
    return server->StopClean(why) ? server.release() : nullptr;
}

// What each trigger gives a row: the row's bytes, then undone.
QString Acts(testsupport::MariaDbServer& server)
{
    QString acts;
    for (const ClientTrigger& t : kTriggers)
        acts += server.Query(QStringLiteral("START TRANSACTION; INSERT INTO tc.t_%1 (a, b, c) VALUES (1, 'x', 'y'); "
                                            "SELECT a, HEX(b), HEX(c) FROM tc.t_%1; ROLLBACK")
                                 .arg(QLatin1String(t.charset)));
    return acts;
}

class ClientCharsetTriggers : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        QString sql = QStringLiteral("CREATE DATABASE tc;\n");
        for (const ClientTrigger& t : kTriggers)
            sql += QStringLiteral("CREATE TABLE tc.t_%1 (a INT, b VARCHAR(60) CHARSET utf8mb4, c VARCHAR(60) CHARSET %1);\n")
                       .arg(QLatin1String(t.charset));
        // Each statement goes as its client sends it: the bytes of the client's character set.
        QList<SentFile> sent;
        for (const ClientTrigger& t : kTriggers)
            sent.append({"USE tc;\nCREATE TRIGGER tr_" + QByteArray(t.charset) + " BEFORE INSERT ON t_" + QByteArray(t.charset)
                             + " FOR EACH ROW " + t.body + ";\n",
                         QLatin1String(t.charset)});
        s_original = MakeSource(sql, sent, Acts, &s_acts, &s_why);
        s_ready = s_original != nullptr;
    }
    static void TearDownTestSuite()
    {
        delete s_original;
        s_original = nullptr;
    }
    void SetUp() override
    {
        QString why;
        if (!testsupport::MariaDbServer::Installed(&why))
            FAIL() << why.toStdString();
        ASSERT_TRUE(s_ready) << s_why.toStdString();
    }

    static void ExpectTriggersAct(testsupport::MariaDbServer& restored, const reviewrt::RecoveryRun& run)
    {
        EXPECT_TRUE(run.window.log.filter(QStringLiteral("left out")).isEmpty()) << run.window.log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Acts(restored), s_acts);
    }

    inline static testsupport::MariaDbServer* s_original = nullptr;
    inline static bool s_ready = false;
    inline static QString s_why;
    inline static QString s_acts;
};

// The source server read every literal in its client's set: no character became "?" there, so
// the rows below show what a restored trigger must give.
TEST_F(ClientCharsetTriggers, EachTriggerActedOnItsOwnServer)
{
    EXPECT_EQ(s_acts, QStringLiteral("1\t636166C3A920C3982078\tE974E92079\n"
                                     "1\tE382BD5C78E8A1A8\t835C79835C5C\n"
                                     "1\tE4B8ADE696872078E4B997\t79815C\n"
                                     "1\t78\t879079\n"));
}

TEST_F(ClientCharsetTriggers, ScriptsLoadedByTheClientGiveTheSameRows)
{
    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    reviewrt::RecoveryRun run;
    reviewrt::RecoverAsScripts(s_original->DataDir(), {QStringLiteral("tc")}, run);
    QString why;
    ASSERT_TRUE(reviewrt::LoadScripts(restored, run, &why)) << why.toStdString();
    ExpectTriggersAct(restored, run);
}

TEST_F(ClientCharsetTriggers, TheSaveIntoARunningServerGivesTheSameRows)
{
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    reviewrt::RecoveryRun run;
    QString why;
    ASSERT_TRUE(reviewrt::RecoverIntoServer(s_original->DataDir(), {QStringLiteral("tc")}, target, run, &why)) << why.toStdString();
    ExpectTriggersAct(target, run);
}

// Triggers whose expressions combine only literals, each made through a client of its set (and
// under NO_BACKSLASH_ESCAPES where noted): every literal without an introducer is of that set, so
// an expression gives the bytes of the set's own reading of them, whichever column takes it.
struct LiteralTrigger {
    const char* charset;
    bool noBackslashEscapes;
    QByteArray expression;  // in the client's set
};

const LiteralTrigger kLiteralTriggers[] = {
    // latin1 é is one byte: written as utf8mb4 it would be two, and HEX('é') C3A9.
    {"latin1", false, "CONCAT('caf\xe9', LENGTH('\xe9'), HEX('\xe9'), REPLACE('x\xe9y', 'x', 'z'))"},
    // A backslash escape beside plain strings: the server converts 0x5C of a utf8mb4 string into sjis as 0x815F.
    {"sjis", false, "CONCAT('C:', '\\\\', 'data')"},
    // A literal ending in 0x815F, which a UTF-8 reading takes for a backslash before the quote.
    {"sjis", false, "CONCAT('C:\x81\x5f', '\x83\x5c')"},
    {"sjis", false, "CONCAT(N'a\\\\b', 'x')"},
    // Comments in the body stay in it.
    {"sjis", false, "CASE NEW.a WHEN 1 THEN /* kept */ '\x81\x5f' ELSE 'x' END"},
    {"sjis", true, "CONCAT('C:\\data\\', 'x')"},
    {"cp932", false, "CONCAT('a=', '\x87\x90', '\xed\x40')"},
    {"ujis", false, "IF(NEW.a > 0, '\xa1\xc0', 'A')"},
    {"eucjpms", false, "REPLACE('x\xa1\xc0\x8f\xa2\xb7', 'x', '\xad\xf0')"},
    {"gbk", false, "REPLACE('\x81\x5c\x81\x5c', '\x81\x5c', '\xd6\xd0\\\\')"},
    {"big5", false, "CONCAT('\xa1\xc3', '\xa5\x5c')"},
    {"utf8mb4", true, "CONCAT('\xf0\x9f\x98\x80', '\\')"},
    {"binary", false, "CONCAT('\xc3\xa9', 'a\\\\')"},
    // swe7's letters are ASCII's punctuation: { is ä, and 0x5C is Ö, which the server takes for
    // a backslash all the same.
    {"swe7", false, "CONCAT('K', '\x7b', 'se', '\\\\')"},
    {"latin1", true, "CONCAT('a\\', '\xe9')"},
};

// Views of such expressions: each column is of the set its client's literals gave it.
const LiteralTrigger kLiteralViews[] = {
    {"sjis", false, "CONCAT('C:', '\\\\', 'data', 'C:\x81\x5f')"},
    {"latin1", false, "CONCAT(HEX('\xe9'), 'caf\xe9')"},
    {"cp932", false, "CONCAT('a=', '\x87\x90')"},
};

// What each trigger gives a row: HEX of the column of the client's set, of a utf8mb4 column and
// of a VARBINARY one, then undone; then what each view returns, with its column's set.
QString LiteralActs(testsupport::MariaDbServer& server)
{
    QString acts;
    for (size_t i = 0; i < std::size(kLiteralViews); ++i)
        acts += server.Query(QStringLiteral("SELECT HEX(p), CHARSET(p) FROM tl.v%1").arg(i));
    for (size_t i = 0; i < std::size(kLiteralTriggers); ++i)
        acts += server.Query(QStringLiteral("START TRANSACTION; INSERT INTO tl.t%1 (a) VALUES (1); "
                                            "SELECT HEX(c), HEX(u), HEX(v) FROM tl.t%1; ROLLBACK")
                                 .arg(i));
    return acts;
}

class LiteralTriggers : public ::testing::TestWithParam<bool> {
  protected:
    static void SetUpTestSuite()
    {
        QString sql = QStringLiteral("CREATE DATABASE tl;\n");
        QList<SentFile> sent;
        for (size_t i = 0; i < std::size(kLiteralTriggers); ++i) {
            const LiteralTrigger& t = kLiteralTriggers[i];
            sql += QStringLiteral("CREATE TABLE tl.t%1 (a INT, c VARCHAR(60) CHARSET %2, u VARCHAR(60) CHARSET utf8mb4, v VARBINARY(60));\n")
                       .arg(i)
                       .arg(QLatin1String(t.charset));
            const QByteArray n = QByteArray::number(qulonglong(i));
            sent.append({"USE tl;\nSET sql_mode = '" + QByteArray(t.noBackslashEscapes ? "NO_BACKSLASH_ESCAPES" : "")
                             + "';\nDELIMITER ;;\nCREATE TRIGGER tr" + n + " BEFORE INSERT ON t" + n + " FOR EACH ROW SET NEW.c = "
                             + t.expression + ", NEW.u = " + t.expression + ", NEW.v = " + t.expression + ";;\n",
                         QLatin1String(t.charset)});
        }
        for (size_t i = 0; i < std::size(kLiteralViews); ++i)
            sent.append({"CREATE VIEW tl.v" + QByteArray::number(qulonglong(i)) + " AS SELECT " + kLiteralViews[i].expression + " AS p;\n",
                         QLatin1String(kLiteralViews[i].charset)});
        s_original = MakeSource(sql, sent, LiteralActs, &s_acts, &s_why);
        s_ready = s_original != nullptr;
    }
    static void TearDownTestSuite()
    {
        delete s_original;
        s_original = nullptr;
    }

    inline static testsupport::MariaDbServer* s_original = nullptr;
    inline static bool s_ready = false;
    inline static QString s_why;
    inline static QString s_acts;
};

// Each trigger, saved as scripts the client loads or into a running server, gives every row the
// bytes it gave on its own server, and each view returns what it returned there; none is left
// out, and the comment in a body stays there.
TEST_P(LiteralTriggers, EachGivesTheBytesItGaveOnItsServer)
{
    QString why;
    if (!testsupport::MariaDbServer::Installed(&why))
        FAIL() << why.toStdString();
    ASSERT_TRUE(s_ready) << s_why.toStdString();
    EXPECT_EQ(s_acts.count(QLatin1Char('\n')), qsizetype(std::size(kLiteralViews) + std::size(kLiteralTriggers))) << s_acts.toStdString();
    EXPECT_TRUE(s_acts.section(QLatin1Char('\n'), std::size(kLiteralViews)).startsWith(QStringLiteral("636166E93145397AE979\t636166C3A93145397AC3A979\t636166E93145397AE979\n")))
        << "the source's own reading of a latin1 literal: " << s_acts.toStdString();
    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    reviewrt::RecoveryRun run;
    if (GetParam()) {
        ASSERT_TRUE(reviewrt::RecoverIntoServer(s_original->DataDir(), {QStringLiteral("tl")}, restored, run, &why)) << why.toStdString();
    } else {
        reviewrt::RecoverAsScripts(s_original->DataDir(), {QStringLiteral("tl")}, run);
        ASSERT_TRUE(reviewrt::LoadScripts(restored, run, &why)) << why.toStdString();
    }
    EXPECT_TRUE(run.window.log.filter(QStringLiteral("left out")).isEmpty()) << run.window.log.join(QLatin1Char('\n')).toStdString();
    const QString acts = LiteralActs(restored);
    EXPECT_EQ(acts.count(QLatin1Char('\n')), s_acts.count(QLatin1Char('\n'))) << run.window.log.join(QLatin1Char('\n')).toStdString();
    const QStringList expected = s_acts.split(QLatin1Char('\n'));
    const QStringList got = acts.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got.value(i), expected[i]) << "line " << i << " of " << s_acts.toStdString();
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'tl' "
                                            "AND ACTION_STATEMENT LIKE '%/* kept */%'")),
              QStringLiteral("1\n"));
}

INSTANTIATE_TEST_SUITE_P(Roads, LiteralTriggers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "IntoAServer" : "AsScripts"); });

// A MySQL 5.7 trigger file names each statement's client character set as a MariaDB one does:
// the 5.7 sys schema's own file, its two statements sent through a latin1 and an sjis client (the
// sjis one ending a literal in 0x5C), gives back triggers that set what their server's set.
TEST(MySql57TriggerFile, EachStatementIsReadInItsClientsCharacterSet)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-5.7.17-hhorak-classicmodels");
    const QString from = root + QStringLiteral("/datadir/");
    const QString data = testsupport::FreshWorkFolder(QStringLiteral("datadir")) + QLatin1Char('/');
    for (const char* file : {"sys/sys_config.frm", "sys/sys_config.ibd", "mysql_upgrade_info"})
        ASSERT_TRUE(testsupport::WriteFile(data + QString::fromLatin1(file).replace(QStringLiteral("sys/"), QStringLiteral("cs57/")),
                                           planted::ReadBytes(from + QLatin1String(file))))
            << file;
    QByteArray trg = planted::ReadBytes(from + QStringLiteral("sys/sys_config.TRG"));
    const QByteArray setUser = "SET NEW.set_by = USER()";
    ASSERT_EQ(trg.count(setUser), 2);
    trg.replace(trg.indexOf(setUser), setUser.size(), "SET NEW.set_by = \\'caf\xe9\\'");
    trg.replace(trg.indexOf(setUser), setUser.size(), "SET NEW.set_by = \\'\x83\\\\\\'");
    trg.replace("client_cs_names='utf8' 'utf8'", "client_cs_names='latin1' 'sjis'");
    trg.replace("`mysql.sys`", "`root`");
    ASSERT_TRUE(testsupport::WriteFile(data + QStringLiteral("cs57/sys_config.TRG"), trg));

    testsupport::RecordingWindow window;
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = &window;
    ASSERT_TRUE(testsupport::ReadDefinitions(data, {QStringLiteral("cs57")}));
    EXPECT_FALSE(theApp.m_bSourceMariaDb);
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("scripts"));
    EXPECT_EQ(testsupport::SaveAllAsScripts(repair, dest), 0) << window.logs.join(QLatin1Char('\n')).toStdString();
    repair.m_hWndMain = nullptr;

    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::LoadScripts(server, dest);
    // What the source server's triggers set: its own reading of the bytes each client sent.
    const QString expected = server.Query(QStringLiteral("SELECT HEX(CONVERT(_latin1 X'636166E9' USING utf8)), "
                                                         "HEX(CONVERT(_sjis X'835C' USING utf8))"));
    EXPECT_EQ(expected, QStringLiteral("636166C3A9\tE382BD\n"));
    EXPECT_EQ(server.Query(QStringLiteral("SET @sys.ignore_sys_config_triggers = false; START TRANSACTION; "
                                          "INSERT INTO cs57.sys_config (variable, value) VALUES ('v', 'x'); "
                                          "SELECT HEX(set_by) FROM cs57.sys_config WHERE variable = 'v' INTO @inserted; "
                                          "UPDATE cs57.sys_config SET value = 'y', set_by = NULL WHERE variable = 'v'; "
                                          "SELECT @inserted, HEX(set_by) FROM cs57.sys_config WHERE variable = 'v'; ROLLBACK")),
              expected);
}

// The fields of the one row of a fixture's expected/<table>.tsv: the INSERT, then HEX of each
// column of the row it gave.
QStringList ExpectedInsert(const QString& fixture, const QString& table)
{
    const QStringList rows = testsupport::ExpectedRows(fixture, table);
    return rows.size() == 1 ? rows[0].split(QLatin1Char('\t')) : QStringList();
}

// The row the table holds, then the row the restored trigger gives the same INSERT, each as HEX
// of its columns (a, b, c unless named).
void ExpectTriggerRow(testsupport::MariaDbServer& server, const QString& database, const QString& table, const QStringList& fields,
                      const QStringList& columns = {"a", "b", "c"})
{
    SCOPED_TRACE(table.toStdString());
    ASSERT_GE(fields.size(), 2);
    QStringList hex;
    for (const QString& column : columns)
        hex << QStringLiteral("HEX(%1)").arg(column);
    hex = hex.mid(0, fields.size() - 1);
    const QString select = QStringLiteral("SELECT %1 FROM %2.%3").arg(hex.join(QStringLiteral(", ")), database, table);
    const QString row = fields.mid(1).join(QLatin1Char('\t')) + QLatin1Char('\n');
    EXPECT_EQ(server.Query(select), row);
    EXPECT_EQ(server.Query(QStringLiteral("START TRANSACTION; DELETE FROM %1.%2; %3; %4; ROLLBACK").arg(database, table, fields[0], select)),
              row);
}

class MySql8Texts : public ::testing::TestWithParam<bool> {};

// Every trigger of a MySQL 9.7.4 folder whose literals hold escapes (\\, \', \", \t, \n), doubled
// quotes, an emoji and text sent through latin1 and sjis clients gives each table the row it gave
// on its own server.
TEST_P(MySql8Texts, EveryTriggerGivesTheRowItGaveOnItsServer)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-trigger-escapes");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::RecordingWindow window;
    SaveMySql8Database(root, QStringLiteral("mt"), server, GetParam(), window);
    EXPECT_TRUE(window.logs.filter(QStringLiteral("left out")).isEmpty()) << window.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'mt'")),
              QStringLiteral("17\n"));
    for (int n = 1; n <= 17; ++n)
        ExpectTriggerRow(server, QStringLiteral("mt"), QStringLiteral("t%1").arg(n), ExpectedInsert(root, QStringLiteral("t%1").arg(n)));
}

// Views and triggers of a MySQL 9.7.4 folder whose strings carry character-set introducers
// (_latin1, _binary, _utf8mb4), escapes and an emoji, made through utf8mb4, latin1 and sjis
// clients: each view returns the bytes it returned on its own server, and each trigger gives the
// row it gave.
TEST_P(MySql8Texts, ViewsAndTriggersKeepTheBytesOfEveryString)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-view-texts");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::RecordingWindow window;
    SaveMySql8Database(root, QStringLiteral("mv"), server, GetParam(), window);
    EXPECT_TRUE(window.logs.filter(QStringLiteral("left out")).isEmpty()) << window.logs.join(QLatin1Char('\n')).toStdString();
    // A literal without an introducer in a view made through a latin1 or sjis client is of that
    // set, as on the source: what depends on its own bytes or set (HEX('café'), CHARSET('x')) too.
    for (int n = 1; n <= 6; ++n) {
        const QString view = QStringLiteral("v%1").arg(n);
        SCOPED_TRACE(view.toStdString());
        const QStringList lines = QString::fromUtf8(planted::ReadBytes(root + QStringLiteral("/expected/") + view + QStringLiteral(".tsv")))
                                      .trimmed()
                                      .split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        const QStringList columns = lines[0].split(QLatin1Char('\t'));
        const QStringList expected = lines[1].split(QLatin1Char('\t'));
        ASSERT_EQ(columns.size(), expected.size());
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QString column = view + QLatin1Char('.') + columns[i];
            EXPECT_EQ(server.Query(QStringLiteral("SELECT HEX(%1) FROM mv.%2").arg(columns[i], view)).trimmed(), expected[i])
                << column.toStdString();
        }
    }
    for (const char* table : {"tt", "tl"})
        ExpectTriggerRow(server, QStringLiteral("mv"), QLatin1String(table), ExpectedInsert(root, QLatin1String(table)));
}

// Triggers of a MySQL 9.7.4 folder made through sjis, cp932, ujis and latin1 clients whose
// expressions combine only literals (a backslash escape, cp932's NEC form, ujis's A1C0, a literal
// ending in sjis 0x815F, N'a\\b', a literal ending in a backslash under NO_BACKSLASH_ESCAPES,
// latin1 into VARBINARY): each gives its table the bytes it gave on its own server, as the sjis
// view gives its literal's.
TEST_P(MySql8Texts, TriggersOfLiteralsGiveTheBytesTheyGaveOnTheirServer)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::RecordingWindow window;
    // MariaDB has no gb18030: tc_gb18030 cannot be made there.
    const QStringList tables{"tc_sjis", "tc_cp932", "tc_ujis", "tc_sjis_end", "tc_sjis_n", "tc_nbe", "tc_latin1"};
    SaveMySql8Database(root, QStringLiteral("mt"), server, GetParam(), window, {}, tables);
    EXPECT_TRUE(window.logs.filter(QStringLiteral("left out")).isEmpty()) << window.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'mt'")),
              QStringLiteral("%1\n").arg(tables.size()));
    for (const QString& table : tables) {
        // The file's first line names the columns: statement, hex_<column>, ...
        const QStringList header = QString::fromUtf8(planted::ReadBytes(root + QStringLiteral("/expected/") + table + QStringLiteral(".tsv")))
                                       .section(QLatin1Char('\n'), 0, 0)
                                       .split(QLatin1Char('\t'))
                                       .mid(1)
                                       .replaceInStrings(QStringLiteral("hex_"), QString());
        ExpectTriggerRow(server, QStringLiteral("mt"), table, ExpectedInsert(root, table), header);
    }
    // The sjis view's literal ending in 0x815F returns its bytes.
    EXPECT_EQ(server.Query(QStringLiteral("SELECT HEX(p) FROM mt.v_sjis")),
              QString::fromUtf8(planted::ReadBytes(root + QStringLiteral("/expected/v_sjis.tsv"))).section(QLatin1Char('\n'), 1, 1) + QLatin1Char('\n'));
}

// The scripts of a MySQL folder are for MariaDB too, which has no gb18030: the gb18030 trigger
// goes last in its file, so that the mariadb client, which stops at it, has made every trigger
// after it whose table it made; the completion names it, and its gb18030 table, among what
// MariaDB cannot make.
TEST(MySql8Gb18030Trigger, GoesLastSoThatMariaDbMakesTheTriggersAfterIt)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    testsupport::RecordingWindow window;
    const QStringList made{"tc_sjis", "tc_cp932", "tc_ujis", "tc_sjis_end", "tc_sjis_n", "tc_nbe", "tc_latin1"};
    QString dest;
    SaveMySql8Database(root, QStringLiteral("mt"), server, false, window, made, made + QStringList{"tc_gb18030"}, &dest);
    QString why;
    EXPECT_FALSE(server.LoadFile(dest + QStringLiteral("mt/mt_trigger.sql"), &why));
    EXPECT_TRUE(why.contains(QLatin1String("gb18030"))) << why.toStdString();
    EXPECT_EQ(server.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'mt'")),
              QStringLiteral("%1\n").arg(made.size()));
    const QByteArray script = planted::ReadBytes(dest + QStringLiteral("mt/mt_trigger.sql"));
    EXPECT_EQ(script.lastIndexOf("TRIGGER `tr_gb18030`"), script.lastIndexOf("TRIGGER `tr_")) << "the last trigger of its file";
    const MySqlInfo& database = *theApp.m_pRepair->m_listDatabases[0];
    EXPECT_EQ(database.listMadeByOneKind,
              (QList<QPair<QString, QString>>{
                  {"table tc_gb18030", "MariaDB cannot make it: the character set gb18030 of its column `g` is none MariaDB has"},
                  {"trigger tr_gb18030", "MariaDB cannot make it: its client's character set gb18030 is none MariaDB has"}}));
}

INSTANTIATE_TEST_SUITE_P(Roads, MySql8Texts, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "IntoAServer" : "AsScripts"); });

} // namespace

namespace {

// Saves database mt of the fixture at root as scripts; returns the folder they are in.
QString SavedTexts(const QString& root, testsupport::RecordingWindow* window)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = window;
    testsupport::ReadFolderDefinitions(root + QStringLiteral("/datadir/"), {QStringLiteral("mt")});
    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("out")) + QLatin1Char('/');
    testsupport::SaveAllAsScripts(repair, dest);
    repair.m_hWndMain = nullptr;
    return dest;
}

// A MySQL folder's gb18030 trigger whose character 0x815C has a backslash for its second byte is
// written as UTF-8 text, that character as its own (乗), in a file nothing in which switches a
// client's character set: every client splits it alike. (MariaDB has no gb18030 to make it in; a
// MySQL 9.7.4 server made it from this file, through both clients, giving the source's bytes.)
TEST(MySql8Gb18030Trigger, IsWrittenAsUtf8TextEveryClientReadsAlike)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    testsupport::RecordingWindow window;
    const QString dest = SavedTexts(root, &window);
    EXPECT_TRUE(window.logs.filter(QStringLiteral("left out")).isEmpty()) << window.logs.join(QLatin1Char('\n')).toStdString();
    const QByteArray script = planted::ReadBytes(dest + QStringLiteral("mt/mt_trigger.sql"));
    EXPECT_FALSE(script.contains("\\C gb18030"));
    EXPECT_EQ(script.count("\\C "), 1) << "the file's first line alone";
    EXPECT_TRUE(script.contains("SET character_set_client = utf8mb4, collation_connection = gb18030_chinese_ci;\n"));
    EXPECT_TRUE(script.contains(", '\xe4\xb9\x97')")) << script.toStdString();
    EXPECT_EQ(scripttext::WhyClientReadsCommand(script.mid(qstrlen(scripttext::kClientCharsetLine))), QString());
}


// Every table of the folder whose definition names gb18030 is named among what MariaDB cannot
// make, with the column that names it, and no other table is.
TEST(MySql8Gb18030Tables, AreNamedAmongWhatMariaDbCannotMake)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-9.7.4-texts");
    testsupport::RecordingWindow window;
    SavedTexts(root, &window);
    QList<QPair<QString, QString>> tables;
    for (const auto& named : theApp.m_pRepair->m_listDatabases[0]->listMadeByOneKind)
        if (named.first.startsWith(QLatin1String("table ")))
            tables << named;
    const QString column = QStringLiteral("MariaDB cannot make it: the character set gb18030 of its column `%1` is none MariaDB has");
    EXPECT_EQ(tables, (QList<QPair<QString, QString>>{{"table g2", column.arg(QLatin1String("v"))},
                                                      {"table g4", column.arg(QLatin1String("v"))},
                                                      {"table e_gb18030", column.arg(QLatin1String("e"))},
                                                      {"table dflt", column.arg(QLatin1String("e"))},
                                                      {"table tc_gb18030", column.arg(QLatin1String("g"))}}));
}

} // namespace
