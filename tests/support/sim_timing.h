#pragma once
// Simulated time for tests: one clock that owns virtual time and fires every timer that falls
// due at each millisecond in creation order.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/timing.h"

namespace tq {

class SimClock;

class SimTimer final : public Timer {
  public:
    explicit SimTimer(SimClock& clock);
    ~SimTimer() override;
    SimTimer(const SimTimer&) = delete;
    SimTimer& operator=(const SimTimer&) = delete;

    void start() override;
    void stop() override;
    void setInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds interval() const override { return m_interval; }
    bool isRunning() const override { return m_running; }

    int ticks() const { return m_ticks; }  // how often it has fired

  private:
    friend class SimClock;
    void fireIfDue();
    SimClock& m_clock;
    std::chrono::milliseconds m_interval{0};
    bool m_running = false;
    std::uint32_t m_due = 0;
    int m_ticks = 0;
};

class SimClock final : public Clock {
  public:
    explicit SimClock(std::uint32_t startMs = 0) : m_now(startMs) {}
    std::uint32_t nowMs() const override { return m_now; }

    // Moves virtual time on by ms; due timers fire at each millisecond they fall due, in creation
    // order. Time jumps from one due timer to the next, since nothing reads it in between.
    void advance(std::uint32_t ms);
    // Moves on until pred() holds or maxMs have passed; returns whether pred() held. pred() is
    // checked after every millisecond at which timers fired.
    template <typename Pred>
    bool advanceUntil(Pred pred, std::uint32_t maxMs) {
        std::uint32_t left = maxMs;
        while (!pred()) {
            if (left == 0) return false;
            left -= step(left);
        }
        return true;
    }
    // Fires timers already due at the current millisecond (what an event pump would run).
    void runDue();

  private:
    friend class SimTimer;
    // Moves to the next millisecond a timer falls due (at most `left` on) and fires what is due.
    std::uint32_t step(std::uint32_t left);
    std::uint32_t m_now;
    std::vector<SimTimer*> m_timers;
};

// Event pump over simulated time: runs what is due now, plus an optional hook for tests
// that want something to happen "while events are pumped".
class SimEventPump final : public EventPump {
  public:
    explicit SimEventPump(SimClock& clock) : m_clock(clock) {}
    void processEvents() override;
    std::function<void()> hook;
    int calls = 0;

  private:
    SimClock& m_clock;
};

}  // namespace tq
