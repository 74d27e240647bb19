#include "platform/DataFile.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

DataFile::~DataFile() { Close(); }

bool DataFile::Open(const QString& path)
{
    Close();
    const QByteArray native = PathBytes(path);
    int fd;
    // O_NONBLOCK: a FIFO or device under a data file's name must not hang the open; anything
    // but a regular file is refused below.
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    // A running server's file is never read, whatever leads to it (a link, a bind mount, a name
    // swapped since it was looked at): its pages are not all written yet. What the descriptor
    // has open is judged, not the path.
    const std::optional<OpenedEntry> opened = LookAtOpened(fd);
    if (!opened || !opened->regularFile || !WhyInUse(path, &*opened).isEmpty()) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_size = opened->size;
    m_pos = 0;
    return true;
}

void DataFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_size = 0;
    m_pos = 0;
    m_nextMiss = -1;
    m_readAhead = 1;
    for (Block& b : m_blocks)
        b.index = -1;
}

void DataFile::Complete(Block& b, qint64 blockIndex, qint64 got)
{
    const qint64 start = blockIndex * kBlockSize;
    while (got < kBlockSize) {
        const ssize_t n = ::pread(m_fd, b.bytes.get() + got, size_t(kBlockSize - got), off_t(start + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // end of file or an unreadable block: the rest reads as zeros
        got += n;
    }
    std::memset(b.bytes.get() + got, 0, size_t(kBlockSize - got));
    b.index = blockIndex;
    b.lastUse = ++m_useClock;
}

const DataFile::Block& DataFile::Fetch(qint64 blockIndex)
{
    for (Block& b : m_blocks) {
        if (b.index == blockIndex) {
            b.lastUse = ++m_useClock;
            return b;
        }
    }
    // A miss right after the blocks the last one read doubles the blocks read a call; any other
    // miss reads its block alone. Reading stops before a block that is cached already.
    m_readAhead = blockIndex == m_nextMiss ? std::min(m_readAhead * 2, kMaxReadAhead) : 1;
    const qint64 lastBlock = (m_size - 1) / kBlockSize;
    auto cached = [this](qint64 index) {
        return std::any_of(m_blocks.begin(), m_blocks.end(), [index](const Block& b) { return b.index == index; });
    };
    int count = 1;
    while (count < m_readAhead && blockIndex + count <= lastBlock && !cached(blockIndex + count))
        ++count;
    m_nextMiss = blockIndex + count;

    // The blocks used longest ago take the read.
    std::array<Block*, kCachedBlocks> order;
    for (int i = 0; i < kCachedBlocks; ++i)
        order[size_t(i)] = &m_blocks[size_t(i)];
    std::partial_sort(order.begin(), order.begin() + count, order.end(),
                      [](const Block* a, const Block* b) { return a->lastUse < b->lastUse; });
    std::array<iovec, kMaxReadAhead> parts;
    for (int i = 0; i < count; ++i) {
        Block& b = *order[size_t(i)];
        if (!b.bytes)
            b.bytes = std::make_unique<quint8[]>(kBlockSize);
        b.index = -1;
        parts[size_t(i)] = {b.bytes.get(), size_t(kBlockSize)};
    }
    ssize_t got = 0;
    if (count > 1) {
        do {
            got = ::preadv(m_fd, parts.data(), count, off_t(blockIndex * kBlockSize));
        } while (got < 0 && errno == EINTR);
        got = std::max<ssize_t>(got, 0);
    }
    // A block read ahead is kept only when it was read whole; the block asked for is read to its
    // end as it would be alone.
    for (int i = 1; i < count; ++i) {
        if (got >= qint64(i + 1) * kBlockSize) {
            order[size_t(i)]->index = blockIndex + i;
            order[size_t(i)]->lastUse = ++m_useClock;
        }
    }
    Block& asked = *order[0];
    Complete(asked, blockIndex, std::min<qint64>(got, kBlockSize));
    return asked;
}

qint64 DataFile::ReadAt(qint64 pos, void* out, qint64 n)
{
    if (n <= 0)
        return 0;
    auto* dst = static_cast<quint8*>(out);
    // Positions before the start of the file hold nothing, like those past its end.
    if (m_fd < 0 || pos < 0 || pos >= m_size) {
        std::memset(dst, 0, size_t(n));
        return 0;
    }
    const qint64 inside = std::min(n, m_size - pos);
    qint64 done = 0;
    while (done < inside) {
        const qint64 at = pos + done;
        const qint64 offset = at % kBlockSize;
        const qint64 take = std::min(inside - done, kBlockSize - offset);
        // A block that could not be read in full (an I/O error) holds zeros in its rest.
        const Block& b = Fetch(at / kBlockSize);
        std::memcpy(dst + done, b.bytes.get() + offset, size_t(take));
        done += take;
    }
    std::memset(dst + inside, 0, size_t(n - inside));
    return inside;
}

const quint8* DataFile::View(qint64 pos, qint64 n)
{
    n = std::max<qint64>(n, 0);
    const qint64 offset = pos >= 0 ? pos % kBlockSize : 0;
    // The bytes of a block past the file's end are zeros, as ReadAt gives them.
    if (m_fd >= 0 && pos >= 0 && pos < m_size && n <= kBlockSize - offset)
        return Fetch(pos / kBlockSize).bytes.get() + offset;
    m_spill.resize(size_t(std::max<qint64>(n, 1)));
    ReadAt(pos, m_spill.data(), n);
    return m_spill.data();
}

qint64 DataFile::NextDataFrom(qint64 pos)
{
    if (m_fd < 0 || pos >= m_size)
        return m_size;
    if (pos < 0)
        return pos;
    // The descriptor's own offset is free to move: every read names its position.
    const off_t next = ::lseek(m_fd, off_t(pos), SEEK_DATA);
    if (next < 0)
        return errno == ENXIO ? m_size : pos;
    return std::clamp<qint64>(next, pos, m_size);
}

QByteArray DataFile::ReadAt(qint64 pos, qint64 n)
{
    // Every byte is written by the read, so the array starts uninitialised.
    QByteArray out(qsizetype(std::max<qint64>(n, 0)), Qt::Uninitialized);
    ReadAt(pos, out.data(), out.size());
    return out;
}

void DataFile::Skip(qint64 distance)
{
    qint64 moved;
    if (__builtin_add_overflow(m_pos, distance, &moved))
        moved = distance > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    m_pos = moved;
}

qint64 DataFile::Read(void* out, qint64 n)
{
    // As with a system read, the position moves by the bytes that were really there.
    const qint64 got = ReadAt(m_pos, out, n);
    m_pos += got;
    return got;
}

} // namespace platform
