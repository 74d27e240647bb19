/*
 * Writes one worksheet's records in stream order: BOF, INDEX, COLINFO, DIMENSIONS, then the row
 * blocks (each ROW, cell and DBCELL records), WINDOW2, MERGEDCELLS and EOF. Each part pairs a
 * RecordSize with a Write of that many bytes, which lets the caller compute stream positions
 * before anything is written. Cell records and MERGEDCELLS put down their own code and length
 * words. A formula cell emits its FORMULA record, then an optional companion record and STRING
 * record.
 */
#include "export/biff/Worksheet.h"

#include <cstring>

namespace YExcel {

namespace {

// MERGEDCELLS records carry at most this many ranges each.
constexpr size_t kRangesPerRecord = 1027;
constexpr quint16 kMergedCellsCode = 0x00E5;

} // namespace

void Worksheet::Index::StoreBody(char* b) const
{
    // Reserved fields are zero; the body is 16 bytes plus 4 per DBCELL position.
    Put32(b, 0);
    Put32(b + 4, quint32(m_firstUsedRow));
    Put32(b + 8, quint32(m_rowAfterUsed));
    Put32(b + 12, 0);
    for (size_t i = 0; i < m_dbCellPositions.size(); ++i)
        Put32(b + 16 + 4 * i, m_dbCellPositions[i]);
}

void Worksheet::ColInfo::StoreBody(char* b) const
{
    Put16(b, m_firstColumn);
    Put16(b + 2, m_lastColumn);
    Put16(b + 4, m_width);
    Put16(b + 6, m_xf);
    Put16(b + 8, m_options);
    Put16(b + 10, 0);
}

void Worksheet::Dimensions::StoreBody(char* b) const
{
    Put32(b, m_firstUsedRow);
    Put32(b + 4, m_rowAfterUsed);
    Put16(b + 8, m_firstUsedColumn);
    Put16(b + 10, m_columnAfterUsed);
    Put16(b + 12, 0);
}

void Worksheet::CellTable::RowBlock::Row::StoreBody(char* b) const
{
    Put16(b, m_index);
    Put16(b + 2, m_firstColumn);
    Put16(b + 4, m_columnAfterLast);
    Put16(b + 6, m_height);
    Put16(b + 8, 0);
    Put16(b + 10, 0);
    Put32(b + 12, m_flags);
}

void Worksheet::CellTable::RowBlock::CellBlock::Range::Write(char* p) const
{
    Put16(p, firstRow);
    Put16(p + 2, lastRow);
    Put8(p + 4, firstColumn);
    Put8(p + 5, lastColumn);
}

void Worksheet::CellTable::RowBlock::CellBlock::FormulaContent::Array::StoreBody(char* b) const
{
    m_range.Write(b);
    Put16(b + 6, m_options);
    Put32(b + 8, 0);
    // The expression bytes follow the 12 fixed bytes unchanged.
    std::memcpy(b + 12, m_expression.constData(), size_t(m_expression.size()));
}

void Worksheet::CellTable::RowBlock::CellBlock::FormulaContent::ShrFmla::StoreBody(char* b) const
{
    m_range.Write(b);
    Put16(b + 6, m_flags);
    std::memcpy(b + 8, m_expression.constData(), size_t(m_expression.size()));
}

void Worksheet::CellTable::RowBlock::CellBlock::FormulaContent::Table::StoreBody(char* b) const
{
    m_range.Write(b);
    Put16(b + 6, m_options);
    Put16(b + 8, m_inputRow);
    Put16(b + 10, m_inputColumn);
    Put16(b + 12, m_secondInputRow);
    Put16(b + 14, m_secondInputColumn);
}

quint32 Worksheet::CellTable::RowBlock::CellBlock::FormulaContent::String::BodySize() const
{
    // An empty text yields no STRING record; Formula::Write and RecordSize skip it too.
    if (m_text.isEmpty())
        return 0;
    // Bit 0 of m_flags selects 2 bytes per character. For example, 5 wide characters take 3 + 10 =
    // 13 bytes.
    return 3 + quint32(m_text.size()) * ((m_flags & 1) ? 2 : 1);
}

void Worksheet::CellTable::RowBlock::CellBlock::FormulaContent::String::StoreBody(char* b) const
{
    if (m_text.isEmpty())
        return;
    Put16(b, quint16(m_text.size()));
    Put8(b + 2, m_flags & 1);
    if (m_flags & 1) {
        for (qsizetype i = 0; i < m_text.size(); ++i)
            Put16(b + 3 + 2 * i, m_text[i].unicode());
        return;
    }
    const QByteArray narrow = WideToNarrow(m_text);
    std::memcpy(b + 3, narrow.constData(), size_t(narrow.size()));
}

Record* Worksheet::CellTable::RowBlock::CellBlock::FormulaContent::Companion()
{
    // m_companion picks which member record follows the FORMULA, and any other code gives none.
    // 0x00BC and 0x04BC select two different shared-formula members.
    switch (quint16(m_companion)) {
    case 0x0236:
        return &m_table;
    case 0x00BC:
        return &m_shrFmla;
    case 0x0221:
        return &m_array;
    case 0x04BC:
        return &m_shrFmla1;
    default:
        return nullptr;
    }
}

void Worksheet::CellTable::RowBlock::CellBlock::Formula::StoreBody(char* b) const
{
    Put16(b, m_row);
    Put16(b + 2, m_column);
    Put16(b + 4, m_xf);
    // m_result's bytes fill offsets 6 to 13, ahead of the options.
    std::memcpy(b + 6, m_result.data(), m_result.size());
    Put16(b + 14, m_options);
    Put32(b + 16, 0);
    std::memcpy(b + 20, m_expression.constData(), size_t(m_expression.size()));
}

quint32 Worksheet::CellTable::RowBlock::CellBlock::Formula::Write(char* buffer)
{
    // Write and RecordSize add the same optional records, keeping the measured size equal to the
    // bytes written.
    quint32 written = Record::Write(buffer);
    if (Record* companion = Companion())
        written += companion->Write(buffer + written);
    if (!m_string.m_text.isEmpty())
        written += m_string.Write(buffer + written);
    return written;
}

quint32 Worksheet::CellTable::RowBlock::CellBlock::Formula::RecordSize()
{
    quint32 size = Record::RecordSize();
    if (Record* companion = Companion())
        size += companion->RecordSize();
    if (!m_string.m_text.isEmpty())
        size += m_string.RecordSize();
    return size;
}

quint32 Worksheet::CellTable::RowBlock::CellBlock::RecordSize() const
{
    // Sizes include the 4-byte code and length plus row and column. An RK is 8 + 2 for the xf + 4
    // for the value = 14. A MULRK is 10 plus 6 per item, so 3 items give 28.
    switch (code) {
    case kFormula:
        return formula ? formula->RecordSize() : 0;
    case kLabelSST:
    case kRK:
        return 14;
    case kBlank:
        return 10;
    case kNumber:
        return 18;
    case kBoolErr:
        return 12;
    case kMulRK:
        return 10 + 6 * quint32(items.size());
    case kMulBlank:
        return 10 + 2 * quint32(items.size());
    default:
        return 0;
    }
}

quint32 Worksheet::CellTable::RowBlock::CellBlock::Write(char* p) const
{
    // A formula writes its own records, and a null formula writes nothing, matching its size of 0.
    if (code == kFormula)
        return formula ? formula->Write(p) : 0;
    const quint32 size = RecordSize();
    // Codes without a known size write nothing.
    if (size == 0)
        return 0;
    Put16(p, code);
    // The length field excludes the 4-byte code and length.
    Put16(p + 2, quint16(size - 4));
    Put16(p + 4, row);
    Put16(p + 6, column);
    char* body = p + 8;
    if (code == kMulRK || code == kMulBlank) {
        for (const Item& item : items) {
            Put16(body, item.xf);
            body += 2;
            if (code == kMulRK) {
                Put32(body, quint32(item.rk));
                body += 4;
            }
        }
        // Multi-cell records end with their last column, derived from the item count: items from
        // column 3 to 5 end with 5.
        Put16(body, quint16(column + items.size() - 1));
        return size;
    }
    Put16(body, xf);
    switch (code) {
    case kLabelSST:
        Put32(body + 2, sstIndex);
        break;
    case kNumber:
        PutDouble(body + 2, number);
        break;
    case kRK:
        Put32(body + 2, quint32(rk));
        break;
    case kBoolErr:
        Put8(body + 2, boolErrValue);
        Put8(body + 3, isError);
        break;
    default:
        break;
    }
    return size;
}

void Worksheet::CellTable::RowBlock::DBCell::StoreBody(char* b) const
{
    Put32(b, m_firstRowOffset);
    // The 32-bit offset back to the first ROW is followed by one 16-bit offset per row.
    for (size_t i = 0; i < m_offsets.size(); ++i)
        Put16(b + 4 + 2 * i, m_offsets[i]);
}

quint32 Worksheet::CellTable::RowBlock::Write(char* buffer)
{
    quint32 written = 0;
    for (Row& r : m_rows)
        written += r.Write(buffer + written);
    for (const CellBlock& c : m_cells)
        written += c.Write(buffer + written);
    // DBCELL follows the block's cells, and its first-row offset measures back over them.
    written += m_dbCell.Write(buffer + written);
    return written;
}

quint32 Worksheet::CellTable::RowBlock::RecordSize()
{
    quint32 size = 0;
    for (Row& r : m_rows)
        size += r.RecordSize();
    for (const CellBlock& c : m_cells)
        size += c.RecordSize();
    return size + m_dbCell.RecordSize();
}

void Worksheet::Window2::StoreBody(char* b) const
{
    Put16(b, m_options);
    Put16(b + 2, m_firstRow);
    Put16(b + 4, m_firstColumn);
    Put16(b + 6, m_gridColour);
    Put16(b + 8, 0);
    Put16(b + 10, m_pageBreakZoom);
    Put16(b + 12, m_normalZoom);
    Put32(b + 14, 0);
}

void Worksheet::MergedCells::MergedCell::Write(char* p) const
{
    Put16(p, firstRow);
    Put16(p + 2, lastRow);
    Put16(p + 4, firstColumn);
    Put16(p + 6, lastColumn);
}

quint32 Worksheet::MergedCells::Write(char* buffer) const
{
    char* out = buffer;
    // Ranges go out in records of at most 1027, each with a 6-byte head (code, length, count) and
    // 8 bytes per range. For example, 2000 ranges make records of 6 + 8216 and 6 + 7784 bytes.
    for (size_t first = 0; first < m_ranges.size(); first += kRangesPerRecord) {
        const size_t count = qMin(kRangesPerRecord, m_ranges.size() - first);
        Put16(out, kMergedCellsCode);
        Put16(out + 2, quint16(2 + 8 * count));
        Put16(out + 4, quint16(count));
        out += 6;
        for (size_t i = 0; i < count; ++i, out += 8)
            m_ranges[first + i].Write(out);
    }
    return quint32(out - buffer);
}

quint32 Worksheet::MergedCells::RecordSize() const
{
    // Matches Write: with no ranges there is no record, and the size is 0.
    const size_t records = (m_ranges.size() + kRangesPerRecord - 1) / kRangesPerRecord;
    return quint32(6 * records + 8 * m_ranges.size());
}

quint32 Worksheet::HeadSize()
{
    // Covers the records before the first row block. Write puts COLINFO ahead of DIMENSIONS, but
    // the sum is the same.
    quint32 size = m_bof.RecordSize() + m_index.RecordSize() + m_dimensions.RecordSize();
    for (ColInfo& c : m_colInfos)
        size += c.RecordSize();
    return size;
}

quint32 Worksheet::Write(char* buffer)
{
    quint32 written = m_bof.Write(buffer);
    written += m_index.Write(buffer + written);
    for (ColInfo& c : m_colInfos)
        written += c.Write(buffer + written);
    written += m_dimensions.Write(buffer + written);
    for (CellTable::RowBlock& block : m_cellTable.m_blocks)
        written += block.Write(buffer + written);
    written += m_window2.Write(buffer + written);
    written += m_mergedCells.Write(buffer + written);
    written += m_eof.Write(buffer + written);
    return written;
}

quint32 Worksheet::RecordSize()
{
    quint32 size = HeadSize();
    for (CellTable::RowBlock& block : m_cellTable.m_blocks)
        size += block.RecordSize();
    // Sums the same parts, in the same grouping, that Write emits.
    return size + m_window2.RecordSize() + m_mergedCells.RecordSize() + m_eof.RecordSize();
}

} // namespace YExcel
