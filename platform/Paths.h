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
#include <memory>
#include <optional>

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

// What a reading opened, looked at through its descriptor: what it is now, whatever name led to it.
struct OpenedEntry {
    int fd = -1;
    FileIdentity identity;
    bool folder = false;
    bool regularFile = false;
    qint64 size = 0;
    quint64 links = 0;  // its names (hard links)
    // It is mounted on its own (a bind mount of one file or folder), or the system does not say.
    bool ownMount = false;
    // The mount it was reached through (0: the system does not tell): a mount made or undone over
    // any folder of its path since an earlier open gives another one.
    quint64 mount = 0;
    // Its times of last modification and of last change (nanoseconds since the epoch).
    qint64 modified = 0;
    qint64 changed = 0;
};
// A look at what fd has open (statx); nothing when it cannot be looked at.
std::optional<OpenedEntry> LookAtOpened(int fd);

// What any write to a file changes, whoever makes it: its size and its times of last modification
// and change (which a write, a truncation, a change of its mode or links moves on), with the
// identity of the file its name leads to (another file put in its place has another).
struct FileStamp {
    FileIdentity identity;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp StampOf(const OpenedEntry& opened);
// The stamp of what path names now, links followed; nothing when it cannot be looked at.
std::optional<FileStamp> StampAt(const QString& path);
// Where what fd has open lies now, every link resolved, as the system names it at the moment of
// asking (/proc/self/fd): no name's target is remembered from an earlier open, so a link or folder
// swapped since a name was looked at cannot mislead. Empty when the system cannot tell.
QString RealPathOfOpened(int fd);
// Calls visit with opened itself (at realPath, where it lies now) and then with each folder above
// it, nearest first, each with its identity, until visit returns true; true then. The identities of
// the folders above are looked at anew, or, while a FolderListingScope lives, remembered for that
// real path on the mount opened was reached through: a path with no link left in it changes what
// it leads to only by a mount, which changes that mount.
bool VisitContainers(const OpenedEntry& opened, const QString& realPath,
                     const std::function<bool(const QString& path, const FileIdentity& identity)>& visit);

// A descriptor of what path names (links followed) that only looks at it (O_PATH: no read, no
// wait on a FIFO); closed with the object. fd is -1 when path cannot be reached.
class LookupHandle {
  public:
    explicit LookupHandle(const QString& path);
    ~LookupHandle();
    LookupHandle(const LookupHandle&) = delete;
    LookupHandle& operator=(const LookupHandle&) = delete;
    int fd = -1;
};

// What a server keeps in folder that a reading may reach by another name, by identity, each with
// its path below folder ("shop", "shop/t.ibd"): the folders in it (a data folder's database
// folders), and the file or folder each symbolic link there or in those folders leads to (a
// table's data kept elsewhere), listed under the link's name; with everyFile, also each regular
// file there and in those folders, which costs a look at each. An absolute link is followed below
// root, the root folder, from here, of the process whose folder it is. Remembered while a
// FolderListingScope lives.
QHash<FileIdentity, QString> EntriesBelow(const QString& folder, const QString& root = {}, bool everyFile = false);

// True when folder, its links resolved, is container or lies anywhere below it, told apart by
// identity, never by text. False when either does not exist.
bool FolderIsWithin(const QString& folder, const QString& container);

// A value worked out once for a whole job: while a FolderListingScope lives, what make gave the
// first time for key; outside a scope, what it gives at each call. For what stays put while a job
// reads (what the running servers hold), never for what a name of the chosen folder leads to.
namespace detail {
std::shared_ptr<const void> KeptForJob(const QString& key);
void KeepForJob(const QString& key, std::shared_ptr<const void> value);
} // namespace detail
template <typename T>
std::shared_ptr<const T> RememberedForJob(const QString& key, const std::function<T()>& make)
{
    if (std::shared_ptr<const void> kept = detail::KeptForJob(key))
        return std::static_pointer_cast<const T>(kept);
    auto made = std::make_shared<const T>(make());
    detail::KeepForJob(key, made);
    return made;
}

// Files and folders no reading may touch, whatever leads to them: those of a running server's
// folders, whose pages the server has not all written. The check is the application's (which
// servers run is its knowledge): it judges what a reading opened, not the name it opened: opened
// is what path named when it was opened (null: the check opens path itself when there is anything
// to guard), and it says why it may not be read ("it is used by the MariaDB server with process id
// 4242 (port 3306), which runs from /var/lib/mysql", "it leads into ..., used by ...", "it is
// another name of ..., used by ..."), or nothing.
void SetInUseCheck(std::function<QString(const QString& path, const OpenedEntry* opened)> check);
// Why path may not be read because of that check; opened, when given, is what was opened from
// path and is what is judged. Empty when it may be read.
QString WhyInUse(const QString& path, const OpenedEntry* opened = nullptr);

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
