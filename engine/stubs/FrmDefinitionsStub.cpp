// Placeholder until the .frm reader is built: finds no definitions.
#include "engine/MySqlRepair.h"

void MySqlRepair::ReadFrmDefinitions() {}
