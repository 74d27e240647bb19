// The one application object and its construction: it owns the repair engine, which the shared
// state below the engine only knows by a forward declaration.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "platform/Paths.h"

CLumivaultApp theApp;

CLumivaultApp::CLumivaultApp()
{
    // The engine exists from the first moment of the program, before any window.
    m_repair = std::make_unique<MySqlRepair>();
    m_pRepair = m_repair.get();
    // No reading of a data folder touches a running server's files, whatever leads to them.
    platform::SetInUseCheck([this](const QString& path, const platform::OpenedEntry* opened) { return FolderInUseText(path, opened); });
}

CLumivaultApp::~CLumivaultApp()
{
    platform::SetInUseCheck(nullptr);
    FreeDatabaseEntries();
    if (m_repair)
        m_repair->ResetRecoveredData();
}
