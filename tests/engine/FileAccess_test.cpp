// The readers' only access to files: big-endian reads of 1 to 8 bytes, page seeks and relative
// skips, with zeros wherever the file has no bytes.
#include "engine/MySqlRepair.h"

#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kPages = 4;
constexpr qint64 kTail = 3; // a short last piece after the whole pages

// Page p holds its number at FIL_PAGE_OFFSET and p + 4 at FIL_PAGE_NEXT; the bytes around the seam
// of pages 0 and 1 are 0x10..0x17; the file ends with AA BB CC.
QByteArray MakeTablespace()
{
    // Zero filling matters: every byte not set below reads as 0, and the three-byte tail leaves a
    // last piece shorter than a page, so reads there run out of bytes.
    QByteArray bytes(kPages * kInnoDbPageSize + kTail, '\0');
    // Writes v most significant byte first: byte i takes v >> (24 - 8 * i), so 7 lands as 00 00 00
    // 07.
    auto put32 = [&](qint64 at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(v >> (24 - 8 * i));
    };
    for (qint64 p = 0; p < kPages; ++p) {
        put32(p * kInnoDbPageSize + FIL_PAGE_OFFSET, quint32(p));
        put32(p * kInnoDbPageSize + FIL_PAGE_NEXT, quint32(p + 4));
    }
    // Four bytes end page 0 and four begin page 1, so multi-byte reads here cross the seam; the
    // read of page 1's FIL_PAGE_OFFSET as 1 below depends on these not reaching it.
    for (int i = 0; i < 8; ++i)
        bytes[kInnoDbPageSize - 4 + i] = char(0x10 + i);
    // Eight 0xFF bytes for the all-ones read and for the zero- and nine-byte cases, which must
    // give 0 although bytes are there.
    for (int i = 0; i < 8; ++i)
        bytes[100 + i] = char(0xFF);
    bytes[kPages * kInnoDbPageSize] = char(0xAA);
    bytes[kPages * kInnoDbPageSize + 1] = char(0xBB);
    bytes[kPages * kInnoDbPageSize + 2] = char(0xCC);
    return bytes;
}

// Each test writes the tablespace into a fresh work folder and starts from a MySqlRepair with no
// file open.
class FileAccessTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        m_path = testsupport::FreshWorkFolder() + QStringLiteral("/t.ibd");
        ASSERT_TRUE(testsupport::WriteFile(m_path, MakeTablespace()));
    }
    QString m_path;
    MySqlRepair m_repair;
};

// One read: SeekPage(page, offset), then ReadBigEndian of n bytes from the data file must give
// value; name becomes the test's name.
struct BigEndianCase {
    const char* name;
    quint64 page;
    qint64 offset;
    int n;
    quint64 value;
};

class BigEndianReads : public FileAccessTest, public ::testing::WithParamInterface<BigEndianCase> {};

TEST_P(BigEndianReads, GiveTheBytesMostSignificantFirst)
{
    const BigEndianCase& c = GetParam();
    ASSERT_TRUE(m_repair.OpenDataFile(m_path));
    // The offset may be larger than a page: PageAndFullOffset seeks page 0 at two pages plus
    // FIL_PAGE_OFFSET and reads page 2's number.
    m_repair.SeekPage(c.page, c.offset);
    EXPECT_EQ(m_repair.ReadBigEndian(c.n, kReadData), c.value);
}

// Bytes the file lacks count as zeros after the ones it has: page kPages offset 1 gives BB CC 00
// 00. Page ~0 >> 2 times the page size is beyond any 64-bit position, and a byte count outside 1
// to 8 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BigEndianReads,
    ::testing::Values(BigEndianCase{"OneByte", 0, kInnoDbPageSize - 4, 1, 0x10},
                      BigEndianCase{"TwoBytes", 0, kInnoDbPageSize - 4, 2, 0x1011},
                      BigEndianCase{"FourBytesAcrossThePageSeam", 0, kInnoDbPageSize - 2, 4, 0x12131415},
                      BigEndianCase{"EightBytesAcrossThePageSeam", 0, kInnoDbPageSize - 4, 8, 0x1011121314151617ull},
                      BigEndianCase{"EightBytesAllOnes", 0, 100, 8, ~quint64(0)},
                      BigEndianCase{"FilPageNextOfPage3", 3, FIL_PAGE_NEXT, 4, 7},
                      BigEndianCase{"PageAndFullOffset", 0, 2 * kInnoDbPageSize + FIL_PAGE_OFFSET, 4, 2},
                      BigEndianCase{"TwoOfFourBytesLeft", kPages, 1, 4, 0xBBCC0000},
                      BigEndianCase{"AllThreeLastBytesOfEight", kPages, 0, 8, 0xAABBCC0000000000ull},
                      BigEndianCase{"AtTheEnd", kPages, kTail, 4, 0},
                      BigEndianCase{"PageFarBeyondTheFile", 0xFFFFFFFFull, FIL_PAGE_NEXT, 4, 0},
                      BigEndianCase{"PageNumberFromADamaged64BitField", ~quint64(0) >> 2, 0, 8, 0},
                      BigEndianCase{"NoBytes", 0, 100, 0, 0}, BigEndianCase{"NineBytes", 0, 100, 9, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileAccessTest, SeekPageSetsThePositionAndReadsDoNotMoveTheSavedOne)
{
    ASSERT_TRUE(m_repair.OpenDataFile(m_path));
    m_repair.SeekPage(3, 12);
    // 49164 is 3 * 16384 + 12, page 3's FIL_PAGE_NEXT, which holds 3 + 4.
    EXPECT_EQ(m_repair.m_liFilePos, 49164);
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 7u);
    EXPECT_EQ(m_repair.m_liFilePos, 49164) << "a read moves the file, not the saved position";
    // Back to the saved position the way the readers do it.
    m_repair.SeekPage(0, m_repair.m_liFilePos);
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 7u);

    // The skip counts from where the last read left the file, four bytes past FIL_PAGE_NEXT, and
    // the saved position follows it.
    m_repair.SkipBytes(FIL_PAGE_OFFSET - (FIL_PAGE_NEXT + 4)); // from after FIL_PAGE_NEXT back to FIL_PAGE_OFFSET
    EXPECT_EQ(m_repair.m_liFilePos, 3 * kInnoDbPageSize + FIL_PAGE_OFFSET);
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 3u);
    m_repair.SkipBytes(4); // over FIL_PAGE_PREV
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 7u);
}

TEST_F(FileAccessTest, ReadsPastTheEndLeaveThePositionAtTheEnd)
{
    ASSERT_TRUE(m_repair.OpenDataFile(m_path));
    m_repair.SeekPage(kPages, 1);
    // Two bytes remain, so BB CC fills the top half and the rest is zero.
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 0xBBCC0000u);
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 0u);
    // Two back from the end lands on BB only because the failed reads left the position at the
    // file's size rather than past it.
    m_repair.SkipBytes(-2);
    EXPECT_EQ(m_repair.ReadBigEndian(2, kReadData), 0xBBCCu) << "the position had stopped at the end of the file";
    m_repair.SkipBytes(-(kPages * kInnoDbPageSize + 100));
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 0u) << "before the start there is nothing to read";
}

TEST_F(FileAccessTest, SourceChoosesTheFile)
{
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 0u) << "no data file open";
    EXPECT_EQ(m_repair.ReadBigEndian(4, 0), 0u) << "no file open at all";

    const QString text = testsupport::FreshWorkFolder(QStringLiteral("text")) + QStringLiteral("/t.frm");
    ASSERT_TRUE(testsupport::WriteFile(text, QByteArray::fromHex("fe01090c")));
    ASSERT_TRUE(m_repair.OpenDataFile(m_path));
    m_repair.SeekPage(1, FIL_PAGE_OFFSET);
    // Source kReadText reads nothing while no text file is open, even with the data file open.
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadText), 0u) << "source 1 reads only the text file";
    EXPECT_EQ(m_repair.ReadBigEndian(4, 0), 1u) << "any other source falls back to the data file";

    ASSERT_TRUE(m_repair.OpenTextFile(text));
    EXPECT_EQ(m_repair.ReadBigEndian(2, 0), 0xfe01u) << "the open text file comes first";
    EXPECT_EQ(m_repair.ReadBigEndian(2, kReadText), 0x090cu);
    // The skip moves the data file: after the source-0 read of FIL_PAGE_OFFSET it passes
    // FIL_PAGE_PREV to page 1's FIL_PAGE_NEXT, 1 + 4.
    m_repair.SkipBytes(4); // over FIL_PAGE_PREV
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 5u) << "the data file kept its own position";
    m_repair.CloseTextFile();
    m_repair.CloseDataFile();
    EXPECT_EQ(m_repair.ReadBigEndian(4, kReadData), 0u);
    EXPECT_FALSE(m_repair.OpenDataFile(m_path + QStringLiteral(".missing")));
}

} // namespace
