#include "values/ExternalValue.h"

#include "platform/ByteOrder.h"
#include "platform/DataFile.h"
#include "platform/PageChecksum.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace values {

namespace {

// Fields of the off-page reference.
constexpr int BTR_EXTERN_SPACE_ID = 0;
constexpr int BTR_EXTERN_PAGE_NO = 4;
constexpr int BTR_EXTERN_OFFSET = 8;
constexpr int BTR_EXTERN_LEN = 12;  // 8 bytes; the top two bits are ownership flags
constexpr quint64 kExternLengthMask = 0x3FFFFFFFFFFFFFFFULL;
// Page header and trailer.
constexpr qint64 FIL_PAGE_OFFSET = 4;
constexpr qint64 FIL_PAGE_TYPE = 24;
constexpr qint64 FIL_PAGE_DATA = 38;
constexpr qint64 FIL_PAGE_DATA_END = 8;
constexpr quint16 FIL_PAGE_TYPE_BLOB = 10;
constexpr quint16 FIL_PAGE_TYPE_ALLOCATED = 0;  // what servers before 5.1 left in their BLOB pages
constexpr quint32 FIL_NULL = 0xFFFFFFFF;
// Old-style BLOB part header, at the reference's offset (first page) or FIL_PAGE_DATA.
constexpr qint64 BTR_BLOB_HDR_PART_LEN = 0;
constexpr qint64 BTR_BLOB_HDR_NEXT_PAGE_NO = 4;
constexpr qint64 BTR_BLOB_HDR_SIZE = 8;

// MySQL 8.0 large objects: a first page with an index of the value's pieces, data pages, and
// index pages when the index outgrows the first page. Index entries form a list of file
// addresses (page number, offset); an entry replaced by a partial update keeps its older
// versions in a list of its own.
constexpr quint16 FIL_PAGE_TYPE_LOB_INDEX = 22;
constexpr quint16 FIL_PAGE_TYPE_LOB_DATA = 23;
constexpr quint16 FIL_PAGE_TYPE_LOB_FIRST = 24;
constexpr quint16 FIL_PAGE_TYPE_ZLOB_FIRST = 25;
constexpr quint16 FIL_PAGE_TYPE_ZLOB_FRAG_ENTRY = 29;
constexpr qint64 LOB_FIRST_DATA_LEN = FIL_PAGE_DATA + 16;     // 4 bytes
constexpr qint64 LOB_FIRST_INDEX_LIST = FIL_PAGE_DATA + 26;   // list base: length, first, last
constexpr qint64 LOB_FIRST_ENTRIES = FIL_PAGE_DATA + 58;
constexpr qint64 LOB_FIRST_ENTRY_COUNT = 10;                  // entries kept on the first page
constexpr qint64 LOB_DATA_LEN = FIL_PAGE_DATA + 1;            // 4 bytes, on a data page
constexpr qint64 LOB_DATA_START = FIL_PAGE_DATA + 11;
constexpr qint64 FLST_FIRST = 4;                              // in a list base: page, offset
constexpr qint64 LOB_ENTRY_NEXT = 6;                          // file address of the next entry
constexpr qint64 LOB_ENTRY_VERSIONS = 12;                     // list base of older versions
constexpr qint64 LOB_ENTRY_PAGE_NO = 48;
constexpr qint64 LOB_ENTRY_LOB_VERSION = 56;
constexpr qint64 LOB_ENTRY_SIZE = 60;
// Entries a value may have: one per page of the largest value read, each with a few versions.
constexpr int kMaxLobEntries = int(kMaxExternalValueBytes / 4096);

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// Whether a value of length bytes may be gathered from file at all.
bool CheckLength(platform::DataFile& file, quint64 length, QString* error)
{
    if (length > quint64(file.Size()))
        return Fail(error, QStringLiteral("off-page value of %1 bytes is larger than the file").arg(length));
    if (length > kMaxExternalValueBytes)
        return Fail(error, QStringLiteral("off-page value of %1 bytes is too large").arg(length));
    return true;
}

// Tells onBadPage of page number of file when its checksum does not match. The page is checked
// where it lies in the file's cache when it lies in one block.
void CheckPage(platform::DataFile& file, qint64 pageSize, quint32 number, const BadPageReporter& onBadPage)
{
    if (onBadPage && !platform::PageChecksumValid(file.View(qint64(number) * pageSize, pageSize), pageSize))
        onBadPage(number);
}

// Appends n bytes of file from pos to out, copied once from the file's cache.
void AppendFileBytes(platform::DataFile& file, qint64 pos, qint64 n, QByteArray* out)
{
    const qsizetype at = out->size();
    out->resize(at + qsizetype(n));
    file.ReadAt(pos, out->data() + at, n);
}

// The pages of one large object, their headers and entries viewed in the file's cache: the pieces
// go from the cache straight into the value, and each page's checksum is checked once however
// often the index returns to it.
class LobPages {
public:
    LobPages(platform::DataFile& file, qint64 pageSize, const BadPageReporter& onBadPage)
        : m_file(file), m_pageSize(pageSize), m_pages(file.Size() / pageSize), m_onBadPage(onBadPage)
    {
    }

    // Whether page number is a page of one of the wanted types that carries its own number.
    bool Check(quint32 number, std::initializer_list<quint16> types, QString* error)
    {
        if (number == FIL_NULL || qint64(number) >= m_pages)
            return Fail(error, QStringLiteral("large object names page %1, outside the file").arg(number));
        const quint8* head = View(number, 0, FIL_PAGE_DATA);
        const quint16 type = platform::ReadBE16(head + FIL_PAGE_TYPE);
        if (platform::ReadBE32(head + FIL_PAGE_OFFSET) != number || std::find(types.begin(), types.end(), type) == types.end())
            return Fail(error, QStringLiteral("page %1 is not a large-object page of the expected type (type %2)").arg(number).arg(type));
        if (m_onBadPage && !m_checked.contains(number)) {
            m_checked.insert(number);
            CheckPage(m_file, m_pageSize, number, m_onBadPage);
        }
        return true;
    }
    // The n bytes at offset of page number, valid until the next read of the file.
    const quint8* View(quint32 number, qint64 offset, qint64 n) { return m_file.View(qint64(number) * m_pageSize + offset, n); }
    // Appends n bytes from offset of a page that was checked.
    void AppendFrom(quint32 number, qint64 offset, qint64 n, QByteArray* out)
    {
        AppendFileBytes(m_file, qint64(number) * m_pageSize + offset, n, out);
    }
    // Appends up to want bytes of data page number's piece to out.
    bool AppendData(quint32 number, qint64 want, QByteArray* out, QString* error)
    {
        if (!Check(number, {FIL_PAGE_TYPE_LOB_DATA}, error))
            return false;
        const quint32 length = platform::ReadBE32(View(number, LOB_DATA_LEN, 4));
        if (length == 0 || qint64(length) > m_pageSize - FIL_PAGE_DATA_END - LOB_DATA_START)
            return Fail(error, QStringLiteral("large-object page %1 claims %2 bytes").arg(number).arg(length));
        AppendFrom(number, LOB_DATA_START, qMin<qint64>(length, want), out);
        return true;
    }
    // The index entry at a file address, copied out.
    bool Entry(quint32 page, quint32 offset, quint8 (&entry)[LOB_ENTRY_SIZE], QString* error)
    {
        if (offset < FIL_PAGE_DATA || qint64(offset) + LOB_ENTRY_SIZE > m_pageSize - FIL_PAGE_DATA_END)
            return Fail(error, QStringLiteral("large-object index entry at page %1 offset %2 lies outside the page").arg(page).arg(offset));
        if (!Check(page, {FIL_PAGE_TYPE_LOB_FIRST, FIL_PAGE_TYPE_LOB_INDEX}, error))
            return false;
        std::memcpy(entry, View(page, offset, LOB_ENTRY_SIZE), LOB_ENTRY_SIZE);
        return true;
    }

private:
    platform::DataFile& m_file;
    qint64 m_pageSize;
    qint64 m_pages;
    const BadPageReporter& m_onBadPage;
    QSet<quint32> m_checked;  // pages whose checksum was checked
};

quint32 EntryU32(const quint8* entry, qint64 at) { return platform::ReadBE32(entry + at); }
quint16 EntryU16(const quint8* entry, qint64 at) { return platform::ReadBE16(entry + at); }

// Gathers a MySQL 8.0 large object: the index list from its first entry, for each entry the
// newest version the reference may see, and that version's piece (on the first page or a data
// page), until the reference's length is gathered.
bool ReadLob(platform::DataFile& file, qint64 pageSize, const ExternalReference& reference, QByteArray* out, QString* error,
             const BadPageReporter& onBadPage)
{
    LobPages pages(file, pageSize, onBadPage);
    if (!pages.Check(reference.page, {FIL_PAGE_TYPE_LOB_FIRST}, error))
        return false;
    const quint8* first = pages.View(reference.page, 0, LOB_FIRST_ENTRIES);
    const qint64 firstData = LOB_FIRST_ENTRIES + LOB_FIRST_ENTRY_COUNT * LOB_ENTRY_SIZE;
    const quint32 firstLength = platform::ReadBE32(first + LOB_FIRST_DATA_LEN);
    if (qint64(firstLength) > pageSize - FIL_PAGE_DATA_END - firstData)
        return Fail(error, QStringLiteral("large-object page %1 claims %2 bytes").arg(reference.page).arg(firstLength));
    quint32 entryPage = platform::ReadBE32(first + LOB_FIRST_INDEX_LIST + FLST_FIRST);
    quint32 entryOffset = platform::ReadBE16(first + LOB_FIRST_INDEX_LIST + FLST_FIRST + 4);
    // The reference's offset field holds the version of the object it names.
    const quint32 version = reference.offset;
    QSet<quint64> visited;
    quint8 entry[LOB_ENTRY_SIZE];
    while (quint64(out->size()) < reference.length) {
        if (entryPage == FIL_NULL)
            return Fail(error, QStringLiteral("large object at page %1 ended after %2 of %3 bytes")
                                   .arg(reference.page).arg(out->size()).arg(reference.length));
        auto visit = [&](quint32 page, quint32 offset) {
            const quint64 key = (quint64(page) << 16) | offset;
            if (visited.contains(key) || visited.size() >= kMaxLobEntries)
                return Fail(error, QStringLiteral("large-object index loops at page %1 offset %2").arg(page).arg(offset));
            visited.insert(key);
            return pages.Entry(page, offset, entry, error);
        };
        if (!visit(entryPage, entryOffset))
            return false;
        const quint32 nextPage = EntryU32(entry, LOB_ENTRY_NEXT);
        const quint32 nextOffset = EntryU16(entry, LOB_ENTRY_NEXT + 4);
        // A partial update newer than the reference: its older versions hold the piece.
        if (EntryU32(entry, LOB_ENTRY_LOB_VERSION) > version) {
            quint32 page = EntryU32(entry, LOB_ENTRY_VERSIONS + FLST_FIRST);
            quint32 offset = EntryU16(entry, LOB_ENTRY_VERSIONS + FLST_FIRST + 4);
            for (;;) {
                if (page == FIL_NULL)
                    return Fail(error, QStringLiteral("large object at page %1 has no piece of version %2").arg(reference.page).arg(version));
                if (!visit(page, offset))
                    return false;
                if (EntryU32(entry, LOB_ENTRY_LOB_VERSION) <= version)
                    break;
                page = EntryU32(entry, LOB_ENTRY_NEXT);
                offset = EntryU16(entry, LOB_ENTRY_NEXT + 4);
            }
        }
        const quint32 dataPage = EntryU32(entry, LOB_ENTRY_PAGE_NO);
        const qint64 want = qint64(reference.length - quint64(out->size()));
        if (dataPage == reference.page) {
            pages.AppendFrom(dataPage, firstData, qMin<qint64>(firstLength, want), out);
        } else {
            if (!pages.AppendData(dataPage, want, out, error))
                return false;
        }
        entryPage = nextPage;
        entryOffset = nextOffset;
    }
    return true;
}

} // namespace

ExternalReference ExternalReference::DecodeFrom(const quint8* p)
{
    ExternalReference r;
    r.spaceId = platform::ReadBE32(p + BTR_EXTERN_SPACE_ID);
    r.page = platform::ReadBE32(p + BTR_EXTERN_PAGE_NO);
    r.offset = platform::ReadBE32(p + BTR_EXTERN_OFFSET);
    r.length = platform::ReadBE64(p + BTR_EXTERN_LEN) & kExternLengthMask;
    return r;
}

bool ReadBlobPageChain(platform::DataFile& file, qint64 pageSize, quint32 firstPage, quint32 headerOffset,
                       quint64 length, QByteArray* out, QString* error, const BadPageReporter& onBadPage)
{
    out->clear();
    auto fail = [&](const QString& why) { return Fail(error, why); };
    if (pageSize <= FIL_PAGE_DATA + BTR_BLOB_HDR_SIZE + FIL_PAGE_DATA_END)
        return fail(QStringLiteral("page size %1 cannot hold an off-page part").arg(pageSize));
    if (!CheckLength(file, length, error))
        return false;
    const qint64 pages = file.Size() / pageSize;
    // The length is bounded by the file's size, so the value is set aside whole at once.
    out->reserve(qsizetype(length));
    QSet<quint32> visited;
    quint32 page = firstPage;
    qint64 offset = headerOffset;
    while (quint64(out->size()) < length) {
        if (page == FIL_NULL || qint64(page) >= pages || visited.contains(page))
            return fail(QStringLiteral("BLOB page chain broken at page %1").arg(page));
        visited.insert(page);
        if (offset < FIL_PAGE_DATA || offset + BTR_BLOB_HDR_SIZE > pageSize - FIL_PAGE_DATA_END)
            return fail(QStringLiteral("BLOB page %1: part header at offset %2 lies outside the page").arg(page).arg(offset));
        // The page's header, its part's header and its checksum are read where they lie in the
        // file's cache; the part is copied from there into out.
        const qint64 pageAt = qint64(page) * pageSize;
        const quint8* head = file.View(pageAt, FIL_PAGE_DATA);
        const quint16 type = platform::ReadBE16(head + FIL_PAGE_TYPE);
        if (platform::ReadBE32(head + FIL_PAGE_OFFSET) != page || (type != FIL_PAGE_TYPE_BLOB && type != FIL_PAGE_TYPE_ALLOCATED))
            return fail(QStringLiteral("page %1 is not a BLOB page").arg(page));
        CheckPage(file, pageSize, page, onBadPage);
        const quint8* part = file.View(pageAt + offset, BTR_BLOB_HDR_SIZE);
        const quint32 partLength = platform::ReadBE32(part + BTR_BLOB_HDR_PART_LEN);
        const quint32 next = platform::ReadBE32(part + BTR_BLOB_HDR_NEXT_PAGE_NO);
        const qint64 dataAt = offset + BTR_BLOB_HDR_SIZE;
        if (qint64(partLength) > pageSize - FIL_PAGE_DATA_END - dataAt)
            return fail(QStringLiteral("BLOB page %1 claims %2 bytes").arg(page).arg(partLength));
        if (partLength == 0)
            return fail(QStringLiteral("BLOB page chain ended after %1 of %2 bytes").arg(out->size()).arg(length));
        AppendFileBytes(file, pageAt + dataAt, qMin<qint64>(partLength, qint64(length - quint64(out->size()))), out);
        page = next;
        offset = FIL_PAGE_DATA;
    }
    return true;
}

bool ReadExternalValue(platform::DataFile& file, qint64 pageSize, const ExternalReference& reference, QByteArray* out,
                       QString* error, const BadPageReporter& onBadPage)
{
    // MySQL 8.0 keeps off-page values in large-object pages; older servers in a chain of BLOB
    // pages. The first page tells which.
    const qint64 pages = pageSize > 0 ? file.Size() / pageSize : 0;
    if (qint64(reference.page) < pages) {
        const quint8* head = file.View(qint64(reference.page) * pageSize, FIL_PAGE_TYPE + 2);
        const quint16 type = platform::ReadBE16(head + FIL_PAGE_TYPE);
        if (type == FIL_PAGE_TYPE_LOB_FIRST) {
            out->clear();
            if (!CheckLength(file, reference.length, error))
                return false;
            out->reserve(qsizetype(reference.length));
            return ReadLob(file, pageSize, reference, out, error, onBadPage);
        }
        if (type >= FIL_PAGE_TYPE_ZLOB_FIRST && type <= FIL_PAGE_TYPE_ZLOB_FRAG_ENTRY) {
            out->clear();
            return Fail(error, QStringLiteral("page %1 holds a compressed large object, which cannot be read yet").arg(reference.page));
        }
    }
    return ReadBlobPageChain(file, pageSize, reference.page, reference.offset, reference.length, out, error, onBadPage);
}

} // namespace values
