#pragma once
// Test helper: reads the definitions of some database folders of a MySQL 5.x or MariaDB data
// folder as the repair job does, with no window.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"

#include <QDir>
#include <QStringList>

namespace testsupport {

// Lists the data folder, ticks the named databases (every one when none is named) and reads their
// .frm definitions; false when no database was read.
inline bool ReadDefinitions(const QString& dataDir, const QStringList& databases)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    theApp.m_bFolderMode = 1;
    theApp.m_nServerKind = 5;
    theApp.m_strDataFolder = dataDir.endsWith(QLatin1Char('/')) ? dataDir : dataDir + QLatin1Char('/');
    theApp.m_strIbdataPath = theApp.m_strDataFolder + QStringLiteral("ibdata1");
    repair.ResetRecoveredData();
    repair.ListDatabaseFolders();
    theApp.m_arrSelectedDatabases.clear();
    for (DatabaseEntry* e = theApp.m_pFirstDatabaseEntry.get(); e; e = e->pNext.get())
        for (const QString& folder : e->arrFolders)
            if (databases.isEmpty() || databases.contains(QDir(folder).dirName()))
                theApp.m_arrSelectedDatabases << folder;
    repair.ReadFrmDefinitions();
    return !repair.m_listDatabases.empty();
}

} // namespace testsupport
