/*
 * Lays out the body of each workbook-globals record at fixed byte offsets and emits the records in
 * one fixed order through ForEachWritten. Write and RecordSize both walk that order, so the
 * measured size matches the bytes written. The shared-string table is the one body of variable,
 * unbounded length. Layout measures it, splits it into CONTINUE pieces and, given a buffer, writes
 * it. LaidOutSize, DataSize and StoreBody all run that same pass, and DataSize must run before
 * BodySize is relied on.
 */
#include "export/biff/Workbook.h"

namespace YExcel {

namespace {

// Formats with a lower index are built in and never written.
constexpr quint16 kFirstCustomFormat = 164;
// Below this much room a new entry starts the next CONTINUE record rather than being split.
constexpr quint32 kMinSplitRoom = 12;

} // namespace

void BOF::StoreBody(char* b) const
{
    Put16(b, m_version);
    Put16(b + 2, m_substream);
    Put16(b + 4, m_build);
    Put16(b + 6, m_year);
    Put32(b + 8, m_history);
    Put32(b + 12, m_lowestVersion);
}

void Workbook::Window1::StoreBody(char* b) const
{
    const quint16 fields[] = {m_x, m_y, m_width, m_height, m_options, m_activeSheet, m_firstTab, m_selectedSheets, m_tabRatio};
    for (int i = 0; i < 9; ++i)
        Put16(b + 2 * i, fields[i]);
}

void Workbook::Font::StoreBody(char* b) const
{
    Put16(b, m_height);
    Put16(b + 2, m_options);
    Put16(b + 4, m_colour);
    Put16(b + 6, m_weight);
    Put16(b + 8, m_escapement);
    Put8(b + 10, m_underline);
    Put8(b + 11, m_family);
    Put8(b + 12, m_charset);
    Put8(b + 13, 0);
    // The font name follows the 14 fixed bytes, matching BodySize's 14 plus the name's size.
    m_name.Write(b + 14);
}

void Workbook::XF::StoreBody(char* b) const
{
    Put16(b, m_font);
    Put16(b + 2, m_format);
    Put16(b + 4, m_protection);
    Put8(b + 6, m_alignment);
    Put8(b + 7, m_rotation);
    Put8(b + 8, m_indent);
    Put8(b + 9, m_usedAttributes);
    Put32(b + 10, m_borders1);
    Put32(b + 14, m_borders2);
    Put16(b + 18, m_pattern);
}

void Workbook::Style::StoreBody(char* b) const
{
    Put16(b, m_xf);
    // With bit 15 set the style is built in: the body is the index plus two bytes, 4 in all.
    // Otherwise the name follows the index.
    if (m_xf & 0x8000) {
        Put8(b + 2, m_builtIn);
        Put8(b + 3, m_outline);
    } else {
        m_name.Write(b + 2);
    }
}

void Workbook::Format::StoreBody(char* b) const
{
    Put16(b, m_index);
    m_text.Write(b + 2);
}

void Workbook::BoundSheet::StoreBody(char* b) const
{
    Put32(b, m_offset);
    Put8(b + 4, m_visibility);
    Put8(b + 5, m_type);
    m_name.Write(b + 6);
}

quint64 Workbook::SharedStringTable::Layout(char* body, std::vector<quint32>* boundaries) const
{
    boundaries->clear();
    // The body opens with the two 32-bit counts, so entries start at offset 8. limit is the body
    // offset at which the current record is full, first the SST and then each CONTINUE.
    quint64 size = 8;
    quint64 limit = kMaxRecordBody;
    if (body) {
        Put32(body, m_totalCount);
        Put32(body + 4, quint32(m_entries.size()));
    }
    for (const XLString& entry : m_entries) {
        // Past what a stream holds the table is refused whole (a body is never written then).
        if (size > kMaxStreamBytes)
            return size;
        const quint32 header = 3;
        // An entry that does not fit whole moves entirely into a new CONTINUE when under
        // kMinSplitRoom bytes remain. For example, 5 bytes left and a 10-byte entry open a record
        // at the current offset.
        if (size + entry.Size() > limit && limit - size < kMinSplitRoom) {
            boundaries->push_back(quint32(size));
            limit = size + kMaxRecordBody;
        }
        if (size + entry.Size() <= limit) {
            if (body)
                entry.Write(body + size);
            size += entry.Size();
            continue;
        }
        // Split: the header and as many whole characters as fit, then piece after piece.
        const bool wide = entry.IsWide();
        const quint32 unit = wide ? 2 : 1;
        const qsizetype length = entry.Length();
        if (body) {
            Put16(body + size, quint16(length));
            Put8(body + size + 2, wide ? 1 : 0);
        }
        size += header;
        qsizetype done = 0;
        for (;;) {
            qsizetype fit = qMin<qsizetype>(qsizetype(limit - size) / unit, length - done);
            // Backing off one character keeps a surrogate pair inside one piece. fit > 0 keeps the
            // index done + fit - 1 within the entry.
            if (wide && fit > 0 && done + fit < length && entry.wide[done + fit - 1].isHighSurrogate()
                && entry.wide[done + fit].isLowSurrogate())
                --fit;
            if (body) {
                if (wide)
                    for (qsizetype i = 0; i < fit; ++i)
                        Put16(body + size + i * 2, entry.wide[done + i].unicode());
                else
                    std::copy_n(entry.narrow.constData() + done, fit, body + size);
            }
            size += quint64(fit) * unit;
            done += fit;
            if (done == length)
                break;
            // Each boundary is the body offset where a CONTINUE begins. The continued piece
            // repeats the flags byte so its character width is known.
            boundaries->push_back(quint32(size));
            limit = size + kMaxRecordBody;
            if (body)
                Put8(body + size, wide ? 1 : 0);
            size += 1;
        }
    }
    return size;
}

quint64 Workbook::SharedStringTable::LaidOutSize() const
{
    std::vector<quint32> boundaries;
    return Layout(nullptr, &boundaries);
}

quint32 Workbook::SharedStringTable::DataSize()
{
    // Stores the split points in m_continueBoundaries and caches the size BodySize returns.
    // BodySize is stale until DataSize runs again after the entries change.
    const quint64 size = Layout(nullptr, &m_continueBoundaries);
    Q_ASSERT(size <= kMaxStreamBytes);  // the caller refused a larger table (LaidOutSize)
    m_dataSize = quint32(size);
    return m_dataSize;
}

quint32 Workbook::SharedStringTable::BodySize() const { return m_dataSize; }

void Workbook::SharedStringTable::StoreBody(char* b) const
{
    std::vector<quint32> boundaries;
    // Reruns the same deterministic layout, so the bytes split exactly where DataSize measured.
    // The boundaries gathered here are discarded.
    Layout(b, &boundaries);
}

template <typename Visit>
void Workbook::ForEachWritten(Visit visit)
{
    visit(m_bof);
    visit(m_window1);
    for (Font& f : m_fonts)
        visit(f);
    // Formats below kFirstCustomFormat are skipped here and therefore count toward neither size
    // nor output.
    for (Format& f : m_formats)
        if (f.m_index >= kFirstCustomFormat)
            visit(f);
    for (XF& x : m_xfs)
        visit(x);
    for (Style& s : m_styles)
        visit(s);
    for (BoundSheet& s : m_boundSheets)
        visit(s);
    visit(m_sst);
    visit(m_eof);
}

quint32 Workbook::Write(char* buffer)
{
    quint32 written = 0;
    // Sharing ForEachWritten with RecordSize keeps the offsets computed from sizes in line with
    // what lands in the buffer.
    ForEachWritten([&](Record& r) { written += r.Write(buffer + written); });
    return written;
}

quint32 Workbook::RecordSize()
{
    quint32 size = 0;
    ForEachWritten([&](Record& r) { size += r.RecordSize(); });
    return size;
}

} // namespace YExcel
