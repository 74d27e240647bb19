#pragma once
// ShowProgressThread: keeps the main frame's progress bar moving while a step without progress of
// its own runs. It sends one step every 100 ms until m_bRun is cleared, then removes the bar. The
// creator shows the bar (WM_RECOVERY_PROGRESS, kProgressStart) before it starts the thread.

#include "platform/Window.h"

#include <QThread>

#include <atomic>
#include <functional>

class ShowProgressThread : public QThread {
public:
    platform::WindowTarget* m_hWndTarget = nullptr;
    std::atomic<qint32> m_bRun{0};
    // The pause between steps; tests replace it so that nothing waits on the clock.
    std::function<void(int milliseconds)> m_fnSleep = [](int ms) { QThread::msleep(ulong(ms)); };

protected:
    void run() override;
};
