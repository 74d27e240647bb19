// Character sets read as the server reads them. The tables are the server's own: a Windows or ISO
// code page of the same name differs from them (sjis 0x8160 is U+301C there, U+FF5E in page 932;
// the server's euckr holds the cp949 extension), so no code page decodes a column's text.

#include "values/Charsets.h"

#include "platform/ByteOrder.h"
#include "platform/CodePage.h"
#include "values/Text.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace values {

void PutUtf8(char*& d, char32_t cp)
{
    if (cp < 0x80) {
        *d++ = char(cp);
    } else if (cp < 0x800) {
        *d++ = char(0xC0 | cp >> 6);
        *d++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *d++ = char(0xE0 | cp >> 12);
        *d++ = char(0x80 | (cp >> 6 & 0x3F));
        *d++ = char(0x80 | (cp & 0x3F));
    } else {
        *d++ = char(0xF0 | cp >> 18);
        *d++ = char(0x80 | (cp >> 12 & 0x3F));
        *d++ = char(0x80 | (cp >> 6 & 0x3F));
        *d++ = char(0x80 | (cp & 0x3F));
    }
}

namespace {

// ---- The server's tables (values/CharsetTables.inc) ---------------------------------------------

// The sequences a prefix (a lead byte, or the first two bytes of three) begins: cells[offset + t -
// first] is the sequence ending in byte t, for t from first to last.
struct TableRow {
    quint16 prefix;
    quint8 first;
    quint8 last;
    quint32 offset;
};

// Sequences of four bytes (gb18030's: 81..FE, 30..39, 81..FE, 30..39) by their place in the order
// of them all: those from first to last show code points from codePoint on, one each.
struct FourByteRange {
    quint32 first;
    quint32 last;
    quint32 codePoint;  // kNoCodePoint: kept, but the server has no character for them
};
constexpr quint32 kNoCodePoint = 0xFFFFFFFF;

struct GeneratedTable {
    const char* name;
    const char16_t* single;  // 256 cells, one for each byte alone
    const TableRow* rows;    // sorted by prefix
    size_t rowCount;
    const char16_t* cells;
    const quint32* inexact;  // sorted sequences (their bytes, most significant first)
    size_t inexactCount;
    const FourByteRange* fours;  // sorted, apart
    size_t fourCount;
};

enum class UnicodeForm { Utf8, Ucs2, Utf16, Utf16Le, Utf32 };

// What the server makes of a code point written in a Unicode set's form, or of a sequence.
enum CodeClass : quint8 {
    kExact,        // a character, written back as the same bytes
    kInexact,      // a character the server writes back as other bytes
    kNoCharacter,  // kept, but no character: shown as U+FFFD
    kNotKept,      // not valid in the set: shown as U+FFFD
};

struct CodeRange {
    quint32 first;
    quint32 last;
    CodeClass cls;
};

struct GeneratedForm {
    const char* name;
    UnicodeForm form;
    const CodeRange* ranges;
    size_t rangeCount;
};

#include "values/CharsetTables.inc"

constexpr char16_t kNotAlone = 0xFFFF;
constexpr char16_t kNoCharacterCell = 0xFFFE;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

// The program's own pages for character sets Windows has no page for (platform/CodePage.cpp).
constexpr qint32 kPageDecMcs = 65101;
constexpr qint32 kPageArmscii8 = 65102;
constexpr qint32 kPageGeorgianPs = 65103;

constexpr CharsetProperties kCharsets[] = {
    {"armscii8", kPageArmscii8, 1, 1},
    {"ascii", 20127, 1, 1},
    {"big5", 950, 1, 2},
    {"binary", 1252, 1, 1},
    {"cp1250", 1250, 1, 1},
    {"cp1251", 1251, 1, 1},
    {"cp1256", 1256, 1, 1},
    {"cp1257", 1257, 1, 1},
    {"cp850", 850, 1, 1},
    {"cp852", 852, 1, 1},
    {"cp866", 866, 1, 1},
    {"cp932", 932, 1, 2},
    {"dec8", kPageDecMcs, 1, 1},
    {"eucjpms", 20932, 1, 3},
    {"euckr", 51949, 1, 2},
    {"gb18030", 54936, 1, 4},  // MySQL's alone: its table is what a MySQL server answered
    {"gb2312", 936, 1, 2},
    {"gbk", 936, 1, 2},
    {"geostd8", kPageGeorgianPs, 1, 1},
    {"greek", 28597, 1, 1},
    {"hebrew", 28598, 1, 1},
    {"hp8", 1050, 1, 1},
    {"keybcs2", 473, 1, 1},
    {"koi8r", 20866, 1, 1},
    {"koi8u", 21866, 1, 1},
    {"latin1", 1252, 1, 1},
    {"latin2", 28592, 1, 1},
    {"latin5", 28599, 1, 1},
    {"latin7", 28603, 1, 1},
    {"macce", 10029, 1, 1},
    {"macroman", 10000, 1, 1},
    {"sjis", 932, 1, 2},
    {"swe7", 20107, 1, 1},
    {"tis620", 874, 1, 1},
    {"ucs2", 1201, 2, 2},
    {"ujis", 51932, 1, 3},
    {"utf16", 1201, 2, 4},
    {"utf16le", 1200, 2, 4},
    {"utf32", 12001, 4, 4},
    {"utf8", 65001, 1, 3},
    {"utf8mb3", 65001, 1, 3},
    {"utf8mb4", 65001, 1, 4},
};
constexpr size_t kCharsetCount = std::size(kCharsets);

// ---- Decoders --------------------------------------------------------------------------------------

enum class Reading {
    Table,     // a generated table
    Form,      // a Unicode form and its ranges
    Binary,    // the binary pseudo set: shown as UTF-8, every byte kept
    CodePage,  // a set the tables lack, by its code page
};

struct Decoder {
    Reading reading = Reading::CodePage;
    const GeneratedTable* table = nullptr;
    const GeneratedForm* form = nullptr;
    qint32 codePage = 0;
    std::unique_ptr<SingleByteTable> singleBytes;  // a table set of one byte a character
    const TableRow* leadRows[256] = {};  // the row of the two-byte sequences each lead byte begins
    bool threeByteLead[256] = {};        // the byte begins sequences of three bytes
    // Utf8 form: every code point of up to three bytes, the surrogates' aside, is a character the
    // server writes back as it stands (plainUtf8), and so is every one of four (fourByteUtf8), or
    // none of four is kept.
    bool plainUtf8 = false;
    bool fourByteUtf8 = false;
};

const GeneratedTable* FindTable(const char* name)
{
    for (const GeneratedTable& t : kGeneratedTables)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

const GeneratedForm* FindForm(const char* name)
{
    for (const GeneratedForm& f : kGeneratedForms)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

CodeClass ClassOf(const GeneratedForm& f, quint32 cp)
{
    for (size_t i = 0; i < f.rangeCount; ++i)
        if (cp >= f.ranges[i].first && cp <= f.ranges[i].last)
            return f.ranges[i].cls;
    return kNotKept;
}

bool IsInexact(const GeneratedTable& t, quint32 sequence)
{
    return t.inexactCount && std::binary_search(t.inexact, t.inexact + t.inexactCount, sequence);
}

// True when every code point from first to last (surrogates aside) is of class cls.
bool AllOfClass(const GeneratedForm& f, quint32 first, quint32 last, CodeClass cls)
{
    for (quint32 cp = first; cp <= last;) {
        if (cp == 0xD800)
            cp = 0xE000;
        const auto* range = std::find_if(f.ranges, f.ranges + f.rangeCount,
                                         [cp](const CodeRange& r) { return cp >= r.first && cp <= r.last; });
        if (range == f.ranges + f.rangeCount || range->cls != cls)
            return false;
        cp = std::min(range->last, last) + 1;
        if (cp == 0)
            break;
    }
    return true;
}

std::unique_ptr<SingleByteTable> BuildSingleBytes(const GeneratedTable& t)
{
    if (t.rowCount)
        return nullptr;
    auto table = std::make_unique<SingleByteTable>();
    table->widest = 1;
    for (int b = 0; b < 256; ++b) {
        const char16_t cell = t.single[b];
        if (cell == kNotAlone)
            return nullptr;
        char* d = table->utf8[b];
        PutUtf8(d, cell == kNoCharacterCell ? kReplacement : cell);
        table->size[b] = quint8(d - table->utf8[b]);
        table->flags[b] = cell == kNoCharacterCell ? kNoCharacterByte : IsInexact(t, quint32(b)) ? kInexactByte : 0;
        table->widest = std::max(table->widest, int(table->size[b]));
    }
    return table;
}

Decoder MakeDecoder(const CharsetProperties& c)
{
    Decoder d;
    d.codePage = c.codePage;
    const char* name = std::strcmp(c.name, "utf8") == 0 ? "utf8mb3" : c.name;
    if (std::strcmp(name, "binary") == 0) {
        d.reading = Reading::Binary;
        d.form = FindForm("utf8mb4");
    } else if ((d.table = FindTable(name))) {
        d.reading = Reading::Table;
        d.singleBytes = BuildSingleBytes(*d.table);
        for (size_t i = 0; i < d.table->rowCount; ++i) {
            const TableRow& row = d.table->rows[i];
            if (row.prefix > 0xFF)
                d.threeByteLead[row.prefix >> 8] = true;
            else
                d.leadRows[row.prefix] = &row;
        }
    } else if ((d.form = FindForm(name))) {
        d.reading = Reading::Form;
    }
    if (d.form && d.form->form == UnicodeForm::Utf8) {
        const GeneratedForm& f = *d.form;
        d.plainUtf8 = AllOfClass(f, 0, 0xFFFF, kExact) && ClassOf(f, 0xD800) != kExact && ClassOf(f, 0xDFFF) != kExact;
        d.fourByteUtf8 = d.plainUtf8 && AllOfClass(f, 0x10000, kLastCodePoint, kExact);
        if (d.plainUtf8 && !d.fourByteUtf8 && !AllOfClass(f, 0x10000, kLastCodePoint, kNotKept))
            d.plainUtf8 = false;  // a set that keeps only some of them is read sequence by sequence
    }
    return d;
}

const Decoder* Decoders()
{
    static const std::unique_ptr<Decoder[]> decoders = [] {
        auto all = std::make_unique<Decoder[]>(kCharsetCount);
        for (size_t i = 0; i < kCharsetCount; ++i)
            all[i] = MakeDecoder(kCharsets[i]);
        return all;
    }();
    return decoders.get();
}

// A text nobody names a set of is read as utf8mb4, though with no introducer to give its bytes.
const Decoder& DecoderOf(const CharsetProperties* set)
{
    static const CharsetProperties* const utf8mb4 = FindCharset(QStringLiteral("utf8mb4"));
    return Decoders()[(set ? set : utf8mb4) - kCharsets];
}

// One character read, or the bytes of a sequence that is none.
struct Step {
    char32_t cp;
    int length;
    CodeClass cls;
};

Step CellStep(const GeneratedTable& t, char16_t cell, int length, quint32 sequence)
{
    if (cell == kNoCharacterCell)
        return {kReplacement, length, kNoCharacter};
    return {cell, length, IsInexact(t, sequence) ? kInexact : kExact};
}

// A sequence of four bytes of a table that has them (lead byte checked by the caller), as its
// place in their order; -1 where the bytes are of no such form.
qint64 FourByteIndex(const quint8* p)
{
    const auto in = [](quint8 b, quint8 low, quint8 high) { return b >= low && b <= high; };
    if (!in(p[1], 0x30, 0x39) || !in(p[2], 0x81, 0xFE) || !in(p[3], 0x30, 0x39))
        return -1;
    return (((p[0] - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
}

Step TableStep(const Decoder& d, const quint8* p, qsizetype n)
{
    const GeneratedTable& t = *d.table;
    const char16_t alone = t.single[p[0]];
    if (alone != kNotAlone)
        return CellStep(t, alone, 1, p[0]);
    if (n >= 4 && t.fourCount && p[0] >= 0x81 && p[0] <= 0xFE) {
        if (const qint64 index = FourByteIndex(p); index >= 0) {
            const FourByteRange* end = t.fours + t.fourCount;
            const FourByteRange* range = std::upper_bound(t.fours, end, quint32(index),
                                                          [](quint32 v, const FourByteRange& r) { return v < r.first; });
            if (range != t.fours && quint32(index) <= (--range)->last) {
                if (range->codePoint == kNoCodePoint)
                    return {kReplacement, 4, kNoCharacter};
                const quint32 sequence = platform::ReadBE32(p);
                return {range->codePoint + (quint32(index) - range->first), 4, IsInexact(t, sequence) ? kInexact : kExact};
            }
        }
    }
    if (n >= 3 && d.threeByteLead[p[0]]) {
        const quint16 prefix = quint16(p[0] << 8 | p[1]);
        const TableRow* end = t.rows + t.rowCount;
        const TableRow* row = std::lower_bound(t.rows, end, prefix, [](const TableRow& r, quint16 v) { return r.prefix < v; });
        if (row != end && row->prefix == prefix && p[2] >= row->first && p[2] <= row->last) {
            const char16_t cell = t.cells[row->offset + p[2] - row->first];
            if (cell != kNotAlone)
                return CellStep(t, cell, 3, quint32(prefix) << 8 | p[2]);
        }
    }
    if (n >= 2) {
        if (const TableRow* row = d.leadRows[p[0]]; row && p[1] >= row->first && p[1] <= row->last) {
            const char16_t cell = t.cells[row->offset + p[1] - row->first];
            if (cell != kNotAlone)
                return CellStep(t, cell, 2, quint32(p[0]) << 8 | p[1]);
        }
    }
    return {kReplacement, 1, kNotKept};
}

// A well-formed UTF-8 sequence of a code point up to U+10FFFF, surrogates too (the server keeps
// them in its UTF-8 sets); otherwise the longest start of one, as a sequence that is none.
Step Utf8Step(const quint8* p, qsizetype n)
{
    const quint8 b = p[0];
    if (b < 0x80)
        return {b, 1, kExact};
    int length = 0;
    char32_t cp = 0;
    quint8 low = 0x80, high = 0xBF;  // the second byte's bounds: no overlong form, nothing past U+10FFFF
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        cp = b & 0x0F;
        low = b == 0xE0 ? 0xA0 : 0x80;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        cp = b & 0x07;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacement, 1, kNotKept};
    }
    for (int i = 1; i < length; ++i) {
        const bool fits = i < n && (i == 1 ? p[i] >= low && p[i] <= high : (p[i] & 0xC0) == 0x80);
        if (!fits)
            return {kReplacement, i, kNotKept};
        cp = cp << 6 | (p[i] & 0x3F);
    }
    return {cp, length, kExact};
}

Step UnitStep(UnicodeForm form, const quint8* p, qsizetype n)
{
    switch (form) {
    case UnicodeForm::Utf8:
        return Utf8Step(p, n);
    case UnicodeForm::Utf32:
        if (n < 4)
            return {kReplacement, int(n), kNotKept};
        return {platform::ReadBE32(p), 4, kExact};
    default:
        break;
    }
    if (n < 2)
        return {kReplacement, int(n), kNotKept};
    const bool le = form == UnicodeForm::Utf16Le;
    const auto unit = [&](const quint8* q) { return le ? platform::ReadLE16(q) : platform::ReadBE16(q); };
    const char16_t first = unit(p);
    if (form != UnicodeForm::Ucs2 && QChar::isHighSurrogate(first) && n >= 4 && QChar::isLowSurrogate(unit(p + 2)))
        return {QChar::surrogateToUcs4(first, unit(p + 2)), 4, kExact};
    return {first, 2, kExact};
}

Step FormStep(const Decoder& d, const quint8* p, qsizetype n)
{
    Step s = UnitStep(d.form->form, p, n);
    if (s.cls == kNotKept)
        return s;
    s.cls = s.cp > kLastCodePoint ? kNotKept : ClassOf(*d.form, s.cp);
    if (s.cls == kNoCharacter || s.cls == kNotKept)
        s.cp = kReplacement;
    return s;
}

struct Utf8Sink {
    char* d;
    void Put(char32_t cp) { PutUtf8(d, cp); }
};

struct Utf16Sink {
    QString text;
    void Put(char32_t cp)
    {
        if (cp < 0x10000) {
            text.append(QChar(char16_t(cp)));
        } else {
            text.append(QChar(QChar::highSurrogate(cp)));
            text.append(QChar(QChar::lowSurrogate(cp)));
        }
    }
};

// Reads every sequence of p into sink; the text's trailing blanks stay for the caller to cut.
template <typename Sink>
void DecodeInto(const Decoder& d, const quint8* p, qsizetype n, Sink& sink, TextDecoding& r)
{
    qsizetype kept = 0;
    for (qsizetype i = 0; i < n;) {
        Step s = d.reading == Reading::Table ? TableStep(d, p + i, n - i) : FormStep(d, p + i, n - i);
        if (s.cls == kNotKept && d.reading == Reading::Binary)
            s.cls = kNoCharacter;  // the binary set keeps every byte
        switch (s.cls) {
        case kExact:
            break;
        case kInexact:
            r.inexact = true;
            break;
        case kNoCharacter:
            r.noCharacter = r.inexact = true;
            break;
        case kNotKept:
            r.noCharacter = r.notKept = true;
            break;
        }
        sink.Put(s.cp);
        i += s.length;
        if (s.cp != U' ')
            kept = i;
    }
    r.keptBytes = kept;
}

qsizetype KeptBytesOfAscii(QByteArrayView bytes)
{
    qsizetype n = bytes.size();
    while (n > 0 && bytes[n - 1] == ' ')
        --n;
    return n;
}

// True when a byte of bytes begins a sequence of four (0xF0 and above); ASCII is passed over eight
// bytes at a time.
bool HasFourByteLead(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    const qsizetype n = bytes.size();
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & kHighBits)
            for (int k = 0; k < 8; ++k)
                if (p[i + k] >= 0xF0)
                    return true;
    }
    for (; i < n; ++i)
        if (p[i] >= 0xF0)
            return true;
    return false;
}

} // namespace

const CharsetProperties* FindCharset(const QString& name)
{
    for (const CharsetProperties& c : kCharsets)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

CharsetInfo CharsetInfoNamed(const QString& name)
{
    CharsetInfo info;
    info.name = name.trimmed();
    if ((info.set = FindCharset(info.name.toLower()))) {
        info.minBytes = info.set->minBytes;
        info.maxBytes = info.set->maxBytes;
    }
    return info;
}

QString DecodeText(const CharsetProperties* set, QByteArrayView bytes, TextDecoding* decoding, bool trimBlanks)
{
    TextDecoding own;
    TextDecoding& r = decoding ? *decoding : own;
    r = TextDecoding();
    const Decoder& d = DecoderOf(set);
    if (d.reading == Reading::CodePage) {
        bool invalid = false;
        const QString text = platform::MultiByteToWide(d.codePage, bytes.toByteArray(), false, &invalid);
        r.noCharacter = r.notKept = invalid;
        r.keptBytes = trimBlanks ? KeptBytesOfAscii(bytes) : bytes.size();
        return trimBlanks ? TrimTrailingBlanks(text) : text;
    }
    Utf16Sink sink;
    sink.text.reserve(bytes.size());
    DecodeInto(d, reinterpret_cast<const quint8*>(bytes.data()), bytes.size(), sink, r);
    if (!set && r.noCharacter)
        r.notKept = true;  // no introducer gives bytes of a set nobody names
    if (!trimBlanks) {
        r.keptBytes = bytes.size();
        return sink.text;
    }
    return TrimTrailingBlanks(sink.text);
}

qsizetype DecodeTextAsUtf8(const CharsetProperties* set, QByteArrayView bytes, char* out, TextDecoding* decoding,
                           bool trimBlanks)
{
    TextDecoding& r = *decoding;
    r = TextDecoding();
    const Decoder& d = DecoderOf(set);
    qsizetype size = 0;
    if (d.reading == Reading::CodePage) {
        const QByteArray utf8 = DecodeText(set, bytes, &r, trimBlanks).toUtf8();
        std::memcpy(out, utf8.constData(), size_t(utf8.size()));
        return utf8.size();
    }
    Utf8Sink sink{out};
    DecodeInto(d, reinterpret_cast<const quint8*>(bytes.data()), bytes.size(), sink, r);
    size = sink.d - out;
    if (!set && r.noCharacter)
        r.notKept = true;
    if (!trimBlanks) {
        r.keptBytes = bytes.size();
        return size;
    }
    while (size > 0 && out[size - 1] == ' ')
        --size;
    return size;
}

QString CharsetText(const QString& charset, QByteArrayView bytes, bool* invalid)
{
    TextDecoding decoding;
    const QString text = DecodeText(FindCharset(charset.trimmed().toLower()), bytes, &decoding);
    if (invalid && decoding.noCharacter)
        *invalid = true;
    return text;
}

int CharacterLength(const CharsetProperties* set, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return 0;
    const Decoder& d = DecoderOf(set);
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    if (d.reading == Reading::Binary)
        return 1;
    if (d.reading == Reading::CodePage)
        return p[0] < 0x80 ? 1 : 0;
    const Step s = d.reading == Reading::Table ? TableStep(d, p, bytes.size()) : FormStep(d, p, bytes.size());
    return s.cls == kNotKept ? 0 : s.length;
}

const SingleByteTable* SingleByteTableOf(const CharsetProperties* set)
{
    return set ? DecoderOf(set).singleBytes.get() : nullptr;
}

bool ReadsAsUtf8(const CharsetProperties* set)
{
    const Decoder& d = DecoderOf(set);
    return d.reading == Reading::Form && d.form->form == UnicodeForm::Utf8;
}

bool IsPlainUtf8Text(const CharsetProperties* set, QByteArrayView bytes)
{
    const Decoder& d = DecoderOf(set);
    if (d.reading != Reading::Form || !d.plainUtf8)
        return false;
    // Standard UTF-8 (no overlong form, no surrogate's code, nothing past U+10FFFF) is what such a
    // set keeps as the characters it stands for; Qt's check of it is the fastest there is.
    return bytes.isValidUtf8() && (d.fourByteUtf8 || !HasFourByteLead(bytes));
}

} // namespace values

qint32 CharsetToCodePage(const QString& charsetName)
{
    const values::CharsetProperties* c = values::FindCharset(charsetName);
    return c ? c->codePage : 0;
}
