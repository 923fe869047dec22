#pragma once
// The temperatures or resistances polled on a fixed grid, with each channel's summary, and the
// CSV their rows are written in.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/fields.h"
#include "modbus/client.h"
#include "modbus/master.h"

namespace tq {

// The fields a watch polls: four channels a request.
inline constexpr std::array<const ModuleField*, 4> kWatchedFields{
    &fields::kTemperature, &fields::kTemperatureFine, &fields::kResistance, &fields::kResistance32};
struct WatchPlan {
    const ModuleField* what = &fields::kTemperature;  // one of kWatchedFields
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
    // Grid points passed over because a request (its retries included) outlasted the interval.
    long skipped = 0;
    int decimals = 0;
    bool lost = false;
    bool cancelled = false;
    Result last;  // the last failure
};
// The CSV of watch and of the live window's log: a header, then the local time to the millisecond
// with its UTC offset (isoTime) and the four values, an empty cell for a fault.
inline constexpr const char* kWatchCsvHeader = "time,ch1,ch2,ch3,ch4";
// Values in units of 10^-decimals, nullopt for a fault; temperatures with their fault flags.
std::string watchCsvRow(std::chrono::system_clock::time_point t,
                        const std::array<std::optional<std::int64_t>, kChannelCount>& values,
                        int decimals);
std::string watchCsvRow(std::chrono::system_clock::time_point t, const Temperatures& v);

WatchSummary watch(Tq417Client& client, const WatchPlan& plan,
                   const std::function<void(const WatchRow&)>& onRow,
                   const std::function<void(const Result&)>& onFailure,
                   const std::atomic<bool>* cancel);

}  // namespace tq
