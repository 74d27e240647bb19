// Placeholder until the row sinks are built: fills the preview cells only.
#include "app/core/LumivaultApp.h"
#include "engine/MySqlRepair.h"

void MySqlRepair::HandRowToSinks(TableInformation*, const QList<RowValue>& values, bool deleteMarked)
{
    if (theApp.m_bSaveRequested || deleteMarked)
        return;
    for (qsizetype i = 0; i < values.size() && i < m_arrColumns.size(); ++i)
        if (!m_arrColumns[i].bPrefixCopy)
            m_listPreviewCells.append({m_arrColumns[i].strName,
                                       values[i].kind == RowValue::Kind::Null ? QStringLiteral("null") : values[i].text});
}
