#pragma once
// The records of one worksheet: BOF, INDEX, COLINFO, DIMENSIONS, the cell table in blocks of up to
// 32 rows (their ROW records, cell records and DBCELL), WINDOW2, MERGEDCELLS and EOF.

#include "export/biff/Workbook.h"

#include <array>
#include <memory>
#include <vector>

namespace YExcel {

class Worksheet {
public:
    class Index : public Record {
    public:
        Index() : Record(0x020B) {}
        quint64 m_firstUsedRow = 0;
        quint64 m_rowAfterUsed = 0;
        std::vector<quint32> m_dbCellPositions = {0};

    protected:
        quint32 BodySize() const override { return 16 + 4 * quint32(m_dbCellPositions.size()); }
        void StoreBody(char* b) const override;
    };

    class ColInfo : public Record {
    public:
        ColInfo() : Record(0x007D) {}
        quint16 m_firstColumn = 0, m_lastColumn = 0, m_width = 0, m_xf = 0, m_options = 0;

    protected:
        quint32 BodySize() const override { return 12; }
        void StoreBody(char* b) const override;
    };
    using ColInfos = std::vector<ColInfo>;

    class Dimensions : public Record {
    public:
        Dimensions() : Record(0x0200) {}
        quint32 m_firstUsedRow = 0, m_rowAfterUsed = 0;
        quint16 m_firstUsedColumn = 0, m_columnAfterUsed = 0;

    protected:
        quint32 BodySize() const override { return 14; }
        void StoreBody(char* b) const override;
    };

    class CellTable {
    public:
        class RowBlock {
        public:
            class Row : public Record {
            public:
                Row() : Record(0x0208) {}
                quint16 m_index = 0, m_firstColumn = 0, m_columnAfterLast = 0, m_height = 0x00FF;
                quint32 m_flags = 0x0100;  // option word 0x0100, XF index 0

            protected:
                quint32 BodySize() const override { return 16; }
                void StoreBody(char* b) const override;
            };

            // One cell record: its kind is its record code. MULRK and MULBLANK hold a run of
            // cells of one row; FORMULA is followed by its companion and STRING records.
            struct CellBlock {
                // The cells a formula covers with its companion: rows 16-bit, columns 8-bit.
                struct Range {
                    quint16 firstRow = 0, lastRow = 0;
                    quint8 firstColumn = 0, lastColumn = 0;
                    void Write(char* p) const;
                };

                // What a FORMULA carries besides its cell: the cached result, the expression (as
                // the record holds it: its 16-bit token length, then the tokens) and the records
                // that may follow it. The companion code names the one written (-1: none).
                struct FormulaContent {
                    // The formula of an array: the cells it fills and their shared expression.
                    class Array : public Record {
                    public:
                        Array() : Record(0x0221) {}
                        Range m_range;
                        quint16 m_options = 0;
                        QByteArray m_expression;

                    protected:
                        quint32 BodySize() const override { return 12 + quint32(m_expression.size()); }
                        void StoreBody(char* b) const override;
                    };
                    // A formula shared by a range of cells, each of which points at it.
                    class ShrFmla : public Record {
                    public:
                        explicit ShrFmla(quint16 code = 0x00BC) : Record(code) {}
                        Range m_range;
                        quint16 m_flags = 0;
                        QByteArray m_expression;

                    protected:
                        quint32 BodySize() const override { return 8 + quint32(m_expression.size()); }
                        void StoreBody(char* b) const override;
                    };
                    class ShrFmla1 : public ShrFmla {
                    public:
                        ShrFmla1() : ShrFmla(0x04BC) {}
                    };
                    // A what-if table: its range and the cells its inputs come from. BIFF8 numbers
                    // it 0x0236; readers of BIFF8 pass over 0x0036, the number of older versions.
                    class Table : public Record {
                    public:
                        Table() : Record(0x0236) {}
                        Range m_range;
                        quint16 m_options = 0;
                        quint16 m_inputRow = 0, m_inputColumn = 0, m_secondInputRow = 0, m_secondInputColumn = 0;

                    protected:
                        quint32 BodySize() const override { return 16; }
                        void StoreBody(char* b) const override;
                    };
                    // The text a formula gave; written only when there is one.
                    class String : public Record {
                    public:
                        String() : Record(0x0207) {}
                        QString m_text;
                        quint8 m_flags = 1;  // 1: wide characters; 0: narrow ones

                    protected:
                        quint32 BodySize() const override;
                        void StoreBody(char* b) const override;
                    };

                    static constexpr qint16 kNoCompanion = -1;
                    qint16 m_companion = kNoCompanion;
                    std::array<quint8, 8> m_result{};
                    quint16 m_options = 0;
                    QByteArray m_expression;
                    Array m_array;
                    ShrFmla m_shrFmla;
                    ShrFmla1 m_shrFmla1;
                    Table m_table;
                    String m_string;

                    // The companion record the code names, or null.
                    Record* Companion();
                };

                class Formula : public Record, public FormulaContent {
                public:
                    Formula() : Record(0x0006) {}
                    quint16 m_row = 0, m_column = 0, m_xf = 0;

                    // The FORMULA record, its companion and its STRING record.
                    quint32 Write(char* buffer) override;
                    quint32 RecordSize() override;

                protected:
                    quint32 BodySize() const override { return 20 + quint32(m_expression.size()); }
                    void StoreBody(char* b) const override;
                };

                static constexpr quint16 kFormula = 0x0006;
                static constexpr quint16 kMulRK = 0x00BD;
                static constexpr quint16 kMulBlank = 0x00BE;
                static constexpr quint16 kLabelSST = 0x00FD;
                static constexpr quint16 kBlank = 0x0201;
                static constexpr quint16 kNumber = 0x0203;
                static constexpr quint16 kBoolErr = 0x0205;
                static constexpr quint16 kRK = 0x027E;
                struct Item {
                    quint16 xf = 0;
                    qint32 rk = 0;
                };

                quint16 code = kBlank;
                quint16 row = 0, column = 0, xf = 0;
                quint32 sstIndex = 0;  // LABELSST
                double number = 0;     // NUMBER
                qint32 rk = 0;         // RK
                quint8 boolErrValue = 0, isError = 0;
                std::vector<Item> items;  // MULRK, MULBLANK: one per column from column on
                std::shared_ptr<Formula> formula;  // FORMULA

                quint32 RecordSize() const;
                quint32 Write(char* p) const;
            };

            class DBCell : public Record {
            public:
                DBCell() : Record(0x00D7) {}
                quint32 m_firstRowOffset = 0;
                std::vector<quint16> m_offsets;

            protected:
                quint32 BodySize() const override { return 4 + 2 * quint32(m_offsets.size()); }
                void StoreBody(char* b) const override;
            };

            quint32 Write(char* buffer);
            quint32 RecordSize();

            std::vector<Row> m_rows;
            std::vector<CellBlock> m_cells;
            DBCell m_dbCell;
        };

        std::vector<RowBlock> m_blocks;
    };

    class Window2 : public Record {
    public:
        Window2() : Record(0x023E) {}
        quint16 m_options = 0x06B6;
        quint16 m_firstRow = 0, m_firstColumn = 0, m_gridColour = 0x0040;
        quint16 m_pageBreakZoom = 0, m_normalZoom = 0;

    protected:
        quint32 BodySize() const override { return 18; }
        void StoreBody(char* b) const override;
    };

    class MergedCells {
    public:
        struct MergedCell {
            quint16 firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
            void Write(char* p) const;
        };
        quint32 Write(char* buffer) const;
        quint32 RecordSize() const;
        std::vector<MergedCell> m_ranges;
    };

    Worksheet() : m_bof(0x0010) {}
    quint32 Write(char* buffer);
    quint32 RecordSize();
    // Bytes from the sheet's BOF to its first row block.
    quint32 HeadSize();

    BOF m_bof;
    Index m_index;
    ColInfos m_colInfos;
    Dimensions m_dimensions;
    CellTable m_cellTable;
    Window2 m_window2;
    MergedCells m_mergedCells;
    YEOF m_eof;
};

} // namespace YExcel
