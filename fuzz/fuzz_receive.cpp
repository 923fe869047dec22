// The receive path end to end on simulated time: bytes arrive in bursts on the port object,
// the exchange settles, checks and logs them, and the decoder of a pending kind writes a panel.
// Input: byte 0 picks the kind; then records of [gap ms][length][bytes...]; a length with its
// top bit set gets a valid CRC appended, so the decoders see well-formed frames too. Gaps are
// capped: from 200 ms on, a chunk always lands after the previous burst's OnComm (at most 199 ms
// after its last byte) and before that burst's settle tick (300 ms later), so longer gaps would
// only cost simulated milliseconds.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/exchange.h"
#include "core/sim_timing.h"
#include "device/device.h"
#include "fuzz/fuzz_panel.h"
#include "serial/cComm.h"
#include "tests/support/scripted_sio.h"

namespace {

using tq::fuzz::MapPanel;
using tq::fuzz::NullMessages;
using tq::fuzz::NullMonitor;

constexpr std::uint32_t kLongestDistinctGapMs = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    tq::SimClock clock;
    tq::SimTimer pollTimer(clock), timer1(clock);
    tq::testing::ScriptedSio sio;
    sio.setClock(clock);
    sio.addPort(1);
    tq::cComm comm(clock, sio);
    comm.InitObject(pollTimer);
    if (comm.OpenComm(1, 9600, 0, 0) != 0) __builtin_trap();

    NullMonitor monitor;
    NullMessages messages;
    MapPanel panel;
    float nums = 0;
    tq::Exchange ex(comm, timer1, monitor, messages);
    ex.AllowMonitor = true;
    ex.PendingKind = tq::fuzz::kKinds[data[0] % tq::fuzz::kKinds.size()];
    ex.setDecoder([&](std::int32_t kind, const tq::Bytes& rx) {
        tq::DecodeReply(kind, rx, panel, nums, {});
    });
    comm.OnComm.connect([&] { ex.oComm_OnComm(); });

    std::uint32_t due = 0;
    std::size_t i = 1;
    while (i + 2 <= size) {
        due += std::min<std::uint32_t>(data[i], kLongestDistinctGapMs);
        const bool withCrc = data[i + 1] & 0x80;
        std::size_t len = data[i + 1] & 0x7F;
        i += 2;
        if (len > size - i) len = size - i;
        tq::Bytes chunk(data + i, data + i + len);
        if (withCrc) {
            chunk.resize(len + 2);
            tq::GetCRC(chunk, static_cast<std::int16_t>(len), chunk[len], chunk[len + 1]);
        }
        sio.queueReadAt(1, std::move(chunk), due);
        i += len;
    }
    clock.advance(due + 500);  // past the silence gap and the settle interval
    if (comm.DataLen() > tq::cComm::kRecvBufSize) __builtin_trap();
    return 0;
}
