#pragma once
// File-name helpers for the data folder. Windows names are case-insensitive and Linux names are
// not, so a path the design expects to exist is looked up without regard to case within its
// folder. Folder walks sort by name without regard to case, never follow symbolic links and never
// change the current directory.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

#include <dirent.h>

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
// True when path names an existing regular file that can be opened for reading, and may be read
// (WhyInUse is empty).
bool IsReadableFile(const QString& path);

// Why path cannot be read as a file: what WhyInUse says, "permission denied", "it is a FIFO", "it
// is a device", "it is a folder", "it is a symbolic link to nothing", "it is a symbolic link loop",
// "it is a symbolic link to something that is not a file", "it does not exist", or the system's
// text. Empty when path is a regular file (or a link to one) that opens for reading. Never blocks
// on a FIFO.
QString WhyUnreadable(const QString& path);

// Why folder cannot be read: what WhyInUse says, "permission denied", "it does not exist", or the
// system's text. Empty when it can.
QString WhyFolderUnreadable(const QString& folder);

// What tells files and folders apart whatever names them: device and inode. A second link to a
// folder, the same folder seen through a bind mount, or through a process's own mount namespace
// (/proc/<pid>/cwd), is that folder; "/backup/var/lib/mysql" is not "/var/lib/mysql".
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool Known() const { return device != 0 || inode != 0; }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    friend size_t qHash(const FileIdentity& id, size_t seed = 0) { return qHashMulti(seed, id.device, id.inode); }
};
// The identity of what path names, links followed; unknown when it cannot be looked at.
FileIdentity IdentityOf(const QString& path);
// The identity of the regular file path names (links followed) when the file has more than one
// name, as every file of a copy made with hard links (cp -al) has; unknown otherwise.
FileIdentity IdentityOfLinkedFile(const QString& path);
// The regular files with more than one name in folder and in the folders right below it, where a
// data folder keeps its tables and its logs: each identity with its path below folder
// ("shop/t.ibd"). Remembered while a FolderListingScope lives.
QHash<FileIdentity, QString> LinkedFilesBelow(const QString& folder);

// Of path itself and the folders above its real path (every link resolved), nearest first, the
// first whose identity is one of folders: its index in folders, and in *here the path that names
// it on this side. -1 when none is, or path does not exist.
qsizetype FirstContainer(const QString& path, const QList<FileIdentity>& folders, QString* here = nullptr);

// True when folder, its links resolved, is container or lies anywhere below it, told apart by
// identity, never by text. False when either does not exist.
bool FolderIsWithin(const QString& folder, const QString& container);

// Files and folders no reading may touch, whatever leads to them: those of a running server's data
// folder, whose pages the server has not all written. The check is the application's (which
// servers run is its knowledge): given a path, it says whose folder holds it ("used by the MariaDB
// server with process id 4242 (port 3306), which runs from /var/lib/mysql"), or nothing.
void SetInUseCheck(std::function<QString(const QString& path)> check);
// Why path may not be read because of that check: "it is used by ..." or, when links lead
// elsewhere, "it leads into <where they lead>, used by ...". Empty when it may be read.
QString WhyInUse(const QString& path);

// How many times a folder's entries have been read by the walks and listings of this file and of
// the engine's walk: the work a walk does, told without timing it.
quint64 FolderReads();
// opendir, counted in FolderReads.
DIR* OpenFolder(const QByteArray& native);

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
