#pragma once
// The Modbus requests this tool sends, built in one place: station, function code and data. The
// CRC is appended as a request goes out (appendCrc).
#include <cstdint>
#include <span>

#include "core/codec.h"

namespace tq {

// The function codes the tool sends.
namespace fn {
inline constexpr std::uint8_t kReadHolding = 0x03;
inline constexpr std::uint8_t kWriteSingle = 0x06;
inline constexpr std::uint8_t kWriteMultiple = 0x10;
}  // namespace fn

Bytes readHoldingRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count);
Bytes writeSingleRequest(std::uint8_t station, std::uint16_t address, std::uint16_t value);
// The register count and byte count follow from the values.
Bytes writeMultipleRequest(std::uint8_t station, std::uint16_t first,
                           std::span<const std::uint16_t> values);

}  // namespace tq
