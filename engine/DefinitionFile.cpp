// The key=value files of views and triggers, read as their server reads them.

#include "engine/DefinitionFile.h"

#include <initializer_list>

namespace definitionfile {

namespace {

// What the file holds that the server does not read, as a clause after "holds", named in the value
// of key where one is given: "holds \t in triggers=, an escape its server does not read".
QString Holds(const QString& what, QByteArrayView key, const QString& because)
{
    QString text = QStringLiteral("holds ") + what;
    if (!key.isEmpty())
        text += QStringLiteral(" in ") + QString::fromLatin1(key.data(), key.size()) + QLatin1Char('=');
    return text + QStringLiteral(", ") + because;
}

// A byte after a backslash as people read it: "\t", or the byte's number where it is no printable
// character.
QString EscapeShown(char c)
{
    const uchar u = uchar(c);
    if (u > 0x20 && u < 0x7F)
        return QLatin1Char('\\') + QString(QLatin1Char(c));
    return QStringLiteral("a backslash before byte 0x") + QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
}

// Unescaped, the first fault named in key's value.
QByteArray Unescape(QByteArrayView escaped, QByteArrayView key, QString* unread)
{
    QByteArray out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
        if (i + 1 == escaped.size()) {
            if (unread && unread->isEmpty())
                *unread = Holds(QStringLiteral("a lone backslash at the end of a value"), key, QStringLiteral("which its server does not read"));
            out.append(c);
            continue;
        }
        const char next = escaped[++i];
        switch (next) {
        case '\\': out.append('\\'); break;
        case 'n': out.append('\n'); break;
        case '0': out.append('\0'); break;
        case 'z': out.append('\x1a'); break;
        case '\'': out.append('\''); break;
        default:
            if (unread && unread->isEmpty())
                *unread = Holds(EscapeShown(next), key, QStringLiteral("an escape its server does not read"));
            out.append('\\');
            out.append(next);
            break;
        }
    }
    return out;
}

QList<QByteArray> Items(QByteArrayView value, QByteArrayView key, QString* unread)
{
    QList<QByteArray> items;
    QString fault;
    const auto note = [&](const QString& what) {
        if (fault.isEmpty())
            fault = Holds(what, key, QStringLiteral("which its server does not read"));
    };
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        // The server takes one blank between items and a quote at each item's start; a reading
        // that goes on past other text finds every item the file names.
        if (value[i] != '\'') {
            note(QStringLiteral("text outside the quotes of its list items"));
            while (i < n && value[i] != '\'')
                ++i;
            if (i == n)
                break;
        }
        qsizetype j = i + 1;
        while (j < n && value[j] != '\'')
            j += value[j] == '\\' ? 2 : 1;
        if (j >= n) {
            note(QStringLiteral("a list item not closed on its line"));
            j = n;
        }
        items.append(Unescape(value.sliced(i + 1, std::min(j, n) - i - 1), key, &fault));
        i = j + 1;
        if (i < n && value[i] == ' ')
            ++i;
        else if (i < n)
            note(QStringLiteral("text outside the quotes of its list items"));
    }
    if (unread)
        *unread = fault;
    return items;
}

} // namespace

QByteArray RawValue(const QByteArray& file, QByteArrayView key)
{
    qsizetype start = 0;
    for (;;) {
        if (QByteArrayView(file).sliced(start).startsWith(key) && start + key.size() < file.size() && file[start + key.size()] == '=')
            break;
        start = file.indexOf('\n', start);
        if (start < 0)
            return {};
        ++start;
    }
    start += key.size() + 1;
    qsizetype end = file.indexOf('\n', start);
    if (end < 0)
        end = file.size();
    QByteArray value = file.mid(start, end - start);
    if (value.isNull())
        value = QByteArray("");  // present but empty
    return value;
}

QByteArray Unescaped(QByteArrayView escaped, QString* unread)
{
    return Unescape(escaped, {}, unread);
}

QList<QByteArray> ListItems(QByteArrayView value, QString* unread)
{
    return Items(value, {}, unread);
}

QString WhyTriggerFileUnread(const QByteArray& file)
{
    for (const char* key : {"triggers", "definers", "client_cs_names", "connection_cl_names", "db_cl_names"}) {
        QString why;
        Items(RawValue(file, key), key, &why);
        if (!why.isEmpty())
            return why;
    }
    return {};
}

QString TriggerFileUnread(const QByteArray& file, const QString& path)
{
    const QString why = WhyTriggerFileUnread(file);
    return why.isEmpty() ? why
                         : QStringLiteral("its file %1 %2: its server could not read the file, and ran none of its triggers")
                               .arg(path.section(QLatin1Char('/'), -1), why);
}

QString ViewFileUnread(const QByteArray& file, const QString& storedName)
{
    const QString why = WhyViewFileUnread(file);
    return why.isEmpty() ? why : QStringLiteral("its file %1.frm %2: its server could not read the file, nor the view").arg(storedName, why);
}

bool IsMariaDbViewFile(const QByteArray& file)
{
    return !RawValue(file, "mariadb-version").isNull();
}

QString WhyViewFileUnread(const QByteArray& file)
{
    const bool mariaDb = IsMariaDbViewFile(file);
    for (const char* key : {"query", "definer_user", "definer_host", "source", "view_body_utf8"}) {
        if (!mariaDb && (qstrcmp(key, "definer_user") == 0 || qstrcmp(key, "definer_host") == 0))
            continue;
        QString why;
        Unescape(RawValue(file, key), key, &why);
        if (!why.isEmpty())
            return why;
    }
    return {};
}

} // namespace definitionfile
