// Damaged and odd copies of real data folders: each damage is named in the log, lowers its table's
// save outcome with its reason, and every other table of the folder still comes back as it did.

#include "DamageHarness.h"

#include "engine/PageChecksum.h"
#include "tests/support/FileRights.h"
#include "tests/support/QtPrint.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
    const char* problem = nullptr;      // a text the table's reasons must hold
    const char* fixture = "mariadb-10.11.19-generated-16k";
    const char* db = "fixdb";
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

void Cut(const QString& path, qint64 size) { QFile(path).resize(size); }

// Writes bytes over the file at offset.
void Overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.seek(offset);
    f.write(bytes);
}

QByteArray ReadBytes(const QString& path, qint64 offset, qint64 n)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    f.seek(offset);
    return f.read(n);
}

constexpr qint64 kPage = 16384;

void ZeroPage(const QString& path, qint64 page) { Overwrite(path, page * kPage, QByteArray(kPage, '\0')); }

void SwapPages(const QString& path, qint64 a, qint64 b)
{
    const QByteArray first = ReadBytes(path, a * kPage, kPage);
    Overwrite(path, a * kPage, ReadBytes(path, b * kPage, kPage));
    Overwrite(path, b * kPage, first);
}

void FlipByte(const QString& path, qint64 offset) { Overwrite(path, offset, QByteArray(1, char(ReadBytes(path, offset, 1).at(0) ^ 0x5A))); }

// t_many_nopk of the MariaDB folder: 4,500 rows on 40 leaves (5 to 41 and 64 to 71, with gaps; 22
// and 23 follow each other) of a two-level tree whose root, page 3, holds a node pointer of a
// 6-byte row id and a child page number for each.
const QString kNoPk = QStringLiteral("t_many_nopk.ibd");
constexpr qint64 FIL_PAGE_OFFSET_AT = 4;
constexpr qint64 kSecondNodePointerChild = 3 * kPage + 142 + 6;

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
    // The tree walk: what it cannot reach is named, and the result says how many rows it read.
    {"NoPkIbdCutShort", [](const QString& db) { Cut(db + kNoPk, 40 * kPage); },
     "t_many_nopk", "node pointer at offset 718 names page 69, which cannot be a child (past the end of the file)",
     TableOutcome::Damaged, Rows::Fewer, false, nullptr, "3369 rows read; pages 40 to 41 and 64 to 71 of t_many_nopk.ibd not readable"},
    {"LeafZeroed", [](const QString& db) { ZeroPage(db + kNoPk, 22); },
     "t_many_nopk", "t_many_nopk.ibd page 22: not a page of the table's index", TableOutcome::Damaged, Rows::Fewer, false,
     nullptr, "rows read; page 22 of t_many_nopk.ibd not readable"},
    {"LeavesSwapped", [](const QString& db) { SwapPages(db + kNoPk, 22, 23); },
     "t_many_nopk", "t_many_nopk.ibd page 23: not a page of the table's index", TableOutcome::Damaged, Rows::Fewer, false,
     nullptr, "rows read; pages 22 to 23 of t_many_nopk.ibd not readable"},
    {"LeafRenumbered", [](const QString& db) { Overwrite(db + kNoPk, 22 * kPage + FIL_PAGE_OFFSET_AT, QByteArray::fromHex("00000063")); },
     "t_many_nopk", "t_many_nopk.ibd page 22: not a page of the table's index", TableOutcome::Damaged, Rows::Fewer, false,
     nullptr, "rows read; page 22 of t_many_nopk.ibd not readable"},
    // The leaf the node pointer lost is still on the chain of leaves: every row comes back, and
    // the damaged node page is named.
    {"NodePointerPastTheEnd", [](const QString& db) { Overwrite(db + kNoPk, kSecondNodePointerChild, QByteArray::fromHex("0000ffff")); },
     "t_many_nopk", "node pointer at offset 142 names page 65535, which cannot be a child", TableOutcome::Damaged, Rows::Kept,
     false, nullptr, "4500 rows read; page 65535 of t_many_nopk.ibd not readable"},
    {"RootNodePageZeroed", [](const QString& db) { ZeroPage(db + kNoPk, 3); },
     "t_many_nopk", "t_many_nopk.ibd: the clustered index root page", TableOutcome::Failed, Rows::Fewer, false, nullptr,
     "the root page of its rows was not found"},
    // The primary key made the order date: node pointers read with a 3-byte key name no child.
    {"FrmKeyOnTheWrongColumn", [](const QString& db) { Overwrite(db + QStringLiteral("orders.frm"), 0x100E, QByteArray(1, 2)); },
     "orders", "which cannot be a child (past the end of the file)", TableOutcome::Failed, Rows::Fewer, false, nullptr,
     "0 rows read; pages ", "mysql-5.6.34-hhorak-classicmodels", "classicmodels"},
    // Off-page values: a page that fails its checksum is still read, and named.
    {"BlobPageByteFlipped", [](const QString& db) { FlipByte(db + QStringLiteral("t_types_dynamic.ibd"), 10 * kPage + 1000); },
     "t_types_dynamic", "t_types_dynamic.ibd page 10: the page checksum does not match", TableOutcome::Damaged, Rows::Altered,
     false, nullptr, "pages whose checksum does not match were read as they stand"},
    {"LobDataPageByteFlipped", [](const QString& db) { FlipByte(db + QStringLiteral("t_types_dynamic.ibd"), 10 * kPage + 1000); },
     "t_types_dynamic", "t_types_dynamic.ibd page 10: the page checksum does not match", TableOutcome::Damaged, Rows::Altered,
     false, nullptr, "pages whose checksum does not match were read as they stand", "mysql-9.7.4-generated"},
    {"LobFirstPageByteFlipped", [](const QString& db) { FlipByte(db + QStringLiteral("t_types_compact.ibd"), 9 * kPage + 16000); },
     "t_types_compact", "t_types_compact.ibd page 9: the page checksum does not match", TableOutcome::Damaged, Rows::Altered,
     false, nullptr, "pages whose checksum does not match were read as they stand", "mysql-9.7.4-generated"},
};

class DamagedFolderTest : public ::testing::TestWithParam<DamageCase> {
protected:
    // Rows of the undamaged copy of each fixture's database, read once.
    static const Recovered& Baseline(const QString& fixture, const QString& db)
    {
        static QMap<QString, Recovered> baselines;
        const QString key = fixture + QLatin1Char('/') + db;
        if (!baselines.contains(key))
            baselines.insert(key, RecoverFolder(CopyFixture(fixture, QStringLiteral("baseline"), db), {db}));
        return baselines[key];
    }
};

TEST_P(DamagedFolderTest, DamageIsNamedAndTheOtherTablesComeBackWhole)
{
    const DamageCase& c = GetParam();
    QString why;
    const QString fixture = testsupport::UnpackFixture(QLatin1String(c.fixture), &why);
    if (fixture.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString db = QLatin1String(c.db);
    const Recovered& baseline = Baseline(fixture, db);
    const QString damaged = db + QLatin1Char('.') + QLatin1String(c.table);
    if (*c.table)
        ASSERT_FALSE(baseline.rows.value(damaged).isEmpty()) << baseline.log.toStdString();
    ASSERT_FALSE(baseline.log.contains(QLatin1String("checksum"))) << "every page of the fixture is sound";

    const QString dataDir = CopyFixture(fixture, QLatin1String(c.name), db);
    c.damage(dataDir + db + QLatin1Char('/'));
    Recovered got;
    {
        std::optional<testsupport::FileRightsDropped> rights;
        if (c.needsFileRights) {
            rights.emplace();
            if (!rights->Active())
                GTEST_SKIP() << "cannot run without root's file rights: " << rights->Why().toStdString();
        }
        got = RecoverFolder(dataDir, {db});
    }
    for (const char* file : {"fixdb/t_child.TRG", "ibdata1"})
        ::chmod(QFile::encodeName(dataDir + QLatin1String(file)).constData(), 0644);

    EXPECT_TRUE(got.log.contains(QLatin1String(c.logLine))) << got.log.toStdString();
    if (c.triggerGone) {
        EXPECT_FALSE(got.triggers.contains(QLatin1String(c.triggerGone))) << got.triggers.toStdString();
    }
    if (*c.table) {
        const QString problems = got.problems.value(damaged).join(QLatin1Char('\n'));
        EXPECT_EQ(got.outcomes.value(damaged), c.outcome) << problems.toStdString();
        EXPECT_EQ(problems.isEmpty(), c.outcome == TableOutcome::Whole);
        if (c.problem)
            EXPECT_TRUE(problems.contains(QLatin1String(c.problem))) << problems.toStdString();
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

// A record marked deleted and not yet purged is no row: the count from the page headers leaves it
// out as the walk does, so the table is saved whole with one row fewer and no false warning.
TEST(DeleteMarkedRecord, IsLeftOutOfTheCountAndTheRowsAlike)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    const QString dataDir = CopyFixture(fixture, QStringLiteral("delete-marked"));
    // Row 2 of t_types_dynamic (origin 342 on its root leaf, page 3): its info bits get the delete
    // mark, and the page its full_crc32 checksum again, as the server would write it.
    const QString file = dataDir + kDb + QStringLiteral("/t_types_dynamic.ibd");
    QByteArray page = ReadBytes(file, 3 * kPage, kPage);
    page[342 - 5] = char(page[342 - 5] | 0x20);
    const quint32 crc = Crc32c(reinterpret_cast<const quint8*>(page.constData()), kPage - 4);
    for (int i = 0; i < 4; ++i)
        page[kPage - 4 + i] = char(crc >> (24 - 8 * i));
    ASSERT_TRUE(PageChecksumValid(reinterpret_cast<const quint8*>(page.constData()), kPage));
    Overwrite(file, 3 * kPage, page);

    const Recovered got = RecoverFolder(dataDir, {kDb});
    const QString table = QStringLiteral("fixdb.t_types_dynamic");
    EXPECT_EQ(got.rows.value(table).size(), 3);
    EXPECT_EQ(got.outcomes.value(table), TableOutcome::Whole) << got.problems.value(table).join(QLatin1Char('\n')).toStdString();
    const QString block = got.log.section(QStringLiteral("Saving Table: t_types_dynamic\n"), 1);
    EXPECT_TRUE(block.contains(QStringLiteral("Total records present: 3\n"))) << block.toStdString();
    EXPECT_TRUE(block.contains(QStringLiteral("Total records saved: 3"))) << block.toStdString();
}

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

namespace {

// Every data folder of the fixtures, as its server left it.
struct SoundFolder {
    const char* fixture;
    const char* folder;  // the data folder inside the unpacked fixture
};

void PrintTo(const SoundFolder& f, std::ostream* os) { *os << f.fixture << '/' << f.folder; }

const SoundFolder kSoundFolders[] = {
    {"mariadb-10.11.19-generated-16k", "datadir"},
    {"mysql-9.7.4-generated", "datadir"},
    {"mysql-5.7.37-testsuite-datadir57", "datadir"},
    {"mysql-8.0.11-testsuite-data_80011", "datadir"},
    {"mysql-8.0.12-testsuite-data_80012_part", "datadir"},
    {"mysql-8.0.16-testsuite-80016_subpart", "datadir"},
    {"mysql-8.0.28-upgraded-8.4.3-testsuite-data_instant_ddl_upgrade_8_4_3", "datadir"},
    {"mysql-8.0.29-testsuite-wl131303_datadir", "datadir"},
    {"mysql-8.4.8-testsuite-mysql_inplace_upgrade84_lctn0", "datadir"},
    {"mysql-5.0.95-hhorak-classicmodels", "datadir"},
    {"mysql-5.1.73-hhorak-classicmodels", "datadir"},
    {"mysql-5.5.52-hhorak-classicmodels", "datadir"},
    {"mysql-5.6.34-hhorak-classicmodels", "datadir"},
    {"mysql-5.7.17-hhorak-classicmodels", "datadir"},
    {"mariadb-5.5.53-hhorak-classicmodels", "datadir"},
    {"mariadb-10.0.28-hhorak-classicmodels", "datadir"},
    {"mariadb-10.1.21-hhorak-classicmodels", "datadir"},
    {"innodb_ruby-sakila-data", "sakila/compact"},
    {"innodb_ruby-sakila-data", "sakila/redundant"},
    {"innodb_ruby-sakila-data", "sakila/5.0"},
};

class SoundFolderTest : public ::testing::TestWithParam<SoundFolder> {};

// No false alarms: a table of an undamaged folder is saved whole, unless what it lacks is a limit
// the program names (a row format or storage engine it cannot read yet) or a file the fixture
// never had (the system tablespace of the early sets).
TEST_P(SoundFolderTest, EveryTableIsSavedWholeUnlessAKnownLimitNamesWhy)
{
    QString why;
    const QString root = testsupport::UnpackFixture(QLatin1String(GetParam().fixture), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString dataDir = root + QLatin1Char('/') + QLatin1String(GetParam().folder) + QLatin1Char('/');
    QStringList databases;
    for (const QString& name : QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!name.startsWith(QLatin1Char('#')) && name != QLatin1String("mysql") && name != QLatin1String("sys")
            && name != QLatin1String("performance_schema"))
            databases << name;
    const Recovered got = RecoverFolder(dataDir, databases);
    ASSERT_FALSE(got.outcomes.isEmpty()) << got.log.toStdString();
    EXPECT_FALSE(got.log.contains(QLatin1String("checksum does not match"))) << got.log.toStdString();
    // The count a table's pages give without decoding a row is the number of rows its save wrote
    // (a MyISAM table of partitions gives one count for each).
    for (const QString& block : got.log.split(QStringLiteral("Saving Table: "))) {
        static const QRegularExpression present(QStringLiteral("Total records present: (\\d+)\n"));
        static const QRegularExpression saved(QStringLiteral("Total records saved: (\\d+)"));
        const QRegularExpressionMatch p = present.match(block);
        const QRegularExpressionMatch w = saved.match(block);
        if (p.hasMatch() && w.hasMatch() && block.count(QStringLiteral("Total records present")) == 1)
            EXPECT_EQ(p.captured(1), w.captured(1)) << block.section(QLatin1Char('\n'), 0, 0).toStdString();
    }
    const QStringList limits = {QStringLiteral("cannot be read yet"), QStringLiteral("ibdata1 is not present")};
    for (auto it = got.outcomes.begin(); it != got.outcomes.end(); ++it) {
        if (it.value() == TableOutcome::Whole)
            continue;
        for (const QString& problem : got.problems.value(it.key())) {
            const bool limit = std::any_of(limits.begin(), limits.end(), [&](const QString& l) { return problem.contains(l); });
            EXPECT_TRUE(limit) << it.key().toStdString() << ": " << problem.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SoundFolderTest, ::testing::ValuesIn(kSoundFolders),
                         [](const ::testing::TestParamInfo<SoundFolder>& info) {
                             std::string name = std::string(info.param.fixture) + "_" + info.param.folder;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
