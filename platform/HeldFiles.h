#pragma once
// What the processes of this machine hold, as the system tells it: the files each holds open for
// writing or has mapped shared (/proc/<pid>/fd with fdinfo's flags, /proc/<pid>/maps), the write
// locks every process holds (/proc/locks, which every user may read), and the layers of the union
// mounts (overlayfs) a file may be seen through. A server's files are known by these, whatever
// options, names or mount namespaces led it to them, and whoever runs the program: a server locks
// the files it alone may write (InnoDB its system tablespace, and MySQL every tablespace and undo
// file too; Aria its control file), and the kernel names the lock's process to every user.

#include "platform/Paths.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {

// A file a process holds open for writing or has mapped shared (what a private mapping changes
// never reaches the file).
struct HeldFile {
    FileIdentity identity;
    QString path;  // as the process's own tree names it
};

struct HeldByProcess {
    qint64 pid = 0;
    QString name;  // its command name (comm)
    // Paths that lead from here to its root and working folders (through its own mount namespace),
    // and the working folder as it names it.
    QString rootHere;
    QString workingFolderHere;
    QString workingFolder;
    QList<HeldFile> files;
    // It holds a file of a server's data for writing (an InnoDB tablespace, log or undo file, a
    // MyISAM or Aria file): the folders of those files and its working folder are a server's.
    bool holdsServerData = false;
};
// A path that leads from here to file, which process holds: its name for the file where that leads
// to it from here too, else through the process's own tree.
QString HeldFileHere(const HeldByProcess& process, const HeldFile& file);

// A write lock a process holds on a file (fcntl's, or flock's on the whole file).
struct WriteLock {
    qint64 pid = 0;  // its holder; 0 when the system does not say (a lock of an open file description)
    // The file: the device as the lock list gives it (its file system's, which a stat may give
    // otherwise, as on a btrfs subvolume), and the inode.
    FileIdentity identity;
    bool flock = false;  // taken with flock(), which F_GETLK does not report
    QString holder;      // the holder's command name (comm), empty when it cannot be read
};
// The write locks a lock list (/proc/locks) names as held; those waited for are left out.
QList<WriteLock> WriteLocksOf(const QByteArray& locks);

// The write locks the process table's lock list names now, this process's among them, without
// their holders' command names (a read each): one read of the list.
QList<WriteLock> WriteLocksNow();
// The command name (comm) of process pid of the process table; empty when it cannot be read.
QString CommandNameOf(qint64 pid);

// Who holds a write lock on the file at path now, asked of the file itself (F_GETLK, which no
// lock of this process answers): the holder's process id, 0 when the system does not give it (a
// lock of an open file description, or of a process this one cannot see), -1 when no write lock
// is held. Nothing when the file cannot be opened to ask.
std::optional<qint64> WriteLockHolder(const QString& path);

// The write locks other processes hold, by inode, to be matched with the files a reading reaches.
class LockedFiles {
public:
    LockedFiles() = default;
    explicit LockedFiles(const QList<WriteLock>& locks);
    bool IsEmpty() const { return m_byInode.isEmpty(); }
    // True when a lock of the list is on a file of that inode (of any device).
    bool MayLock(quint64 inode) const { return m_byInode.contains(inode); }
    // The lock another process holds now on the file at path whose identity is file: asked of the
    // file itself where it opens, else matched with the list by device and inode.
    std::optional<WriteLock> On(const QString& path, const FileIdentity& file) const;
    // A file directly in folder, named as a server's data file, on which another process holds a
    // write lock now (On), with the lock; its path in *path. A folder is listed only when it
    // holds an entry of a locked inode.
    std::optional<WriteLock> ServerFileIn(const QString& folder, QString* path) const;

private:
    QHash<quint64, QList<WriteLock>> m_byInode;
};

struct HeldFiles {
    QList<HeldByProcess> processes;  // those that hold any file so
    // Processes whose files this user may not look at: what they hold is unknown.
    QList<qint64> unseen;
    // The write locks held by processes other than this one.
    QList<WriteLock> locks;
    // The system hides other users' processes from this one (/proc mounted with hidepid=2, or
    // invisible or ptraceable): they are not listed, so not counted in unseen; only those that
    // hold a write lock are, by the process id the lock list gives.
    bool othersHidden = false;
};

// Every process of procRoot but this one (with only, those it lists), with what it holds. Without
// the right to look at a process's descriptors it is counted in unseen, never taken to hold nothing.
HeldFiles FilesHeldByProcesses(const QString& procRoot = QStringLiteral("/proc"), const std::optional<QSet<qint64>>& only = std::nullopt);
// What process pid of procRoot holds so now; nothing when it holds nothing or may not be looked at.
std::optional<HeldByProcess> FilesHeldByProcess(const QString& procRoot, qint64 pid);

// What FilesHeldByProcesses gives for the process table (ProcessTableRoot), looked at anew unless
// it was looked at less than a second ago (with the same only).
std::shared_ptr<const HeldFiles> RecentlyHeldFiles(const std::optional<QSet<qint64>>& only = std::nullopt);

// The process table looked at: /proc, or the laid-out one a test sets (empty: /proc again).
QString ProcessTableRoot();
void SetProcessTableRoot(const QString& root);

// True when a mountinfo text mounts the process table at procRoot with an option that hides
// other users' processes from their listing (hidepid=2, invisible, 4 or ptraceable), and this
// process is neither root nor of the group the option lets see them (gid=).
bool OthersHiddenBy(const QByteArray& mountinfo, const QString& procRoot);

// True when name (a file name, no folder) is that of a file a server keeps its data in.
bool IsServerDataFileName(const QString& name);
// Of a server's files, the order in which a message names one: the files users know first (the
// system tablespace, MySQL's dictionary, Aria's control file), then the rest; lower first.
int ServerFileRank(const QString& name);
// The rank of the last of those files users know first: every server locks the one of them it keeps
// as it starts.
inline constexpr int kServerFileRankKnown = 2;
// True when folder or a folder directly in it holds a file so named.
bool HoldsServerDataFiles(const QString& folder);

// True when the open flags of an fdinfo text ("flags:\t0100002") let the file be written.
bool FdInfoWrites(const QByteArray& fdinfo);

// A union mount (overlayfs): the folders whose entries it shows, the upper (written) layer first.
struct UnionMount {
    quint64 id = 0;
    QString mountPoint;  // where it is mounted, as this thread's mount namespace names it
    QString root;        // the folder of the union shown there ("/" unless a folder of it is bound)
    QStringList layers;
};
// The union mounts of a mountinfo text (/proc/<pid>/mountinfo).
QList<UnionMount> UnionMountsOf(const QByteArray& mountinfo);

// A mount of a mountinfo text: its file system's device (as major:minor gives it), the folder of
// that file system it shows (its root: "/" unless a folder of it is bound) and where.
struct MountEntry {
    quint64 id = 0;
    quint64 device = 0;
    QString root;
    QString mountPoint;
};
// The mounts of a mountinfo text, in its order (the later of two on one point is the one seen).
QList<MountEntry> MountsOf(const QByteArray& mountinfo);

// For what lies at realPath on the mount of id mount when that mount shows a folder of its file
// system (a bind mount), the paths that show it through the other mounts of that file system
// that show the folders above that folder, those that show more first: where the mount table
// says it lies. Empty when no mount does.
QStringList WiderMountPaths(const QList<MountEntry>& mounts, quint64 mount, const QString& realPath);
// For what was opened at realPath through a bind mount of a folder, the first of WiderMountPaths,
// read from this thread's mount table, that leads to the same file or folder: the folder it mounts
// is judged as what it is, with the folders above it. Empty when there is none. The mounts are
// read as UnionLayerPaths reads them.
QString BoundSourcePath(const OpenedEntry& opened, const QString& realPath);

// For what was opened at realPath on a union mount (OpenedEntry::mount), the path that shows it in
// each of the mount's layers, the upper first: where it lies in that layer, or, where no entry of
// that name is there, the nearest folder of the layer above that name. Empty when the mount is no
// union. The mounts are read once a job (while a FolderListingScope lives) and again when a mount
// unknown to them is met.
QStringList UnionLayerPaths(const OpenedEntry& opened, const QString& realPath);
// True when opened was reached through a union mount (read as UnionLayerPaths reads them).
bool OnUnionMount(const OpenedEntry& opened);

} // namespace platform
