#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Case-insensitive name order; names that differ only in case keep a fixed order between them.
bool NameLess(const QString& a, const QString& b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

QStringList Entries(const QString& folder, QDir::Filters filters)
{
    QDir dir(folder);
    dir.setFilter(filters | QDir::NoDotAndDotDot | QDir::Hidden);
    dir.setSorting(QDir::Unsorted);
    QStringList names = dir.entryList();
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

// The listings kept while a FolderListingScope lives: per folder, each name case-folded to the
// first entry in sorted order that spells it.
struct FolderListings {
    QMutex mutex;
    int scopes = 0;  // guarded by mutex
    QHash<QString, QHash<QString, QString>> byFolder;  // guarded by mutex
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
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QString entryName = QFile::decodeName(entry->d_name);
            if (entryName.compare(name, Qt::CaseInsensitive) == 0)
                matches << entryName;
        }
        ::closedir(dir);
    }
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
    if (--listings.scopes == 0)
        listings.byFolder.clear();
}

QStringList ListFolder(const QString& folder, EntryKind kind, const QStringList& nameFilters)
{
    // No QDir::System: FIFOs, sockets and devices are neither data files nor folders.
    QDir::Filters filters = QDir::NoSymLinks;
    if (kind == EntryKind::Any)
        filters = QDir::AllEntries | QDir::System;
    else if (kind == EntryKind::Files)
        filters |= QDir::Files;
    else if (kind == EntryKind::Folders)
        filters |= QDir::Dirs;
    else
        filters |= QDir::Files | QDir::Dirs;
    const QStringList names = Entries(folder, filters);
    if (nameFilters.isEmpty())
        return names;
    // QDir matches filters case-sensitively on Linux; match them ourselves.
    QList<QRegularExpression> patterns;
    for (const QString& f : nameFilters)
        patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(f),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString& name : names) {
        for (const QRegularExpression& re : patterns) {
            if (re.match(name).hasMatch()) {
                out << name;
                break;
            }
        }
    }
    return out;
}

QString FindEntryNoCase(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo(exact).exists() || QFileInfo(exact).isSymLink())
        return name;
    // A lookup, not a walk: a symbolic link of the name counts (MyISAM data files may be links).
    FolderListings& listings = Listings();
    const QMutexLocker lock(&listings.mutex);
    if (listings.scopes == 0)
        return FirstEntryNoCase(folder, name);
    auto it = listings.byFolder.find(folder);
    if (it == listings.byFolder.end()) {
        QHash<QString, QString> spellings;
        for (const QString& entry : Entries(folder, QDir::AllEntries | QDir::System)) {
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

bool IsFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

bool FolderIsWithin(const QString& folder, const QString& container)
{
    struct stat target {};
    if (container.isEmpty() || ::stat(QFile::encodeName(container).constData(), &target) != 0 || !S_ISDIR(target.st_mode))
        return false;
    // The folder's real path: each folder above it is one of its real ancestors.
    QString path = QFileInfo(folder).canonicalFilePath();
    while (!path.isEmpty()) {
        struct stat here {};
        if (::stat(QFile::encodeName(path).constData(), &here) == 0 && here.st_dev == target.st_dev && here.st_ino == target.st_ino)
            return true;
        if (path == QLatin1String("/"))
            break;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    return false;
}

bool IsReadableFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString WhyUnreadable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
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
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir) {
        ::closedir(dir);
        return {};
    }
    if (errno == EACCES)
        return QStringLiteral("permission denied");
    return errno == ENOENT ? QStringLiteral("it does not exist") : QString::fromLocal8Bit(std::strerror(errno));
}

QString LinkTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink() || !WhyUnreadable(path).isEmpty())
        return {};
    return info.canonicalFilePath();
}

QString SafeFileName(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("_");
    return out;
}

} // namespace platform
