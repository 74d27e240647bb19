// Placeholder until the live-server writer is built: no server can be reached.
#include "engine/MySqlRepair.h"

int MySqlRepair::SaveToServer() { return 0; }
void MySqlRepair::CloseServerConnection() {}
int MySqlRepair::StartServerService() { return 0; }
