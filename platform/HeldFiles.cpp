#include "platform/HeldFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// The whole of a small file of /proc (its size reads as 0), or nothing when it cannot be read.
std::optional<QByteArray> ReadProcFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray out;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

QByteArray LinkText(const QByteArray& path)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

// A file whose last name is gone is still held; its name is the one it had.
QByteArray WithoutDeletedMark(QByteArray path)
{
    constexpr char kDeleted[] = " (deleted)";
    if (path.endsWith(kDeleted))
        path.chop(int(sizeof kDeleted) - 1);
    return path;
}

// The command name (comm) of the process whose folder in the process table is process (with its
// "/"); empty when it cannot be read.
QString CommandName(const QByteArray& process)
{
    return QString::fromLocal8Bit(ReadProcFile(process + "comm").value_or(QByteArray()).trimmed());
}

QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// The files of pid's maps mapped shared or writable, added to *files unless seen.
void AddMappedFiles(const QByteArray& process, const QByteArray& rootHere, QSet<FileIdentity>* seen, QList<HeldFile>* files)
{
    const std::optional<QByteArray> maps = ReadProcFile(process + "maps");
    if (!maps)
        return;
    for (const QByteArray& line : maps->split('\n')) {
        // address perms offset major:minor inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1].size() < 4 || !fields[5].startsWith('/'))
            continue;
        if (fields[1][3] != 's')
            continue;  // a private mapping (a library's code and data) writes nothing back
        const quint64 inode = fields[4].toULongLong();
        const QList<QByteArray> device = fields[3].split(':');
        if (inode == 0 || device.size() != 2)
            continue;
        // The path is the rest of the line: a name may hold blanks.
        const QByteArray path = WithoutDeletedMark(line.mid(line.indexOf(" /") + 1).trimmed());
        FileIdentity identity{quint64(makedev(device[0].toUInt(nullptr, 16), device[1].toUInt(nullptr, 16))), inode};
        // The file system's own device where the file is still there (maps gives the super block's).
        struct stat st {};
        if (::stat((rootHere + path).constData(), &st) == 0 && quint64(st.st_ino) == inode)
            identity = {quint64(st.st_dev), quint64(st.st_ino)};
        if (!seen->contains(identity)) {
            seen->insert(identity);
            files->append({identity, PathText(path)});
        }
    }
}

} // namespace

bool FdInfoWrites(const QByteArray& fdinfo)
{
    for (const QByteArray& line : fdinfo.split('\n')) {
        if (!line.startsWith("flags:"))
            continue;
        bool ok = false;
        const uint flags = line.mid(6).trimmed().toUInt(&ok, 8);
        return ok && (flags & O_ACCMODE) != O_RDONLY;
    }
    return false;
}

bool IsServerDataFileName(const QString& name)
{
    // InnoDB's system, redo, doublewrite, undo and temporary files and tablespaces; MyISAM's and Aria's files.
    static const QRegularExpression data(
        QStringLiteral("^(ibdata[0-9]+|ib_logfile[0-9]+|#ib_redo[0-9]+(_tmp)?|#ib_[0-9]+_[0-9]+\\.dblwr|ibtmp[0-9]+|undo_?[0-9]+|aria_log\\.[0-9]+|aria_log_control"
                       "|.*\\.(ibd|ibu|ibt|myd|myi|mad|mai))$"),
        QRegularExpression::CaseInsensitiveOption);
    return data.match(name).hasMatch();
}

int ServerFileRank(const QString& name)
{
    return name.startsWith(QLatin1String("ibdata"), Qt::CaseInsensitive)                ? 0
        : name.compare(QLatin1String("mysql.ibd"), Qt::CaseInsensitive) == 0        ? 1
        : name.compare(QLatin1String("aria_log_control"), Qt::CaseInsensitive) == 0 ? kServerFileRankKnown
                                                                                    : kServerFileRankKnown + 1;
}

bool HoldsServerDataFiles(const QString& folder)
{
    const auto holds = [](const QString& at) {
        const QStringList files = ListFolder(at, EntryKind::Files);
        return std::any_of(files.cbegin(), files.cend(), IsServerDataFileName);
    };
    if (holds(folder))
        return true;
    const QStringList folders = ListFolder(folder, EntryKind::Folders);
    return std::any_of(folders.cbegin(), folders.cend(), [&](const QString& name) { return holds(folder + QLatin1Char('/') + name); });
}

namespace {

// What the process whose folder in the process table is process (with its "/") holds: nothing
// when it holds nothing so. *unseen is set when it may not be looked at; a process that ended
// since the listing holds nothing.
std::optional<HeldByProcess> LookAtProcess(qint64 pid, const QByteArray& process, bool* unseen)
{
    *unseen = false;
    DIR* fds = ::opendir((process + "fd").constData());
    if (!fds) {
        *unseen = errno != ENOENT && errno != ESRCH;
        return std::nullopt;
    }
    HeldByProcess held;
    held.pid = pid;
    held.rootHere = PathText(process + "root");
    held.workingFolderHere = PathText(process + "cwd");
    const QByteArray rootHere = LinkText(process + "root") == "/" ? QByteArray() : process + "root";
    QSet<FileIdentity> seen;
    while (const dirent* fd = ::readdir(fds)) {
        if (fd->d_name[0] == '.')
            continue;
        const QByteArray link = process + "fd/" + fd->d_name;
        // The link's own mode has the write bit of a descriptor open for writing: most are
        // left with that one look, and fdinfo's flags tell the rest.
        struct stat st {};
        if (::lstat(link.constData(), &st) != 0 || !(st.st_mode & S_IWUSR))
            continue;
        const QByteArray target = LinkText(link);
        // Sockets, pipes and anonymous files are no file of a folder.
        if (!target.startsWith('/'))
            continue;
        const std::optional<QByteArray> info = ReadProcFile(process + "fdinfo/" + fd->d_name);
        if (!info || !FdInfoWrites(*info) || ::stat(link.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const FileIdentity identity{quint64(st.st_dev), quint64(st.st_ino)};
        if (!seen.contains(identity)) {
            seen.insert(identity);
            held.files.append({identity, PathText(WithoutDeletedMark(target))});
        }
    }
    ::closedir(fds);
    AddMappedFiles(process, rootHere, &seen, &held.files);
    if (held.files.isEmpty())
        return std::nullopt;
    held.name = CommandName(process);
    held.workingFolder = PathText(LinkText(process + "cwd"));
    held.holdsServerData = std::any_of(held.files.begin(), held.files.end(),
                                       [](const HeldFile& file) { return IsServerDataFileName(FileNameOf(file.path)); });
    return held;
}

} // namespace

QString HeldFileHere(const HeldByProcess& process, const HeldFile& file)
{
    return IdentityOf(file.path) == file.identity ? file.path : process.rootHere + file.path;
}

HeldFiles FilesHeldByProcesses(const QString& procRoot, const std::optional<QSet<qint64>>& only)
{
    HeldFiles out;
    const QByteArray proc = PathBytes(procRoot) + '/';
    DIR* dir = ::opendir(proc.constData());
    if (!dir)
        return out;
    const qint64 self = ::getpid();
    QSet<qint64> listed;
    while (const dirent* entry = ::readdir(dir)) {
        bool numeric = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&numeric);
        if (!numeric)
            continue;
        listed.insert(pid);
        if (pid == self || (only && !only->contains(pid)))
            continue;
        bool unseen = false;
        if (std::optional<HeldByProcess> held = LookAtProcess(pid, proc + entry->d_name + '/', &unseen))
            out.processes << *held;
        else if (unseen)
            out.unseen << pid;
    }
    ::closedir(dir);
    // Root sees every process whatever the mount says: its look spares reading the mounts.
    out.othersHidden = ::geteuid() != 0
        && OthersHiddenBy(ReadProcFile("/proc/thread-self/mountinfo").value_or(QByteArray()), QDir::cleanPath(procRoot));
    QHash<qint64, QString> holders;
    for (const HeldByProcess& process : std::as_const(out.processes))
        holders.insert(process.pid, process.name);
    for (WriteLock& lock : WriteLocksOf(ReadProcFile(proc + "locks").value_or(QByteArray()))) {
        // A lock of an open file description names no process: a scripted table has none of it.
        if (lock.pid == self || (only && !only->contains(lock.pid)))
            continue;
        if (lock.pid > 0 && !holders.contains(lock.pid)) {
            holders.insert(lock.pid, CommandName(proc + QByteArray::number(lock.pid) + '/'));
            // Hidden from the listing, it is known by its lock alone.
            if (out.othersHidden && !listed.contains(lock.pid))
                out.unseen << lock.pid;
        }
        lock.holder = holders.value(lock.pid);
        out.locks << lock;
    }
    return out;
}

std::optional<HeldByProcess> FilesHeldByProcess(const QString& procRoot, qint64 pid)
{
    bool unseen = false;
    return LookAtProcess(pid, PathBytes(procRoot) + '/' + QByteArray::number(pid) + '/', &unseen);
}

namespace {

QMutex g_tableMutex;
QString g_tableRoot;  // guarded by g_tableMutex; empty: /proc

} // namespace

QString ProcessTableRoot()
{
    const QMutexLocker lock(&g_tableMutex);
    return g_tableRoot.isEmpty() ? QStringLiteral("/proc") : g_tableRoot;
}

void SetProcessTableRoot(const QString& root)
{
    const QMutexLocker lock(&g_tableMutex);
    g_tableRoot = root;
}

std::shared_ptr<const HeldFiles> RecentlyHeldFiles(const std::optional<QSet<qint64>>& only)
{
    // Looking at every process costs as much as thousands of opens: jobs in quick succession (a
    // page after a page) share one look.
    constexpr qint64 kFreshMs = 1000;
    static QMutex mutex;
    static std::shared_ptr<const HeldFiles> last;
    static std::optional<QSet<qint64>> lastOnly;
    static QString lastRoot;
    static QElapsedTimer age;
    const QString root = ProcessTableRoot();
    {
        const QMutexLocker lock(&mutex);
        if (last && lastOnly == only && lastRoot == root && age.isValid() && age.elapsed() < kFreshMs)
            return last;
    }
    auto held = std::make_shared<const HeldFiles>(FilesHeldByProcesses(root, only));
    const QMutexLocker lock(&mutex);
    last = held;
    lastOnly = only;
    lastRoot = root;
    age.start();
    return held;
}

QList<WriteLock> WriteLocksOf(const QByteArray& locks)
{
    QList<WriteLock> out;
    for (const QByteArray& line : locks.split('\n')) {
        // "7: POSIX  ADVISORY  WRITE 4242 fe:01:1234 0 EOF": kind, mode, type, process, the file
        // (major and minor of its device in hex, then the inode), the range. A lock waited for
        // follows its holder's line with "->" before its kind.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] == "->" || fields[3] != "WRITE")
            continue;
        const QByteArray& kind = fields[1];
        if (kind != "POSIX" && kind != "OFDLCK" && kind != "FLOCK")
            continue;  // leases and delegations are no lock on the file's contents
        const QList<QByteArray> file = fields[5].split(':');
        bool ok[4] = {};
        const qint64 pid = fields[4].toLongLong(&ok[0]);
        const uint major = file.value(0).toUInt(&ok[1], 16);
        const uint minor = file.value(1).toUInt(&ok[2], 16);
        const quint64 inode = file.value(2).toULongLong(&ok[3]);
        if (file.size() != 3 || !std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
            continue;
        WriteLock lock;
        lock.pid = qMax<qint64>(0, pid);  // -1: a lock of an open file description
        lock.identity = {quint64(makedev(major, minor)), inode};
        lock.flock = kind == "FLOCK";
        out << lock;
    }
    return out;
}

QList<WriteLock> WriteLocksNow()
{
    return WriteLocksOf(ReadProcFile(PathBytes(ProcessTableRoot()) + "/locks").value_or(QByteArray()));
}

QString CommandNameOf(qint64 pid)
{
    return pid > 0 ? CommandName(PathBytes(ProcessTableRoot()) + '/' + QByteArray::number(pid) + '/') : QString();
}

std::optional<qint64> WriteLockHolder(const QString& path)
{
    // Opened only to ask, for reading and without waiting (a FIFO put in a file's place).
    const int fd = ::open(PathBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct flock asked {};
    asked.l_type = F_RDLCK;  // only a write lock stands in a read lock's way
    asked.l_whence = SEEK_SET;
    const int result = ::fcntl(fd, F_GETLK, &asked);
    ::close(fd);  // this process holds no lock on it that the close could drop
    if (result != 0)
        return std::nullopt;
    return asked.l_type == F_UNLCK ? -1 : qMax<qint64>(0, asked.l_pid);
}

LockedFiles::LockedFiles(const QList<WriteLock>& locks)
{
    for (const WriteLock& lock : locks)
        m_byInode[lock.identity.inode] << lock;
}

std::optional<WriteLock> LockedFiles::On(const QString& path, const FileIdentity& file) const
{
    const auto found = m_byInode.constFind(file.inode);
    if (found == m_byInode.constEnd())
        return std::nullopt;
    // The list was read when the job began, and gives the file system's device: the file itself
    // says whether it is locked now, and by whom, where it opens.
    const std::optional<qint64> now = WriteLockHolder(path);
    const WriteLock* listed = nullptr;
    for (const WriteLock& lock : *found)
        if (lock.identity.device == file.device && (!listed || (now && lock.pid == *now)))
            listed = &lock;
    if (!now || *now < 0)
        return listed && (!now || listed->flock) ? std::optional<WriteLock>(*listed) : std::nullopt;
    if (listed && (listed->pid == *now || *now == 0))
        return *listed;
    WriteLock lock;
    lock.pid = *now;
    lock.identity = file;
    if (*now > 0)
        lock.holder = CommandNameOf(*now);
    return lock;
}

std::optional<WriteLock> LockedFiles::ServerFileIn(const QString& folder, QString* path) const
{
    if (m_byInode.isEmpty())
        return std::nullopt;
    DIR* dir = OpenFolder(PathBytes(folder));
    if (!dir)
        return std::nullopt;
    // The directory's inodes spare a look at every other entry.
    QStringList candidates;
    while (const dirent* entry = ::readdir(dir))
        if (m_byInode.contains(quint64(entry->d_ino)) && IsServerDataFileName(PathText(entry->d_name)))
            candidates << PathText(entry->d_name);
    ::closedir(dir);
    // Named the same whatever order the folder lists them in.
    std::sort(candidates.begin(), candidates.end(), [](const QString& a, const QString& b) {
        return ServerFileRank(a) != ServerFileRank(b) ? ServerFileRank(a) < ServerFileRank(b) : a < b;
    });
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& name : std::as_const(candidates)) {
        struct stat st {};
        if (::lstat(PathBytes(base + name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (std::optional<WriteLock> found = On(base + name, {quint64(st.st_dev), quint64(st.st_ino)})) {
            if (path)
                *path = base + name;
            return found;
        }
    }
    return std::nullopt;
}

namespace {

// A field of mountinfo with its octal escapes (\040 for a blank) undone.
QByteArray Unescaped(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const uint code = field.mid(i + 1, 3).toUInt(&ok, 8);
            if (ok && code < 256) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// "a:b\:c::d" into its folders: a colon after a backslash is part of a name; "::" (before the
// layers that only give data) separates as one colon does.
QStringList LowerLayers(const QByteArray& value)
{
    QStringList out;
    QByteArray current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            current += value[++i];
        } else if (value[i] == ':') {
            if (!current.isEmpty())
                out << PathText(current);
            current.clear();
        } else {
            current += value[i];
        }
    }
    if (!current.isEmpty())
        out << PathText(current);
    return out;
}

// One line of mountinfo: "id parent major:minor root mount-point options [optional...] - type
// source super-options". Nothing when the line is not one.
struct MountLine {
    MountEntry entry;
    QByteArray type;
    QByteArray superOptions;
};
std::optional<MountLine> ParseMountLine(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype dash = fields.indexOf("-");
    if (dash < 6 || dash + 3 >= fields.size())
        return std::nullopt;
    const QList<QByteArray> device = fields[2].split(':');
    MountLine out;
    out.entry.id = fields[0].toULongLong();
    out.entry.device = device.size() == 2 ? quint64(makedev(device[0].toUInt(), device[1].toUInt())) : 0;
    out.entry.root = PathText(Unescaped(fields[3]));
    out.entry.mountPoint = PathText(Unescaped(fields[4]));
    out.type = fields[dash + 1];
    out.superOptions = fields[dash + 3];
    return out;
}

// True when path is folder or lies below it.
bool IsAtOrBelow(const QString& path, const QString& folder)
{
    return folder == QLatin1String("/") || path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Where realPath, on a mount showing the folder root of its file system at mountPoint, lies in that
// file system ("" for its root); nothing when realPath is not at or below mountPoint.
std::optional<QString> InsideMount(const QString& root, const QString& mountPoint, const QString& realPath)
{
    if (!IsAtOrBelow(realPath, mountPoint))
        return std::nullopt;
    const auto noSlash = [](const QString& folder) { return folder == QLatin1String("/") ? QString() : folder; };
    return noSlash(root) + realPath.mid(noSlash(mountPoint).size());
}

struct MountSnapshot {
    QSet<quint64> ids;
    QHash<quint64, UnionMount> unions;
    QList<MountEntry> mounts;
    // The bind mounts that another mount of their file system shows more of: only these have a
    // wider path to be looked for.
    QSet<quint64> widened;
};

MountSnapshot ReadMounts()
{
    MountSnapshot out;
    // This thread's namespace: a thread may have moved into one of its own.
    const std::optional<QByteArray> text = ReadProcFile("/proc/thread-self/mountinfo");
    if (!text)
        return out;
    for (const QByteArray& line : text->split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 1 && !fields[0].isEmpty())
            out.ids.insert(fields[0].toULongLong());
    }
    for (const UnionMount& mount : UnionMountsOf(*text))
        out.unions.insert(mount.id, mount);
    out.mounts = MountsOf(*text);
    QHash<quint64, QStringList> roots;  // of each file system, as its mounts show it
    for (const MountEntry& mount : std::as_const(out.mounts))
        roots[mount.device] << mount.root;
    for (const MountEntry& mount : std::as_const(out.mounts)) {
        const QStringList& others = roots[mount.device];
        if (std::any_of(others.cbegin(), others.cend(),
                        [&](const QString& root) { return root.size() < mount.root.size() && IsAtOrBelow(mount.root, root); }))
            out.widened.insert(mount.id);
    }
    return out;
}

} // namespace

QList<MountEntry> MountsOf(const QByteArray& mountinfo)
{
    QList<MountEntry> out;
    for (const QByteArray& line : mountinfo.split('\n'))
        if (const std::optional<MountLine> mount = ParseMountLine(line))
            out << mount->entry;
    return out;
}

QList<UnionMount> UnionMountsOf(const QByteArray& mountinfo)
{
    QList<UnionMount> out;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const std::optional<MountLine> parsed = ParseMountLine(line);
        if (!parsed || parsed->type != "overlay")
            continue;
        UnionMount mount;
        mount.id = parsed->entry.id;
        mount.root = parsed->entry.root;
        mount.mountPoint = parsed->entry.mountPoint;
        QString upper;
        QStringList lowers;
        // A comma of a folder's name is written escaped: the options split at each bare one.
        for (const QByteArray& option : parsed->superOptions.split(',')) {
            const QByteArray value = Unescaped(option.mid(option.indexOf('=') + 1));
            if (option.startsWith("upperdir="))
                upper = PathText(value);
            else if (option.startsWith("lowerdir=") || option.startsWith("lowerdir+=") || option.startsWith("datadir+="))
                lowers += LowerLayers(value);
        }
        if (!upper.isEmpty())
            mount.layers << upper;
        mount.layers += lowers;
        out << mount;
    }
    return out;
}

bool OthersHiddenBy(const QByteArray& mountinfo, const QString& procRoot)
{
    // The last mount on the point is the one seen there.
    QByteArray options;
    for (const QByteArray& line : mountinfo.split('\n'))
        if (const std::optional<MountLine> mount = ParseMountLine(line); mount && mount->type == "proc" && mount->entry.mountPoint == procRoot)
            options = mount->superOptions;
    bool hidden = false;
    std::optional<gid_t> seeing;
    for (const QByteArray& option : options.split(',')) {
        if (option.startsWith("hidepid="))
            hidden = QByteArrayList{"2", "invisible", "4", "ptraceable"}.contains(option.mid(8));
        else if (option.startsWith("gid="))
            seeing = gid_t(option.mid(4).toUInt());
    }
    if (!hidden || ::geteuid() == 0)
        return false;
    if (seeing) {
        gid_t groups[NGROUPS_MAX];
        const int n = ::getgroups(NGROUPS_MAX, groups);
        if (::getegid() == *seeing || std::find(groups, groups + qMax(n, 0), *seeing) != groups + qMax(n, 0))
            return false;
    }
    return true;
}

namespace {

// The mounts, read once a job and again when id is not among them; nothing for id 0.
std::shared_ptr<const MountSnapshot> MountsKnowing(quint64 id)
{
    if (id == 0)
        return nullptr;
    static const QString kKey = QStringLiteral("mounts");
    std::shared_ptr<const MountSnapshot> mounts = std::static_pointer_cast<const MountSnapshot>(detail::KeptForJob(kKey));
    if (!mounts || !mounts->ids.contains(id)) {
        mounts = std::make_shared<const MountSnapshot>(ReadMounts());
        detail::KeepForJob(kKey, mounts);
    }
    return mounts;
}

// The union mount of id.
std::optional<UnionMount> UnionMountOf(quint64 id)
{
    const std::shared_ptr<const MountSnapshot> mounts = MountsKnowing(id);
    if (!mounts)
        return std::nullopt;
    const auto found = mounts->unions.constFind(id);
    return found == mounts->unions.constEnd() ? std::nullopt : std::optional<UnionMount>(*found);
}

} // namespace

bool OnUnionMount(const OpenedEntry& opened) { return UnionMountOf(opened.mount).has_value(); }

QStringList WiderMountPaths(const QList<MountEntry>& mounts, quint64 mount, const QString& realPath)
{
    const auto bound = std::find_if(mounts.cbegin(), mounts.cend(), [&](const MountEntry& m) { return m.id == mount; });
    const std::optional<QString> inside =
        bound == mounts.cend() || bound->root == QLatin1String("/") ? std::nullopt : InsideMount(bound->root, bound->mountPoint, realPath);
    if (!inside)
        return {};
    QList<const MountEntry*> wider;
    for (const MountEntry& other : mounts)
        if (other.device == bound->device && other.root.size() < bound->root.size() && IsAtOrBelow(bound->root, other.root))
            wider << &other;
    std::stable_sort(wider.begin(), wider.end(), [](const MountEntry* a, const MountEntry* b) { return a->root.size() < b->root.size(); });
    QStringList out;
    for (const MountEntry* other : std::as_const(wider)) {
        // Its path inside the file system, as this mount shows it.
        const QString rest = inside->mid(other->root == QLatin1String("/") ? 0 : other->root.size());
        out << (other->mountPoint == QLatin1String("/") ? rest : other->mountPoint + rest);
    }
    return out;
}

QString BoundSourcePath(const OpenedEntry& opened, const QString& realPath)
{
    const std::shared_ptr<const MountSnapshot> mounts = realPath.isEmpty() ? nullptr : MountsKnowing(opened.mount);
    if (!mounts || !mounts->widened.contains(opened.mount))
        return {};
    // A later mount may cover the path a wider mount shows it at: only one that leads to it counts.
    for (const QString& path : WiderMountPaths(mounts->mounts, opened.mount, realPath))
        if (IdentityOf(path) == opened.identity)
            return path;
    return {};
}

QStringList UnionLayerPaths(const OpenedEntry& opened, const QString& realPath)
{
    const std::optional<UnionMount> found = realPath.isEmpty() ? std::nullopt : UnionMountOf(opened.mount);
    if (!found)
        return {};
    const UnionMount& mount = *found;
    // Below the union's own root: the folder of it that is mounted here, then the path below that.
    const std::optional<QString> below = InsideMount(mount.root, mount.mountPoint, realPath);
    if (!below)
        return {};
    QStringList out;
    for (const QString& layer : mount.layers) {
        QString at = layer + *below;
        // The nearest entry the layer holds: a name the upper layer made is not in the lower ones.
        struct stat st {};
        while (at.size() > layer.size() && ::lstat(PathBytes(at).constData(), &st) != 0)
            at = at.left(at.lastIndexOf(QLatin1Char('/')));
        out << at;
    }
    return out;
}

} // namespace platform
