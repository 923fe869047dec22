/*
 * Works out round axis ticks and time windows for a plot, as plain functions that keep no state.
 * Value axes widen the data's range to whole steps of 1, 2 or 5 times a power of ten, and time
 * axes use clock steps aligned to local time. The window functions follow a growing run, zoom
 * around a point and pan, and zooming ends in a pan so that both keep to the same limits.
 */
#include "ui/workbench/plot_axes.h"

#include <algorithm>
#include <cmath>

namespace tq {

namespace {

constexpr std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute,
                       kDay = 24 * kHour;

// Steps a clock reader takes in at a glance: they divide the next larger unit.
constexpr std::int64_t kClockSteps[] = {
    kSecond,     2 * kSecond, 5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond, kMinute,
    2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,        2 * kHour,
    3 * kHour,   6 * kHour,   12 * kHour,   kDay,         2 * kDay,     7 * kDay,     14 * kDay};

// The spans a following window grows through before it reaches the chosen span.
constexpr std::int64_t kGrowth[] = {
    10 * kSecond, 20 * kSecond, 30 * kSecond, kMinute,   2 * kMinute, 5 * kMinute, 10 * kMinute,
    20 * kMinute, 30 * kMinute, kHour,        2 * kHour, 3 * kHour,   6 * kHour,   12 * kHour,
    kDay,         2 * kDay,     3 * kDay,     7 * kDay,  14 * kDay,   28 * kDay};

// C++ division cuts towards zero, which would round negative times up: -1500 / 1000 is -1, and the
// correction makes it -2.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Rounds up to 1, 2 or 5 times a power of ten: 0.034 is 3.4 * 0.01 and becomes 0.05, and 7 becomes
// 10. Zero, negative and non-finite input, NaN included, gives 1.
double niceStep(double rough) {
    if (!(rough > 0) || !std::isfinite(rough)) return 1;
    const double base = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / base;
    // The tolerance keeps 0.2 from becoming 0.5 over a last bit of rounding.
    for (double m : {1.0, 2.0, 5.0})
        if (f <= m * (1 + 1e-9)) return m * base;
    return 10 * base;
}

ValueAxis fitValueAxis(double dataLo, double dataHi, int maxTicks, double minSpan) {
    ValueAxis a;
    if (!std::isfinite(dataLo) || !std::isfinite(dataHi)) dataLo = dataHi = 0;
    if (dataHi < dataLo) std::swap(dataLo, dataHi);
    const double want = minSpan > 0 ? minSpan : 1.0;
    // Flat data is widened around its middle: 25 .. 25 with a least span of 1 becomes 24.5 ..
    // 25.5, so the step is never worked out from a zero range.
    if (dataHi - dataLo < want) {
        const double mid = (dataLo + dataHi) / 2;
        dataLo = mid - want / 2;
        dataHi = mid + want / 2;
    }
    const int intervals = std::max(3, maxTicks) - 1;
    double step = niceStep((dataHi - dataLo) / intervals);
    double first = 0, last = 0;
    // Widening to whole steps can add intervals. For 9 .. 51 with at most 5, the step 10 needs 0
    // .. 60, which is 6, so the step grows to 20 and the axis becomes 0 .. 60 in 3. The 1e-9 keeps
    // a value lying on a tick from adding another.
    for (;;) {
        first = std::floor(dataLo / step + 1e-9);
        last = std::ceil(dataHi / step - 1e-9);
        if (last - first <= intervals) break;
        step = niceStep(step * 1.5);  // the next round step up
    }
    a.step = step;
    // Step 0.05 needs 2 decimals, 0.5 needs 1, and 1 or more needs none.
    a.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    // Each tick from its index, rounded to the label's digits, so no error accumulates.
    const double unit = std::pow(10.0, a.decimals);
    for (double k = first; k <= last; ++k) {
        const double t = std::round(k * step * unit) / unit;
        a.ticks.push_back(t == 0 ? 0.0 : t);  // no "-0"
    }
    a.lo = a.ticks.front();
    a.hi = a.ticks.back();
    return a;
}

std::int64_t timeStepMs(std::int64_t spanMs, int maxTicks) {
    const std::int64_t most = std::max(2, maxTicks);
    // Counts the most ticks a span can hold, both ends included: 600'000 ms at one minute gives
    // 11, so a limit of 10 takes two minutes.
    const auto fits = [&](std::int64_t step) { return spanMs / step + 1 <= most; };
    for (std::int64_t s : kClockSteps)
        if (fits(s)) return s;
    // Beyond a fortnight, whole days on round counts.
    auto days = static_cast<std::int64_t>(
        niceStep(static_cast<double>(spanMs) / static_cast<double>(kDay * (most - 1))));
    // For 365 days and 10 ticks the rough 40.6 days become 50, which fits. Counting less than one
    // day as one keeps the step above zero.
    while (!fits(std::max<std::int64_t>(days, 1) * kDay))
        days = static_cast<std::int64_t>(niceStep(static_cast<double>(days) * 1.5));
    return std::max<std::int64_t>(days, 1) * kDay;
}

std::vector<std::int64_t> timeTicks(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                                    std::int64_t utcOffsetMs) {
    std::vector<std::int64_t> out;
    if (stepMs <= 0 || toMs < fromMs) return out;
    // Rounded in local time and shifted back afterwards: at UTC+8, six-hour steps fall on 00:00
    // and 06:00 local instead of 02:00 and 08:00.
    std::int64_t local = floorDiv(fromMs + utcOffsetMs, stepMs) * stepMs;
    if (local < fromMs + utcOffsetMs) local += stepMs;
    for (std::int64_t t = local - utcOffsetMs; t <= toMs; t += stepMs) out.push_back(t);
    return out;
}

TimeWindow followWindow(std::int64_t firstMs, std::int64_t lastMs, std::int64_t spanMs) {
    lastMs = std::max(lastMs, firstMs);
    const std::int64_t run = lastMs - firstMs;
    if (spanMs <= 0) return {firstMs, firstMs + std::max(run, kMinWindowMs)};
    if (run >= spanMs) return {lastMs - spanMs, lastMs};
    std::int64_t grown = spanMs;
    // A run of 45 s under a 10-minute span shows 60 s, and then 2 minutes once it passes that. The
    // window grows in jumps, so the line does not shrink at every sample.
    for (std::int64_t g : kGrowth) {
        if (g >= run && g > 0) {
            grown = std::min(g, spanMs);
            break;
        }
    }
    return {firstMs, firstMs + grown};
}

TimeWindow zoomWindow(TimeWindow w, std::int64_t anchorMs, double factor, std::int64_t lo,
                      std::int64_t hi) {
    const std::int64_t span = std::max<std::int64_t>(w.spanMs(), 1);
    const std::int64_t widest = std::max(hi - lo, kMinWindowMs);
    const auto wanted = static_cast<std::int64_t>(std::llround(static_cast<double>(span) * factor));
    const std::int64_t next = std::clamp(wanted, kMinWindowMs, widest);
    anchorMs = std::clamp(anchorMs, w.fromMs, w.toMs);
    // The anchor keeps its relative place: zooming 0 .. 100'000 by 0.8 around 25'000 gives 5'000
    // .. 85'000, if the limits allow that length.
    const double share = static_cast<double>(anchorMs - w.fromMs) / static_cast<double>(span);
    const auto from =
        anchorMs - static_cast<std::int64_t>(std::llround(share * static_cast<double>(next)));
    return panWindow({from, from + next}, 0, lo, hi);
}

TimeWindow panWindow(TimeWindow w, std::int64_t deltaMs, std::int64_t lo, std::int64_t hi) {
    const std::int64_t span = w.spanMs();
    std::int64_t from = w.fromMs + deltaMs;
    // The length never changes here. A window at least as long as the range is pinned to its
    // start, which also keeps the clamp's upper limit above its lower one.
    if (span >= hi - lo) from = lo;
    else from = std::clamp(from, lo, hi - span);
    return {from, from + span};
}

}  // namespace tq
