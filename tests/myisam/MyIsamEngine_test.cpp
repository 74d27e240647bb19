// The engine's MyISAM entry points: preview windows, stale record counts, missing files, and
// damaged data files that cost only the damaged record.
#include "MyIsamTestSupport.h"
#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/MySqlRepair.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RecordingWindow.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using myisamtest::BE;
using myisamtest::Col;

namespace {

// The checked-in MyISAM tables, and beside them the TSV files that hold their expected rows.
const QString kFixMy = QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/myisam/data/fixmy/");
const QString kExpected = QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/myisam/data/expected/");

// Sets the shared application state that the engine reads before each test. TearDown closes
// whatever data file the recovery left open and detaches the window, which is destroyed with the
// fixture.
class MyIsamEngine : public ::testing::Test {
  protected:
    void SetUp() override
    {
        repair = theApp.m_pRepair;
        repair->m_hWndMain = &window;
        theApp.m_nServerKind = 5;
        theApp.m_bSourceMariaDb = 1;
        theApp.m_bSaveRequested = 0;
        theApp.m_bStopRequested = 0;
        theApp.m_nSaveTarget = kSaveNone;
        // The size of one preview window. The 250-row test shows that the engine sets it to 0 once
        // a window meets the end of the file.
        theApp.m_nPreviewRows = 100;
    }
    void TearDown() override
    {
        repair->CloseDataFile();
        repair->m_hWndMain = nullptr;
    }
    // Values of the preview cells, one list per row of width columns.
    QList<QStringList> PreviewRows(int width) const
    {
        QList<QStringList> rows;
        // The preview cells form one flat, row-major list. The loop stops when fewer than width
        // cells remain, so with width 2, 201 cells give 100 rows and the last cell is dropped.
        for (qsizetype i = 0; i + width <= repair->m_listPreviewCells.size(); i += width) {
            QStringList row;
            for (int k = 0; k < width; ++k)
                row.append(repair->m_listPreviewCells[i + k].strValue);
            rows.append(row);
        }
        return rows;
    }
    MySqlRepair* repair = nullptr;
    testsupport::RecordingWindow window;
};

// The t_many layout, an INT NOT NULL id and a VARCHAR(40). Partitioned tests pass an empty data
// file and list the partitions in arrDataFiles instead.
std::unique_ptr<TableInformation> ManyTable(const QString& dataFile)
{
    return myisamtest::MakeTable(QStringLiteral("t_many"), dataFile,
                                 {{"id", "int", 3, 11, 0, false}, {"v", "varchar", 15, 40}});
}

TEST_F(MyIsamEngine, PreviewOf250RowsComesInWindowsOf100_100_50)
{
    auto table = ManyTable(kFixMy + QStringLiteral("t_many.MYD"));
    const QList<QStringList> expected = myisamtest::ReadTsv(kExpected + QStringLiteral("t_many.tsv"));
    ASSERT_EQ(expected.size(), 250);

    // The first call counts the whole table and fills only the first window of 100 rows.
    repair->RecoverMyIsamTable(table.get());
    ASSERT_EQ(repair->m_arrColumns.size(), 2);
    EXPECT_EQ(theApp.m_nRecordTotal, 250);
    // After the first window, the list holds only that window's start, offset 0. The loop below
    // appends each further window's start before reading it.
    EXPECT_EQ(repair->m_arrLeafPages, QList<quint64>{0});
    QList<QStringList> seen = PreviewRows(2);
    EXPECT_EQ(seen.size(), 100);

    for (int window = 1; window <= 2; ++window) {
        // The position where the previous window stopped reading, used as the start of the next
        // one.
        const qint64 next = theApp.m_nMyIsamNextPos;
        repair->m_arrLeafPages.append(quint64(next));
        repair->ReadMyIsamRecords(100, table.get(), next);
        const QList<QStringList> rows = PreviewRows(2);
        // 250 rows split as 100 + 100 + 50, so the second extra window is the short one.
        EXPECT_EQ(rows.size(), window == 1 ? 100 : 50);
        seen += rows;
    }
    EXPECT_EQ(theApp.m_nPreviewRows, 0); // the last window met the end of the file
    EXPECT_EQ(seen, expected);           // file order is id order here
}

TEST_F(MyIsamEngine, ZeroedRecordCountStillYieldsEveryRow)
{
    auto table = myisamtest::MakeTable(QStringLiteral("t_zero_count"), kFixMy + QStringLiteral("t_zero_count.MYD"),
                                       {{"id", "int", 3, 11, 0, false}, {"v", "varchar", 15, 20}});
    repair->RecoverMyIsamTable(table.get());
    // The test splits into its three rows here.
    EXPECT_EQ(theApp.m_nRecordTotal, 3); // counted in the data file, not taken from the index
    EXPECT_EQ(PreviewRows(2), myisamtest::ReadTsv(kExpected + QStringLiteral("t_zero_count.tsv")));
    // Unlike the 250-row table, whose list held 0 after its first window, this three-row table
    // leaves the list empty.
    EXPECT_TRUE(repair->m_arrLeafPages.isEmpty());
}

TEST_F(MyIsamEngine, PartitionedTableIsReadPartitionAfterPartition)
{
    LUMIVAULT_REQUIRE_FIXTURE(dir, "mariadb-10.11.19-generated-16k");
    const QString db = dir + QStringLiteral("/datadir/fixdb/");
    // No single data file is given, since the three partition files are listed just below. The
    // last argument, 45, is the value the real-files test names utf8mb4_general_ci.
    auto table = myisamtest::MakeTable(QStringLiteral("t_part_myisam"), QString(),
                                       {{"id", "int", 3, 11, 0, false}, {"v", "char", 254, 5}}, 45);
    for (int p = 0; p < 3; ++p)
        table->arrDataFiles.append(db + QStringLiteral("t_part_myisam#P#p%1.MYD").arg(p));
    repair->RecoverMyIsamTable(table.get());
    EXPECT_EQ(theApp.m_nRecordTotal, 4);
    QList<QStringList> rows = PreviewRows(2);
    // Sorted so that the comparison does not depend on the order in which the partitions yield
    // their rows.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, myisamtest::ReadTsv(dir + QStringLiteral("/expected/t_part_myisam.tsv")));
    EXPECT_TRUE(repair->m_arrLeafPages.isEmpty());
}

TEST_F(MyIsamEngine, PreviewWindowsRunOnAcrossPartitions)
{
    // Two copies of t_many serve as partitions p0 and p1, so the table holds 2 × 250 = 500 rows.
    const QString work = testsupport::FreshWorkFolder();
    for (const char* p : {"p0", "p1"})
        for (const char* ext : {".MYD", ".MYI"})
            ASSERT_TRUE(QFile::copy(kFixMy + QStringLiteral("t_many") + QLatin1String(ext),
                                    work + QStringLiteral("/t#P#%1%2").arg(QLatin1String(p), QLatin1String(ext))));
    auto table = ManyTable(QString());
    table->arrDataFiles = {work + QStringLiteral("/t#P#p0.MYD"), work + QStringLiteral("/t#P#p1.MYD")};
    const QList<QStringList> expected = myisamtest::ReadTsv(kExpected + QStringLiteral("t_many.tsv"));

    repair->RecoverMyIsamTable(table.get());
    EXPECT_EQ(theApp.m_nRecordTotal, 500);
    QList<QStringList> seen = PreviewRows(2);
    QList<int> windows{int(seen.size())};
    // Capped at 10 windows, so an engine that never reports the end cannot loop forever.
    while (theApp.m_nPreviewRows != 0 && windows.size() < 10) {
        repair->ReadMyIsamRecords(100, table.get(), theApp.m_nMyIsamNextPos);
        windows.append(int(PreviewRows(2).size()));
        seen += PreviewRows(2);
    }
    // Windows do not stop at a partition boundary: the third takes p0's last 50 rows and p1's
    // first 50. Five full windows hold all 500 rows, and the end shows only as a sixth window that
    // comes back empty.
    EXPECT_EQ(windows, (QList<int>{100, 100, 100, 100, 100, 0}));
    // Rows come partition by partition, p0 first, each in file order.
    EXPECT_EQ(seen, expected + expected);
}

TEST_F(MyIsamEngine, MissingFilesAreLoggedNotSilentlyEmpty)
{
    const QString work = testsupport::FreshWorkFolder();
    // No index file at all.
    auto noIndex = ManyTable(work + QStringLiteral("/gone.MYD"));
    repair->RecoverMyIsamTable(noIndex.get());
    ASSERT_FALSE(window.logs.isEmpty());
    // Neither file exists, and the message names the .MYI, so the index is looked for before the
    // data file.
    EXPECT_TRUE(window.logs.last().endsWith(QStringLiteral("gone.MYI is not present")))
        << window.logs.last().toStdString();
    EXPECT_TRUE(repair->m_listPreviewCells.isEmpty());

    // An index (found whatever the case of its name) without its data file.
    ASSERT_TRUE(QFile::copy(kFixMy + QStringLiteral("t_many.MYI"), work + QStringLiteral("/lonely.myi")));
    auto noData = ManyTable(work + QStringLiteral("/lonely.MYD"));
    repair->RecoverMyIsamTable(noData.get());
    EXPECT_TRUE(window.logs.last().endsWith(QStringLiteral("lonely.MYD is not present")))
        << window.logs.last().toStdString();
    EXPECT_EQ(theApp.m_nRecordTotal, 0);
}

// The id is declared as an 8-byte BIGINT while the index was written for a 4-byte INT, so the
// engine refuses the definition and shows no preview at all.
TEST_F(MyIsamEngine, DefinitionThatDoesNotMatchTheIndexIsRefused)
{
    auto wrong = myisamtest::MakeTable(QStringLiteral("t_many"), kFixMy + QStringLiteral("t_many.MYD"),
                                       {{"id", "bigint", 8, 20, 0, false}, {"v", "varchar", 15, 40}});
    repair->RecoverMyIsamTable(wrong.get());
    ASSERT_FALSE(window.logs.isEmpty());
    EXPECT_TRUE(window.logs.last().contains(QStringLiteral("does not match"))) << window.logs.last().toStdString();
    EXPECT_TRUE(repair->m_listPreviewCells.isEmpty());
}

// ---- Damaged data files: hand-made blocks of the t_zero_count layout (id INT, v VARCHAR(20)) --------

QByteArray Packed(quint32 id, const QByteArray& v)
{
    // Layout: empty-field flags, null flags, the id as 4 little-endian bytes, then a 1-byte length
    // and the text. Packed(1, "a") is 00 00 01 00 00 00 01 61, 8 bytes in all.
    QByteArray p;
    p += char(0); // empty-field flags: id is stored
    p += char(0); // null flags: v is not NULL
    for (int i = 0; i < 4; ++i)
        p += char((id >> (8 * i)) & 0xFF);
    // A single length byte, enough for VARCHAR(20). A 30-byte value is stored with 30 here, which
    // lets a case exceed the declared length.
    p += char(v.size());
    p += v;
    return p;
}

// Header: type 3, a 2-byte big-endian data length, then the count of unused bytes. An 8-byte
// record gives unused = 20 − 4 − 8 = 8 and a 20-byte block. A 37-byte record gives unused 0 and a
// 41-byte block.
QByteArray Block1(const QByteArray& packed) // a whole record in one block, padded to 20 bytes
{
    QByteArray b;
    b += char(3);
    b += char(packed.size() >> 8);
    b += char(packed.size() & 0xFF);
    const int unused = qMax(0, 20 - 4 - int(packed.size()));
    b += char(unused);
    b += packed;
    b += QByteArray(unused, '\0');
    return b;
}

// One damaged-file case: the file is built on demand by the lambda, and ids are the rows that must
// still decode.
struct DamageCase {
    const char* name;
    std::function<QByteArray()> file;
    QStringList ids; // the rows that must survive
};

// The rows (their ids) and damage the walk finds in a data file of hand-made blocks.
// hole: bytes of unwritten zeros (a sparse tail) after file.
void DecodeHandMade(const char* name, const QByteArray& file, QStringList* ids, QStringList* damage, qint64 hole = 0)
{
    const QString work = testsupport::FreshWorkFolder(QString::fromUtf8(name));
    // The index comes from t_zero_count, whose layout the hand-made blocks follow.
    ASSERT_TRUE(QFile::copy(kFixMy + QStringLiteral("t_zero_count.MYI"), work + QStringLiteral("/t.MYI")));
    ASSERT_TRUE(testsupport::WriteFile(work + QStringLiteral("/t.MYD"), file));
    // Growing the file past its written bytes leaves the extra hole bytes unwritten, and they read
    // back as zeros.
    ASSERT_TRUE(QFile(work + QStringLiteral("/t.MYD")).resize(file.size() + hole));
    auto table = myisamtest::MakeTable(QStringLiteral("t"), work + QStringLiteral("/t.MYD"),
                                       {{"id", "int", 3, 11, 0, false}, {"v", "varchar", 15, 20}});
    const myisamtest::Decoded d = myisamtest::DecodeTable(*table, work + QStringLiteral("/t.MYI"));
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    for (const auto& row : d.rows)
        ids->append(row[0].Text());
    *damage = d.damage;
}

class MyIsamDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MyIsamDamage, CostsOnlyTheDamagedRecord)
{
    QStringList ids;
    QStringList damage;
    DecodeHandMade(GetParam().name, GetParam().file(), &ids, &damage);
    EXPECT_EQ(ids, GetParam().ids);
    EXPECT_FALSE(damage.isEmpty());
}

// A zero-filled or unreadable stretch, however long, is one damage that says its length; a tail
// with a hole (a sparse file) reads the same as one of written zeros.
TEST(MyIsamDamageStretch, IsOneDamageWithItsLength)
{
    // Worked offsets: block 1 spans 0–20. Zeros run 20–4020, and the 0xEE bytes 4020–4040 join
    // them into one stretch of 4020 bytes. Block 3 spans 4040–4060, then 524288 written zeros plus
    // a 524289-byte hole make the second stretch of 1048577 bytes.
    const QByteArray file = Block1(Packed(1, "a")) + QByteArray(4000, '\0') + QByteArray(20, char(0xEE))
        + Block1(Packed(3, "c")) + QByteArray(1 << 19, '\0');
    QStringList ids;
    QStringList damage;
    DecodeHandMade("stretch", file, &ids, &damage, (1 << 19) + 1);
    EXPECT_EQ(ids, (QStringList{"1", "3"}));
    EXPECT_EQ(damage, (QStringList{QStringLiteral("unreadable stretch of 4020 bytes (first block type 0) at offset 20"),
                                   QStringLiteral("unreadable stretch of 1048577 bytes (first block type 0) at offset 4060")}));
}

// Each case places one bad record between good ones, or cuts one off at the end. In
// TruncatedLastRecord, the left(9) keeps the 4-byte header and only 5 of record 2's 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, MyIsamDamage,
    ::testing::Values(
        DamageCase{"UnknownBlockType",
                   [] { return Block1(Packed(1, "a")) + QByteArray(20, char(0xEE)) + Block1(Packed(3, "c")); },
                   {"1", "3"}},
        DamageCase{
            "VarcharLongerThanDeclared",
            [] { return Block1(Packed(1, "a")) + Block1(Packed(2, QByteArray(30, 'x'))) + Block1(Packed(3, "c")); },
            {"1", "3"}},
        DamageCase{"SplitRecordPointingAtItself",
                   [] {
                       const QByteArray first = Block1(Packed(1, "a"));
                       const QByteArray packed = Packed(2, "split");
                       // Packed(2, "split") is 12 bytes, but this block carries only 4 of them.
                       // The first block is 20 bytes long, so this block starts at offset 20, the
                       // very value its next pointer holds.
                       QByteArray self; // type 5: record length, data length, next block = itself
                       self += char(5);
                       self += BE(quint64(packed.size()), 2);
                       self += BE(4, 2);
                       self += BE(quint64(first.size()), 8);
                       self += packed.left(4);
                       self += QByteArray(3, '\0');
                       return first + self + Block1(Packed(3, "c"));
                   },
                   {"1", "3"}},
        DamageCase{"SplitRecordPointingPastTheFile",
                   [] {
                       const QByteArray packed = Packed(2, "split");
                       QByteArray cut;
                       cut += char(5);
                       cut += BE(quint64(packed.size()), 2);
                       cut += BE(4, 2);
                       // A next-block pointer of 2^40, far beyond this file's end.
                       cut += BE(1ULL << 40, 8);
                       cut += packed.left(4);
                       cut += QByteArray(3, '\0');
                       return Block1(Packed(1, "a")) + cut + Block1(Packed(3, "c"));
                   },
                   {"1", "3"}},
        DamageCase{
            "TruncatedLastRecord", [] { return Block1(Packed(1, "a")) + Block1(Packed(2, "b")).left(9); }, {"1"}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

} // namespace
