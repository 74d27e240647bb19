#pragma once
// A statement a client sent, kept as its bytes while the writers read and rebuild it. A server
// parses a trigger or view in the character set of the client that made it, and every literal
// without an introducer takes that set (converted to the connection's): decoded to Unicode and
// encoded again, a character the set has in two forms (sjis's backslash, cp932's NEC forms) or
// none at all would come back as other bytes, and an expression of literals would give other
// bytes. So the writers work on "byte text": each byte below 0x80 that is a character of its own
// is that ASCII character, and every other byte (of a character of several bytes, or above 0x7F)
// is a code point of its own in the private-use area, U+E000 plus the byte. The lexer reads such
// text as the server reads the bytes (sqllex::Characters::Bytes: each byte in its set's class, a
// later byte of a character never a quote or a backslash there), and the bytes come back exactly.

#include "engine/SqlLexer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace stmtbytes {

// The set a trigger or view file names for its client, as a set name (lower case, trimmed); a
// file that names none was written before servers kept it, in UTF-8.
QByteArray ClientSetName(QByteArrayView charset);

// Why a client cannot be switched to charset (one no server knows, or one of several bytes a
// character at least, which no client takes); empty when it can.
QString WhyNoClientSet(QByteArrayView charset);

// The bytes of the character that starts at at in text, as the server reads charset: two (four
// for gb18030's longest) for a character of sjis, cp932, gbk, big5 or gb18030 whose lead byte is
// followed by one its set allows, else 1. These are the sets whose later bytes may be a quote or a
// backslash (0x40 and above).
int CharacterBytesAt(QByteArrayView charset, QByteArrayView text, qsizetype at);
// True for the sets CharacterBytesAt reads characters of.
bool SplitsOnlyAsCharacters(QByteArrayView charset);

// bytes of charset as byte text, read in mode (null: text that holds no strings, as a name): a
// backslash escape inside a string takes the one byte after it alone, as the server takes it.
QString FromBytes(QByteArrayView bytes, QByteArrayView charset, const sqllex::Mode* mode);
// The bytes of byte text; a character that is none of byte text's (a name the writer put in) is
// encoded in charset. Empty with *why set when one has no form in charset.
QByteArray ToBytes(QStringView text, QByteArrayView charset, QString* why);
// Byte text as the server reads it, in Unicode: for names and the log.
QString Shown(QStringView text, QByteArrayView charset);
// A name as byte text of charset, for a writer that puts it into such text; empty with *why set
// when a character of it has no form in charset.
QString NameIn(const QString& name, QByteArrayView charset, QString* why);

// text (byte text of charset, made under mode) with every string that a backslash would end
// elsewhere, where mode takes none for an escape ('a\'), written as its set's introducer, the hex
// of its bytes and the connection's collation: the same bytes, set and collation, which every
// reader reads alike. A
// string is refused (empty, *why) where its set is not known to be the connection's, where it is
// national (N'...'), or where it stands beside another string that joins it.
QString WithoutBackslashStrings(const QString& text, sqllex::Mode mode, QByteArrayView charset, QByteArrayView collation,
                                QString* why);

} // namespace stmtbytes
