#pragma once
// Saves every database the engine recovered as SQL scripts under destFolder, the way the save job
// drives the engine for target 5: all databases selected, one SaveDatabaseAsScript call each
// between BeginScriptSave and FinishScriptSave.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"

#include <QString>

namespace testsupport {

// Returns the number of files the writer could not create or write.
inline int SaveAllAsScripts(MySqlRepair& repair, const QString& destFolder)
{
    theApp.m_strDestFolder = destFolder;
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveScript;
    repair.m_listSelected.clear();
    for (const auto& db : repair.m_listDatabases)
        repair.m_listSelected.append(db.get());
    repair.m_nScriptFailures = 0;
    repair.BeginScriptSave();
    for (MySqlInfo* db : repair.m_listSelected) {
        repair.m_strCurrentDatabase = db->strName;
        theApp.m_strSaveDatabase = db->strName;
        repair.SaveDatabaseAsScript(db);
        repair.m_strCurrentDatabase.clear();
    }
    repair.FinishScriptSave();
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    return repair.m_nScriptFailures;
}

} // namespace testsupport
