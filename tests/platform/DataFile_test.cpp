// The read-only page-cached data file: every read the engine makes goes through it, so its zero
// fill, its block seams and its 64-bit positions decide what each reader sees.
#include "platform/DataFile.h"

#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::DataFile;

constexpr qint64 kFileSize = 2 * DataFile::kBlockSize + 7000; // two whole blocks and a part

quint8 PatternByte(qint64 pos)
{
    return quint8((pos * 7 + pos / 251) & 0xFF);
}

QByteArray Pattern(qint64 from, qint64 n, qint64 fileSize)
{
    QByteArray out(n, '\0');
    if (from >= fileSize)
        return out;
    // Bounded by the file's end first, so from + i cannot overflow near the largest position.
    for (qint64 i = 0; i < n && i < fileSize - from; ++i)
        if (from + i >= 0)
            out[i] = char(PatternByte(from + i));
    return out;
}

QString MakePatternFile(const QString& folder)
{
    const QString path = folder + QStringLiteral("/pattern.bin");
    EXPECT_TRUE(testsupport::WriteFile(path, Pattern(0, kFileSize, kFileSize)));
    return path;
}

struct ReadCase {
    const char* name;
    qint64 pos;
    qint64 n;
    qint64 inside; // bytes of the read that lie in the file
};

class DataFileReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DataFileReads, GiveTheFileBytesAndZerosOutsideIt)
{
    const ReadCase& c = GetParam();
    DataFile file;
    ASSERT_TRUE(file.Open(MakePatternFile(testsupport::FreshWorkFolder())));
    EXPECT_EQ(file.Size(), kFileSize);
    QByteArray buffer(c.n, '\x5a'); // garbage that must be overwritten everywhere
    EXPECT_EQ(file.ReadAt(c.pos, buffer.data(), c.n), c.inside);
    const QByteArray expected = c.pos < 0 ? QByteArray(c.n, '\0') : Pattern(c.pos, c.n, kFileSize);
    EXPECT_EQ(buffer, expected);
    // The same bytes a second time, now from the cache.
    EXPECT_EQ(file.ReadAt(c.pos, c.n), expected);
    // And seen in place: in the cache when the span lies in one block, else in a copy.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(file.View(c.pos, c.n)), c.n), expected);
}

constexpr qint64 B = DataFile::kBlockSize;
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileReads,
    ::testing::Values(ReadCase{"FileStart", 0, 8, 8}, ReadCase{"InsideABlock", 1000, 13, 13},
                      ReadCase{"AcrossOneSeam", B - 3, 8, 8}, ReadCase{"OverAWholeBlock", B - 10, B + 20, B + 20},
                      ReadCase{"AWholeBlock", B, B, B},
                      ReadCase{"LastBytes", kFileSize - 8, 8, 8}, ReadCase{"OverTheEnd", kFileSize - 2, 8, 2},
                      ReadCase{"AtTheEnd", kFileSize, 4, 0}, ReadCase{"FarPastTheEnd", qint64(1) << 40, 4, 0},
                      ReadCase{"NearTheLargestPosition", std::numeric_limits<qint64>::max() - 2, 8, 0},
                      ReadCase{"BeforeTheStart", -2, 8, 0},
                      ReadCase{"WholeFileAndMore", 0, kFileSize + 100, kFileSize}),
    [](const auto& info) { return std::string(info.param.name); });

// Blocks in the orders the readers go through a file: reads that run in order are served several
// blocks a call, so each block must still be the one at its own place, whatever was cached before
// and wherever the file ends.
TEST(DataFile, EveryBlockHoldsItsOwnBytesInAnyOrderOfReading)
{
    constexpr qint64 kBlocks = 80;  // more than the cache holds
    const qint64 size = kBlocks * B + 5000;
    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/large.bin");
    ASSERT_TRUE(testsupport::WriteFile(path, Pattern(0, size, size)));
    std::vector<qint64> forward, backward, twoStreams, aroundCached;
    for (qint64 i = 0; i <= kBlocks; ++i) {
        forward.push_back(i);
        backward.push_back(kBlocks - i);
        // A page of one run, then blocks of another, as leaves and their off-page values.
        twoStreams.push_back(i % 8 == 0 ? i / 8 : kBlocks / 2 + i / 2);
        // Blocks of a run that are cached already break it.
        aroundCached.push_back(i < 4 ? 10 + 3 * i : i - 4);
    }
    for (const auto& order : {forward, backward, twoStreams, aroundCached}) {
        DataFile file;
        ASSERT_TRUE(file.Open(path));
        for (int pass = 0; pass < 2; ++pass) {
            for (qint64 block : order) {
                const qint64 at = block * B;
                ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(file.View(at, B)), B), Pattern(at, B, size))
                    << "block " << block << " pass " << pass;
            }
        }
    }
}

TEST(DataFile, CursorMovesByTheBytesThatWereThere)
{
    DataFile file;
    ASSERT_TRUE(file.Open(MakePatternFile(testsupport::FreshWorkFolder())));
    quint8 bytes[4];
    file.Seek(B - 2);
    EXPECT_EQ(file.Read(bytes, 4), 4);
    EXPECT_EQ(file.Pos(), B + 2);
    file.Skip(-4);
    EXPECT_EQ(file.Pos(), B - 2);
    file.Seek(kFileSize - 1);
    EXPECT_EQ(file.Read(bytes, 4), 1);
    EXPECT_EQ(file.Pos(), kFileSize);
    EXPECT_EQ(file.Read(bytes, 4), 0);
    EXPECT_EQ(file.Pos(), kFileSize);
    // A distance read from a damaged field must not wrap the position round.
    file.Seek(std::numeric_limits<qint64>::max() - 1);
    file.Skip(std::numeric_limits<qint64>::max());
    EXPECT_EQ(file.Pos(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(file.Read(bytes, 4), 0);
}

TEST(DataFile, ReadsBeyondFourGibibytes)
{
    const QString path = testsupport::FreshWorkFolder() + QStringLiteral("/sparse.ibd");
    const qint64 far = (qint64(1) << 32) + 100; // the low 32 bits alone would point at byte 100
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sparse = ::ftruncate(fd, far + DataFile::kBlockSize) == 0;
        const bool written =
            ::pwrite(fd, "\x01\x02\x03\x04", 4, far) == 4 && ::pwrite(fd, "\x09\x09\x09\x09", 4, 100) == 4;
        ::close(fd);
        if (!sparse || !written)
            GTEST_SKIP() << "this file system cannot hold a sparse file beyond 4 GiB";
    }
    DataFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Size(), far + DataFile::kBlockSize);
    EXPECT_EQ(file.ReadAt(far - 2, 8), QByteArray("\0\0\x01\x02\x03\x04\0\0", 8));
    EXPECT_EQ(file.ReadAt(100, 4), QByteArray("\x09\x09\x09\x09", 4));
    file.Seek(far);
    quint8 bytes[4] = {};
    EXPECT_EQ(file.Read(bytes, 4), 4);
    EXPECT_EQ(bytes[3], 4);
    // The hole between the two writes may be passed over, never a byte that was written.
    EXPECT_EQ(file.NextDataFrom(100), 100);
    const qint64 next = file.NextDataFrom(200);
    EXPECT_GE(next, 200);
    EXPECT_LE(next, far);
    EXPECT_EQ(file.NextDataFrom(file.Size()), file.Size());
    QFile::remove(path);
}

// The open descriptor's access mode, found through /proc.
int AccessModeOfOpenFile(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) != canonical)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("flags:"))
                return int(line.mid(6).trimmed().toUInt(nullptr, 8) & O_ACCMODE);
    }
    return -1;
}

TEST(DataFile, NeverOpensForWritingNorChangesTheFile)
{
    const QString path = MakePatternFile(testsupport::FreshWorkFolder());
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    {
        DataFile file;
        ASSERT_TRUE(file.Open(path));
        EXPECT_EQ(AccessModeOfOpenFile(path), O_RDONLY);
        file.ReadAt(0, kFileSize);
        file.ReadAt(kFileSize - 5, 100);
    }
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_size, before.st_size);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Pattern(0, kFileSize, kFileSize));
}

TEST(DataFile, RefusesWhatIsNotARegularFileAndReadsZerosWhenClosed)
{
    const QString folder = testsupport::FreshWorkFolder();
    const QString fifo = folder + QStringLiteral("/ibdata1");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    DataFile file;
    EXPECT_FALSE(file.Open(fifo)) << "a FIFO must neither open nor hang";
    EXPECT_FALSE(file.Open(folder));
    EXPECT_FALSE(file.Open(folder + QStringLiteral("/missing.ibd")));
    EXPECT_FALSE(file.IsOpen());
    quint8 bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(file.Read(bytes, 4), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(bytes), 4), QByteArray(4, '\0'));

    // Closing drops the cached blocks: a new file of the same blocks reads its own bytes.
    ASSERT_TRUE(file.Open(MakePatternFile(folder)));
    EXPECT_EQ(file.ReadAt(0, 4), Pattern(0, 4, kFileSize));
    ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("/other.bin"), QByteArray("abcd")));
    ASSERT_TRUE(file.Open(folder + QStringLiteral("/other.bin")));
    EXPECT_EQ(file.ReadAt(0, 6), QByteArray("abcd\0\0", 6));
}

} // namespace
