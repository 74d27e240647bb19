// Damaged and odd copies of a real MariaDB 10.11 data folder: each damage is named in the log,
// lowers its table's save outcome, and every other table of the folder still comes back whole.

#include "DamageHarness.h"

#include "engine/PageChecksum.h"
#include "tests/support/FileRights.h"
#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

using namespace damagetest;

// What becomes of the damaged table's rows.
enum class Rows { Kept, Fewer, Altered, Unknown };

struct DamageCase {
    const char* name;
    std::function<void(const QString& db)> damage;  // db: the database folder, with "/"
    const char* table;       // the damaged table ("" when it is left out of the tree)
    const char* logLine;     // a text the log must hold
    TableOutcome outcome;    // of the damaged table
    Rows rows;
    bool needsFileRights;    // the damage is a file mode that root reads through
    const char* triggerGone = nullptr;  // a trigger the trigger script must leave out
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void Cut(const QString& path, qint64 size) { QFile(path).resize(size); }

// Moves a data file out of the database folder and leaves a link to it, as DATA DIRECTORY does;
// extraBytes makes the moved file longer than the table's index says.
void MoveAwayAndLink(const QString& db, const QString& name, int extraBytes)
{
    const QString away = db + QStringLiteral("../../elsewhere/");
    QDir().mkpath(away);
    QFile::rename(db + name, away + name);
    QFile f(away + name);
    f.open(QIODevice::Append);
    f.write(QByteArray(extraBytes, 'x'));
    f.close();
    QFile::link(QFileInfo(away + name).absoluteFilePath(), db + name);
}

// Replaces the one place of from in an .ibd by to and writes the page's full_crc32 checksum again,
// so that only the value is wrong.
void PatchAndReseal(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(from);
    ASSERT_GE(at, 0);
    ASSERT_EQ(bytes.indexOf(from, at + 1), -1);
    bytes.replace(at, to.size(), to);
    const qsizetype page = at / 16384 * 16384;
    const quint32 crc = Crc32c(reinterpret_cast<const quint8*>(bytes.constData()) + page, 16384 - 4);
    for (int i = 0; i < 4; ++i)
        bytes[page + 16384 - 4 + i] = char(crc >> (24 - 8 * i));
    f.seek(0);
    f.write(bytes);
}

// A DATE as InnoDB stores it: day | month << 5 | year << 9, big-endian, its top bit set.
QByteArray InnoDbDate(quint32 year, quint32 month, quint32 day)
{
    const quint32 v = (day | month << 5 | year << 9) | 0x800000;
    const char bytes[] = {char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 3);
}

// Raises the row count a .MYI header holds (big-endian, 28 bytes in), as a crash leaves it.
void RaiseIndexCount(const QString& path, quint64 more)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.seek(28);
    QByteArray count = f.read(8);
    quint64 v = 0;
    for (char b : count)
        v = v << 8 | quint8(b);
    v += more;
    for (int i = 7; i >= 0; --i, v >>= 8)
        count[i] = char(v & 0xFF);
    f.seek(28);
    f.write(count);
}

const DamageCase kCases[] = {
    {"ParCutShort", [](const QString& db) { Cut(db + QStringLiteral("t_part_range.par"), 0x1A); },
     "t_part_range", "t_part_range.par cannot be read whole: it is cut short: it names 1 of its 3 partitions",
     TableOutcome::Damaged, Rows::Kept, false},
    {"PartitionFileGone", [](const QString& db) { QFile::remove(db + QStringLiteral("t_part_range#P#p2020.ibd")); },
     "t_part_range", "t_part_range#P#p2020.ibd, is missing", TableOutcome::Failed, Rows::Fewer, false},
    {"PartitionedWithItsFilesGone",
     [](const QString& db) {
         for (const char* p : {"p0", "p1", "p2"})
             for (const char* ext : {".MYD", ".MYI"})
                 QFile::remove(db + QStringLiteral("t_part_myisam#P#") + QLatin1String(p) + QLatin1String(ext));
     },
     "t_part_myisam", "none of its partition data files", TableOutcome::Failed, Rows::Fewer, false},
    {"FrmIsAFifo",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_audit.frm"));
         ::mkfifo(QFile::encodeName(db + QStringLiteral("t_audit.frm")).constData(), 0644);
     },
     "", "t_audit.frm cannot be read: it is a FIFO", TableOutcome::Failed, Rows::Unknown, false},
    {"FrmIsADanglingLink",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_geo.frm"));
         QFile::link(db + QStringLiteral("gone.frm"), db + QStringLiteral("t_geo.frm"));
     },
     "", "t_geo.frm cannot be read: it is a symbolic link to nothing", TableOutcome::Failed, Rows::Unknown, false},
    {"FrmIsALinkLoop",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_fulltext.frm"));
         QFile::link(db + QStringLiteral("t_fulltext.frm"), db + QStringLiteral("t_fulltext.frm"));
     },
     "", "t_fulltext.frm cannot be read: it is a symbolic link loop", TableOutcome::Failed, Rows::Unknown, false},
    {"MydLinksToPasswd",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_myisam.MYD"));
         QFile::link(QStringLiteral("/etc/passwd"), db + QStringLiteral("t_myisam.MYD"));
     },
     // Not one of its rows is in that file: nothing of the table was saved.
     "t_myisam", "the table's data lives in /etc/passwd", TableOutcome::Failed, Rows::Unknown, false},
    {"MydLinksToAFolder",
     [](const QString& db) {
         QFile::remove(db + QStringLiteral("t_myisam_fixed.MYD"));
         QFile::link(QStringLiteral("/etc"), db + QStringLiteral("t_myisam_fixed.MYD"));
     },
     "t_myisam_fixed", "t_myisam_fixed.MYD cannot be read: it is a symbolic link to something that is not a file",
     TableOutcome::Failed, Rows::Fewer, false},
    {"MydLinkedToAFileOfTheWrongSize",
     [](const QString& db) { MoveAwayAndLink(db, QStringLiteral("t_myisam.MYD"), 7); },
     "t_myisam", "which holds", TableOutcome::Failed, Rows::Fewer, false},
    {"MydLinkedToItsDataElsewhere",
     [](const QString& db) { MoveAwayAndLink(db, QStringLiteral("t_myisam.MYD"), 0); },
     "t_myisam", "t_myisam.MYD is a symbolic link; the table's data lives in", TableOutcome::Whole, Rows::Kept, false},
    {"MyiCountStale",
     [](const QString& db) { RaiseIndexCount(db + QStringLiteral("t_myisam_fixed.MYI"), 5); },
     "t_myisam_fixed", "the save is judged by the rows found", TableOutcome::Whole, Rows::Kept, false},
    {"MydCutShortUnderAStaleCount",
     [](const QString& db) {
         RaiseIndexCount(db + QStringLiteral("t_myisam_fixed.MYI"), 5);
         const QString myd = db + QStringLiteral("t_myisam_fixed.MYD");
         Cut(myd, QFileInfo(myd).size() / 2);
     },
     "t_myisam_fixed", "its rows may be damaged", TableOutcome::Damaged, Rows::Fewer, false},
    {"DateOfMonth13InInnoDb",
     [](const QString& db) {
         PatchAndReseal(db + QStringLiteral("t_types_dynamic.ibd"), InnoDbDate(2024, 2, 29), InnoDbDate(2024, 13, 29));
     },
     "t_types_dynamic", "dates or times no server can store were written as NULL", TableOutcome::Damaged, Rows::Altered,
     false},
    {"FrmOfNoBytes", [](const QString& db) { Cut(db + QStringLiteral("t_audit.frm"), 0); },
     "", "t_audit.frm could not be read", TableOutcome::Failed, Rows::Unknown, false},
    {"LeafByteFlippedInAPartition",
     [](const QString& db) {
         // Page 3, the root and only leaf of the small partition: one byte of a record's data.
         QFile f(db + QStringLiteral("t_part_range#P#p2020.ibd"));
         f.open(QIODevice::ReadWrite);
         f.seek(3 * 16384 + 130);
         char byte = 0;
         f.getChar(&byte);
         f.seek(3 * 16384 + 130);
         f.putChar(char(byte ^ 0x5A));
     },
     "t_part_range", "t_part_range#P#p2020.ibd page 3: the page checksum does not match", TableOutcome::Damaged, Rows::Altered,
     false},
    {"TrgWithMode000", [](const QString& db) { ::chmod(QFile::encodeName(db + QStringLiteral("t_child.TRG")).constData(), 0); },
     "t_child", "t_child.TRG cannot be read: permission denied; the table is saved without its triggers",
     TableOutcome::Damaged, Rows::Kept, true, "trg_child_ai"},
    {"IbdataWithMode000",
     [](const QString& db) { ::chmod(QFile::encodeName(db + QStringLiteral("../ibdata1")).constData(), 0); },
     "t_in_ibdata1", "ibdata1 cannot be read (permission denied): foreign keys and tables stored in ibdata1 are not available",
     TableOutcome::Failed, Rows::Fewer, true},
};

class DamagedFolderTest : public ::testing::TestWithParam<DamageCase> {
protected:
    // Rows of the undamaged copy, read once.
    static const Recovered& Baseline(const QString& fixture)
    {
        static const Recovered baseline = RecoverFolder(CopyFixture(fixture, QStringLiteral("baseline")), {kDb});
        return baseline;
    }
};

TEST_P(DamagedFolderTest, DamageIsNamedAndTheOtherTablesComeBackWhole)
{
    const DamageCase& c = GetParam();
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    const Recovered& baseline = Baseline(fixture);
    ASSERT_FALSE(baseline.rows.value(QStringLiteral("fixdb.t_part_range")).isEmpty()) << baseline.log.toStdString();
    ASSERT_FALSE(baseline.log.contains(QLatin1String("checksum"))) << "every page of the fixture is sound";

    const QString dataDir = CopyFixture(fixture, QLatin1String(c.name));
    c.damage(dataDir + kDb + QLatin1Char('/'));
    Recovered got;
    {
        std::optional<testsupport::FileRightsDropped> rights;
        if (c.needsFileRights) {
            rights.emplace();
            if (!rights->Active())
                GTEST_SKIP() << "cannot run without root's file rights: " << rights->Why().toStdString();
        }
        got = RecoverFolder(dataDir, {kDb});
    }
    for (const char* file : {"fixdb/t_child.TRG", "ibdata1"})
        ::chmod(QFile::encodeName(dataDir + QLatin1String(file)).constData(), 0644);

    EXPECT_TRUE(got.log.contains(QLatin1String(c.logLine))) << got.log.toStdString();
    if (c.triggerGone) {
        EXPECT_FALSE(got.triggers.contains(QLatin1String(c.triggerGone))) << got.triggers.toStdString();
    }
    const QString damaged = QString(kDb + QLatin1Char('.')) + QLatin1String(c.table);
    if (*c.table) {
        EXPECT_EQ(got.outcomes.value(damaged), c.outcome) << got.problems.value(damaged).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(got.problems.value(damaged).isEmpty(), c.outcome == TableOutcome::Whole);
        const QStringList held = baseline.rows.value(damaged);
        const QStringList rows = got.rows.value(damaged);
        if (c.rows == Rows::Kept)
            EXPECT_EQ(rows, held);
        if (c.rows == Rows::Fewer)
            EXPECT_LT(rows.size(), held.size());
        if (c.rows == Rows::Altered) {
            // The page is still read: as many rows, one of them no longer the server's.
            EXPECT_EQ(rows.size(), held.size());
            EXPECT_NE(rows, held);
        }
    }
    for (auto it = baseline.rows.begin(); it != baseline.rows.end(); ++it) {
        if (it.key() == damaged)
            continue;
        SCOPED_TRACE(it.key().toStdString());
        if (!got.rows.contains(it.key())) {
            EXPECT_FALSE(*c.table) << "only a table whose definition cannot be read may be left out";
            continue;
        }
        EXPECT_EQ(got.rows.value(it.key()), it.value());
        EXPECT_EQ(got.outcomes.value(it.key()), baseline.outcomes.value(it.key()));
    }
    EXPECT_LE(baseline.rows.size() - got.rows.size(), *c.table ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFolderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A database folder that cannot be opened is named, and the walk goes on to the ones after it.
TEST(DamagedFolderDatabases, AnUnreadableDatabaseFolderIsNamedAndTheWalkGoesOn)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    const QString dataDir = CopyFixture(fixture, QStringLiteral("dbs"));
    // Three databases of the same two tables; the middle one is locked.
    for (const char* db : {"a_db", "b_db", "c_db"}) {
        const QString to = dataDir + QLatin1String(db) + QLatin1Char('/');
        QDir().mkpath(to);
        for (const char* file : {"t_myisam.frm", "t_myisam.MYD", "t_myisam.MYI", "t_parent.frm", "t_parent.ibd"})
            ASSERT_TRUE(QFile::copy(dataDir + kDb + QLatin1Char('/') + QLatin1String(file), to + QLatin1String(file)));
    }
    const QString locked = dataDir + QStringLiteral("b_db");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    Recovered got;
    {
        testsupport::FileRightsDropped rights;
        if (!rights.Active()) {
            ::chmod(QFile::encodeName(locked).constData(), 0755);
            GTEST_SKIP() << "cannot run without root's file rights: " << rights.Why().toStdString();
        }
        got = RecoverFolder(dataDir, {QStringLiteral("a_db"), QStringLiteral("b_db"), QStringLiteral("c_db")});
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);

    EXPECT_TRUE(got.listed.contains(dataDir + QStringLiteral("c_db/"))) << got.listed.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(got.log.contains(QStringLiteral("Database folder %1/ cannot be read: permission denied").arg(locked)))
        << got.log.toStdString();
    for (const char* db : {"a_db", "c_db"})
        for (const char* table : {"t_myisam", "t_parent"}) {
            const QString key = QLatin1String(db) + QLatin1Char('.') + QLatin1String(table);
            EXPECT_FALSE(got.rows.value(key).isEmpty()) << key.toStdString();
        }
}

} // namespace
