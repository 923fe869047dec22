#pragma once
// What a module holds, as typed values: its temperatures, its line codes and the values a run reads
// before and after it changes them.
#include <array>
#include <cstdint>
#include <optional>

#include "core/line_config.h"
#include "device/registers.h"

namespace tq {

// The device map's channel count, as an int for array sizes and loops.
inline constexpr int kChannelCount = kChannels;

struct Temperatures {
    std::array<std::optional<std::int32_t>, kChannelCount> value;  // in units of 0.1 or 0.01 degC
    std::array<bool, kChannelCount> fault{};                       // the channel showed a marker
    int decimals = 1;
};

// The codes the module holds for its line, and what they mean.
struct ModuleLine {
    std::uint16_t baudCode = 5;
    std::uint16_t parityCode = 0;
    std::uint16_t stopCode = 0;
    int baud() const;  // 0 for a code the module marks unsupported
    std::optional<LineParity> parity() const;
    int stopTenths() const;  // 10, 15, 20; 0 for an unknown code
    bool operator==(const ModuleLine&) const = default;
};

// Everything `read all` shows.
struct ModuleValues {
    std::array<std::uint16_t, kChannelCount> b{};
    std::array<std::int16_t, kChannelCount> offset{};  // hundredths of a degC
    std::uint16_t station = 0;
    ModuleLine line;
    std::uint16_t id = 0;
};

}  // namespace tq
