// Tables of Debian's mariadb-test-data read whole, and one DATETIME whose stored bytes are all zero:
// the smallest packed value, which the value text once negated with a signed overflow (the
// sanitizer build of these tests reports it), and which no server stores.
#include "DamageHarness.h"

#include <gtest/gtest.h>

namespace {

// Folder holding Debian's test tables; the trailing slash lets file names be appended directly.
const QString kStdData = QStringLiteral("/usr/share/mysql/mysql-test/std_data/");

TEST(DebianTables, ValuesAtTheEdgeOfTheirRangeAndFromADamagedDefinition)
{
    // A missing package fails the test rather than skipping it, so an unprepared machine cannot
    // pass silently.
    if (!QFileInfo::exists(kStdData + QStringLiteral("mysql56datetime.MYD")))
        FAIL() << "Debian's mariadb-test-data is not installed (tools/setup installs it)";
    // A fresh work folder each run matters because QFile::copy refuses to overwrite an existing
    // file, which would trip the ASSERTs below; the subfolder name "db" becomes the database name
    // in every result key.
    const QString dataDir = testsupport::FreshWorkFolder() + QStringLiteral("/datadir/");
    QDir().mkpath(dataDir + QStringLiteral("db"));
    // Each MyISAM table needs all three files (definition, data and index). The ASSERT stops the
    // test at the first copy that fails.
    for (const char* table : {"mysql56datetime", "bug19371"})
        for (const char* ext : {".frm", ".MYD", ".MYI"})
            ASSERT_TRUE(QFile::copy(kStdData + QLatin1String(table) + QLatin1String(ext),
                                    dataDir + QStringLiteral("db/") + QLatin1String(table) + QLatin1String(ext)));
    // The same table with its first DATETIME's stored bytes all zero: the smallest packed value.
    for (const char* ext : {".frm", ".MYD", ".MYI"})
        ASSERT_TRUE(QFile::copy(kStdData + QStringLiteral("mysql56datetime") + QLatin1String(ext),
                                dataDir + QStringLiteral("db/zeroed") + QLatin1String(ext)));
    {
        // The inner braces close the file before recovery runs, so the overwritten byte is on disk
        // when the data file is read.
        QFile myd(dataDir + QStringLiteral("db/zeroed.MYD"));
        // Opening, seeking and writing are chained, so a failure at any of the three steps stops
        // the test. The single byte at offset 1 of the copied data file becomes zero.
        ASSERT_TRUE(myd.open(QIODevice::ReadWrite) && myd.seek(1) && myd.putChar('\0'));
    }
    // Only database "db" is recovered, and rows, outcomes and problems are all keyed "db.<table>".
    const damagetest::Recovered got = damagetest::RecoverFolder(dataDir, {QStringLiteral("db")});
    // Two rows are expected: every column at its zero value, then every column at 9999-12-31
    // 23:59:59. The seven columns carry fractions of 0 through 6 digits.
    EXPECT_EQ(got.rows.value(QStringLiteral("db.mysql56datetime")),
              (QStringList{QStringLiteral("insert into `mysql56datetime` (`dt0`, `dt1`, `dt2`, `dt3`, `dt4`, `dt5`, `dt6`) "
                                          "values( '0000-00-00 00:00:00' , '0000-00-00 00:00:00.0' , '0000-00-00 00:00:00.00' "
                                          ", '0000-00-00 00:00:00.000' , '0000-00-00 00:00:00.0000' , "
                                          "'0000-00-00 00:00:00.00000' , '0000-00-00 00:00:00.000000');"),
                           QStringLiteral("insert into `mysql56datetime` (`dt0`, `dt1`, `dt2`, `dt3`, `dt4`, `dt5`, `dt6`) "
                                          "values( '9999-12-31 23:59:59' , '9999-12-31 23:59:59.9' , '9999-12-31 23:59:59.99' "
                                          ", '9999-12-31 23:59:59.999' , '9999-12-31 23:59:59.9999' , "
                                          "'9999-12-31 23:59:59.99999' , '9999-12-31 23:59:59.999999');")}))
        << got.log.toStdString();
    // The unaltered copy must be read with nothing lost.
    EXPECT_EQ(got.outcomes.value(QStringLiteral("db.mysql56datetime")), TableOutcome::Whole);
    // The zeroed DATETIME reads as a date no server stores: named, and not written as read.
    EXPECT_EQ(got.outcomes.value(QStringLiteral("db.zeroed")), TableOutcome::Damaged);
    // The message is matched only up to the minus sign, so the test fixes that the value read is
    // negative without fixing its digits.
    EXPECT_TRUE(got.problems.value(QStringLiteral("db.zeroed")).join(QLatin1Char('\n')).contains(
        QStringLiteral("dates or times no server can store were written as NULL, or as the zero value where the column is "
                       "NOT NULL (the first in column `dt0`, read as -")))
        << got.problems.value(QStringLiteral("db.zeroed")).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(got.log.contains(QStringLiteral("Table zeroed: dates or times no server can store"))) << got.log.toStdString();
    const QStringList zeroed = got.rows.value(QStringLiteral("db.zeroed"));
    // Altering the byte loses no row, and both rows survive.
    ASSERT_EQ(zeroed.size(), 2);
    // Either form of the first column is accepted, matching the message: NULL for a nullable
    // column, the zero value for a NOT NULL one.
    EXPECT_TRUE(zeroed[0].contains(QStringLiteral("values(null ,")) || zeroed[0].contains(QStringLiteral("values( '0000-00-00 00:00:00' ,")))
        << zeroed[0].toStdString();
    // The six columns after the first must come through exactly as in the unaltered table.
    EXPECT_TRUE(zeroed[0].endsWith(QStringLiteral(", '0000-00-00 00:00:00.0' , '0000-00-00 00:00:00.00' , "
                                                  "'0000-00-00 00:00:00.000' , '0000-00-00 00:00:00.0000' , "
                                                  "'0000-00-00 00:00:00.00000' , '0000-00-00 00:00:00.000000');")))
        << zeroed[0].toStdString();
    // Only the last column of each bug19371 row is checked, along with the row count and order.
    const QStringList bug = got.rows.value(QStringLiteral("db.bug19371"));
    ASSERT_EQ(bug.size(), 2) << got.log.toStdString();
    EXPECT_TRUE(bug[0].endsWith(QStringLiteral(" ,'ccc');")));
    EXPECT_TRUE(bug[1].endsWith(QStringLiteral(" ,'ddd');")));
}

// Partitioned tables of older servers: every partition the .par names is found and read, and the
// test data's own copy of a table whose later partition files were never shipped names them.
TEST(DebianTables, PartitionsOfOlderServersAreFoundOrNamed)
{
    // Each case lists the partitions whose files are copied and those the .par names but which
    // have no files here; `folder` is relative to kStdData.
    const struct {
        const char* folder;  // below std_data
        const char* table;
        QStringList present;
        QStringList missing;
    } cases[] = {{"", "mdev17909", {QStringLiteral("p20181029"), QStringLiteral("p20181128")}, {}},
                 {"parts/", "mysql50", {QStringLiteral("p0")}, {QStringLiteral("p@002d1"), QStringLiteral("p-2")}}};
    if (!QFileInfo::exists(kStdData + QStringLiteral("mdev17909.par")))
        FAIL() << "Debian's mariadb-test-data is not installed (tools/setup installs it)";
    const QString dataDir = testsupport::FreshWorkFolder() + QStringLiteral("/datadir/");
    QDir().mkpath(dataDir + QStringLiteral("db"));
    for (const auto& c : cases) {
        // The .frm and .par are always copied. Partition files are named table#P#partition with
        // .MYD and .MYI, and only the present ones are added.
        QStringList files{QLatin1String(c.table) + QStringLiteral(".frm"), QLatin1String(c.table) + QStringLiteral(".par")};
        for (const QString& p : c.present)
            files << QLatin1String(c.table) + QStringLiteral("#P#") + p + QStringLiteral(".MYD")
                  << QLatin1String(c.table) + QStringLiteral("#P#") + p + QStringLiteral(".MYI");
        for (const QString& f : files)
            ASSERT_TRUE(QFile::copy(kStdData + QLatin1String(c.folder) + f, dataDir + QStringLiteral("db/") + f)) << f.toStdString();
    }
    const damagetest::Recovered got = damagetest::RecoverFolder(dataDir, {QStringLiteral("db")});
    for (const auto& c : cases) {
        const QString key = QStringLiteral("db.") + QLatin1String(c.table);
        // Failures inside the loop carry the table name.
        SCOPED_TRACE(c.table);
        ASSERT_TRUE(got.rows.contains(key)) << got.log.toStdString();
        // A table missing no partition must be whole; mysql50, which lacks two, must be Failed.
        EXPECT_EQ(got.outcomes.value(key), c.missing.isEmpty() ? TableOutcome::Whole : TableOutcome::Failed)
            << got.problems.value(key).join(QLatin1Char('\n')).toStdString();
        // The log must name each missing partition's data file on its own.
        for (const QString& p : c.missing)
            EXPECT_TRUE(got.log.contains(QLatin1String(c.table) + QStringLiteral("#P#") + p + QStringLiteral(".MYD, is missing")))
                << got.log.toStdString();
    }
    // Neither case may produce the generic "cannot be read whole" line.
    EXPECT_FALSE(got.log.contains(QLatin1String("cannot be read whole")));
}

} // namespace
