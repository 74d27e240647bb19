#pragma once
// ENUM and SET values: the stored member index or bit mask to the members' text.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace values {

// Index 0 (the server's empty error value) or an index past the list is the empty string.
QString EnumText(quint64 index, const QStringList& members);
// The chosen members in definition order, joined by commas; bits past the list are ignored.
QString SetText(quint64 mask, const QStringList& members);

} // namespace values
