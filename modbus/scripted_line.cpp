/*
 * Plays the far end of a line on a simulated clock. A write turns its scripted answer into timed
 * arrivals; a read moves the clock to a due call, the next bytes or the end of the wait. Arrivals
 * stay sorted by time, since read looks only at the front.
 */
#include "modbus/scripted_line.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tq {

LineStatus ScriptedLine::write(const Bytes& frame) {
    if (m_lose) return LineStatus::Lost;
    m_writes.push_back(frame);
    m_writeTimes.push_back(m_now);
    // The clock itself stays put: written at 1000000 with 8000 us on the wire, a chunk with
    // afterUs 500 arrives at 1008500.
    const std::int64_t end = m_now + lineTimeUs(m_config, frame.size());
    std::vector<Chunk> chunks;
    // A queued empty answer still counts, so silence can be scripted even with a responder set.
    if (!m_answers.empty()) {
        chunks = std::move(m_answers.front());
        m_answers.pop_front();
    } else if (responder) {
        chunks = responder(frame);
    }
    for (auto& c : chunks)
        if (!c.bytes.empty()) m_pending.push_back({end + c.afterUs, std::move(c.bytes)});
    sortPending();
    return LineStatus::Ok;
}

void ScriptedLine::sortPending() {
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Arrival& a, const Arrival& b) { return a.atUs < b.atUs; });
}

int ScriptedLine::read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) {
    if (cap == 0) return 0;
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    const std::int64_t callAt = m_calls.empty() ? kNone : m_calls.front().atUs;
    const std::int64_t byteAt = m_pending.empty() ? kNone : m_pending.front().atUs;
    if (callAt <= byteAt && callAt <= m_now + std::max<std::int64_t>(waitUs, 0)) {
        m_now = std::max(m_now, callAt);
        // Taken out of the list before it runs, so the function may schedule further calls.
        const std::function<void()> f = std::move(m_calls.front().f);
        m_calls.erase(m_calls.begin());
        f();
        return 0;
    }
    if (m_pending.empty() || m_pending.front().atUs > m_now + waitUs) {
        m_now += std::max<std::int64_t>(waitUs, 0);
        return 0;
    }
    m_now = std::max(m_now, m_pending.front().atUs);
    ++m_reads;
    // Like a port's queue: everything that has arrived by now, up to cap.
    std::size_t n = 0;
    while (n < cap && !m_pending.empty() && m_pending.front().atUs <= m_now) {
        Arrival& a = m_pending.front();
        // A chunk larger than the room left is split: with cap 4, 10 bytes leave 6 for the next
        // read at the same time.
        const std::size_t take = std::min(cap - n, a.bytes.size());
        std::memcpy(buf + n, a.bytes.data(), take);
        a.bytes.erase(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(take));
        n += take;
        if (a.bytes.empty()) m_pending.erase(m_pending.begin());
    }
    return static_cast<int>(n);
}

void ScriptedLine::discardInput() {
    ++m_discards;
    // Bytes due later survive, as they have not reached the port yet.
    std::erase_if(m_pending, [&](const Arrival& a) { return a.atUs <= m_now; });
}

}  // namespace tq
