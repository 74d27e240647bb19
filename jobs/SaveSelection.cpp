/*
 * Takes a database's unticked tables out of its table list while a save runs and puts them back
 * afterwards. DetachTables moves the unticked records' owners into one process-wide held list and
 * remembers the full order; RestoreSelection rebuilds each list from that order by record address,
 * so the records themselves never move.
 */
#include "jobs/SaveSelection.h"

#include "engine/Records.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace {

struct HeldTables {
    MySqlInfo* database = nullptr;
    std::vector<TableInformation*> order;                  // the full list as it was
    std::vector<std::unique_ptr<TableInformation>> held;   // the unticked ones
};

std::vector<HeldTables>& Held()
{
    static std::vector<HeldTables> held;
    return held;
}

} // namespace

void DetachTables(MySqlInfo* database, const QSet<const TableInformation*>& unticked)
{
    // Nothing to hold: no entry is made, so RestoreSelection leaves this database as it is.
    if (!database || unticked.isEmpty())
        return;
    HeldTables entry;
    entry.database = database;
    std::vector<std::unique_ptr<TableInformation>> kept;
    for (auto& table : database->listTables) {
        entry.order.push_back(table.get());
        if (unticked.contains(table.get())) {
            // Names the held tables by name until RestoreSelection clears the list.
            database->arrUntickedTables.append(table->strName);
            entry.held.push_back(std::move(table));
        }
        else
            kept.push_back(std::move(table));
    }
    database->listTables = std::move(kept);
    Held().push_back(std::move(entry));
}

void RestoreSelection()
{
    for (HeldTables& entry : Held()) {
        // Keyed by record address, so each table is found wherever the current list now keeps it.
        std::unordered_map<TableInformation*, std::unique_ptr<TableInformation>> byRecord;
        for (auto& table : entry.database->listTables)
            byRecord.emplace(table.get(), std::move(table));
        for (auto& table : entry.held)
            byRecord.emplace(table.get(), std::move(table));
        std::vector<std::unique_ptr<TableInformation>> restored;
        for (TableInformation* record : entry.order) {
            auto it = byRecord.find(record);
            if (it != byRecord.end()) {
                restored.push_back(std::move(it->second));
                // Erased, so that what remains afterwards is only tables the remembered order
                // never had.
                byRecord.erase(it);
            }
        }
        // Anything a writer added meanwhile stays, after the original tables.
        for (auto& rest : byRecord)
            restored.push_back(std::move(rest.second));
        entry.database->listTables = std::move(restored);
        entry.database->arrUntickedTables.clear();
    }
    Held().clear();
}
