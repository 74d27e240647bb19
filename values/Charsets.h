#pragma once
// The one table of character sets: for each name the collation catalogue gives, the bytes its
// characters take and how the server reads them. Stored text of every set is decoded here, by the
// server's own tables (values/CharsetTables.inc, made by tools/gen-charset-tables): every row
// reader, the .frm and dictionary decoders and the readers of view and trigger text ask here.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

namespace values {

struct CharsetProperties {
    const char* name;  // as information_schema.CHARACTER_SETS names it
    qint32 codePage;   // the Windows code page nearest to it (platform/CodePage.cpp)
    int minBytes;      // bytes of the shortest character
    int maxBytes;      // MAXLEN: bytes of the longest character
};

// What a column's collation tells the value decoders.
struct CharsetInfo {
    QString name;                          // "utf8mb4", "latin1", ... ; empty when unknown
    const CharsetProperties* set = nullptr;  // null when unknown (text then reads as UTF-8)
    int minBytes = 1;  // bytes of the shortest character
    int maxBytes = 1;  // bytes of the longest character
};

// The entry of an exact (lower-case) character-set name; nullptr for an unknown name.
const CharsetProperties* FindCharset(const QString& name);
// What a collation catalogue's name of a set ("utf8mb4", "Latin1 ") tells the decoders.
CharsetInfo CharsetInfoNamed(const QString& name);

// How far a decoded text stands for the bytes it was decoded from.
struct TextDecoding {
    // A sequence showed U+FFFD: the server has no character for it, or it is not valid in the set.
    bool noCharacter = false;
    // A sequence is not valid in the set: the server keeps no such bytes in a column of it, so no
    // statement gives them back (only damage makes them).
    bool notKept = false;
    // The server's own conversion of the text back into the set gives other bytes: a character
    // with two forms in the set, stored in the form the server does not write, or U+FFFD.
    bool inexact = false;
    // Bytes up to the end of the last character that is not a trailing blank (all bytes where
    // the caller keeps its blanks).
    qsizetype keptBytes = 0;

    // The stored bytes themselves (the set's introducer and their hex) must go into a statement
    // for the server to hold them again: the text would not give them back, and the server keeps
    // them.
    bool NeedsStoredBytes() const { return (inexact || noCharacter) && !notKept; }
};

// Stored text of a character set as the server reads it (what it shows for CONVERT(v USING
// utf8mb4)): each sequence it has no character for, or that is not valid in the set, is U+FFFD.
// set null: a set nobody names, read as UTF-8. With trimBlanks, CHAR's trailing blanks are left
// out, as the server leaves them out.
QString DecodeText(const CharsetProperties* set, QByteArrayView bytes, TextDecoding* decoding = nullptr,
                   bool trimBlanks = false);

// The same by the set's name as the server gives it ("sjis", "utf8mb4", "utf8" for utf8mb3): the
// entry point of the readers of definitions and of view and trigger text. A name nobody knows
// reads as UTF-8. *invalid, when given, is set when a sequence became U+FFFD.
QString CharsetText(const QString& charset, QByteArrayView bytes, bool* invalid = nullptr);

// Decodes as DecodeText, as UTF-8 into out, which has room for Utf8Room(bytes.size()) bytes;
// returns the bytes written. For the row readers, which keep a value's text as UTF-8.
qsizetype DecodeTextAsUtf8(const CharsetProperties* set, QByteArrayView bytes, char* out, TextDecoding* decoding,
                           bool trimBlanks);
constexpr qsizetype Utf8Room(qsizetype bytes) { return 3 * bytes; }

// Writes cp as UTF-8 at d (one to four bytes) and moves d past it.
void PutUtf8(char*& d, char32_t cp);

// The UTF-8 of each byte of a set of one byte a character, for the readers' fastest road; null
// for any other set.
struct SingleByteTable {
    char utf8[256][3];
    quint8 size[256];    // bytes of utf8
    quint8 flags[256];   // kInexactByte, kNoCharacterByte
    int widest;          // bytes of the longest UTF-8
};
constexpr quint8 kInexactByte = 1;
constexpr quint8 kNoCharacterByte = 2;
const SingleByteTable* SingleByteTableOf(const CharsetProperties* set);

// The bytes of the character the server reads at the start of bytes in set, as its tables keep
// it (one it has no character of Unicode for too); 0 where none begins there. For the lexer, which
// takes a character whole.
int CharacterLength(const CharsetProperties* set, QByteArrayView bytes);

// True when UTF-8 text of set (utf8mb3 or utf8mb4) is exactly the characters the server keeps,
// each written back as it stands: such bytes are the value's text as they are.
bool IsPlainUtf8Text(const CharsetProperties* set, QByteArrayView bytes);
// True when set is read as UTF-8 (utf8mb3, utf8mb4, and null for a set nobody names).
bool ReadsAsUtf8(const CharsetProperties* set);

} // namespace values

// Windows code page of a MySQL character-set name; 0 for none. Names match exactly ("utf16le"
// has a page of its own, "UTF8MB4" is no name).
qint32 CharsetToCodePage(const QString& charsetName);
