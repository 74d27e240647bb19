#pragma once
// Test helper: a database or table the engine read, by its file-name form; null when absent.

#include "engine/MySqlRepair.h"

namespace testsupport {

inline const MySqlInfo* FindDatabase(const MySqlRepair& repair, const QString& name)
{
    for (const auto& db : repair.m_listDatabases)
        if (db->strName == name)
            return db.get();
    return nullptr;
}

inline const TableInformation* FindTable(const MySqlInfo* db, const QString& name)
{
    if (db)
        for (const auto& t : db->listTables)
            if (t->strName == name)
                return t.get();
    return nullptr;
}

} // namespace testsupport
