/*
 * Holds one worksheet as a matrix of SheetCell values. Each SheetCell setter switches the cell's
 * kind and clears the text fields the new kind does not use, while the XF index and spans stay.
 * SheetGrid loads from the sheet's cell records in two passes: the first finds the highest row and
 * column in use, and the second fills the cells. Cell grows the matrix on demand and keeps it
 * rectangular.
 */
#include "export/biff/SheetGrid.h"

#include "export/biff/WorkbookFile.h"

#include <cstring>

namespace YExcel {

namespace {

constexpr int kMaxColumn = 255;
constexpr int kMaxRow = 65535;
constexpr quint16 kDefaultColumnWidth = 5000;

} // namespace

void SheetCell::SetWideString(const QString& text)
{
    // An empty text makes the cell Empty rather than a zero-length text cell.
    if (text.isEmpty()) {
        Erase();
        return;
    }
    kind = WideText;
    wide = text;
    narrow.clear();
}

void SheetCell::SetString(const QByteArray& text)
{
    if (text.isEmpty()) {
        Erase();
        return;
    }
    kind = NarrowText;
    narrow = text;
    wide.clear();
}

void SheetCell::SetRKValue(qint32 rk)
{
    // Bit 0 means divide by 100, and bit 1 marks a signed 30-bit integer in bits 2 to 31. For
    // example, 603 is 150 with bit 0 set, giving 1.5; 1203 is 300 with bit 0 set, which divides
    // evenly into the integer 3.
    const bool hundredths = rk & 1;
    if (rk & 2) {
        const qint32 n = rk >> 2;
        if (!hundredths)
            SetInteger(n);
        else if (n % 100 == 0)
            SetInteger(n / 100);
        else
            SetDouble(n / 100.0);
        return;
    }
    // Otherwise the upper 30 bits form the high half of a double whose low 32 bits are zero.
    const quint64 bits = quint64(quint32(rk) & ~3u) << 32;
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    SetDouble(hundredths ? v / 100.0 : v);
}

void SheetCell::SetInteger(qint32 value)
{
    Erase();
    kind = Integer;
    integer = value;
}

void SheetCell::SetDouble(double value)
{
    Erase();
    kind = Double;
    number = value;
}

void SheetCell::SetFormula(const FormulaRecord& record)
{
    // The copy is made before Erase runs, and only the FormulaContent part of record is kept.
    auto made = std::make_shared<CellFormula>();
    static_cast<FormulaRecord::FormulaContent&>(*made) = record;
    Erase();
    kind = Formula;
    formula = std::move(made);
}

bool SheetCell::GetFormula(FormulaRecord& record) const
{
    if (kind != Formula || !formula)
        return false;
    static_cast<FormulaRecord::FormulaContent&>(record) = *formula;
    return true;
}

void SheetCell::Erase()
{
    kind = Empty;
    narrow.clear();
    wide.clear();
}

// The grid starts at 1 x 1, so a null document or an out-of-range sheet, for which LoadCells
// returns early, still leaves a usable grid.
SheetGrid::SheetGrid(WorkbookFile* document, int sheet)
    : m_pDocument(document), m_nSheet(sheet), m_cells(1, std::vector<SheetCell>(1))
{
    LoadCells();
}

void SheetGrid::LoadCells()
{
    using CellBlock = Worksheet::CellTable::RowBlock::CellBlock;
    if (!m_pDocument || m_nSheet < 0 || size_t(m_nSheet) >= m_pDocument->m_worksheets.size())
        return;
    const Worksheet& sheet = *m_pDocument->m_worksheets[size_t(m_nSheet)];
    const std::vector<XLString>& strings = m_pDocument->m_workbook.m_sst.m_entries;

    int lastRow = 0, lastColumn = 0;
    for (const auto& block : sheet.m_cellTable.m_blocks)
        for (const CellBlock& cell : block.m_cells) {
            // Blanks do not count when sizing, so trailing blank records do not enlarge the grid;
            // inside later drops those records.
            if (cell.code == CellBlock::kBlank || cell.code == CellBlock::kMulBlank)
                continue;
            const int row = cell.code == CellBlock::kFormula && cell.formula ? cell.formula->m_row : cell.row;
            int column = cell.code == CellBlock::kFormula && cell.formula ? cell.formula->m_column : cell.column;
            // A MULRK record runs from its first column across its items, so 3 items starting at
            // column 2 reach column 4.
            if (cell.code == CellBlock::kMulRK && !cell.items.empty())
                column += int(cell.items.size()) - 1;
            lastRow = qMax(lastRow, row);
            lastColumn = qMax(lastColumn, column);
        }
    m_nRows = 1;
    m_nCols = 1;
    m_cells.assign(1, std::vector<SheetCell>(1));
    // One Cell call at the clamped far corner sizes the whole matrix at once. Records beyond
    // column 255 or row 65535 then find no cell through inside and are ignored.
    Cell(qMin(lastRow, kMaxRow), qMin(lastColumn, kMaxColumn));
    auto inside = [this](int row, int column) -> SheetCell* {
        return row < m_nRows && column < m_nCols ? &m_cells[size_t(row)][size_t(column)] : nullptr;
    };

    for (const auto& block : sheet.m_cellTable.m_blocks)
        for (const CellBlock& cell : block.m_cells) {
            if (cell.code == CellBlock::kMulRK || cell.code == CellBlock::kMulBlank) {
                for (size_t i = 0; i < cell.items.size(); ++i)
                    if (SheetCell* x = inside(cell.row, cell.column + int(i))) {
                        if (cell.code == CellBlock::kMulRK)
                            x->SetRKValue(cell.items[i].rk);
                        x->xf = cell.items[i].xf;
                    }
                continue;
            }
            if (cell.code == CellBlock::kFormula) {
                if (!cell.formula)
                    continue;
                if (SheetCell* x = inside(cell.formula->m_row, cell.formula->m_column)) {
                    x->SetFormula(*cell.formula);
                    x->xf = cell.formula->m_xf;
                }
                continue;
            }
            SheetCell* x = inside(cell.row, cell.column);
            if (!x)
                continue;
            switch (cell.code) {
            case CellBlock::kLabelSST:
                // An out-of-range shared-string index leaves the cell's value as it is, but the
                // cell still takes the record's XF.
                if (cell.sstIndex < strings.size()) {
                    const XLString& entry = strings[cell.sstIndex];
                    if (entry.IsWide())
                        x->SetWideString(entry.wide);
                    else
                        x->SetString(entry.narrow);
                }
                break;
            case CellBlock::kNumber:
                x->SetDouble(cell.number);
                break;
            case CellBlock::kBoolErr:
                // Booleans become the integers 1 or 0. An error code leaves the cell's value as it
                // is, with only its XF set.
                if (!cell.isError)
                    x->SetInteger(cell.boolErrValue ? 1 : 0);
                break;
            case CellBlock::kRK:
                x->SetRKValue(cell.rk);
                break;
            default:
                break;
            }
            x->xf = cell.xf;
        }

    // Only a range's top-left cell gets spans; the other cells the range covers keep spans of 1.
    for (const auto& range : sheet.m_mergedCells.m_ranges)
        if (SheetCell* x = inside(range.firstRow, range.firstColumn)) {
            x->rowSpan = quint16(range.lastRow - range.firstRow + 1);
            x->columnSpan = quint16(range.lastColumn - range.firstColumn + 1);
        }
}

SheetCell* SheetGrid::Cell(int row, int column)
{
    if (row < 0 || column < 0 || column > kMaxColumn || row > kMaxRow)
        return nullptr;
    // Columns grow before rows, so rows appended next are built at the new width and every row
    // keeps m_nCols cells.
    if (column >= m_nCols) {
        m_nCols = column + 1;
        for (auto& cells : m_cells)
            cells.resize(size_t(m_nCols));
    }
    if (row >= m_nRows) {
        m_nRows = row + 1;
        m_cells.resize(size_t(m_nRows), std::vector<SheetCell>(size_t(m_nCols)));
    }
    return &m_cells[size_t(row)][size_t(column)];
}

// Appends without checking for an earlier entry for the same column. A width of 5000 in 1/256 of a
// character is about 19.5 characters.
void SheetGrid::SetColumnWidth(int column)
{
    Worksheet::ColInfo info;
    info.m_firstColumn = quint16(column);
    info.m_lastColumn = quint16(column);
    info.m_width = kDefaultColumnWidth;
    m_colInfos.push_back(info);
}

} // namespace YExcel
