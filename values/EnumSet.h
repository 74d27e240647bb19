#pragma once
// ENUM and SET values: the stored member index or bit mask to the members' text.

#include "values/Charsets.h"
#include "values/RowValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace values {

// Index 0 (the server's empty error value) or an index past the list is the empty string.
QString EnumText(quint64 index, const QStringList& members);
// The chosen members in definition order, joined by commas; bits past the list are ignored.
QString SetText(quint64 mask, const QStringList& members);

// The members as UTF-8, each the exact text of its member, for the decoders below; empty when a
// member has no such form (a lone surrogate), and the values are then made by the two above.
QList<QByteArray> MembersAsUtf8(const QStringList& members);
// The same texts as EnumText and SetText, written into out's own buffer. Every thread reading a
// column shares its members: a value that held a copy of one would have them all write the same
// reference count, row after row. False when the members' UTF-8 is empty or a SET's text would
// be longer than a value holds as UTF-8; out is then unchanged.
bool SetEnumText(RowValue* out, quint64 index, const QList<QByteArray>& membersUtf8);
bool SetSetText(RowValue* out, quint64 mask, const QList<QByteArray>& membersUtf8);

// The stored bytes of a column's members where the text of one of them would not give its bytes
// back (TextDecoding::NeedsStoredBytes: a character with two forms in the set, one the set has no
// character for) or shows U+FFFD: every member's bytes, and which members a statement must give
// as bytes, since the server matches a value with a member by its bytes. Empty where every
// member's text stands for its bytes.
struct MemberBytes {
    const CharsetProperties* set = nullptr;  // the column's set, whose introducer such a value takes
    QList<QByteArray> bytes;
    QList<bool> asBytes;
    QList<bool> noCharacter;  // the member's text shows U+FFFD
    bool isEmpty() const { return bytes.isEmpty(); }
};

// The members' text as the server reads their stored bytes in set (null: read as UTF-8), with
// *stored as above.
QStringList DecodeMembers(const CharsetProperties* set, const QList<QByteArray>& stored, MemberBytes* bytes);
// The bytes of the value of ENUM index or SET mask where one of its members goes as bytes; empty
// where its text does (or the members' bytes cannot be joined: a set of wide characters).
QByteArray MemberValueBytes(quint64 indexOrMask, bool isSet, const MemberBytes& members);
// The value of ENUM index or SET mask, made from the members' text, keeps the bytes
// MemberValueBytes gives, so that statements give those, and is marked where a member of it
// shows U+FFFD (RowValue::MarkStoredBytes).
void KeepMemberBytes(RowValue* out, quint64 indexOrMask, bool isSet, const MemberBytes& members);

} // namespace values
