#pragma once
// The engine's per-table InnoDB decoding plan (declared inside MySqlRepair, defined here).

#include "engine/MySqlRepair.h"
#include "innodb/InnoDbLayout.h"
#include "innodb/LeafReaders.h"

#include <QString>

#include <map>
#include <set>

struct MySqlRepair::InnoDbPlan {
    innodb::TableLayout layout;
    // Per file, the pages the table's tree or its chain of leaves names that the walk could not
    // use: a page that is missing, cut off, zeroed or not the page it should be, and a node page
    // whose node pointers could not all be followed (what hung below it is unknown).
    std::map<QString, std::set<quint32>> lostPages;
    // What the leaf walk reads a page into when no threads read ahead: its values keep their
    // buffers from page to page.
    innodb::LeafRead leaf;
    // A record left to the walk itself (a large off-page value), decoded one at a time.
    innodb::LeafRead deferred;
};
