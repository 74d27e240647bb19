/*
 * Decides whether an InnoDB page's stored checksums match its bytes, trying each supported form in
 * turn, and provides the CRC-32C they rely on. Crc32c uses hardware instructions on x86-64 CPUs
 * with SSE4.2 and a lookup table otherwise, and both paths give the same value. PageChecksumValid
 * reads big-endian fields through ReadBE32. It checks full_crc32 first, then the crc32,
 * no-checksum and legacy fold forms.
 */
#include "platform/PageChecksum.h"

#include "platform/ByteOrder.h"

#include <array>

namespace {

constexpr int FIL_PAGE_SPACE_OR_CHKSUM = 0;  // crc32, legacy or magic checksum
constexpr int FIL_PAGE_OFFSET = 4;
constexpr int FIL_PAGE_LSN = 16;
constexpr int FIL_PAGE_FILE_FLUSH_LSN = 26;
// The older forms' checksums skip the bytes from FIL_PAGE_FILE_FLUSH_LSN up to here, as well as
// the first 4 bytes, which hold the checksum itself.
constexpr int FIL_PAGE_DATA = 38;
constexpr int FIL_PAGE_END_LSN_OLD_CHKSUM = 8;  // from the end: old checksum, then the LSN's low half
constexpr int FIL_PAGE_FCRC32_CHECKSUM = 4;     // from the end: full_crc32 checksum
constexpr int FIL_PAGE_FCRC32_END_LSN = 8;      // from the end: the LSN's low half in full_crc32 pages
constexpr quint32 BUF_NO_CHECKSUM_MAGIC = 0xDEADBEEF;
constexpr quint64 UT_HASH_RANDOM_MASK = 1463735687;
constexpr quint64 UT_HASH_RANDOM_MASK2 = 1653893711;

std::array<quint32, 256> MakeTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        table[i] = c;
    }
    return table;
}

quint32 Crc32cTable(quint32 crc, const quint8* p, qint64 n)
{
    // Built on first use and shared by all later calls.
    static const std::array<quint32, 256> table = MakeTable();
    for (qint64 i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) quint32 Crc32cHardware(quint32 crc, const quint8* p, qint64 n)
{
    quint64 c = crc;
    // Eight bytes per instruction, then the remaining tail one byte at a time. The memcpy avoids
    // unaligned loads.
    for (; n >= 8; n -= 8, p += 8) {
        quint64 word;
        __builtin_memcpy(&word, p, 8);
        c = __builtin_ia32_crc32di(c, word);
    }
    quint32 c32 = quint32(c);
    for (; n > 0; --n, ++p)
        c32 = __builtin_ia32_crc32qi(c32, *p);
    return c32;
}
#endif

// The legacy InnoDB fold of n bytes (ut_fold_binary).
quint64 Fold(const quint8* p, qint64 n)
{
    // Kept in 64 bits. Callers sum the folds first and only then truncate to the 32-bit stored
    // field.
    quint64 fold = 0;
    for (qint64 i = 0; i < n; ++i)
        fold = ((((fold ^ p[i] ^ UT_HASH_RANDOM_MASK2) << 8) + fold) ^ UT_HASH_RANDOM_MASK) + p[i];
    return fold;
}

} // namespace

namespace platform {

quint32 Crc32c(const quint8* data, qint64 n)
{
#if defined(__x86_64__)
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    if (hardware)
        return ~Crc32cHardware(~0u, data, n);
#endif
    return ~Crc32cTable(~0u, data, n);
}

bool PageChecksumValid(const quint8* page, qint64 size)
{
    // A page must be longer than its 38-byte header plus the 8-byte trailer, so a page of 46 bytes
    // or fewer is invalid.
    if (size <= FIL_PAGE_DATA + FIL_PAGE_END_LSN_OLD_CHKSUM)
        return false;
    const quint8* end = page + size;
    bool zeros = true;
    // Stops at the first nonzero byte.
    for (qint64 i = 0; i < size && zeros; ++i)
        zeros = page[i] == 0;
    if (zeros)
        return true;

    const quint32 lsnLow = platform::ReadBE32(page + FIL_PAGE_LSN + 4);
    // The trailer's LSN is looked at first: it tells the older forms from full_crc32 without
    // summing the page twice.
    if (platform::ReadBE32(end - FIL_PAGE_FCRC32_END_LSN) == lsnLow
        && platform::ReadBE32(end - FIL_PAGE_FCRC32_CHECKSUM) == Crc32c(page, size - FIL_PAGE_FCRC32_CHECKSUM))
        return true;

    // The older forms keep the LSN copy in the last 4 bytes, right after the trailer checksum. A
    // mismatch rejects the page in every older form.
    if (platform::ReadBE32(end - FIL_PAGE_END_LSN_OLD_CHKSUM + 4) != lsnLow)
        return false;
    const quint32 stored = platform::ReadBE32(page + FIL_PAGE_SPACE_OR_CHKSUM);
    const quint32 trailer = platform::ReadBE32(end - FIL_PAGE_END_LSN_OLD_CHKSUM);
    // Example for a 16384-byte page: bytes 4 to 25 and bytes 38 to 16375 (16338 bytes) are summed
    // separately, and the two results are XORed.
    const quint32 crc = Crc32c(page + FIL_PAGE_OFFSET, FIL_PAGE_FILE_FLUSH_LSN - FIL_PAGE_OFFSET)
        ^ Crc32c(page + FIL_PAGE_DATA, size - FIL_PAGE_DATA - FIL_PAGE_END_LSN_OLD_CHKSUM);
    if (stored == crc && (trailer == crc || trailer == BUF_NO_CHECKSUM_MAGIC))
        return true;
    if (stored == BUF_NO_CHECKSUM_MAGIC && trailer == BUF_NO_CHECKSUM_MAGIC)
        return true;
    const quint32 legacyNew = quint32(Fold(page + FIL_PAGE_OFFSET, FIL_PAGE_FILE_FLUSH_LSN - FIL_PAGE_OFFSET)
                                      + Fold(page + FIL_PAGE_DATA, size - FIL_PAGE_DATA - FIL_PAGE_END_LSN_OLD_CHKSUM));
    const quint32 legacyOld = quint32(Fold(page, FIL_PAGE_FILE_FLUSH_LSN));
    // Each of the two fields may independently hold its legacy value, the magic value or the crc32
    // value.
    return (stored == legacyNew || stored == BUF_NO_CHECKSUM_MAGIC || stored == crc)
        && (trailer == legacyOld || trailer == BUF_NO_CHECKSUM_MAGIC || trailer == crc);
}

} // namespace platform
