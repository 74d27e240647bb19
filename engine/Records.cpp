#include "engine/Records.h"

#include "core/SaveWatch.h"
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
    if (table->nFilesRead == 0 || outcome == TableOutcome::Whole)
        return;
    if (outcome > table->nRepairOutcome)
        table->nRepairOutcome = outcome;
    if (!shown.isEmpty() && !table->arrRepairProblems.contains(shown))
        table->arrRepairProblems.append(shown);
}

FilesRead::FilesRead(TableInformation* table, bool reading) : m_pTable(table), m_nOuter(table ? table->nFilesRead : 0)
{
    if (m_pTable)
        m_pTable->nFilesRead = reading ? m_nOuter + 1 : 0;
}

FilesRead::~FilesRead()
{
    if (m_pTable)
        m_pTable->nFilesRead = m_nOuter;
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
    database->listViewsWarned.clear();
    database->listTriggersNotSaved.clear();
    database->listMadeByOneKind.clear();
    database->listCollationsMariaDbLacks.clear();
}

void ResetTableOutcome(TableInformation* table)
{
    if (!table)
        return;
    table->nSaveOutcome = TableOutcome::Whole;
    table->arrSaveProblems.clear();
    table->bRowsLost = 0;
    table->nRowsSaved = 0;
    table->arrPreviewNotes.clear();
}

void JudgeSavedRows(TableInformation* table, qint64 found, qint64 written, qint64 keptOut, bool stoppedEarly)
{
    table->nRowsSaved = written;
    // Another process may have written to the folder while the rows were read: they may be of two moments.
    for (const QString& reason : SaveWatch::TableRead())
        NoteTableProblem(table, TableOutcome::Damaged, reason);
    const qint64 handed = written + keptOut;
    // A reading that failed the table (a file, a partition or its definition unreadable) and still
    // gave rows read only some of them.
    if (keptOut > 0 || (table->nSaveOutcome == TableOutcome::Failed && written > 0))
        NoteRowsLost(table);
    if (stoppedEarly) {
        NoteRowsLost(table);
        NoteTableProblem(table, TableOutcome::Failed,
                         QStringLiteral("the save was stopped after %1 of its %2 rows").arg(handed).arg(found));
        return;
    }
    if (handed < found) {
        // Rows its files hold that their reading could not give: damage found in them.
        const FilesRead reading(table);
        NoteRowsLost(table);
        if (handed == 0)
            NoteTableProblem(table, TableOutcome::Failed, QStringLiteral("none of its %1 rows could be read").arg(found));
        else
            NoteTableProblem(table, TableOutcome::Damaged,
                             QStringLiteral("only %1 of its %2 rows could be read").arg(handed).arg(found));
    }
    // Rows lost and none written: not saved, whatever its readers or writers called what they met
    // (the reasons they noted say why).
    if (table->bRowsLost && written == 0)
        NoteTableProblem(table, TableOutcome::Failed, QString());
}

RowsLeftOut RowsLeftOutOf(const TableInformation* table)
{
    if (!table->bRowsLost)
        return RowsLeftOut::None;
    return table->nRowsSaved > 0 ? RowsLeftOut::Some : RowsLeftOut::All;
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
