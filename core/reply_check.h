#pragma once
// Whether a received frame is the reply to a request, from the frames alone: the shape facts of
// the function codes this tool uses (03, 06, 10 hex), shared by the window's exchange and the
// master, and the split of a settled burst into the frames it holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/codec.h"

namespace tq {

// An owed reply is waited out for this many times the slowest reply the module has shown: with
// replies drawn from 250-700 ms, half as much again still let a later one through.
inline constexpr int kSlowestReplyMargin = 2;

// Station, function | 80, code and the CRC.
inline constexpr std::size_t kExceptionReplyLength = 5;

// Expected reply length for a request PDU (station, function, ...), without the reply in hand: 03
// gives 5 + 2n, 06 and 10 hex give 8; nullopt for other function codes.
std::optional<std::size_t> expectedReplyLength(const Bytes& request);

// The length a frame that is not the reply we wait for gives itself by its function code (a stray
// frame of another station or function), once enough of it is known; nullopt when it cannot.
std::optional<std::size_t> ownFrameLength(const Bytes& sofar);

enum class ReplyVerdict {
    Reply,         // station, function, byte count and length as the request implies
    Exception,     // the request's station and function | 80, five bytes
    OtherStation,  // a frame from another station byte
    WrongShape,    // our station, but another function, byte count, length or echoed register
};

// Checks a CRC-valid frame (with its CRC) against the request it may answer (with or without
// its CRC). The station byte must be the one the request went out with.
ReplyVerdict checkReply(const Bytes& request, const Bytes& frame);

// The CRC-valid frames of a settled burst, in order: the whole burst when it is one, else the
// frames found by the lengths their function codes allow; bytes that start no valid frame are
// skipped one at a time.
std::vector<Bytes> splitFrames(const Bytes& burst);

}  // namespace tq
