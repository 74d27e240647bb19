/*
 * Start resets the counters and sends the range. Step calls Look every kStepsPerLook steps, and
 * Look sends the count only when kIntervalMs have passed since the last answer. End sends any
 * count the window lacks, then the end, and resets for the next range.
 */
#include "core/ProgressPacer.h"

#include "core/Messages.h"
#include "platform/Clock.h"

void ProgressPacer::Start(HWND target, qint64 range)
{
    m_hWndTarget = target;
    m_nSteps = 0;
    m_nStepsSent = 0;
    m_nNextLook = kStepsPerLook;
    m_nSentAtMs = platform::SteadyMilliseconds();
    platform::SendMessage(target, WM_RECOVERY_PROGRESS, kProgressStart, platform::LPARAM(range));
}

void ProgressPacer::Look()
{
    m_nNextLook = m_nSteps + kStepsPerLook;
    if (platform::SteadyMilliseconds() - m_nSentAtMs >= kIntervalMs)
        SendCount(m_hWndTarget);
}

void ProgressPacer::SendCount(HWND target)
{
    m_nStepsSent = m_nSteps;
    platform::SendMessage(target, WM_RECOVERY_PROGRESS, kProgressCount, platform::LPARAM(m_nSteps));
    // Timed from the answer: a window slow to repaint is not asked again at once.
    m_nSentAtMs = platform::SteadyMilliseconds();
}

void ProgressPacer::End(HWND target)
{
    // Skipped when the window already has the final count: after 32 steps sent by Look and none
    // since, only the end follows.
    if (m_nSteps != m_nStepsSent)
        SendCount(target);
    platform::SendMessage(target, WM_RECOVERY_PROGRESS, kProgressEnd, 0);
    m_hWndTarget = nullptr;
    m_nSteps = 0;
    m_nStepsSent = 0;
    m_nNextLook = kStepsPerLook;
}
