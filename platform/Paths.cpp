#include "platform/Paths.h"

#include <QDir>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// Case-insensitive name order; names that differ only in case keep a fixed order between them.
bool NameLess(const QString& a, const QString& b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// A shell pattern of "*" and "?" matched without regard to case. Names may hold bytes that are no
// UTF-8 (which a regular expression refuses to look at) and any other character stands for itself.
bool MatchesPattern(QStringView name, QStringView pattern)
{
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size()
                   && (pattern[p] == QLatin1Char('?') || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

bool IsOfKind(const QByteArray& base, const dirent* entry, EntryKind kind)
{
    if (kind == EntryKind::Any)
        return true;
    const mode_t type = EntryType(base, entry);
    const bool file = S_ISREG(type);
    const bool folder = S_ISDIR(type);
    return kind == EntryKind::Files ? file : kind == EntryKind::Folders ? folder : file || folder;
}

// The names of folder's entries of kind that match one of nameFilters (any name when there are
// none). Unsorted.
QStringList Entries(const QString& folder, EntryKind kind, const QStringList& nameFilters = {})
{
    QStringList names;
    DIR* dir = OpenFolder(PathBytes(folder));
    if (!dir)
        return names;
    const QByteArray base = PathBytes(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = PathText(entry->d_name);
        if (!nameFilters.isEmpty()
            && std::none_of(nameFilters.begin(), nameFilters.end(), [&](const QString& f) { return MatchesPattern(name, f); }))
            continue;
        if (IsOfKind(base, entry, kind))
            names << name;
    }
    ::closedir(dir);
    return names;
}

QStringList SortedEntries(const QString& folder, EntryKind kind, const QStringList& nameFilters = {})
{
    QStringList names = Entries(folder, kind, nameFilters);
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

constexpr char16_t kRawByteBase = 0xDC00;

bool IsRawByte(char16_t u) { return u >= kRawByteBase + 0x80 && u <= kRawByteBase + 0xFF; }

// The listings kept while a FolderListingScope lives: per folder, each name case-folded to the
// first entry in sorted order that spells it.
struct FolderListings {
    QMutex mutex;
    int scopes = 0;  // guarded by mutex
    QHash<QString, QHash<QString, QString>> byFolder;  // guarded by mutex
    // What running servers keep in their folders, by folder (and root folder) looked at.
    QHash<QString, QHash<FileIdentity, QString>> entriesBelow;  // guarded by mutex
    QHash<QString, std::shared_ptr<const void>> jobValues;      // guarded by mutex
    // The identities of a real folder and those above it, by the folder and the mount reached.
    QHash<QString, QList<FileIdentity>> folderChains;           // guarded by mutex
};

FolderListings& Listings()
{
    static FolderListings listings;
    return listings;
}

// One pass of readdir, without sorting the whole folder: outside a listing scope every lookup
// reads the folder again.
QString FirstEntryNoCase(const QString& folder, const QString& name)
{
    QStringList matches;
    for (const QString& entryName : Entries(folder, EntryKind::Any))
        if (entryName.compare(name, Qt::CaseInsensitive) == 0)
            matches << entryName;
    std::sort(matches.begin(), matches.end(), NameLess);
    return matches.value(0);
}

} // namespace

FolderListingScope::FolderListingScope()
{
    FolderListings& listings = Listings();
    const QMutexLocker lock(&listings.mutex);
    ++listings.scopes;
}

FolderListingScope::~FolderListingScope()
{
    FolderListings& listings = Listings();
    const QMutexLocker lock(&listings.mutex);
    if (--listings.scopes == 0) {
        listings.byFolder.clear();
        listings.entriesBelow.clear();
        listings.jobValues.clear();
        listings.folderChains.clear();
    }
}

QStringList ListFolder(const QString& folder, EntryKind kind, const QStringList& nameFilters)
{
    return SortedEntries(folder, kind, nameFilters);
}

QString FindEntryNoCase(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return {};
    struct stat st {};
    // A lookup, not a walk: a symbolic link of the name counts (MyISAM data files may be links).
    if (::lstat(PathBytes(folder + QLatin1Char('/') + name).constData(), &st) == 0)
        return name;
    FolderListings& listings = Listings();
    const QMutexLocker lock(&listings.mutex);
    if (listings.scopes == 0)
        return FirstEntryNoCase(folder, name);
    auto it = listings.byFolder.find(folder);
    if (it == listings.byFolder.end()) {
        QHash<QString, QString> spellings;
        for (const QString& entry : SortedEntries(folder, EntryKind::Any)) {
            const QString key = entry.toCaseFolded();
            if (!spellings.contains(key))
                spellings.insert(key, entry);  // the first in sorted order
        }
        it = listings.byFolder.insert(folder, spellings);
    }
    return it->value(name.toCaseFolded());
}

QString ResolveNoCase(const QString& folder, const QString& name)
{
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString found = FindEntryNoCase(base, name);
    return base + QLatin1Char('/') + (found.isEmpty() ? name : found);
}

namespace {

bool IsSymbolicLink(const QByteArray& native)
{
    struct stat st {};
    return ::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString WithoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The path with every link resolved, or empty.
QString RealPath(const QByteArray& native)
{
    char* real = ::realpath(native.constData(), nullptr);
    if (!real)
        return {};
    const QString out = PathText(real);
    std::free(real);
    return out;
}

} // namespace

bool IsFolder(const QString& path)
{
    struct stat st {};
    return ::stat(PathBytes(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileIdentity IdentityOf(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(PathBytes(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

namespace {

// What lookup(key) gives, remembered in the cache of listings while a FolderListingScope lives.
template <typename T>
T Remembered(QHash<QString, T> FolderListings::*cache, const QString& key, const std::function<T(const QString&)>& lookup)
{
    FolderListings& listings = Listings();
    {
        const QMutexLocker lock(&listings.mutex);
        if (listings.scopes == 0)
            return lookup(key);
        const auto found = (listings.*cache).constFind(key);
        if (found != (listings.*cache).constEnd())
            return *found;
    }
    const T value = lookup(key);
    const QMutexLocker lock(&listings.mutex);
    if (listings.scopes > 0)
        (listings.*cache).insert(key, value);
    return value;
}

// Adds to *found, under prefix and its name, the file or folder each symbolic link in folder
// (native, with its "/") leads to, and each regular file there when files is set; with depth > 0
// also each folder there and, one level less deep, what it holds. An absolute link's text is read
// below root, as the process whose folder it is reads it.
void AddEntries(const QByteArray& folder, const QString& prefix, const QByteArray& root, int depth, bool files,
                QHash<FileIdentity, QString>* found)
{
    DIR* dir = OpenFolder(folder);
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The directory's own word on the type spares a look at each file that is not wanted.
        const unsigned type = EntryType(folder, entry);
        if (S_ISREG(type) && !files)
            continue;
        QByteArray at = folder + name;
        struct stat st {};
        if (::lstat(at.constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(at.constData(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            const QByteArray text(target, n);
            at = text.startsWith('/') ? root + text : folder + text;
            if (::stat(at.constData(), &st) != 0)
                continue;
        }
        const QString path = prefix + PathText(name);
        if (S_ISREG(st.st_mode)) {
            found->insert({quint64(st.st_dev), quint64(st.st_ino)}, path);
        } else if (S_ISDIR(st.st_mode) && depth > 0) {
            found->insert({quint64(st.st_dev), quint64(st.st_ino)}, path);
            AddEntries(at + '/', path + QLatin1Char('/'), root, depth - 1, files, found);
        }
    }
    ::closedir(dir);
}

} // namespace

namespace {

qint64 NanosecondsOf(const statx_timestamp& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

} // namespace

std::optional<OpenedEntry> LookAtOpened(int fd)
{
    struct statx st {};
    constexpr unsigned kAsked = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_NLINK | STATX_MNT_ID | STATX_MTIME | STATX_CTIME;
    if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kAsked, &st) != 0)
        return std::nullopt;
    OpenedEntry out;
    out.fd = fd;
    out.identity = {quint64(makedev(st.stx_dev_major, st.stx_dev_minor)), quint64(st.stx_ino)};
    out.folder = S_ISDIR(st.stx_mode);
    out.regularFile = S_ISREG(st.stx_mode);
    out.size = qint64(st.stx_size);
    out.links = quint64(st.stx_nlink);
    out.mount = (st.stx_mask & STATX_MNT_ID) ? quint64(st.stx_mnt_id) : 0;
    out.modified = NanosecondsOf(st.stx_mtime);
    out.changed = NanosecondsOf(st.stx_ctime);
    // A system that does not tell whether the entry is a mount's root may have it be one.
    out.ownMount = !(st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return out;
}

FileStamp StampOf(const OpenedEntry& opened) { return {opened.identity, opened.size, opened.modified, opened.changed}; }

std::optional<FileStamp> StampAt(const QString& path)
{
    struct statx st {};
    if (path.isEmpty() || ::statx(AT_FDCWD, PathBytes(path).constData(), AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &st) != 0)
        return std::nullopt;
    return FileStamp{{quint64(makedev(st.stx_dev_major, st.stx_dev_minor)), quint64(st.stx_ino)}, qint64(st.stx_size),
                     NanosecondsOf(st.stx_mtime), NanosecondsOf(st.stx_ctime)};
}

QString RealPathOfOpened(int fd)
{
    if (fd < 0)
        return {};
    char path[PATH_MAX];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), path, sizeof path - 1);
    // Anything but an absolute path names no place in this tree (a pipe, a file of another tree).
    if (n <= 0 || path[0] != '/')
        return {};
    QByteArray text(path, n);
    // A file whose last name is gone is still what the descriptor reads; its place is where it was.
    constexpr char kDeleted[] = " (deleted)";
    struct stat st {};
    if (text.endsWith(kDeleted) && ::fstat(fd, &st) == 0 && st.st_nlink == 0)
        text.chop(int(sizeof kDeleted) - 1);
    return PathText(text);
}

namespace {

// The folder that holds path's last name ("/" for "/x"); empty for "/".
QString FolderAbove(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.size() <= 1 || slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The identities of folder (a real path) and of each folder above it, nearest first.
QList<FileIdentity> FolderChain(const QString& folder)
{
    QList<FileIdentity> chain;
    for (QString at = folder; !at.isEmpty(); at = FolderAbove(at))
        chain << IdentityOf(at);
    return chain;
}

} // namespace

bool VisitContainers(const OpenedEntry& opened, const QString& realPath,
                     const std::function<bool(const QString& path, const FileIdentity& identity)>& visit)
{
    if (visit(realPath, opened.identity))
        return true;
    const QString folder = FolderAbove(realPath);
    if (folder.isEmpty())
        return false;
    // A real path holds no link: only a mount made or undone over one of its folders makes it lead
    // elsewhere, and that gives the entry opened below it another mount.
    const QList<FileIdentity> chain = opened.mount == 0
        ? FolderChain(folder)
        : Remembered<QList<FileIdentity>>(&FolderListings::folderChains, folder + QLatin1Char('\n') + QString::number(opened.mount),
                                          [&](const QString&) { return FolderChain(folder); });
    QString at = folder;
    for (const FileIdentity& identity : chain) {
        if (visit(at, identity))
            return true;
        at = FolderAbove(at);
    }
    return false;
}

LookupHandle::LookupHandle(const QString& path)
{
    if (!path.isEmpty())
        fd = ::open(PathBytes(path).constData(), O_PATH | O_CLOEXEC);
}

LookupHandle::~LookupHandle()
{
    if (fd >= 0)
        ::close(fd);
}

QHash<FileIdentity, QString> EntriesBelow(const QString& folder, const QString& root, bool everyFile)
{
    const QString key = folder + QLatin1Char('\n') + root + (everyFile ? QStringLiteral("\nfiles") : QString());
    return Remembered<QHash<FileIdentity, QString>>(&FolderListings::entriesBelow, key, [&](const QString&) {
        QHash<FileIdentity, QString> found;
        AddEntries(PathBytes(folder) + '/', QString(), PathBytes(root), 1, everyFile, &found);
        return found;
    });
}

bool FolderIsWithin(const QString& folder, const QString& container)
{
    const FileIdentity outer = IsFolder(container) ? IdentityOf(container) : FileIdentity();
    const LookupHandle handle(folder);
    const std::optional<OpenedEntry> opened = LookAtOpened(handle.fd);
    const QString real = RealPathOfOpened(handle.fd);
    if (!outer.Known() || !opened || real.isEmpty())
        return false;
    return VisitContainers(*opened, real, [&](const QString&, const FileIdentity& identity) { return identity == outer; });
}

namespace detail {

std::shared_ptr<const void> KeptForJob(const QString& key)
{
    FolderListings& listings = Listings();
    const QMutexLocker lock(&listings.mutex);
    return listings.jobValues.value(key);
}

void KeepForJob(const QString& key, std::shared_ptr<const void> value)
{
    FolderListings& listings = Listings();
    const QMutexLocker lock(&listings.mutex);
    if (listings.scopes > 0)
        listings.jobValues.insert(key, std::move(value));
}

} // namespace detail

namespace {

struct InUseCheck {
    QMutex mutex;
    std::function<QString(const QString&, const OpenedEntry*)> check;  // guarded by mutex
};

InUseCheck& TheInUseCheck()
{
    static InUseCheck check;
    return check;
}

std::atomic<quint64> g_folderReads{0};

} // namespace

void SetInUseCheck(std::function<QString(const QString& path, const OpenedEntry* opened)> check)
{
    InUseCheck& c = TheInUseCheck();
    const QMutexLocker lock(&c.mutex);
    c.check = std::move(check);
}

QString WhyInUse(const QString& path, const OpenedEntry* opened)
{
    std::function<QString(const QString&, const OpenedEntry*)> check;
    {
        InUseCheck& c = TheInUseCheck();
        const QMutexLocker lock(&c.mutex);
        check = c.check;
    }
    return check && !path.isEmpty() ? check(path, opened) : QString();
}

quint64 FolderReads() { return g_folderReads.load(std::memory_order_relaxed); }

DIR* OpenFolder(const QByteArray& native)
{
    g_folderReads.fetch_add(1, std::memory_order_relaxed);
    return ::opendir(native.constData());
}

bool IsReadableFile(const QString& path)
{
    const QByteArray native = PathBytes(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::optional<OpenedEntry> opened = LookAtOpened(fd);
    const bool free = opened && WhyInUse(path, &*opened).isEmpty();
    ::close(fd);
    return free;
}

qint64 FileSize(const QString& path)
{
    struct stat st {};
    return ::stat(PathBytes(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

QString WhyUnreadable(const QString& path)
{
    if (const QString used = WhyInUse(path); !used.isEmpty())
        return used;
    const QByteArray native = PathBytes(path);
    struct stat link {};
    if (::lstat(native.constData(), &link) != 0)
        return errno == EACCES ? QStringLiteral("permission denied") : QStringLiteral("it does not exist");
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ELOOP)
            return QStringLiteral("it is a symbolic link loop");
        if (errno == EACCES)
            return QStringLiteral("permission denied");
        return S_ISLNK(link.st_mode) ? QStringLiteral("it is a symbolic link to nothing")
                                     : QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        if (S_ISLNK(link.st_mode))
            return QStringLiteral("it is a symbolic link to something that is not a file");
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("it is a folder");
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("it is a FIFO");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("it is a device");
        return QStringLiteral("it is not a regular file");
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == EACCES ? QStringLiteral("permission denied") : QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return {};
}

QString WhyFolderUnreadable(const QString& folder)
{
    // What was opened is judged, not the name: it may lead elsewhere by the time it is read.
    if (DIR* dir = OpenFolder(PathBytes(folder))) {
        const std::optional<OpenedEntry> opened = LookAtOpened(::dirfd(dir));
        const QString used = opened ? WhyInUse(folder, &*opened) : QString();
        ::closedir(dir);
        return used;
    }
    const int error = errno;
    if (const QString used = WhyInUse(folder); !used.isEmpty())
        return used;
    if (error == EACCES)
        return QStringLiteral("permission denied");
    return error == ENOENT ? QStringLiteral("it does not exist") : QString::fromLocal8Bit(std::strerror(error));
}

QString LinkTarget(const QString& path)
{
    const QByteArray native = PathBytes(path);
    if (!IsSymbolicLink(native) || !WhyUnreadable(path).isEmpty())
        return {};
    return RealPath(native);
}

QString ForeignLinkTarget(const QString& path)
{
    const QString target = LinkTarget(path);
    const auto nameOf = [](const QString& p) { return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1); };
    return target.isEmpty() || nameOf(target).compare(nameOf(path), Qt::CaseInsensitive) == 0 ? QString() : target;
}

QString FolderLinkTarget(const QString& path)
{
    const QString link = WithoutTrailingSlashes(path);
    const QByteArray native = PathBytes(link);
    return IsSymbolicLink(native) && IsFolder(link) ? RealPath(native) : QString();
}

QString WhyFolderLinkRefused(const QString& path, const QString& dataFolder)
{
    const QByteArray native = PathBytes(WithoutTrailingSlashes(path));
    if (!IsSymbolicLink(native))
        return {};
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return errno == ELOOP ? QStringLiteral("it is a symbolic link loop") : QStringLiteral("it is a symbolic link to nothing");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("it is a symbolic link to something that is not a folder");
    const QString target = RealPath(native);
    const QString root = RealPath(PathBytes(dataFolder));
    if (target.isEmpty() || root.isEmpty() || root == target || root.startsWith(target + QLatin1Char('/'))
        || target == QLatin1String("/"))
        return QStringLiteral("it is a symbolic link to the data folder or a folder that holds it");
    return {};
}

QString SafeFileName(const QString& name)
{
    QString out = ShownPath(name);
    for (QChar& c : out)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("_");
    return out;
}

QString PathText(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const quint8 lead = p[i];
        if (lead < 0x80) {
            out += QChar(char16_t(lead));
            ++i;
            continue;
        }
        // The strict form of UTF-8: no overlong form, no surrogate, nothing above U+10FFFF.
        int length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            code = code << 6 | (p[i + k] & 0x3F);
        }
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out += QChar(char16_t(kRawByteBase + lead));
            ++i;
        } else {
            if (code > 0xFFFF) {
                out += QChar(QChar::highSurrogate(code));
                out += QChar(QChar::lowSurrogate(code));
            } else {
                out += QChar(char16_t(code));
            }
            i += length;
        }
    }
    return out;
}

QByteArray PathBytes(const QString& path)
{
    QByteArray out;
    out.reserve(path.size());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = path[i].unicode();
        if (u < 0x80) {
            out += char(u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && path[i + 1].isLowSurrogate()) {
            out += QString(path.constData() + i, 2).toUtf8();
            ++i;
        } else if (IsRawByte(u)) {
            out += char(u - kRawByteBase);  // a surrogate that stands alone is always a kept byte
        } else {
            out += QString(QChar(u)).toUtf8();
        }
    }
    return out;
}

QString ShownPath(const QString& path)
{
    const auto raw = [&](qsizetype i) {
        return IsRawByte(path[i].unicode()) && (i == 0 || !path[i - 1].isHighSurrogate());
    };
    qsizetype i = 0;
    while (i < path.size() && !raw(i))
        ++i;
    if (i == path.size())
        return path;
    QString out = path.left(i);
    for (; i < path.size(); ++i) {
        if (raw(i))
            out += QStringLiteral("\\x") + QString::number(path[i].unicode() - kRawByteBase, 16).rightJustified(2, QLatin1Char('0'));
        else
            out += path[i];
    }
    return out;
}

unsigned EntryType(const QByteArray& base, const dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return DTTOIF(entry->d_type);
    struct stat st {};
    return ::lstat((base + entry->d_name).constData(), &st) == 0 ? unsigned(st.st_mode & S_IFMT) : 0;
}

} // namespace platform
