#pragma once
// The engine's per-table InnoDB decoding plan (declared inside MySqlRepair, defined here).

#include "engine/MySqlRepair.h"
#include "innodb/InnoDbLayout.h"
#include "innodb/RecordDecoder.h"

#include <QString>

#include <map>
#include <set>

struct MySqlRepair::InnoDbPlan {
    innodb::TableLayout layout;
    // Per file, the pages the table's tree or its chain of leaves names that the walk could not
    // use: a page that is missing, cut off, zeroed or not the page it should be, and a node page
    // whose node pointers could not all be followed (what hung below it is unknown).
    std::map<QString, std::set<quint32>> lostPages;
    // The record the leaf walk decodes into, page after page: its values keep their buffers.
    innodb::DecodedRecord record;
};
