#pragma once
// The profile a module is commissioned from: B values, offsets, station, line settings and
// an accuracy check, read from JSON.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "modbus/client.h"
#include "procedures/accuracy_check.h"

namespace tq {

struct Profile {
    std::optional<std::array<std::uint16_t, kChannelCount>> b;
    std::optional<std::array<std::int16_t, kChannelCount>> offset;  // hundredths
    std::optional<std::uint16_t> station;
    std::optional<std::uint16_t> baudCode, parityCode, stopCode;
    std::optional<AccuracyCheck> check;
};
// A profile, or one line naming the key and the problem.
std::variant<Profile, std::string> parseProfile(std::string_view text);

}  // namespace tq
