// The view and trigger definition files as the server writes them.

#include "engine/Records.h"
#include "sqlout/ScriptText.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(ViewFileTest, DefinerSecurityAndEscapesAreKept)
{
    const QByteArray file = "TYPE=VIEW\n"
                            "query=select `d`.`t`.`a` AS `a` from `d`.`t`\n"
                            "md5=0\n"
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
    ASSERT_TRUE(ViewOfFile("TYPE=VIEW\nsource=select 1\nalgorithm=2\n", QStringLiteral("v"), &mySql));
    EXPECT_EQ(mySql.strAlgorithm, QStringLiteral("MERGE"));  // MySQL's 2 is MERGE
    EXPECT_TRUE(CreateViewText(view).endsWith(QLatin1String(" from t where a > 0\nWITH CASCADED CHECK OPTION")));
}

TEST(ViewFileTest, TheServersQueryComesFirstThenItsUtf8PrintThenTheSource)
{
    const struct {
        const char* file;
        const char* statementText;  // what a statement is built from
        const char* shownText;      // what the preview shows
    } cases[] = {
        {"TYPE=VIEW\nquery=select 1 AS `1`\nview_body_utf8=select 2 AS `2`\nsource=select 3\n", "select 1 AS `1`", "select 3"},
        {"TYPE=VIEW\nview_body_utf8=select 2 AS `2`\nsource=select 3\n", "select 2 AS `2`", "select 3"},
        {"TYPE=VIEW\nquery=select 1 AS `1`\nview_body_utf8=select 2 AS `2`\n", "select 1 AS `1`", "select 2 AS `2`"},
        {"TYPE=VIEW\nsource=select 3\n", "select 3", "select 3"},
    };
    for (const auto& c : cases) {
        ViewVersion8Info view;
        ASSERT_TRUE(ViewOfFile(c.file, QStringLiteral("v"), &view)) << c.file;
        EXPECT_EQ(view.strDefinition, QString::fromUtf8(c.statementText)) << c.file;
        ASSERT_TRUE(ViewOfFile(c.file, QStringLiteral("v"), &view, ViewQuery::AsWritten)) << c.file;
        EXPECT_EQ(view.strDefinition, QString::fromUtf8(c.shownText)) << c.file;
    }
    // The check option the query already ends in is not written twice.
    ViewVersion8Info view;
    ASSERT_TRUE(ViewOfFile("TYPE=VIEW\nquery=select 2 AS `2` with cascaded check option\nwith_check_option=2\n", QStringLiteral("v"), &view));
    EXPECT_TRUE(CreateViewText(view).endsWith(QLatin1String("AS select 2 AS `2` with cascaded check option"))) << CreateViewText(view).toStdString();
    QString why;
    EXPECT_FALSE(ViewOfFile("TYPE=VIEW\nmd5=1\n", QStringLiteral("v"), &view, ViewQuery::AsTheServerKeepsIt, &why));
    EXPECT_EQ(why, QStringLiteral("its file keeps no text of its query"));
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
        {"sjis", "select _sjis\\'\x83\x5c\\' AS `a`", ""},
        {"sjis", "select _latin1\\'\xe9\\' AS `a`", ""},
    };
    for (const auto& c : cases) {
        ViewVersion8Info view;
        QString why;
        const QByteArray file = "TYPE=VIEW\nquery=" + c.query + "\nclient_cs_name=" + c.client + "\n";
        EXPECT_EQ(ViewOfFile(file, QStringLiteral("v"), &view, ViewQuery::AsTheServerKeepsIt, &why), *c.text != '\0') << c.query.constData();
        EXPECT_EQ(view.strDefinition, *c.text ? QString::fromUtf8(c.text) : QString()) << c.query.constData();
        EXPECT_EQ(why.isEmpty(), *c.text != '\0') << why.toStdString();
    }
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

TEST(TriggerFileTest, EveryTriggerWholeInFileOrder)
{
    const QByteArray file =
        "TYPE=TRIGGERS\n"
        "triggers='CREATE DEFINER=`root`@`localhost` TRIGGER `a` BEFORE INSERT ON `t` FOR EACH ROW SET NEW.s = CONCAT(\\'x\\\\\\\\n\\', \\'CREATE sql_mode\\')' "
        "'CREATE DEFINER=`u`@`%` TRIGGER b AFTER DELETE ON t FOR EACH ROW BEGIN\\n  DELETE FROM log;\\nEND'\n"
        "sql_modes=1 2\n"
        "definers='root@localhost' 'u@%'\n";
    const QStringList triggers = scripttext::ParseTriggerFile(file);
    ASSERT_EQ(triggers.size(), 2);
    EXPECT_EQ(triggers[0], QStringLiteral("CREATE DEFINER=`root`@`localhost` TRIGGER `a` BEFORE INSERT ON `t` FOR EACH ROW SET NEW.s = CONCAT('x\\\\n', 'CREATE sql_mode')"));
    EXPECT_EQ(triggers[1], QStringLiteral("CREATE DEFINER=`u`@`%` TRIGGER b AFTER DELETE ON t FOR EACH ROW BEGIN\n  DELETE FROM log;\nEND"));
}

TEST(TriggerFileTest, OldFilesGetTheirDefinerAndCutItemsAreDropped)
{
    const QStringList triggers = scripttext::ParseTriggerFile(
        "TYPE=TRIGGERS\ntriggers='CREATE TRIGGER x BEFORE UPDATE ON t FOR EACH ROW SET NEW.a=1' 'CREATE TRIGGER y\n"
        "definers='old@host'\n");
    ASSERT_EQ(triggers.size(), 1);
    EXPECT_EQ(triggers[0], QStringLiteral("CREATE DEFINER=`old`@`host` TRIGGER x BEFORE UPDATE ON t FOR EACH ROW SET NEW.a=1"));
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
