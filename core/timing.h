#pragma once
// What the link logic needs from the outside world's time: a millisecond clock, interval timers
// and an event pump. The window gives Qt-backed ones; tests give the simulated ones of
// tests/support/sim_timing.h.
#include <chrono>
#include <cstdint>
#include <functional>

#include "core/signal.h"

namespace tq {

// 32-bit millisecond tick count, like the system's tick count: it wraps after ~49.7 days.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint32_t nowMs() const = 0;
};

// Milliseconds from `since` to `now`, correct across the wrap of the 32-bit count.
constexpr std::uint32_t elapsedMs(std::uint32_t now, std::uint32_t since) { return now - since; }

// A repeating interval timer. start() (re)starts the count of a full interval from now.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void setInterval(std::chrono::milliseconds interval) = 0;
    virtual std::chrono::milliseconds interval() const = 0;
    virtual bool isRunning() const = 0;

    using TickId = Signal<>::Id;
    TickId onTick(std::function<void()> handler) { return m_tick.connect(std::move(handler)); }
    void removeTickHandler(TickId id) { m_tick.disconnect(id); }

  protected:
    void fireTick() { m_tick.emit(); }

  private:
    Signal<> m_tick;
};

// Lets pending window-system events (timer ticks among them) run inside a handler.
class EventPump {
  public:
    virtual ~EventPump() = default;
    virtual void processEvents() = 0;
};

}  // namespace tq
