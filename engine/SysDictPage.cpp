/*
 * Reads B-tree pages stored in the REDUNDANT record format from a data file and walks them.
 * DictPage::Load copies one page into its buffer and checks the page's own number and a marker
 * byte. RedundantRecordOrigins follows the next-record chain of that buffer, and
 * ParseRedundantRecord turns a record's end-offset array into FieldSpans, which DictRecord reads
 * through a pointer into the same buffer. CollectLeafPages descends level by level from a root to
 * its leaves, and ForEachLeafRecord passes each leaf record that is not delete-marked to a
 * visitor. A DictRecord reads whatever its DictPage currently holds, so its spans go stale once
 * that page loads another page number.
 */
#include "engine/SysDictPage.h"

#include "platform/ByteOrder.h"
#include "platform/CodePage.h"
#include "platform/PageChecksum.h"

#include <QSet>

#include <bitset>

namespace sysdict {

namespace {

// InnoDB refuses B-trees deeper than this; a higher PAGE_LEVEL is damage.
constexpr quint16 kMaxTreeLevel = 50;

} // namespace

QByteArray DictRecord::Bytes(int i) const
{
    // A NULL field and an empty one both give an empty array here; Field(i).isNull tells them
    // apart.
    if (i < 0 || i >= m_fields.size() || m_fields[i].isNull)
        return {};
    // ParseRedundantRecord bounded origin + end by the start of the trailer, so this copy stays
    // inside the page buffer.
    return QByteArray(reinterpret_cast<const char*>(m_page + m_fields[i].offset), m_fields[i].length);
}

bool DictRecord::Unsigned(int i, int width, quint64* value) const
{
    // The width must match exactly: an 8-byte field asked for as 4 bytes is refused rather than
    // truncated.
    if (i < 0 || i >= m_fields.size() || m_fields[i].isNull || m_fields[i].length != width)
        return false;
    *value = platform::ReadBEN(m_page + m_fields[i].offset, width);
    return true;
}

bool DictPage::Load(platform::DataFile& file, quint32 pageNo)
{
    m_nPageNo = pageNo;
    // The offset is widened to 64 bits before multiplying, so large page numbers cannot overflow
    // it.
    const qint64 got = file.ReadAt(qint64(pageNo) * kInnoDbPageSize, m_bytes.data(), kPageSize);
    if (got != kPageSize)
        return false;
    // A wrong page number catches a page written to the wrong place or a zeroed page; the marker
    // byte rejects pages of other kinds or formats.
    return platform::ReadBE32(&m_bytes[FIL_PAGE_OFFSET]) == pageNo &&
           m_bytes[PAGE_INFIMUM_REDUNDANT_FLAG] == kRedundantInfimumEndOffset;
}

bool DictPage::ChecksumValid() const
{
    return platform::PageChecksumValid(m_bytes.data(), kPageSize);
}

quint16 DictPage::Level() const
{
    return platform::ReadBE16(&m_bytes[PAGE_LEVEL]);
}

quint64 DictPage::IndexId() const
{
    return platform::ReadBE64(&m_bytes[PAGE_INDEX_ID]);
}

QList<int> RedundantRecordOrigins(const quint8* page, int* brokenAfter, int* brokenLink)
{
    // A user record needs its header and at least one offset byte between the supremum and its
    // origin, and at least its origin byte before the trailer.
    constexpr int kLowest = PAGE_OLD_SUPREMUM_END + REC_N_OLD_EXTRA_BYTES + 1;
    constexpr int kHighest = kPageSize - FIL_PAGE_DATA_END - 1;
    QList<int> origins;
    std::bitset<kPageSize> seen;
    if (brokenAfter)
        *brokenAfter = -1;
    // The walk starts from the infimum's origin, so a bad first link reports that origin in
    // *brokenAfter.
    int from = PAGE_INFIMUM_REDUNDANT_NEXT + REC_NEXT;  // the infimum's origin
    int origin = platform::ReadBE16(page + PAGE_INFIMUM_REDUNDANT_NEXT);
    while (origin != PAGE_OLD_SUPREMUM) {
        // Each origin is entered once at most, so a cycle stops the loop, which runs at most
        // kHighest - kLowest + 1 times.
        if (origin < kLowest || origin > kHighest || seen.test(size_t(origin))) {
            if (brokenAfter)
                *brokenAfter = from;
            if (brokenLink)
                *brokenLink = origin;
            break;
        }
        seen.set(size_t(origin));
        origins.append(origin);
        from = origin;
        // The next link is an absolute page offset stored just below the current origin.
        origin = platform::ReadBE16(page + origin - REC_NEXT);
    }
    return origins;
}

QList<int> DictPage::RecordOrigins() const
{
    return RedundantRecordOrigins(m_bytes.data());
}

bool ParseRedundantRecord(const quint8* page, int origin, QVarLengthArray<FieldSpan, 12>* fields, bool* deleted,
                          int extraBytes)
{
    fields->clear();
    *deleted = (page[origin - REC_OLD_INFO_BITS] & REC_INFO_DELETED_FLAG) != 0;
    const quint16 header = platform::ReadBE16(page + origin - REC_OLD_N_FIELDS);
    // For example, header 0x0015 gives (21 >> 1) & 0x3FF = 10 fields, and bit 0 set selects
    // one-byte offsets, 10 bytes in all.
    const int fieldCount = (header >> 1) & 0x3FF;
    const bool oneByteOffsets = (header & 1) != 0;
    const int offsets = origin - REC_N_OLD_EXTRA_BYTES - extraBytes;  // first byte above the offsets
    const int offsetBytes = fieldCount * (oneByteOffsets ? 1 : 2);
    // The offset array, which grows downward, must not reach below the start of the record heap.
    if (fieldCount == 0 || offsets - offsetBytes < PAGE_OLD_SUPREMUM_END)
        return false;

    // End offsets are relative to origin, so the last field must end before the page trailer.
    const int dataLimit = kPageSize - FIL_PAGE_DATA_END - origin;
    int start = 0;
    for (int i = 0; i < fieldCount; ++i) {
        int end = 0;
        bool isNull = false;
        bool external = false;
        if (oneByteOffsets) {
            // Field i's end offset lies i entries below the top of the array; the array is read
            // downward.
            const quint8 b = page[offsets - 1 - i];
            isNull = (b & REC_1BYTE_SQL_NULL_MASK) != 0;
            // For example, byte 0x85 marks a NULL field ending 5 bytes past the origin.
            end = b & ~REC_1BYTE_SQL_NULL_MASK;
        } else {
            const quint16 w = platform::ReadBE16(page + offsets - 2 * (i + 1));
            isNull = (w & REC_2BYTE_SQL_NULL_MASK) != 0;
            external = (w & REC_2BYTE_EXTERN_MASK) != 0;
            end = w & REC_2BYTE_OFFS_MASK;
        }
        // Fields lie back to back from the origin: each starts where the previous one ended, so a
        // decreasing end means damage.
        if (end < start || end > dataLimit)
            return false;
        fields->append(FieldSpan{origin + start, end - start, isNull, external});
        start = end;
    }
    return true;
}

bool DictPage::ParseRecord(int origin, DictRecord* record) const
{
    record->m_page = m_bytes.data();
    return ParseRedundantRecord(m_bytes.data(), origin, &record->m_fields, &record->m_bDeleted);
}

QList<quint64> CollectLeafPages(platform::DataFile& file, quint32 root, const std::atomic<int>& stop,
                                const std::function<void()>& onLevelPage, const std::function<void(quint32)>& onBadChecksum,
                                const std::function<void(quint32, RepeatedDamage, const QString&)>& onLost,
                                bool readLeaves)
{
    auto lose = [&](quint64 pageNo, RepeatedDamage kind, const QString& why) {
        if (onLost)
            onLost(quint32(pageNo), kind, why);
    };
    // The page count is used to reject node pointers that name pages past the end of the file.
    const qint64 pageCount = file.Size() / kInnoDbPageSize;
    DictPage page;
    if (stop || !page.Load(file, root))
        return {};
    const quint64 indexId = page.IndexId();
    int level = page.Level();
    if (level > kMaxTreeLevel)
        return {};

    // The root is marked visited at the start, so a node pointer that leads back to it is reported
    // as a repeat.
    QSet<quint64> visited{root};
    QList<quint64> current{root};
    DictRecord record;
    for (; level > 0; --level) {
        QList<quint64> below;
        for (quint64 pageNo : current) {
            if (stop)
                return {};
            // Each page must carry the root's index id and exactly the level being walked;
            // otherwise it is dropped with everything below it.
            if (!page.Load(file, quint32(pageNo)) || page.IndexId() != indexId || page.Level() != level) {
                lose(pageNo, RepeatedDamage::NotAnIndexPage,
                     QStringLiteral("not a page of the index at level %1; what lies below it is lost").arg(level));
                continue;
            }
            if (onLevelPage)
                onLevelPage();
            if (onBadChecksum && !page.ChecksumValid())
                onBadChecksum(quint32(pageNo));
            // A node pointer holds the key fields and, last, the 4-byte number of its child.
            for (int origin : page.RecordOrigins()) {
                quint64 child = 0;
                // The child page number is the last field of a node pointer and must be exactly 4
                // bytes long.
                if (!page.ParseRecord(origin, &record) || !record.Unsigned(record.FieldCount() - 1, 4, &child)) {
                    lose(pageNo, RepeatedDamage::UnreadableNodePointer,
                         QStringLiteral("node pointer at offset %1 cannot be read; its child is lost").arg(origin));
                    continue;
                }
                // Page 0 is the file header. The visited set keeps a page named twice from
                // yielding duplicate leaves or a loop.
                if (child == 0 || qint64(child) >= pageCount || visited.contains(child)) {
                    if (visited.contains(child))
                        lose(pageNo, RepeatedDamage::BadChild,
                             QStringLiteral("node pointer at offset %1 names page %2 a second time; its true child "
                                            "is lost")
                                 .arg(origin)
                                 .arg(child));
                    else
                        lose(child, RepeatedDamage::BadChild,
                             QStringLiteral("named as a child by the node pointer at offset %1 of page %2, which it "
                                            "cannot be (%3)")
                                 .arg(origin)
                                 .arg(pageNo)
                                 .arg(child == 0 ? QStringLiteral("the file's header page")
                                                 : QStringLiteral("past the end of the file")));
                    continue;
                }
                visited.insert(child);
                below.append(child);
            }
        }
        current = below;
    }
    // Here current holds the leaf numbers as the node pointers name them, none of them read.
    if (!readLeaves)
        return current;
    // The leaves found through node pointers must belong to the same index as the root.
    QList<quint64> leaves;
    for (quint64 pageNo : current) {
        if (stop)
            return {};
        // Leaves are read and checked just as the upper levels were, since a node pointer can name
        // a page of another index.
        if (page.Load(file, quint32(pageNo)) && page.IndexId() == indexId && page.Level() == 0)
            leaves.append(pageNo);
        else
            lose(pageNo, RepeatedDamage::NotAnIndexPage, QStringLiteral("not a leaf page of the index"));
    }
    return leaves;
}

bool ForEachLeafRecord(platform::DataFile& file, const QList<quint64>& leaves, const std::atomic<int>& stop,
                       const std::function<bool(const DictRecord&)>& visit, const std::function<void(quint32)>& onBadChecksum)
{
    DictPage page;
    DictRecord record;
    for (quint64 pageNo : leaves) {
        if (stop)
            return false;
        // Pages that fail to load or are not leaves are skipped without any report.
        if (!page.Load(file, quint32(pageNo)) || page.Level() != 0)
            continue;
        if (onBadChecksum && !page.ChecksumValid())
            onBadChecksum(quint32(pageNo));
        for (int origin : page.RecordOrigins()) {
            if (!page.ParseRecord(origin, &record) || record.IsDeleted())
                continue;
            // Returning false from visit ends the walk, yet the result is still true; only stop
            // gives false.
            if (!visit(record))
                return true;
        }
    }
    return true;
}

QString DictText(const QByteArray& bytes)
{
    // Converts through the platform's code-page conversion using the UTF-8 code page.
    return platform::MultiByteToWide(65001, bytes);
}

} // namespace sysdict
