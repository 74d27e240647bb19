#include "values/Text.h"

#include "platform/ByteOrder.h"
#include "platform/CodePage.h"
#include "values/Charsets.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

namespace values {

namespace {

constexpr int kUuidBytes = 16;
constexpr int kInet6Groups = 8;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr int kUtf8Page = 65001;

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

// A code page of one byte a character: the UTF-8 of each byte's character.
struct SingleBytePage {
    qint32 codePage = 0;
    char utf8[256][3] = {};
    quint8 size[256] = {};
    quint8 hole[256] = {};  // 1: the page gives the byte no character (it reads as U+FFFD)
    int widest = 1;  // bytes of the longest UTF-8
};

// The pages of one byte a character whose conversion takes every byte alone: all 256 bytes give
// 256 characters, the same ones in reverse order. The table is made from the conversion itself,
// so text converted through it is the conversion's, character for character.
std::vector<SingleBytePage> BuildSingleBytePages()
{
    QByteArray all(256, '\0'), reversed(256, '\0');
    for (int b = 0; b < 256; ++b) {
        all[b] = char(b);
        reversed[255 - b] = char(b);
    }
    std::vector<SingleBytePage> pages;
    for (const qint32 codePage : SingleByteCodePages()) {
        const QString forward = platform::MultiByteToWide(codePage, all);
        const QString backward = platform::MultiByteToWide(codePage, reversed);
        if (forward.size() != 256 || backward.size() != 256)
            continue;
        SingleBytePage page;
        page.codePage = codePage;
        bool alone = true;
        for (int b = 0; b < 256 && alone; ++b) {
            const QChar c = forward[b];
            alone = !c.isSurrogate() && backward[255 - b] == c;
            page.hole[b] = c == QChar(0xFFFD) ? 1 : 0;
            const QByteArray utf8 = QString(c).toUtf8();
            std::memcpy(page.utf8[b], utf8.constData(), size_t(utf8.size()));
            page.size[b] = quint8(utf8.size());
            page.widest = std::max(page.widest, int(utf8.size()));
        }
        if (alone)
            pages.push_back(page);
    }
    std::sort(pages.begin(), pages.end(),
              [](const SingleBytePage& a, const SingleBytePage& b) { return a.codePage < b.codePage; });
    return pages;
}

const SingleBytePage* SingleBytePageOf(int codePage)
{
    static const std::vector<SingleBytePage> pages = BuildSingleBytePages();
    const auto at = std::lower_bound(pages.begin(), pages.end(), codePage,
                                     [](const SingleBytePage& p, int page) { return p.codePage < page; });
    return at != pages.end() && at->codePage == codePage ? &*at : nullptr;
}

} // namespace

bool SetTextAsUtf8(RowValue* out, int codePage, const QByteArray& bytes, bool trimBlanks)
{
    const auto* from = reinterpret_cast<const quint8*>(bytes.constData());
    qsizetype n = bytes.size();
    if (n > RowValue::kMaxUtf8Bytes)
        return false;
    if (codePage == kUtf8Page) {
        if (bytes.startsWith(kUtf8Bom) || !QByteArrayView(bytes).isValidUtf8())
            return false;
        while (trimBlanks && n > 0 && from[n - 1] == ' ')
            --n;
        out->SetUtf8Text(n == bytes.size() ? bytes : QByteArray::fromRawData(bytes.constData(), n));
        return true;
    }
    const SingleBytePage* page = SingleBytePageOf(codePage);
    if (!page)
        return false;
    while (trimBlanks && n > 0 && page->size[from[n - 1]] == 1 && page->utf8[from[n - 1]][0] == ' ')
        --n;
    qsizetype room = n * page->widest;
    if (room > RowValue::kMaxUtf8Bytes) {
        room = 0;
        for (qsizetype i = 0; i < n; ++i)
            room += page->size[from[i]];
        if (room > RowValue::kMaxUtf8Bytes)
            return false;
    }
    char* const begin = out->BeginUtf8Text(room);
    char* d = begin;
    quint8 hole = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const quint8 b = from[i];
        const char* utf8 = page->utf8[b];
        hole |= page->hole[b];
        switch (page->size[b]) {
        case 3: *d++ = *utf8++; [[fallthrough]];
        case 2: *d++ = *utf8++; [[fallthrough]];
        default: *d++ = *utf8;
        }
    }
    out->EndUtf8Text(d - begin);
    return !hole;
}

QString CodePageText(int codePage, const QByteArray& bytes, bool* invalid)
{
    // Most text is UTF-8: converted in place, without setting up a converter for every value. A
    // leading byte-order mark is a character of the value, which the code-page conversion keeps.
    if (codePage == 65001 && !bytes.startsWith(kUtf8Bom)) {
        if (!invalid)
            return QString::fromUtf8(bytes);
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(bytes);
        *invalid = decoder.hasError();
        return text;
    }
    return platform::MultiByteToWide(codePage, bytes, false, invalid);
}

void SetStoredText(RowValue* out, int codePage, const QString& charset, const QByteArray& bytes, bool trimBlanks)
{
    if (SetTextAsUtf8(out, codePage, bytes, trimBlanks))
        return;
    bool invalid = false;
    const QString converted = CodePageText(codePage, bytes, &invalid);
    *out = RowValue::MakeText(trimBlanks ? TrimTrailingBlanks(converted) : converted);
    if (invalid)
        out->MarkInvalidText(bytes, FindCharset(charset));
}

bool WrittenAsStored(const RowValue& v)
{
    return v.invalidText && v.charset && v.charset->maxBytes == 1;
}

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
    return QString::fromLatin1(text, d - text);
}

QString Inet6Text(const quint8* p)
{
    quint16 groups[kInet6Groups];
    for (int i = 0; i < kInet6Groups; ++i)
        groups[i] = platform::ReadBE16(p + 2 * i);
    const bool zeroPrefix = !groups[0] && !groups[1] && !groups[2] && !groups[3] && !groups[4];
    const bool mapped = zeroPrefix && groups[5] == 0xFFFF;
    const bool compatible = zeroPrefix && !groups[5] && (groups[6] || groups[7] > 1);
    const int hexGroups = mapped || compatible ? 6 : kInet6Groups;
    int runStart = -1, runLength = 0;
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
