/*
 * Prepares the application's shared repair engine for one walk and runs it in the constructor.
 * Recovered data and run flags are reset, both engine window handles are pointed at a
 * RecordingWindow, and ReadFrmDefinitions is called over the given folders. The window keeps log
 * text and progress pairs for later checks. The destructor clears the handles so the engine keeps
 * no pointer to the destroyed window. All of this goes through theApp, so two walks cannot
 * overlap.
 */
#pragma once
// Test helper: runs the engine's .frm walk over database folders with a recording main window.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "engine/MySqlRepair.h"
#include "tests/support/RecordLookup.h"

#include <QStringList>

namespace frmtest {

class RecordingWindow : public platform::WindowTarget {
public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM w, platform::LPARAM l) override
    {
        // Log messages carry no text; the text is read from theApp.m_strMessage at the moment the
        // message arrives.
        if (msg == WM_RECOVERY_LOG)
            logs.append(theApp.m_strMessage);
        else if (msg == WM_RECOVERY_PROGRESS)
            progress.append({int(w), qint64(l)});
        return 0;
    }
    QStringList logs;
    QList<QPair<int, qint64>> progress;
};

// Runs the .frm walk over the given database folders of a fresh engine.
class FrmWalk {
public:
    explicit FrmWalk(const QStringList& databaseFolders, const QString& ibdata = {})
    {
        repair = theApp.m_pRepair;
        repair->ResetRecoveredData();
        theApp.m_bFolderMode = 0;
        repair->m_strIbdataPath = ibdata;
        repair->m_hWndMain = &window;
        repair->m_hWndNotify = &window;
        theApp.m_bStopRequested = 0;
        theApp.m_bTablesFound = 0;
        theApp.m_arrPartitionedTables.clear();
        theApp.m_arrSelectedDatabases = databaseFolders;
        repair->ReadFrmDefinitions();
    }
    ~FrmWalk()
    {
        repair->m_hWndMain = nullptr;
        repair->m_hWndNotify = nullptr;
    }
    const MySqlInfo* Database(const QString& name) const { return testsupport::FindDatabase(*repair, name); }
    static const TableInformation* Table(const MySqlInfo* db, const QString& name) { return testsupport::FindTable(db, name); }
    RecordingWindow window;
    MySqlRepair* repair = nullptr;
};

// True when the catalogue returns a charset for collation id 45.
inline bool CatalogueKnowsUtf8mb4() { return !theApp.m_pRepair->GetCollationCharset(45).isEmpty(); }

} // namespace frmtest
