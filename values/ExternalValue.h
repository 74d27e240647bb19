#pragma once
// The one reader of values stored off-page in old-style BLOB pages (InnoDB COMPACT, DYNAMIC and
// REDUNDANT records of MySQL 5.x and MariaDB). A record keeps the first part of such a value and
// a 20-byte reference to the rest; the rest is a chain of pages, each holding a part header (part
// length, next page number) and the part.
//
// Everything in a reference and a page header comes from the file and is checked before it is
// used: 64-bit arithmetic, offsets within the page, page numbers within the file, every page
// visited at most once, and no memory set aside for more bytes than the file can hold.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace platform {
class DataFile;
}

namespace values {

// Bytes of the reference at the end of an off-page field's local part (BTR_EXTERN_FIELD_REF_SIZE).
inline constexpr int kExternalReferenceBytes = 20;

// An off-page value larger than this is not gathered into memory.
inline constexpr quint64 kMaxExternalValueBytes = quint64(1) << 30;

struct ExternalReference {
    quint32 spaceId = 0;
    quint32 page = 0;      // first page of the chain
    quint32 offset = 0;    // part header on the first page
    quint64 length = 0;    // bytes stored off-page (ownership flags removed)

    // Decodes the kExternalReferenceBytes bytes at p.
    static ExternalReference DecodeFrom(const quint8* p);
};

// Told of each page of a value whose checksum does not match its bytes; the page is read all the
// same. Empty: pages are not checked.
using BadPageReporter = std::function<void(quint32 page)>;

// Gathers length bytes of the chain starting at firstPage, whose first part header lies at
// headerOffset (FIL_PAGE_DATA on the next pages). Each page must be a BLOB page (or an untyped
// one, as servers before 5.1 left them) that carries its own number. Returns false with *error
// when the chain is broken before length bytes were gathered (what was gathered is still in *out).
// Every page of the chain is checksummed, in place, when onBadPage is set.
[[nodiscard]] bool ReadBlobPageChain(platform::DataFile& file, qint64 pageSize, quint32 firstPage, quint32 headerOffset,
                                     quint64 length, QByteArray* out, QString* error = nullptr,
                                     const BadPageReporter& onBadPage = {});

// The off-page bytes a reference names.
[[nodiscard]] bool ReadExternalValue(platform::DataFile& file, qint64 pageSize, const ExternalReference& reference,
                                     QByteArray* out, QString* error = nullptr, const BadPageReporter& onBadPage = {});

} // namespace values
