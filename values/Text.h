#pragma once
// Character and binary values: text in a code page, CHAR's trailing blanks, the readable forms of
// MariaDB's UUID and INET6 types.

#include "values/Charsets.h"
#include "values/RowValue.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace values {

// CHAR values are stored blank-padded; the server shows them without the trailing blanks.
QString TrimTrailingBlanks(QString text);

// A text column's stored bytes in character set set (null when unknown: read as UTF-8) as *out,
// as the server reads them (values/Charsets.h): held as UTF-8 where the value is short enough,
// else as a QString. Where the text does not stand for the bytes alone the value keeps them
// (RowValue::MarkStoredBytes): a sequence the server has no character for, or that is not valid
// in the set, shows U+FFFD; a text the server's own conversion would write back as other bytes
// makes statements give the bytes themselves, where the server keeps them.
void SetStoredText(RowValue* out, const CharsetProperties* set, const QByteArray& bytes, bool trimBlanks);

// A literal read from its stored bytes in set (a column's default, an ENUM or SET member): its text
// as DecodeText gives it, the bytes it stands for (all, or up to CHAR's trailing blanks with
// trimBlanks), and whether a statement must give those bytes, with the set's introducer, for the
// server to hold them again (TextDecoding::NeedsStoredBytes; never for a set nobody names).
struct StoredText {
    QString text;
    qsizetype keptBytes = 0;
    bool asBytes = false;
    bool noCharacter = false;
};
StoredText ReadStoredText(const CharsetProperties* set, QByteArrayView bytes, bool trimBlanks = false);

// A UUID's 16 stored bytes as 8-4-4-4-12 lower-case hex. MariaDB keeps an RFC 4122 UUID of
// versions 1 to 5 with its groups in reverse order, so that time-based values sort by time; any
// other value is stored as it stands.
QString UuidText(const quint8* p);

// An INET6's 16 stored bytes as the server shows them: an IPv4-mapped or -compatible address
// ends in dotted quads, the longest run of two or more zero groups becomes "::".
QString Inet6Text(const quint8* p);

} // namespace values
