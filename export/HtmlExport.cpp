// HTML files: one table per file, the table's name as caption, the quoted column names as header
// cells, one row per table row; UTF-16LE with a byte-order mark, as the head declares. Names and
// values are entity-escaped, so a value shows as it is stored, and every value cell carries the
// text number format ("@"), so that a spreadsheet opening the file keeps 0123, 1.50 or a 20-digit
// integer as written instead of reading it as a number.

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "export/ExportState.h"

#include <QStringEncoder>

namespace {

QString Escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out.append(QLatin1String("&amp;"));
            break;
        case '<':
            out.append(QLatin1String("&lt;"));
            break;
        case '>':
            out.append(QLatin1String("&gt;"));
            break;
        case '"':
            out.append(QLatin1String("&quot;"));
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

QByteArray Utf16Le(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(text);
}

} // namespace

bool MySqlRepair::OpenHtmlExport(TableInformation* table)
{
    if (!OpenTextExportFile(ExportFilePath(table, theApp.m_strSaveDatabase, ".html")))
        return false;
    QString head = QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><html><head><title>session</title>"
        "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-16\"><meta name=\"author\" content=\"Ravenmoor\">"
        "</head><body bgcolor=\"#C0C0C0\" text=\"#000000\" link=\"#0000ee\" alink=\"#0000ee\" vlink=\"#551a8b\">"
        "<table width=\"95%\" border=\"1\" cellspacing=\"2\" cellpadding=\"2\" bgcolor=\"#ffffcc\" align=\"center\">"
        "<caption><big><big><b><u><font color=\"#000000\">");
    head += Escaped(DecodeMySqlFileName(table->strName));
    head += QStringLiteral("</font><br></u></b></big></big><br></caption><tbody><tr>");
    for (const QString& name : Export().columnNames)
        head += QStringLiteral("<th valign=\"bottom\" bgcolor=\"#EEEEEE\" align=\"center\"><big>&quot;") + Escaped(name)
            + QStringLiteral("&quot;<br></big></th>");
    head += QStringLiteral("</tr>");
    WriteExportRow(QByteArray("\xFF\xFE", 2) + Utf16Le(head), false);
    return true;
}

void MySqlRepair::WriteHtmlRow()
{
    QString row = QStringLiteral("<tr>");
    for (const QString& value : theApp.m_arrRowValues)
        row += QStringLiteral("<td sdnum=\"1033;0;@\">") + Escaped(value) + QStringLiteral("</td>");
    row += QStringLiteral("</tr>");
    WriteExportRow(Utf16Le(row));
}

void MySqlRepair::CloseHtmlExport() { CloseTextExportFile(Utf16Le(QStringLiteral("</table></body></html>"))); }
