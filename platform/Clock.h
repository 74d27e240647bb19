#pragma once
// The steady clock the program paces itself by. Tests replace it, so that nothing they check
// depends on how fast the machine runs.

#include <QtGlobal>

namespace platform {

using SteadyClock = qint64 (*)();

// Milliseconds since an arbitrary fixed point; never goes backwards.
qint64 SteadyMilliseconds();

// Replaces the clock for the whole program; null restores the real one.
void SetSteadyClock(SteadyClock clock);

} // namespace platform
