#include "core/reply_check.h"

namespace tq {

namespace {

std::size_t wordAt(const Bytes& b, std::size_t i) {
    return static_cast<std::size_t>(b[i] << 8 | b[i + 1]);
}

}  // namespace

std::optional<std::size_t> ExpectedReplyLength(const Bytes& request) {
    if (request.size() < 2) return std::nullopt;
    switch (request[1]) {
        case 0x03:
            if (request.size() < 6) return std::nullopt;
            return 5 + 2 * wordAt(request, 4);
        case 0x06:
        case 0x10:
            return 8;
        default:
            return std::nullopt;
    }
}

std::optional<std::size_t> OwnFrameLength(const Bytes& sofar) {
    if (sofar.size() < 2) return std::nullopt;
    if (sofar[1] & 0x80) return kExceptionReplyLength;
    switch (sofar[1]) {
        case 0x03:
            if (sofar.size() < 3) return std::nullopt;
            return 5 + static_cast<std::size_t>(sofar[2]);
        case 0x06:
        case 0x10:
            return 8;
        default:
            return std::nullopt;
    }
}

}  // namespace tq
