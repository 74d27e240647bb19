#pragma once
// Read-only access to a file of the data folder. The data folder is evidence: this class never
// opens anything for writing. Reads are served from a small cache of whole 16 KiB blocks read
// with pread, so the engine's byte-by-byte field reads cost no system call each; misses that run
// through the file in order read several blocks a call. A read past the end of the file yields
// zero bytes.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

namespace platform {

class DataFile {
public:
    static constexpr qint64 kBlockSize = 16384;

    DataFile() = default;
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Opens path read-only; closes any file held before. False when it cannot be opened, or may not
    // be read (WhyInUse).
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const QString& Path() const { return m_path; }
    qint64 Size() const { return m_size; }

    // Copies n bytes at pos into out; bytes past the end are zero, and so is the whole read at a
    // negative position. Returns the number of bytes that lay inside the file.
    qint64 ReadAt(qint64 pos, void* out, qint64 n);
    QByteArray ReadAt(qint64 pos, qint64 n);
    // The n bytes at pos without copying them, as ReadAt would give them: a view into the cache
    // when they lie inside one block, else a copy held by this file. Valid until the next read
    // of this file.
    const quint8* View(qint64 pos, qint64 n);
    // The first position at or after pos that may hold data: a hole of a sparse file holds only
    // zeros, which a reader looking for the end of a zero run need not read. pos itself when the
    // file system cannot tell; the file's size when only a hole follows.
    qint64 NextDataFrom(qint64 pos);

    // A sequential cursor for the readers that step through fields.
    qint64 Pos() const { return m_pos; }
    void Seek(qint64 pos) { m_pos = pos; }
    // Distances come from file fields: a sum beyond the 64-bit range stops at its end.
    void Skip(qint64 distance);
    qint64 Read(void* out, qint64 n);

private:
    struct Block {
        qint64 index = -1;
        quint64 lastUse = 0;
        std::unique_ptr<quint8[]> bytes;  // zeros past the end of the file
    };
    static constexpr int kCachedBlocks = 32;
    // Blocks read in one call, at most, while misses run through the file in order.
    static constexpr int kMaxReadAhead = 16;

    const Block& Fetch(qint64 blockIndex);
    // Reads the block at blockIndex into b, whose first got bytes are read already; what cannot
    // be read holds zeros.
    void Complete(Block& b, qint64 blockIndex, qint64 got);

    int m_fd = -1;
    QString m_path;
    qint64 m_size = 0;
    qint64 m_pos = 0;
    quint64 m_useClock = 0;
    qint64 m_nextMiss = -1;  // the block after the last one read from the file
    int m_readAhead = 1;     // blocks the next miss in order reads
    std::array<Block, kCachedBlocks> m_blocks;
    std::vector<quint8> m_spill;  // what View gives for a span that does not lie in one block
};

} // namespace platform
