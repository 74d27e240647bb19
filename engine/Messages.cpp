#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"

void MySqlRepair::LogMessage(const QString& text)
{
    theApp.m_strMessage = text;
    platform::SendMessage(m_hWndMain, WM_RECOVERY_LOG, 0, 0);
}
