// The view and trigger definition files as the server writes them.

#include "engine/DefinitionFile.h"
#include "engine/Records.h"
#include "engine/StatementBytes.h"
#include "sqlout/ScriptText.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(ViewFileTest, DefinerSecurityAndEscapesAreKept)
{
    const QByteArray file = "TYPE=VIEW\n"
                            "query=select `d`.`t`.`a` AS `a` from `d`.`t`\n"
                            "md5=cab2a3ec972710488bf9bd911e6095f5\n"
                            "updatable=1\n"
                            "algorithm=2\n"
                            "definer_user=app\\'user\n"
                            "definer_host=%\n"
                            "suid=0\n"
                            "with_check_option=2\n"
                            "source=select a AS `a`,\\n\\\'x\\\\y\\\' AS `q` from t where a > 0\n"
                            "client_cs_name=utf8mb4\n"
                            "view_body_utf8=select `d`.`t`.`a` AS `a` from `d`.`t`\n"
                            "mariadb-version=101119\n";
    ViewVersion8Info view;
    ASSERT_TRUE(ViewOfFile(file, QStringLiteral("v"), &view, ViewQuery::AsWritten));
    EXPECT_EQ(view.strDefinition, QStringLiteral("select a AS `a`,\n'x\\y' AS `q` from t where a > 0"));
    ViewVersion8Info server;
    ASSERT_TRUE(ViewOfFile(file, QStringLiteral("v"), &server));
    EXPECT_EQ(server.strDefinition, QStringLiteral("select `d`.`t`.`a` AS `a` from `d`.`t`"));
    EXPECT_EQ(view.strDefiner, QStringLiteral("`app'user`@`%`"));
    EXPECT_EQ(view.strSecurity, QStringLiteral("INVOKER"));
    EXPECT_EQ(view.strAlgorithm, QStringLiteral("TEMPTABLE"));  // MariaDB's 2 is TEMPTABLE
    EXPECT_EQ(view.strCheckOption, QStringLiteral("CASCADED"));
    ViewVersion8Info mySql;
    ASSERT_TRUE(ViewOfFile("TYPE=VIEW\nquery=select 1\nalgorithm=2\n", QStringLiteral("v"), &mySql));
    EXPECT_EQ(mySql.strAlgorithm, QStringLiteral("MERGE"));  // MySQL's 2 is MERGE
    EXPECT_TRUE(CreateViewText(view).endsWith(QLatin1String(" from t where a > 0\nWITH CASCADED CHECK OPTION")));
}

// The definer as the file names it: the anonymous account and a role as themselves; only a file
// that names none, or no user, is made as the account that makes it.
TEST(ViewFileTest, TheDefinerIsTheOneTheFileNames)
{
    const struct {
        const char* lines;
        const char* definer;
    } cases[] = {
        {"definer_user=\ndefiner_host=localhost\n", "``@`localhost`"},
        {"definer_user=approle\ndefiner_host=\n", "`approle`"},
        {"definer_user=root\ndefiner_host=%\n", "`root`@`%`"},
        {"", ""},
        // The server runs a view whose file names a host but no user as the account that reads it.
        {"definer_host=localhost\n", ""},
    };
    for (const auto& c : cases) {
        ViewVersion8Info view;
        ASSERT_TRUE(ViewOfFile(QByteArray("TYPE=VIEW\nquery=select 1\n") + c.lines, QStringLiteral("v"), &view)) << c.lines;
        EXPECT_EQ(view.strDefiner, QString::fromUtf8(c.definer)) << c.lines;
        const QString head = CreateViewHead(view);
        EXPECT_TRUE(head.contains(QStringLiteral("\nDEFINER=") + (*c.definer ? QString::fromUtf8(c.definer) : QStringLiteral("CURRENT_USER"))
                                  + QStringLiteral(" SQL SECURITY ")))
            << head.toStdString();
    }
}

TEST(ViewFileTest, TheServersQueryComesFirstThenItsUtf8PrintThenTheSource)
{
    // A file without its query is one its server cannot read (MariaDB 10.11 stops when it opens
    // it): no statement is built from its other texts, which are still shown.
    const struct {
        const char* file;
        const char* statementText;  // what a statement is built from; empty: none is
        const char* shownText;      // what the preview shows
    } cases[] = {
        {"TYPE=VIEW\nquery=select 1 AS `1`\nview_body_utf8=select 2 AS `2`\nsource=select 3\n", "select 1 AS `1`", "select 3"},
        {"TYPE=VIEW\nview_body_utf8=select 2 AS `2`\nsource=select 3\n", "", "select 3"},
        {"TYPE=VIEW\nquery=select 1 AS `1`\nview_body_utf8=select 2 AS `2`\n", "select 1 AS `1`", "select 2 AS `2`"},
        {"TYPE=VIEW\nsource=select 3\n", "", "select 3"},
    };
    for (const auto& c : cases) {
        ViewVersion8Info view;
        QString why;
        EXPECT_EQ(ViewOfFile(c.file, QStringLiteral("v"), &view, ViewQuery::AsTheServerKeepsIt, &why), *c.statementText != '\0') << c.file;
        EXPECT_EQ(view.strDefinition, QString::fromUtf8(c.statementText)) << c.file;
        EXPECT_EQ(why.startsWith(QLatin1String("its file v.frm holds no query=")), *c.statementText == '\0') << why.toStdString();
        ASSERT_TRUE(ViewOfFile(c.file, QStringLiteral("v"), &view, ViewQuery::AsWritten)) << c.file;
        EXPECT_EQ(view.strDefinition, QString::fromUtf8(c.shownText)) << c.file;
    }
    // The check option the query already ends in is not written twice.
    ViewVersion8Info view;
    ASSERT_TRUE(ViewOfFile("TYPE=VIEW\nquery=select 2 AS `2` with cascaded check option\nwith_check_option=2\n", QStringLiteral("v"), &view));
    EXPECT_TRUE(CreateViewText(view).endsWith(QLatin1String("AS select 2 AS `2` with cascaded check option"))) << CreateViewText(view).toStdString();
    QString why;
    EXPECT_FALSE(ViewOfFile("TYPE=VIEW\nquery=\nmd5=1\n", QStringLiteral("v"), &view, ViewQuery::AsWritten, &why));
    EXPECT_EQ(why, QStringLiteral("its file keeps no text of its query"));
}

// The view a file of client's character set keeps with query (as the file holds it, escaped)
// gives text to write, or, for an empty text, is not written: its file is refused, or its text is
// not one expression.
void ExpectServerQuery(const char* client, const QByteArray& query, const char* text)
{
    ViewVersion8Info view;
    QString why;
    const QByteArray file = "TYPE=VIEW\nquery=" + query + "\nclient_cs_name=" + client + "\n";
    const bool read = ViewOfFile(file, QStringLiteral("v"), &view, ViewQuery::AsTheServerKeepsIt, &why);
    EXPECT_EQ(read, why.isEmpty()) << why.toStdString();
    if (!read)
        EXPECT_EQ(view.strDefinition, QString()) << "a refused view keeps no text";
    else if (*text == '\0')
        sqllex::WritableExpression(view.strDefinition, sqllex::Characters::Unicode(), &why);
    EXPECT_EQ(why.isEmpty(), *text != '\0') << query.toHex().constData() << ": " << why.toStdString();
    if (*text)
        EXPECT_EQ(view.strDefinition, QString::fromUtf8(text)) << query.toHex().constData();
}

// The server keeps its query in the client's character set, but a string with an introducer in
// the bytes of the introducer's set: each comes back with the bytes the server held.
TEST(ViewFileTest, StringsOfAnotherCharacterSetKeepTheirBytes)
{
    const struct {
        const char* client;
        QByteArray query;  // as the file holds it, escaped
        const char* text;  // empty: the view cannot be carried
    } cases[] = {
        {"latin1", "select \\'caf\xe9\\' AS `c`,_utf8mb4\\'caf\xc3\xa9\\' AS `d`,_latin1\\'x\xe9\\' AS `e`,_binary\\'\xff\\\\\\\\\\\\'\\' AS `f`",
         "select 'caf\u00e9' AS `c`,_utf8mb4'caf\u00e9' AS `d`,_latin1 X'78E9' AS `e`,_binary X'FF5C27' AS `f`"},
        {"utf8mb3", "select _latin1\\'ascii\\' AS `a`,_latin1 \\'\xc3\xa9\\' collate latin1_bin AS `b`,n\\'\xc3\xa9\\' AS `n`",
         "select _latin1'ascii' AS `a`,_latin1  X'C3A9' collate latin1_bin AS `b`,n'\u00e9' AS `n`"},
        {"sjis", "select _sjis\\'abc\\' AS `a`,\\'\x83\x5c\\' AS `b`", "select _sjis'abc' AS `a`,'\u30bd' AS `b`"},
        {"sjis", "select _sjis\\'\x83\x5c\\' AS `a`", "select _sjis X'835C' AS `a`"},
        {"sjis", "select _latin1\\'\xe9\\' AS `a`", "select _latin1 X'E9' AS `a`"},
    };
    for (const auto& c : cases)
        ExpectServerQuery(c.client, c.query, c.text);
}

// The value of a definition file's line that holds raw: its backslashes doubled, its quotes escaped.
QByteArray FileValue(QByteArray raw)
{
    return raw.replace("\\", "\\\\").replace("'", "\\'");
}

// In sjis, gbk and the like a character's later byte may be a backslash or quote byte: the server
// takes the character whole before it looks at a byte, so the text is read as bytes with each such
// character whole, and a string that reads otherwise as characters is written anew from its value.
TEST(ViewFileTest, TwoByteCharacterSetsAreReadAsTheServerReadsThem)
{
    const struct {
        const char* client;
        QByteArray query;  // the server's print, in the client's set
        const char* text;  // empty: the view cannot be carried
    } cases[] = {
        {"sjis", "select '\x83\x5c' AS `a`,_sjis'\x83\x5c' AS `b`,_latin1'\xe9' AS `c`", "select '\u30bd' AS `a`,_sjis X'835C' AS `b`,_latin1 X'E9' AS `c`"},
        // A print that escapes every backslash byte, a character's later one too, reads so.
        {"sjis", "select '\x83\x5c\x5c\x95\x5c\x5c' AS `c`", "select '\u30bd\u8868' AS `c`"},
        {"gbk", "select '\x81\x5c\\\\' AS `a`,`\x81\x60` AS `b`", "select '\u4e57\\\\' AS `a`,`\u4e63` AS `b`"},
        {"big5", "select '\xa5\x5c' AS `a`", "select '\u529f' AS `a`"},
        // Such a print of a string that ends in that character leaves the string open.
        {"sjis", "select '\x83\x5c\x5c' AS `a`", ""},
        {"sjis", "select '\x83' AS `a`", ""},
    };
    for (const auto& c : cases)
        ExpectServerQuery(c.client, FileValue(c.query), c.text);
}

// The tables a view's server text reads: every name qualified with its database, not the columns
// of an alias nor a stored function's call nor a string.
TEST(ViewFileTest, TablesTheServersTextReads)
{
    const struct {
        const char* text;
        const char* read;  // "db.t db.t ..."
    } cases[] = {
        {"select `vx`.`t`.`a` AS `a` from `vx`.`t`", "vx.t"},
        {"select `x`.`a` AS `a` from (`vo`.`t` `x` join `vx`.`u`) where `vx`.`u`.`b` = `x`.`a`", "vo.t vx.u"},
        {"select `vx`.`f`(`vx`.`t`.`a`) AS `a` from `vx`.`t`", "vx.t"},
        {"select `v`.`a` AS `a` from `vx`.`v`", "vx.v"},
        {"select `d`.`a` AS `a` from (select `vx`.`t`.`a` AS `a` from `vx`.`t`) `d`", "vx.t"},
        {"with `c` as (select `v``x`.`t`.`a` AS `a` from `v``x`.`t`) select `c`.`a` AS `a` from `c`", "v`x.t"},
        {"select '`vx`.`t`' AS `a`, concat_operator_oracle(`a`,NULL) AS `b`", ""},
        {"select `information_schema`.`TABLES`.`TABLE_NAME` AS `n` from `information_schema`.`TABLES`", "information_schema.TABLES"},
        // A table named like its database; a view's columns, qualified by the view's name alone.
        {"select `orders`.`orders`.`id` AS `id` from `orders`.`orders`", "orders.orders"},
        {"select `v_orders`.`customer` AS `customer` from `vo`.`v_orders`", "vo.v_orders"},
        {"select `vo`.`c` AS `c` from `vo`.`vo`", "vo.vo"},
        // An alias or a column alias named like a database does not hide a table of it.
        {"select `customer`.`customer` AS `vo` from `vo`.`customer`", "vo.customer"},
        {"select `x`.`id` AS `id` from `w`.`a` `x` join (select 1 AS `id`) `vo` where `vo`.`id` = `x`.`id`", "w.a"},
        // Tables of nested joins, comma lists, subqueries, set operations and sequences.
        {"select `w`.`a`.`id` AS `id` from (`w`.`a` left join (`w`.`b` join `vo`.`o` `o` on(`w`.`b`.`id` = `o`.`id`)) on(`w`.`a`.`id` = `w`.`b`.`id`))",
         "w.a w.b vo.o"},
        {"select `x`.`a` AS `a` from `w`.`t` `x`,`w`.`u` `y` where `x`.`a` in (select `d`.`a` from `vo`.`t` `d`) union select `z`.`a` AS `a` from `w`.`z` `z`",
         "w.t w.u vo.t w.z"},
        {"select nextval(`w`.`s`) AS `n`,lastval(`w`.`s2`) AS `l`", "w.s w.s2"},
        // FROM of a call is no table's; JSON_TABLE's argument is a column.
        {"select extract(year from `x`.`d`) AS `y`,trim(leading 'a' from `x`.`s`) AS `s` from `w`.`t` `x`", "w.t"},
        {"select `jt`.`x` AS `x` from `w`.`a` `t` join JSON_TABLE(`t`.`doc`, '$[*]' COLUMNS (`x` int(11) PATH '$')) `jt`", "w.a"},
    };
    for (const auto& c : cases) {
        QStringList read;
        for (const scripttext::QualifiedName& q : scripttext::TablesRead(QString::fromUtf8(c.text)))
            read << q.database + QLatin1Char('.') + q.name;
        EXPECT_EQ(read.join(QLatin1Char(' ')), QString::fromUtf8(c.read)) << c.text;
    }
}

QStringList Statements(const QList<scripttext::FileTrigger>& triggers)
{
    QStringList statements;
    for (const scripttext::FileTrigger& t : triggers)
        statements << t.statement;
    return statements;
}

TEST(TriggerFileTest, EveryTriggerWholeInFileOrder)
{
    const QByteArray file =
        "TYPE=TRIGGERS\n"
        "triggers='CREATE DEFINER=`root`@`localhost` TRIGGER `a` BEFORE INSERT ON `t` FOR EACH ROW SET NEW.s = CONCAT(\\'x\\\\\\\\n\\', \\'CREATE sql_mode\\')' "
        "'CREATE DEFINER=`u`@`%` TRIGGER b AFTER DELETE ON t FOR EACH ROW BEGIN\\n  DELETE FROM log;\\nEND'\n"
        "sql_modes=1 2\n"
        "definers='root@localhost' 'u@%'\n";
    const QList<scripttext::FileTrigger> triggers = scripttext::ParseTriggerFile(file, sqllex::ModeServer::MariaDb);
    ASSERT_EQ(triggers.size(), 2);
    EXPECT_EQ(triggers[0].statement, QStringLiteral("CREATE DEFINER=`root`@`localhost` TRIGGER `a` BEFORE INSERT ON `t` FOR EACH ROW SET NEW.s = CONCAT('x\\\\n', 'CREATE sql_mode')"));
    EXPECT_EQ(triggers[1].statement, QStringLiteral("CREATE DEFINER=`u`@`%` TRIGGER b AFTER DELETE ON t FOR EACH ROW BEGIN\n  DELETE FROM log;\nEND"));
    EXPECT_EQ(triggers[1].sqlMode.number, 2);
    // A MySQL 5.x file numbers its modes as MariaDB does up to bit 31: they are taken, as names.
    const sqllex::SqlMode mySql5 = scripttext::ParseTriggerFile(file, sqllex::ModeServer::MySql5)[1].sqlMode;
    EXPECT_TRUE(mySql5.named);
    EXPECT_EQ(mySql5.names, QStringLiteral("PIPES_AS_CONCAT"));
}

TEST(TriggerFileTest, OldFilesGetTheirDefinerAndACutItemIsReadAsFarAsItGoes)
{
    // A cut item makes a file its server could not read (its quote closes on the next line, before
    // old@host): each of its triggers is named where the save leaves them out.
    const QByteArray cut = "TYPE=TRIGGERS\ntriggers='CREATE TRIGGER x BEFORE UPDATE ON t FOR EACH ROW SET NEW.a=1' 'CREATE TRIGGER y\n"
                           "definers='old@host'\n";
    const QList<scripttext::FileTrigger> triggers = scripttext::ParseTriggerFile(cut, sqllex::ModeServer::MySql5);
    EXPECT_EQ(Statements(triggers),
              (QStringList{"CREATE DEFINER=`old`@`host` TRIGGER x BEFORE UPDATE ON t FOR EACH ROW SET NEW.a=1", "CREATE TRIGGER y"}));
    EXPECT_EQ(definitionfile::WhyTriggerFileUnread(cut),
              QStringLiteral("holds text outside the quotes of its list items in triggers=, which its server does not read"));
    // The anonymous account (@host) and a role (name@) are named as themselves.
    const QList<scripttext::FileTrigger> others = scripttext::ParseTriggerFile(
        "TYPE=TRIGGERS\ntriggers='CREATE TRIGGER x BEFORE UPDATE ON t FOR EACH ROW SET NEW.a=1' 'CREATE TRIGGER y BEFORE INSERT ON t FOR "
        "EACH ROW SET NEW.a=2'\ndefiners='@localhost' 'approle@'\n",
        sqllex::ModeServer::MySql5);
    EXPECT_EQ(Statements(others), (QStringList{"CREATE DEFINER=``@`localhost` TRIGGER x BEFORE UPDATE ON t FOR EACH ROW SET NEW.a=1",
                                               "CREATE DEFINER=`approle` TRIGGER y BEFORE INSERT ON t FOR EACH ROW SET NEW.a=2"}));
}

// Each statement is read in the character set of the client that sent it, which the file names
// beside it; the server splits it into tokens in that set, so a 0x5C that ends a character of
// sjis or gbk is no backslash. A string whose introducer gives it another set keeps its bytes, as
// does one whose text the server would write back into the client's set as other bytes (sjis's
// backslash, cp932's NEC forms).
TEST(TriggerFileTest, EachStatementIsReadInItsClientsCharacterSet)
{
    const struct {
        const char* name;
        QByteArray body;     // as the file escapes it
        QByteArray charset;  // its client_cs_names entry
        qint64 sqlMode;
        const char* text;        // the body read
        const char* unwritable;  // the start of why it cannot be written, or empty
    } cases[] = {
        {"latin1", "SET NEW.b = \\'caf\xe9\\'", "latin1", 0, "SET NEW.b = 'caf\u00e9'", ""},
        {"sjis trail bytes 0x5C", "SET NEW.b = CONCAT(\\'\x83\\\\\x95\\\\\\', \\'\\\\\\\\\\')", "sjis", 0,
         "SET NEW.b = CONCAT('\u30bd\u8868', _sjis X'5C')", ""},
        {"gbk", "SET NEW.b = \\'\xd6\xd0\xce\xc4\x81\\\\\\'", "gbk", 0, "SET NEW.b = '\u4e2d\u6587\u4e57'", ""},
        {"no name: UTF-8", "SET NEW.b = \\'\xc3\xa9\\'", "", 0, "SET NEW.b = '\u00e9'", ""},
        {"another set's string", "SET NEW.b = CONCAT(_latin1\\'caf\xe9\\', _LATIN1 \\'\\', _utf8mb4\\'\xc3\xa9\\', b \\'\xc3\xa9\\')",
         "utf8mb4", 0, "SET NEW.b = CONCAT(_latin1 X'636166E9', _LATIN1 '', _utf8mb4'\u00e9', b '\u00e9')", ""},
        {"UTF-8 string in latin1 text", "SET NEW.b = _utf8mb4\\'\xc3\xa9\\'", "latin1", 0, "SET NEW.b = _utf8mb4'\u00e9'", ""},
        {"another set's string without backslash escapes", "SET NEW.b = _latin1\\'\xe9\\\\\\'", "utf8mb4", 1048576,
         "SET NEW.b = _latin1 X'E95C'", ""},
        {"bytes not valid", "SET NEW.b = \\'caf\xe9\\'", "utf8mb4", 0, "", "holds bytes that are not valid utf8mb4"},
        {"another set's string in sjis", "SET NEW.b = CONCAT(_latin1\\'\xb1\\', \\'\x83\\\\\\\\\\\\\\')", "sjis", 0,
         "SET NEW.b = CONCAT(_latin1 X'B1', _sjis X'835C5C')", ""},
        {"a character the set has in two forms", "SET NEW.b = \\'\x87\x90\\'", "cp932", 0, "SET NEW.b = _cp932 X'8790'", ""},
    };
    for (const auto& c : cases) {
        const QByteArray file = "TYPE=TRIGGERS\ntriggers='CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW " + c.body
            + "'\nsql_modes=" + QByteArray::number(c.sqlMode) + "\nclient_cs_names='" + c.charset + "'\n";
        const QList<scripttext::FileTrigger> triggers = scripttext::ParseTriggerFile(file, sqllex::ModeServer::MariaDb);
        ASSERT_EQ(triggers.size(), 1) << c.name;
        if (*c.unwritable) {
            EXPECT_TRUE(triggers[0].unwritable.startsWith(QString::fromUtf8(c.unwritable)))
                << c.name << ": " << triggers[0].unwritable.toStdString();
        } else {
            EXPECT_EQ(triggers[0].unwritable, QString()) << c.name;
            EXPECT_EQ(triggers[0].statement, QStringLiteral("CREATE TRIGGER x BEFORE INSERT ON t FOR EACH ROW ") + QString::fromUtf8(c.text))
                << c.name;
        }
    }
}

// The scripts of a MySQL 9.7.4 folder: for MariaDB and for MySQL 8.0 and later.
const sqllex::CommentReaders kMySqlFolderScripts{{sqllex::CommentServer::Kind::MySql, 90704, 0},
                                                 {sqllex::kEveryMariaDb, sqllex::kMySql8AndLater}};

// A statement its client sent, written as UTF-8 text for a session that reads utf8mb4 and has the
// source's connection collation: each string as text that gives the source's bytes, else as its
// set's bytes where the place takes them (with the connection's collation where an expression
// stands, without it where only a literal does), a string alias as the name it gives; no carriage
// return outside a string. What cannot be so written is refused with the reason.
TEST(Utf8StatementTest, EveryStringGivesTheSourcesBytes)
{
    const struct {
        const char* name;
        QByteArray text;  // bytes of the client's set
        const char* charset;
        const char* collation;
        bool noBackslashEscapes;
        const char* written;  // UTF-8; empty: refused
    } cases[] = {
        {"latin1 text", "SET NEW.a = 'caf\xe9'", "latin1", "latin1_swedish_ci", false, "SET NEW.a = 'caf\xc3\xa9'"},
        {"sjis character ending in 0x5C", "SET NEW.a = '\x83\x5c'", "sjis", "sjis_japanese_ci", false, "SET NEW.a = '\xe3\x82\xbd'"},
        // The server converts U+005C into sjis as 0x815F: a backslash of sjis goes as its byte.
        {"sjis backslash", "SET NEW.a = CONCAT('C:', '\\\\')", "sjis", "sjis_japanese_ci", false,
         "SET NEW.a = CONCAT('C:', _sjis X'5C')"},
        {"gb18030 second byte 0x5C", "SET NEW.a = '\x81\x5c'", "gb18030", "gb18030_chinese_ci", false,
         "SET NEW.a = '\xe4\xb9\x97'"},
        // 0x855C is of sjis's ranges, as the server takes a character whole, with no character
        // there: its 0x5C is no backslash, and the quote in the comment after it is no string's.
        {"sjis pair of no character ending in 0x5C", "SET NEW.a = '\x85\x5c' -- '\n, NEW.b = 1", "sjis", "sjis_japanese_ci", false,
         "SET NEW.a = _sjis X'855C' -- '\n, NEW.b = 1"},
        {"under NO_BACKSLASH_ESCAPES", "SET NEW.a = CONCAT('C:\\', 'x')", "sjis", "sjis_japanese_ci", true,
         "SET NEW.a = CONCAT(_sjis X'433A5C', 'x')"},
        {"ends alike in every mode", "SET NEW.a = 'a\\\\'", "latin1", "latin1_swedish_ci", true, "SET NEW.a = 'a\\\\'"},
        {"introducer", "SET NEW.a = _latin1'a\\'", "utf8mb4", "utf8mb4_general_ci", true, "SET NEW.a = _latin1 X'615C'"},
        {"introducer of other bytes", "SET NEW.a = _latin1'\xc3\xa9'", "utf8mb4", "utf8mb4_general_ci", false,
         "SET NEW.a = _latin1'\xc3\xa9'"},
        {"national", "SET NEW.a = N'a\\'", "latin1", "latin1_swedish_ci", true, "SET NEW.a = _utf8mb3 X'615C'"},
        {"beside another string", "SET NEW.a = 'a\\' 'b'", "latin1", "latin1_swedish_ci", true, ""},
        // _utf8mb4 X'..' is of another default collation on each kind of server.
        {"connection of another set", "SET NEW.a = 'a\\'", "latin1", "utf8mb4_general_ci", true, ""},
        // SIGNAL takes a literal there, and no COLLATE.
        {"message text", "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'C:\\'", "latin1", "latin1_bin", true,
         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = _latin1 X'433A5C'"},
        {"alias", "SET NEW.a = (SELECT 1 AS 'C:\\')", "latin1", "latin1_swedish_ci", true, "SET NEW.a = (SELECT 1 AS `C:\\`)"},
        {"implicit alias", "SET NEW.a = (SELECT 1 'C:\\')", "latin1", "latin1_swedish_ci", true, ""},
        {"member of a type", "BEGIN DECLARE e ENUM('C:\\'); END", "latin1", "latin1_swedish_ci", true, ""},
        {"carriage return", "SET NEW.a = 'x\r\ny' -- c\rd\n", "latin1", "latin1_swedish_ci", false,
         "SET NEW.a = 'x\\r\ny' -- c d\n"},
        {"carriage return without escapes", "SET NEW.a = 'x\r\ny'", "latin1", "latin1_swedish_ci", true,
         "SET NEW.a = _latin1 X'780D0A79'"},
        {"binary bytes", "SET NEW.a = CONCAT('\xff', 'caf\xc3\xa9')", "binary", "binary", false,
         "SET NEW.a = CONCAT(_binary X'FF', 'caf\xc3\xa9')"},
        {"name of no character", "SET NEW.`\x80` = 1", "sjis", "sjis_japanese_ci", false, ""},
        // A blank of the set is a blank: as U+00A0 a utf8mb4 reader would take it into a name,
        // and the comment after "--" would be code.
        {"blank after a comment's dashes", "SET NEW.a = 1 --\xa0x; DELETE FROM keep.k; SET NEW.b = 'hidden'", "latin1",
         "latin1_swedish_ci", false, "SET NEW.a = 1 -- x; DELETE FROM keep.k; SET NEW.b = 'hidden'"},
        {"blank before a name", "SET NEW.c = CONCAT('s',\xa0NEW.id)", "cp1250", "cp1250_general_ci", false,
         "SET NEW.c = CONCAT('s', NEW.id)"},
        {"blank of cp852", "SET NEW.a = 1 --\xffx\n", "cp852", "cp852_general_ci", false, "SET NEW.a = 1 -- x\n"},
        // sjis reads 0xA1-0xDF outside strings as no part of a name; as half-width katakana they
        // would join the name before them.
        {"sjis half-width katakana after a name", "SET NEW.a = NEW.b\xb1", "sjis", "sjis_japanese_ci", false, ""},
        {"sjis half-width katakana in a comment", "SET NEW.a = 1 /* \xb1 */", "sjis", "sjis_japanese_ci", false,
         "SET NEW.a = 1 /* \xef\xbd\xb1 */"},
        // The mysql client runs a command after "#" inside a hint.
        {"command after # in a hint", "SET NEW.a = 1 /*+ # \\C sjis */", "latin1", "latin1_swedish_ci", false, ""},
        // A backslash before a line break is written escaped anew, never as typed.
        {"backslash before a line break", "SET NEW.a = 'a\\\nb'", "latin1", "latin1_swedish_ci", false,
         "SET NEW.a = 'a\nb'"},
        {"backslash before a line break of a client of another set", "SET NEW.a = '\xe9\\\n\\C latin2'", "latin1",
         "utf8mb4_general_ci", false, "SET NEW.a = '\xc3\xa9\nC latin2'"},
        // Coercible as the source's plain string, in the connection's default collation.
        {"sjis backslash compared", "IF NEW.path LIKE 'C:\\\\%' THEN SET NEW.k = 'win'; END IF", "sjis", "sjis_japanese_ci",
         false, "IF NEW.path LIKE _sjis X'433A5C25' THEN SET NEW.k = 'win'; END IF"},
        {"bytes of a collation not the set's default", "SET NEW.r = (NEW.a = 'A\\')", "latin1", "latin1_bin", true, ""},
        {"bytes of the set's default collation", "SET NEW.r = (NEW.a = 'A\\')", "latin1", "latin1_swedish_ci", true,
         "SET NEW.r = (NEW.a = _latin1 X'415C')"},
        // A national literal's bytes are taken as they come, whatever the client's set.
        {"national of a latin1 client", "SET NEW.a = N'\xe9'", "latin1", "latin1_swedish_ci", false, ""},
        {"national of UTF-8 bytes from a latin1 client", "SET NEW.a = N'\xc3\xa9'", "latin1", "latin1_swedish_ci", false,
         "SET NEW.a = N'\xc3\xa9'"},
        // MySQL passed over MariaDB's comment, which MariaDB would run: a plain comment.
        {"MariaDB's comment of a MySQL folder", "SET NEW.b = '\xe9' /*M!100000 , NEW.c = '\xe9' */", "latin1", "latin1_swedish_ci", false,
         "SET NEW.b = '\xc3\xa9' /*M 100000 , NEW.c = '\xc3\xa9' */"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        sqllex::Mode mode;
        mode.backslashEscapes = !c.noBackslashEscapes;
        const QByteArray written = stmtbytes::Utf8Statement(c.text, c.charset, c.collation, mode, false, kMySqlFolderScripts, &why);
        if (*c.written) {
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
            EXPECT_EQ(written, QByteArray(c.written)) << written.toStdString();
        } else {
            EXPECT_EQ(written, QByteArray());
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

// A string a backslash ends elsewhere under NO_BACKSLASH_ESCAPES is read through a stand-in of its
// length that every mode ends there, and comes back at its place.
TEST(Utf8StatementTest, MaskedStringsComeBack)
{
    const QString text = QStringLiteral("SET NEW.a = 'C:\\', NEW.b = 'x\\\\', NEW.c = 'y\\'");
    const sqllex::Characters latin1 = sqllex::Characters::Bytes("latin1");
    QString why;
    const stmtbytes::MaskedText masked = stmtbytes::MaskBackslashStrings(text, latin1, {false, false}, &why);
    EXPECT_EQ(why, QString());
    EXPECT_EQ(masked.strings, (QStringList{QStringLiteral("'C:\\'"), QStringLiteral("'y\\'")}));
    EXPECT_TRUE(sqllex::WhyModesDisagree(masked.text, latin1, sqllex::kEveryCommentRuns).isEmpty()) << masked.text.toStdString();
    EXPECT_EQ(stmtbytes::Unmasked(masked.text, masked.strings), text);
    EXPECT_EQ(stmtbytes::MaskBackslashStrings(text, latin1, {}, &why).text, text) << "a mode with escapes";
}

// A name the program puts into a client's text is that set's characters, never bytes: a character
// of the private-use area that byte text uses for bytes is one character of the name.
TEST(Utf8StatementTest, NamesAreCharactersOfTheStatement)
{
    QString why;
    EXPECT_EQ(stmtbytes::ToBytes(stmtbytes::NameIn(QStringLiteral("ソ表"), "sjis", &why), "sjis", &why), QByteArray("\x83\x5c\x95\x5c"));
    EXPECT_EQ(stmtbytes::NameIn(QStringLiteral("caf\u00e9"), "sjis", &why), QString());
    EXPECT_FALSE(why.isEmpty());
    const QString name = QStringLiteral("x\ue060 \ue05c! touch");
    why.clear();
    EXPECT_EQ(stmtbytes::ToBytes(stmtbytes::NameIn(name, "utf8mb4", &why), "utf8mb4", &why), name.toUtf8());
    EXPECT_EQ(stmtbytes::NameIn(name, "latin1", &why), QString());
    // A character put in without NameIn is refused, not encoded on the way.
    why.clear();
    EXPECT_EQ(stmtbytes::ToBytes(QStringLiteral("caf\u00e9"), "utf8mb4", &why), QByteArray());
    EXPECT_FALSE(why.isEmpty());
}

// What a command-line client reads as its own command or changes: a backslash outside quotes in
// code, in an executable comment or an optimizer hint, a carriage return or a NUL anywhere; a
// backslash inside quotes, backquotes and plain or line comments is text.
TEST(ClientReadingTest, CommandsWhereverAClientReadsThem)
{
    const struct {
        QByteArray text;
        bool read;  // a client reads a command or changes a byte
    } cases[] = {
        {"SET NEW.a = 'x' /*+ \\C sjis */", true},
        {"SET NEW.a = 'x' /*! \\! ls */", true},
        {"SET NEW.a = 'x' /*M!100000 \\d $ */", true},
        {"SET NEW.a = 'x' /* \\C sjis */", false},
        {"SET NEW.a = 'x' -- \\C sjis\n", false},
        {"SET NEW.a = 'x' # \\C sjis\n", false},
        {"SET NEW.a = '\\C sjis', NEW.b = `a\\C`", false},
        {"SET NEW.a = \\N", false},
        // The quote a hint opens for the mysql client ends a string where the server's string
        // begins: the server's string text is code to that client.
        {"SET NEW.a = 1 /*+ ' */, NEW.b = '\\C sjis'", true},
        // Under NO_BACKSLASH_ESCAPES a client ends 'a\' at its second quote.
        {"SET NEW.a = 'a\\', NEW.b = '\\C sjis'", true},
        {"SET NEW.a = 'x\r\ny'", true},
        {QByteArray("SET NEW.a = 'x\0y'", 18), true},
        // The mysql client opens no quote inside a hint: the backslash between its quotes is code.
        {"SET NEW.a = 1 /*+ ' \\C sjis ' */", true},
        // A client's "--" comment needs one of its blanks after it, not any control character.
        {"SET NEW.a = 1 --\x01 '\n' \\C sjis '", true},
        // Inside a hint the mysql client opens no comment at "#" or "-- ".
        {"SET NEW.a = 1 /*+ # \\C sjis */", true},
        {"SET NEW.a = 1 /*+ -- \\C sjis */", true},
        // The mariadb client with --binary-mode reads a backslash before a line break otherwise.
        {"SET NEW.a = 'a\\\n\\C latin1'", true},
        {"SET NEW.a = 'a\\\\\n'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(!scripttext::WhyClientReadsCommand(c.text).isEmpty(), c.read);
    }
}

// The check on a written text: read back as the server reads it from a utf8mb4 client and split as
// each client splits it, it must give the source's items. Texts no writer should make, each
// refused for what it reads as.
TEST(Utf8StatementTest, TheWrittenTextIsReadBackAndCompared)
{
    const struct {
        const char* name;
        QByteArray source;  // bytes of the client's set
        const char* charset;
        const char* collation;
        bool noBackslashEscapes;
        QByteArray written;  // UTF-8
        bool alike;
    } cases[] = {
        {"as written", "SET NEW.a = 'caf\xe9' -- x\n", "latin1", "latin1_swedish_ci", false, "SET NEW.a = 'caf\xc3\xa9' -- x\n",
         true},
        {"a blank as U+00A0 after dashes", "SET NEW.a = 1 --\xa0x; DELETE FROM k", "latin1", "latin1_swedish_ci", false,
         "SET NEW.a = 1 --\xc2\xa0x; DELETE FROM k", false},
        {"a blank as U+00A0 before a name", "SET NEW.c = CONCAT('s',\xa0NEW.id)", "latin1", "latin1_swedish_ci", false,
         "SET NEW.c = CONCAT('s',\xc2\xa0NEW.id)", false},
        {"sjis 0xB1 as a Latin-1 character", "SET NEW.a = NEW.b\xb1", "sjis", "sjis_japanese_ci", false,
         "SET NEW.a = NEW.b\xc2\xb1", false},
        {"other bytes on MySQL", "SET NEW.a = '\\\\'", "sjis", "sjis_japanese_ci", false, "SET NEW.a = '\\\\'", false},
        {"explicit where the source's was coercible", "SET NEW.a = 'x'", "sjis", "sjis_japanese_ci", false,
         "SET NEW.a = _sjis X'78' COLLATE sjis_japanese_ci", false},
        {"coercible of the set's default collation", "SET NEW.a = 'x'", "sjis", "sjis_japanese_ci", false,
         "SET NEW.a = _sjis X'78'", true},
        {"of another collation", "SET NEW.a = 'x'", "latin1", "latin1_bin", false, "SET NEW.a = _latin1 X'78'", false},
        {"a national literal converted", "SET NEW.a = N'\xc3\xa9'", "latin1", "latin1_swedish_ci", false,
         "SET NEW.a = N'\xc3\x83\xc2\xa9'", false},
        {"bytes a server refuses", "SET NEW.a = N'\xe9'", "latin1", "latin1_swedish_ci", false, "SET NEW.a = _utf8mb3 X'E9'", false},
        {"a string alias as a name", "SET NEW.a = (SELECT 1 AS 'C:\\')", "latin1", "latin1_swedish_ci", true,
         "SET NEW.a = (SELECT 1 AS `C:\\`)", true},
        {"a command in a hint", "SET NEW.a = 1 /*+ # x */", "latin1", "latin1_swedish_ci", false,
         "SET NEW.a = 1 /*+ # \\C sjis */", false},
        {"a backslash before a line break", "SET NEW.a = 'a\\\nb'", "latin1", "latin1_swedish_ci", false,
         "SET NEW.a = 'a\\\nb'", false},
        // The quote the mysql client reads on a hint's second line is no string to the server.
        {"a quote in a hint's second line", "SET NEW.a = 1 /*+ x\n' */, NEW.b = '\\C x'", "latin1", "latin1_swedish_ci", false,
         "SET NEW.a = 1 /*+ x\n' */, NEW.b = '\\C x'", false},
        // MariaDB runs what MySQL, the source, passed over; a plain comment no server runs.
        {"a comment MariaDB runs", "SET NEW.b = 1 /*M!100000 + 10 */", "latin1", "latin1_swedish_ci", false,
         "SET NEW.b = 1 /*M!100000 + 10 */", false},
        {"the comment as a plain one", "SET NEW.b = 1 /*M!100000 + 10 */", "latin1", "latin1_swedish_ci", false,
         "SET NEW.b = 1 /*M 100000 + 10 */", true},
        {"what the source ran as code", "SET NEW.b = 1 /*! + 10 */", "latin1", "latin1_swedish_ci", false, "SET NEW.b = 1 + 10", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sqllex::Mode mode;
        mode.backslashEscapes = !c.noBackslashEscapes;
        const QString why = stmtbytes::WhyWrittenReadsOtherwise(c.source, c.charset, c.collation, mode, false, kMySqlFolderScripts, c.written);
        EXPECT_EQ(why.isEmpty(), c.alike) << why.toStdString();
    }
}

TEST(TriggerFileTest, SqlModesInFileOrder)
{
    EXPECT_EQ(scripttext::ParseTriggerSqlModes("TYPE=TRIGGERS\ntriggers='a' 'b'\nsql_modes=1411383296 3\n"),
              (QList<qint64>{1411383296, 3}));
}

TEST(ViewOrderTest, AViewFollowsTheViewsItReads)
{
    // Each case: the views (db.name) with the server's text of each, and the order that makes them.
    const struct {
        std::vector<std::pair<const char*, const char*>> views;
        QList<qsizetype> order;
    } cases[] = {
        {{{"d.a", "select `b x`.`c` AS `c` from `d`.`b x`"}, {"d.b x", "select `d`.`c`.`c` AS `c` from `d`.`c`"}, {"d.c", "select 1 AS `c`"}},
         {2, 1, 0}},
        // A column or alias named like a view is no read of it: customer reads v_orders, not the
        // other way round.
        {{{"vo.customer", "select `v_orders`.`customer` AS `customer` from `vo`.`v_orders`"},
          {"vo.v_orders", "select `vo`.`orders`.`customer` AS `customer`,`vo`.`orders`.`id` AS `customer2` from `vo`.`orders`"}},
         {1, 0}},
        // Across databases, and in another letter case.
        {{{"va.v3", "select `v2`.`a` AS `a` from `vb`.`v2`"}, {"vb.v2", "select `v1`.`a` AS `a` from `VA`.`V1`"}, {"va.v1", "select 1 AS `a`"}},
         {2, 1, 0}},
        // Views that read each other keep their order.
        {{{"d.p", "select `q`.`a` AS `a` from `d`.`q`"}, {"d.q", "select `p`.`a` AS `a` from `d`.`p`"}}, {0, 1}},
    };
    for (const auto& c : cases) {
        QList<scripttext::QualifiedName> names;
        QList<QList<scripttext::QualifiedName>> reads;
        for (const auto& [name, text] : c.views) {
            const QString n = QString::fromUtf8(name);
            names.append({n.section(QLatin1Char('.'), 0, 0), n.section(QLatin1Char('.'), 1)});
            reads.append(scripttext::TablesRead(QString::fromUtf8(text)));
        }
        EXPECT_EQ(scripttext::ViewCreationOrder(names, reads), c.order) << c.views[0].first;
    }
}

TEST(FileNameTest, LongNamesAreShortenedApart)
{
    const QString a = scripttext::SqlFileName(QString(200, QChar(0x65e5)) + QStringLiteral("a"));
    const QString b = scripttext::SqlFileName(QString(200, QChar(0x65e5)) + QStringLiteral("b"));
    EXPECT_NE(a, b);
    EXPECT_LE(a.toUtf8().size(), 255);
    EXPECT_TRUE(a.endsWith(QStringLiteral(".sql")));
    EXPECT_EQ(scripttext::SqlFileName(QStringLiteral("../x")), QStringLiteral(".._x.sql"));
}

} // namespace
