#pragma once
// Waits of the window tests for what they cannot time themselves: a window to be shown or made
// active, an answer of a local server, a download. Each such step takes well under a second on a
// quiet machine and seconds on one several times busier than its cores; a wait of kStepWaitMs
// means the step will not come, and the test says which step it waited for.

#include "jobs/RecoveryThread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testsupport {

inline constexpr int kStepWaitMs = 120000;
inline constexpr int kStepWaitSeconds = kStepWaitMs / 1000;

// Runs the event loop until done() holds; false when limitMs passed first.
inline bool RunEventsUntil(const std::function<bool()>& done, int limitMs = kStepWaitMs)
{
    if (done())
        return true;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || waited.hasExpired(limitMs))
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    return done();
}

// A job of the worker (a repair, a save, a preview page) takes seconds on a quiet machine: ten
// minutes means it hangs, well before ctest would stop the test without saying why.
inline constexpr int kJobWaitMs = 600000;
inline constexpr int kJobWaitSeconds = kJobWaitMs / 1000;

// Handles events until every worker has ended and been deleted, as the program's own wait does.
// A worker still running after kJobWaitMs fails the test naming the job (what: "the save", say)
// and ends the test program: a thread that still runs the engine leaves nothing after it to test.
inline void WaitForJobs(const char* what)
{
    if (!RunEventsUntil([] { return CRecoveryThread::RunningCount() == 0; }, kJobWaitMs)) {
        ADD_FAILURE() << what << " did not end within " << kJobWaitSeconds << " s";
        std::fflush(stdout);
        std::_Exit(EXIT_FAILURE);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace testsupport
