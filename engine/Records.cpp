#include "engine/Records.h"

#include "platform/Paths.h"

void TableInformation::AddColumn()
{
    auto column = std::make_unique<ColumnInformation>();
    ColumnInformation* raw = column.get();
    if (!pFirstColumn)
        pFirstColumn = std::move(column);
    else
        pLastColumn->pNext = std::move(column);
    pLastColumn = raw;
}

void TableInformation::ClearColumns()
{
    std::unique_ptr<ColumnInformation> head = std::move(pFirstColumn);
    while (head)
        head = std::move(head->pNext);
    pLastColumn = nullptr;
}

void NoteTableProblem(TableInformation* table, TableOutcome outcome, const QString& reason)
{
    if (!table)
        return;
    if (outcome > table->nSaveOutcome)
        table->nSaveOutcome = outcome;
    // A reason may name a file whose name is not UTF-8: it is kept as people read it.
    const QString shown = platform::ShownPath(reason);
    if (!shown.isEmpty() && !table->arrSaveProblems.contains(shown))
        table->arrSaveProblems.append(shown);
}

void NoteRowsLost(TableInformation* table)
{
    if (table)
        table->bRowsLost = 1;
}

bool TableLacksRows(const TableInformation* table)
{
    return table->nSaveOutcome == TableOutcome::Failed || table->bRowsLost;
}

void ResetViewTriggerTally(MySqlInfo* database)
{
    database->nViewsSaved = 0;
    database->nTriggersSaved = 0;
    database->nTriggersNotSaved = 0;
    database->listViewsNotSaved.clear();
}

void ResetTableOutcome(TableInformation* table)
{
    if (!table)
        return;
    table->nSaveOutcome = TableOutcome::Whole;
    table->arrSaveProblems.clear();
    table->bRowsLost = 0;
}

void JudgeSavedRows(TableInformation* table, qint64 found, qint64 written, bool stoppedEarly)
{
    if (stoppedEarly) {
        NoteTableProblem(table, TableOutcome::Failed,
                         QStringLiteral("the save was stopped after %1 of its %2 rows").arg(written).arg(found));
        return;
    }
    if (written >= found)
        return;
    NoteRowsLost(table);
    if (written == 0)
        NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("none of its %1 rows could be read").arg(found));
    else
        NoteTableProblem(table, TableOutcome::Damaged,
                         QStringLiteral("only %1 of its %2 rows could be read").arg(written).arg(found));
}

QString NoteUnreadableEngine(TableInformation* table)
{
    const QString name = table->strEngineName.isEmpty() ? table->strEngine : table->strEngineName;
    const QString reason = QStringLiteral("rows of the %1 storage engine cannot be read yet").arg(name);
    NoteTableProblem(table, TableOutcome::Failed, reason);
    return reason;
}

void NoteFileProblems(TableInformation* table)
{
    if (!table)
        return;
    for (const TableInformation::FileProblem& p : std::as_const(table->arrFileProblems))
        NoteTableProblem(table, p.outcome, p.reason);
}
