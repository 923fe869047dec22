// The receive path end to end on simulated time: bytes arrive in bursts on the port object,
// the exchange settles, splits, checks and logs them, and the reply to the request on the line
// is decoded into a panel. Input: byte 0 picks the request button (or a detection's kind -1);
// then records of [gap ms][length][bytes...]; a length with its top bit set gets a valid CRC
// appended, so the decoders see well-formed frames too. Gaps are capped: from 200 ms on, a chunk
// always lands after the previous burst's OnComm (at most 199 ms after its last byte) and before
// that burst's settle tick (300 ms later), so longer gaps would only cost simulated milliseconds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_panel.h"
#include "link/Link.h"
#include "serial/cComm.h"
#include "tests/support/scripted_sio.h"
#include "tests/support/sim_timing.h"

namespace {

using tq::fuzz::MapPanel;
using tq::fuzz::NullMessages;
using tq::fuzz::NullMonitor;

constexpr std::uint32_t kLongestDistinctGapMs = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    tq::SimClock clock;
    tq::SimTimer pollTimer(clock), timer1(clock), replyTimer(clock);
    tq::SimEventPump pump(clock);
    tq::test::ScriptedSio sio;
    sio.setClock(clock);
    sio.addPort(1);
    NullMonitor monitor;
    NullMessages messages;
    MapPanel panel;
    // The window's own assembly, over the scripted line.
    tq::Link link(tq::LinkParts{clock, pollTimer, timer1, replyTimer, pump, sio, monitor, messages,
                                panel, tq::DeviceKeys{}});
    if (link.comm().OpenComm(1, 9600, 0, 0) != 0) __builtin_trap();
    // Only the reply to a request sent is decoded: send one, of the kind byte 0 picks.
    const std::vector<std::string>& buttons = tq::requestButtons();
    const std::size_t pick = data[0] % (buttons.size() + 1);
    if (pick == buttons.size()) link.exchange().PendingKind = tq::kKindDetecting;
    else link.runRequest(buttons[pick]);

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
    if (link.comm().DataLen() > tq::cComm::kRecvBufSize) __builtin_trap();
    return 0;
}
