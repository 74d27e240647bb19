#include "core/ShowProgressThread.h"

#include "core/Messages.h"

void ShowProgressThread::run()
{
    // The flag is tested before each pause: cleared before the first, no step is sent at all.
    while (m_bRun.load()) {
        m_fnSleep(100);
        platform::SendMessage(m_hWndTarget, WM_RECOVERY_PROGRESS, kProgressStep, 0);
    }
    platform::SendMessage(m_hWndTarget, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
}
