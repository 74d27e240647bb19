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

#include <functional>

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
// The bytes of byte text. Every character of it is ASCII or a byte's; a name goes in only through
// NameIn, so that no character of a name is ever taken for a byte. Empty with *why set when text
// holds any other character.
QByteArray ToBytes(QStringView text, QByteArrayView charset, QString* why);
// Byte text as the server reads it, in Unicode: for names and the log.
QString Shown(QStringView text, QByteArrayView charset);
// The bytes of name's characters in charset, each as the server converts that character into the
// set: a character of the private-use area is a character here like any other, never a byte.
// Empty with *why set when one has no form in charset.
QByteArray NameBytes(const QString& name, QByteArrayView charset, QString* why);
// A name as byte text of charset (FromBytes of NameBytes), for a writer that puts it into such
// text; empty with *why set when a character of it has no form in charset.
QString NameIn(const QString& name, QByteArrayView charset, QString* why);

// The bytes of the character that starts at a place of a text, more than one where a character of
// several bytes starts; empty: every byte is a character of its own.
using CharacterWidths = std::function<int(qsizetype at)>;

// The bytes the quoted literal text[start, end) stands for, read as the server reads it: in a mode
// that does or does not take a backslash for an escape, each character of several bytes (widths)
// whole before a backslash among them is looked at.
QByteArray LiteralValue(QByteArrayView text, qsizetype start, qsizetype end, bool backslashEscapes,
                        const CharacterWidths& widths = {});
// True for a word that introduces the character set of the string after it: _latin1, _binary.
// Any other word before a string (a column before its alias) is none.
bool IsIntroducer(QStringView word);

// Byte text made under mode with each string that a backslash would end elsewhere, where mode takes
// none for an escape ('a\'), stood in for by a string of its length that ends where it ends in
// every mode: the text a reader that judges every mode's reading (triggerbody::Read) can take,
// which a server of mode reads as the statement it stands for. The strings come back, at the same
// places, with Unmasked. Under a mode with backslash escapes the text stays as it is. Empty with
// *why set when it holds more such strings than the stand-ins tell apart.
struct MaskedText {
    QString text;
    QStringList strings;  // the strings stood in for, in text order
};
MaskedText MaskBackslashStrings(const QString& text, const sqllex::Characters& characters, sqllex::Mode mode, QString* why);
// text, made of a masked text, with every stand-in of masked's strings back as the string it stands
// for.
QString Unmasked(QString text, const QStringList& strings);

// A statement its client sent (bytes of charset, made under mode) as UTF-8 text that reads as the
// same statement for a server whose session reads utf8mb4 from its client and has collation as its
// connection's collation (or, where collation is empty, charset as the connection's set), and that
// no command-line client reads otherwise: every name, word and comment as its characters, with a
// blank for each carriage return outside a string; every string as text that gives the bytes it
// gave the source, its typed form where that gives them, else written anew, else as the bytes of
// its set (_sjis X'5C'), with the connection's collation where an expression may stand (a plain
// string is of the connection's collation) and without it where only a literal stands (SIGNAL's
// MESSAGE_TEXT); a string alias as the name it gives. Empty with *why set when a piece cannot be
// written so: a name whose bytes the set has no character for or that holds a carriage return, a
// string whose bytes cannot be written in the place it stands in (beside another string that joins
// it, or where only its own quoted form stands), a set no conversion here knows. mariaDbSource:
// the statement's server was MariaDB's, which takes a plain string of ASCII alone into the
// connection's set as it is, where MySQL's converts it (sjis's backslash to 0x815F); the text
// written gives the bytes alike on either kind of target.
// Why written, a statement's UTF-8 text, reads otherwise than statement (the bytes its client sent,
// of charset, made under mode in a session of collation) as readers' source read it, with the
// executable comments it ran as code: read back as each target of readers reads it (its executable
// comments as that kind of server runs them in every version it may be of) from a utf8mb4 client
// in that session and mode, it must give the same items in the same order (words, numbers,
// symbols and variables as the same characters, names as the same names, every string with the
// same bytes on either kind of server, its set, collation and coercibility, a string alias as the
// name it gives) and every client (mysql, mariadb, plain and --binary-mode) must split it into the
// server's strings and quoted names and read no command of its own in it. Empty when it reads
// alike.
QString WhyWrittenReadsOtherwise(QByteArrayView statement, QByteArrayView charset, QByteArrayView collation, sqllex::Mode mode,
                                 bool mariaDbSource, const sqllex::CommentReaders& readers, QByteArrayView written);

// A statement its client sent (bytes of charset, made under mode) as UTF-8 text that reads as the
// same statement for every target of readers (WhyWrittenReadsOtherwise: the text written is read
// back and compared): its executable comments as they stand where every target reads them as the
// source ran them, else as the source ran them (sqllex::WithCommentsAsRun); the rest as follows.
QByteArray Utf8Statement(QByteArrayView statement, QByteArrayView charset, QByteArrayView collation, sqllex::Mode mode,
                         bool mariaDbSource, const sqllex::CommentReaders& readers, QString* why);

// Why MySQL 8.0 and later cannot make a trigger of statement (the bytes its client sent, of
// charset, made under mode on source), sent as those bytes or, asUtf8Text, written as UTF-8 text
// (Utf8Statement), its executable comments either way as source ran them: that server keeps what
// lies between the tokens (blanks and comments) as the bytes it was sent, and refuses a trigger where these
// are not UTF-8 of characters up to U+FFFF (MySQL 9.7.4 answers ERROR 3507, "Failed to update
// triggers dictionary object"): a character beyond U+FFFF in a comment, or any byte above 0x7F
// there of a client whose set is not UTF-8. The same characters in a string or a name are made.
// Empty when it can make it.
QString WhyMySqlCannotMakeTrigger(QByteArrayView statement, QByteArrayView charset, sqllex::Mode mode,
                                  const sqllex::CommentServer& source, bool asUtf8Text);

// Why MySQL 8.0 and later may read a view made of statement (the bytes its client sent, of
// charset) otherwise than it was sent: that server keeps a view's text in a form that reads a
// character of several bytes whose last byte is 0x5C (sjis's and cp932's 83 5C, big5's A4 5C,
// gbk's and gb18030's 81 5C) in a string as that character and a backslash escape, which may end
// the string early or turn the byte after it into another (MySQL 9.7.4 answers ERROR 1064 for
// 'ソ', and gives 83 5C 0A for 'ソn'), and keeps a swe7 client's view in swe7, which has no
// backquote for the names it quotes (every read of it is refused). The same view sent as UTF-8 text
// (Utf8Statement) reads as sent. Empty when it reads as sent.
QString WhyMySqlReadsViewOtherwise(QByteArrayView statement, QByteArrayView charset);

// Why MySQL 8.0 and later cannot read back a view whose text they keep as kept (bytes of charset,
// as their dictionary holds it): they keep a view of such a client with the last byte, 0x5C, of
// each character of a string that ends in it doubled (sjis 'ソ' as 27 83 5C 5C 27), and read that
// text with backslash escapes under every SQL mode and client set, so where the doubled byte
// escapes the string's closing quote the text does not end where it did (MySQL 9.7.4 refuses every
// read of such a view, even SHOW CREATE VIEW, with ERROR 1064). Empty where the text reads whole,
// or breaks for something else.
QString WhyMySqlCannotReadKeptView(QByteArrayView kept, QByteArrayView charset);

} // namespace stmtbytes
