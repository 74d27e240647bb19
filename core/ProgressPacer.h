#pragma once
// Progress of a walk that takes one step per row, told to the window at a pace the eye can
// follow. A blocking cross-thread message and a repaint per row would cost the worker many times
// what the row itself costs; so the window hears the start of the range, then the number of steps
// done so far at most every kIntervalMs, then the exact number once the range ends, then its end.
// Used on the worker thread only (it belongs to the engine, which runs there).

#include "platform/Window.h"

#include <QtGlobal>

class ProgressPacer {
public:
    static constexpr qint64 kIntervalMs = 30;
    // Steps between two looks at the clock: a look costs more than a step, and a few rows more
    // or less between two messages make no difference to the eye.
    static constexpr qint64 kStepsPerLook = 16;

    // Sends the start of a range of `range` steps to target and counts from zero.
    void Start(HWND target, qint64 range);
    void Step()
    {
        if (++m_nSteps >= m_nNextLook)
            Look();
    }
    // Sends the number of steps done, when the window has not had it yet, then the end of the
    // range, both to target. A range nobody started ends all the same.
    void End(HWND target);
    qint64 Steps() const { return m_nSteps; }

private:
    void Look();
    void SendCount(HWND target);

    HWND m_hWndTarget = nullptr;
    qint64 m_nSteps = 0;
    qint64 m_nStepsSent = 0;
    qint64 m_nNextLook = kStepsPerLook;
    qint64 m_nSentAtMs = 0;
};
