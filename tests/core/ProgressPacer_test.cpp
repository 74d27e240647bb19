// The row progress pacer: the window hears of a range's rows at most every so often, each time
// with the number done so far, and always with the exact number before the range ends.
#include "core/Messages.h"
#include "core/ProgressPacer.h"
#include "platform/Clock.h"
#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

namespace {

// Each read of the clock moves it on by this much.
qint64 g_now = 0;
qint64 g_msPerRead = 0;
qint64 SteppingClock() { return g_now += g_msPerRead; }

struct PaceCase {
    const char* name;
    qint64 msPerRead;
    int steps;
    int minCounts;  // count messages expected, at least and at most
    int maxCounts;
};

class Pacing : public ::testing::TestWithParam<PaceCase> {
protected:
    void SetUp() override
    {
        g_now = 0;
        g_msPerRead = GetParam().msPerRead;
        platform::SetSteadyClock(&SteppingClock);
    }
    void TearDown() override { platform::SetSteadyClock(nullptr); }
};

TEST_P(Pacing, CountsRiseToTheExactNumberBeforeTheEnd)
{
    const PaceCase& c = GetParam();
    testsupport::RecordingWindow window;
    ProgressPacer pacer;
    // Two ranges in turn: the second counts from zero.
    for (int range = 0; range < 2; ++range) {
        window.messages.clear();
        pacer.Start(&window, c.steps);
        for (int i = 0; i < c.steps; ++i)
            pacer.Step();
        pacer.End(&window);

        ASSERT_GE(window.messages.size(), 2);
        EXPECT_EQ(window.messages.first().wParam, kProgressStart);
        EXPECT_EQ(window.messages.first().lParam, c.steps);
        EXPECT_EQ(window.messages.last().wParam, kProgressEnd);
        QList<qint64> counts;
        for (const auto& m : window.messages) {
            EXPECT_EQ(m.msg, WM_RECOVERY_PROGRESS);
            EXPECT_NE(m.wParam, kProgressStep) << "no message per step";
            if (m.wParam == kProgressCount)
                counts << qint64(m.lParam);
        }
        EXPECT_GE(counts.size(), c.minCounts);
        EXPECT_LE(counts.size(), c.maxCounts);
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()) && std::adjacent_find(counts.begin(), counts.end()) == counts.end());
        if (c.steps > 0) {
            EXPECT_EQ(counts.value(counts.size() - 1), c.steps);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, Pacing,
    ::testing::Values(PaceCase{"StoppedClockNoRows", 0, 0, 0, 0}, PaceCase{"StoppedClockOneRow", 0, 1, 1, 1},
                      PaceCase{"StoppedClockManyRows", 0, 100000, 1, 1},
                      // A slow machine: every look at the clock finds the interval gone by.
                      PaceCase{"SlowRows", ProgressPacer::kIntervalMs, 100000, 100, 100000 / int(ProgressPacer::kStepsPerLook) + 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
