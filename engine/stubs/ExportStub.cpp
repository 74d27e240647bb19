// Placeholder until the tabular export is built: rows are dropped.
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"

void MySqlRepair::ExportRow(TableInformation*) { theApp.m_arrRowValues.clear(); }
