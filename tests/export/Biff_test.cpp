// The workbook writer, checked on the bytes it writes: record and CONTINUE framing, the sizes and
// stream positions of a header-only export file, shared strings split over CONTINUE records (never
// inside a character or a surrogate pair), numbers in RK form only where that form is exact, the
// grid's limits, merged ranges and the format registry.

#include "export/biff/FormatRegistry.h"
#include "export/biff/WorkbookFile.h"
#include "platform/ByteOrder.h"

#include <QList>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using platform::ReadLE16;
using platform::ReadLE32;
using platform::ReadLE64;
using namespace YExcel;

// One record as Records splits it: its 16-bit code, its body, and where its 4-byte header starts.
struct Rec {
    quint16 code;
    QByteArray body;
    qsizetype offset;  // in the stream
};

// Walks the stream as a chain of records, each a little-endian code and body length followed by
// the body. A tail shorter than a header is ignored, and a body cut off by the end of the stream
// comes back short from mid.
QList<Rec> Records(const QByteArray& stream)
{
    QList<Rec> out;
    const auto* b = reinterpret_cast<const quint8*>(stream.constData());
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 length = ReadLE16(b + at + 2);
        out.append({ReadLE16(b + at), stream.mid(at + 4, length), at});
        at += 4 + length;
    }
    return out;
}

const quint8* U8(const QByteArray& bytes) { return reinterpret_cast<const quint8*>(bytes.constData()); }

// The whole stream "Workbook" of a document, as SaveToStorage would write it.
QByteArray Stream(WorkbookFile& document)
{
    // Records are built, then the sheet and cell-table positions are filled in, all before any
    // size is taken. This way RecordSize measures the records WriteAll will write.
    document.BuildSheetRecords();
    document.SetSheetPositions();
    document.SetCellTablePositions();
    quint32 size = document.m_workbook.RecordSize();
    for (auto& sheet : document.m_worksheets)
        size += sheet->RecordSize();
    // The buffer is exactly the summed size, and WriteAll must return that same count, which
    // catches a size and a write that disagree.
    QByteArray buffer(size, '\0');
    EXPECT_EQ(document.WriteAll(buffer.data()), size);
    return buffer;
}

// The shared strings as a reader gets them back: the SST body and its CONTINUE records, each
// continued piece of an entry starting with its flags byte.
QStringList SharedStrings(const QList<Rec>& records, QList<qsizetype>* pieceSizes = nullptr)
{
    QList<QByteArray> pieces;
    // Gathers only the first SST record (0x00FC) and the CONTINUE records (0x003C) directly after
    // it; the loop stops at that first SST.
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records[i].code == 0x00FC) {
            pieces << records[i].body;
            while (i + 1 < records.size() && records[i + 1].code == 0x003C)
                pieces << records[++i].body;
            break;
        }
    if (pieceSizes)
        for (const QByteArray& p : pieces)
            *pieceSizes << p.size();
    QStringList out;
    if (pieces.isEmpty())
        return out;
    // The entry count is read from bytes 4 to 7 of the SST body, and the entries start at offset
    // 8.
    const quint32 count = ReadLE32(U8(pieces[0]) + 4);
    int piece = 0;
    qsizetype at = 8;
    for (quint32 e = 0; e < count; ++e) {
        // An entry that starts exactly at a piece's end begins the next piece at offset 0, with
        // its own count and flags, not with a continuation flags byte.
        if (at >= pieces[piece].size()) {
            ++piece;
            at = 0;
        }
        // Each entry starts with a 16-bit count of UTF-16 units and a flags byte whose bit 0 means
        // two bytes per unit.
        const quint16 length = ReadLE16(U8(pieces[piece]) + at);
        bool wide = pieces[piece][at + 2] & 1;
        at += 3;
        QString text;
        while (text.size() < length) {
            // A text continued in the next piece starts with its own flags byte, which may change
            // the width, so reading resumes at offset 1.
            if (at >= pieces[piece].size()) {
                ++piece;
                wide = pieces[piece][0] & 1;
                at = 1;
            }
            if (wide) {
                text.append(QChar(ReadLE16(U8(pieces[piece]) + at)));
                at += 2;
            } else {
                text.append(QChar(quint8(pieces[piece][at])));
                at += 1;
            }
            // A unit ending past its piece means the writer split a character across records.
            EXPECT_LE(at, pieces[piece].size()) << "a character crosses a record boundary";
        }
        out << text;
    }
    return out;
}

// A variable body for the framing test.
class RawRecord : public Record {
public:
    // Writes a body of the given length under code 0x1234, so the framing can be checked for any
    // size.
    RawRecord(quint32 length) : Record(0x1234), m_length(length) {}
    quint32 m_length;

protected:
    quint32 BodySize() const override { return m_length; }
    void StoreBody(char* b) const override
    {
        // Byte i is i modulo 251, a pattern that does not line up with the 8224-byte pieces, so a
        // lost or doubled byte at a split shows up in the bytes that follow.
        for (quint32 i = 0; i < m_length; ++i)
            b[i] = char(i % 251);
    }
};

} // namespace

TEST(BiffRecord, LongBodiesContinueEvery8224BytesAndTheSizeMatchesTheWrite)
{
    struct Case {
        quint32 length;
        QList<int> pieces;
    };
    // Body lengths at and around multiples of 8224, with the pieces expected. 8225 bytes give a
    // full record plus a 1-byte CONTINUE, and an empty body still gives one record.
    for (const Case& c : {Case{0, {0}}, Case{8224, {8224}}, Case{8225, {8224, 1}}, Case{16448, {8224, 8224}},
                          Case{16449, {8224, 8224, 1}}}) {
        SCOPED_TRACE(c.length);
        RawRecord record(c.length);
        const quint32 size = record.RecordSize();
        QByteArray out(size, '\0');
        EXPECT_EQ(record.Write(out.data()), size);
        const QList<Rec> recs = Records(out);
        QList<int> pieces;
        QByteArray joined;
        for (const Rec& r : recs) {
            pieces << int(r.body.size());
            joined += r.body;
            // The first piece keeps the record's own code, and every later piece is a CONTINUE.
            EXPECT_EQ(r.code, r.offset == 0 ? 0x1234 : 0x003C);
        }
        EXPECT_EQ(pieces, c.pieces);
        for (quint32 i = 0; i < c.length; ++i)
            ASSERT_EQ(quint8(joined[i]), i % 251);
    }
}

TEST(BiffRecord, StringForms)
{
    char out[16] = {};
    XLString wide;
    wide.wide = QStringLiteral("abc");
    // Wide form: a 2-byte count of 3, flags 0x01, then three 2-byte little-endian units, 9 bytes
    // in all.
    EXPECT_EQ(wide.Write(out), 9u);
    EXPECT_EQ(QByteArray(out, 9), QByteArray::fromHex("030001610062006300"));
    XLString narrow;
    narrow.narrow = "abc";
    narrow.flags = 0;
    // Narrow form with flags 0: the count, the flags byte and one byte per character, 6 bytes.
    EXPECT_EQ(narrow.Write(out), 6u);
    EXPECT_EQ(QByteArray(out, 6), QByteArray::fromHex("030000616263"));
    // An absent short string still writes 2 bytes.
    ShortXLString absent = ShortXLString::Narrow({});
    EXPECT_EQ(absent.Write(out), 2u);
    // The euro sign has no one-byte form in the narrow conversion and becomes '?'.
    EXPECT_EQ(WideToNarrow(QStringLiteral("a\u20ACb")), QByteArray("a?b"));
    // kMaxTextLength - 1 units plus a surrogate pair is one unit over the limit. Cutting at the
    // limit would keep half the pair, so both halves go and the text ends one unit short.
    QString longText = QString(kMaxTextLength - 1, QLatin1Char('x')) + QStringLiteral("\U0001F600");
    EXPECT_TRUE(CutToTextLimit(longText));
    EXPECT_EQ(longText.size(), kMaxTextLength - 1);  // the pair is not parted
}

TEST(BiffWorkbook, HeaderOnlyExportFileHasTheExpectedSizesAndPositions)
{
    WorkbookFile document;
    document.New();
    // A new document's workbook records take 658 bytes before any font or style is added.
    EXPECT_EQ(document.m_workbook.RecordSize(), 658u);

    FormatRegistry registry(&document);
    CellFont bold;
    bold.name = QStringLiteral("Arial");
    bold.weight = 700;
    CellStyle header;
    // The default font holds index 0, so the first font added gets 1.
    header.fontIndex = registry.FontIndex(bold);
    EXPECT_EQ(header.fontIndex, 1);
    SheetGrid& grid = *document.m_sheets.front();
    grid.SetColumnWidth(0);
    SheetCell* cell = grid.Cell(0, 0);
    cell->SetWideString(QStringLiteral("id"));
    cell->xf = quint32(registry.XfIndex(header));
    // The first style added gets XF index 21.
    EXPECT_EQ(cell->xf, 21u);

    const QByteArray stream = Stream(document);
    EXPECT_EQ(stream.size(), 867);
    const QList<Rec> recs = Records(stream);
    QList<quint16> codes;
    // The sheet's records start at offset 719; only those are compared, in writing order.
    for (const Rec& r : recs)
        if (r.offset >= 719)
            codes << r.code;
    EXPECT_EQ(codes, (QList<quint16>{0x0809, 0x020B, 0x007D, 0x0200, 0x0208, 0x00FD, 0x00D7, 0x023E, 0x000A}));
    for (const Rec& r : recs) {
        // The 0x0085 record stores the sheet's start, 719, in its first four bytes.
        if (r.code == 0x0085)
            EXPECT_EQ(ReadLE32(U8(r.body)), 719u);
        // The 0x020B record holds 0 at offset 4 and 1 at offset 8, bracketing the one used row,
        // and 831 at offset 16, where the 0x00D7 record of the row block lies.
        if (r.code == 0x020B) {
            EXPECT_EQ(ReadLE32(U8(r.body) + 4), 0u);
            EXPECT_EQ(ReadLE32(U8(r.body) + 8), 1u);
            EXPECT_EQ(ReadLE32(U8(r.body) + 16), 831u);
        }
        if (r.code == 0x00D7) {
            EXPECT_EQ(r.offset, 831);
            EXPECT_EQ(r.body, QByteArray::fromHex("220000000000"));
        }
        if (r.code == 0x00FD)
            EXPECT_EQ(r.body, QByteArray::fromHex("00000000150000000000"));
    }
    // The header text "id" is the only shared string.
    EXPECT_EQ(SharedStrings(recs), QStringList{"id"});
}

TEST(BiffWorkbook, SharedStringsSplitOnlyBetweenWholeCharacters)
{
    // Wide texts of every length around the room a record leaves, some made of emoji so that a cut
    // would part a surrogate pair, a narrow text longer than two records, repeats that share one
    // entry, and texts past 32,767 units.
    QStringList texts;
    for (int n = 4080; n < 4120; ++n)
        texts << QString(n, QLatin1Char('w'));
    for (int n = 1; n < 30; ++n)
        texts << QString(n, QLatin1Char('a')) + QString(3000, QChar(0x00E9)) + QStringLiteral("\U0001F600").repeated(2100);
    texts << QStringLiteral("\U0001F600").repeated(20000);
    texts << QString(40000, QLatin1Char('y'));
    // A repeat of the first text must share its entry, so it is left out of expected below.
    texts << texts.first();
    WorkbookFile document;
    document.New();
    SheetGrid& grid = *document.m_sheets.front();
    for (int i = 0; i < texts.size(); ++i)
        grid.Cell(i, 0)->SetWideString(texts[i]);
    // A narrow text of 20000 bytes, more than two records' worth. Being in cell (0,1), it comes
    // back as entry 1.
    grid.Cell(0, 1)->SetString(QByteArray(20000, 'n'));
    QList<qsizetype> pieces;
    const QStringList back = SharedStrings(Records(Stream(document)), &pieces);
    QStringList expected = texts.mid(0, texts.size() - 1);
    expected.insert(1, QString::fromLatin1(QByteArray(20000, 'n')));
    for (QString& t : expected)
        CutToTextLimit(t);
    ASSERT_EQ(back.size(), expected.size());
    for (qsizetype i = 0; i < back.size(); ++i)
        EXPECT_TRUE(back[i] == expected[i]) << "entry " << i;
    for (qsizetype size : pieces)
        EXPECT_LE(size, 8224);
    // m_totalCount counts every string cell, repeats included: all the texts plus the narrow one.
    EXPECT_EQ(document.m_workbook.m_sst.m_totalCount, quint32(texts.size() + 1));
}

TEST(BiffWorkbook, SharedStringCutsWhereTheFormatPutsThem)
{
    // 100 bytes left in the first record before a wide text of 1000 characters: the record ends one
    // byte early with 48 characters, the rest starts the next record after the flags byte 0x01.
    // Fewer than 12 bytes left: the next text starts a new record with its count.
    WorkbookFile document;
    document.New();
    SheetGrid& grid = *document.m_sheets.front();
    // Leaves 100 bytes in the first record: 8224, minus the SST's 8 header bytes, this entry's
    // 3-byte header and its text.
    grid.Cell(0, 0)->SetString(QByteArray(8224 - 8 - 3 - 100, 'p'));
    grid.Cell(1, 0)->SetWideString(QString(1000, QLatin1Char('q')));
    // After the flags byte and the remaining 952 wide characters (1904 bytes), this text with its
    // 3-byte header fills the second record to 11 bytes short of 8224.
    grid.Cell(2, 0)->SetString(QByteArray(8224 - 1 - 1904 - 3 - 11, 'r'));
    grid.Cell(3, 0)->SetString("next-entry");
    QList<qsizetype> pieces;
    const QList<Rec> recs = Records(Stream(document));
    SharedStrings(recs, &pieces);
    // The first record is 8223 bytes, because half a character does not fit in the last byte. The
    // second is 8213 bytes, and the third holds the 3-byte header plus "next-entry".
    EXPECT_EQ(pieces, (QList<qsizetype>{8223, 8224 - 11, 3 + 10}));
    for (qsizetype i = 0; i < recs.size(); ++i)
        if (recs[i].code == 0x00FC) {
            // The continued wide text starts the second record with flags 0x01.
            EXPECT_EQ(quint8(recs[i + 1].body[0]), 0x01);
            // The third record begins a new entry: count 10, flags 0, then the ten bytes.
            EXPECT_EQ(recs[i + 2].body, QByteArray("\x0A\x00\x00next-entry", 13));
        }
}

TEST(BiffWorkbook, SharedStringsPastWhatAStreamHoldsAreMeasuredWithoutWrapping)
{
    // Entries of 32,767 wide characters (64 KiB each); they share one text, so the test holds
    // 64 KiB of it whatever the table's size.
    XLString longest;
    longest.wide = QString(kMaxTextLength, QLatin1Char('w'));
    longest.flags = 1;
    Workbook::SharedStringTable sst;
    // About 2 GB: measured whole, and the 32-bit size of the record is that same size.
    sst.m_entries.assign(32000, longest);
    // LaidOutSize counts every header and flags byte that splitting adds, hence more than the bare
    // sum of the entries.
    const quint64 fits = sst.LaidOutSize();
    EXPECT_GT(fits, 32000ull * longest.Size());
    EXPECT_LE(fits, kMaxStreamBytes);
    EXPECT_EQ(sst.DataSize(), fits);
    // Just past 2 GiB, and past 4 GiB (which a 32-bit count wraps to under 1 MiB): too large.
    for (const size_t entries : {32800, 65540}) {
        sst.m_entries.assign(entries, longest);
        EXPECT_GT(sst.LaidOutSize(), kMaxStreamBytes) << entries;
    }
}

TEST(BiffWorkbook, NumbersUseTheRKFormOnlyWhereItGivesBackTheExactValue)
{
    struct Case {
        const char* what;
        QList<double> doubles;  // one row of double cells
        QList<qint32> integers; // or of integer cells
        quint16 code;           // the first record of the row
    };
    // The cases sit on both sides of each RK limit. 536870911 is the largest integer in 30 signed
    // bits, while 536870912 falls back to the 8-byte form 0x0203. 0.1 comes back exactly as 10
    // divided by 100, but 123456789.5 times 100 is too large. One RK cell gives 0x027E, a row of
    // several gives 0x00BD.
    const QList<Case> cases = {
        {"three integers", {}, {1, 2, 3}, 0x00BD},
        {"a lone integer", {}, {-7}, 0x027E},
        {"the largest RK integer", {}, {536870911}, 0x027E},
        {"one past it", {}, {536870912}, 0x0203},
        {"below the smallest", {}, {-536870913}, 0x0203},
        {"a half", {0.5}, {}, 0x027E},
        {"a whole double", {3}, {}, 0x027E},
        {"hundredths", {0.1}, {}, 0x027E},
        {"hundredths in a run", {12.34, -0.07}, {}, 0x00BD},
        {"no short form", {1.2345}, {}, 0x0203},
        {"hundredths too large for 32 bits", {123456789.5}, {}, 0x0203},
        {"tiny", {1e-300}, {}, 0x0203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkbookFile document;
        document.New();
        SheetGrid& grid = *document.m_sheets.front();
        QList<double> values;
        for (int i = 0; i < c.doubles.size(); ++i) {
            grid.Cell(0, i)->SetDouble(c.doubles[i]);
            values << c.doubles[i];
        }
        for (int i = 0; i < c.integers.size(); ++i) {
            grid.Cell(0, i)->SetInteger(c.integers[i]);
            values << c.integers[i];
        }
        QList<double> back;
        // Code of the first number record found, which tells which form the row started with.
        quint16 first = 0;
        for (const Rec& r : Records(Stream(document))) {
            const quint8* b = U8(r.body);
            // Decodes an RK value through SheetCell::SetRKValue, as an integer or a double
            // depending on the kind it sets.
            auto rk = [](qint32 v) {
                SheetCell cell;
                cell.SetRKValue(v);
                return cell.kind == SheetCell::Integer ? double(cell.integer) : cell.number;
            };
            if (r.code == 0x027E || r.code == 0x0203 || r.code == 0x00BD)
                first = first ? first : r.code;
            // A lone RK value sits at body offset 6, after the row, column and XF.
            if (r.code == 0x027E)
                back << rk(qint32(ReadLE32(b + 6)));
            if (r.code == 0x0203) {
                const quint64 bits = ReadLE64(b + 6);
                double v;
                std::memcpy(&v, &bits, 8);
                back << v;
            }
            // Each entry of a run is an XF plus an RK value, 6 bytes, with the first RK at offset
            // 6; the last 2 bytes of the body are left out.
            if (r.code == 0x00BD)
                for (int i = 0; 6 + i * 6 < r.body.size() - 2; ++i)
                    back << rk(qint32(ReadLE32(b + 6 + i * 6)));
        }
        EXPECT_EQ(first, c.code);
        ASSERT_EQ(back.size(), values.size());
        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ(std::memcmp(&back[i], &values[i], 8), 0) << back[i] << " for " << values[i];
    }
}

TEST(BiffWorkbook, RKValuesDecodeAsTheFormatDefines)
{
    struct Case {
        qint32 rk;
        bool integer;
        double value;
    };
    const quint32 one = 0x3FF00000;
    // Bit 1 marks an integer held in the upper 30 bits, and bit 0 divides by 100. 0x1E is integer
    // 7; 0x193 is integer 100, divided to 1, still an integer; 0x25B is 150, divided to 1.5.
    // 0x3FF00000 is the high half of the double 1.0, and with bit 0 set it gives 0.01.
    for (const Case& c : {Case{0x1E, true, 7}, Case{0x193, true, 1}, Case{0x25B, false, 1.5}, Case{qint32(one), false, 1.0},
                          Case{qint32(one + 1), false, 0.01}}) {
        SheetCell cell;
        cell.SetRKValue(c.rk);
        EXPECT_EQ(cell.kind == SheetCell::Integer, c.integer) << c.rk;
        EXPECT_EQ(c.integer ? double(cell.integer) : cell.number, c.value) << c.rk;
    }
}

TEST(BiffWorksheet, GridLimitsBlocksAndMergedRanges)
{
    WorkbookFile document;
    document.New();
    SheetGrid& grid = *document.m_sheets.front();
    // Column 256 and row 65536 lie past the grid, give null, and do not grow it.
    EXPECT_EQ(grid.Cell(0, 256), nullptr);
    EXPECT_EQ(grid.Cell(65536, 0), nullptr);
    EXPECT_EQ(grid.m_nRows, 1);
    EXPECT_EQ(grid.m_nCols, 1);
    // Asking for a cell grows the grid to cover it: row 2, column 3 make it 3 by 4.
    grid.Cell(2, 3);
    EXPECT_EQ(grid.m_nRows, 3);
    EXPECT_EQ(grid.m_nCols, 4);
    grid.Cell(31, 0)->SetWideString(QStringLiteral("x"));  // 32 rows of 4 cells: one block
    grid.Cell(4, 1)->rowSpan = 2;
    grid.Cell(4, 1)->columnSpan = 3;
    QList<Rec> recs = Records(Stream(document));
    int dbcells = 0;
    for (const Rec& r : recs) {
        if (r.code == 0x00D7) {
            ++dbcells;
            // 4 bytes plus 2 for each of the block's 32 rows.
            ASSERT_EQ(r.body.size(), 4 + 64);
            // The first stored offset equals 31 records of 20 bytes, 620.
            EXPECT_EQ(ReadLE16(U8(r.body) + 4), 32 * 20 - 20);
            EXPECT_EQ(ReadLE16(U8(r.body) + 6), 4 * 10);  // the previous row's four BLANKs
        }
        if (r.code == 0x00E5)
            EXPECT_EQ(r.body, QByteArray::fromHex("0100040005000100 0300"));
    }
    EXPECT_EQ(dbcells, 1);

    // A 33rd row starts a second block, so the index record gets a second 4-byte position.
    grid.Cell(32, 0);
    // The span of each of rows 0 to 32 in column 0 is rewritten many times. Only the last one
    // stays, giving 33 ranges plus the one at (4,1).
    for (int i = 0; i < 1028; ++i)
        grid.Cell(i % 33, 0)->columnSpan = quint16(2 + i / 33);
    recs = Records(Stream(document));
    QList<Rec> merged;
    for (const Rec& r : recs) {
        if (r.code == 0x020B)
            EXPECT_EQ(r.body.size(), 16 + 2 * 4);
        if (r.code == 0x00E5)
            merged << r;
    }
    ASSERT_EQ(merged.size(), 1);  // 34 ranges, one record
    EXPECT_EQ(ReadLE16(U8(merged[0].body)), 34);

    WorkbookFile many;
    many.New();
    // Column 1027 is refused, leaving the grid one column wide.
    many.m_sheets.front()->Cell(0, 1027);  // beyond 255: refused
    SheetGrid& wide = *many.m_sheets.front();
    // 1028 two-row ranges in column 0 need two records. The first holds 1027 ranges, and the
    // second the last one, rows 2054 to 2055 (0x0806 to 0x0807).
    for (int r = 0; r < 1028; ++r)
        wide.Cell(r * 2, 0)->rowSpan = 2;
    merged.clear();
    for (const Rec& r : Records(Stream(many)))
        if (r.code == 0x00E5)
            merged << r;
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(ReadLE16(U8(merged[0].body)), 1027);
    EXPECT_EQ(merged[1].body, QByteArray::fromHex("0100 0608 0708 0000 0000"));
}

TEST(BiffFormatRegistry, FontsSkipIndexFourAndEqualDescriptionsAreFound)
{
    WorkbookFile document;
    document.New();
    FormatRegistry registry(&document);
    CellFont plain;
    plain.name = QStringLiteral("Arial");
    // A plain Arial font equal to the default is found at index 0 rather than added.
    EXPECT_EQ(registry.FontIndex(plain), 0);
    QList<qint32> indexes;
    for (quint16 height : {220, 240, 260, 280}) {
        CellFont f = plain;
        f.height = height;
        indexes << registry.FontIndex(f);
    }
    // Index 4 is skipped, so the fourth font added gets 5.
    EXPECT_EQ(indexes, (QList<qint32>{1, 2, 3, 5}));
    CellFont again = plain;
    again.height = 280;
    // An equal description finds the existing font, and m_fonts holds five entries because no font
    // has index 4.
    EXPECT_EQ(registry.FontIndex(again), 5);
    EXPECT_EQ(document.m_workbook.m_fonts.size(), 5u);

    CellStyle style;
    // A default style is XF 0.
    EXPECT_EQ(registry.XfIndex(style), 0);
    style.fontIndex = 5;
    EXPECT_EQ(registry.XfIndex(style), 21);
    // Asking for the same style twice gives the same index without adding an XF.
    EXPECT_EQ(registry.XfIndex(style), 21);
    EXPECT_EQ(document.m_workbook.m_xfs.back().m_protection, 0x0078);

    Workbook::Format custom;
    custom.m_index = 200;
    custom.m_text.wide = QStringLiteral("0.000");
    Workbook::Format replaced;
    replaced.m_index = 20;
    replaced.m_text.wide = QStringLiteral("hh:mm");
    document.m_workbook.m_formats = {custom, replaced};
    FormatRegistry reread(&document);
    // The next custom format follows the highest index read, 200.
    EXPECT_EQ(reread.NextCustomFormat(), 201);
    // A record for a built-in index such as 20 replaces that index's text in the lookup.
    EXPECT_EQ(reread.FormatsByIndex().at(20), QStringLiteral("hh:mm"));
    // Only the custom one is written.
    int formats = 0;
    for (const Rec& r : Records(Stream(document)))
        formats += r.code == 0x041E ? 1 : 0;
    EXPECT_EQ(formats, 1);
}

// A formula cell writes its FORMULA record, then the companion its code names, then its STRING
// when it gave a text; the row block's sizes count all three. Loading the sheet's records gives
// back the grid they were built from: numbers, texts, formulas, XF indexes and merged spans.
TEST(BiffWorksheet, FormulaRecordsWithCompanionsAndTheGridLoadedBack)
{
    using Formula = FormulaRecord;
    WorkbookFile document;
    document.New();
    SheetGrid& grid = *document.m_sheets.front();

    Formula table;  // A1: a what-if table
    table.m_expression = QByteArray::fromHex("0500 01 0000 0000");
    table.m_result = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    table.m_options = 0x0002;
    table.m_companion = 0x0236;
    table.m_table.m_range = {0, 3, 0, 1};
    table.m_table.m_options = 0x0004;
    table.m_table.m_inputRow = 7;
    table.m_table.m_inputColumn = 2;
    Formula shared;  // B1: the older shared-formula code, a narrow STRING
    shared.m_expression = QByteArray::fromHex("0500 01 0000 0100");
    shared.m_companion = 0x00BC;
    shared.m_shrFmla.m_range = {0, 1, 1, 1};
    shared.m_shrFmla.m_flags = 0x0200;
    shared.m_shrFmla.m_expression = QByteArray::fromHex("0100 03");
    shared.m_string.m_text = QStringLiteral("caf\u00e9");
    shared.m_string.m_flags = 0;
    Formula array;  // C1: an array formula with a wide STRING
    array.m_expression = QByteArray::fromHex("0500 01 0000 0200");
    array.m_companion = 0x0221;
    array.m_array.m_range = {0, 0, 2, 2};
    array.m_array.m_options = 1;
    array.m_array.m_expression = QByteArray::fromHex("0300 1e0100");
    array.m_string.m_text = QStringLiteral("\u03a9");
    Formula plain;  // A2: no companion, no text
    plain.m_expression = QByteArray::fromHex("0300 1e0900");
    grid.Cell(0, 0)->SetFormula(table);
    grid.Cell(0, 1)->SetFormula(shared);
    grid.Cell(0, 2)->SetFormula(array);
    grid.Cell(1, 0)->SetFormula(plain);
    grid.Cell(1, 0)->xf = 17;
    grid.Cell(1, 1)->SetInteger(5);
    grid.Cell(1, 2)->SetDouble(1.2345);
    grid.Cell(2, 0)->SetWideString(QStringLiteral("wide"));
    grid.Cell(2, 1)->SetString("narrow");
    grid.Cell(2, 2)->SetInteger(1);
    grid.Cell(2, 3)->SetInteger(2);
    grid.Cell(2, 0)->columnSpan = 2;
    // A number cell has no formula.
    EXPECT_FALSE(grid.At(2, 3).GetFormula(plain));

    const QByteArray stream = Stream(document);
    QList<Rec> cells;
    quint32 firstRowOffset = 0, blockBytes = 0;
    bool inBlock = false;
    for (const Rec& r : Records(stream)) {
        // The first row record opens the block, and the first 0x00D7 record closes it and holds
        // the offset being checked.
        if (r.code == 0x0208)
            inBlock = true;
        if (r.code == 0x00D7) {
            firstRowOffset = ReadLE32(U8(r.body));
            inBlock = false;
        }
        if (inBlock)
            blockBytes += 4 + quint32(r.body.size());
        if (inBlock && r.code != 0x0208)
            cells << r;
    }
    // That offset must equal the bytes from the first row record up to 0x00D7, so each FORMULA's
    // companion and STRING count toward the block's size.
    EXPECT_EQ(firstRowOffset, blockBytes);
    // Expected cell records in order: each FORMULA (0x0006) is followed by its companion and, for
    // B1 and C1, its STRING (0x0207). Cell (0,3) is a blank 0x0201, and A2 has no companion.
    const QList<QPair<quint16, QByteArray>> want = {
        {0x0006, QByteArray::fromHex("0000 0000 0000 000000000000f03f 0200 00000000 0500010000 0000")},
        {0x0236, QByteArray::fromHex("0000 0300 00 01 0400 0700 0200 0000 0000")},
        {0x0006, QByteArray::fromHex("0000 0100 0000 0000000000000000 0000 00000000 0500010000 0100")},
        {0x00BC, QByteArray::fromHex("0000 0100 01 01 0002 0100 03")},
        {0x0207, QByteArray::fromHex("0400 00 636166e9")},
        {0x0006, QByteArray::fromHex("0000 0200 0000 0000000000000000 0000 00000000 0500010000 0200")},
        {0x0221, QByteArray::fromHex("0000 0000 02 02 0100 00000000 0300 1e0100")},
        {0x0207, QByteArray::fromHex("0100 01 a903")},
        {0x0201, QByteArray::fromHex("0000 0300 0000")},
        {0x0006, QByteArray::fromHex("0100 0000 1100 0000000000000000 0000 00000000 03001e0900")},
    };
    ASSERT_GE(cells.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        EXPECT_EQ(cells[i].code, want[i].first) << i;
        EXPECT_EQ(cells[i].body.toHex(), want[i].second.toHex()) << i;
    }

    // Rebuilds the grid from the written records, so it can be compared with the grid they were
    // built from.
    document.RebuildSheetGrids();
    const SheetGrid& back = *document.m_sheets.front();
    ASSERT_EQ(back.m_nRows, 3);
    ASSERT_EQ(back.m_nCols, 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
            const SheetCell& was = grid.At(r, c);
            const SheetCell& is = back.At(r, c);
            EXPECT_EQ(is.kind, was.kind);
            EXPECT_EQ(is.integer, was.integer);
            EXPECT_EQ(is.number, was.number);
            EXPECT_EQ(is.wide, was.wide);
            EXPECT_EQ(is.narrow, was.narrow);
            EXPECT_EQ(is.xf, was.xf);
            EXPECT_EQ(is.columnSpan, was.columnSpan);
            Formula a, b;
            EXPECT_EQ(is.GetFormula(a), was.GetFormula(b));
            EXPECT_EQ(a.m_expression, b.m_expression);
            EXPECT_EQ(a.m_result, b.m_result);
            EXPECT_EQ(a.m_companion, b.m_companion);
            EXPECT_EQ(a.m_string.m_text, b.m_string.m_text);
            // Only whether a companion exists is compared here; its fields are checked on A1
            // below.
            const Record* ca = a.Companion();
            EXPECT_EQ(ca != nullptr, b.Companion() != nullptr);
        }
    Formula loaded;
    ASSERT_TRUE(back.At(0, 0).GetFormula(loaded));
    EXPECT_EQ(loaded.m_table.m_inputRow, 7);
    // The table range set as {0, 3, 0, 1} comes back with its last row 3.
    EXPECT_EQ(loaded.m_table.m_range.lastRow, 3);
}
