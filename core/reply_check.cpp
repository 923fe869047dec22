#include "core/reply_check.h"

#include <algorithm>

#include "core/request_frames.h"

namespace tq {

namespace {

constexpr std::size_t kMinFrame = 4;  // station, function and the CRC

std::size_t wordAt(const Bytes& b, std::size_t i) {
    return static_cast<std::size_t>(b[i] << 8 | b[i + 1]);
}

bool validAt(const Bytes& b, std::size_t at, std::size_t n) {
    return n >= kMinFrame && at + n <= b.size() && CheckCRC(b.data() + at, n, static_cast<int>(n));
}

}  // namespace

std::optional<std::size_t> expectedReplyLength(const Bytes& request) {
    if (request.size() < 2) return std::nullopt;
    switch (request[1]) {
        case fn::kReadHolding:
            if (request.size() < 6) return std::nullopt;
            return 5 + 2 * wordAt(request, 4);
        case fn::kWriteSingle:
        case fn::kWriteMultiple:
            return 8;
        default:
            return std::nullopt;
    }
}

std::optional<std::size_t> ownFrameLength(const Bytes& sofar) {
    if (sofar.size() < 2) return std::nullopt;
    if (sofar[1] & 0x80) return kExceptionReplyLength;
    switch (sofar[1]) {
        case fn::kReadHolding:
            if (sofar.size() < 3) return std::nullopt;
            return 5 + static_cast<std::size_t>(sofar[2]);
        case fn::kWriteSingle:
        case fn::kWriteMultiple:
            return 8;
        default:
            return std::nullopt;
    }
}

ReplyVerdict checkReply(const Bytes& request, const Bytes& frame) {
    if (request.size() < 2 || frame.size() < kMinFrame) return ReplyVerdict::WrongShape;
    if (frame[0] != request[0]) return ReplyVerdict::OtherStation;
    if (frame[1] == (request[1] | 0x80))
        return frame.size() == kExceptionReplyLength ? ReplyVerdict::Exception
                                                     : ReplyVerdict::WrongShape;
    if (frame[1] != request[1]) return ReplyVerdict::WrongShape;
    const auto want = expectedReplyLength(request);
    if (want && frame.size() != *want) return ReplyVerdict::WrongShape;
    switch (request[1]) {
        case fn::kReadHolding:  // the byte count, not the address, comes back
            return frame[2] == *want - 5 ? ReplyVerdict::Reply : ReplyVerdict::WrongShape;
        case fn::kWriteSingle:  // the register written
            return std::equal(request.begin() + 2, request.begin() + 4, frame.begin() + 2)
                       ? ReplyVerdict::Reply
                       : ReplyVerdict::WrongShape;
        case fn::kWriteMultiple:  // address and count
            if (request.size() < 6) return ReplyVerdict::WrongShape;
            return std::equal(request.begin() + 2, request.begin() + 6, frame.begin() + 2)
                       ? ReplyVerdict::Reply
                       : ReplyVerdict::WrongShape;
        default:
            return ReplyVerdict::Reply;
    }
}

std::vector<Bytes> splitFrames(const Bytes& burst) {
    if (burst.size() >= 2 && CheckCRC(burst, static_cast<int>(burst.size()))) return {burst};
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (at + kMinFrame <= burst.size()) {
        const Bytes head(
            burst.begin() + static_cast<std::ptrdiff_t>(at),
            burst.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7, burst.size())));
        // A reply by its own length, another master's request (03 is 8 bytes, 10 hex 9 + its
        // byte count), or everything that is left.
        std::vector<std::size_t> lengths;
        if (const auto own = ownFrameLength(head)) lengths.push_back(*own);
        if (head[1] == fn::kReadHolding) lengths.push_back(8);
        if (head[1] == fn::kWriteMultiple && head.size() == 7)
            lengths.push_back(9 + std::size_t{head[6]});
        lengths.push_back(burst.size() - at);
        const auto n = std::find_if(lengths.begin(), lengths.end(),
                                    [&](std::size_t len) { return validAt(burst, at, len); });
        if (n == lengths.end()) {
            ++at;
            continue;
        }
        frames.emplace_back(burst.begin() + static_cast<std::ptrdiff_t>(at),
                            burst.begin() + static_cast<std::ptrdiff_t>(at + *n));
        at += *n;
    }
    return frames;
}

}  // namespace tq
