#pragma once
// The save selection: the databases of the engine's save list keep only their ticked tables while
// a save runs. The unticked ones are held aside and put back, in their places, when it ends; the
// records themselves never move or change, so every reference to them stays valid.

#include <QSet>

struct MySqlInfo;
struct TableInformation;

void DetachTables(MySqlInfo* database, const QSet<const TableInformation*>& unticked);
// Puts every held table back into its database, in the original order. Safe to call at any time.
void RestoreSelection();
