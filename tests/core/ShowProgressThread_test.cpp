// The progress pulse: one step per pause while the flag is set, then the bar's removal; a flag
// cleared before the first pause removes the bar without a step.
#include "core/ShowProgressThread.h"
#include "tests/support/RecordingWindow.h"

#include <QEventLoop>

#include <gtest/gtest.h>

namespace {

// Runs the pulse with the flag cleared after the given number of pauses; the messages it sent.
QList<testsupport::RecordingWindow::Message> Pulse(int pausesBeforeStop)
{
    testsupport::RecordingWindow window;
    ShowProgressThread pulse;
    pulse.m_hWndTarget = &window;
    pulse.m_bRun = pausesBeforeStop > 0 ? 1 : 0;
    int pauses = 0;
    pulse.m_fnSleep = [&](int ms) {
        EXPECT_EQ(ms, 100);
        if (++pauses == pausesBeforeStop)
            pulse.m_bRun = 0;
    };
    // The window's thread answers the pulse's messages while it runs.
    QEventLoop loop;
    QObject::connect(&pulse, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    pulse.start();
    loop.exec();
    pulse.wait();
    return window.messages;
}

TEST(ShowProgressThread, StepsOncePerPauseWhileRunningThenRemovesTheBar)
{
    for (int pauses : {0, 1, 10}) {
        SCOPED_TRACE(pauses);
        const auto messages = Pulse(pauses);
        ASSERT_EQ(messages.size(), pauses + 1);
        for (int i = 0; i < pauses; ++i) {
            EXPECT_EQ(messages[i].msg, WM_RECOVERY_PROGRESS);
            EXPECT_EQ(messages[i].wParam, kProgressStep);
        }
        EXPECT_EQ(messages.last().msg, WM_RECOVERY_PROGRESS);
        EXPECT_EQ(messages.last().wParam, kProgressEnd);
    }
}

} // namespace
