#pragma once
// The one table of character sets: for each name the collation catalogue gives, the Windows code
// page its text converts with and the bytes its characters take. Every reader and the .frm
// decoder ask here.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace values {

struct CharsetProperties {
    const char* name;  // as information_schema.CHARACTER_SETS names it
    qint32 codePage;   // Windows code page (or one of the program's own, platform/CodePage.cpp)
    int minBytes;      // bytes of the shortest character
    int maxBytes;      // MAXLEN: bytes of the longest character
};

// What a column's collation tells the value decoders.
struct CharsetInfo {
    QString name;      // "utf8mb4", "latin1", ... ; empty when unknown
    int codePage = 0;  // Windows code page of the text; 0 when unknown or binary (read as UTF-8)
    int minBytes = 1;  // bytes of the shortest character
    int maxBytes = 1;  // bytes of the longest character
};

// The entry of an exact (lower-case) character-set name; nullptr for an unknown name.
const CharsetProperties* FindCharset(const QString& name);

// The code pages of the character sets that take one byte a character, each once.
QList<qint32> SingleByteCodePages();

} // namespace values

// Windows code page of a MySQL character-set name; 0 for none. Names match exactly ("utf16le"
// has a page of its own, "UTF8MB4" is no name).
qint32 CharsetToCodePage(const QString& charsetName);
