#pragma once
// What the processes of this machine hold, as the system tells it: the files each holds open for
// writing or has mapped shared (/proc/<pid>/fd with fdinfo's flags, /proc/<pid>/maps),
// and the layers of the union mounts (overlayfs) a file may be seen through. A server's files are
// known by these, whatever options, names or mount namespaces led it to them.

#include "platform/Paths.h"

#include <QByteArray>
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

struct HeldFiles {
    QList<HeldByProcess> processes;  // those that hold any file so
    // Processes whose files this user may not look at: what they hold is unknown.
    QList<qint64> unseen;
};

// Every process of procRoot but this one (with only, those it lists), with what it holds. Without
// the right to look at a process's descriptors it is counted in unseen, never taken to hold nothing.
HeldFiles FilesHeldByProcesses(const QString& procRoot = QStringLiteral("/proc"), const std::optional<QSet<qint64>>& only = std::nullopt);

// What FilesHeldByProcesses gives for this machine, looked at anew unless it was looked at less
// than a second ago (with the same only).
std::shared_ptr<const HeldFiles> RecentlyHeldFiles(const std::optional<QSet<qint64>>& only = std::nullopt);

// True when name (a file name, no folder) is that of a file a server keeps its data in.
bool IsServerDataFileName(const QString& name);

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

// For what was opened at realPath on a union mount (OpenedEntry::mount), the path that shows it in
// each of the mount's layers, the upper first: where it lies in that layer, or, where no entry of
// that name is there, the nearest folder of the layer above that name. Empty when the mount is no
// union. The mounts are read once a job (while a FolderListingScope lives) and again when a mount
// unknown to them is met.
QStringList UnionLayerPaths(const OpenedEntry& opened, const QString& realPath);
// True when opened was reached through a union mount (read as UnionLayerPaths reads them).
bool OnUnionMount(const OpenedEntry& opened);

} // namespace platform
