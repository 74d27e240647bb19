/*
 * Keeps a workbook's appearance records free of duplicates. The constructor reads the workbook's
 * own number formats over the built-in ones. FontIndex and XfIndex each search the workbook's FONT
 * or XF list for an equal entry before appending one. A cell carries the returned XF index and
 * that XF carries a FONT index, so a font is looked up before the style that uses it. The registry
 * writes straight into the document it was given, which must stay alive while the registry is
 * used.
 */
#include "export/biff/FormatRegistry.h"

namespace YExcel {

namespace {

struct BuiltInFormat {
    qint32 index;
    const char* text;
};

// Built-in number formats keyed by index; indexes 23 to 36 have no entry, so the indexes are not
// contiguous.
constexpr BuiltInFormat kBuiltInFormats[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "\"$\"#,##0_);(\"$\"#,##0)"},
    {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/?\?"},
    {14, "M/D/YY"},
    {15, "D-MMM-YY"},
    {16, "D-MMM"},
    {17, "MMM-YY"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "M/D/YY h:mm"},
    {37, "_(#,##0_);(#,##0)"},
    {38, "_(#,##0_);[Red](#,##0)"},
    {39, "_(#,##0.00_);(#,##0.00)"},
    {40, "_(#,##0.00_);[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {42, "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"?\?_);_(@_)"},
    {44, "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"?\?_);_(@_)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mm:ss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

// FONT index 4 does not exist in a workbook.
qint32 FontIndexOf(size_t position) { return position < 4 ? qint32(position) : qint32(position + 1); }

} // namespace

FormatRegistry::FormatRegistry(WorkbookFile* document) : m_pDocument(document)
{
    // Workbook formats are read after the built-ins, so one stored at a built-in index replaces
    // it. m_nextCustomFormat moves past the highest workbook index: formats 164 and 170 make it
    // 171, while a format at index 5 leaves it at 164.
    for (const BuiltInFormat& f : kBuiltInFormats)
        m_formatsByIndex[f.index] = QString::fromLatin1(f.text);
    for (const Workbook::Format& f : document->m_workbook.m_formats) {
        m_formatsByIndex[f.m_index] = f.m_text.Text();
        if (f.m_index >= m_nextCustomFormat)
            m_nextCustomFormat = f.m_index + 1;
    }
    // Filled in ascending index order, so a text stored at several indexes maps to the highest of
    // them: 0.00 at index 2 and again at 165 maps to 165.
    for (const auto& [index, text] : m_formatsByIndex)
        m_formatsByText[text] = index;
}

// Compares every FONT field, name included, and returns the first equal entry. With 4 fonts
// already present, a new font lands at position 4 and is returned as index 5.
qint32 FormatRegistry::FontIndex(const CellFont& font)
{
    auto& fonts = m_pDocument->m_workbook.m_fonts;
    for (size_t p = 0; p < fonts.size(); ++p) {
        const Workbook::Font& f = fonts[p];
        if (f.m_name.Text() == font.name && f.m_height == font.height && f.m_weight == font.weight
            && f.m_options == font.options && f.m_colour == font.colour && f.m_escapement == font.escapement
            && f.m_underline == font.underline && f.m_family == font.family && f.m_charset == font.charset)
            return FontIndexOf(p);
    }
    Workbook::Font f;
    f.m_height = font.height;
    f.m_options = font.options;
    f.m_colour = font.colour;
    f.m_weight = font.weight;
    f.m_escapement = font.escapement;
    f.m_underline = font.underline;
    f.m_family = font.family;
    f.m_charset = font.charset;
    f.m_name = ShortXLString::Wide(font.name);
    fonts.push_back(f);
    return FontIndexOf(fonts.size() - 1);
}

// XF positions are returned as indexes unchanged, with no skipped index as with fonts. Protection
// is not part of the comparison, and every XF appended here gets the same protection value.
qint32 FormatRegistry::XfIndex(const CellStyle& style)
{
    auto& xfs = m_pDocument->m_workbook.m_xfs;
    for (size_t p = 0; p < xfs.size(); ++p) {
        const Workbook::XF& x = xfs[p];
        if (x.m_font == quint16(style.fontIndex) && x.m_format == quint16(style.formatIndex)
            && x.m_alignment == style.alignment && x.m_rotation == style.rotation && x.m_indent == style.indent
            && x.m_borders1 == style.borders1 && x.m_borders2 == style.borders2 && x.m_pattern == style.pattern)
            return qint32(p);
    }
    Workbook::XF x;
    x.m_font = quint16(style.fontIndex);
    x.m_format = quint16(style.formatIndex);
    x.m_protection = 0x0078;
    x.m_alignment = style.alignment;
    x.m_rotation = style.rotation;
    x.m_indent = style.indent;
    x.m_borders1 = style.borders1;
    x.m_borders2 = style.borders2;
    x.m_pattern = style.pattern;
    xfs.push_back(x);
    return qint32(xfs.size() - 1);
}

} // namespace YExcel
