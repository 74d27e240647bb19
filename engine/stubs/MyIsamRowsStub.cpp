// Placeholder until the MyISAM row reader is built: reads no rows.
#include "engine/MySqlRepair.h"

void MySqlRepair::RecoverMyIsamTable(TableInformation*) { m_arrColumns.clear(); }
void MySqlRepair::ReadMyIsamRecords(qint64, TableInformation*, qint64) { m_listPreviewCells.clear(); }
