#pragma once
// Test helper: reads the definitions of some database folders of a MySQL 5.x or MariaDB data
// folder as the repair job does, with no window.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"

#include <QDir>
#include <QFile>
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

// Reads the definitions of the named databases of dataDir (ending with '/'), every listed one when
// none is named, by the folder's road as the repair job does, with no window: the dictionary of
// mysql.ibd when the folder has one, else its .frm files. Returns the folders listed.
inline QStringList ReadFolderDefinitions(const QString& dataDir, const QStringList& databases = {})
{
    MySqlRepair& repair = *theApp.m_pRepair;
    theApp.m_bStopRequested = 0;
    theApp.m_bFolderMode = 1;
    theApp.m_strDataFolder = dataDir;
    theApp.m_strIbdataPath = dataDir + QStringLiteral("ibdata1");
    theApp.m_strMysqlIbdPath = dataDir + QStringLiteral("mysql.ibd");
    const bool dictionary = QFile::exists(theApp.m_strMysqlIbdPath);
    theApp.m_nServerKind = dictionary ? 8 : 5;
    theApp.m_bSourceMariaDb = 0;  // as a new folder's choice sets it: the .frm reader says otherwise
    theApp.m_arrPartitionedTables.clear();
    repair.ResetRecoveredData();
    repair.ListDatabaseFolders();
    QStringList listed;
    for (DatabaseEntry* e = theApp.m_pFirstDatabaseEntry.get(); e; e = e->pNext.get())
        listed << e->arrFolders;
    theApp.m_arrSelectedDatabases.clear();
    for (const QString& db : databases)
        theApp.m_arrSelectedDatabases << dataDir + db + QLatin1Char('/');
    if (databases.isEmpty())
        theApp.m_arrSelectedDatabases = listed;
    if (dictionary)
        repair.ReadMySql8Dictionary();
    else
        repair.ReadFrmDefinitions();
    return listed;
}

} // namespace testsupport
