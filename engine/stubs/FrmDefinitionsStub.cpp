// Placeholder until the view and trigger text readers are built.
#include "engine/MySqlRepair.h"

void MySqlRepair::ReadViewDefinition(const QString&) { m_strDefinitionText.clear(); }
void MySqlRepair::ReadTriggerDefinition(const QString&) { m_strDefinitionText.clear(); }
