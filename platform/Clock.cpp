#include "platform/Clock.h"

#include <QElapsedTimer>

#include <atomic>

namespace platform {

namespace {

qint64 RealSteadyMilliseconds()
{
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}

// Set by tests before a job starts, read by the worker.
std::atomic<SteadyClock> g_clock{&RealSteadyMilliseconds};

} // namespace

qint64 SteadyMilliseconds()
{
    return g_clock.load(std::memory_order_relaxed)();
}

void SetSteadyClock(SteadyClock clock)
{
    g_clock.store(clock ? clock : &RealSteadyMilliseconds);
}

} // namespace platform
