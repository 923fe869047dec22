/*
 * Builds six-byte Modbus requests, high byte first in each 16-bit field, and has appendCrc
 * complete them.
 */
#pragma once
// Requests that the tests send, with their CRC.
#include <cstdint>

#include "core/codec.h"

namespace tq::test {

inline Bytes read03(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
    return appendCrc({station, 0x03, std::uint8_t(first >> 8), std::uint8_t(first),
                      std::uint8_t(count >> 8), std::uint8_t(count)});
}

// The narrowing cast keeps the low byte: value 3435 is 0x0D6B, sent as 0D 6B.
inline Bytes write06(std::uint8_t station, std::uint16_t address, std::uint16_t value) {
    return appendCrc({station, 0x06, std::uint8_t(address >> 8), std::uint8_t(address),
                      std::uint8_t(value >> 8), std::uint8_t(value)});
}

}  // namespace tq::test
