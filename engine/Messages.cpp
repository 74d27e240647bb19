#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "platform/Paths.h"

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

bool MySqlRepair::RefuseForeignDataLink(TableInformation* table, const QString& path)
{
    const QString target = platform::ForeignLinkTarget(path);
    if (target.isEmpty())
        return false;
    ReportTableDamage(table, TableOutcome::Failed,
                      QStringLiteral("%1 links to %2, a file of another name; it is not read as the table's data").arg(path, target));
    return true;
}

void MySqlRepair::ReportTableDamage(TableInformation* table, TableOutcome outcome, const QString& reason,
                                    const QString& logLine)
{
    LogMessage(logLine.isEmpty() ? reason : logLine);
    NoteTableProblem(table, outcome, reason);
}

void MySqlRepair::ReportDefinitionDamage(TableInformation* table, TableOutcome outcome, const QString& reason,
                                         const QString& logLine)
{
    ReportTableDamage(table, outcome, reason, logLine);
    if (table)
        table->arrFileProblems.append({outcome, reason});
}
