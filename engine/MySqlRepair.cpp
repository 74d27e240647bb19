#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"

MySqlRepair::MySqlRepair() = default;

// The application resets the engine before deleting it; the data file closes with its object.
MySqlRepair::~MySqlRepair() = default;

void MySqlRepair::ResetRecoveredData()
{
    m_pWorkBuffer.clear();

    // Every database record is owned by m_listDatabases, so each is freed exactly once, also when
    // it stands on both lists.
    m_listSelected.clear();
    m_listDatabases.clear();
    m_listUnreadDatabases.clear();
    m_mapDatabaseNameCounts.clear();
    m_nNameCountsOf = 0;
    m_outputNames = OutputNames();
    m_pCurrentDatabase = nullptr;
    m_pCurrentTable = nullptr;

    m_arrSysTablesPages.clear();
    m_arrDictPages.clear();
    m_arrColumns.clear();
    m_arrKeyColumns.clear();
    m_arrLeafPages.clear();
    m_arrLevelPages.clear();
    m_arrColWithType.clear();
    m_listPreviewCells.clear();
    m_arrBitLengths.clear();

    // Foreign keys and the system-dictionary maps belong to one run: a second repair reads them
    // again instead of keeping the first folder's keys.
    m_arrForeignKeys.clear();
    m_arrPendingForeignKeys.clear();
    m_bSysForeignRead = 0;
    m_mapSysTableIds.clear();
    m_mapSysTableIdsNoCase.clear();
    m_mapClusteredRoots.clear();
    m_mapClusteredSpaces.clear();
    m_nDictServerVersion = 0;
    m_bIbdataMissingLogged = 0;
    m_setBadChecksumPages.clear();
    m_arrDamageTallies.clear();

    theApp.FreeDatabaseEntries();
}
