// The view and trigger definition files as the server writes them.

#include "engine/Records.h"
#include "sqlout/ScriptText.h"

#include <gtest/gtest.h>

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
    ASSERT_TRUE(ViewOfFile(file, QStringLiteral("v"), &view));
    EXPECT_EQ(view.strDefinition, QStringLiteral("select a AS `a`,\n'x\\y' AS `q` from t where a > 0"));
    EXPECT_EQ(view.strDefiner, QStringLiteral("`app'user`@`%`"));
    EXPECT_EQ(view.strSecurity, QStringLiteral("INVOKER"));
    EXPECT_EQ(view.strAlgorithm, QStringLiteral("TEMPTABLE"));  // MariaDB's 2 is TEMPTABLE
    EXPECT_EQ(view.strCheckOption, QStringLiteral("CASCADED"));
    ViewVersion8Info mySql;
    ASSERT_TRUE(ViewOfFile("TYPE=VIEW\nsource=select 1\nalgorithm=2\n", QStringLiteral("v"), &mySql));
    EXPECT_EQ(mySql.strAlgorithm, QStringLiteral("MERGE"));  // MySQL's 2 is MERGE
    EXPECT_TRUE(CreateViewText(view).endsWith(QLatin1String(" from t where a > 0\nWITH CASCADED CHECK OPTION")));
}

TEST(ViewFileTest, WithoutSourceTheServersTextIsUsed)
{
    ViewVersion8Info view;
    ASSERT_TRUE(ViewOfFile("TYPE=VIEW\nquery=select 1 AS `1`\nview_body_utf8=select 2 AS `2` with cascaded check option\n"
                           "with_check_option=2\n",
                           QStringLiteral("v"), &view));
    EXPECT_EQ(view.strDefinition, QStringLiteral("select 2 AS `2` with cascaded check option"));
    // The check option the query already ends in is not written twice.
    EXPECT_TRUE(CreateViewText(view).endsWith(QLatin1String("AS select 2 AS `2` with cascaded check option"))) << CreateViewText(view).toStdString();
    EXPECT_FALSE(ViewOfFile("TYPE=VIEW\nmd5=1\n", QStringLiteral("v"), &view));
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

TEST(ViewOrderTest, AViewFollowsTheViewsItUses)
{
    EXPECT_EQ(scripttext::ViewCreationOrder({"a", "b x", "c"}, {"select * from `b x`", "select * from c", "select 1"}),
              (QList<qsizetype>{2, 1, 0}));
    EXPECT_EQ(scripttext::ViewCreationOrder({"v1", "v10"}, {"select * from v10", "select 1 AS v1x"}), (QList<qsizetype>{1, 0}));
    // Views that name each other keep their order.
    EXPECT_EQ(scripttext::ViewCreationOrder({"p", "q"}, {"select * from q", "select * from p"}), (QList<qsizetype>{0, 1}));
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
