#pragma once
// ENUM and SET values: the stored member index or bit mask to the members' text.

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

} // namespace values
