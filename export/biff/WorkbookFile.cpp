/*
 * Turns the cell grids into worksheet records and writes the whole workbook as one stream. A save
 * first runs BuildSheetRecords, which recreates every worksheet, turns each grid cell into a cell
 * record and gathers the shared strings. It then refuses an oversized string table.
 * SetSheetPositions and SetCellTablePositions fill in stream offsets from the record sizes, and
 * WriteAll serialises globals then sheets into a buffer of exactly the measured size. The helpers
 * up to ExactRKValue choose the compact 32-bit RK form for a number only when decoding it loses
 * nothing.
 */
#include "export/biff/WorkbookFile.h"

#include <QHash>

#include <cmath>
#include <cstring>

namespace YExcel {

namespace {

const QString kStreamName = QStringLiteral("Workbook");
constexpr int kRowsPerBlock = 32;
// kNotSet marks that no used row has been seen yet. It lies above any row number, so it cannot
// clash with a real row.
constexpr qint64 kNotSet = 100000;  // a sheet has at most 65,536 rows
constexpr quint16 kNoColumn = 1000;
// RK integers hold 30 signed bits, so an integer must lie within these bounds to take the integer
// form.
constexpr qint32 kRKIntMin = -(1 << 29);
constexpr qint32 kRKIntMax = (1 << 29) - 1;
constexpr quint16 kSheetSelected = 0x0200;

using RowBlock = Worksheet::CellTable::RowBlock;
using CellBlock = RowBlock::CellBlock;

double DecodeRK(qint32 rk)
{
    SheetCell cell;
    cell.SetRKValue(rk);
    // Decoding goes through SheetCell's own RK reader, so each candidate is checked by the same
    // rule that will read it.
    return cell.kind == SheetCell::Integer ? double(cell.integer) : cell.number;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The integer is shifted left two bits, bit 1 marks the integer form and bit 0 marks division by
// 100. For example, 7 gives 7 << 2 | 2 = 30.
qint32 IntegerRK(qint32 n, bool hundredths) { return qint32((quint32(n) << 2) | 2u | (hundredths ? 1u : 0u)); }

std::optional<qint32> FloatRK(double v, bool hundredths)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    if (bits & 0x3FFFFFFFFull)  // the low 34 bits have no place in the RK form
        return std::nullopt;
    // With the low 34 bits zero, the top 32 bits keep the double whole and their two lowest bits
    // are free for the flags. Bit 1 stays clear for the float form.
    return qint32(quint32(bits >> 32) | (hundredths ? 1u : 0u));
}

std::optional<qint32> RKOf(const SheetCell& cell)
{
    if (cell.kind == SheetCell::Integer) {
        // Integers outside 30 bits get no RK; the caller then writes a NUMBER record.
        if (cell.integer < kRKIntMin || cell.integer > kRKIntMax)
            return std::nullopt;
        return IntegerRK(cell.integer, false);
    }
    // Doubles go through every RK form, not only the float one.
    return ExactRKValue(cell.number);
}

// The entry number of text: the one it has, else next, which it takes.
template <typename Text>
quint32 EntryNumber(QHash<Text, quint32>& entries, const Text& text, quint32 next)
{
    // Deduplicates texts: the first occurrence takes next and later ones reuse it. The caller
    // appends an entry only when the returned number equals next.
    auto it = entries.constFind(text);
    if (it != entries.constEnd())
        return *it;
    entries.insert(text, next);
    return next;
}

} // namespace

std::optional<qint32> ExactRKValue(double value)
{
    // NaN and infinities are refused before any conversion.
    if (!std::isfinite(value))
        return std::nullopt;
    std::vector<qint32> candidates;
    // Candidates are tried in the order they are pushed, so the plain float form wins when several
    // decode exactly.
    if (const auto rk = FloatRK(value, false))
        candidates.push_back(*rk);
    if (std::trunc(value) == value && value >= kRKIntMin && value <= kRKIntMax)
        candidates.push_back(IntegerRK(qint32(value), false));
    // Hundredths: value x 100 is seldom exact in binary (12.34 x 100 = 1233.9999...), so the
    // nearest whole number is tried too; every candidate is kept only if it decodes to value.
    const double scaled = std::round(value * 100);
    // The range check comes before the cast, so an out-of-range scaled value is never converted to
    // qint32.
    if (scaled >= kRKIntMin && scaled <= kRKIntMax)
        candidates.push_back(IntegerRK(qint32(scaled), true));
    if (const auto rk = FloatRK(scaled, true))
        candidates.push_back(*rk);
    for (const qint32 rk : candidates)
        if (SameBits(DecodeRK(rk), value))
            return rk;
    return std::nullopt;
}

void WorkbookFile::New()
{
    // Assigning a fresh Workbook resets every global record to its defaults before the vectors are
    // sized.
    m_workbook = Workbook();
    m_workbook.m_fonts.resize(1);
    m_workbook.m_xfs.resize(21);
    m_workbook.m_styles.resize(6);
    m_workbook.m_boundSheets.resize(1);
    m_worksheets.clear();
    m_worksheets.push_back(std::make_unique<Worksheet>());
    // Each rebuilt grid starts with its worksheet's column info.
    RebuildSheetGrids();
}

void WorkbookFile::RebuildSheetGrids()
{
    m_sheets.clear();
    for (size_t i = 0; i < m_worksheets.size(); ++i) {
        auto grid = std::make_shared<SheetGrid>(this, int(i));
        grid->m_colInfos = m_worksheets[i]->m_colInfos;
        m_sheets.push_back(grid);
    }
}

void WorkbookFile::Close()
{
    ReleaseStorage();
    m_sheets.clear();
    m_worksheets.clear();
    m_workbook = Workbook();
}

bool WorkbookFile::SaveToStorage()
{
    if (!m_pStorage)
        return false;
    // Rebuilding the records refills the string table, which must be current before it is
    // measured.
    BuildSheetRecords();
    // The shared strings are the one part whose size has no bound of its own (up to 64 KiB for
    // each distinct text); they are measured in 64 bits before any 32-bit size or position is.
    // Within kMaxStreamBytes, no 32-bit size or position below can wrap.
    if (m_workbook.m_sst.LaidOutSize() > kMaxStreamBytes)
        return false;
    // Sheet offsets must be set before cell-table offsets, which start from each BOUNDSHEET
    // offset. Both read sizes that no longer change.
    SetSheetPositions();
    SetCellTablePositions();
    // The buffer is sized from the same RecordSize sums that produced the offsets, so WriteAll
    // fills it exactly.
    quint64 size = m_workbook.RecordSize();
    for (auto& sheet : m_worksheets)
        size += sheet->RecordSize();
    if (size > kMaxStreamBytes)
        return false;
    QByteArray buffer(qsizetype(size), '\0');
    WriteAll(buffer.data());
    // WriteWorkbookStream returns 1 on success; any other value reports failure.
    return WriteWorkbookStream(buffer) == 1;
}

void WorkbookFile::BuildSheetRecords()
{
    // One fresh worksheet per grid, so records left over from an earlier save are not reused.
    m_worksheets.clear();
    for (size_t i = 0; i < m_sheets.size(); ++i)
        m_worksheets.push_back(std::make_unique<Worksheet>());
    Workbook::SharedStringTable& sst = m_workbook.m_sst;
    sst.m_totalCount = 0;
    sst.m_entries.clear();
    // Wide and narrow texts are deduplicated separately, so the same characters in both forms
    // become two entries.
    QHash<QString, quint32> wideEntries;
    QHash<QByteArray, quint32> narrowEntries;

    for (size_t s = 0; s < m_sheets.size(); ++s) {
        const SheetGrid& grid = *m_sheets[s];
        Worksheet& sheet = *m_worksheets[s];
        const int rows = grid.m_nRows;
        const int cols = grid.m_nCols;
        // The used-row fields start at kNotSet, while the bounds past the used area are the grid's
        // full size.
        sheet.m_index.m_firstUsedRow = kNotSet;
        sheet.m_index.m_rowAfterUsed = quint64(rows);
        sheet.m_colInfos = grid.m_colInfos;
        sheet.m_dimensions.m_firstUsedRow = quint32(kNotSet);
        sheet.m_dimensions.m_rowAfterUsed = quint32(rows);
        sheet.m_dimensions.m_firstUsedColumn = kNoColumn;
        sheet.m_dimensions.m_columnAfterUsed = quint16(cols);
        // Only the first sheet keeps the selected flag in its WINDOW2.
        if (s > 0)
            sheet.m_window2.m_options &= quint16(~kSheetSelected);
        // One row block per 32 rows, rounded up: 70 rows give (70 + 31) / 32 = 3 blocks.
        sheet.m_cellTable.m_blocks.resize(size_t((rows + kRowsPerBlock - 1) / kRowsPerBlock));

        for (int r = 0; r < rows; ++r) {
            RowBlock& block = sheet.m_cellTable.m_blocks[size_t(r / kRowsPerBlock)];
            bool newRow = true;
            for (int c = 0; c < cols; ++c) {
                const SheetCell& x = grid.At(r, c);
                // Every grid cell, empty ones included, becomes a record. The first cell visited
                // therefore fixes the first used row and column.
                if (sheet.m_index.m_firstUsedRow == quint64(kNotSet)) {
                    sheet.m_index.m_firstUsedRow = quint64(r);
                    sheet.m_dimensions.m_firstUsedRow = quint32(r);
                    // Reserves one DBCELL position per block from that row on. With 70 rows and r
                    // = 0 this gives 69 / 32 + 1 = 3.
                    sheet.m_index.m_dbCellPositions.assign(size_t((rows - r - 1) / kRowsPerBlock + 1), 0);
                }
                if (sheet.m_dimensions.m_firstUsedColumn == kNoColumn)
                    sheet.m_dimensions.m_firstUsedColumn = quint16(c);
                // A ROW record and a zero DBCELL offset slot are added once per row, before its
                // first cell.
                if (newRow) {
                    RowBlock::Row row;
                    row.m_index = quint16(r);
                    row.m_columnAfterLast = quint16(cols);
                    block.m_rows.push_back(row);
                    block.m_dbCell.m_offsets.push_back(0);
                    newRow = false;
                }
                CellBlock cell;
                cell.row = quint16(r);
                cell.column = quint16(c);
                cell.xf = quint16(x.xf);
                switch (x.kind) {
                case SheetCell::Empty:
                    cell.code = CellBlock::kBlank;
                    break;
                case SheetCell::Integer:
                case SheetCell::Double: {
                    const std::optional<qint32> rk = RKOf(x);
                    if (!rk) {
                        cell.code = CellBlock::kNumber;
                        cell.number = x.kind == SheetCell::Integer ? double(x.integer) : x.number;
                        break;
                    }
                    // A run of exactly representable numbers of the same kind shares one MULRK.
                    std::vector<CellBlock::Item> items = {{quint16(x.xf), *rk}};
                    for (int k = c + 1; k < cols; ++k) {
                        const SheetCell& next = grid.At(r, k);
                        const std::optional<qint32> nextRk = next.kind == x.kind ? RKOf(next) : std::nullopt;
                        if (!nextRk)
                            break;
                        items.push_back({quint16(next.xf), *nextRk});
                    }
                    if (items.size() > 1) {
                        cell.code = CellBlock::kMulRK;
                        c += int(items.size()) - 1;
                        cell.items = std::move(items);
                    } else {
                        cell.code = CellBlock::kRK;
                        cell.rk = *rk;
                    }
                    break;
                }
                case SheetCell::Formula: {
                    auto formula = std::make_shared<CellBlock::Formula>();
                    // A formula that cannot be read is written as a blank cell.
                    if (!x.GetFormula(*formula)) {
                        cell.code = CellBlock::kBlank;
                        break;
                    }
                    formula->m_row = cell.row;
                    formula->m_column = cell.column;
                    formula->m_xf = cell.xf;
                    cell.code = CellBlock::kFormula;
                    cell.formula = std::move(formula);
                    break;
                }
                case SheetCell::NarrowText:
                case SheetCell::WideText: {
                    cell.code = CellBlock::kLabelSST;
                    // m_totalCount counts every text cell, while m_entries holds only distinct
                    // texts.
                    ++sst.m_totalCount;
                    const bool wide = x.kind == SheetCell::WideText;
                    XLString entry;
                    if (wide) {
                        entry.wide = x.wide;
                        // Both forms are cut to the text limit before lookup, so texts that differ
                        // only past the limit share one entry.
                        CutToTextLimit(entry.wide);
                    } else {
                        entry.narrow = x.narrow.left(kMaxTextLength);
                        entry.flags = 0;
                    }
                    const quint32 next = quint32(sst.m_entries.size());
                    const quint32 number = wide ? EntryNumber(wideEntries, entry.wide, next)
                                                : EntryNumber(narrowEntries, entry.narrow, next);
                    if (number == next)
                        sst.m_entries.push_back(std::move(entry));
                    cell.sstIndex = number;
                    break;
                }
                }
                block.m_cells.push_back(std::move(cell));
            }
        }
        // A second pass records a merged range for each cell spanning more than one row or column.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const SheetCell& x = grid.At(r, c);
                if (x.rowSpan > 1 || x.columnSpan > 1)
                    sheet.m_mergedCells.m_ranges.push_back({quint16(r), quint16(r + x.rowSpan - 1), quint16(c),
                                                           quint16(c + x.columnSpan - 1)});
            }
        // A sheet with no cell visited gets row 0 and at least one DBCELL slot.
        if (sheet.m_index.m_firstUsedRow == quint64(kNotSet)) {
            sheet.m_index.m_firstUsedRow = 0;
            sheet.m_dimensions.m_firstUsedRow = 0;
            sheet.m_index.m_dbCellPositions.assign(size_t(rows > 0 ? (rows - 1) / kRowsPerBlock + 1 : 1), 0);
        }
        if (sheet.m_dimensions.m_firstUsedColumn == kNoColumn)
            sheet.m_dimensions.m_firstUsedColumn = 0;
    }
}

void WorkbookFile::SetSheetPositions()
{
    // Sheets follow the globals back to back. Each BOUNDSHEET offset is therefore the globals'
    // size plus the sizes of the sheets before it.
    quint32 p = m_workbook.RecordSize();
    for (size_t i = 0; i < m_worksheets.size() && i < m_workbook.m_boundSheets.size(); ++i) {
        m_workbook.m_boundSheets[i].m_offset = p;
        p += m_worksheets[i]->RecordSize();
    }
}

void WorkbookFile::SetCellTablePositions()
{
    for (size_t s = 0; s < m_worksheets.size() && s < m_workbook.m_boundSheets.size(); ++s) {
        Worksheet& sheet = *m_worksheets[s];
        // p is the absolute stream position, starting at the first row block after the BOF, INDEX,
        // DIMENSIONS and COLINFO records.
        quint32 p = m_workbook.m_boundSheets[s].m_offset + sheet.HeadSize();
        for (size_t j = 0; j < sheet.m_cellTable.m_blocks.size(); ++j) {
            RowBlock& block = sheet.m_cellTable.m_blocks[j];
            // f counts bytes from the block's first ROW record. After the cells it is the DBCELL's
            // offset back to that ROW.
            quint32 f = 0;
            for (RowBlock::Row& row : block.m_rows) {
                p += row.RecordSize();
                f += row.RecordSize();
            }
            // o starts as the row records' total less 20 bytes, and row 0's slot is given that
            // value.
            quint32 o = f - 20;
            for (const CellBlock& cell : block.m_cells) {
                p += cell.RecordSize();
                f += cell.RecordSize();
            }
            if (j < sheet.m_index.m_dbCellPositions.size())
                sheet.m_index.m_dbCellPositions[j] = p;
            p += block.m_dbCell.RecordSize();
            block.m_dbCell.m_firstRowOffset = f;
            // For each row the inner loop adds the sizes of cells before that row's first cell,
            // and o then restarts at 0. Row k > 0 thus gets the byte size of the previous row's
            // cells, for example 42 after a row of three RK cells.
            size_t l = 0;
            for (size_t k = 0; k < block.m_rows.size(); ++k) {
                while (l < block.m_cells.size()) {
                    if (block.m_rows[k].m_index <= block.m_cells[l].row) {
                        block.m_dbCell.m_offsets[k] = quint16(o);
                        break;
                    }
                    o += block.m_cells[l].RecordSize();
                    ++l;
                }
                o = 0;
            }
        }
    }
}

quint32 WorkbookFile::WriteAll(char* buffer)
{
    // Globals first, then sheets in order: the same order the offsets assumed.
    quint32 written = m_workbook.Write(buffer);
    for (auto& sheet : m_worksheets)
        written += sheet->Write(buffer + written);
    return written;
}

int WorkbookFile::CreateWorkbookStream()
{
    return m_pStorage && m_pStorage->CreateStream(kStreamName) ? 1 : -1;
}

int WorkbookFile::WriteWorkbookStream(const QByteArray& buffer)
{
    return m_pStorage && m_pStorage->WriteStream(kStreamName, buffer) ? 1 : -1;
}

void WorkbookFile::ReleaseStorage() { m_pStorage.reset(); }

} // namespace YExcel
