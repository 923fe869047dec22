#pragma once
// What an accuracy check asks and what it found, as the records keep it.
#include <array>
#include <optional>

#include "device/values.h"

namespace tq {

// All four probes in one bath (or on reference resistors): each channel's mean of `samples`
// readings of the 0.01 degC temperatures must lie within `tolerance` of `reference`.
struct AccuracyCheck {
    double reference = 0;  // degC
    double tolerance = 0;  // degC
    int samples = 0;
};
struct ChannelCheck {
    std::optional<double> mean;  // degC; nullopt when no sample gave a value
    int samples = 0;             // readings that gave a value
    bool pass = false;
};
struct CheckResult {
    AccuracyCheck plan;
    std::array<ChannelCheck, kChannelCount> channels{};
    bool pass = false;
};

}  // namespace tq
