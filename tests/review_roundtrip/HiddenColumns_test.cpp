// Columns the .frm names but the row does not store, or stores where the definition does not
// show them: a long unique key's hidden hash, INVISIBLE columns, VIRTUAL generated columns in the
// middle of a row, system versioning (the period the server makes itself and one the table names,
// a column WITHOUT SYSTEM VERSIONING, history rows of an update and a delete). Every row, history
// rows too, and every definition must come back as the server held them, for each row format.

#include "RoundTripHarness.h"

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

using namespace reviewrt;

namespace {

struct HiddenCase {
    const char* name;
    const char* options; // table options: engine and row format
    bool live;           // saved into a running server, not as scripts
};

class HiddenColumnsTest : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenColumnsTest, RowsAndDefinitionsRoundTrip)
{
    const QString opts = QString::fromUtf8(GetParam().options);
    const QString sql = QStringLiteral(R"SQL(
CREATE DATABASE hid;
USE hid;
CREATE TABLE long_uq (id INT NOT NULL PRIMARY KEY, t TEXT, b BLOB, n INT, UNIQUE KEY ut (t), UNIQUE KEY ub (b), UNIQUE KEY un (n, t)) %1;
INSERT INTO long_uq VALUES (1,'alpha',X'0102',7),(2,NULL,NULL,NULL),(3,REPEAT('x',5000),REPEAT(X'AB',4000),-1);
CREATE TABLE invis (a INT NOT NULL PRIMARY KEY, h1 INT INVISIBLE DEFAULT 5, b VARCHAR(10), h2 VARCHAR(20) INVISIBLE, c INT) %1;
INSERT INTO invis (a, h1, b, h2, c) VALUES (1, 10, 'one', 'hid one', 100), (2, NULL, NULL, NULL, NULL), (3, 33, 'three', 'x', -3);
CREATE TABLE gen (a INT NOT NULL PRIMARY KEY, v1 INT AS (a * 2) VIRTUAL, b VARCHAR(10), s1 VARCHAR(20) AS (CONCAT(b, '!')) STORED,
  v2 VARCHAR(30) AS (UPPER(b)) VIRTUAL, c INT, v3 BIGINT AS (c + a) VIRTUAL) %1;
INSERT INTO gen (a, b, c) VALUES (1, 'one', 10), (2, NULL, NULL), (3, 'thr''ee', -4);
CREATE TABLE mixed (id INT NOT NULL PRIMARY KEY, v INT AS (id + 1) VIRTUAL, h INT INVISIBLE, t TEXT, UNIQUE KEY ut (t), k VARCHAR(5)) %1;
INSERT INTO mixed (id, h, t, k) VALUES (1, 11, 'a', 'k1'), (2, NULL, 'b', NULL), (3, 33, NULL, 'k3');
CREATE TABLE vers (id INT NOT NULL PRIMARY KEY, v VARCHAR(10), w INT WITHOUT SYSTEM VERSIONING, UNIQUE KEY uv (v)) %1 WITH SYSTEM VERSIONING;
INSERT INTO vers VALUES (1, 'a', 1), (2, 'b', 2);
UPDATE vers SET v = 'c' WHERE id = 1;
UPDATE vers SET w = 5 WHERE id = 2;
DELETE FROM vers WHERE id = 2;
CREATE TABLE vers_named (id INT NOT NULL PRIMARY KEY, v VARCHAR(10), s TIMESTAMP(6) GENERATED ALWAYS AS ROW START INVISIBLE,
  e TIMESTAMP(6) GENERATED ALWAYS AS ROW END INVISIBLE, PERIOD FOR SYSTEM_TIME (s, e)) %1 WITH SYSTEM VERSIONING;
INSERT INTO vers_named (id, v) VALUES (1, 'x');
UPDATE vers_named SET v = 'y';
)SQL").arg(opts);

    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(sql, &why)) << why.toStdString();
    const QStringList dbs{QStringLiteral("hid")};
    const State before = Record(original, dbs);
    ASSERT_EQ(before.tables.size(), 6);
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    RecoveryRun run;
    ASSERT_TRUE(RecoverInto(restored, original.DataDir(), dbs, GetParam().live, run, &why)) << why.toStdString();
    EXPECT_EQ(run.failures, 0) << run.window.log.join(QLatin1Char('\n')).toStdString();
    const State after = Record(restored, dbs);
    for (auto it = before.tables.begin(); it != before.tables.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(after.tables.value(it.key()).toStdString(), it.value().toStdString());
        ExpectSameRows(after.rows.value(it.key()), before.rows.value(it.key()));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, HiddenColumnsTest,
                         ::testing::Values(HiddenCase{"InnoDbDynamic", "ENGINE=InnoDB ROW_FORMAT=DYNAMIC", false},
                                           HiddenCase{"InnoDbCompact", "ENGINE=InnoDB ROW_FORMAT=COMPACT", false},
                                           HiddenCase{"MyIsam", "ENGINE=MyISAM", false},
                                           HiddenCase{"MyIsamFixed", "ENGINE=MyISAM ROW_FORMAT=FIXED", false},
                                           HiddenCase{"InnoDbDynamicLive", "ENGINE=InnoDB ROW_FORMAT=DYNAMIC", true},
                                           HiddenCase{"MyIsamLive", "ENGINE=MyISAM", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct PlainHistoryCase {
    const char* name;
    bool live;                   // saved into a running server, not as scripts
    QStringList restoredOptions; // of the server the rows go into
    const char* table;           // the table saved as a plain one
    const char* why;             // the reason its result gives
};

class PlainHistoryTest : public ::testing::TestWithParam<PlainHistoryCase> {};

// Where a system-versioned table cannot be made so with its history (its periods are transaction
// ids, or the server takes no history rows), it is made as a plain table that holds every row,
// history rows too, with its period columns, and it is saved with a warning that says so.
TEST_P(PlainHistoryTest, HistoryRowsAreSavedAsOrdinaryRowsWithAWarning)
{
    const PlainHistoryCase& c = GetParam();
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral(
                                  "CREATE DATABASE hv;"
                                  "CREATE TABLE hv.trx (id INT NOT NULL PRIMARY KEY, v INT, s BIGINT UNSIGNED GENERATED ALWAYS AS ROW START,"
                                  "  e BIGINT UNSIGNED GENERATED ALWAYS AS ROW END, PERIOD FOR SYSTEM_TIME (s, e)) ENGINE=InnoDB WITH SYSTEM VERSIONING;"
                                  "CREATE TABLE hv.ts (id INT NOT NULL PRIMARY KEY, v INT) ENGINE=InnoDB WITH SYSTEM VERSIONING;"
                                  "INSERT INTO hv.trx (id, v) VALUES (1, 1), (2, 2); UPDATE hv.trx SET v = 3 WHERE id = 1; DELETE FROM hv.trx WHERE id = 2;"
                                  "INSERT INTO hv.ts VALUES (1, 1), (2, 2); UPDATE hv.ts SET v = 3 WHERE id = 1; DELETE FROM hv.ts WHERE id = 2;"),
                              &why))
        << why.toStdString();
    const QString all = QStringLiteral("SELECT id, v FROM hv.%1 FOR SYSTEM_TIME ALL ORDER BY id, v").arg(QLatin1String(c.table));
    const QString held = original.Query(all);
    ASSERT_EQ(held.count(QLatin1Char('\n')), 3) << held.toStdString();
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    testsupport::MariaDbServer restored(c.restoredOptions);
    LUMIVAULT_REQUIRE_MARIADB(restored);
    RecoveryRun run;
    ASSERT_TRUE(RecoverInto(restored, original.DataDir(), {QStringLiteral("hv")}, c.live, run, &why)) << why.toStdString();
    const TableInformation* table = nullptr;
    for (const auto& t : theApp.m_pRepair->m_listDatabases.front()->listTables)
        if (t->strName == QLatin1String(c.table))
            table = t.get();
    ASSERT_TRUE(table);
    const QString reasons = table->arrSaveProblems.join(QLatin1Char(';'));
    EXPECT_EQ(table->nSaveOutcome, TableOutcome::Damaged) << reasons.toStdString();
    EXPECT_TRUE(reasons.contains(QStringLiteral("it is system-versioned, but its history rows are saved as ordinary rows: ")
                                 + QLatin1String(c.why)))
        << reasons.toStdString();
    EXPECT_TRUE(run.window.log.join(QLatin1Char('\n')).contains(reasons)) << run.window.log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(restored.ShowCreateTable(QStringLiteral("hv"), QLatin1String(c.table)).contains(QLatin1String("SYSTEM VERSIONING")));
    EXPECT_EQ(restored.Query(QStringLiteral("SELECT id, v FROM hv.%1 ORDER BY id, v").arg(QLatin1String(c.table))).toStdString(),
              held.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Saves, PlainHistoryTest,
    ::testing::Values(PlainHistoryCase{"TransactionIdPeriods", false, {}, "trx", "its history is kept by transaction ids"},
                      PlainHistoryCase{"ServerTakesNoHistoryRows", true, {QStringLiteral("--secure-timestamp=YES")}, "ts",
                                       "the server takes no history rows"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
