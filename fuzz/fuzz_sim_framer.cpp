// The virtual module's line on arbitrary bytes and timing: silence framing, pacing, echo, the
// adapter's latency timer and reply faults must never crash, lose or invent a byte of a frame, or
// leave the serving loop with work due now that it does not do (which would make it spin).
//
// Input: byte 0 picks the options, byte 1 is the latency timer in ms (0 off); then records of
// [gap][flags and length][bytes...], the gap in steps of 97 µs (up to ~25 ms, past every frame
// gap) or 30 minutes for 255, lengths up to 63.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/timing.h"
#include "sim/framer.h"
#include "sim/wire.h"

namespace {

using tq::Bytes;
using namespace tq::sim;

struct MicroClock final : tq::Clock {
    std::uint32_t us = 0xFFFF0000u;  // the 32-bit microsecond count wraps within the run
    std::uint32_t nowMs() const override { return us / 1000; }
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t o = data[0];
    WireOptions options;
    options.pace = o & 1;
    options.echo = o & 2;
    options.dropP = (o & 4) ? 0.5 : 0.0;
    options.corruptP = (o & 8) ? 0.5 : 0.0;
    options.delayUs = (o & 16) ? 700 : 0;
    options.seed = o;
    options.latencyUs = static_cast<std::uint32_t>(data[1]) * 1000u;

    MicroClock clock;
    ModuleConfig config;
    config.drift = false;
    config.line.baudCode = static_cast<std::uint16_t>(2 + (o >> 5));  // 1200 .. 38400
    VirtualModule module(clock, config);
    Wire wire(module, options);

    // A bare framer beside it: every byte fed comes out in some frame, in order.
    RtuFramer framer(1750);
    Bytes fed, framed;
    std::size_t sent = 0, out = 0;

    const auto runUntil = [&](std::uint32_t until, bool late) {
        for (; !late;) {
            out += wire.run(clock.us).size();
            const auto next = wire.untilNext(clock.us);
            check(!next || *next > 0);  // nothing left due now
            if (!next ||
                static_cast<std::int32_t>(until - clock.us) < static_cast<std::int32_t>(*next))
                break;
            clock.us += *next;
        }
        clock.us = until;
        out += wire.run(clock.us).size();
        while (const auto f = framer.take(clock.us))
            framed.insert(framed.end(), f->begin(), f->end());
    };

    std::size_t at = 2;
    while (at + 2 <= size) {
        // 255 is half an hour of quiet: the count wraps and old times must not look new.
        const std::uint32_t gap = data[at] == 255 ? 1800000000u : data[at] * 97u;
        const std::uint8_t flags = data[at + 1];
        at += 2;
        // Flag 0x80 wakes the loop only at the end of the gap, as a descheduled process would.
        runUntil(clock.us + gap, flags & 0x80);
        const std::size_t len = flags & 0x3F;
        const std::size_t take = len < size - at ? len : size - at;
        Bytes chunk(data + at, data + at + take);
        at += take;
        if (flags & 0x40) chunk = tq::appendCrc(std::move(chunk));  // so requests reach the module
        // The executable reads no more while the paced line is still carrying earlier bytes.
        if (const std::uint32_t busy = wire.untilHeard(clock.us)) runUntil(clock.us + busy, false);
        wire.receive(chunk.data(), chunk.size(), clock.us);
        framer.feed(chunk.data(), chunk.size(), clock.us);
        fed.insert(fed.end(), chunk.begin(), chunk.end());
        sent += chunk.size();
    }
    runUntil(clock.us + 5000000, false);  // long enough for any paced reply to leave
    check(wire.idle() && !framer.holding());
    if (options.echo) check(out >= sent);
    // Short of the cap every byte comes out in order (over-long runs are handed on empty).
    if (fed.size() <= 512) check(framed == fed);
    return 0;
}
