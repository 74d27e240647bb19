// Names and values a data folder may hold that break naive quoting or file naming: the saved
// scripts, or the save into a running server, must rebuild the same names and rows, and every
// file must land inside the destination.

#include "RoundTripHarness.h"

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

using namespace reviewrt;

namespace {

struct NamesCase {
    const char* name;
    const char* options;
    bool live;  // saved into a running server, not as scripts
};

class HostileNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(HostileNamesTest, SavesRebuildNamesAndRowsInsideTheDestination)
{
    // The engine and table options are appended to every CREATE TABLE, so one body covers both
    // InnoDB and MyISAM.
    const QString opts = QString::fromUtf8(GetParam().options);
    const QStringList dbs{QStringLiteral("q`b"), QStringLiteral("q'\"x"), QStringLiteral("back\\slash"), QStringLiteral(".."),
                          QString::fromUtf8("sl\u2215sh\uff0fx"), QStringLiteral("x; DROP DATABASE mysql; --")};
    const QStringList tables{QStringLiteral("t`1"), QStringLiteral("t'\"2"), QStringLiteral("t\\3"), QStringLiteral(".."),
                             QString::fromUtf8("\u2215etc\u2215passwd"), QStringLiteral("t; DROP TABLE x; --"), QStringLiteral("*/ t")};
    // Every statement for all databases goes into one script, which the original server runs in a
    // single Exec call.
    QString sql;
    for (const QString& db : dbs) {
        sql += QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(db) + QStringLiteral(";\nUSE ") + QuoteIdentifier(db)
            + QStringLiteral(";\n");
        // Each table gets the same four rows, whose strings and blobs hold quotes, backslashes,
        // NUL, CR, LF, Ctrl-Z and comment markers, plus empty and NULL values.
        for (const QString& t : tables) {
            sql += QStringLiteral("CREATE TABLE ") + QuoteIdentifier(t)
                + QStringLiteral(" (id INT NOT NULL PRIMARY KEY, `a,b` VARCHAR(40), `*/c` BLOB, `d``e` TEXT) ") + opts
                + QStringLiteral(";\nINSERT INTO ") + QuoteIdentifier(t) + QStringLiteral(" VALUES ")
                + QStringLiteral("(1, 'it''s \\\\ \"q\" `b`', X'00275C0D0A1A2A2F', 'a\\0b\\r\\n\\Zc*/d/*e'),"
                                 "(2, '*/ DROP TABLE x; /*', X'', ''),"
                                 "(3, NULL, NULL, '\\\\''); -- \\n'),"
                                 "(4, '\\n\\r\\t', X'5C', '\\\\');\n");
        }
    }

    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(sql, &why)) << why.toStdString();
    // The reference state must be recorded while the server runs; StopClean comes after, so the
    // recovery reads a settled data folder.
    const State before = Record(original, dbs);
    // Six databases times seven tables: all 42 must exist before anything is compared.
    ASSERT_EQ(before.tables.size(), dbs.size() * tables.size());
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    RecoveryRun run;
    // In live mode the rows go straight into restored; otherwise scripts are written and then
    // loaded into it.
    ASSERT_TRUE(RecoverInto(restored, original.DataDir(), dbs, GetParam().live, run, &why)) << why.toStdString();
    EXPECT_EQ(run.failures, 0) << run.window.log.join(QLatin1Char('\n')).toStdString();
    // run.files lists everything under the work folder, not just under dest, so a file written
    // outside dest fails here.
    for (const QString& file : run.files)
        EXPECT_TRUE(file.startsWith(run.dest)) << file.toStdString();
    const State after = Record(restored, dbs);
    // Equal key lists mean no table was lost, merged with another or added under a different name.
    EXPECT_EQ(after.tables.keys(), before.tables.keys());
    for (auto it = before.tables.begin(); it != before.tables.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(after.tables.value(it.key()).toStdString(), it.value().toStdString());
        ExpectSameRows(after.rows.value(it.key()), before.rows.value(it.key()));
    }
    // Nothing else came into being on the loading server.
    const QStringList all = restored.Databases();
    // Names come back escaped from Query, so they are unescaped before being matched against dbs;
    // only the server's own databases are allowed besides them.
    for (const QString& db : all)
        EXPECT_TRUE(dbs.contains(testsupport::MariaDbServer::UnescapeField(db)) || db == QLatin1String("mysql")
                    || db == QLatin1String("information_schema") || db == QLatin1String("performance_schema")
                    || db == QLatin1String("sys") || db == QLatin1String("test"))
            << db.toStdString();
}

// Two engines, each saved as scripts and live; the case name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Engines, HostileNamesTest,
                         ::testing::Values(NamesCase{"InnoDb", "ENGINE=InnoDB", false}, NamesCase{"MyIsam", "ENGINE=MyISAM", false},
                                           NamesCase{"InnoDbLive", "ENGINE=InnoDB", true}, NamesCase{"MyIsamLive", "ENGINE=MyISAM", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
