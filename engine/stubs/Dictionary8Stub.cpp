// Placeholder until the MySQL 8.0 dictionary reader is built: finds no definitions.
#include "engine/MySqlRepair.h"

void MySqlRepair::ReadMySql8Dictionary() {}
