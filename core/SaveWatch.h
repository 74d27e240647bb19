#pragma once
// What a save watches of the chosen folder while it reads it, so that rows of two moments are never
// counted whole. The check that keeps every reading out of a running server's folder judges by a
// look at the processes made as the job began; a server may be started on the folder, or another
// process write to it, after that. So every file the save is let open is kept with its stamp (size,
// times of last modification and change) as it was then. When a table's rows have been read, the
// files opened for them are stamped again, and they and the folder's files a server locks as it
// starts (its system tablespace, MySQL's dictionary, Aria's control file) are asked whether another
// process locks them; where one does, the lock list, which the system shows every user with each
// holder's process id, is read. A table whose file changed while its rows were read, or whose rows
// had been read when another process held a write lock on a file of the folder that it did not hold
// as the job began, is not counted whole. At the save's end every file it read is stamped once
// more, the lock list read and the processes this user may look at looked at anew. Each process
// found is named with a file of the folder in the log and in the completion.
//
// One save at a time: the watch registers itself in theApp while it lives. The files are noted by
// the threads that open them; everything else runs on the save's thread.

#include "platform/HeldFiles.h"
#include "platform/Paths.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class SaveWatch {
public:
    // Watches the save of folder (the chosen data folder) from now on; log takes, on the save's
    // thread, the line that names a process as it is first found.
    SaveWatch(const QString& folder, std::function<void(const QString& line)> log);
    ~SaveWatch();
    SaveWatch(const SaveWatch&) = delete;
    SaveWatch& operator=(const SaveWatch&) = delete;

    // A regular file the save was let open from path, as it was then. Any thread.
    void NoteOpened(const QString& path, const platform::OpenedEntry& opened);
    // The save begins to read a table's rows: what is opened from now on is the table's.
    void BeginTable();
    // The rows of the table begun last have been read: why they are not counted whole (a file
    // opened for them changed since; another process holds a write lock on a file of the folder
    // that it did not hold as the job began, or held one when the last table's rows had been
    // read), or nothing.
    QStringList EndTable();

    // The end of the save: what the completion says of other processes and the folder, after the
    // counts where it warns (a process found, a file changed), last where it only informs (the
    // processes this user could not look at). The lines found now are logged too.
    struct Outcome {
        QString text;
        bool warns = false;
    };
    Outcome Finish();

    // The watch of the save under way, if any, told that a table's rows begin or have been read.
    static void TableBegins();
    static QStringList TableRead();

    // A test's pause: called after each file a save was let open, with its path, on the thread
    // that opened it (none when empty).
    static void SetOpenedHook(std::function<void(const QString& path)> hook);

private:
    struct FileSeen {
        QString path;
        platform::FileStamp stamp;
    };
    // A process found writing the folder: by a write lock on one of its files, or, at the end, by
    // a file of it the process holds open for writing.
    struct Writer {
        qint64 pid = 0;
        QString named;  // as the messages name it
        QString file;
        bool locks = false;
        platform::FileIdentity locked;  // the file its lock is on, as the lock list gives it
        bool atEnd = false;  // first found at the save's end
        bool askedAtEachTable = false;  // its file was asked at each table's end whether it is locked
        // Its lock was in the list when the last table's rows had been read: the next table's
        // rows were read, in part at least, while it held it.
        bool heldAtLastLook = false;
    };
    using LockKey = QPair<qint64, platform::FileIdentity>;

    // Reads the lock list: each process that holds a write lock it did not hold as the job began
    // on a file of the folder is added to m_writers (once), and logged unless atEnd. The writers
    // whose locks are in the list now.
    QSet<qint64> LookAtLocks(bool atEnd);
    // True when another process holds a write lock now on a file of the folder that a server locks
    // as it starts (its system tablespace, MySQL's dictionary, Aria's control file) or on one of
    // tableFiles, as each file says (F_GETLK, which flock's locks do not answer).
    bool AnyLocked(const QStringList& tableFiles);
    // The file of the folder, where lock lies on one: a file the save opened, else a file in the
    // folder or a folder directly in it. The lock as the file says it now.
    std::optional<platform::WriteLock> LockOnFolderFile(const platform::WriteLock& lock, QString* path);
    // The processes this user may look at that hold a file of the folder open for writing, or
    // mapped shared, that they did not as the job began: added to m_writers.
    void LookAtProcesses();
    // The folder and the folders directly in it, listed once.
    const QStringList& Folders();
    // The regular files in them by inode as their directories give it, listed once a save (each
    // folder read once, whatever locks come and go meanwhile); and the folder's files a server
    // locks as it starts into m_lockedAtStart.
    const QHash<quint64, QString>& FolderFiles();
    QString WriterLine(const Writer& writer) const;

    const QString m_folder;
    const std::function<void(const QString&)> m_log;

    QMutex m_mutex;
    QHash<platform::FileIdentity, FileSeen> m_opened;  // guarded: since the last table began or was read, as first opened then
    QHash<quint64, QString> m_pathsByInode;            // guarded: every file the save opened, by inode

    // The save's thread only.
    // Every other file the save opened, as last stamped; not one its name no longer led to when its
    // table's rows had been read (that table names it).
    QHash<platform::FileIdentity, FileSeen> m_stamped;
    QSet<LockKey> m_locksBefore;                        // as the job began
    QSet<QPair<qint64, platform::FileIdentity>> m_heldBefore;
    QSet<LockKey> m_locksLookedAt;  // new locks already looked at
    QList<Writer> m_writers;
    QStringList m_folders;
    bool m_foldersListed = false;
    QStringList m_lockedAtStart;  // the folder's files a server locks as it starts
    qsizetype m_tablesRead = 0;
    QHash<quint64, QString> m_folderFiles;
    bool m_folderFilesListed = false;
};
