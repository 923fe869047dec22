// The master's reply handling on a scripted line: whatever arrives, in whatever bursts and gaps,
// the transaction ends with one result, a Reply only for a frame of the expected length with a
// good CRC, and an exception only from a 5-byte frame. Input: byte 0 picks the request and
// whether the adapter echoes; then records of [gap in 100 us][length][bytes...].
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "master/master.h"
#include "master/scripted_line.h"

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
        chunks.push_back({0, AppendCRC(req)});
    }
    while (i + 2 <= size) {
        at += std::int64_t{data[i]} * 100;
        const std::size_t n = std::min<std::size_t>(data[i + 1], size - i - 2);
        chunks.push_back({at, Bytes(data + i + 2, data + i + 2 + n)});
        i += 2 + n;
    }
    line.answer(chunks);
    Master m(line, MasterConfig{.timeoutMs = 20, .retries = 1, .gapMs = 0, .echo = echo});
    const Result r = m.transact(req);
    if (r.ok()) {
        if (r.frame.size() != *ExpectedReplyLength(req)) std::abort();
        if (!CheckCRC(r.frame, static_cast<int>(r.frame.size()))) std::abort();
    }
    if (r.outcome == Outcome::Exception && (r.frame.size() != 5 || !(r.frame[1] & 0x80)))
        std::abort();
    if (r.attempts < 1 || r.attempts > 2) std::abort();
    (void)r.message();
    // The classifier alone, on the raw input.
    const Result c = ClassifyReply(req, Bytes(data, data + size));
    if (c.ok() && !CheckCRC(c.frame, static_cast<int>(c.frame.size()))) std::abort();
    return 0;
}
