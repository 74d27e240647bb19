/*
 * InitInstance reports the missing window and fails. ExitInstance resets recovered data, then
 * clears the raw alias before freeing the engine it points to.
 */
#include "app/core/LumivaultApp.h"

#include "engine/MySqlRepair.h"

#include <QTextStream>

bool CLumivaultApp::InitInstance()
{
    QTextStream(stderr) << "Lumivault: the main window is not available in this build yet.\n";
    return false;
}

int CLumivaultApp::ExitInstance()
{
    if (m_repair)
        m_repair->ResetRecoveredData();
    m_pRepair = nullptr;
    m_repair.reset();
    return 0;
}
