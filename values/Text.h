#pragma once
// Character and binary values: text in a code page, CHAR's trailing blanks, the readable forms of
// MariaDB's UUID and INET6 types.

#include "values/RowValue.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace values {

// Stored text in a Windows code page; invalid sequences become U+FFFD, and *invalid, when given,
// says whether there was one.
QString CodePageText(int codePage, const QByteArray& bytes, bool* invalid = nullptr);

// CHAR values are stored blank-padded; the server shows them without the trailing blanks.
QString TrimTrailingBlanks(QString text);

// Stored text in a code page as *out, in place, when its UTF-8 needs no QString: UTF-8 that is
// valid and starts with no byte-order mark (which the conversion keeps apart) is kept as it
// stands, text of a page of one byte a character is converted byte by byte. The value's text is
// then exactly CodePageText's (TrimTrailingBlanks's with trimBlanks). False, with *out to be set
// by the caller, for text of other pages, damaged UTF-8, a byte the page gives no character and
// text whose UTF-8 passes RowValue::kMaxUtf8Bytes: such text takes CodePageText.
bool SetTextAsUtf8(RowValue* out, int codePage, const QByteArray& bytes, bool trimBlanks);

// A text column's stored bytes as *out: in place where SetTextAsUtf8 can, else converted. Bytes
// that are not valid in the code page are damage the value keeps (RowValue::MarkInvalidText):
// its text shows U+FFFD for each invalid sequence, its bytes are the stored ones. charset is the
// column's character set as information_schema names it, empty when unknown. Valid text costs
// no check beyond the conversion's own.
void SetStoredText(RowValue* out, int codePage, const QString& charset, const QByteArray& bytes, bool trimBlanks);

// True when v is text whose stored bytes a statement can give back as they are (RowValue::
// invalidText in a character set of one byte a character, which takes every byte).
bool WrittenAsStored(const RowValue& v);

// A UUID's 16 stored bytes as 8-4-4-4-12 lower-case hex. MariaDB keeps an RFC 4122 UUID of
// versions 1 to 5 with its groups in reverse order, so that time-based values sort by time; any
// other value is stored as it stands.
QString UuidText(const quint8* p);

// An INET6's 16 stored bytes as the server shows them: an IPv4-mapped or -compatible address
// ends in dotted quads, the longest run of two or more zero groups becomes "::".
QString Inet6Text(const quint8* p);

} // namespace values
