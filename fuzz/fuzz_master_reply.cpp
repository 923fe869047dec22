// The master's reply handling on a scripted line: whatever arrives, in whatever bursts and gaps,
// the transaction ends with one result, a Reply only for a frame of the expected length with a
// good CRC, and an exception only from a 5-byte frame; and a second request of the same shape
// never takes bytes that came for the first. Input: byte 0 picks the request and whether the
// adapter echoes; then records of [gap in 100 us][length][bytes...].
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "modbus/master.h"
#include "modbus/scripted_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using namespace tq;
    static const Bytes requests[] = {
        {0x01, 0x03, 0x00, 0x28, 0x00, 0x04},
        {0x00, 0x03, 0x00, 0x1E, 0x00, 0x01},
        {0x07, 0x06, 0x02, 0x58, 0x0F, 0x6E},
        {0x01, 0x10, 0x01, 0xF4, 0x00, 0x02, 0x04, 0x00, 0x32, 0xFF, 0xCE},
        {0x01, 0x03, 0x03, 0x20, 0x00, 0x7D},
    };
    const Bytes& req = requests[(data[0] & 0x7F) % 5];
    const bool echo = (data[0] & 0x80) != 0;

    ScriptedLine line;
    std::vector<ScriptedLine::Chunk> chunks;
    std::int64_t at = 0;
    std::size_t i = 1;
    if (echo) {
        chunks.push_back({0, appendCrc(req)});
    }
    while (i + 2 <= size) {
        at += std::int64_t{data[i]} * 100;
        // Within the first request's late window (timeout, reply, late allowance, latency).
        if (at > 60000) break;
        const std::size_t n = std::min<std::size_t>(data[i + 1], size - i - 2);
        chunks.push_back({at, Bytes(data + i + 2, data + i + 2 + n)});
        i += 2 + n;
    }
    // The first attempt gets the fuzzed bytes, any retry silence; then a second request of the
    // same shape, which the module answers with a marker. Bytes that arrive late (bursts, a late
    // module) must never pass for the second request's reply.
    const Bytes marker = [&] {
        Bytes b{req[0] == 0 ? std::uint8_t{1} : req[0], req[1]};
        if (req[1] == 0x03) {
            b.push_back(static_cast<std::uint8_t>(2 * req[5]));
            for (int k = 0; k < 2 * req[5]; ++k) b.push_back(0xA5);
        } else {
            b.insert(b.end(), req.begin() + 2, req.begin() + 6);
        }
        return appendCrc(b);
    }();
    int writes = 0;
    line.responder = [&](const Bytes& written) {
        ++writes;
        if (writes == 1) return chunks;
        std::vector<ScriptedLine::Chunk> out;
        if (echo) out.push_back({0, written});
        if (writes > 2) out.push_back({500, marker});
        return out;
    };
    Master m(line, MasterConfig{.timeoutMs = 20, .retries = 1, .gapMs = 0, .echo = echo});
    const Result r = m.transact(req);
    if (r.ok()) {
        if (r.frame.size() != *expectedReplyLength(req)) std::abort();
        if (!CheckCRC(r.frame, static_cast<int>(r.frame.size()))) std::abort();
    }
    if (r.outcome == Outcome::Exception && (r.frame.size() != 5 || !(r.frame[1] & 0x80)))
        std::abort();
    if (r.attempts < 1 || r.attempts > 2) std::abort();
    (void)r.message();
    // Only after a failed attempt is a late reply owed; after a clean first one the module is
    // done, and what the fuzzer sends after it is no module's doing.
    const bool owed = !r.ok() || r.attempts > 1;
    writes = std::max(writes, 2);
    const Result second = m.transact(req);
    if (owed && second.ok() && second.frame != marker && !(echo && second.frame.empty()))
        std::abort();
    // The classifier alone, on the raw input.
    const Result c = classifyReply(req, Bytes(data, data + size));
    if (c.ok() && !CheckCRC(c.frame, static_cast<int>(c.frame.size()))) std::abort();
    return 0;
}
