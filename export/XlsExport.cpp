// XLS files: an Excel 97-2003 workbook with one sheet, the bold column names in row 0 and the
// rows below as text cells, saved as a compound file every 4,000 rows and after the last row.

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "export/ExportState.h"
#include "export/biff/FormatRegistry.h"

namespace {

constexpr int kSheetColumns = 256;  // a sheet holds columns 0 to 255

} // namespace

// Starts the workbook for the current table. New() resets the document and rowsInWorkbook restarts
// at 0. Row 0 then gets one cell per column name, in bold Arial (weight 700 against the default
// 400), and each of those columns gets a width entry. The header's XF is looked up at the first
// column and reused for the rest.
bool MySqlRepair::StartXlsExport()
{
    ExportState& state = Export();
    YExcel::WorkbookFile& document = state.workbook;
    document.New();
    state.rowsInWorkbook = 0;
    YExcel::SheetGrid& grid = *document.m_sheets.front();
    YExcel::FormatRegistry registry(&document);
    YExcel::CellFont font;
    font.name = QStringLiteral("Arial");
    font.weight = 700;
    YExcel::CellStyle header;
    header.fontIndex = registry.FontIndex(font);
    // At most 256 header cells are written. With 300 column names, columns 0 to 255 get cells, and
    // the other 44 names appear only in the message below.
    const int columns = int(qMin<qsizetype>(state.columnNames.size(), kSheetColumns));
    for (int c = 0; c < columns; ++c) {
        grid.SetColumnWidth(c);
        YExcel::SheetCell* cell = grid.Cell(0, c);
        QString name = state.columnNames[c];
        // Header names get the same cut as values, but a cut here is not counted in textsCut.
        YExcel::CutToTextLimit(name);
        cell->SetWideString(name);
        if (header.xfIndex < 0)
            header.xfIndex = registry.XfIndex(header);
        cell->xf = quint32(header.xfIndex);
    }
    // Said once per table, at its first file.
    if (m_nExportPart == 0 && state.columnNames.size() > kSheetColumns) {
        const QString why = QStringLiteral("a sheet holds 256 columns; %1 column(s), %2 to %3, are not in the XLS file")
                                .arg(state.columnNames.size() - kSheetColumns)
                                .arg(state.columnNames[kSheetColumns], state.columnNames.last());
        LogMessage(QStringLiteral("Table %1: %2").arg(MySqlNameForLog(state.table->strName), why));
        NoteTableProblem(state.table, TableOutcome::Damaged, why);
    }
    return true;
}

// Fills row sheetRow from the current row values, up to column 255. Values past that column are
// dropped without a count, since the header message already covers them. An empty value leaves an
// Empty cell.
void MySqlRepair::WriteXlsRow(int sheetRow)
{
    ExportState& state = Export();
    YExcel::SheetGrid& grid = *state.workbook.m_sheets.front();
    const int columns = int(qMin<qsizetype>(theApp.m_arrRowValues.size(), kSheetColumns));
    for (int c = 0; c < columns; ++c) {
        YExcel::SheetCell* cell = grid.Cell(sheetRow, c);
        QString value = theApp.m_arrRowValues[c];
        if (YExcel::CutToTextLimit(value))
            ++state.textsCut;
        cell->SetWideString(value);
    }
    ++state.rowsInWorkbook;
}

void MySqlRepair::SaveXlsExport(TableInformation* table)
{
    ExportState& state = Export();
    YExcel::WorkbookFile& document = state.workbook;
    state.path = ExportFilePath(table, theApp.m_strSaveDatabase, ".xls");
    state.fileFailed = false;
    document.ReleaseStorage();
    document.m_pStorage = std::make_unique<platform::CompoundFile>();
    // Each step runs only after the one before it succeeded, so the stream is built and saved only
    // once the compound file exists at state.path.
    const bool written = document.m_pStorage->Create(state.path) && document.CreateWorkbookStream() == 1
        && document.SaveToStorage() && document.m_pStorage->Commit();
    if (!written) {
        QString reason = document.m_pStorage->ErrorString();
        if (reason.isEmpty())
            reason = QStringLiteral("the workbook is larger than a file holds");
        // A failed save counts every row the workbook holds as lost, not just the rows added since
        // the last save.
        state.rowsLost = state.rowsInWorkbook;
        ExportFileFailed(reason);
    }
    // Storage is released after success and failure alike, so the next save starts from a new
    // CompoundFile.
    document.ReleaseStorage();
    ReportLostRows();
}
