// Tables whose files are empty, missing or cut short: the save goes on to the next table, logs
// each damaged one, and writes no row that the server did not hold.

#include "RoundTripHarness.h"

#include "sqlout/ScriptText.h"
#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

using namespace reviewrt;

namespace {

QStringList InsertLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("insert into"))
            out << QString::fromUtf8(line);
    return out;
}

bool Truncate(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.resize(size);
}

TEST(DamagedFilesTest, SaveGoesOnAndWritesOnlyRowsTheServerHeld)
{
    QString sql = QStringLiteral("CREATE DATABASE dmg; USE dmg;\n");
    for (const char* t : {"empty_i", "gone_i", "cut_page", "cut_mid", "zz_ok_i"})
        sql += QStringLiteral("CREATE TABLE %1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(200)) ENGINE=InnoDB;\n").arg(QLatin1String(t));
    for (const char* t : {"empty_m", "gone_m", "cut_m", "zz_ok_m"})
        sql += QStringLiteral("CREATE TABLE %1 (id INT NOT NULL PRIMARY KEY, v VARCHAR(200)) ENGINE=MyISAM;\n").arg(QLatin1String(t));
    // Enough rows for several leaf pages, so that a cut leaves some whole pages behind.
    sql += QStringLiteral("CREATE TABLE seq (id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;\n"
                          "INSERT INTO seq SELECT seq FROM seq_1_to_3000;\n");
    for (const char* t : {"gone_i", "cut_page", "cut_mid", "zz_ok_i", "gone_m", "cut_m", "zz_ok_m"})
        sql += QStringLiteral("INSERT INTO %1 SELECT id, CONCAT('row ', id, REPEAT('x', 150)) FROM seq;\n").arg(QLatin1String(t));
    sql += QStringLiteral("DROP TABLE seq;\n");

    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(sql, &why)) << why.toStdString();
    const State before = Record(original, {QStringLiteral("dmg")});
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    const QString dir = original.DataDir() + QStringLiteral("/dmg/");
    const qint64 page = 16384;
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("gone_i.ibd")));
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("gone_m.MYD")));
    const qint64 full = QFileInfo(dir + QStringLiteral("cut_page.ibd")).size();
    ASSERT_GT(full, 8 * page);
    ASSERT_TRUE(Truncate(dir + QStringLiteral("cut_page.ibd"), 5 * page));
    ASSERT_TRUE(Truncate(dir + QStringLiteral("cut_mid.ibd"), 5 * page + 777));
    ASSERT_TRUE(Truncate(dir + QStringLiteral("cut_m.MYD"), QFileInfo(dir + QStringLiteral("cut_m.MYD")).size() / 2 + 13));

    RecoveryRun run;
    RecoverAsScripts(original.DataDir(), {QStringLiteral("dmg")}, run);
    const QString log = run.window.log.join(QLatin1Char('\n'));
    const QString out = run.dest + QStringLiteral("dmg/dmg_");

    // The tables after the damaged ones are saved whole.
    for (const char* t : {"zz_ok_i", "zz_ok_m"})
        EXPECT_EQ(InsertLines(out + QLatin1String(t) + QStringLiteral(".sql")).size(), 3000) << t;
    for (const char* t : {"empty_i", "empty_m"})
        EXPECT_TRUE(InsertLines(out + QLatin1String(t) + QStringLiteral(".sql")).isEmpty()) << t;

    // A missing file: logged, and no row written for it.
    for (const char* t : {"gone_i", "gone_m"}) {
        EXPECT_TRUE(InsertLines(out + QLatin1String(t) + QStringLiteral(".sql")).isEmpty()) << t;
        EXPECT_TRUE(log.contains(QLatin1String(t))) << t;
    }
    // The missing file is named, not a page of ibdata1 read in its place.
    EXPECT_TRUE(log.contains(QStringLiteral("gone_i.ibd is not present"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("ibdata1:"))) << log.toStdString();

    // A file cut short: what is written is rows the server held, fewer than it held, and the
    // damage is logged.
    // The scripts are loaded where the tables still stand with their rows, as when a server's
    // table is repaired from them: a table with no row recovered keeps the rows it has.
    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    ASSERT_TRUE(restored.Exec(sql, &why)) << why.toStdString();
    ASSERT_TRUE(LoadScripts(restored, run, &why)) << why.toStdString();
    for (const char* t : {"gone_i", "gone_m"}) {
        QFile script(out + QLatin1String(t) + QStringLiteral(".sql"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << t;
        const QByteArray text = script.readAll();
        EXPECT_TRUE(text.startsWith(scripttext::kClientCharsetLine + ("-- NO ROWS: no row of table `" + QByteArray(t) + "` was recovered: ")))
            << text.left(300).toStdString();
        EXPECT_FALSE(text.contains("DROP TABLE")) << t;
        EXPECT_TRUE(text.contains("CREATE TABLE IF NOT EXISTS `" + QByteArray(t) + "`")) << t;
    }
    // A table with some rows keeps its DROP TABLE: its script replaces the table.
    for (const char* t : {"cut_page", "cut_mid", "cut_m"}) {
        QFile script(out + QLatin1String(t) + QStringLiteral(".sql"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << t;
        EXPECT_TRUE(script.readAll().contains("DROP TABLE IF EXISTS `" + QByteArray(t) + "`")) << t;
    }
    const State after = Record(restored, {QStringLiteral("dmg")});
    for (const char* t : {"cut_page", "cut_mid", "cut_m"}) {
        SCOPED_TRACE(t);
        const QString key = QStringLiteral("dmg\t") + QLatin1String(t);
        const QStringList got = after.rows.value(key);
        const QStringList held = before.rows.value(key);
        EXPECT_LT(got.size(), held.size());
        for (const QString& row : got)
            EXPECT_TRUE(held.contains(row)) << row.left(120).toStdString();
        // A line of its own names the damaged file.
        const QString file = QLatin1String(t) + (QLatin1String(t) == QLatin1String("cut_m") ? QStringLiteral(".MYD") : QStringLiteral(".ibd"));
        EXPECT_TRUE(log.contains(file)) << file.toStdString();
    }
    for (const char* t : {"zz_ok_i", "zz_ok_m", "empty_i", "empty_m", "gone_i", "gone_m"}) {
        const QString key = QStringLiteral("dmg\t") + QLatin1String(t);
        EXPECT_EQ(after.rows.value(key), before.rows.value(key)) << t;
        EXPECT_EQ(after.tables.value(key), before.tables.value(key)) << t;
    }
}

} // namespace
