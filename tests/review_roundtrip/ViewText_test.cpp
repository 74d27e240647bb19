// A view means on the target what it meant on the server that made it. What the user typed reads
// otherwise under another SQL mode or another current database; the server's own text of the view
// names every table with its database and reads alike under every mode. Views that the save
// cannot make are named with why, and one the loading server refuses never keeps the client from
// making the others.

#include "RoundTripHarness.h"

#include "tests/support/FileRights.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordLookup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace reviewrt;

namespace {

// Each view (database.name) made by a real server under its SQL mode, in the current database use,
// through a client of the character set client.
struct ViewCase {
    const char* name;
    const char* mode;
    const char* use;
    const char* statement;
    const char* client = "utf8mb4";
};
const ViewCase kViews[] = {
    {"vx.v_ansi", "ANSI", "vx", R"(CREATE VIEW vx.v_ansi AS SELECT "a" AS c1, a || b AS c2 FROM t)"},
    {"vx.v_pipes", "PIPES_AS_CONCAT", "vx", "CREATE VIEW vx.v_pipes AS SELECT a || b AS c FROM t"},
    {"vx.v_not", "HIGH_NOT_PRECEDENCE", "vx", "CREATE VIEW vx.v_not AS SELECT NOT n BETWEEN -5 AND 5 AS c FROM t"},
    {"vx.v_oracle", "ORACLE", "vx", "CREATE VIEW vx.v_oracle AS SELECT a || NULL AS c FROM t"},
    {"vx.v_escapes", "NO_BACKSLASH_ESCAPES", "vx", R"(CREATE VIEW vx.v_escapes AS SELECT 'C:\dir\' AS c, a FROM t)"},
    {"vx.v_space", "IGNORE_SPACE", "vx", "CREATE VIEW vx.v_space AS SELECT count (*) AS c FROM t"},
    {"vx.v_other", "", "vo", "CREATE VIEW vx.v_other AS SELECT a FROM t"},
    // A database saved before the one it reads.
    {"vo.v_later", "", "vo", "CREATE VIEW vo.v_later AS SELECT o.a, x.b FROM t o JOIN vx.t x ON x.a <> o.a"},
    // Strings in other character sets than the client's keep their bytes.
    {"vx.v_latin1", "", "vx",
     "CREATE VIEW vx.v_latin1 AS SELECT 'caf\xe9' AS c, _latin1'x\xe9' AS l, _utf8mb4'caf\xc3\xa9' AS u, _binary'\xff\x01\\'' AS b, a "
     "FROM t",
     "latin1"},
};

const char* const kTables = "CREATE DATABASE vx; CREATE DATABASE vo;\n"
                            "CREATE TABLE vx.t (a VARCHAR(10), b VARCHAR(10), n INT);\n"
                            "INSERT INTO vx.t VALUES ('x', 'y', 1), ('p', 'q', 2);\n"
                            "CREATE TABLE vo.t (a VARCHAR(10));\n"
                            "INSERT INTO vo.t VALUES ('other'), ('vo');\n";

// The views of kViews made on server, each by its own client; false with why.
bool MakeViews(testsupport::MariaDbServer& server, QString* why)
{
    const QString work = testsupport::FreshWorkFolder(QStringLiteral("views"));
    int n = 0;
    for (const ViewCase& v : kViews) {
        const QByteArray sql = QByteArrayLiteral("USE ") + v.use + ";\nSET SESSION sql_mode='" + v.mode + "';\n" + v.statement + ";\n";
        const QString file = work + QStringLiteral("/v%1.sql").arg(n++);
        if (!testsupport::WriteFile(file, sql)
            || !server.LoadFile(file, why, {QStringLiteral("--default-character-set=") + QLatin1String(v.client)}))
            return false;
    }
    return true;
}

// Every row of the view, as the client's raw batch output gives them, in sorted order.
QByteArray ViewRows(testsupport::MariaDbServer& server, const char* view)
{
    QList<QByteArray> rows = server.QueryBytes(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(view))).split('\n');
    std::sort(rows.begin(), rows.end());
    return rows.join('\n');
}

class ViewTextTest : public ::testing::TestWithParam<bool> {};

TEST_P(ViewTextTest, EveryViewReadsOnTheTargetWhatItReadOnItsServer)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QString::fromUtf8(kTables), &why)) << why.toStdString();
    ASSERT_TRUE(MakeViews(original, &why)) << why.toStdString();
    QMap<QString, QByteArray> before;
    for (const ViewCase& v : kViews) {
        before[QLatin1String(v.name)] = ViewRows(original, v.name);
        ASSERT_FALSE(before[QLatin1String(v.name)].isEmpty()) << v.name;
    }
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    RecoveryRun run;
    const QStringList dbs{QStringLiteral("vo"), QStringLiteral("vx")};
    if (GetParam()) {
        ASSERT_TRUE(RecoverIntoServer(original.DataDir(), dbs, restored, run, &why)) << why.toStdString();
    } else {
        RecoverAsScripts(original.DataDir(), dbs, run);
        ASSERT_TRUE(LoadScripts(restored, run, &why)) << why.toStdString();
    }
    qint32 saved = 0;
    for (const QString& name : dbs) {
        const MySqlInfo* db = testsupport::FindDatabase(*theApp.m_pRepair, name);
        ASSERT_TRUE(db);
        saved += db->nViewsSaved;
        EXPECT_TRUE(db->listViewsNotSaved.isEmpty()) << db->listViewsNotSaved.value(0).second.toStdString();
    }
    EXPECT_EQ(saved, qint32(std::size(kViews)));
    for (const ViewCase& v : kViews)
        EXPECT_EQ(ViewRows(restored, v.name), before[QLatin1String(v.name)]) << v.name << " (" << v.mode << ")";
}

INSTANTIATE_TEST_SUITE_P(Roads, ViewTextTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("IntoServer") : std::string("Script"); });

// A view whose table the save cannot make is left out and named with why, as is one that reads a
// view left out and one that reads a database the save does not hold; the triggers of that table
// go with it. A view or trigger the loading server refuses (its table's file was not loaded) is
// shown by the client, which goes on with the rest.
TEST(ViewTextNamed, ViewsNotMadeAreNamedAndTheClientGoesOnPastARefusedOne)
{
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE vo; CREATE TABLE vo.t (a INT); INSERT INTO vo.t VALUES (7);\n"
                                             "CREATE DATABASE vr; USE vr;\n"
                                             "CREATE TABLE t1 (a INT); INSERT INTO t1 VALUES (1);\n"
                                             "CREATE TABLE t2 (a INT); INSERT INTO t2 VALUES (2);\n"
                                             "CREATE TABLE t3 (a INT); INSERT INTO t3 VALUES (3);\n"
                                             "CREATE VIEW a_1 AS SELECT a FROM t1;\n"
                                             "CREATE VIEW b_2 AS SELECT a FROM t2;\n"
                                             "CREATE VIEW c_1 AS SELECT a + 10 AS a FROM t1;\n"
                                             "CREATE VIEW d_3 AS SELECT a FROM t3;\n"
                                             "CREATE VIEW e_3 AS SELECT a FROM d_3;\n"
                                             "CREATE VIEW f_o AS SELECT a FROM vo.t;\n"
                                             "CREATE TABLE t4 (a INT);\n"
                                             "CREATE TRIGGER r1 BEFORE INSERT ON t1 FOR EACH ROW SET NEW.a = NEW.a * 10;\n"
                                             "CREATE TRIGGER r2 BEFORE INSERT ON t2 FOR EACH ROW SET NEW.a = 0;\n"
                                             "CREATE TRIGGER r3 BEFORE INSERT ON t3 FOR EACH ROW SET NEW.a = 0;\n"
                                             "CREATE TRIGGER r4 BEFORE INSERT ON t4 FOR EACH ROW SET NEW.a = NEW.a + 1;\n"),
                              &why))
        << why.toStdString();
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();
    // t3's definition cannot be read; only vr is saved.
    const QString t3 = original.DataDir() + QStringLiteral("/vr/t3.frm");
    ASSERT_EQ(::chmod(QFile::encodeName(t3).constData(), 0), 0);
    RecoveryRun run;
    {
        LUMIVAULT_DROP_FILE_RIGHTS(dropped);
        RecoverAsScripts(original.DataDir(), {QStringLiteral("vr")}, run);
    }
    const MySqlInfo* vr = testsupport::FindDatabase(*theApp.m_pRepair, QStringLiteral("vr"));
    ASSERT_TRUE(vr);
    EXPECT_EQ(vr->nViewsSaved, 3);
    EXPECT_EQ(vr->nTriggersSaved, 3);  // r3 goes with its table, counted and named as not saved
    EXPECT_EQ(vr->nTriggersNotSaved, 1);
    EXPECT_EQ(vr->listTriggersNotSaved,
              (QList<QPair<QString, QString>>{{QStringLiteral("r3"), QStringLiteral("its table `t3` could not be read")}}));
    EXPECT_TRUE(run.window.log.contains(QStringLiteral("Trigger `r3` not saved: its table `t3` could not be read")))
        << run.window.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(vr->listViewsNotSaved,
              (QList<QPair<QString, QString>>{
                  {QStringLiteral("d_3"), QStringLiteral("left out: it reads `vr`.`t3`, a table whose definition could not be read")},
                  {QStringLiteral("e_3"), QStringLiteral("left out: it reads `vr`.`d_3`, a view left out")},
                  {QStringLiteral("f_o"), QStringLiteral("left out: it reads `vo`.`t`, and this save does not hold database `vo`")}}));

    // The user loads the files of t1 and t4, the views and the triggers, not t2's file: b_2 and r2
    // are refused, and the views and triggers after them in their files are made all the same.
    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    const QString folder = run.dest + QStringLiteral("vr/");
    for (const char* file : {"vr_t1.sql", "vr_t4.sql", "vr_views.sql", "vr_trigger.sql"})
        ASSERT_TRUE(restored.LoadFile(folder + QLatin1String(file), &why)) << file << ": " << why.toStdString();
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'vr' ORDER BY 1")),
              QStringLiteral("a_1\nc_1\n"));
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT * FROM vr.c_1")), QStringLiteral("11\n"));
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'vr' ORDER BY 1")),
              QStringLiteral("r1\nr4\n"));
    ASSERT_TRUE(restored.Exec(QStringLiteral("INSERT INTO vr.t4 VALUES (5)"), &why)) << why.toStdString();
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT * FROM vr.t4")), QStringLiteral("6\n"));
}

} // namespace
