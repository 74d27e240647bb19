// Row sinks shared by the InnoDB and MyISAM walkers: preview cells, export row, script INSERT.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/MySqlRepair.h"

namespace {

// What a person sees: the value, "null" for NULL, binary values as 0x and their hex digits.
QString PreviewText(const RowValue& v)
{
    switch (v.kind) {
    case RowValue::Kind::Null:
        return QStringLiteral("null");
    case RowValue::Kind::Bytes:
        return v.text.isEmpty() ? QStringLiteral("0x") + QString::fromLatin1(v.bytes.toHex().toUpper()) : v.text;
    default:
        return v.text;
    }
}

} // namespace

void MySqlRepair::HandRowToSinks(TableInformation* table, const QList<RowValue>& values, bool deleteMarked)
{
    // A delete-marked record is no row of the table, for any sink.
    if (deleteMarked) {
        ++m_nNonRowRecords;
        return;
    }
    const qsizetype count = qMin(values.size(), m_arrColumns.size());

    if (!theApp.m_bSaveRequested) {
        for (qsizetype i = 0; i < count; ++i)
            if (!m_arrColumns[i].bPrefixCopy)
                m_listPreviewCells.append({m_arrColumns[i].strName, PreviewText(values[i])});
        return;
    }

    switch (theApp.m_nSaveTarget) {
    case kSaveCsv:
    case kSaveHtml:
    case kSaveXls:
        for (qsizetype i = 0; i < count; ++i)
            if (!m_arrColumns[i].bPrefixCopy)
                theApp.m_arrRowValues.append(PreviewText(values[i]));
        ++m_nRecordCount;
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        ExportRow(table);
        break;
    case kSaveScript:
        WriteScriptInsert(table, values, count);
        ++m_nRecordCount;
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        break;
    case kSaveServer:
        // Rows for a live server are sent by the server writer, which is not part of this reader yet.
        break;
    default:
        break;
    }
}
