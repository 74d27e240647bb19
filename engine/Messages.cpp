#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"
#include "platform/Paths.h"

#include <algorithm>

namespace {

// A kind of repeated damage as its log line names many places of it: what they are, and what
// became of them.
struct DamageWords {
    const char* many;
    const char* then;
};

DamageWords WordsFor(RepeatedDamage kind)
{
    using Kind = RepeatedDamage;
    switch (kind) {
    case Kind::BadChild: return {"node pointers name pages that cannot be children", "skipped"};
    case Kind::UnreadableNodePointer: return {"node pointers cannot be read", "their children are lost"};
    case Kind::NotAnIndexPage:
        return {"pages are not pages of the table's index at the level their node pointers name",
                "skipped with what lies below them"};
    case Kind::BrokenNodeChain:
        return {"node pages have a record chain that leaves the page", "the children named after it are lost"};
    case Kind::LostNextLeaf:
        return {"leaf pages name a next leaf page that cannot be read", "the leaves after them are lost"};
    case Kind::NotALeaf: return {"pages of the leaf list are not leaf pages of the table", "skipped"};
    case Kind::DamagedRecord: return {"damaged records", "skipped"};
    case Kind::WrongStatusRecord: return {"records of a node pointer's status lie on leaf pages", "skipped"};
    case Kind::BrokenRecordChain: return {"pages have a broken record chain", "the rest of each page is skipped"};
    case Kind::DamagedStretch: return {"damaged stretches of records", "skipped"};
    case Kind::BadChecksum:
        return {"pages do not match their checksum",
                "the pages are read as they stand and their rows may hold damaged values"};
    }
    return {"damaged places", "skipped"};
}

// Places a kind's line names before it gives the count of the rest.
constexpr qsizetype kPlacesNamed = 3;

// "A, B and C", each place with its file where it differs from the place before.
QString PlacesText(const QList<std::pair<QString, QString>>& places)
{
    QStringList parts;
    QString lastFile;
    for (const auto& [file, at] : places) {
        parts << (file == lastFile || file.isEmpty() ? at : file + QLatin1Char(' ') + at);
        lastFile = file;
    }
    if (parts.size() < 2)
        return parts.join(QString());
    const QString tail = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + tail;
}

} // namespace

void MySqlRepair::LogMessage(const QString& text)
{
    // Paths in the text may name files whose names are not UTF-8.
    theApp.m_strMessage = platform::ShownPath(text);
    platform::SendMessage(m_hWndMain, WM_RECOVERY_LOG, 0, 0);
}

void MySqlRepair::LogUnreadableFile(TableInformation* table, const QString& path)
{
    const QString why = platform::WhyUnreadable(path);
    QString text;
    if (why == QLatin1String("it does not exist"))
        text = path + QStringLiteral(" is not present");
    else
        text = QStringLiteral("%1 cannot be read: %2").arg(path, why.isEmpty() ? QStringLiteral("it cannot be opened") : why);
    ReportTableDamage(table, TableOutcome::Failed, text);
}

bool MySqlRepair::RefuseForeignDataLink(TableInformation* table, const QString& path, const char* what)
{
    const QString target = platform::ForeignLinkTarget(path);
    if (target.isEmpty())
        return false;
    ReportTableDamage(table, TableOutcome::Failed,
                      QStringLiteral("%1 links to %2, a file of another name; it is not read as the table's %3")
                          .arg(path, target, QLatin1String(what)));
    return true;
}

void MySqlRepair::ReportTableDamage(TableInformation* table, TableOutcome outcome, const QString& reason,
                                    const QString& logLine)
{
    const QString line = logLine.isEmpty() ? reason : logLine;
    // The table's result takes the reason at every reading; the log says it in the first.
    const auto said = table ? table->mapDamageSaid.constFind(line) : QHash<QString, quint64>::const_iterator();
    if (!table || said == table->mapDamageSaid.constEnd() || *said == m_nDamageReading) {
        if (table && said == table->mapDamageSaid.constEnd())
            table->mapDamageSaid.insert(line, m_nDamageReading);
        LogMessage(line);
    }
    NoteTableProblem(table, outcome, reason);
}

void MySqlRepair::ReportDefinitionDamage(TableInformation* table, TableOutcome outcome, const QString& reason,
                                         const QString& logLine)
{
    ReportTableDamage(table, outcome, reason, logLine);
    if (table)
        table->arrFileProblems.append({outcome, reason});
}

void MySqlRepair::ShowSavingTable(const TableInformation* table)
{
    // The database as it is called where the rows go: its name on the server during a save into
    // one, its own name otherwise.
    const QString database = m_strTargetDatabase.isEmpty() ? MySqlNameForLog(m_strCurrentDatabase) : IdentifierForLog(m_strTargetDatabase);
    theApp.m_strStatus = QStringLiteral("Saving %1.%2").arg(database, MySqlNameForLog(table->strName));
}

void MySqlRepair::ReportRepeatedDamage(TableInformation* table, TableOutcome outcome, const QString& reason,
                                       RepeatedDamage kind, const QString& file, const QString& at, const QString& line)
{
    if (!table) {
        ReportTableDamage(nullptr, outcome, reason, line);
        return;
    }
    NoteTableProblem(table, outcome, reason);
    auto tally = std::find_if(m_arrDamageTallies.begin(), m_arrDamageTallies.end(),
                              [&](const DamageTally& t) { return t.table == table && t.kind == kind; });
    if (tally == m_arrDamageTallies.end()) {
        m_arrDamageTallies.push_back({table, kind, line, {}, {}});
        tally = m_arrDamageTallies.end() - 1;
    }
    const QString place = file + QLatin1Char(' ') + at;
    if (tally->places.contains(place))
        return;
    tally->places.insert(place);
    if (tally->first.size() < kPlacesNamed)
        tally->first.append({file, at});
}

void MySqlRepair::FlushTableDamage()
{
    // Taken first: a line that is said may end in a reading that reports more.
    const std::vector<DamageTally> tallies = std::move(m_arrDamageTallies);
    m_arrDamageTallies.clear();
    for (const DamageTally& t : tallies) {
        const qsizetype count = t.places.size();
        QString line = t.line;
        if (count > 1) {
            const DamageWords words = WordsFor(t.kind);
            line = QStringLiteral("Table %1: %2 %3, %4 %5; %6.")
                       .arg(MySqlNameForLog(t.table->strName))
                       .arg(count)
                       .arg(QLatin1String(words.many),
                            count > t.first.size() ? QStringLiteral("first at") : QStringLiteral("at"),
                            PlacesText(t.first), QLatin1String(words.then));
        }
        // The reason went onto the table's result when the place was met.
        ReportTableDamage(t.table, TableOutcome::Whole, QString(), line);
    }
    ++m_nDamageReading;
}
