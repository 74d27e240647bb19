#include "export/biff/SheetGrid.h"

#include <cstring>

namespace YExcel {

namespace {

constexpr int kMaxColumn = 255;
constexpr int kMaxRow = 65535;
constexpr quint16 kDefaultColumnWidth = 5000;

} // namespace

void SheetCell::SetWideString(const QString& text)
{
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

void SheetCell::Erase()
{
    kind = Empty;
    narrow.clear();
    wide.clear();
}

SheetGrid::SheetGrid(WorkbookFile* document, int sheet)
    : m_pDocument(document), m_nSheet(sheet), m_cells(1, std::vector<SheetCell>(1))
{
}

SheetCell* SheetGrid::Cell(int row, int column)
{
    if (row < 0 || column < 0 || column > kMaxColumn || row > kMaxRow)
        return nullptr;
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

void SheetGrid::SetColumnWidth(int column)
{
    Worksheet::ColInfo info;
    info.m_firstColumn = quint16(column);
    info.m_lastColumn = quint16(column);
    info.m_width = kDefaultColumnWidth;
    m_colInfos.push_back(info);
}

} // namespace YExcel
