// Placeholder until the InnoDB row reader is built: reads no rows.
#include "engine/MySqlRepair.h"

void MySqlRepair::PrepareInnoDbTable(TableInformation*) { m_arrColumns.clear(); m_arrLeafPages.clear(); }
void MySqlRepair::PrepareInnoDbTableFiles(TableInformation*) { m_arrColumns.clear(); m_arrLeafPages.clear(); }
void MySqlRepair::ReadInnoDbPage(quint32, TableInformation*) {}
void MySqlRepair::ReadInnoDbPageFiles(quint32, TableInformation*) {}
