#pragma once
// The temperatures or resistances polled on a fixed grid, with each channel's summary.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "master/client.h"
#include "master/master.h"

namespace tq {

enum class WatchWhat { Temp, TempFine, Res, Res32 };
struct WatchPlan {
    WatchWhat what = WatchWhat::Temp;
    double intervalS = 1.0;
    std::optional<long> count;
    std::optional<double> durationS;
};
struct WatchRow {
    std::chrono::system_clock::time_point time;
    std::array<std::optional<std::int64_t>, kChannelCount> value;  // nullopt for a fault
    int decimals = 0;
};
struct ChannelStats {
    std::optional<double> min, max;
    double sum = 0;
    long samples = 0;
};
struct WatchSummary {
    std::array<ChannelStats, kChannelCount> channels{};
    long requests = 0;
    long failed = 0;
    int decimals = 0;
    bool lost = false;
    bool cancelled = false;
    Result last;  // the last failure
};
WatchSummary Watch(Tq417Client& client, const WatchPlan& plan,
                   const std::function<void(const WatchRow&)>& onRow,
                   const std::function<void(const Result&)>& onFailure,
                   const std::atomic<bool>* cancel);

}  // namespace tq
