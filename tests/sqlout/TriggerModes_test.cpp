// Triggers a real server made under sql_mode ORACLE, whose bodies that server reads in the mode's
// own grammar (a DECLARE section, <<labels>>, LOOP, WHILE ... LOOP, FOR ... LOOP, REPEAT, ELSIF,
// CASE, an EXCEPTION section): saved as scripts that the command-line client loads as users load
// them, and saved into a running server, each comes back with the body the original server keeps
// for it, and the triggers act as they did on the original server.

#include "tests/review_roundtrip/RoundTripHarness.h"
#include "tests/sqlout/PlantedTexts.h"
#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

struct ModeTrigger {
    const char* name;
    const char* event;  // timing and event
    const char* body;
};

// Each leaves a trace of what it ran in the row it fires for or in the table log.
const ModeTrigger kTriggers[] = {
    {"declare_section", "BEFORE INSERT", "DECLARE n INT := 2; BEGIN :NEW.b := :NEW.a * n; END"},
    {"elsif_branch", "BEFORE INSERT",
     "BEGIN\n  IF :NEW.a > 2 THEN :NEW.s := 'big';\n  ELSIF :NEW.a > 1 THEN :NEW.s := 'two';\n  ELSE :NEW.s := 'END; small';\n  END IF;\nEND"},
    {"labeled_block", "AFTER INSERT", "<<l>> BEGIN INSERT INTO log VALUES ('label', :NEW.a); END l"},
    {"plain_loop", "AFTER INSERT",
     "DECLARE i INT := 0; BEGIN <<lp>> LOOP i := i + 1; EXIT lp WHEN i >= :NEW.a; END LOOP lp; INSERT INTO log VALUES ('loop', i); END"},
    {"while_loop", "AFTER INSERT", "DECLARE i INT := 0; BEGIN WHILE i < :NEW.a * 2 LOOP i := i + 1; END LOOP; INSERT INTO log VALUES ('while', i); END"},
    {"for_range", "AFTER INSERT",
     "DECLARE s INT := 0; BEGIN FOR i IN REVERSE 1..:NEW.a LOOP s := s * 10 + i; END LOOP; INSERT INTO log VALUES ('for', s); END"},
    {"for_cursor", "AFTER INSERT",
     "DECLARE CURSOR c (m INT) IS SELECT a FROM t WHERE a <= m; s INT := 0;\nBEGIN\n  FOR r IN c(:NEW.a) LOOP s := s + r.a; END LOOP;\n"
     "  INSERT INTO log VALUES ('cursor', s);\nEND"},
    {"repeat_until", "AFTER INSERT", "DECLARE i INT := 5; BEGIN REPEAT i := i - :NEW.a; UNTIL i < 0 END REPEAT; INSERT INTO log VALUES ('repeat', i); END"},
    {"exception_section", "AFTER INSERT",
     "DECLARE e EXCEPTION;\nBEGIN\n  IF :NEW.a = 2 THEN RAISE e; END IF;\n  INSERT INTO log VALUES ('exception', 0);\n"
     "EXCEPTION\n  WHEN e THEN INSERT INTO log VALUES ('exception', 1);\n  WHEN OTHERS THEN NULL;\nEND"},
    {"declared_handler", "AFTER INSERT",
     "DECLARE CONTINUE HANDLER FOR SQLSTATE '23000' INSERT INTO log VALUES ('handler', :NEW.a);\n"
     "BEGIN INSERT INTO uniq VALUES (:NEW.a MOD 2); END"},
    {"case_statement", "AFTER UPDATE",
     "CASE :NEW.a - :OLD.a WHEN 10 THEN INSERT INTO log VALUES ('case', 10); ELSE INSERT INTO log VALUES ('case', 0); END CASE"},
    {"nested_blocks", "AFTER DELETE",
     "<<o>> DECLARE x INT := 7;\nBEGIN\n  <<i>> DECLARE y INT := :OLD.a; BEGIN INSERT INTO log VALUES ('nested', x * 100 + y); END i;\n"
     "  BEGIN NULL; END;\nEND o"},
};

// The triggers as the server keeps them, in the order they fire.
QString Triggers(testsupport::MariaDbServer& server)
{
    return server.Query(QStringLiteral(
        "SELECT TRIGGER_NAME, EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER, DEFINER, SQL_MODE, ACTION_STATEMENT FROM "
        "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'om' ORDER BY EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER"));
}

// What the triggers do to rows written, changed and deleted, undone afterwards.
QString Acts(testsupport::MariaDbServer& server)
{
    return server.Query(QStringLiteral(
        "USE om; START TRANSACTION; INSERT INTO t (a) VALUES (1), (2), (3); UPDATE t SET a = a + 10 WHERE a = 1; "
        "DELETE FROM t WHERE a = 3; SELECT * FROM t ORDER BY a; SELECT * FROM log ORDER BY tr, v; SELECT * FROM uniq; ROLLBACK"));
}

class ModeTriggers : public planted::PlantedFolderTest {
  protected:
    static void SetUpTestSuite()
    {
        if (!StartOriginal(QStringLiteral("m")))
            return;
        QString sql = QStringLiteral("CREATE DATABASE om; USE om; CREATE TABLE t (a INT, b INT, s VARCHAR(20)); "
                                     "CREATE TABLE log (tr VARCHAR(20), v INT); CREATE TABLE uniq (k INT PRIMARY KEY);\n"
                                     "SET SESSION sql_mode = ORACLE;\nDELIMITER $$\n");
        for (const ModeTrigger& t : kTriggers)
            sql += QStringLiteral("CREATE TRIGGER %1 %2 ON t FOR EACH ROW %3 $$\n")
                       .arg(QLatin1String(t.name), QLatin1String(t.event), QString::fromUtf8(t.body));
        s_ready = s_original->Exec(sql + QStringLiteral("DELIMITER ;\n"), &s_why);
        s_triggers = Triggers(*s_original);
        s_acts = Acts(*s_original);
        s_ready = s_ready && s_original->StopClean(&s_why);
    }

    // The restored server holds every trigger as the original kept it, and they act alike; the
    // save named none as left out.
    static void ExpectTriggersBack(testsupport::MariaDbServer& restored, const reviewrt::RecoveryRun& run)
    {
        EXPECT_TRUE(run.window.log.filter(QStringLiteral("left out")).isEmpty()) << run.window.log.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Triggers(restored), s_triggers);
        EXPECT_EQ(Acts(restored), s_acts);
    }

    inline static QString s_triggers;
    inline static QString s_acts;
};

TEST_F(ModeTriggers, OriginalServerMadeEveryTriggerAndEachActs)
{
    EXPECT_EQ(s_triggers.count(QLatin1Char('\n')), qsizetype(std::size(kTriggers))) << s_triggers.toStdString();
    EXPECT_EQ(s_acts,
              QStringLiteral("2\t4\ttwo\n11\t2\tEND; small\n"
                             "case\t10\ncursor\t1\ncursor\t3\ncursor\t6\nexception\t0\nexception\t0\nexception\t1\nfor\t1\nfor\t21\n"
                             "for\t321\nhandler\t3\nlabel\t1\nlabel\t2\nlabel\t3\nloop\t1\nloop\t2\nloop\t3\nnested\t703\nrepeat\t-1\n"
                             "repeat\t-1\nrepeat\t-1\nwhile\t2\nwhile\t4\nwhile\t6\n0\n1\n"));
}

TEST_F(ModeTriggers, ScriptsLoadedByTheClientBringThemBack)
{
    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    reviewrt::RecoveryRun run;
    reviewrt::RecoverAsScripts(s_original->DataDir(), {QStringLiteral("om")}, run);
    QString why;
    ASSERT_TRUE(reviewrt::LoadScripts(restored, run, &why)) << why.toStdString();
    ExpectTriggersBack(restored, run);
}

TEST_F(ModeTriggers, TheSaveIntoARunningServerBringsThemBack)
{
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);
    reviewrt::RecoveryRun run;
    QString why;
    ASSERT_TRUE(reviewrt::RecoverIntoServer(s_original->DataDir(), {QStringLiteral("om")}, target, run, &why)) << why.toStdString();
    ExpectTriggersBack(target, run);
}

} // namespace
