#include "sqlout/ServerCollations.h"

#include <QRegularExpression>

namespace servercollations {

QList<ServerCollation> FromShowCollation(const QStringList& columns, const QList<QStringList>& rows)
{
    const auto column = [&](const char* name, int fallback) {
        for (qsizetype i = 0; i < columns.size(); ++i)
            if (columns[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return int(i);
        return fallback;
    };
    const int name = column("Collation", 0);
    const int charset = column("Charset", 1);
    const int isDefault = column("Default", 3);
    QList<ServerCollation> out;
    for (const QStringList& row : rows) {
        if (row.value(name).isEmpty())
            continue;
        out.append({row.value(name), row.value(charset),
                    row.value(isDefault).compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0});
    }
    return out;
}

namespace {

// What a collation keeps apart, from its name's ending: "ai_ci" (neither accents nor case),
// "as_ci", "as_cs", "bin"; a bare "_ci" is accent- and case-insensitive, "_cs" sensitive to both.
QString SensitivityOf(const QString& collation)
{
    static const QRegularExpression ending(QStringLiteral("_(ai_ci|as_ci|as_cs|ai_cs|as_cs_ks|bin|ci|cs)$"));
    const QString found = ending.match(collation).captured(1);
    if (found == QLatin1String("ci"))
        return QStringLiteral("ai_ci");
    if (found == QLatin1String("cs") || found == QLatin1String("as_cs_ks"))
        return QStringLiteral("as_cs");
    return found;
}

// The character sets a collation listed without one applies to.
bool IsUnicodeCharset(const QString& charset)
{
    for (const char* name : {"utf8mb4", "utf8mb3", "utf8", "ucs2", "utf16", "utf32"})
        if (charset.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The server's name of the collation fullName of charset, or empty when it has none: its own row,
// or a row of every Unicode character set under the name that follows the character set's.
QString ServerHas(const QString& fullName, const QString& charset, const QList<ServerCollation>& server)
{
    const QString prefix = charset + QLatin1Char('_');
    const bool shared = IsUnicodeCharset(charset) && fullName.startsWith(prefix, Qt::CaseInsensitive);
    for (const ServerCollation& c : server) {
        if (c.name.compare(fullName, Qt::CaseInsensitive) == 0)
            return c.name;
        if (shared && c.charset.isEmpty() && c.name.compare(fullName.mid(prefix.size()), Qt::CaseInsensitive) == 0)
            return prefix + c.name;
    }
    return {};
}

} // namespace

QString Nearest(const QString& wanted, const QString& charset, const QList<ServerCollation>& server)
{
    if (const QString own = ServerHas(wanted, charset, server); !own.isEmpty())
        return own;
    QString fallback;
    QString binary;
    bool hasCharset = false;
    for (const ServerCollation& c : server) {
        if (c.charset.compare(charset, Qt::CaseInsensitive) != 0)
            continue;
        hasCharset = true;
        if (c.isDefault)
            fallback = c.name;
        if (c.name.compare(charset + QStringLiteral("_bin"), Qt::CaseInsensitive) == 0)
            binary = c.name;
    }
    if (!hasCharset)
        return {};
    const QString sensitivity = SensitivityOf(wanted);
    if (sensitivity == QLatin1String("bin") && !binary.isEmpty())
        return binary;
    // The root (language-neutral) Unicode collations, newest algorithm first; the older ones
    // exist only accent- and case-insensitive.
    const QString root = charset + QLatin1Char('_');
    QStringList tried{root + QStringLiteral("uca1400_") + sensitivity};
    if (sensitivity == QLatin1String("ai_ci"))
        tried << root + QStringLiteral("unicode_520_ci") << root + QStringLiteral("unicode_ci");
    for (const QString& name : tried)
        if (const QString found = ServerHas(name, charset, server); !found.isEmpty())
            return found;
    // A binary collation keeps apart everything any other one does: no two keys become equal.
    if (!binary.isEmpty() && sensitivity != QLatin1String("ai_ci"))
        return binary;
    return fallback.isEmpty() ? binary : fallback;
}

} // namespace servercollations
