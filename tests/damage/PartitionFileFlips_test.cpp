// Every single-bit flip of the .par file of a partitioned MyISAM table a private server made: a
// flip that changes the partition count or a partition's name once dropped whole partitions while
// the table was reported whole. Every partition file of the table is read whatever the flip did,
// and a flip in what the file's checksum covers past its word count names the table.
#include "DamageHarness.h"

#include "tests/support/MariaDbServer.h"

#include <algorithm>

namespace {

QStringList Sorted(QStringList rows)
{
    rows.sort();
    return rows;
}

TEST(PartitionFileFlips, EveryFlipKeepsEveryRowAndAFlipTheChecksumCoversNamesTheTable)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE pd; CREATE TABLE pd.p (i INT, s VARCHAR(8)) ENGINE=MyISAM "
                                           "PARTITION BY RANGE (i) (PARTITION p0 VALUES LESS THAN (10), "
                                           "PARTITION p1 VALUES LESS THAN (20), PARTITION p2 VALUES LESS THAN MAXVALUE);"
                                           "INSERT INTO pd.p VALUES (1, 'a'), (2, 'b'), (11, 'c'), (12, 'd'), (21, 'e'), (22, 'f');")));
    ASSERT_TRUE(server.StopClean());
    const QString dataDir = testsupport::FreshWorkFolder(QStringLiteral("par-flips")) + QStringLiteral("/datadir/");
    const QString from = server.DataDir() + QStringLiteral("/pd/");
    QDir().mkpath(dataDir + QStringLiteral("pd"));
    for (const QString& name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from + name, dataDir + QStringLiteral("pd/") + name)) << name.toStdString();
    const QString par = dataDir + QStringLiteral("pd/p.par");
    QFile file(par);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray sound = file.readAll();
    // The checksum covers as many 32-bit words as the first one counts.
    const qsizetype covered = 4 * qsizetype(quint8(sound[0]) | quint8(sound[1]) << 8);
    ASSERT_GT(covered, 12);
    ASSERT_LE(covered, sound.size());

    const QString dest = testsupport::FreshWorkFolder(QStringLiteral("par-flips-saved")) + QStringLiteral("/");
    const QString key = QStringLiteral("pd.p");
    const damagetest::Recovered baseline = damagetest::RecoverFolder(dataDir, {QStringLiteral("pd")}, dest);
    ASSERT_EQ(baseline.rows.value(key).size(), 6) << baseline.log.toStdString();
    ASSERT_EQ(baseline.outcomes.value(key), TableOutcome::Whole) << baseline.log.toStdString();
    const QStringList rows = Sorted(baseline.rows.value(key));

    int named = 0;
    for (qsizetype at = 0; at < sound.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE(QStringLiteral("byte %1 bit %2").arg(at).arg(bit).toStdString());
            QByteArray flipped = sound;
            flipped[at] = char(flipped[at] ^ (1 << bit));
            ASSERT_TRUE(file.seek(0) && file.write(flipped) == flipped.size() && file.flush());
            QDir(dest).removeRecursively();  // no script of an earlier flip stands in for a lost one
            const damagetest::Recovered got = damagetest::RecoverFolder(dataDir, {QStringLiteral("pd")}, dest);
            EXPECT_EQ(Sorted(got.rows.value(key)), rows) << got.log.toStdString();
            const bool damaged = got.outcomes.value(key) != TableOutcome::Whole;
            named += damaged ? 1 : 0;
            // The word count itself may be flipped to one whose words still XOR to zero; past the
            // words it counts the file holds nothing the table is read by.
            if (at >= 4 && at < covered) {
                EXPECT_TRUE(damaged) << got.log.toStdString();
                EXPECT_TRUE(got.log.contains(QStringLiteral("Partition file %1 fails its checksum").arg(par))) << got.log.toStdString();
            }
        }
    }
    EXPECT_GE(named, int(covered - 4) * 8);
}

} // namespace
