/*
 * Checks the time and event basics on a simulated clock: tick-count differences across the 32-bit
 * wrap, timers, the event pump and Signal. SimTimer objects hang on a SimClock and fire while the
 * test advances it, so tick counts are exact and no real time passes. The Signal tests cover
 * handlers that change or destroy the signal during emit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/signal.h"
#include "tests/support/sim_timing.h"

using namespace tq;

TEST(Timing, ElapsedAcrossTheWrapOfTheTickCount) {
    // 0xFFFFFFFB is 5 ms before the wrap and 5 is 5 ms after it, which makes 10.
    EXPECT_EQ(elapsedMs(5, 0xFFFFFFFBu), 10u);
    EXPECT_EQ(elapsedMs(100, 40), 60u);
    EXPECT_EQ(elapsedMs(0, 0xFFFFFFFFu), 1u);
}

TEST(Timing, SimTimerFiresEveryIntervalAndHandlersRunInOrder) {
    // The wrap is 256 ms away: the first 50 ms stay before it and the next 500 ms pass it with ten
    // more ticks.
    SimClock clock(0xFFFFFF00u);  // close to the wrap, which must change nothing
    SimTimer t(clock);
    std::vector<int> order;
    t.onTick([&] { order.push_back(1); });
    t.onTick([&] { order.push_back(2); });
    t.setInterval(std::chrono::milliseconds(50));
    t.start();
    clock.advance(49);
    EXPECT_EQ(t.ticks(), 0);
    clock.advance(1);
    EXPECT_EQ(t.ticks(), 1);
    clock.advance(500);  // crosses 0xFFFFFFFF -> 0
    EXPECT_EQ(t.ticks(), 11);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
}

TEST(Timing, StartRestartsTheCountAndSetIntervalRestartsARunningTimer) {
    SimClock clock;
    SimTimer t(clock);
    t.setInterval(std::chrono::milliseconds(300));
    t.start();
    clock.advance(200);
    // Without the restart the tick would come 100 ms from here, inside the 299 ms below.
    t.start();  // restart: a full interval from now
    clock.advance(299);
    EXPECT_EQ(t.ticks(), 0);
    clock.advance(1);
    EXPECT_EQ(t.ticks(), 1);
    t.setInterval(std::chrono::milliseconds(100));
    clock.advance(99);
    EXPECT_EQ(t.ticks(), 1);
    clock.advance(1);
    EXPECT_EQ(t.ticks(), 2);
    t.stop();
    t.setInterval(std::chrono::milliseconds(10));  // stopped timers stay stopped
    clock.advance(100);
    EXPECT_EQ(t.ticks(), 2);
    EXPECT_FALSE(t.isRunning());
}

TEST(Timing, ATickHandlerMayStopOrDestroyTimers) {
    SimClock clock;
    auto a = std::make_unique<SimTimer>(clock);
    SimTimer b(clock);
    a->setInterval(std::chrono::milliseconds(10));
    b.setInterval(std::chrono::milliseconds(10));
    int bTicks = 0;
    b.onTick([&] { ++bTicks; });
    // The reset frees the timer and the running closure's owner, yet the clock must still serve b
    // at 10, 20 and 30 ms.
    a->onTick([&] { a.reset(); });  // destroys itself from inside its own tick
    a->start();
    b.start();
    clock.advance(30);
    EXPECT_FALSE(a);
    EXPECT_EQ(bTicks, 3);
}

TEST(Timing, EventPumpRunsDueTimersAndTheHook) {
    SimClock clock;
    SimTimer t(clock);
    SimEventPump pump(clock);
    int hooked = 0;
    pump.hook = [&] { ++hooked; };
    // A zero interval is due at once, but one processEvents call must give one tick, not loop.
    t.setInterval(std::chrono::milliseconds(0));
    t.start();
    pump.processEvents();
    EXPECT_EQ(t.ticks(), 1);
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(pump.calls, 1);
}

TEST(Signal, HandlersMayDisconnectDuringEmit) {
    Signal<int> s;
    std::vector<int> seen;
    // Captured by reference, because the id exists only after the second connect.
    Signal<int>::Id second = 0;
    const auto first = s.connect([&](int v) {
        seen.push_back(v);
        s.disconnect(second);  // removed before it ran: skipped this time
    });
    second = s.connect([&](int v) { seen.push_back(v * 10); });
    s.connect([&](int v) { seen.push_back(v * 100); });
    s.emit(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 100}));
    s.disconnect(first);
    // Only the third handler is left, which adds 2 * 100.
    s.emit(2);
    EXPECT_EQ(seen, (std::vector<int>{1, 100, 200}));
}

TEST(Signal, AHandlerMayDestroyTheObjectThatHoldsTheSignal) {
    auto holder = std::make_unique<Signal<>>();
    int after = 0;
    holder->connect([&] {
        holder.reset();
        ++after;  // its own closure is still alive while it runs
    });
    holder->connect([&] { ++after; });  // must not run: its signal is gone
    // emit needs its own pointer, since holder is null once the first handler has run.
    auto* raw = holder.get();
    raw->emit();
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(holder);
}
