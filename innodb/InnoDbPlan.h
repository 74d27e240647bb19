#pragma once
// The engine's per-table InnoDB decoding plan (declared inside MySqlRepair, defined here).

#include "engine/MySqlRepair.h"
#include "innodb/InnoDbLayout.h"

struct MySqlRepair::InnoDbPlan {
    innodb::TableLayout layout;
};
