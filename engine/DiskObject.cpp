#include "engine/DiskObject.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>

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
        text += QLatin1Char(' ') + path;
    Fail(text);
}

int CDiskObject::CollectSubFolders(const QString& path, QStringList& folders)
{
    m_strError.clear();
    m_arrUnsearched.clear();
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
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        ReportSystemError(errno, folder);
        m_arrUnsearched << m_strError;
        return 0;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        struct stat st {};
        // lstat: a symbolic link is not a folder of this tree, wherever it points.
        if (::lstat(QFile::encodeName(folder + name).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    int whole = 1;
    for (const QString& name : names) {
        if (m_pCancelled && m_pCancelled())
            return 0;
        const QString sub = folder + name + QLatin1Char('/');
        folders << sub;
        if (m_pFeedbackWnd)
            m_pFeedbackWnd(name);
        // A folder that cannot be searched costs its own sub-folders, not its neighbours'.
        if (!CollectInto(sub, folders, depth + 1))
            whole = 0;
    }
    return whole;
}
