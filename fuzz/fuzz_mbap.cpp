// The MBAP decoder over any byte stream cut anywhere: it yields exactly the frames a plain walk
// of the stream by its length fields finds, each re-encoding to the bytes it came from, and once
// a length outside 2..254 is met it yields nothing more. Input: byte 0 sets the size of the
// pieces the stream is fed in (0: pieces of varying size from the stream itself).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/mbap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using namespace tq;
    using namespace tq::net;
    const std::uint8_t* stream = data + 1;
    const std::size_t n = size - 1;

    // The reference: frame after frame by the length field, until one is out of range or the
    // stream ends inside a frame.
    std::vector<std::size_t> starts;
    bool brokenAtEnd = false;
    std::size_t at = 0;
    while (n - at >= 6) {
        const std::size_t length = std::size_t{stream[at + 4]} << 8 | stream[at + 5];
        if (length < kMbapMinLength || length > kMbapMaxLength) {
            brokenAtEnd = true;
            break;
        }
        if (n - at < 6 + length) break;
        starts.push_back(at);
        at += 6 + length;
    }

    MbapReader reader;
    std::vector<MbapFrame> frames;
    bool broken = false;
    std::size_t fed = 0;
    std::size_t piece = data[0];
    while (fed < n) {
        const std::size_t k = std::min(n - fed, piece ? piece : std::size_t{stream[fed]} % 17 + 1);
        reader.feed(stream + fed, k);
        fed += k;
        MbapFrame f;
        for (;;) {
            const auto next = reader.next(f);
            if (next == MbapReader::Next::More) break;
            if (next == MbapReader::Next::Broken) {
                broken = true;
                break;
            }
            if (broken) std::abort();  // nothing after a broken length
            frames.push_back(f);
        }
    }
    if (frames.size() != starts.size() || broken != brokenAtEnd) std::abort();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const MbapFrame& f = frames[i];
        if (f.pdu.empty() || f.pdu.size() > kMbapMaxLength - 1u) std::abort();
        Bytes again = encodeMbap(f.transaction, f.unit, f.pdu.data(), f.pdu.size());
        again[2] = static_cast<std::uint8_t>(f.protocol >> 8);
        again[3] = static_cast<std::uint8_t>(f.protocol);
        for (std::size_t j = 0; j < again.size(); ++j)
            if (again[j] != stream[starts[i] + j]) std::abort();
        // As a serial line carries it, and back: the same unit and PDU.
        const auto mbap = rtuToMbap(mbapToRtu(f), f.transaction);
        if (!mbap || mbap->size() != again.size() ||
            !std::equal(mbap->begin() + 4, mbap->end(), again.begin() + 4))
            std::abort();
    }
    return 0;
}
