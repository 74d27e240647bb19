// Pages and records of mysql.ibd: the B-tree walk, the COMPACT/DYNAMIC record parser and
// off-page values.

#include "engine/Dictionary8Format.h"

#include "platform/ByteOrder.h"
#include "platform/PageChecksum.h"
#include "values/ExternalValue.h"

#include <QSet>

namespace dict8 {

namespace {

using platform::ReadBE16;
using platform::ReadBE32;
using platform::ReadBE64;

constexpr int PAGE_HEAP_TOP = 38 + 2;
constexpr int PAGE_N_DIR_SLOTS = 38 + 0;
constexpr int PAGE_DIR_SLOT_SIZE = 2;  // slots grow down from the page trailer
constexpr int PAGE_NEW_INFIMUM = 99;    // origin of the COMPACT infimum
constexpr int PAGE_NEW_SUPREMUM = 112;  // origin of the COMPACT supremum
constexpr int PAGE_NEW_SUPREMUM_END = 120;
constexpr int FIL_PAGE_DATA_END = 8;
constexpr int REC_N_NEW_EXTRA_BYTES = 5;  // info bits, heap number and status, next offset
constexpr int REC_NEW_INFO_BITS = 5;      // counted back from the origin
constexpr int REC_NEW_STATUS = 3;
constexpr int REC_NEXT = 2;
constexpr quint8 REC_INFO_DELETED_FLAG = 0x20;
constexpr quint8 REC_INFO_VERSION_FLAG = 0x40;   // 8.0.29 and later: a row-version byte follows
constexpr quint8 REC_INFO_INSTANT_FLAG = 0x80;   // 8.0.12 to 8.0.28: a field count follows
constexpr int REC_STATUS_ORDINARY = 0;
constexpr int REC_STATUS_NODE_PTR = 1;
constexpr int kFieldRefSize = values::kExternalReferenceBytes;
constexpr int kMaxTreeLevel = 32;

const quint8* Bytes(const QByteArray& page) { return reinterpret_cast<const quint8*>(page.constData()); }

struct ParsedField {
    int offset = 0;
    int length = 0;
    bool isNull = false;
    bool external = false;
};

// Parses the record at origin by fieldCount fields of layout (the child number of a node
// pointer is not among them: it follows the last). False, with the reason, when a length or an
// offset leaves the page.
bool ParseRecord(const QByteArray& page, int origin, const TableLayout& layout, int fieldCount,
                 QList<ParsedField>* out, int* end, QString* why)
{
    const quint8* p = Bytes(page);
    const int size = int(page.size());
    int header = origin - REC_N_NEW_EXTRA_BYTES - 1;  // first byte below the fixed header
    const quint8 info = p[origin - REC_NEW_INFO_BITS];
    int storedFields = fieldCount;
    if (info & REC_INFO_INSTANT_FLAG) {
        int n = p[header--];
        if (n & 0x80)
            n = ((n & 0x7F) << 8) | p[header--];
        storedFields = qMin(fieldCount, n);
    } else if (info & REC_INFO_VERSION_FLAG) {
        --header;  // the row version: dictionary tables keep one layout
    }
    int nullable = 0;
    for (int i = 0; i < storedFields; ++i)
        nullable += layout.fields[i].nullable ? 1 : 0;
    // A node pointer keeps the null bitmap of the whole index.
    const int bitmapBits = fieldCount < layout.fields.size() ? layout.nullableFields : nullable;
    const int nullsAt = header;
    int lens = header - (bitmapBits + 7) / 8;
    int data = origin;
    int nullIndex = 0;
    out->resize(0);
    for (int i = 0; i < fieldCount; ++i) {
        const FieldLayout& f = layout.fields[i];
        ParsedField field;
        if (i >= storedFields) {
            field.isNull = true;  // added after the record was written: the default, NULL here
            out->append(field);
            continue;
        }
        if (f.nullable) {
            const int byte = nullsAt - nullIndex / 8;
            if (byte < PAGE_NEW_SUPREMUM_END) {
                *why = QStringLiteral("record header leaves the page");
                return false;
            }
            field.isNull = p[byte] & (1 << (nullIndex % 8));
            ++nullIndex;
            if (field.isNull) {
                out->append(field);
                continue;
            }
        }
        int length = f.fixedLength;
        if (f.variable) {
            if (lens < PAGE_NEW_SUPREMUM_END) {
                *why = QStringLiteral("record header leaves the page");
                return false;
            }
            length = p[lens--];
            if (f.longLength && (length & 0x80)) {
                field.external = length & 0x40;
                length = ((length & 0x3F) << 8) | p[lens--];
            }
        }
        field.offset = data;
        field.length = length;
        data += length;
        if (data > size - FIL_PAGE_DATA_END || (field.external && length < kFieldRefSize)) {
            *why = QStringLiteral("field %1 leaves the page").arg(f.name);
            return false;
        }
        out->append(field);
    }
    *end = data;
    return true;
}

// The origins of the records of a COMPACT page in chain order, the infimum and supremum left out.
// Where the chain breaks, the page directory, which names the last record of every group of up to
// eight records, takes it up again: a broken link costs the rest of its group, not of the page.
QList<int> RecordOrigins(const QByteArray& page, const DamageReport& damage, quint32 pageNo)
{
    const quint8* p = Bytes(page);
    const int size = int(page.size());
    const int heapTop = ReadBE16(p + PAGE_HEAP_TOP);
    QList<int> origins;
    QSet<int> seen;
    const auto inHeap = [&](int origin) {
        return origin >= PAGE_NEW_SUPREMUM_END + REC_N_NEW_EXTRA_BYTES && origin < qMin(heapTop, size - FIL_PAGE_DATA_END);
    };
    // Each record takes at least its header; the heap bounds the hops.
    const int maxHops = size / REC_N_NEW_EXTRA_BYTES;
    const auto follow = [&](int origin) {
        for (int hops = 0; hops < maxHops; ++hops) {
            const int next = (origin + qint16(ReadBE16(p + origin - REC_NEXT))) & (size - 1);
            if (next == PAGE_NEW_SUPREMUM)
                return true;
            if (!inHeap(next) || seen.contains(next)) {
                damage(pageNo, origin, QStringLiteral("record chain broken"));
                return false;
            }
            seen.insert(next);
            origins.append(next);
            origin = next;
        }
        damage(pageNo, origin, QStringLiteral("record chain does not end"));
        return false;
    };
    if (follow(PAGE_NEW_INFIMUM))
        return origins;
    const int slotCount = qMin(int(ReadBE16(p + PAGE_N_DIR_SLOTS)), (size - FIL_PAGE_DATA_END - heapTop) / PAGE_DIR_SLOT_SIZE);
    for (int i = 0; i < slotCount; ++i) {
        const int owner = ReadBE16(p + size - FIL_PAGE_DATA_END - PAGE_DIR_SLOT_SIZE * (i + 1));
        if (!inHeap(owner) || seen.contains(owner))
            continue;
        seen.insert(owner);
        origins.append(owner);
        follow(owner);
    }
    return origins;
}

} // namespace

int TableLayout::Field(const QString& fieldName) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == fieldName)
            return i;
    return -1;
}

bool DictFile::Open(const QString& path)
{
    if (!m_file.Open(path))
        return false;
    // The page size is in the tablespace flags of page 0 (PAGE_SSIZE, bits 6 to 9).
    // A file too short for the flags has no page to read either way.
    const QByteArray first = m_file.ReadAt(0, FSP_SPACE_FLAGS + 4);
    const quint32 flags = first.size() == FSP_SPACE_FLAGS + 4 ? ReadBE32(Bytes(first) + FSP_SPACE_FLAGS) : 0;
    const int shift = int((flags >> 6) & 15);
    m_nPageSize = shift >= 3 && shift <= 7 ? (512 << shift) : 16384;
    return true;
}

bool DictFile::LoadPage(quint32 pageNo, QByteArray* page)
{
    if (qint64(pageNo) >= PageCount())
        return false;
    *page = m_file.ReadAt(qint64(pageNo) * m_nPageSize, m_nPageSize);
    if (page->size() != m_nPageSize || ReadBE32(Bytes(*page) + 4) != pageNo)
        return false;
    if (!m_checked.contains(pageNo)) {
        m_checked.insert(pageNo);
        if (!platform::PageChecksumValid(Bytes(*page), m_nPageSize))
            m_checksumFailures.append(pageNo);
    }
    return true;
}

quint32 DictFile::SdiRoot()
{
    // Page 0 holds the FSP header, the descriptors of the extents the page describes and room for
    // the encryption information; the SDI version and the SDI root page follow. An extent is 1 MiB
    // of pages up to 16 KiB pages and 64 pages above; a descriptor carries two bits per page of
    // its extent.
    constexpr int FSP_HEADER_SIZE = 112;
    constexpr int XDES_ARR_OFFSET = FSP_HEADER + FSP_HEADER_SIZE;
    constexpr int XDES_BITMAP = 24;  // list node, extent id and state precede the bitmap
    constexpr int XDES_BITS_PER_PAGE = 2;
    constexpr int ENCRYPTION_INFO_MAX_SIZE = 115;
    const int extentPages = m_nPageSize <= 16384 ? 1048576 / m_nPageSize : 64;
    const int xdesSize = XDES_BITMAP + (extentPages * XDES_BITS_PER_PAGE + 7) / 8;
    const int descriptors = m_nPageSize / extentPages;
    const qint64 offset = XDES_ARR_OFFSET + qint64(xdesSize) * descriptors + ENCRYPTION_INFO_MAX_SIZE;
    const QByteArray bytes = m_file.ReadAt(offset, 8);
    if (bytes.size() < 8 || ReadBE32(Bytes(bytes)) == 0)
        return 0;
    return ReadBE32(Bytes(bytes) + 4);
}

QList<quint32> CollectLeaves(DictFile& file, const TableLayout& layout, const std::atomic<int>& stop,
                             const DamageReport& damage)
{
    QByteArray page;
    if (!file.LoadPage(layout.root, &page)) {
        damage(layout.root, 0, QStringLiteral("root page of %1 not readable").arg(layout.name));
        return {};
    }
    const quint64 indexId = ReadBE64(Bytes(page) + PAGE_INDEX_ID);
    int level = ReadBE16(Bytes(page) + PAGE_LEVEL);
    if (level > kMaxTreeLevel) {
        damage(layout.root, PAGE_LEVEL, QStringLiteral("root page of %1 has no sound level").arg(layout.name));
        return {};
    }
    QSet<quint32> visited{layout.root};
    QList<quint32> current{layout.root};
    QList<ParsedField> fields;
    QString why;
    for (; level > 0; --level) {
        QList<quint32> below;
        for (quint32 pageNo : current) {
            if (stop)
                return {};
            if (!file.LoadPage(pageNo, &page) || ReadBE64(Bytes(page) + PAGE_INDEX_ID) != indexId
                || ReadBE16(Bytes(page) + PAGE_LEVEL) != level) {
                damage(pageNo, 0, QStringLiteral("page is not a level-%1 page of %2").arg(level).arg(layout.name));
                continue;
            }
            for (int origin : RecordOrigins(page, damage, pageNo)) {
                int end = 0;
                if ((Bytes(page)[origin - REC_NEW_STATUS] & 7) != REC_STATUS_NODE_PTR
                    || !ParseRecord(page, origin, layout, layout.keyFields, &fields, &end, &why)
                    || end + 4 > page.size() - FIL_PAGE_DATA_END) {
                    damage(pageNo, origin, QStringLiteral("node pointer not readable"));
                    continue;
                }
                const quint32 child = ReadBE32(Bytes(page) + end);
                if (qint64(child) >= file.PageCount() || visited.contains(child)) {
                    damage(pageNo, origin, QStringLiteral("node pointer to page %1 not followed").arg(child));
                    continue;
                }
                visited.insert(child);
                below.append(child);
            }
        }
        current = below;
    }
    return current;
}

std::vector<Row> ReadRows(DictFile& file, const TableLayout& layout, const std::atomic<int>& stop,
                          const DamageReport& damage)
{
    std::vector<Row> rows;
    if (layout.root == 0 || layout.fields.isEmpty())
        return rows;
    const QList<quint32> leaves = CollectLeaves(file, layout, stop, damage);
    QByteArray page;
    QList<ParsedField> fields;
    QString why;
    for (quint32 pageNo : leaves) {
        if (stop)
            break;
        if (!file.LoadPage(pageNo, &page) || ReadBE16(Bytes(page) + PAGE_LEVEL) != 0
            || (layout.indexId && ReadBE64(Bytes(page) + PAGE_INDEX_ID) != layout.indexId)) {
            damage(pageNo, 0, QStringLiteral("leaf page of %1 not readable").arg(layout.name));
            continue;
        }
        for (int origin : RecordOrigins(page, damage, pageNo)) {
            const quint8* p = Bytes(page);
            if ((p[origin - REC_NEW_STATUS] & 7) != REC_STATUS_ORDINARY) {
                damage(pageNo, origin, QStringLiteral("record of %1 is not a leaf record").arg(layout.name));
                continue;
            }
            if (p[origin - REC_NEW_INFO_BITS] & REC_INFO_DELETED_FLAG)
                continue;  // a removed definition the purge has not reclaimed yet
            int end = 0;
            if (!ParseRecord(page, origin, layout, int(layout.fields.size()), &fields, &end, &why)) {
                damage(pageNo, origin, QStringLiteral("record of %1 not readable: %2").arg(layout.name, why));
                continue;
            }
            Row row;
            row.page = pageNo;
            row.origin = origin;
            row.values.reserve(fields.size());
            row.nulls.reserve(fields.size());
            for (qsizetype i = 0; i < fields.size(); ++i) {
                const ParsedField& f = fields[i];
                row.nulls.append(f.isNull);
                if (f.isNull) {
                    row.values.append(QByteArray());
                } else if (f.external) {
                    // The local prefix, then the rest; a broken chain keeps what was gathered.
                    QByteArray value = page.mid(f.offset, f.length - kFieldRefSize);
                    QByteArray rest;
                    QString error;
                    const auto reference = values::ExternalReference::DecodeFrom(p + f.offset + f.length - kFieldRefSize);
                    if (!values::ReadExternalValue(file.File(), file.PageSize(), reference, &rest, &error))
                        damage(pageNo, origin, QStringLiteral("field %1 of %2: %3").arg(layout.fields[i].name, layout.name, error));
                    row.values.append(value + rest);
                } else {
                    row.values.append(page.mid(f.offset, f.length));
                }
            }
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

} // namespace dict8
