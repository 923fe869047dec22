// The Qt adapters of the timing interfaces, on the real event loop.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <vector>

#include "ui/main/qt_timing.h"

namespace tq {
namespace {

TEST(QtTiming, ClockFollowsRealTime) {
    QtClock clock;
    // Both readings come from the same clock and elapsedMs takes the newer one first, so only
    // their difference counts, not where the clock starts.
    const std::uint32_t t0 = clock.nowMs();
    QTest::qWait(120);
    const std::uint32_t passed = elapsedMs(clock.nowMs(), t0);
    // The floor lies 5 ms under the wait, and the wide ceiling allows for a busy machine.
    EXPECT_GE(passed, 115u);
    EXPECT_LT(passed, 2000u);
}

TEST(QtTiming, TimerTicksRunHandlersInOrderUntilStopped) {
    QtTimer timer;
    timer.setInterval(std::chrono::milliseconds(20));
    EXPECT_EQ(timer.interval(), std::chrono::milliseconds(20));
    std::vector<int> calls;
    timer.onTick([&] { calls.push_back(1); });
    timer.onTick([&] {
        calls.push_back(2);
        // The fourth call is the second handler on the second tick, so stopping here leaves
        // exactly 1, 2, 1, 2.
        if (calls.size() >= 4) timer.stop();
    });
    EXPECT_FALSE(timer.isRunning());
    timer.start();
    EXPECT_TRUE(timer.isRunning());
    QElapsedTimer t;
    t.start();
    while (timer.isRunning() && t.elapsed() < 3000) QTest::qWait(5);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
}

}  // namespace
}  // namespace tq
