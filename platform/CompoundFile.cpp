/*
 * Writes a compound file whose root storage holds one stream, with the place of every sector fixed
 * before any byte is written. PlanLayout counts each part's sectors from the stream size alone.
 * WriteStream then builds the header, FAT, mini FAT, DIFAT and directory in memory and writes them
 * in file order through a QSaveFile. Calls go Create, CreateStream, WriteStream, Commit. A failing
 * step records its reason through Fail and cancels the save, so the target is never replaced by a
 * partial file.
 */
#include "platform/CompoundFile.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

constexpr qint64 kSectorSize = 512;
constexpr qint64 kMiniSectorSize = 64;
constexpr qint64 kMiniStreamCutoff = 4096;   // smaller streams live in the mini stream
// A FAT, mini FAT or DIFAT sector holds 128 four-byte sector numbers.
constexpr qint64 kIdsPerSector = kSectorSize / 4;
constexpr qint64 kHeaderDifatEntries = 109;  // FAT sector numbers the header itself holds
constexpr qint64 kDirEntrySize = 128;

// Special FAT entries: a free sector, the end of a chain, a sector of the FAT itself, a sector of
// the DIFAT; NOSTREAM marks a missing directory link in another table.
constexpr quint32 FREESECT = 0xFFFFFFFF;
constexpr quint32 ENDOFCHAIN = 0xFFFFFFFE;
constexpr quint32 FATSECT = 0xFFFFFFFD;
constexpr quint32 DIFSECT = 0xFFFFFFFC;
constexpr quint32 NOSTREAM = 0xFFFFFFFF;

constexpr quint8 kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Header fields (offsets into the 512-byte header sector).
constexpr int kHdrMinorVersion = 24;
constexpr int kHdrMajorVersion = 26;
constexpr int kHdrByteOrder = 28;
constexpr int kHdrSectorShift = 30;
constexpr int kHdrMiniSectorShift = 32;
constexpr int kHdrFatSectors = 44;
constexpr int kHdrFirstDirSector = 48;
constexpr int kHdrMiniCutoff = 56;
constexpr int kHdrFirstMiniFat = 60;
constexpr int kHdrMiniFatSectors = 64;
constexpr int kHdrFirstDifat = 68;
constexpr int kHdrDifatSectors = 72;
// The header's 109 DIFAT entries start here, 4 bytes each, and fill the sector to its end (76 +
// 109 × 4 = 512).
constexpr int kHdrDifat = 76;

// Directory entry fields.
constexpr int kDirName = 0;
// The name's length in bytes, counting its terminating zero unit; the name field before it holds
// 32 UTF-16 units.
constexpr int kDirNameLength = 64;
constexpr int kDirType = 66;
constexpr int kDirColor = 67;
constexpr int kDirLeft = 68;
constexpr int kDirRight = 72;
constexpr int kDirChild = 76;
constexpr int kDirStart = 116;
constexpr int kDirSize = 120;
constexpr quint8 kTypeStream = 2;
constexpr quint8 kTypeRoot = 5;
constexpr quint8 kBlack = 1;

// For a ≥ 0 and b > 0: 1000 bytes over 64-byte mini sectors gives 16.
qint64 CeilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

void Put16(QByteArray& b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void Put32(QByteArray& b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }

// Where each part of the file lies, in sectors after the header.
struct Layout {
    bool mini = false;        // the stream lives in the mini stream
    qint64 dataSectors = 0;   // the stream's own sectors, or the mini stream container's
    qint64 miniSectors = 0;   // 64-byte sectors of the stream inside the mini stream
    qint64 miniFatSectors = 0;
    qint64 fatSectors = 0;
    qint64 difatSectors = 0;
    // The parts follow one another in the order they are written: data, mini FAT, the one
    // directory sector, FAT, then DIFAT; the helpers give each part's first sector number.
    qint64 Total() const { return dataSectors + miniFatSectors + 1 + fatSectors + difatSectors; }
    qint64 MiniFatStart() const { return dataSectors; }
    qint64 DirStart() const { return dataSectors + miniFatSectors; }
    qint64 FatStart() const { return DirStart() + 1; }
    qint64 DifatStart() const { return FatStart() + fatSectors; }
};

Layout PlanLayout(qint64 streamSize)
{
    Layout l;
    // Only a stream under 4096 bytes goes to the mini stream; an empty stream is mini with no
    // sectors at all.
    l.mini = streamSize < kMiniStreamCutoff;
    if (l.mini) {
        l.miniSectors = CeilDiv(streamSize, kMiniSectorSize);
        // Mini sectors lie packed from the container's start: 1000 bytes take 16 mini sectors,
        // 1024 bytes, so 2 sectors and one mini FAT sector.
        l.dataSectors = CeilDiv(l.miniSectors * kMiniSectorSize, kSectorSize);
        l.miniFatSectors = CeilDiv(l.miniSectors, kIdsPerSector);
    } else {
        l.dataSectors = CeilDiv(streamSize, kSectorSize);
    }
    // The FAT covers itself and the DIFAT sectors that list it: grow both until they settle.
    for (;;) {
        // For 1000 bytes, 2 data + 1 mini FAT + 1 directory = 4 sectors need one FAT sector; with
        // it the 5 sectors still need one, so the next pass returns. Past 109 FAT sectors, each
        // DIFAT sector lists 127 more.
        const qint64 fat = CeilDiv(l.Total(), kIdsPerSector);
        const qint64 difat = fat > kHeaderDifatEntries ? CeilDiv(fat - kHeaderDifatEntries, kIdsPerSector - 1) : 0;
        if (fat == l.fatSectors && difat == l.difatSectors)
            return l;
        // Counts only grow, so the loop never swings between two layouts.
        l.fatSectors = std::max(fat, l.fatSectors);
        l.difatSectors = std::max(difat, l.difatSectors);
    }
}

// Sector numbers of a chain of count sectors from first, as the FAT (or mini FAT) links them.
void Chain(std::vector<quint32>& table, qint64 first, qint64 count)
{
    // Each sector links to the next and the last to ENDOFCHAIN; a count of zero writes nothing.
    for (qint64 i = 0; i < count; ++i)
        table[size_t(first + i)] = i + 1 < count ? quint32(first + i + 1) : ENDOFCHAIN;
}

QByteArray TableBytes(const std::vector<quint32>& table, qint64 sectors)
{
    // The tables passed here hold exactly sectors × 128 entries, so every entry is written over
    // this fill.
    QByteArray bytes(sectors * kSectorSize, '\xFF');  // FREESECT everywhere not used
    for (size_t i = 0; i < table.size(); ++i)
        Put32(bytes, int(i * 4), table[i]);
    return bytes;
}

// The directory sector arrives zeroed, so the unit after the name is already its terminator; each
// entry is black with no siblings, as the tree holds only the root and its one child.
void PutDirEntry(QByteArray& dir, int index, const QString& name, quint8 type, quint32 child, quint32 start,
                 quint32 size)
{
    const int at = index * int(kDirEntrySize);
    for (qsizetype i = 0; i < name.size(); ++i)
        Put16(dir, at + kDirName + int(i) * 2, name[i].unicode());
    Put16(dir, at + kDirNameLength, quint16((name.size() + 1) * 2));
    dir[at + kDirType] = char(type);
    dir[at + kDirColor] = char(kBlack);
    Put32(dir, at + kDirLeft, NOSTREAM);
    Put32(dir, at + kDirRight, NOSTREAM);
    Put32(dir, at + kDirChild, child);
    Put32(dir, at + kDirStart, start);
    Put32(dir, at + kDirSize, size);
}

} // namespace

// Returns false so callers can return Fail(...); after cancelWriting a commit does not put the
// partial file in place.
bool CompoundFile::Fail(const QString& what)
{
    m_error = what;
    if (m_file)
        m_file->cancelWriting();
    return false;
}

bool CompoundFile::WriteBytes(const char* data, qint64 size)
{
    if (m_file->write(data, size) != size)
        return Fail(m_file->errorString());
    return true;
}

// Resets the state of every step, so one CompoundFile can write again; the target path is touched
// only by Commit.
bool CompoundFile::Create(const QString& path)
{
    m_path = path;
    m_streamName.clear();
    m_written = false;
    m_error.clear();
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly))
        return Fail(m_file->errorString());
    return true;
}

bool CompoundFile::CreateStream(const QString& name)
{
    if (!m_file)
        return Fail(QStringLiteral("no file was created"));
    // 31 units leave room for the terminator in the 32-unit name field; a second name is refused.
    if (name.isEmpty() || name.size() > 31 || !m_streamName.isEmpty())
        return Fail(QStringLiteral("a compound file here holds one stream with a name of 1 to 31 characters"));
    m_streamName = name;
    return true;
}

bool CompoundFile::WriteStream(const QString& name, const QByteArray& data)
{
    // m_written is set before any byte goes out, so a failed write cannot be retried without a new
    // Create.
    if (!m_file || name != m_streamName || m_written)
        return Fail(QStringLiteral("the stream %1 was not created").arg(name));
    if (data.size() > qint64(0xFFFFFFFF) - kSectorSize)
        return Fail(QStringLiteral("a stream of %1 bytes does not fit a compound file").arg(data.size()));
    m_written = true;
    const Layout l = PlanLayout(data.size());

    // Entries past the last sector stay FREESECT; the directory gets a chain of one sector that
    // ends at once.
    std::vector<quint32> fat(size_t(l.fatSectors * kIdsPerSector), FREESECT);
    Chain(fat, 0, l.dataSectors);
    Chain(fat, l.MiniFatStart(), l.miniFatSectors);
    Chain(fat, l.DirStart(), 1);
    for (qint64 i = 0; i < l.fatSectors; ++i)
        fat[size_t(l.FatStart() + i)] = FATSECT;
    for (qint64 i = 0; i < l.difatSectors; ++i)
        fat[size_t(l.DifatStart() + i)] = DIFSECT;

    QByteArray header(kSectorSize, '\0');
    std::copy(std::begin(kSignature), std::end(kSignature), header.begin());
    // Version 3, 512-byte (2^9) sectors, 64-byte (2^6) mini sectors; 0xFFFE marks little-endian
    // order. Fields not set here stay zero.
    Put16(header, kHdrMinorVersion, 0x003E);
    Put16(header, kHdrMajorVersion, 0x0003);
    Put16(header, kHdrByteOrder, 0xFFFE);
    Put16(header, kHdrSectorShift, 9);
    Put16(header, kHdrMiniSectorShift, 6);
    Put32(header, kHdrFatSectors, quint32(l.fatSectors));
    Put32(header, kHdrFirstDirSector, quint32(l.DirStart()));
    Put32(header, kHdrMiniCutoff, quint32(kMiniStreamCutoff));
    // An empty chain is written as ENDOFCHAIN rather than a sector number.
    Put32(header, kHdrFirstMiniFat, l.miniFatSectors ? quint32(l.MiniFatStart()) : ENDOFCHAIN);
    Put32(header, kHdrMiniFatSectors, quint32(l.miniFatSectors));
    Put32(header, kHdrFirstDifat, l.difatSectors ? quint32(l.DifatStart()) : ENDOFCHAIN);
    Put32(header, kHdrDifatSectors, quint32(l.difatSectors));
    for (qint64 i = 0; i < kHeaderDifatEntries; ++i)
        Put32(header, kHdrDifat + int(i) * 4, i < l.fatSectors ? quint32(l.FatStart() + i) : FREESECT);

    // The DIFAT sectors list the FAT sectors past the header's 109, 127 each, then the next one.
    QByteArray difat(l.difatSectors * kSectorSize, '\xFF');
    for (qint64 i = kHeaderDifatEntries; i < l.fatSectors; ++i) {
        const qint64 k = i - kHeaderDifatEntries;
        // For FAT sector i = 200, k = 91 goes to DIFAT sector 0, entry 91; k = 127 would open
        // sector 1.
        Put32(difat, int((k / (kIdsPerSector - 1)) * kSectorSize + (k % (kIdsPerSector - 1)) * 4),
              quint32(l.FatStart() + i));
    }
    // The last entry of each DIFAT sector links to the next one, ENDOFCHAIN on the last.
    for (qint64 s = 0; s < l.difatSectors; ++s)
        Put32(difat, int(s * kSectorSize + (kIdsPerSector - 1) * 4),
              s + 1 < l.difatSectors ? quint32(l.DifatStart() + s + 1) : ENDOFCHAIN);

    QByteArray dir(kSectorSize, '\0');
    for (int i = 0; i < int(kSectorSize / kDirEntrySize); ++i) {
        Put32(dir, i * int(kDirEntrySize) + kDirLeft, NOSTREAM);
        Put32(dir, i * int(kDirEntrySize) + kDirRight, NOSTREAM);
        Put32(dir, i * int(kDirEntrySize) + kDirChild, NOSTREAM);
    }
    const quint32 size = quint32(data.size());
    if (l.mini) {
        const bool any = l.miniSectors > 0;
        // In the mini case the root's start and size describe the mini stream container at sector
        // 0, and the stream starts at mini sector 0; an empty stream has no chain for either.
        PutDirEntry(dir, 0, QStringLiteral("Root Entry"), kTypeRoot, 1, any ? 0 : ENDOFCHAIN,
                    quint32(l.miniSectors * kMiniSectorSize));
        PutDirEntry(dir, 1, m_streamName, kTypeStream, NOSTREAM, any ? 0 : ENDOFCHAIN, size);
    } else {
        PutDirEntry(dir, 0, QStringLiteral("Root Entry"), kTypeRoot, 1, ENDOFCHAIN, 0);
        PutDirEntry(dir, 1, m_streamName, kTypeStream, NOSTREAM, 0, size);
    }

    std::vector<quint32> miniFat(size_t(l.miniFatSectors * kIdsPerSector), FREESECT);
    Chain(miniFat, 0, l.miniSectors);

    // Fills the data out to its last sector: 1000 bytes in 2 sectors get 24 zero bytes. In the
    // mini case this data is the container.
    const QByteArray padding(l.dataSectors * kSectorSize - data.size(), '\0');
    // Writes in layout order; && stops at the first failure. The TableBytes temporaries live to
    // the end of the full expression, so their data stays valid for the write.
    return WriteBytes(header.constData(), header.size()) && WriteBytes(data.constData(), data.size())
        && WriteBytes(padding.constData(), padding.size())
        && WriteBytes(TableBytes(miniFat, l.miniFatSectors).constData(), l.miniFatSectors * kSectorSize)
        && WriteBytes(dir.constData(), dir.size())
        && WriteBytes(TableBytes(fat, l.fatSectors).constData(), l.fatSectors * kSectorSize)
        && WriteBytes(difat.constData(), difat.size());
}

bool CompoundFile::Commit()
{
    if (!m_file || !m_written)
        return Fail(QStringLiteral("the stream was not written"));
    if (!m_file->commit())
        return Fail(m_file->errorString());
    // Dropping the file makes a second Commit fail until Create starts over.
    m_file.reset();
    return true;
}

} // namespace platform
