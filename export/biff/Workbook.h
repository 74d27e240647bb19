#pragma once
// The workbook globals: the records before the first worksheet (window, fonts, number formats,
// cell formats, styles, the sheet directory and the shared-string table), written in a fixed order.

#include "export/biff/Record.h"

#include <vector>

namespace YExcel {

// BOF of the globals (substream 0x0005) and of every worksheet (0x0010).
class BOF : public Record {
public:
    explicit BOF(quint16 substream = 0x0005) : Record(0x0809), m_substream(substream) {}
    quint16 m_version = 0x0600;
    quint16 m_substream;
    quint16 m_build = 0x19A0;
    quint16 m_year = 0x07CD;
    quint32 m_history = 0xC0C9;
    quint32 m_lowestVersion = 0x0306;

protected:
    quint32 BodySize() const override { return 16; }
    void StoreBody(char* b) const override;
};

class YEOF : public Record {
public:
    YEOF() : Record(0x000A) {}

protected:
    quint32 BodySize() const override { return 0; }
    void StoreBody(char*) const override {}
};

class Workbook {
public:
    class Window1 : public Record {
    public:
        Window1() : Record(0x003D) {}
        quint16 m_x = 120, m_y = 120, m_width = 15135, m_height = 9300;
        quint16 m_options = 0x0038;
        quint16 m_activeSheet = 0, m_firstTab = 0, m_selectedSheets = 1, m_tabRatio = 600;

    protected:
        quint32 BodySize() const override { return 18; }
        void StoreBody(char* b) const override;
    };

    class Font : public Record {
    public:
        Font() : Record(0x0031) {}
        quint16 m_height = 200;
        quint16 m_options = 0;
        quint16 m_colour = 0x7FFF;
        quint16 m_weight = 400;
        quint16 m_escapement = 0;
        quint8 m_underline = 0, m_family = 0, m_charset = 0;
        ShortXLString m_name = ShortXLString::Wide(QStringLiteral("Arial"));

    protected:
        quint32 BodySize() const override { return 14 + m_name.Size(); }
        void StoreBody(char* b) const override;
    };

    class XF : public Record {
    public:
        XF() : Record(0x00E0) {}
        quint16 m_font = 0;
        quint16 m_format = 0;
        quint16 m_protection = 0xFFF5;
        quint8 m_alignment = 0x20, m_rotation = 0, m_indent = 0, m_usedAttributes = 0;
        quint32 m_borders1 = 0, m_borders2 = 0;
        quint16 m_pattern = 0x20C0;

    protected:
        quint32 BodySize() const override { return 20; }
        void StoreBody(char* b) const override;
    };

    class Style : public Record {
    public:
        Style() : Record(0x0293) {}
        quint16 m_xf = 0x8000;  // XF index in bits 0-11; bit 15 marks a built-in style
        quint8 m_builtIn = 0;
        quint8 m_outline = 0xFF;
        XLString m_name;  // user-defined styles only

    protected:
        quint32 BodySize() const override { return (m_xf & 0x8000) ? 4 : 2 + m_name.Size(); }
        void StoreBody(char* b) const override;
    };

    class Format : public Record {
    public:
        Format() : Record(0x041E) {}
        quint16 m_index = 0;
        XLString m_text;

    protected:
        quint32 BodySize() const override { return 2 + m_text.Size(); }
        void StoreBody(char* b) const override;
    };

    class BoundSheet : public Record {
    public:
        BoundSheet() : Record(0x0085) {}
        quint32 m_offset = 0;
        quint8 m_visibility = 0, m_type = 0;
        ShortXLString m_name = ShortXLString::Narrow("Sheet1");

    protected:
        quint32 BodySize() const override { return 6 + m_name.Size(); }
        void StoreBody(char* b) const override;
    };

    // SST: every distinct text of the workbook. Entries are split over CONTINUE records so that
    // no piece is longer than a record holds, a piece of a wide entry never ends inside a
    // character or between the two halves of a surrogate pair, and each continued piece starts
    // with the entry's flags byte.
    class SharedStringTable : public Record {
    public:
        SharedStringTable() : Record(0x00FC) {}
        quint32 m_totalCount = 0;
        std::vector<XLString> m_entries;
        // The body's length, counted in 64 bits and no further than just past kMaxStreamBytes.
        // The 32-bit sizes of the record (DataSize, RecordSize, Write) may only be asked for once
        // this is at most kMaxStreamBytes.
        quint64 LaidOutSize() const;
        quint32 DataSize() override;

    protected:
        quint32 BodySize() const override;
        void StoreBody(char* b) const override;

    private:
        // Lays the entries out; fills the boundaries and, with a body, writes it. Returns the size,
        // or, without a body, stops at the first entry that starts past kMaxStreamBytes.
        quint64 Layout(char* body, std::vector<quint32>* boundaries) const;
    };

    Workbook() = default;
    quint32 Write(char* buffer);
    quint32 RecordSize();

    BOF m_bof;
    Window1 m_window1;
    std::vector<Font> m_fonts;
    std::vector<XF> m_xfs;
    std::vector<Style> m_styles;
    std::vector<Format> m_formats;
    std::vector<BoundSheet> m_boundSheets;
    SharedStringTable m_sst;
    YEOF m_eof;

private:
    template <typename Visit>
    void ForEachWritten(Visit visit);
};

} // namespace YExcel
