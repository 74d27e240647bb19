#pragma once
// The in-memory XLS document: the workbook globals, one worksheet record set and one cell grid per
// sheet. Callers fill the grids; a save rebuilds the worksheet records from them, collects the
// shared strings, computes the stream positions, serialises everything into one buffer of the
// exact size and writes it as the stream "Workbook" of the compound file the caller created.

#include "export/biff/SheetGrid.h"
#include "export/biff/Workbook.h"
#include "export/biff/Worksheet.h"
#include "platform/CompoundFile.h"

#include <memory>
#include <optional>
#include <vector>

namespace YExcel {

// The RK form of value when decoding it gives back exactly value, else none.
std::optional<qint32> ExactRKValue(double value);

class WorkbookFile {
public:
    WorkbookFile() = default;

    // A new workbook: fresh globals (1 FONT, 21 XF, 6 STYLE, 1 BOUNDSHEET) and one empty sheet.
    void New();
    // Writes the workbook into the stream "Workbook" of m_pStorage; false without a storage or
    // when the stream could not be written.
    bool SaveToStorage();
    // Releases the storage and drops grids, worksheets and globals.
    void Close();

    void RebuildSheetGrids();
    void BuildSheetRecords();
    void SetSheetPositions();
    void SetCellTablePositions();
    quint32 WriteAll(char* buffer);

    // 1 on success, -1 on failure (the storage's error string says why).
    int CreateWorkbookStream();
    int WriteWorkbookStream(const QByteArray& buffer);
    void ReleaseStorage();

    std::unique_ptr<platform::CompoundFile> m_pStorage;
    Workbook m_workbook;
    std::vector<std::unique_ptr<Worksheet>> m_worksheets;
    std::vector<std::shared_ptr<SheetGrid>> m_sheets;

private:
    void BuildCellRecords(const SheetGrid& grid, Worksheet& sheet, int sheetNumber);
};

} // namespace YExcel
