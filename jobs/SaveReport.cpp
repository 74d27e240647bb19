#include "jobs/SaveReport.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A definition the target took in another form than the source's: a collation the server lacks,
// replaced by its nearest. Values replaced because their bytes are damaged are damage, not this.
bool IsReplacement(const QString& reason)
{
    return reason.startsWith(QLatin1String("collation ")) && reason.contains(QLatin1String(" replaced by "));
}

// A server refused the table's definition and took a lesser form: without its keys, or under
// another engine.
bool SaysLesserDefinition(const QString& reason)
{
    return reason.startsWith(QLatin1String("created with "));
}

// "label: reasons" on one line: a server's refusal may quote its statement across lines.
QString OneLine(const QString& label, QString reasons)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\s*\\n\\s*"));
    return label + QStringLiteral(": ") + reasons.replace(lineBreak, QStringLiteral(" "));
}

// The table's name, or its database's, is one no server creates: its script holds its rows, yet a
// load leaves no such table, so it is not counted among the tables saved.
bool SaysNameRefused(const QString& reason)
{
    return reason.startsWith(QLatin1String("a server cannot create "));
}

// The objects of one kind among named ("table mt.t", ...), as "3 tables: mt.a, mt.b, mt.c", the
// first of them named; empty where there are none.
QString ObjectsOfKind(const QStringList& named, const QString& kind)
{
    constexpr qsizetype kNamedEach = 5;
    QStringList of;
    for (const QString& what : named)
        if (what.startsWith(kind + QLatin1Char(' ')))
            of << what.mid(kind.size() + 1);
    if (of.isEmpty())
        return {};
    return QStringLiteral("%1 %2%3: %4").arg(of.size()).arg(kind, of.size() == 1 ? QString() : QStringLiteral("s"),
                                              of.mid(0, kNamedEach).join(QStringLiteral(", ")))
        + (of.size() > kNamedEach ? QStringLiteral(" and %1 more").arg(of.size() - kNamedEach) : QString());
}

} // namespace

QString CollationStep(const QString& collation, const QString& standIn)
{
    // The lines of rows are left as they are: a value may hold the collation's name as text.
    return QStringLiteral("find . -name '*.sql' -exec sed -i '/^\\(insert into\\|update\\) `/!s/%1/%2/g' {} +").arg(collation, standIn);
}

QString NamedTables(const QString& heading, const QStringList& entries)
{
    if (entries.isEmpty())
        return {};
    QString text = QStringLiteral("\n\n") + heading;
    for (qsizetype i = 0; i < entries.size() && i < SaveReport::kTablesNamed; ++i)
        text += QLatin1Char('\n') + entries.at(i);
    if (entries.size() > SaveReport::kTablesNamed)
        text += QStringLiteral("\n... and %1 more (the log names each).").arg(entries.size() - SaveReport::kTablesNamed);
    return text;
}

QString FilesWrittenWhere(const QString& folder, bool scripts, bool mariaDbObjects)
{
    QString where = QStringLiteral("The files are in ") + QDir::toNativeSeparators(QDir::cleanPath(folder));
    if (scripts)
        where += QStringLiteral("\nLoad them in this order: every database's sequence files (ending in _sequence.sql), then every "
                                "database's table files (the databases in name order), then each database's views, trigger and "
                                "foreign-key files, then any file at the top of the folder.");
    // MySQL 9.7.4 refuses the first such statement (ERROR 1064) and its client stops there.
    if (scripts && mariaDbObjects)
        where += QStringLiteral("\nThe views and trigger files load into MariaDB only: each view and trigger in them is made by a "
                                "MariaDB compound statement (BEGIN NOT ATOMIC), which MySQL refuses, so a load into MySQL makes none "
                                "of them. A save into a running MySQL server makes them there.");
    return where;
}

SaveReport::Group SaveReport::GroupOf(TableOutcome outcome, const QStringList& reasons, RowsLeftOut leftOut)
{
    if (outcome == TableOutcome::Whole && leftOut == RowsLeftOut::None)
        return Whole;
    if (leftOut == RowsLeftOut::All || (leftOut == RowsLeftOut::None && outcome == TableOutcome::Failed)
        || std::any_of(reasons.cbegin(), reasons.cend(), SaysNameRefused))
        return NotSaved;
    if (leftOut == RowsLeftOut::Some)
        return SavedInPart;
    if (std::any_of(reasons.cbegin(), reasons.cend(), SaysLesserDefinition))
        return LesserDefinition;
    return Warned;
}

QString SaveReport::LogHeading(Group group)
{
    switch (group) {
    case NotSaved: return QStringLiteral("Table not saved: ");
    case SavedInPart: return QStringLiteral("Table saved in part: ");
    case LesserDefinition: return QStringLiteral("Table created without its keys or under another engine: ");
    case Warned: return QStringLiteral("Table saved with warnings: ");
    default: return {};
    }
}

void SaveReport::Clear()
{
    for (QStringList& group : m_groups)
        group.clear();
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    m_replacements.clear();
    m_databases.clear();
    m_unreadDatabases.clear();
    m_viewsNotSaved.clear();
    m_viewsWarned.clear();
    m_triggersNotSaved.clear();
    m_madeByOneKind.clear();
    m_collationsLacked.clear();
    m_keptFiles.clear();
    m_unseenWriters.clear();
    m_bUnseenWritersWarn = false;
    m_definers.clear();
    m_nViewsSaved = 0;
    m_nTriggersSaved = 0;
    m_nTriggersNotSaved = 0;
    m_bAnyDamaged = false;
    m_bAnyFailed = false;
}

SaveReport::Group SaveReport::AddTable(const QString& label, TableOutcome outcome, const QStringList& reasons, RowsLeftOut leftOut)
{
    const Group group = GroupOf(outcome, reasons, leftOut);
    ++m_counts[group];
    if (group == Whole)
        return group;
    QStringList rest;
    for (const QString& reason : reasons) {
        if (!IsReplacement(reason)) {
            rest << reason;
            continue;
        }
        auto same = std::find_if(m_replacements.begin(), m_replacements.end(), [&](const auto& r) { return r.first == reason; });
        if (same == m_replacements.end())
            m_replacements.append({reason, {label}});
        else
            same->second << label;
    }
    // A table counted not saved (failed, every row lost, a name no server creates) makes the
    // result's picture say so, as the counting line does.
    if (outcome == TableOutcome::Failed || group == NotSaved)
        m_bAnyFailed = true;
    else
        m_bAnyDamaged = true;
    if (!rest.isEmpty())
        m_groups[group] << OneLine(label, rest.join(QStringLiteral("; ")));
    return group;
}

void SaveReport::AddDatabase(const QString& line)
{
    m_databases << line;
}

void SaveReport::AddViewsAndTriggers(int viewsSaved, int triggersSaved, int triggersNotSaved)
{
    m_nViewsSaved += viewsSaved;
    m_nTriggersSaved += triggersSaved;
    m_nTriggersNotSaved += triggersNotSaved;
}

void SaveReport::AddViewNotSaved(const QString& label, const QString& reason)
{
    m_viewsNotSaved << OneLine(label, reason);
}

void SaveReport::AddViewWarned(const QString& label, const QString& reason)
{
    m_viewsWarned << OneLine(label, reason);
}

void SaveReport::AddTriggerNotSaved(const QString& label, const QString& reason)
{
    m_triggersNotSaved << OneLine(label, reason);
}

void SaveReport::SetDefiners(const QStringList& accounts, int withoutDefiner, bool scripts)
{
    QStringList lines;
    if (scripts && !accounts.isEmpty())
        lines << QStringLiteral("The saved views and triggers run as %1: make these accounts, with their rights on the saved "
                                "databases, before loading the scripts.")
                     .arg(accounts.join(QStringLiteral(", ")));
    if (withoutDefiner > 0)
        lines << QStringLiteral("%1 saved view(s) and trigger(s) name no definer: they run as %2.")
                     .arg(withoutDefiner)
                     .arg(scripts ? QStringLiteral("the account that loads the scripts") : QStringLiteral("the saving account"));
    m_definers = lines.join(QLatin1Char('\n'));
}

void SaveReport::AddMadeByOneKind(const QString& what, const QString& reason)
{
    m_madeByOneKind << OneLine(what, reason);
}

void SaveReport::AddCollationMariaDbLacks(const QString& collation, const QString& standIn, const QString& what)
{
    auto same = std::find_if(m_collationsLacked.begin(), m_collationsLacked.end(),
                             [&](const CollationLacked& c) { return c.collation == collation; });
    if (same == m_collationsLacked.end())
        same = m_collationsLacked.insert(m_collationsLacked.end(), {collation, standIn, {}});
    same->named << what;
}

void SaveReport::AddKeptFile(const QString& path)
{
    m_keptFiles << QDir::toNativeSeparators(path);
}

void SaveReport::AddUnreadDatabase(const QString& entry)
{
    m_unreadDatabases << entry;
}

QString SaveReport::Text(const QString& headline, const QString& where) const
{
    QString text = headline;
    if (!where.isEmpty())
        text += QLatin1Char('\n') + where;
    for (const QString& database : m_databases)
        text += QLatin1Char('\n') + database;
    // Every group the message names is counted, the best first; those that hold no table are left
    // out, but for the tables not saved, which the user looks for first.
    text += QStringLiteral("\n%1 table(s) saved whole").arg(m_counts[Whole]);
    const std::pair<Group, const char*> counted[] = {{Warned, "saved with warnings"},
                                                     {LesserDefinition, "created without their keys or under another engine"},
                                                     {SavedInPart, "saved in part"}};
    for (const auto& [group, words] : counted)
        if (m_counts[group])
            text += QStringLiteral(", %1 %2").arg(m_counts[group]).arg(QLatin1String(words));
    text += QStringLiteral(", %1 not saved.").arg(m_counts[NotSaved]);
    if (!m_unreadDatabases.isEmpty())
        text += QStringLiteral("\n%1 database folder(s) could not be read.").arg(m_unreadDatabases.size());
    if (m_nViewsSaved + m_viewsNotSaved.size() > 0)
        text += QStringLiteral("\n%1 view(s) saved, %2 not saved.").arg(m_nViewsSaved).arg(m_viewsNotSaved.size());
    if (m_nTriggersSaved + m_nTriggersNotSaved > 0)
        text += QStringLiteral("\n%1 trigger(s) saved, %2 not saved.").arg(m_nTriggersSaved).arg(m_nTriggersNotSaved);
    if (!m_definers.isEmpty())
        text += QLatin1Char('\n') + m_definers;
    if (m_bUnseenWritersWarn)
        text += QStringLiteral("\n\n") + m_unseenWriters;
    text += NamedTables(QStringLiteral("Not saved:"), m_groups[NotSaved]);
    text += NamedTables(QStringLiteral("Database folders not read:"), m_unreadDatabases);
    text += NamedTables(QStringLiteral("Saved in part:"), m_groups[SavedInPart]);
    text += NamedTables(QStringLiteral("Created without their keys or under another engine:"), m_groups[LesserDefinition]);
    text += NamedTables(QStringLiteral("Saved with warnings:"), m_groups[Warned]);
    text += NamedTables(QStringLiteral("Views not saved:"), m_viewsNotSaved);
    text += NamedTables(QStringLiteral("Views saved with warnings:"), m_viewsWarned);
    text += NamedTables(QStringLiteral("Triggers not saved:"), m_triggersNotSaved);
    // Those of both kinds in one file: MariaDB's come first, and each of MySQL's says that a load
    // into MariaDB, stopped before it, does not make it.
    // A collation MariaDB lacks comes first: before a load into MariaDB it is to be replaced, or the
    // load stops at its first statement, a table's file once it has dropped the table of its name.
    QStringList oneKind;
    for (const CollationLacked& c : m_collationsLacked) {
        QStringList objects;
        for (const char* kind : {"table", "view", "trigger"})
            if (const QString of = ObjectsOfKind(c.named, QLatin1String(kind)); !of.isEmpty())
                objects << of;
        oneKind << QStringLiteral("collation %1 (%2): MariaDB lacks it and refuses every statement that names it (ERROR 1273), so "
                                  "a load into MariaDB stops at the first, a table's file after it has dropped the table of that "
                                  "name; before such a load, run in the folder of the save: %3")
                       .arg(c.collation, objects.join(QStringLiteral("; ")), CollationStep(c.collation, c.standIn));
    }
    text += NamedTables(QStringLiteral("Saved, but one kind of server cannot make them (a table's file makes nothing there; a "
                                       "view, trigger or foreign key is last in its file, after everything both kinds make, and a load into "
                                       "that kind stops at the first of them):"),
                        oneKind + m_madeByOneKind);
    text += NamedTables(QStringLiteral("What was not created is kept, to be read and mended, in:"), m_keptFiles);
    QStringList replaced;
    for (const auto& [reason, tables] : m_replacements) {
        const QStringList named = tables.mid(0, kTablesNamed);
        replaced << QStringLiteral("%1 %2: %3: %4")
                        .arg(tables.size())
                        .arg(tables.size() == 1 ? QStringLiteral("table") : QStringLiteral("tables"), reason, named.join(QStringLiteral(", ")))
            + (tables.size() > kTablesNamed ? QStringLiteral(" and %1 more").arg(tables.size() - kTablesNamed) : QString());
    }
    text += NamedTables(QStringLiteral("Replaced:"), replaced);
    if (!m_bUnseenWritersWarn && !m_unseenWriters.isEmpty())
        text += QStringLiteral("\n\n") + m_unseenWriters;
    return text;
}

SaveResultKind SaveReport::Kind(bool stopped) const
{
    if (stopped)
        return SaveResultKind::Stopped;
    if (m_bAnyFailed || !m_unreadDatabases.isEmpty())
        return SaveResultKind::Failed;
    return m_bAnyDamaged || !m_viewsNotSaved.isEmpty() || !m_viewsWarned.isEmpty() || !m_triggersNotSaved.isEmpty()
            || !m_madeByOneKind.isEmpty() || !m_collationsLacked.isEmpty() || m_bUnseenWritersWarn
        ? SaveResultKind::Warnings
        : SaveResultKind::Whole;
}
