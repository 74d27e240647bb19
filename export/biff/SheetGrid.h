#pragma once
// The editable face of one worksheet: a rectangular matrix of cells that grows as cells are asked
// for (columns 0 to 255, rows 0 to 65535), and the sheet's column widths.

#include "export/biff/Worksheet.h"

#include <QByteArray>
#include <QString>

#include <vector>

#include <memory>

namespace YExcel {

class WorkbookFile;

using FormulaRecord = Worksheet::CellTable::RowBlock::CellBlock::Formula;

// A cell's formula: what its FORMULA record carried (result, expression, companion and STRING
// text), shared by the cells and records that hold it.
struct CellFormula : Worksheet::CellTable::RowBlock::CellBlock::FormulaContent {
};

struct SheetCell {
    enum Kind : quint8 { Empty = 0, Integer = 1, Double = 2, NarrowText = 3, WideText = 4, Formula = 5 };

    Kind kind = Empty;
    qint32 integer = 0;
    double number = 0;
    QByteArray narrow;
    QString wide;
    quint16 rowSpan = 1;
    quint16 columnSpan = 1;
    quint32 xf = 0;
    std::shared_ptr<const CellFormula> formula;

    // A text cell, or an empty one when the text is empty.
    void SetWideString(const QString& text);
    void SetString(const QByteArray& text);
    // An integer or double cell from a value in RK form.
    void SetRKValue(qint32 rk);
    void SetInteger(qint32 value);
    void SetDouble(double value);
    // A formula cell holding what record carries.
    void SetFormula(const FormulaRecord& record);
    // Fills record (all but its cell and XF index) from the cell's formula; false when the cell
    // holds none.
    bool GetFormula(FormulaRecord& record) const;
    // Empty; the XF index, spans, numbers and formula stay.
    void Erase();
};

class SheetGrid {
public:
    // The grid of the document's sheet, loaded from that sheet's cell records.
    SheetGrid(WorkbookFile* document, int sheet);

    // The cell at (row, column), made with every cell before it; null past column 255 or row 65535.
    SheetCell* Cell(int row, int column);
    // Appends a COLINFO of width 5000 (1/256 of a character) for column.
    void SetColumnWidth(int column);

    const SheetCell& At(int row, int column) const { return m_cells[size_t(row)][size_t(column)]; }

    // Sizes the matrix from the sheet's cell records (at least 1 x 1), fills the cells from them
    // and gives merged ranges their spans.
    void LoadCells();

    WorkbookFile* m_pDocument;
    int m_nSheet;
    int m_nRows = 1;
    int m_nCols = 1;
    std::vector<std::vector<SheetCell>> m_cells;
    Worksheet::ColInfos m_colInfos;
};

} // namespace YExcel
