#include "platform/HeldFiles.h"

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
    // InnoDB's system, redo, undo and temporary files and tablespaces; MyISAM's and Aria's files.
    static const QRegularExpression data(
        QStringLiteral("^(ibdata[0-9]+|ib_logfile[0-9]+|#ib_redo[0-9]+(_tmp)?|ibtmp[0-9]+|undo_?[0-9]+|aria_log\\.[0-9]+|aria_log_control"
                       "|.*\\.(ibd|ibu|ibt|myd|myi|mad|mai))$"),
        QRegularExpression::CaseInsensitiveOption);
    return data.match(name).hasMatch();
}

HeldFiles FilesHeldByProcesses(const QString& procRoot, const std::optional<QSet<qint64>>& only)
{
    HeldFiles out;
    const QByteArray proc = PathBytes(procRoot) + '/';
    DIR* dir = ::opendir(proc.constData());
    if (!dir)
        return out;
    const qint64 self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        bool numeric = false;
        const qint64 pid = QByteArray(entry->d_name).toLongLong(&numeric);
        if (!numeric || pid == self || (only && !only->contains(pid)))
            continue;
        const QByteArray process = proc + entry->d_name + '/';
        DIR* fds = ::opendir((process + "fd").constData());
        if (!fds) {
            // A process that ended since the listing holds nothing; one this user may not look at
            // may hold anything.
            if (errno != ENOENT && errno != ESRCH)
                out.unseen << pid;
            continue;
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
            continue;
        held.name = QString::fromLocal8Bit(ReadProcFile(process + "comm").value_or(QByteArray()).trimmed());
        held.workingFolder = PathText(LinkText(process + "cwd"));
        held.holdsServerData = std::any_of(held.files.begin(), held.files.end(),
                                           [](const HeldFile& file) { return IsServerDataFileName(FileNameOf(file.path)); });
        out.processes << held;
    }
    ::closedir(dir);
    return out;
}

std::shared_ptr<const HeldFiles> RecentlyHeldFiles(const std::optional<QSet<qint64>>& only)
{
    // Looking at every process costs as much as thousands of opens: jobs in quick succession (a
    // page after a page) share one look.
    constexpr qint64 kFreshMs = 1000;
    static QMutex mutex;
    static std::shared_ptr<const HeldFiles> last;
    static std::optional<QSet<qint64>> lastOnly;
    static QElapsedTimer age;
    {
        const QMutexLocker lock(&mutex);
        if (last && lastOnly == only && age.isValid() && age.elapsed() < kFreshMs)
            return last;
    }
    auto held = std::make_shared<const HeldFiles>(FilesHeldByProcesses(QStringLiteral("/proc"), only));
    const QMutexLocker lock(&mutex);
    last = held;
    lastOnly = only;
    age.start();
    return held;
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

struct MountSnapshot {
    QSet<quint64> ids;
    QHash<quint64, UnionMount> unions;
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
    return out;
}

} // namespace

QList<UnionMount> UnionMountsOf(const QByteArray& mountinfo)
{
    QList<UnionMount> out;
    for (const QByteArray& line : mountinfo.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (dash < 6 || dash + 3 >= fields.size() || fields[dash + 1] != "overlay")
            continue;
        UnionMount mount;
        mount.id = fields[0].toULongLong();
        mount.root = PathText(Unescaped(fields[3]));
        mount.mountPoint = PathText(Unescaped(fields[4]));
        QString upper;
        QStringList lowers;
        // A comma of a folder's name is written escaped: the options split at each bare one.
        for (const QByteArray& option : fields[dash + 3].split(',')) {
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

namespace {

// The union mount of id, from the mounts read once a job and again when id is not among them.
std::optional<UnionMount> UnionMountOf(quint64 id)
{
    if (id == 0)
        return std::nullopt;
    static const QString kKey = QStringLiteral("union mounts");
    std::shared_ptr<const MountSnapshot> mounts = std::static_pointer_cast<const MountSnapshot>(detail::KeptForJob(kKey));
    if (!mounts || !mounts->ids.contains(id)) {
        mounts = std::make_shared<const MountSnapshot>(ReadMounts());
        detail::KeepForJob(kKey, mounts);
    }
    const auto found = mounts->unions.constFind(id);
    return found == mounts->unions.constEnd() ? std::nullopt : std::optional<UnionMount>(*found);
}

} // namespace

bool OnUnionMount(const OpenedEntry& opened) { return UnionMountOf(opened.mount).has_value(); }

QStringList UnionLayerPaths(const OpenedEntry& opened, const QString& realPath)
{
    const std::optional<UnionMount> found = realPath.isEmpty() ? std::nullopt : UnionMountOf(opened.mount);
    if (!found)
        return {};
    const UnionMount& mount = *found;
    const QString point = mount.mountPoint == QLatin1String("/") ? QString() : mount.mountPoint;
    if (realPath != mount.mountPoint && !realPath.startsWith(point + QLatin1Char('/')))
        return {};
    // Below the union's own root: the folder of it that is mounted here, then the path below that.
    QString below = (mount.root == QLatin1String("/") ? QString() : mount.root) + realPath.mid(point.size());
    QStringList out;
    for (const QString& layer : mount.layers) {
        QString at = layer + below;
        // The nearest entry the layer holds: a name the upper layer made is not in the lower ones.
        struct stat st {};
        while (at.size() > layer.size() && ::lstat(PathBytes(at).constData(), &st) != 0)
            at = at.left(at.lastIndexOf(QLatin1Char('/')));
        out << at;
    }
    return out;
}

} // namespace platform
