#pragma once
// Waits of the window tests for what they cannot time themselves: a window to be shown or made
// active, an answer of a local server, a download. Each such step takes well under a second on a
// quiet machine and seconds on one several times busier than its cores; a wait of kStepWaitMs
// means the step will not come, and the test says which step it waited for.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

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

} // namespace testsupport
