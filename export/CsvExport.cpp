// CSV files: a header of the quoted column names, then one line per row, every field between
// quotation marks (a quotation mark inside doubled) and followed by a comma, lines ended by CR LF.
// Header and rows are written in the one code page of the save.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "export/ExportState.h"
#include "platform/CodePage.h"

namespace {

void AppendField(QString& line, const QString& value)
{
    line.append(QLatin1Char('"'));
    qsizetype from = 0;
    for (qsizetype at; (at = value.indexOf(QLatin1Char('"'), from)) >= 0; from = at + 1) {
        line.append(QStringView(value).mid(from, at + 1 - from));
        line.append(QLatin1Char('"'));
    }
    line.append(QStringView(value).mid(from));
    line.append(QLatin1String("\","));
}

} // namespace

QByteArray MySqlRepair::CsvLine(const QStringList& fields)
{
    ExportState& state = Export();
    QString line;
    for (const QString& field : fields)
        AppendField(line, field);
    line.append(QLatin1String("\r\n"));
    return platform::WideToMultiByte(state.codePage, line, &state.charactersDropped);
}

bool MySqlRepair::OpenCsvExport(TableInformation* table)
{
    if (!OpenTextExportFile(ExportFilePath(table, m_strCurrentDatabase, ".csv")))
        return false;
    WriteExportRow(CsvLine(Export().columnNames), false);
    return true;
}

void MySqlRepair::WriteCsvRow() { WriteExportRow(CsvLine(theApp.m_arrRowValues)); }

void MySqlRepair::CloseCsvExport() { CloseTextExportFile({}); }
