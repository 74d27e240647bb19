#pragma once
// File-name helpers for the data folder. Windows names are case-insensitive and Linux names are
// not, so a path the design expects to exist is looked up without regard to case within its
// folder. Folder walks sort by name without regard to case, never follow symbolic links and never
// change the current directory.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

struct dirent;

namespace platform {

// File names are bytes, and not every name of a data folder is UTF-8 (a folder named on a system
// of another code page, a flipped bit in a directory entry). The text of a name keeps each byte
// that is no part of a UTF-8 character as one of the lone surrogates U+DC80 to U+DCFF, which no
// UTF-8 text decodes to, so that every name read from a folder turns back into its own bytes.
// Every path of the data folder reaches the system through PathBytes.
QString PathText(QByteArrayView bytes);
QByteArray PathBytes(const QString& path);
// The text for people (and for SQL names): each byte kept that way written as \xNN.
QString ShownPath(const QString& path);

// The entry of folder whose name equals name without regard to case: the exact name when it
// exists, else the first match in sorted order. Empty when there is none.
QString FindEntryNoCase(const QString& folder, const QString& name);

// While a FolderListingScope lives (one per job of the worker), FindEntryNoCase lists each folder
// once and answers later lookups in it from that listing: a data folder does not change while it
// is read, and listing it again for each of its thousands of tables would cost the square of their
// number. Scopes nest; the outermost one drops the listings when it ends. Any thread may look up.
class FolderListingScope {
  public:
    FolderListingScope();
    ~FolderListingScope();
    FolderListingScope(const FolderListingScope&) = delete;
    FolderListingScope& operator=(const FolderListingScope&) = delete;
};

// folder + "/" + the real spelling of name (or name itself when nothing matches), so the result
// can be opened when a case-insensitive match exists.
QString ResolveNoCase(const QString& folder, const QString& name);

// Files and Folders leave symbolic links, FIFOs and devices out; Any lists every entry, so that a
// walk can name what it cannot read.
enum class EntryKind { Files, Folders, Both, Any };

// Names (not paths) of the entries of folder, sorted case-insensitively; symbolic links are left
// out. nameFilters are shell patterns matched without regard to case ("*.frm").
QStringList ListFolder(const QString& folder, EntryKind kind, const QStringList& nameFilters = {});

// The type (S_IFREG, S_IFDIR, S_IFLNK, ...) of entry, read from the folder whose path, with its
// closing slash, is base (as PathBytes gives it): a symbolic link is a link, not what it names.
// The directory answers where the file system keeps the type there, so that a walk costs no
// system call per entry; else lstat does. 0 when the entry is gone.
unsigned EntryType(const QByteArray& base, const dirent* entry);

// True when path names an existing folder (stat, no change of current directory).
bool IsFolder(const QString& path);
// True when path names an existing regular file that can be opened for reading.
bool IsReadableFile(const QString& path);

// Why path cannot be read as a file: "permission denied", "it is a FIFO", "it is a device",
// "it is a folder", "it is a symbolic link to nothing", "it is a symbolic link loop", "it is a
// symbolic link to something that is not a file", "it does not exist", or the system's text. Empty
// when path is a regular file (or a link to one) that opens for reading. Never blocks on a FIFO.
QString WhyUnreadable(const QString& path);

// Why folder cannot be listed: "permission denied", "it does not exist", or the system's text.
// Empty when it can.
QString WhyFolderUnreadable(const QString& folder);

// True when folder, its links resolved, is container or lies anywhere below it. Folders are told
// apart by device and inode, never by their text: a second link to a folder, or the same folder
// seen through a bind mount, is that folder, and "/backup/var/lib/mysql" is not inside
// "/var/lib/mysql". False when either does not exist.
bool FolderIsWithin(const QString& folder, const QString& container);

// Where a data file's bytes lie when path is a symbolic link to a regular file; else empty.
QString LinkTarget(const QString& path);

// The target of the symbolic link at path when it is a regular file whose own name is not the
// link's (letter case aside); else empty. A server that keeps a table's data elsewhere links to a
// file of the table's own name.
QString ForeignLinkTarget(const QString& path);

// Where the folder at path lies when path is a symbolic link to one; else empty.
QString FolderLinkTarget(const QString& path);

// Why a symbolic link among the entries of dataFolder is not followed as a database folder: "it is
// a symbolic link to nothing", "it is a symbolic link loop", "it is a symbolic link to something
// that is not a folder", or "it is a symbolic link to the data folder or a folder that holds it"
// (the walk would come back to where it began). Empty when path is no symbolic link, and when it
// is one to another folder.
QString WhyFolderLinkRefused(const QString& path, const QString& dataFolder);

// The size of the file path names (through a link), or -1 when it cannot be told.
qint64 FileSize(const QString& path);

// A name made safe to stand as one file-name component under an output folder: a byte that is no
// part of a UTF-8 character is written as ShownPath writes it, separators, NUL and other control
// characters become "_", and "." or ".." become "_".
QString SafeFileName(const QString& name);

} // namespace platform
