#pragma once
#include <array>
#include <optional>

#include "master/client.h"
#include "master/master.h"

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
// Reads the fine temperatures `plan.samples` times and judges each channel's mean.
Result RunCheck(Tq417Client& client, const AccuracyCheck& plan, CheckResult& out);

}  // namespace tq
