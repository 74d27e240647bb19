/*
 * Watches the chosen data folder while a save job reads it, to tell whether another process may
 * have changed the files the rows came from. The constructor takes the job-start write locks and
 * held files as the baseline and registers the watch in theApp.m_pSaveWatch. There the static
 * TableBegins and TableRead, and each reading's check through NoteOpened, find it. Each table runs
 * between BeginTable and EndTable: NoteOpened stamps a file on its first open, and EndTable
 * compares the stamps and looks for new write-lock holders only when a lock could matter. Finish
 * restamps everything read, looks once more at locks and at files processes hold open, and returns
 * the warning text; m_opened and m_pathsByInode are guarded by m_mutex because NoteOpened fills
 * them.
 */
#include "core/SaveWatch.h"

#include "core/LumivaultApp.h"
#include "platform/Services.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <atomic>
#include <unistd.h>

namespace {

// One hook shared by all watches, called with each opened path after the open is recorded. set
// mirrors whether hook is non-empty and is written under the mutex.
struct OpenedHook {
    QMutex mutex;
    std::function<void(const QString&)> hook;  // guarded by mutex
    std::atomic<bool> set{false};              // spares every open the mutex while no test pauses
};

// A function-local static, so it is built on first use and shared by every SaveWatch and every
// thread.
OpenedHook& TheOpenedHook()
{
    static OpenedHook hook;
    return hook;
}

// The part after the last slash; a path with no slash is returned whole, since lastIndexOf gives
// -1 and mid then starts at 0.
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Paths as people read them, a few named and the rest counted.
QString NamedFiles(QStringList paths)
{
    // Sorted so the text does not follow hash order; with 13 paths the first 10 are shown,
    // followed by " and 3 more".
    constexpr qsizetype kNamed = 10;
    std::sort(paths.begin(), paths.end());
    QStringList shown;
    for (qsizetype i = 0; i < paths.size() && i < kNamed; ++i)
        shown << platform::ShownPath(paths[i]);
    QString text = shown.join(QStringLiteral(", "));
    if (paths.size() > kNamed)
        text += QStringLiteral(" and %1 more").arg(paths.size() - kNamed);
    return text;
}

} // namespace

// cleanPath drops a trailing slash, so Folders can append "/" + name and FolderFiles can compare
// folder == m_folder. Locks become (pid, file) keys: a lock held at job start is never reported,
// but the same process locking another file is.
SaveWatch::SaveWatch(const QString& folder, std::function<void(const QString&)> log)
    : m_folder(QDir::cleanPath(folder)), m_log(std::move(log))
{
    const CLumivaultApp::ProcessesAtJobStart before = theApp.ProcessesWhenJobBegan();
    for (const platform::WriteLock& lock : before.locks)
        m_locksBefore.insert({lock.pid, lock.identity});
    m_heldBefore = before.held;
    // From here TableBegins, TableRead and each reading's check reach this watch; the destructor
    // clears the pointer, after which those calls do nothing.
    theApp.m_pSaveWatch.store(this);
}

SaveWatch::~SaveWatch()
{
    theApp.m_pSaveWatch.store(nullptr);
}

// An empty hook clears the flag, so opens stop taking the hook's mutex.
void SaveWatch::SetOpenedHook(std::function<void(const QString&)> hook)
{
    OpenedHook& opened = TheOpenedHook();
    const QMutexLocker lock(&opened.mutex);
    opened.set = bool(hook);
    opened.hook = std::move(hook);
}

void SaveWatch::TableBegins()
{
    // Does nothing when no watch is registered.
    if (SaveWatch* watch = theApp.m_pSaveWatch.load())
        watch->BeginTable();
}

QStringList SaveWatch::TableRead()
{
    SaveWatch* watch = theApp.m_pSaveWatch.load();
    // Callers outside a save get no reasons.
    return watch ? watch->EndTable() : QStringList();
}

void SaveWatch::NoteOpened(const QString& path, const platform::OpenedEntry& opened)
{
    {
        // Keyed by file identity, so two names of one file share the first stamp. m_pathsByInode
        // keeps the latest name per inode, which later names a lock or held file on that inode.
        const QMutexLocker lock(&m_mutex);
        // The stamp of its first open since the table began: a change after it is a change while read.
        if (!m_opened.contains(opened.identity))
            m_opened.insert(opened.identity, {path, platform::StampOf(opened)});
        m_pathsByInode.insert(opened.identity.inode, path);
    }
    OpenedHook& hook = TheOpenedHook();
    if (!hook.set.load(std::memory_order_relaxed))
        return;
    // Copied under the hook's mutex and run after releasing it, so a hook that blocks does not
    // hold up SetOpenedHook or other opens.
    std::function<void(const QString&)> pause;
    {
        const QMutexLocker lock(&hook.mutex);
        pause = hook.hook;
    }
    if (pause)
        pause(path);
}

void SaveWatch::BeginTable()
{
    // What was opened before the table began (the text of a view, a trigger) is stamped again at
    // the end of the save.
    const QMutexLocker lock(&m_mutex);
    // An identity already in m_stamped keeps its earlier stamp, so Finish measures change from the
    // first time the file was read.
    for (auto it = m_opened.cbegin(); it != m_opened.cend(); ++it)
        if (!m_stamped.contains(it.key()))
            m_stamped.insert(it.key(), it.value());
    m_opened.clear();
}

// Returns why the rows just read may not be whole; the list is empty when nothing speaks against
// them. The opened files are swapped out under the lock so that stamping, which goes to the disk,
// runs without holding it.
QStringList SaveWatch::EndTable()
{
    ++m_tablesRead;
    QHash<platform::FileIdentity, FileSeen> opened;
    {
        const QMutexLocker lock(&m_mutex);
        opened.swap(m_opened);
    }
    QStringList changed;
    QStringList read;
    for (auto it = opened.cbegin(); it != opened.cend(); ++it) {
        const std::optional<platform::FileStamp> now = platform::StampAt(it->path);
        // A file no longer found at its path counts as changed, as does one whose stamp differs.
        if (!now || *now != it->stamp)
            changed << it->path;
        // One gone from its name is named here: the save's end cannot tell when it changed.
        if (now)
            m_stamped.insert(it.key(), {it->path, *now});
        else
            m_stamped.remove(it.key());
        read << it->path;
    }
    QStringList reasons;
    if (!changed.isEmpty())
        reasons << QStringLiteral("%1 changed while its rows were read: they may be of before and after the change").arg(NamedFiles(changed));
    // Reading the lock list costs the kernel's walk of every lock of the machine: it is read only
    // when one of the folder's files a server locks as it starts, or of the table's, is locked now,
    // or when a process found held its lock at the last look.
    const bool heldBefore = std::any_of(m_writers.cbegin(), m_writers.cend(), [](const Writer& w) { return w.heldAtLastLook; });
    // With no writer holding a lock at the last look and no watched file locked now, the lock list
    // is skipped and holding stays empty.
    const QSet<qint64> holding = heldBefore || AnyLocked(read) ? LookAtLocks(false) : QSet<qint64>();
    for (Writer& writer : m_writers) {
        if (!writer.locks)
            continue;
        const bool holds = holding.contains(writer.pid);
        // A writer that held its lock at the last look but no longer does still marks this table,
        // since it may have held the lock while these rows were read.
        if (holds || writer.heldAtLastLook)
            reasons << QStringLiteral("its rows were read while %1 held a write lock on %2, which it did not as the save began: a "
                                      "server may have written to the chosen folder meanwhile")
                           .arg(writer.named, platform::ShownPath(writer.file));
        writer.heldAtLastLook = holds;
    }
    return reasons;
}

// Returns the processes now holding a write lock on a watched file that they did not hold at job
// start, and records each new one as a Writer. atEnd marks writers found by Finish: WriterLine
// words them differently and they are not logged here.
QSet<qint64> SaveWatch::LookAtLocks(bool atEnd)
{
    QSet<qint64> holding;
    if (m_folder.isEmpty())
        return holding;
    const qint64 self = ::getpid();
    QHash<qint64, std::pair<platform::WriteLock, QString>> found;  // the file each new holder is named with
    for (const platform::WriteLock& listed : platform::WriteLocksNow()) {
        const LockKey key{listed.pid, listed.identity};
        // The save's own locks and those held as the job began are never news.
        if (listed.pid == self || m_locksBefore.contains(key))
            continue;
        const auto known = std::find_if(m_writers.cbegin(), m_writers.cend(),
                                        [&](const Writer& w) { return w.locks && w.pid == listed.pid && w.locked == listed.identity; });
        // A lock already tied to a writer only counts that process as holding; the file needs no
        // second look.
        if (known != m_writers.cend()) {
            holding.insert(listed.pid);
            continue;
        }
        // A lock on a file elsewhere is looked at once; one of a process found already adds nothing.
        if (m_locksLookedAt.contains(key))
            continue;
        m_locksLookedAt.insert(key);
        QString path;
        const std::optional<platform::WriteLock> lock = LockOnFolderFile(listed, &path);
        if (!lock)
            continue;
        // Of several locked folder files of one process, the one with the lowest ServerFileRank
        // names it.
        const auto better = found.constFind(listed.pid);
        if (better == found.cend() || platform::ServerFileRank(FileNameOf(path)) < platform::ServerFileRank(FileNameOf(better->second)))
            found.insert(listed.pid, {listed, path});
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        holding.insert(it.key());
        // A process that already has a lock writer gets no second one, though it still counts as
        // holding.
        if (std::any_of(m_writers.cbegin(), m_writers.cend(), [&](const Writer& w) { return w.locks && w.pid == it.key(); }))
            continue;
        Writer writer;
        writer.pid = it.key();
        writer.named = theApp.ProcessNamed(writer.pid, platform::CommandNameOf(writer.pid));
        writer.file = it->second;
        writer.locks = true;
        writer.locked = it->first.identity;
        writer.atEnd = atEnd;
        // Each table's end asked the files a server locks as it starts whether one locks them
        // (F_GETLK, which does not answer for flock's locks).
        writer.askedAtEachTable = !it->first.flock && m_lockedAtStart.contains(it->second);
        m_writers << writer;
        if (!atEnd && m_log)
            m_log(QStringLiteral("While this save read the chosen folder, %1 began to hold a write lock on %2: the tables whose rows are "
                                 "read while it holds it are not counted whole.")
                      .arg(writer.named, platform::ShownPath(writer.file)));
    }
    return holding;
}

// True when a file of m_lockedAtStart or of tableFiles has a write-lock holder now; an empty
// answer counts as unlocked through value_or(-1). FolderFiles runs first because it fills
// m_lockedAtStart.
bool SaveWatch::AnyLocked(const QStringList& tableFiles)
{
    FolderFiles();
    const auto locked = [](const QString& path) { return platform::WriteLockHolder(path).value_or(-1) >= 0; };
    return std::any_of(m_lockedAtStart.cbegin(), m_lockedAtStart.cend(), locked) || std::any_of(tableFiles.cbegin(), tableFiles.cend(), locked);
}

// Tries the name the save opened for that inode, then the folder listing's name. The first
// candidate the lock is confirmed on goes to *path and its lock is returned; otherwise nothing.
std::optional<platform::WriteLock> SaveWatch::LockOnFolderFile(const platform::WriteLock& lock, QString* path)
{
    const platform::LockedFiles locked({lock});
    QString opened;
    {
        const QMutexLocker guard(&m_mutex);
        opened = m_pathsByInode.value(lock.identity.inode);
    }
    // The lock list gives the file system's device, which a stat may give otherwise: the file
    // itself says whether it is locked, and by whom.
    for (const QString& candidate : {opened, FolderFiles().value(lock.identity.inode)})
        if (!candidate.isEmpty())
            if (std::optional<platform::WriteLock> now = locked.On(candidate, platform::IdentityOf(candidate))) {
                *path = candidate;
                return now;
            }
    return std::nullopt;
}

// Listed once per watch and kept, so a file created later is missing from it. Keyed by inode
// alone; the callers confirm the full identity before trusting a match.
const QHash<quint64, QString>& SaveWatch::FolderFiles()
{
    if (m_folderFilesListed)
        return m_folderFiles;
    m_folderFilesListed = true;
    // The directories' inodes: no file is looked at until a lock names its inode.
    for (const QString& folder : Folders()) {
        const QByteArray native = platform::PathBytes(folder) + '/';
        DIR* dir = platform::OpenFolder(native);
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const unsigned type = platform::EntryType(native, entry);
            if (!S_ISREG(type))
                continue;
            const QString name = platform::PathText(entry->d_name);
            const QString path = folder + QLatin1Char('/') + name;
            m_folderFiles.insert(quint64(entry->d_ino), path);
            // Only the chosen folder's own server data files up to kServerFileRankKnown count as
            // files a server locks as it starts; subfolders add none.
            if (folder == m_folder && platform::IsServerDataFileName(name) && platform::ServerFileRank(name) <= platform::kServerFileRankKnown)
                m_lockedAtStart << path;
        }
        ::closedir(dir);
    }
    return m_folderFiles;
}

const QStringList& SaveWatch::Folders()
{
    // The chosen folder and its direct subfolders, one level deep. The destination is left out
    // only when its identity is known.
    if (!m_foldersListed) {
        m_foldersListed = true;
        m_folders << m_folder;
        // The save's own folder may lie in the chosen one: what it writes there is no other process's.
        const platform::FileIdentity destination = platform::IdentityOf(theApp.m_strDestFolder);
        for (const QString& name : platform::ListFolder(m_folder, platform::EntryKind::Folders)) {
            const QString folder = m_folder + QLatin1Char('/') + name;
            if (!destination.Known() || platform::IdentityOf(folder) != destination)
                m_folders << folder;
        }
    }
    return m_folders;
}

// Adds a lock-free writer for each process that now holds a watched file open for writing or
// mapped shared and did not hold it as the job began. A file counts when the save's name for its
// inode is that same file, or when the process's own path lies directly in a watched folder.
void SaveWatch::LookAtProcesses()
{
    if (m_folder.isEmpty())
        return;
    QSet<platform::FileIdentity> folders;
    for (const QString& folder : Folders())
        folders.insert(platform::IdentityOf(folder));
    const QHash<quint64, QString>& listed = FolderFiles();
    QHash<quint64, QString> byInode;
    {
        const QMutexLocker lock(&m_mutex);
        byInode = m_pathsByInode;
    }
    // Looked at anew: a look shared between jobs may be a second old.
    const platform::HeldFiles held = platform::FilesHeldByProcesses(platform::ProcessTableRoot(), platform::Services::ScriptedProcessIds());
    for (const platform::HeldByProcess& process : held.processes) {
        QString file;
        for (const platform::HeldFile& heldFile : process.files) {
            if (m_heldBefore.contains({process.pid, heldFile.identity}))
                continue;
            const QString here = platform::HeldFileHere(process, heldFile);
            QString read = byInode.value(heldFile.identity.inode);
            if (read.isEmpty())
                read = listed.value(heldFile.identity.inode);
            // An inode alone can match a file on another device, so the save's name must also
            // carry the held file's identity; failing that, the process's own path is judged by
            // its folder.
            const bool ours = (!read.isEmpty() && platform::IdentityOf(read) == heldFile.identity)
                || folders.contains(platform::IdentityOf(QFileInfo(here).path()));
            // Of several files, the lowest ServerFileRank names the process, under the save's own
            // name when it has one.
            if (ours && (file.isEmpty() || platform::ServerFileRank(FileNameOf(here)) < platform::ServerFileRank(FileNameOf(file))))
                file = read.isEmpty() ? here : read;
        }
        // A process already recorded, by a lock or otherwise, is not added again.
        if (file.isEmpty() || std::any_of(m_writers.cbegin(), m_writers.cend(), [&](const Writer& w) { return w.pid == process.pid; }))
            continue;
        Writer writer;
        writer.pid = process.pid;
        writer.named = theApp.ProcessNamed(process.pid, process.name);
        writer.file = file;
        writer.atEnd = true;
        m_writers << writer;
    }
}

// Chooses among five wordings. A writer without a lock held a file open; the others are a lock
// found at the end with no table read, a lock found at the end on a file checked at each table's
// end, any other lock found at the end, and a lock found while tables were read.
QString SaveWatch::WriterLine(const Writer& writer) const
{
    const QString file = platform::ShownPath(writer.file);
    if (!writer.locks)
        return QStringLiteral("When this save ended, %1 held %2 open for writing, which it did not as the save began; when it began to "
                              "cannot be told, so only the tables whose files changed while their rows were read are not counted whole.")
            .arg(writer.named, file);
    if (writer.atEnd && m_tablesRead == 0)
        return QStringLiteral("When this save ended, %1 held a write lock on %2, which it did not as the save began.").arg(writer.named, file);
    if (writer.atEnd && writer.askedAtEachTable)
        return QStringLiteral("When this save ended, %1 held a write lock on %2, which it did not when any table's rows had been read.")
            .arg(writer.named, file);
    if (writer.atEnd)
        return QStringLiteral("When this save ended, %1 held a write lock on %2, which it did not as the save began; whether it held it "
                              "while the tables' rows were read cannot be told, so only the tables whose files changed while their rows "
                              "were read are not counted whole.")
            .arg(writer.named, file);
    return QStringLiteral("While this save read the chosen folder, %1 began to hold a write lock on %2: the tables whose rows were "
                          "read while it held it are not counted whole.")
        .arg(writer.named, file);
}

SaveWatch::Outcome SaveWatch::Finish()
{
    // Writers found earlier were logged when LookAtLocks found them, so only those added from
    // index before on are logged below.
    BeginTable();  // what was opened since the last table's rows, stamped with the rest
    QStringList changed;
    // Every file read is stamped again and compared with the stamp from its table's end or its
    // first open. A view's text read before any table is compared with its first open.
    for (auto it = m_stamped.cbegin(); it != m_stamped.cend(); ++it) {
        const std::optional<platform::FileStamp> now = platform::StampAt(it->path);
        if (!now || *now != it->stamp)
            changed << it->path;
    }
    const qsizetype before = m_writers.size();
    LookAtLocks(true);
    LookAtProcesses();
    QStringList lines;
    for (qsizetype i = 0; i < m_writers.size(); ++i) {
        lines << WriterLine(m_writers[i]);
        if (i >= before && m_log)
            m_log(lines.last());
    }
    if (!changed.isEmpty()) {
        lines << QStringLiteral("These files of the chosen folder changed during this save, after what it took from them had been "
                                "read: %1.")
                     .arg(NamedFiles(changed));
        if (m_log)
            m_log(lines.last());
    }
    Outcome out;
    // warns is taken before the unseen-process line is added, so that line alone never makes the
    // save warn; its ending depends on whether anything above was reported.
    out.warns = !lines.isEmpty();
    if (const QString unseen = theApp.UnseenProcessesOf(m_folder); !unseen.isEmpty())
        lines << unseen
                + (out.warns ? QStringLiteral(": whether one of them writes to the chosen folder, beside what is named above, is not known.")
                             : QStringLiteral(": none of them held a write lock on the chosen folder's files that a server locks as it "
                                              "starts, nor on a table's files, when the table's rows had been read, nor on any file of "
                                              "the folder as the save ended; whether one of them writes to the chosen folder is not "
                                              "known."));
    out.text = lines.join(QLatin1Char('\n'));
    return out;
}
