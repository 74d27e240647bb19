#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

QStringList ListFolder(const QString& folder, EntryKind kind, const QStringList& nameFilters)
{
    QDir::Filters filters = QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks;
    if (kind == EntryKind::Files)
        filters |= QDir::Files;
    else if (kind == EntryKind::Folders)
        filters |= QDir::Dirs;
    else
        filters |= QDir::Files | QDir::Dirs;
    QDir dir(folder);
    dir.setFilter(filters);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    if (!nameFilters.isEmpty()) {
        // QDir matches filters case-sensitively on Linux; match them ourselves.
        QList<QRegularExpression> patterns;
        for (const QString& f : nameFilters)
            patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(f),
                                           QRegularExpression::CaseInsensitiveOption);
        QStringList out;
        for (const QString& name : dir.entryList()) {
            for (const QRegularExpression& re : patterns) {
                if (re.match(name).hasMatch()) {
                    out << name;
                    break;
                }
            }
        }
        return out;
    }
    return dir.entryList();
}

QString FindEntryNoCase(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact))
        return name;
    for (const QString& entry : ListFolder(folder, EntryKind::Both))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return {};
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
