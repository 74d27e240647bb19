#include "values/ExternalValue.h"

#include "platform/ByteOrder.h"
#include "platform/DataFile.h"

#include <QSet>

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
// What is set aside before any page has been read; a longer value grows as its parts arrive.
constexpr qint64 kInitialReserve = qint64(1) << 20;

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
                       quint64 length, QByteArray* out, QString* error)
{
    out->clear();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (pageSize <= FIL_PAGE_DATA + BTR_BLOB_HDR_SIZE + FIL_PAGE_DATA_END)
        return fail(QStringLiteral("page size %1 cannot hold an off-page part").arg(pageSize));
    if (length > quint64(file.Size()))
        return fail(QStringLiteral("off-page value of %1 bytes is larger than the file").arg(length));
    if (length > kMaxExternalValueBytes)
        return fail(QStringLiteral("off-page value of %1 bytes is too large").arg(length));
    const qint64 pages = file.Size() / pageSize;
    out->reserve(qsizetype(qMin<quint64>(length, quint64(kInitialReserve))));
    QSet<quint32> visited;
    quint32 page = firstPage;
    qint64 offset = headerOffset;
    QByteArray pageBytes;
    while (quint64(out->size()) < length) {
        if (page == FIL_NULL || qint64(page) >= pages || visited.contains(page))
            return fail(QStringLiteral("BLOB page chain broken at page %1").arg(page));
        visited.insert(page);
        if (offset < FIL_PAGE_DATA || offset + BTR_BLOB_HDR_SIZE > pageSize - FIL_PAGE_DATA_END)
            return fail(QStringLiteral("BLOB page %1: part header at offset %2 lies outside the page").arg(page).arg(offset));
        pageBytes = file.ReadAt(qint64(page) * pageSize, pageSize);
        if (pageBytes.size() != pageSize)
            return fail(QStringLiteral("BLOB page %1 cannot be read").arg(page));
        const auto* p = reinterpret_cast<const quint8*>(pageBytes.constData());
        const quint16 type = platform::ReadBE16(p + FIL_PAGE_TYPE);
        if (platform::ReadBE32(p + FIL_PAGE_OFFSET) != page || (type != FIL_PAGE_TYPE_BLOB && type != FIL_PAGE_TYPE_ALLOCATED))
            return fail(QStringLiteral("page %1 is not a BLOB page").arg(page));
        const quint32 partLength = platform::ReadBE32(p + offset + BTR_BLOB_HDR_PART_LEN);
        const quint32 next = platform::ReadBE32(p + offset + BTR_BLOB_HDR_NEXT_PAGE_NO);
        const qint64 dataAt = offset + BTR_BLOB_HDR_SIZE;
        if (qint64(partLength) > pageSize - FIL_PAGE_DATA_END - dataAt)
            return fail(QStringLiteral("BLOB page %1 claims %2 bytes").arg(page).arg(partLength));
        if (partLength == 0)
            return fail(QStringLiteral("BLOB page chain ended after %1 of %2 bytes").arg(out->size()).arg(length));
        const qint64 take = qMin<qint64>(partLength, qint64(length - quint64(out->size())));
        out->append(pageBytes.constData() + dataAt, take);
        page = next;
        offset = FIL_PAGE_DATA;
    }
    return true;
}

bool ReadExternalValue(platform::DataFile& file, qint64 pageSize, const ExternalReference& reference, QByteArray* out,
                       QString* error)
{
    return ReadBlobPageChain(file, pageSize, reference.page, reference.offset, reference.length, out, error);
}

} // namespace values
