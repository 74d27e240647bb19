// The one application object and its construction: it owns the repair engine, which the shared
// state below the engine only knows by a forward declaration.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"

CLumivaultApp theApp;

CLumivaultApp::CLumivaultApp()
{
    // The engine exists from the first moment of the program, before any window.
    m_repair = std::make_unique<MySqlRepair>();
    m_pRepair = m_repair.get();
}

CLumivaultApp::~CLumivaultApp()
{
    FreeDatabaseEntries();
    if (m_repair)
        m_repair->ResetRecoveredData();
}
