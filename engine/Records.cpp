#include "engine/Records.h"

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
    if (!reason.isEmpty() && !table->arrSaveProblems.contains(reason))
        table->arrSaveProblems.append(reason);
}

void NoteFileProblems(TableInformation* table)
{
    if (!table)
        return;
    for (const TableInformation::FileProblem& p : std::as_const(table->arrFileProblems))
        NoteTableProblem(table, p.outcome, p.reason);
}
