#include "engine/DiskObject.h"

#include "platform/Paths.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Folder trees deeper than this are cut rather than recursed into (a loop of bind mounts).
constexpr int kMaxDepth = 64;

} // namespace

void CDiskObject::Fail(const QString& text)
{
    m_strError = text;
    if (m_pFeedbackWnd)
        m_pFeedbackWnd(text);
}

int CDiskObject::HasNoWildcards(const QString& text)
{
    return text.contains(QLatin1Char(':')) || text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')) ? 0 : 1;
}

int CDiskObject::NormaliseFolderPath(QString& path)
{
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return NormaliseFilePath(path);
}

int CDiskObject::NormaliseFilePath(QString& path)
{
    // "\" and ":" are ordinary characters of Linux names, so only the wildcards make a path
    // unusable; the separator is "/" alone.
    if (path.isEmpty() || path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?'))) {
        Fail(QString::fromLatin1(kInternalError));
        return 0;
    }
    const bool folder = path.endsWith(QLatin1Char('/'));
    // Relative paths are taken against the current directory, which is only read, never changed.
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (folder && !absolute.endsWith(QLatin1Char('/')))
        absolute += QLatin1Char('/');
    path = absolute;
    return 1;
}

int CDiskObject::IsFolderPresent(const QString& path)
{
    m_strError.clear();
    if (path.isEmpty()) {
        Fail(QString::fromLatin1(kInternalError));
        return 0;
    }
    QString normalised = path;
    if (!NormaliseFolderPath(normalised))
        return 0;
    return platform::IsFolder(normalised) ? 1 : 0;
}

int CDiskObject::IsFilePresent(const QString& path)
{
    m_strError.clear();
    if (path.isEmpty()) {
        Fail(QString::fromLatin1(kInternalError));
        return 0;
    }
    QString normalised = path;
    if (!NormaliseFilePath(normalised))
        return 0;
    return platform::IsReadableFile(normalised) ? 1 : 0;
}

void CDiskObject::ReportSystemError(int errorCode, const QString& path)
{
    QString text = QString::fromLocal8Bit(std::strerror(errorCode)).trimmed();
    if (!path.isEmpty())
        text += QLatin1Char(' ') + platform::ShownPath(path);
    Fail(text);
}

int CDiskObject::CollectSubFolders(const QString& path, QStringList& folders)
{
    m_strError.clear();
    QString folder = path;
    if (!NormaliseFolderPath(folder))
        return 0;
    return CollectInto(folder, folders, 0);
}

int CDiskObject::CollectInto(const QString& folder, QStringList& folders, int depth)
{
    if (depth > kMaxDepth)
        return 1;
    if (m_pCancelled && m_pCancelled())
        return 0;
    // Names are taken as the bytes the directory holds, whatever they are, so that every folder
    // can be opened again by its name.
    const QByteArray native = platform::PathBytes(folder);
    DIR* dir = platform::OpenFolder(native);
    if (!dir) {
        ReportSystemError(errno, folder);
        return 0;
    }
    QStringList subs;
    QSet<QString> walked;  // real folders; a link is listed and never walked
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const unsigned type = platform::EntryType(native, entry);
        if (!S_ISDIR(type) && !(S_ISLNK(type) && depth == 0))
            continue;
        // A database folder may be a link to a folder elsewhere (the server documents the layout):
        // it is listed as that one database, and nothing below its target is looked at, so that
        // the walk never leaves the chosen folder deeper than the link itself. A link that leads
        // nowhere, or back to where the walk began, is listed too, so that the reader names it; a
        // link to a file is no folder. Below the database folders the walk never follows a link.
        if (S_ISLNK(type)) {
            struct stat target {};
            if (::stat((native + entry->d_name).constData(), &target) == 0 && !S_ISDIR(target.st_mode))
                continue;
        }
        const QString name = platform::PathText(entry->d_name);
        subs << name;
        if (S_ISDIR(type))
            walked.insert(name);
    }
    ::closedir(dir);
    std::sort(subs.begin(), subs.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    int whole = 1;
    for (const QString& sub : std::as_const(subs)) {
        if (m_pCancelled && m_pCancelled())
            return 0;
        const QString path = folder + sub + QLatin1Char('/');
        folders << path;
        if (m_pFeedbackWnd)
            m_pFeedbackWnd(platform::ShownPath(sub));
        // A folder that cannot be searched costs its own sub-folders, not its neighbours'.
        if (walked.contains(sub) && !CollectInto(path, folders, depth + 1))
            whole = 0;
    }
    return whole;
}
