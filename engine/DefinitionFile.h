#pragma once
// The server's key=value text files that keep a view (its .frm) and the triggers of a table (its
// .TRG), read as the server reads them: one "key=value" a line, a string value (and each quoted
// item of a list value: 'a' 'b') escaped so that it holds no line break. The server writes and
// reads five escapes alone (\\ \n \0 \z \'); where any other byte follows a backslash it reads
// nothing of the file, so that what the file keeps never ran there (the table of a trigger file
// answers every statement with an error).
//
//     QString why;
//     const QList<QByteArray> statements = definitionfile::ListItems(definitionfile::RawValue(file, "triggers"), &why);
//     // why: "holds \t in triggers=, an escape its server does not read", or empty

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace definitionfile {

// The text of the line "key=..." after its "=", up to the line's end (a carriage return before it
// included, as the server reads it); a null array when no line begins so, an empty one when the
// value is empty.
QByteArray RawValue(const QByteArray& file, QByteArrayView key);

// A string value as the server reads it. Where it holds an escape the server does not read, or
// ends in a lone backslash, *unread (when given) says so of the first ("holds \t, an escape its
// server does not read") and the backslash is kept with the byte after it: the text still shows
// what the file holds.
QByteArray Unescaped(QByteArrayView escaped, QString* unread = nullptr);

// The items of a list value, each unescaped as Unescaped does. Where the server reads no list from
// the value (an escape it does not know, an item not closed on its line, items not parted by one
// blank, no item), *unread (when given) says why; the items are read all the same as far as they
// go, an item not closed running to the line's end.
QList<QByteArray> ListItems(QByteArrayView value, QString* unread = nullptr);

// Why the server could not read a table's trigger file, from the lists of text it reads: "holds \t
// in triggers=, an escape its server does not read"; empty when it could.
QString WhyTriggerFileUnread(const QByteArray& file);

// Why the server could not read a view's file, from the values it reads escaped (a MariaDB file's
// definer among them, which MySQL reads as it stands); empty when it could.
QString WhyViewFileUnread(const QByteArray& file);

// WhyTriggerFileUnread as the reason the triggers of the file at path are left out: "its file t.TRG
// holds \t in triggers=, an escape its server does not read: its server could not read the file,
// and ran none of its triggers"; empty when the server could read it.
QString TriggerFileUnread(const QByteArray& file, const QString& path);
// WhyViewFileUnread as the reason the view of the file storedName.frm is left out; empty when the
// server could read it.
QString ViewFileUnread(const QByteArray& file, const QString& storedName);

// Whether a view's file is a MariaDB server's: it names the version that wrote it.
bool IsMariaDbViewFile(const QByteArray& file);

} // namespace definitionfile
