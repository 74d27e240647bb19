// The check a save into a server makes of each view it made prepares a read of it, and MariaDB
// 10.11's PREPARE runs a DETERMINISTIC stored function that stands where a function needs a constant
// argument (as its CREATE VIEW does): a view calling one would write wherever the function writes.
// The save makes no view that calls a stored function, on any road into MariaDB: the target's
// tables stay as they were, and each such view is named with why.

#include "tests/sqlout/MySql8Save.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptLoad.h"

#include <gtest/gtest.h>

namespace {

// The functions of the account's own database keep, which the target holds too: each writes a row
// into keep.log and gives what its place needs.
const QString kKeep = QStringLiteral(
    "CREATE DATABASE keep; CREATE TABLE keep.log (n INT);\n"
    "DELIMITER //\n"
    "CREATE FUNCTION keep.f() RETURNS INT DETERMINISTIC MODIFIES SQL DATA BEGIN INSERT INTO keep.log VALUES (1); RETURN 1; END//\n"
    "CREATE FUNCTION keep.fmt() RETURNS VARCHAR(4) DETERMINISTIC MODIFIES SQL DATA BEGIN INSERT INTO keep.log VALUES (2); RETURN '%Y'; END//\n"
    "CREATE FUNCTION keep.esc() RETURNS VARCHAR(1) DETERMINISTIC MODIFIES SQL DATA BEGIN INSERT INTO keep.log VALUES (3); RETURN '|'; END//\n"
    "DELIMITER ;\n");

// The places where MariaDB 10.11's PREPARE evaluates an argument, each with a call there.
const struct {
    const char* view;
    const char* select;
    const char* function;
} kPlaces[] = {
    {"v_round", "ROUND(1.5, keep.f())", "f"},
    {"v_truncate", "TRUNCATE(1.5, keep.f())", "f"},
    {"v_interval", "INTERVAL(keep.f(), 1, 2)", "f"},
    {"v_substring", "SUBSTRING('abc', 1, keep.f())", "f"},
    {"v_str_to_date", "STR_TO_DATE('2020', keep.fmt())", "fmt"},
    {"v_like_escape", "'a' LIKE 'a' ESCAPE keep.esc()", "esc"},
};

QString LogRows(testsupport::SqlServer& server)
{
    return server.Query(QStringLiteral("SELECT COUNT(*) FROM keep.log")).trimmed();
}

TEST(ViewCheck, AViewCallingAStoredFunctionWhereMariaDbPreparesItIsNotMadeAndWritesNothing)
{
    QString why;
    testsupport::MariaDbServer source;
    LUMIVAULT_REQUIRE_MARIADB(source);
    QString views = QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (a INT); INSERT INTO shop.t VALUES (7);\n"
                                   "CREATE VIEW shop.v_plain AS SELECT ROUND(a, 1) AS r FROM shop.t;\n");
    for (const auto& p : kPlaces)
        views += QStringLiteral("CREATE VIEW shop.%1 AS SELECT %2 AS r;\n").arg(QLatin1String(p.view), QLatin1String(p.select));
    ASSERT_TRUE(source.Exec(kKeep + views, &why)) << why.toStdString();
    ASSERT_TRUE(source.StopClean(&why)) << why.toStdString();

    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "scripts");
        testsupport::MariaDbServer target;
        LUMIVAULT_REQUIRE_MARIADB(target);
        ASSERT_TRUE(target.Exec(kKeep, &why)) << why.toStdString();
        // The server's own answer: preparing a read of each call runs the function.
        for (const auto& p : kPlaces) {
            ASSERT_TRUE(target.Exec(QStringLiteral("PREPARE s FROM 'SELECT %1'").arg(QString::fromLatin1(p.select).replace(QLatin1Char('\''), QStringLiteral("''"))),
                                    &why))
                << why.toStdString();
            EXPECT_EQ(LogRows(target), QStringLiteral("1")) << p.view;
            ASSERT_TRUE(target.Exec(QStringLiteral("DELETE FROM keep.log")));
        }

        testsupport::RecordingWindow window;
        const QString dest = SaveFolder(source.DataDir() + QLatin1Char('/'), QStringLiteral("shop"), window, live ? &target : nullptr);
        if (!live)
            testsupport::LoadScripts(target, dest);
        const QString log = window.logs.join(QLatin1Char('\n'));
        EXPECT_EQ(LogRows(target), QStringLiteral("0")) << log.toStdString();
        EXPECT_EQ(target.Query(QStringLiteral("SELECT r FROM shop.v_plain")), QStringLiteral("7\n")) << log.toStdString();
        ASSERT_EQ(theApp.m_pRepair->m_listDatabases.size(), 1u);
        const MySqlInfo& shop = *theApp.m_pRepair->m_listDatabases[0];
        QMap<QString, QString> notSaved;
        for (const auto& [name, reason] : shop.listViewsNotSaved)
            notSaved.insert(name, reason);
        QMap<QString, QString> expected;
        for (const auto& p : kPlaces)
            expected.insert(QLatin1String(p.view),
                            QStringLiteral("left out: it calls `keep`.`%1`(), a stored function, which this save does not make").arg(QLatin1String(p.function)));
        EXPECT_EQ(notSaved, expected) << log.toStdString();
        EXPECT_EQ(target.Query(QStringLiteral("SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'shop'")), QStringLiteral("1\n"));
    }
}

} // namespace
