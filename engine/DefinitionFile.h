#pragma once
// The server's key=value text files that keep a view (its .frm) and the triggers of a table (its
// .TRG), read as the server reads them. The first line names the file's type (TYPE=TRIGGERS,
// TYPE=VIEW); each later line is "key=value" or a comment (#). A string value (and each quoted item
// of a list value: 'a' 'b') is escaped so that it holds no line break; the server writes and reads
// five escapes alone (\\ \n \0 \z \'). Lists are parted by one blank; a quoted item may run over a
// line break. Numbers are read as the server reads them (blanks and a sign before the digits, the
// digits up to the first other byte). The server reads the keys it knows, in whatever order,
// until it has met as many as it knows; a key met twice keeps one of its values by where it stands.
//
// Where the server reads nothing of the file (a malformed first line, an escape it does not know,
// a list or number it cannot read, a value no line break ends, a NUL where it reads a line, a view
// without its query), the objects it keeps never ran there: the table of a trigger file answers
// every statement with an error, a view is not read.
//
//     QString why = definitionfile::WhyTriggerFileUnread(file);
//     // why: "holds \t in triggers=, an escape its server does not read", or empty
//     const QList<QByteArray> statements = definitionfile::ListItems(definitionfile::RawValue(file, "triggers"));

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace definitionfile {

// The server that reads a folder's files: MariaDB (its reading measured on 10.11), or MySQL before
// 8.0, whose readers (5.1 to 5.7) are known from their source alone. A MySQL 5.x folder's file is
// refused where any of them, or MariaDB's, may read nothing of it.
enum class Reader { MariaDb, MySql5 };

// The folder's reader, as its tables name their server.
Reader FolderReader();

// The text of the value the reader of the file's type (by its first line) takes for key: from after
// "key=" up to the line break that ends the value (a carriage return before it included, a list's
// quoted items with the line breaks they hold). A null array when it takes no value for key, an
// empty one when the value is empty. Of a file the reader reads nothing of, a key it had not read
// when it stopped is the first line that begins "key=", so that what the file holds can be shown.
QByteArray RawValue(const QByteArray& file, QByteArrayView key, Reader reader = FolderReader());

// The number the reader takes for key's value, as the server reads it (0 where no digit follows
// the blanks); fallback where it takes none.
qint64 Number(const QByteArray& file, QByteArrayView key, qint64 fallback, Reader reader = FolderReader());

// The numbers of a list value (sql_modes=, created=), as the server reads them: a number that
// overflows is all ones, a negative one its two's complement, an empty item 0.
QList<quint64> Numbers(const QByteArray& file, QByteArrayView key, Reader reader = FolderReader());

// A string value as the server reads it. Where it holds an escape the server does not read, or
// ends in a lone backslash, *unread (when given) says so of the first ("holds \t, an escape its
// server does not read") and the backslash is kept with the byte after it: the text still shows
// what the file holds.
QByteArray Unescaped(QByteArrayView escaped, QString* unread = nullptr);

// The items of a list value (RawValue), each unescaped as Unescaped does. Where the server reads
// no list from the value (an escape it does not know, an item not closed, items not parted by one
// blank, no item), *unread (when given) says why; the items are read all the same as far as they
// go, an item not closed running to the value's end.
QList<QByteArray> ListItems(QByteArrayView value, QString* unread = nullptr);

// Why the reader could not read a table's trigger file: "holds \t in triggers=, an escape its
// server does not read"; empty when it could.
QString WhyTriggerFileUnread(const QByteArray& file, Reader reader = FolderReader());

// Why the reader could not read a view's file: "holds no query=, the view's text its server
// reads"; empty when it could.
QString WhyViewFileUnread(const QByteArray& file, Reader reader = FolderReader());

// WhyTriggerFileUnread as the reason the triggers of the file at path are left out: "its file t.TRG
// holds \t in triggers=, an escape its server does not read: its server could not read the file,
// and ran none of its triggers" (for a rule some readers of its kind may not hold to: "... not
// every server of its kind reads the file: its triggers are left out on that doubt"); empty when
// the server could read it.
QString TriggerFileUnread(const QByteArray& file, const QString& path, Reader reader = FolderReader());
// WhyViewFileUnread as the reason the view of the file storedName.frm is left out; empty when the
// server could read it.
QString ViewFileUnread(const QByteArray& file, const QString& storedName, Reader reader = FolderReader());

// Whether a view's file is a MariaDB server's: it names the version that wrote it.
bool IsMariaDbViewFile(const QByteArray& file);

} // namespace definitionfile
