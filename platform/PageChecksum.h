#pragma once
// Checksums of InnoDB pages in every form a server writes them: MariaDB's full_crc32, the crc32
// form of MySQL 5.6+ and MariaDB before 10.5, the legacy InnoDB fold, and none (a magic value).
// Beside the page cache, below everything that checks a page it reads: the dictionaries, the row
// readers and the reader of off-page values.

#include <QtGlobal>

namespace platform {

// CRC-32C (Castagnoli) of n bytes, as InnoDB computes it.
quint32 Crc32c(const quint8* data, qint64 n);

// True when the page of size bytes carries a checksum, in any of the forms, that matches its
// bytes, and its two copies of the LSN's low half agree; a page of zeros (never written) is valid.
bool PageChecksumValid(const quint8* page, qint64 size);

} // namespace platform
