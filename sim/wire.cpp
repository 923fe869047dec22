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

bool usesSeed(const WireOptions& o) {
    return o.dropP > 0 || o.corruptP > 0 || o.jitterMaxUs > 0 || o.strayStation != 0 ||
           o.noiseUs > 0;
}

std::uint32_t strayGapUs(const LineSettings& line, bool paced) {
    return std::max(frameGapUs(line, paced), 5000u);
}

Wire::Wire(VirtualModule& module, const WireOptions& options)
    : m_module(module),
      m_options(options),
      m_line(module.active()),
      m_framer(frameGapUs(m_line, options.pace)),
      m_rng(options.seed),
      m_noiseRng(options.seed ^ 0x9E3779B9u) {}

void Wire::receive(const std::uint8_t* data, std::size_t size, std::uint32_t now) {
    if (size == 0) return;
    startNoise(now);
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
    startNoise(now);
    for (;;) {
        // The exact moment the silence ended, so a late wake-up does not delay the reply.
        const std::uint32_t end = m_framer.lastByteAt() + frameGapUs(m_line, m_options.pace);
        const auto frame = m_framer.take(now);
        if (!frame) break;
        answer(*frame, end);
    }
    pumpLine(now);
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
    const auto until = [&](std::uint32_t at) {
        const std::int32_t left = -ticksSince(now, at);
        const std::uint32_t t = left > 0 ? static_cast<std::uint32_t>(left) : 0u;
        if (!next || t < *next) next = t;
    };
    if (!m_tx.empty()) until(m_tx.front().handedOn);
    if (!m_foreign.empty()) until(m_foreign.front().due);
    // Noise not yet started starts on the next run.
    if (m_options.noiseUs > 0) until(m_noiseAt ? *m_noiseAt : now);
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
    pumpLine(out.due);
    enqueue(out);
}

void Wire::startNoise(std::uint32_t now) {
    if (m_options.noiseUs > 0 && !m_noiseAt) m_noiseAt = now + noiseGapUs();
}

std::uint32_t Wire::noiseGapUs() {
    const std::uint32_t lo = m_options.noiseUs * 4 / 5;
    const std::uint32_t hi = m_options.noiseUs * 6 / 5;
    return lo + static_cast<std::uint32_t>(m_noiseRng()) % (hi - lo + 1);
}

void Wire::pumpLine(std::uint32_t upTo) {
    for (;;) {
        const bool noise = m_noiseAt && ticksSince(upTo, *m_noiseAt) >= 0;
        const bool stray = !m_foreign.empty() && ticksSince(upTo, m_foreign.front().due) >= 0;
        if (noise && (!stray || ticksSince(m_foreign.front().due, *m_noiseAt) > 0)) {
            enqueue({static_cast<std::uint8_t>(m_noiseRng()), *m_noiseAt, false});
            m_noiseAt = *m_noiseAt + noiseGapUs();
        } else if (stray) {
            enqueue(m_foreign.front());
            m_foreign.pop_front();
        } else {
            return;
        }
    }
}

void Wire::enqueue(Out out) {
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

Bytes Wire::strayOf(const Bytes& reply) {
    Bytes s(reply.begin(), reply.end() - 2);
    s[0] = m_options.strayStation;
    // What differs is a read's registers and a single write's value; a multiple write's echo
    // and an exception carry nothing else.
    std::size_t from = s.size();
    if (s[1] == 0x03 && s.size() > 3) from = 3;
    else if (s[1] == 0x06 && s.size() == 6) from = 4;
    bool same = true;
    for (std::size_t i = from; i < s.size(); ++i) {
        s[i] = static_cast<std::uint8_t>(m_rng());
        same = same && s[i] == reply[i];
    }
    if (same && from < s.size())
        s[from] = static_cast<std::uint8_t>(s[from] ^ (1u + m_rng() % 255u));
    return appendCrc(s);
}

void Wire::scheduleStray(const Bytes& frame, std::uint32_t start) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const Out out{frame[i], m_options.pace ? start + lineTimeUs(m_line, i + 1) : start, false};
        // In time order among the other station's bytes still to come.
        auto at = m_foreign.end();
        while (at != m_foreign.begin() && ticksSince((at - 1)->due, out.due) > 0) --at;
        m_foreign.insert(at, out);
    }
    log("-- station " + std::to_string(frame[0]) + " sends " + GetHEXString(frame));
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
        std::uint32_t turnaround = m_options.delayUs;
        if (m_options.jitterMaxUs > 0)
            turnaround =
                m_options.jitterMinUs + static_cast<std::uint32_t>(m_rng()) %
                                            (m_options.jitterMaxUs - m_options.jitterMinUs + 1);
        if (drop) {
            log("-- reply lost: " + GetHEXString(*reply));
        } else {
            const Bytes stray = m_options.strayStation != 0 ? strayOf(*reply) : Bytes{};
            std::string note;
            if (corrupt && reply->size() > 3) {
                // Past the header, so the frame keeps its length and fails only its CRC.
                const std::size_t at = 3 + where % (reply->size() - 3);
                (*reply)[at] = static_cast<std::uint8_t>((*reply)[at] ^ (1u << (bit % 8)));
                note = " (damaged)";
            }
            const std::uint32_t free = m_tx.empty() ? end : later(end, m_txFreeAt);
            std::uint32_t start = later(end + turnaround, free);
            const std::uint32_t gap = strayGapUs(m_line, m_options.pace);
            const auto onLine = [&](const Bytes& b) {
                return m_options.pace ? lineTimeUs(m_line, b.size()) : 0u;
            };
            if (!stray.empty() && m_options.strayAt == StrayAt::Before) {
                // It ends one gap before the reply starts, or the reply waits for it.
                const std::uint32_t at = later(start - gap - onLine(stray), free);
                scheduleStray(stray, at);
                start = later(start, at + onLine(stray) + gap);
            }
            schedule(*reply, start, m_line);
            log("tx " + GetHEXString(*reply) + note);
            const std::uint32_t replyEnd = start + onLine(*reply);
            if (!stray.empty() && m_options.strayAt == StrayAt::After)
                scheduleStray(stray, replyEnd + gap);
            if (!stray.empty() && m_options.strayAt == StrayAt::Late)
                scheduleStray(stray, replyEnd + kStrayLateUs);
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
