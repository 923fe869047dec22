#include "tests/support/sim_timing.h"

#include <algorithm>

namespace tq {

SimTimer::SimTimer(SimClock& clock) : m_clock(clock) { m_clock.m_timers.push_back(this); }

SimTimer::~SimTimer() { std::erase(m_clock.m_timers, this); }

void SimTimer::start() {
    m_running = true;
    m_due = m_clock.nowMs() +
            static_cast<std::uint32_t>(std::max(m_interval, std::chrono::milliseconds{0}).count());
}

void SimTimer::stop() { m_running = false; }

void SimTimer::setInterval(std::chrono::milliseconds interval) {
    m_interval = interval;
    if (m_running) start();  // as a Qt timer does: a running timer restarts with the new interval
}

void SimTimer::fireIfDue() {
    if (!m_running || static_cast<std::int32_t>(m_clock.nowMs() - m_due) < 0) return;
    m_due = m_clock.nowMs() +
            static_cast<std::uint32_t>(std::max(m_interval, std::chrono::milliseconds{1}).count());
    ++m_ticks;
    fireTick();
}

void SimClock::runDue() {
    // A timer may create or destroy timers while it fires: walk a snapshot, skip the dead.
    const auto snapshot = m_timers;
    for (SimTimer* t : snapshot)
        if (std::find(m_timers.begin(), m_timers.end(), t) != m_timers.end()) t->fireIfDue();
}

void SimClock::advance(std::uint32_t ms) {
    while (ms > 0) ms -= step(ms);
}

std::uint32_t SimClock::step(std::uint32_t left) {
    // A timer already due (restarted at interval 0 after its turn) fires at the next millisecond.
    std::uint32_t next = left;
    for (const SimTimer* t : m_timers) {
        if (!t->m_running) continue;
        const auto until = static_cast<std::int32_t>(t->m_due - m_now);
        next = std::min(next, until <= 0 ? 1u : static_cast<std::uint32_t>(until));
    }
    m_now += next;
    runDue();
    return next;
}

void SimEventPump::processEvents() {
    ++calls;
    if (hook) hook();
    m_clock.runDue();
}

}  // namespace tq
