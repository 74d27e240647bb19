// Character-set names of the collation catalogue to the code pages the value decoders convert
// with. Each page was chosen by comparing its conversion of every byte with what a MariaDB server
// returns for the same byte in that character set.

#include "engine/MySqlRepair.h"

namespace {

struct CharsetPage {
    const char* charset;
    qint32 codePage;
};

// The program's own pages for character sets Windows has no page for (platform/CodePage.cpp).
constexpr qint32 kPageDecMcs = 65101;
constexpr qint32 kPageArmscii8 = 65102;
constexpr qint32 kPageGeorgianPs = 65103;

// Exact names: a name that merely contains another ("utf16le" holds "utf16") has a page of its
// own.
constexpr CharsetPage kCharsetPages[] = {
    {"armscii8", kPageArmscii8},
    {"ascii", 20127},
    {"big5", 950},
    {"binary", 1252},      // every byte survives: page 1252 maps each one to its own character
    {"cp1250", 1250},
    {"cp1251", 1251},
    {"cp1256", 1256},
    {"cp1257", 1257},
    {"cp850", 850},
    {"cp852", 852},
    {"cp866", 866},
    {"cp932", 932},
    {"dec8", kPageDecMcs},
    {"eucjpms", 20932},    // EUC-JP with Microsoft's extensions
    {"euckr", 51949},
    {"gb18030", 54936},
    {"gb2312", 936},
    {"gbk", 936},
    {"geostd8", kPageGeorgianPs},
    {"greek", 28597},
    {"hebrew", 28598},
    {"hp8", 1050},         // HP Roman-8
    {"keybcs2", 473},      // Kamenicky
    {"koi8r", 20866},
    {"koi8u", 21866},
    {"latin1", 1252},      // MySQL's latin1 is Windows-1252, not ISO 8859-1
    {"latin2", 28592},     // ISO 8859-2, not the DOS page 852
    {"latin5", 28599},     // ISO 8859-9
    {"latin7", 28603},     // ISO 8859-13
    {"macce", 10029},
    {"macroman", 10000},
    {"sjis", 932},         // 932 keeps 0x5C and 0x7E as backslash and tilde, as MySQL does
    {"swe7", 20107},
    {"tis620", 874},
    {"ucs2", 1201},        // UCS-2 is stored big-endian
    {"ujis", 51932},       // plain EUC-JP; eucjpms is the Microsoft variant
    {"utf16", 1201},       // big-endian
    {"utf16le", 1200},
    {"utf32", 12001},      // big-endian
    {"utf8", 65001},
    {"utf8mb3", 65001},
    {"utf8mb4", 65001},
};

} // namespace

qint32 CharsetToCodePage(const QString& charsetName)
{
    for (const CharsetPage& entry : kCharsetPages)
        if (charsetName == QLatin1String(entry.charset))
            return entry.codePage;
    return 0;
}
