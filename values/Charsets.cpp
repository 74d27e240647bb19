// Each code page was chosen by comparing its conversion of every byte with what a MariaDB server
// returns for the same byte in that character set.

#include "values/Charsets.h"

namespace values {

namespace {

// The program's own pages for character sets Windows has no page for (platform/CodePage.cpp).
constexpr qint32 kPageDecMcs = 65101;
constexpr qint32 kPageArmscii8 = 65102;
constexpr qint32 kPageGeorgianPs = 65103;

constexpr CharsetProperties kCharsets[] = {
    {"armscii8", kPageArmscii8, 1, 1},
    {"ascii", 20127, 1, 1},
    {"big5", 950, 1, 2},
    {"binary", 1252, 1, 1},      // every byte survives: page 1252 maps each one to its own character
    {"cp1250", 1250, 1, 1},
    {"cp1251", 1251, 1, 1},
    {"cp1256", 1256, 1, 1},
    {"cp1257", 1257, 1, 1},
    {"cp850", 850, 1, 1},
    {"cp852", 852, 1, 1},
    {"cp866", 866, 1, 1},
    {"cp932", 932, 1, 2},
    {"dec8", kPageDecMcs, 1, 1},
    {"eucjpms", 20932, 1, 3},    // EUC-JP with Microsoft's extensions
    {"euckr", 51949, 1, 2},
    {"gb18030", 54936, 1, 4},
    {"gb2312", 936, 1, 2},
    {"gbk", 936, 1, 2},
    {"geostd8", kPageGeorgianPs, 1, 1},
    {"greek", 28597, 1, 1},
    {"hebrew", 28598, 1, 1},
    {"hp8", 1050, 1, 1},         // HP Roman-8
    {"keybcs2", 473, 1, 1},      // Kamenicky
    {"koi8r", 20866, 1, 1},
    {"koi8u", 21866, 1, 1},
    {"latin1", 1252, 1, 1},      // MySQL's latin1 is Windows-1252, not ISO 8859-1
    {"latin2", 28592, 1, 1},     // ISO 8859-2, not the DOS page 852
    {"latin5", 28599, 1, 1},     // ISO 8859-9
    {"latin7", 28603, 1, 1},     // ISO 8859-13
    {"macce", 10029, 1, 1},
    {"macroman", 10000, 1, 1},
    {"sjis", 932, 1, 2},         // 932 keeps 0x5C and 0x7E as backslash and tilde, as MySQL does
    {"swe7", 20107, 1, 1},
    {"tis620", 874, 1, 1},
    {"ucs2", 1201, 2, 2},        // UCS-2 is stored big-endian
    {"ujis", 51932, 1, 3},       // plain EUC-JP; eucjpms is the Microsoft variant
    {"utf16", 1201, 2, 4},       // big-endian
    {"utf16le", 1200, 2, 4},
    {"utf32", 12001, 4, 4},      // big-endian
    {"utf8", 65001, 1, 3},
    {"utf8mb3", 65001, 1, 3},
    {"utf8mb4", 65001, 1, 4},
};

} // namespace

const CharsetProperties* FindCharset(const QString& name)
{
    for (const CharsetProperties& c : kCharsets)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QList<qint32> SingleByteCodePages()
{
    QList<qint32> pages;
    for (const CharsetProperties& c : kCharsets)
        if (c.maxBytes == 1 && !pages.contains(c.codePage))
            pages.append(c.codePage);
    return pages;
}

} // namespace values

qint32 CharsetToCodePage(const QString& charsetName)
{
    const values::CharsetProperties* c = values::FindCharset(charsetName);
    return c ? c->codePage : 0;
}
