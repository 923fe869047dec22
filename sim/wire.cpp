#include "sim/wire.h"

#include <algorithm>
#include <cstdio>

namespace tq::sim {

namespace {

// Signed distance from `since` to `now` across the wrap; negative while `since` is still to come.
std::int32_t ticksSince(std::uint32_t now, std::uint32_t since) {
    return static_cast<std::int32_t>(now - since);
}

std::uint32_t later(std::uint32_t a, std::uint32_t b) { return ticksSince(a, b) >= 0 ? a : b; }

const char* parityName(Parity p) {
    return p == Parity::None ? "none" : p == Parity::Odd ? "odd" : "even";
}

bool sameLine(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.twoStopBits == b.twoStopBits;
}

}  // namespace

int bitsPerChar(const LineSettings& line) {
    return 1 + 8 + (line.parity != Parity::None ? 1 : 0) + (line.twoStopBits ? 2 : 1);
}

std::uint32_t lineTimeUs(const LineSettings& line, std::size_t chars) {
    if (line.baud <= 0) return 0;
    const std::uint64_t bits = std::uint64_t{chars} * static_cast<std::uint64_t>(bitsPerChar(line));
    const auto baud = static_cast<std::uint64_t>(line.baud);
    return static_cast<std::uint32_t>((bits * 1000000u + baud - 1) / baud);
}

std::uint32_t frameGapUs(const LineSettings& line, bool paced) {
    if (!paced) return silenceGapMs(line.baud) * 1000u;
    if (line.baud <= 0 || line.baud > 19200) return 1750;
    // 3.5 characters = 35/10 of a character time.
    const std::uint64_t bits = 35u * static_cast<std::uint64_t>(bitsPerChar(line));
    const auto baud = static_cast<std::uint64_t>(line.baud);
    return static_cast<std::uint32_t>((bits * 100000u + baud - 1) / baud);
}

Wire::Wire(VirtualModule& module, const WireOptions& options)
    : m_module(module),
      m_options(options),
      m_line(module.active()),
      m_framer(frameGapUs(m_line, options.pace)),
      m_rng(options.seed) {}

void Wire::receive(const std::uint8_t* data, std::size_t size, std::uint32_t now) {
    if (size == 0) return;
    // A byte cannot start before the one ahead of it has arrived.
    const std::uint32_t start = m_options.pace && m_framer.holding() ? later(m_rxFreeAt, now) : now;
    for (std::size_t i = 0; m_options.echo && i < size; ++i) {
        const std::uint32_t at = m_options.pace ? start + lineTimeUs(m_line, i + 1) : now;
        push({data[i], at, false});
    }
    m_rxFreeAt = m_options.pace ? start + lineTimeUs(m_line, size) : now;
    m_framer.feed(data, size, m_rxFreeAt);
}

std::uint32_t Wire::untilHeard(std::uint32_t now) const {
    if (!m_options.pace || !m_framer.holding()) return 0;
    const std::int32_t left = -ticksSince(now, m_rxFreeAt);
    return left > 0 ? static_cast<std::uint32_t>(left) : 0u;
}

Bytes Wire::run(std::uint32_t now) {
    for (;;) {
        // The exact moment the silence ended, so a late wake-up does not delay the reply.
        const std::uint32_t end = m_framer.lastByteAt() + frameGapUs(m_line, m_options.pace);
        const auto frame = m_framer.take(now);
        if (!frame) break;
        answer(*frame, end);
    }
    Bytes out;
    while (!m_tx.empty() && ticksSince(now, m_tx.front().handedOn) >= 0) {
        out.push_back(m_tx.front().byte);
        m_tx.pop_front();
    }
    // The open burst is the tail of the queue and leaves all at once, so if any of it left, all
    // did.
    m_held = std::min(m_held, m_tx.size());
    return out;
}

std::optional<std::uint32_t> Wire::untilNext(std::uint32_t now) const {
    std::optional<std::uint32_t> next = m_framer.untilDue(now);
    if (!m_tx.empty()) {
        const std::int32_t left = -ticksSince(now, m_tx.front().handedOn);
        const std::uint32_t tx = left > 0 ? static_cast<std::uint32_t>(left) : 0u;
        if (!next || tx < *next) next = tx;
    }
    return next;
}

void Wire::powerCycle() {
    m_module.powerCycle();
    m_framer.clear();
    std::erase_if(m_tx, [](const Out& o) { return o.fromModule; });
    if (!m_tx.empty()) m_txFreeAt = m_tx.back().due;
    // An echo held in the open burst stays in it.
    std::size_t held = 0;
    for (auto it = m_tx.rbegin(); it != m_tx.rend() && it->handedOn == m_burstAt; ++it) ++held;
    m_held = std::min(m_held, held);
    lineChanged("-- power cycle: now at ");
}

void Wire::push(Out out) {
    // A byte cannot reach the adapter before the one ahead of it.
    if (!m_tx.empty()) out.due = later(out.due, m_tx.back().due);
    // Kept with every byte queued, so it is never a stale time while anything waits.
    m_txFreeAt = out.due;
    if (m_options.latencyUs == 0) {
        out.handedOn = out.due;
    } else if (m_held > 0 && ticksSince(m_burstAt, out.due) >= 0) {
        out.handedOn = m_burstAt;  // in before the open burst leaves: it goes with it
        ++m_held;
    } else {
        m_burstAt = tickAtOrAfter(out.due);
        out.handedOn = m_burstAt;
        m_held = 1;
    }
    m_tx.push_back(out);
    if (m_held == kAdapterBuffer) {
        // The buffer is full: the adapter hands the burst on as its last byte arrives.
        for (auto it = m_tx.end() - static_cast<std::ptrdiff_t>(m_held); it != m_tx.end(); ++it)
            it->handedOn = out.due;
        m_held = 0;
    }
}

std::uint32_t Wire::tickAtOrAfter(std::uint32_t t) {
    const std::uint32_t period = m_options.latencyUs;
    // Unsigned, so a time past the wrap still counts forward from the tick before it. After a
    // quiet spell longer than the whole count only the timer's phase shifts, as a free-running
    // timer's would against any other clock.
    const std::uint32_t since = t - m_tickBase;
    m_tickBase += since / period * period;
    return since % period == 0 ? m_tickBase : m_tickBase + period;
}

bool Wire::chance(double p) {
    // Drawn whether or not it is used, so a seed gives the same run whatever the probabilities.
    const double u = static_cast<double>(m_rng()) / 4294967296.0;
    return u < p;
}

void Wire::answer(const Bytes& frame, std::uint32_t end) {
    const std::string rx = "rx " + GetHEXString(frame);
    std::string why;
    if (m_hears && !m_hears(why)) {
        log(rx + " (" + why + ")");
        return;
    }
    const LineSettings before = m_module.active();
    auto reply = m_module.handleFrame(frame);
    log(reply ? rx : rx + " (no reply)");
    if (reply) {
        const bool drop = chance(m_options.dropP);
        const bool corrupt = chance(m_options.corruptP);
        const auto where = static_cast<std::uint32_t>(m_rng());
        const auto bit = static_cast<std::uint32_t>(m_rng());
        if (drop) {
            log("-- reply lost: " + GetHEXString(*reply));
        } else {
            std::string note;
            if (corrupt && reply->size() > 3) {
                // Past the header, so the frame keeps its length and fails only its CRC.
                const std::size_t at = 3 + where % (reply->size() - 3);
                (*reply)[at] = static_cast<std::uint8_t>((*reply)[at] ^ (1u << (bit % 8)));
                note = " (damaged)";
            }
            std::uint32_t start = end + m_options.delayUs;
            if (!m_tx.empty()) start = later(start, m_txFreeAt);
            schedule(*reply, start, m_line);
            log("tx " + GetHEXString(*reply) + note);
        }
    }
    if (!(m_module.active() == before)) lineChanged("-- now at ");
}

void Wire::schedule(const Bytes& data, std::uint32_t start, const LineSettings& line) {
    if (data.empty()) return;
    for (std::size_t i = 0; i < data.size(); ++i)
        push({data[i], m_options.pace ? start + lineTimeUs(line, i + 1) : start, true});
}

void Wire::lineChanged(const char* what) {
    const LineSettings& now = m_module.active();
    // The reply to a restart has been scheduled at the old settings; what follows runs at the new.
    if (!sameLine(now, m_line)) {
        m_line = now;
        m_framer.setGap(frameGapUs(m_line, m_options.pace));
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s%d bit/s, parity %s, %s stop bit%s, station %u", what,
                  now.baud, parityName(now.parity), now.twoStopBits ? "2" : "1",
                  now.twoStopBits ? "s" : "", static_cast<unsigned>(now.station));
    log(text);
}

}  // namespace tq::sim
