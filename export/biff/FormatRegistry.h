#pragma once
// Turns a wanted cell appearance into the indexes cell records carry: finds or appends the FONT
// and XF records of a workbook's globals, and knows the number formats by index.

#include "export/biff/WorkbookFile.h"

#include <QString>

#include <map>

namespace YExcel {

struct CellFont {
    QString name;
    quint16 height = 200;
    quint16 weight = 400;
    quint16 options = 0;
    quint16 colour = 0x7FFF;
    quint16 escapement = 0;
    quint8 underline = 0;
    quint8 family = 0;
    quint8 charset = 0;
};

struct CellStyle {
    qint32 xfIndex = -1;  // -1 until looked up
    qint32 fontIndex = 0;
    qint32 formatIndex = 0;
    quint8 alignment = 0x20;
    quint8 rotation = 0;
    quint8 indent = 0;
    quint32 borders1 = 0;
    quint32 borders2 = 0;
    quint16 pattern = 0x20C0;
};

class FormatRegistry {
public:
    explicit FormatRegistry(WorkbookFile* document);
    // The font's index in XF records, the FONT appended when no equal one exists (index 4 is
    // skipped: the fifth FONT has index 5).
    qint32 FontIndex(const CellFont& font);
    // The XF index of the style, the XF appended when no equal one exists.
    qint32 XfIndex(const CellStyle& style);

    qint32 NextCustomFormat() const { return m_nextCustomFormat; }
    const std::map<qint32, QString>& FormatsByIndex() const { return m_formatsByIndex; }

private:
    WorkbookFile* m_pDocument;
    qint32 m_nextCustomFormat = 164;
    std::map<qint32, QString> m_formatsByIndex;
    std::map<QString, qint32> m_formatsByText;
};

} // namespace YExcel
