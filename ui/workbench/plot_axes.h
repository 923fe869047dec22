#pragma once
// The axes of a trend plot: values on round steps (1, 2 or 5 times a power of ten), clock times on
// steps that divide the minute, the hour or the day, and the time window the plot shows, whether it
// follows the newest samples or was panned and zoomed by hand. Times are milliseconds on one
// clock; the plot decides what they mean.
#include <cstdint>
#include <vector>

namespace tq {

// The smallest 1, 2 or 5 times a power of ten that is not below rough (rough > 0).
double niceStep(double rough);

struct ValueAxis {
    double lo = 0, hi = 0, step = 1;
    int decimals = 0;           // what a label needs to show every tick exactly
    std::vector<double> ticks;  // lo, lo + step, ... hi
};

// Round ticks, at most maxTicks of them (at least 3), from a multiple of the step at or below
// dataLo to one at or above dataHi. A range narrower than minSpan is widened about its middle to
// minSpan, so a steady reading does not fill the plot with its last digit's noise.
ValueAxis fitValueAxis(double dataLo, double dataHi, int maxTicks, double minSpan);

// The smallest clock step (1 s, 2 s, 5 s, 10 s, 15 s, 30 s, 1 min, ... 12 h, 1 day, 2 days,
// 7 days, ...) that puts no more than maxTicks ticks on spanMs.
std::int64_t timeStepMs(std::int64_t spanMs, int maxTicks);

// The ticks in [fromMs, toMs] that fall on whole steps of the local clock: utcOffsetMs is what
// the local clock reads ahead of the one fromMs and toMs are on.
std::vector<std::int64_t> timeTicks(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                                    std::int64_t utcOffsetMs);

struct TimeWindow {
    std::int64_t fromMs = 0, toMs = 0;
    std::int64_t spanMs() const { return toMs - fromMs; }
    friend bool operator==(const TimeWindow&, const TimeWindow&) = default;
};

// The narrowest window a zoom goes down to.
inline constexpr std::int64_t kMinWindowMs = 10'000;

// The window that follows a run from firstMs to lastMs: its last spanMs, or with spanMs 0 the
// whole run. A run shorter than the span is shown from its start in a window that grows in
// round steps (10 s, 20 s, 30 s, 1 min, 2 min, 5 min, ...) up to the span, so its first minute
// fills the plot instead of a sliver at the right of an empty hour.
TimeWindow followWindow(std::int64_t firstMs, std::int64_t lastMs, std::int64_t spanMs);

// The window zoomed by factor (below 1 in, above 1 out) about anchorMs, which stays where it is
// on the plot; never narrower than kMinWindowMs nor wider than what lies between the run's data
// and the window together (lo, hi).
TimeWindow zoomWindow(TimeWindow w, std::int64_t anchorMs, double factor, std::int64_t lo,
                      std::int64_t hi);
// The window moved by deltaMs, kept inside lo .. hi where it fits.
TimeWindow panWindow(TimeWindow w, std::int64_t deltaMs, std::int64_t lo, std::int64_t hi);

}  // namespace tq
