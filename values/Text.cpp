/*
 * Turns stored column bytes into a value's text. SetStoredText first tries SetTextAsUtf8, which
 * fills the RowValue's own UTF-8 buffer: plain UTF-8 is copied, single-byte sets go through their
 * table, and other sets are decoded into room sized by Utf8Room. When that path returns false,
 * *out is rebuilt from DecodeText's QString. Either way, the TextDecoding result decides whether
 * the stored bytes are kept beside the text. UuidText and Inet6Text format 16-byte binary values.
 */
#include "values/Text.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace values {

namespace {

constexpr int kUuidBytes = 16;
constexpr int kInet6Groups = 8;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// Writes two lower-case hex digits per byte, high nibble first, and leaves d just past them; byte
// 0x3f gives "3f".
void PutHex(char*& d, const quint8* p, int n)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        *d++ = kHex[p[i] >> 4];
        *d++ = kHex[p[i] & 15];
    }
}

// True when the stored bytes are a time-ordered UUID: the variant bits (10x) moved to byte 6
// and a version of 1 to 5 to byte 8.
bool IsSwappedUuid(const quint8* p)
{
    return (p[6] & 0x80) && p[8] > 0 && p[8] < 0x60;
}

// Text of a set of one byte a character into the value's own UTF-8, byte by byte: false when its
// UTF-8 would pass RowValue::kMaxUtf8Bytes.
bool SetSingleByteText(RowValue* out, const SingleByteTable& page, const QByteArray& bytes, bool trimBlanks,
                       TextDecoding* r)
{
    const auto* from = reinterpret_cast<const quint8*>(bytes.constData());
    qsizetype n = bytes.size();
    // Only bytes the table maps to a one-byte space are trimmed; the trimmed length n becomes
    // keptBytes.
    while (trimBlanks && n > 0 && page.size[from[n - 1]] == 1 && page.utf8[from[n - 1]][0] == ' ')
        --n;
    // A quick bound of n times the widest mapping avoids a scan; only when that passes the limit
    // are the exact per-byte sizes summed. For example, 100 bytes with widest 3 reserve 300.
    qsizetype room = n * page.widest;
    if (room > RowValue::kMaxUtf8Bytes) {
        room = 0;
        for (qsizetype i = 0; i < n; ++i)
            room += page.size[from[i]];
        if (room > RowValue::kMaxUtf8Bytes)
            return false;
    }
    char* const begin = out->BeginUtf8Text(room);
    char* d = begin;
    quint8 flags = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 b = from[i];
        const char* utf8 = page.utf8[b];
        flags |= page.flags[b];
        // Copies the mapping's 1 to 3 bytes by falling through; any size other than 2 or 3 copies
        // one byte.
        switch (page.size[b]) {
        case 3: *d++ = *utf8++; [[fallthrough]];
        case 2: *d++ = *utf8++; [[fallthrough]];
        default: *d++ = *utf8;
        }
    }
    out->EndUtf8Text(d - begin);
    // flags is the OR of every byte's flags, so any flagged byte makes the result inexact.
    r->noCharacter = flags & kNoCharacterByte;
    r->inexact = flags != 0;
    r->keptBytes = n;
    return true;
}

// The stored text as the value's own UTF-8 where it needs no QString; false for text whose UTF-8
// passes RowValue::kMaxUtf8Bytes or begins with a byte-order mark (a character of the value,
// which the UTF-8 form would lose when it becomes a QString).
bool SetTextAsUtf8(RowValue* out, const CharsetProperties* set, const QByteArray& bytes, bool trimBlanks,
                   TextDecoding* r)
{
    // The untrimmed size is tested, so a value over the limit falls back to the QString path even
    // when trimming would shorten it.
    if (bytes.size() > RowValue::kMaxUtf8Bytes)
        return false;
    if (IsPlainUtf8Text(set, bytes)) {
        if (bytes.startsWith(kUtf8Bom))
            return false;
        qsizetype n = bytes.size();
        while (trimBlanks && n > 0 && bytes[n - 1] == ' ')
            --n;
        // An untrimmed value passes bytes itself; a trimmed one passes a raw-data view of its
        // first n bytes.
        out->SetUtf8Text(n == bytes.size() ? bytes : QByteArray::fromRawData(bytes.constData(), n));
        *r = TextDecoding();
        r->keptBytes = n;
        return true;
    }
    if (const SingleByteTable* page = SingleByteTableOf(set))
        return SetSingleByteText(out, *page, bytes, trimBlanks, r);
    if (Utf8Room(bytes.size()) > RowValue::kMaxUtf8Bytes)
        return false;
    char* const begin = out->BeginUtf8Text(Utf8Room(bytes.size()));
    const qsizetype size = DecodeTextAsUtf8(set, bytes, begin, r, trimBlanks);
    // Returning here leaves the started buffer unfinished; the caller then replaces *out as a
    // whole.
    if (size >= 3 && std::memcmp(begin, kUtf8Bom, 3) == 0)
        return false;
    out->EndUtf8Text(size);
    return true;
}

} // namespace

void SetStoredText(RowValue* out, const CharsetProperties* set, const QByteArray& bytes, bool trimBlanks)
{
    TextDecoding r;
    // On false, DecodeText refills r, and its result replaces whatever the UTF-8 attempt wrote.
    if (!SetTextAsUtf8(out, set, bytes, trimBlanks, &r))
        *out = RowValue::MakeText(DecodeText(set, bytes, &r, trimBlanks));
    // With no character set, the stored bytes are kept only for sequences that have no character.
    const bool asStored = set && r.NeedsStoredBytes();
    if (r.noCharacter || asStored)
        out->MarkStoredBytes(QByteArrayView(bytes.constData(), r.keptBytes), set, r.noCharacter, asStored);
}

StoredText ReadStoredText(const CharsetProperties* set, QByteArrayView bytes, bool trimBlanks)
{
    TextDecoding decoding;
    StoredText read;
    read.text = DecodeText(set, bytes, &decoding, trimBlanks);
    read.keptBytes = decoding.keptBytes;
    read.asBytes = set && decoding.NeedsStoredBytes();
    read.noCharacter = decoding.noCharacter;
    return read;
}

// Only U+0020 is removed; an all-blank value becomes empty.
QString TrimTrailingBlanks(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    text.truncate(end);
    return text;
}

QString UuidText(const quint8* p)
{
    quint8 mem[kUuidBytes];
    // The stored groups are put back in display order before hex formatting.
    if (IsSwappedUuid(p)) {
        // Stored as node (6 bytes), clock sequence, high, middle and low time parts.
        std::copy(p + 12, p + 16, mem);
        std::copy(p + 10, p + 12, mem + 4);
        std::copy(p + 8, p + 10, mem + 6);
        std::copy(p + 6, p + 8, mem + 8);
        std::copy(p, p + 6, mem + 10);
    } else {
        std::copy(p, p + kUuidBytes, mem);
    }
    char text[40];
    char* d = text;
    PutHex(d, mem, 4);
    *d++ = '-';
    PutHex(d, mem + 4, 2);
    *d++ = '-';
    PutHex(d, mem + 6, 2);
    *d++ = '-';
    PutHex(d, mem + 8, 2);
    *d++ = '-';
    PutHex(d, mem + 10, 6);
    // 32 hex digits and 4 dashes make 36 characters, within the 40-byte buffer.
    return QString::fromLatin1(text, d - text);
}

QString Inet6Text(const quint8* p)
{
    quint16 groups[kInet6Groups];
    for (int i = 0; i < kInet6Groups; ++i)
        groups[i] = platform::ReadBE16(p + 2 * i);
    const bool zeroPrefix = !groups[0] && !groups[1] && !groups[2] && !groups[3] && !groups[4];
    const bool mapped = zeroPrefix && groups[5] == 0xFFFF;
    // ::0 and ::1 are excluded, so they stay hex ("::1") rather than dotted quads.
    const bool compatible = zeroPrefix && !groups[5] && (groups[6] || groups[7] > 1);
    const int hexGroups = mapped || compatible ? 6 : kInet6Groups;
    int runStart = -1, runLength = 0;
    // A run replaces the current best only when it is strictly longer and at least two groups
    // long, so of equal runs the first wins and a lone zero group prints as "0".
    for (int i = 0; i < hexGroups;) {
        int j = i;
        while (j < hexGroups && groups[j] == 0)
            ++j;
        if (j - i > runLength && j - i >= 2) {
            runStart = i;
            runLength = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    QString text;
    for (int i = 0; i < hexGroups; ++i) {
        if (i == runStart) {
            text += QStringLiteral("::");
            i += runLength - 1;
            continue;
        }
        // No separator follows "::", which already ends in a colon.
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(':')))
            text += QLatin1Char(':');
        text += QString::number(groups[i], 16);
    }
    if (hexGroups < kInet6Groups) {
        if (!text.endsWith(QLatin1Char(':')))
            text += QLatin1Char(':');
        text += QStringLiteral("%1.%2.%3.%4").arg(p[12]).arg(p[13]).arg(p[14]).arg(p[15]);
    }
    return text;
}

} // namespace values
