#pragma once
// What the procedures share: the module's rates a port can be set to (device/words.h), the
// cancel check, and how a polled sample is dated and when the next one is due.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "device/words.h"

namespace tq {

inline bool isCancelled(const std::atomic<bool>* c) { return c && c->load(); }

// Runs read() and dates its sample by when it was asked for, not when the reply came: the reply's
// arrival adds the adapter's hold and a busy host's late wake-up, and samples dated then stray off
// the poll grid by as much.
template <typename Read>
auto readDated(std::chrono::system_clock::time_point& when, Read&& read) {
    when = std::chrono::system_clock::now();
    return read();
}

// The poll after the one due at `due`: the next point of the interval grid, or, when the poll
// ran past it, the first grid point after `now` (late polls are skipped, never queued up, so a
// slow reply is not followed by a burst of polls). Any one unit of time for all three.
constexpr std::int64_t nextPoll(std::int64_t due, std::int64_t now, std::int64_t interval) {
    if (interval <= 0) return now;
    const std::int64_t next = due + interval;
    if (next > now) return next;
    return due + ((now - due) / interval + 1) * interval;
}

}  // namespace tq
