#pragma once
// Tables put together by hand for the row readers, their columns filled as the definitions
// reader fills them.

#include "engine/Records.h"

#include <QString>
#include <QStringList>

namespace testsupport {

// Appends a column; the caller adds what its reader needs beyond these (ordinal, type name, counts).
inline ColumnInformation* AppendColumn(TableInformation& table, const QString& name, quint8 typeCode, quint16 length,
                                       quint16 decimals, bool nullable, const QString& sign, quint64 collationId,
                                       const QStringList& values = {})
{
    table.AddColumn();
    ColumnInformation* column = table.pLastColumn;
    column->strName = name;
    column->nTypeCode = typeCode;
    column->nLength = length;
    column->nDecimals = decimals;
    column->strNull = nullable ? QStringLiteral("null") : QStringLiteral("not null");
    column->strSign = sign;
    column->nCollationId = collationId;
    column->arrValues = values;
    return column;
}

} // namespace testsupport
