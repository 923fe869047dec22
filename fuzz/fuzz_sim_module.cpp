// The virtual module's register model on arbitrary frames: it must never crash, and whatever it
// answers must be a well-formed reply to the request it got, while its stored settings stay valid.
// Input: records of [clock step][flags][length][bytes...]; flag bit 0 appends a valid CRC, so
// the model is reached and not only the CRC check; bit 1 power-cycles first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/timing.h"
#include "sim/module.h"

namespace {

using tq::Bytes;
using namespace tq::sim;

std::uint16_t word(const Bytes& f, std::size_t at) {
    return static_cast<std::uint16_t>((f[at] << 8) | f[at + 1]);
}

// Jumps straight to the next time: the model keeps no timers, so nothing needs stepping through.
struct JumpClock final : tq::Clock {
    std::uint32_t ms = 0xFFFFF000u;  // near the wrap of the tick count
    std::uint32_t nowMs() const override { return ms; }
};

void check(bool ok) {
    if (!ok) std::abort();
}

void checkReply(const VirtualModule& m, const Bytes& f, const Bytes& r, std::uint16_t station) {
    check(r.size() >= 5 && tq::CheckCRC(r, static_cast<int>(r.size())));
    check(f.size() >= 4 && tq::CheckCRC(f, static_cast<int>(f.size())));
    check(r[0] == f[0] && (f[0] == 0 || f[0] == station));
    if (r[1] == (f[1] | 0x80)) {
        check(r.size() == 5 && r[2] >= 1 && r[2] <= 3);
        return;
    }
    check(r[1] == f[1]);
    switch (f[1]) {
        case 0x03: {
            const std::uint16_t count = word(f, 4);
            check(f.size() == 8 && r.size() == 5u + 2u * count && r[2] == 2 * count);
            // Registers whose value cannot move between the reply and now read the same.
            for (std::uint16_t i = 0; i < count; ++i) {
                const auto a = static_cast<std::uint16_t>(word(f, 2) + i);
                if (a >= reg::kBValue && a < reg::kBValue + kChannels)
                    check(m.readRegister(a) == word(r, 3 + 2u * i));
            }
            break;
        }
        case 0x06:
            check(r == f);
            break;
        case 0x10:
            check(r.size() == 8 &&
                  Bytes(r.begin(), r.begin() + 6) == Bytes(f.begin(), f.begin() + 6));
            break;
        default:
            std::abort();  // anything else is answered as an exception
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JumpClock clock;
    ModuleConfig config;
    config.drift = false;
    VirtualModule m(clock, config);
    std::size_t at = 0;
    while (at + 3 <= size) {
        clock.ms += static_cast<std::uint32_t>(data[at]) * 20u;  // up to 5 s: across the window
        const std::uint8_t flags = data[at + 1];
        const std::size_t len = data[at + 2];
        at += 3;
        const std::size_t take = len < size - at ? len : size - at;
        Bytes frame(data + at, data + at + take);
        at += take;
        if (flags & 2) m.powerCycle();
        if (flags & 1) frame = tq::appendCrc(std::move(frame));
        const std::uint16_t station = m.active().station;
        if (const auto reply = m.handleFrame(frame)) checkReply(m, frame, *reply, station);

        const LineCodes& s = m.stored();
        check(s.stopCode <= 2 && s.parityCode <= 2);
        check(s.station >= 1 && s.station <= 247 && baudOfCode(s.baudCode) != 0);
        check(m.active().baud != 0 && m.active().station == s.station);
    }
    return 0;
}
