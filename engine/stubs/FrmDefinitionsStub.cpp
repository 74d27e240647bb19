// Placeholder until the .frm reader is built: finds no definitions.
#include "engine/MySqlRepair.h"

void MySqlRepair::ReadFrmDefinitions() {}
void MySqlRepair::ReadViewDefinition(const QString&) { m_strDefinitionText.clear(); }
void MySqlRepair::ReadTriggerDefinition(const QString&) { m_strDefinitionText.clear(); }
