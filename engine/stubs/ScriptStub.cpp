// Placeholder until the SQL script writer is built: writes nothing.
#include "engine/MySqlRepair.h"

void MySqlRepair::SaveDatabaseAsScript(MySqlInfo*) {}
