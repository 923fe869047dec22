#pragma once
// The shape facts of the replies to the function codes this tool uses (03, 06, 10 hex), shared by
// the window's exchange and the master.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/codec.h"

namespace tq {

// Station, function | 80, code and the CRC.
inline constexpr std::size_t kExceptionReplyLength = 5;

// Expected reply length for a request PDU (station, function, ...), without the reply in hand: 03
// gives 5 + 2n, 06 and 10 hex give 8; nullopt for other function codes.
std::optional<std::size_t> ExpectedReplyLength(const Bytes& request);

// The length a frame that is not the reply we wait for gives itself by its function code (a stray
// frame of another station or function), once enough of it is known; nullopt when it cannot.
std::optional<std::size_t> OwnFrameLength(const Bytes& sofar);

}  // namespace tq
