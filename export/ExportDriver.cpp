// The tabular export's driver, shared by the CSV, HTML and XLS targets: the file names, the rows
// per file and the change to the next file, and the report of every file that could not be
// written.

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "export/ExportState.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#include <QDir>

namespace {

// A new file is started when the row counter (the current row, from 1) reaches a multiple.
constexpr qint32 kRowsPerTextFile = 5000;
constexpr qint32 kRowsPerXlsFile = 4000;
// CSV and HTML rows are collected up to this many bytes before a write.
constexpr qsizetype kWriteChunk = 256 * 1024;

} // namespace

ExportState& MySqlRepair::Export()
{
    if (!m_pExport)
        m_pExport = std::make_shared<ExportState>();
    return *m_pExport;
}

QString MySqlRepair::ExportFilePath(TableInformation* table, const QString& database, const char* extension)
{
    const QString folder = QDir(theApp.m_strDestFolder).filePath(OutputFolderName(database));
    QDir().mkpath(folder);  // a failure shows as the failed open of the file that follows
    return QDir(folder).filePath(OutputTableName(database, table) + QLatin1Char('_')
                                 + QString::number(m_nExportPart) + QLatin1String(extension));
}

void MySqlRepair::ExportFileFailed(const QString& reason)
{
    ExportState& state = Export();
    if (state.fileFailed)
        return;
    state.fileFailed = true;
    LogMessage(QStringLiteral("Cannot write file %1: %2").arg(state.path, reason));
    NoteTableProblem(state.table, TableOutcome::Failed,
                     QStringLiteral("the file %1 could not be written").arg(state.path));
}

void MySqlRepair::ReportLostRows()
{
    ExportState& state = Export();
    if (state.rowsLost > 0)
        LogMessage(QStringLiteral("%1 row(s) of table %2 were not saved to %3")
                       .arg(state.rowsLost)
                       .arg(MySqlNameForLog(state.table->strName), state.path));
    state.rowsLost = 0;
    state.fileFailed = false;
}

bool MySqlRepair::OpenExport(quint8 target, TableInformation* table)
{
    ExportState& state = Export();
    state.target = target;
    state.table = table;
    state.columnNames.clear();
    for (const tempColInfo& column : m_arrColumns)
        if (!column.bPrefixCopy)
            state.columnNames.append(column.strName);
    state.codePage = platform::AnsiCodePage();
    state.charactersDropped = 0;
    state.textsCut = 0;
    state.rowsLost = 0;
    state.fileFailed = false;
    switch (target) {
    case kSaveCsv:
        return OpenCsvExport(table);
    case kSaveHtml:
        return OpenHtmlExport(table);
    case kSaveXls:
        return StartXlsExport();
    default:
        return false;
    }
}

void MySqlRepair::CloseExport(quint8 target, TableInformation* table)
{
    ExportState& state = Export();
    switch (target) {
    case kSaveCsv:
        CloseCsvExport();
        break;
    case kSaveHtml:
        CloseHtmlExport();
        break;
    case kSaveXls:
        SaveXlsExport(table);
        // The last workbook's rows and texts are not kept past the table.
        state.workbook.Close();
        break;
    default:
        break;
    }
    if (state.charactersDropped > 0) {
        const QString why = QStringLiteral("%1 character(s) that code page %2 cannot hold were left out")
                                .arg(state.charactersDropped)
                                .arg(state.codePage);
        LogMessage(QStringLiteral("Table %1: %2").arg(MySqlNameForLog(table->strName), why));
        NoteTableProblem(table, TableOutcome::Damaged, why);
    }
    if (state.textsCut > 0) {
        const QString why = QStringLiteral("%1 text(s) longer than 32,767 characters were cut to that length")
                                .arg(state.textsCut);
        LogMessage(QStringLiteral("Table %1: %2").arg(MySqlNameForLog(table->strName), why));
        NoteTableProblem(table, TableOutcome::Damaged, why);
    }
    state.table = nullptr;
}

void MySqlRepair::ExportRow(TableInformation* table)
{
    // A stop takes effect between rows: a row is written whole or not at all. The caller has
    // counted the row as written; one kept out is taken off the count again.
    if (theApp.m_bStopRequested || !m_pExport || !m_pExport->table) {
        theApp.m_arrRowValues.clear();
        --m_nRecordCount;
        return;
    }
    const qint32 n = m_nRecordCount;
    switch (theApp.m_nSaveTarget) {
    case kSaveCsv:
        if (n != 0 && n % kRowsPerTextFile == 0) {
            CloseCsvExport();
            ++m_nExportPart;
            OpenCsvExport(table);
        }
        WriteCsvRow();
        break;
    case kSaveHtml:
        if (n != 0 && n % kRowsPerTextFile == 0) {
            CloseHtmlExport();
            ++m_nExportPart;
            OpenHtmlExport(table);
        }
        WriteHtmlRow();
        break;
    case kSaveXls:
        if (n != 0 && n % kRowsPerXlsFile == 0) {
            SaveXlsExport(table);
            ++m_nExportPart;
            StartXlsExport();
        }
        WriteXlsRow(n % kRowsPerXlsFile + 1);
        break;
    default:
        break;
    }
    theApp.m_arrRowValues.clear();
}

bool MySqlRepair::OpenTextExportFile(const QString& path)
{
    ExportState& state = Export();
    if (state.file.isOpen())
        state.file.close();
    state.path = path;
    state.fileFailed = false;
    state.rowsLost = 0;
    state.pending.clear();
    state.pendingRows = 0;
    state.file.setFileName(path);
    if (!state.file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        ExportFileFailed(state.file.errorString());
        return false;
    }
    return true;
}

void MySqlRepair::WriteExportRow(const QByteArray& bytes, bool isRow)
{
    ExportState& state = Export();
    if (state.fileFailed || !state.file.isOpen()) {
        state.rowsLost += isRow ? 1 : 0;
        return;
    }
    state.pending.append(bytes);
    state.pendingRows += isRow ? 1 : 0;
    if (state.pending.size() >= kWriteChunk)
        FlushExportRows();
}

void MySqlRepair::FlushExportRows()
{
    ExportState& state = Export();
    if (!state.pending.isEmpty() && !state.fileFailed
        && state.file.write(state.pending) != state.pending.size()) {
        state.rowsLost += state.pendingRows;
        ExportFileFailed(state.file.errorString());
    }
    state.pending.clear();
    state.pendingRows = 0;
}

void MySqlRepair::CloseTextExportFile(const QByteArray& tail)
{
    ExportState& state = Export();
    if (state.file.isOpen()) {
        state.pending.append(tail);
        FlushExportRows();
        state.file.close();
        if (!state.fileFailed && state.file.error() != QFileDevice::NoError)
            ExportFileFailed(state.file.errorString());
    }
    ReportLostRows();
}
