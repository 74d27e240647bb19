// The table data script: has the row readers append the rows of the current table to its open
// file as INSERT statements, reports the table in the log, then closes the file.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/FileNameCodec.h"

void MySqlRepair::BeginTableSave(MySqlInfo* database, TableInformation* table)
{
    LogMessage(QStringLiteral("Saving Table: ") + DecodeMySqlFileName(table->strName));
    LogMessage(QStringLiteral("Total columns present: %1").arg(table->nColumnCount));
    m_nRecordCount = 0;
    theApp.m_strSaveTable = table->strName;
    theApp.m_strSaveDatabase = database->strName;
    theApp.m_strSaveView.clear();
    theApp.m_strSaveTrigger.clear();
}

void MySqlRepair::ReadTableRows(TableInformation* table)
{
    const QString engine = table->strEngine.toLower();
    if (engine == QLatin1String("myisam")) {
        if (table->strDataFile.isEmpty() && !table->arrDataFiles.isEmpty()) {
            // A partitioned table: each partition's data file in turn, all rows in the one file.
            for (const QString& partition : table->arrDataFiles) {
                if (theApp.m_bStopRequested)
                    break;
                table->strDataFile = partition;
                RecoverMyIsamTable(table);
            }
            table->strDataFile.clear();
        } else {
            RecoverMyIsamTable(table);
        }
    } else if (engine == QLatin1String("innodb")) {
        m_arrLeafPages.clear();
        const bool multiFile = theApp.m_arrPartitionedTables.contains(table->strName);
        if (multiFile)
            PrepareInnoDbTableFiles(table);
        else
            PrepareInnoDbTable(table);
        qsizetype pages = m_arrLeafPages.size();
        if (multiFile && m_nRootPageLevel == 0 && pages > 1)
            pages = 1;
        m_rowProgress.Start(m_hWndMain, theApp.m_nRecordTotal);
        for (qsizetype i = 0; i < pages && !theApp.m_bStopRequested; ++i) {
            if (multiFile)
                ReadInnoDbPageFiles(quint32(m_arrLeafPages[i]), table);
            else
                ReadInnoDbPage(quint32(m_arrLeafPages[i]), table);
        }
        m_rowProgress.End(m_hWndMain);
    }
}

bool MySqlRepair::WriteTableDataScript(MySqlInfo* database)
{
    theApp.m_strSaveTable.clear();
    theApp.m_strSaveDatabase.clear();
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStart,
                          platform::LPARAM(database->listTables.size()));
    bool found = false;
    for (const auto& entry : database->listTables) {
        TableInformation* table = entry.get();
        platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressStep, 0);
        if (theApp.m_bStopRequested)
            break;
        // The table being saved; by its decoded name when the caller named it only so.
        if (m_pScriptTable ? table != m_pScriptTable : DecodeMySqlFileName(table->strName) != m_strCurrentTable)
            continue;
        found = true;
        BeginTableSave(database, table);
        if (!table->bCreated || !theApp.m_fileScript.isOpen()) {
            LogMessage(QStringLiteral("Corrupted Table"));
            platform::SendMessage(m_hWndMain, WM_RECOVERY_ITEM_SAVED, 0, 0);
            continue;
        }
        ReadTableRows(table);
        // The file is complete only once its closing lines are written and it is flushed.
        const qint32 failuresBefore = m_nScriptFailures;
        CloseScriptFile();
        if (m_nScriptFailures != failuresBefore)
            LogMessage(QStringLiteral("Table %1 was not saved whole").arg(DecodeMySqlFileName(table->strName)));
        else
            LogMessage(QStringLiteral("Total records saved: %1").arg(m_nRecordCount));
        LogMessage(QString(62, QLatin1Char('-')));
        platform::SendMessage(m_hWndMain, WM_RECOVERY_ITEM_SAVED, 0, 0);
    }
    if (!found)
        CloseScriptFile();
    platform::SendMessage(m_hWndMain, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    return true;
}
