#include "ui/workbench/plot_axes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tq {
namespace {

constexpr std::int64_t s = 1000, min = 60 * s, h = 60 * min, day = 24 * h;

bool isRound(double step) {
    const double m = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    return std::abs(m - 1) < 1e-9 || std::abs(m - 2) < 1e-9 || std::abs(m - 5) < 1e-9;
}

TEST(PlotAxes, NiceStepIsTheNextOneTwoOrFive) {
    const std::pair<double, double> cases[] = {
        {0.07, 0.1}, {0.1, 0.1}, {0.11, 0.2}, {0.2, 0.2},   {0.3, 0.5},
        {0.5, 0.5},  {3, 5},     {7, 10},     {1500, 2000}, {0.0004, 0.0005}};
    for (auto [rough, step] : cases) EXPECT_DOUBLE_EQ(niceStep(rough), step) << rough;
}

TEST(PlotAxes, ValueAxisFitsTheDataOnRoundTicks) {
    struct Case {
        double lo, hi;
        int maxTicks;
        double minSpan;
        std::vector<double> ticks;
        int decimals;
    } cases[] = {
        // The odd ticks 24.15 .. 24.68 once got: a steady reading on round half degrees.
        {24.15, 24.68, 6, 1.0, {23.5, 24, 24.5, 25}, 1},
        {18.3, 61.7, 8, 1.0, {10, 20, 30, 40, 50, 60, 70}, 0},
        {-12.34, -3.1, 6, 1.0, {-15, -10, -5, 0}, 0},
        // A flat line is widened about itself, not to 0 .. 50.
        {25, 25, 6, 1.0, {24.5, 25, 25.5}, 1},
        // At 0.01 °C the smallest range is ten steps of that.
        {25.01, 25.04, 6, 0.1, {24.95, 25, 25.05, 25.1}, 2},
        {0, 100, 3, 1.0, {0, 50, 100}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi << " in " << c.maxTicks);
        const ValueAxis a = fitValueAxis(c.lo, c.hi, c.maxTicks, c.minSpan);
        ASSERT_EQ(a.ticks.size(), c.ticks.size()) << testing::PrintToString(a.ticks);
        for (std::size_t i = 0; i < a.ticks.size(); ++i) EXPECT_NEAR(a.ticks[i], c.ticks[i], 1e-12);
        EXPECT_EQ(a.decimals, c.decimals);
    }
}

// Whatever the data: round steps, ticks on whole steps covering the data, no more than asked.
TEST(PlotAxes, ValueAxisHoldsForAnyRange) {
    std::mt19937 rng(417);
    std::uniform_real_distribution<double> where(-300, 300), width(0, 200);
    std::uniform_int_distribution<int> ticks(3, 12);
    for (int i = 0; i < 2000; ++i) {
        const double lo = where(rng), hi = lo + width(rng) * (i % 3 == 0 ? 0.001 : 1);
        const int most = ticks(rng);
        const ValueAxis a = fitValueAxis(lo, hi, most, 0.1);
        SCOPED_TRACE(testing::Message() << lo << " .. " << hi << " in " << most);
        ASSERT_TRUE(isRound(a.step)) << a.step;
        ASSERT_LE(static_cast<int>(a.ticks.size()), most);
        ASSERT_GE(a.ticks.size(), 2u);
        EXPECT_LE(a.lo, lo + 1e-9);
        EXPECT_GE(a.hi, hi - 1e-9);
        EXPECT_GE(a.hi - a.lo, 0.1 - 1e-9);
        for (double t : a.ticks) {
            const double k = t / a.step;
            EXPECT_NEAR(k, std::round(k), 1e-6) << t;
        }
        // Not wastefully wide: one step finer would have needed too many ticks.
        EXPECT_LT(a.hi - a.lo, std::max(hi - lo, 0.1) + 2 * a.step + 1e-9);
    }
}

TEST(PlotAxes, TimeStepsAreClockRound) {
    struct Case {
        std::int64_t span;
        int maxTicks;
        std::int64_t step;
    } cases[] = {
        {10 * s, 11, 1 * s},    {60 * s, 7, 10 * s},       {60 * s, 5, 15 * s},
        {60 * s, 3, 30 * s},    {10 * min, 7, 2 * min},    {h, 5, 15 * min},
        {24 * h, 9, 3 * h},     {24 * h, 5, 6 * h},        {7 * day, 8, day},
        {30 * day, 6, 7 * day}, {365 * day, 6, 100 * day},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeStepMs(c.span, c.maxTicks), c.step) << c.span << " in " << c.maxTicks;
        EXPECT_LE(c.span / timeStepMs(c.span, c.maxTicks) + 1, c.maxTicks);
    }
}

TEST(PlotAxes, TimeTicksFallOnTheLocalClocksWholeSteps) {
    const std::int64_t t0 = 1'767'225'603'000;  // 2026-01-01 00:00:03 UTC
    // UTC: whole minutes after the start, none before it.
    EXPECT_EQ(
        timeTicks(t0, t0 + 3 * min, min, 0),
        (std::vector<std::int64_t>{t0 - 3 * s + min, t0 - 3 * s + 2 * min, t0 - 3 * s + 3 * min}));
    // Half an hour ahead of UTC, hours fall on UTC's half hours.
    const auto india = timeTicks(t0, t0 + 3 * h, h, 5 * h + 30 * min);
    ASSERT_EQ(india.size(), 3u);
    EXPECT_EQ(india[0], t0 - 3 * s + 30 * min);
    for (std::int64_t t : india) EXPECT_EQ((t + 5 * h + 30 * min) % h, 0);
    // A start on a tick is a tick; an empty or inverted range has none.
    EXPECT_EQ(timeTicks(t0 - 3 * s, t0 - 3 * s, min, 0).size(), 1u);
    EXPECT_TRUE(timeTicks(t0, t0 - 1, min, 0).empty());
    // Before 1970 too (a clock set wrong must not crash the plot).
    EXPECT_EQ(timeTicks(-90 * s, 0, min, 0), (std::vector<std::int64_t>{-60 * s, 0}));
}

TEST(PlotAxes, FollowingWindowGrowsThroughTheFirstMinutesThenSlides) {
    struct Case {
        std::int64_t first, last, span;
        TimeWindow window;
    } cases[] = {
        {0, 0, 10 * min, {0, 10 * s}},
        {0, 7 * s, 10 * min, {0, 10 * s}},
        // The first minute fills half the plot or more, not a tenth of it.
        {0, 35 * s, 10 * min, {0, min}},
        {5 * s, 65 * s, 10 * min, {5 * s, 5 * s + min}},
        {0, 61 * s, 10 * min, {0, 2 * min}},
        {0, 6 * min, 10 * min, {0, 10 * min}},
        {0, 11 * min, 10 * min, {min, 11 * min}},
        {0, 2 * h, min, {2 * h - min, 2 * h}},
        // Growth stops at the span, however odd.
        {0, 50 * s, 45 * s, {5 * s, 50 * s}},
        {0, 40 * s, 45 * s, {0, 45 * s}},
        // The whole run: exactly the run, but never less than the narrowest window.
        {3 * s, 3 * h, 0, {3 * s, 3 * h}},
        {3 * s, 4 * s, 0, {3 * s, 13 * s}},
    };
    for (const Case& c : cases) {
        const TimeWindow w = followWindow(c.first, c.last, c.span);
        EXPECT_EQ(w.fromMs, c.window.fromMs) << c.first << " .. " << c.last << " / " << c.span;
        EXPECT_EQ(w.toMs, c.window.toMs) << c.first << " .. " << c.last << " / " << c.span;
    }
}

TEST(PlotAxes, ZoomKeepsTheAnchorAndStaysWithinTheData) {
    const TimeWindow w{0, 10 * min};
    // In about the middle: the anchor keeps its place on the plot.
    const TimeWindow in = zoomWindow(w, 5 * min, 0.5, 0, 10 * min);
    EXPECT_EQ(in, (TimeWindow{150 * s, 450 * s}));
    // Towards the right edge, the same.
    const TimeWindow right = zoomWindow(w, 8 * min, 0.5, 0, 10 * min);
    EXPECT_EQ(right, (TimeWindow{4 * min, 9 * min}));
    // No narrower than ten seconds, no wider than the data.
    EXPECT_EQ(zoomWindow(w, 0, 0.001, 0, 10 * min), (TimeWindow{0, kMinWindowMs}));
    EXPECT_EQ(zoomWindow(in, 5 * min, 100, 0, 10 * min), w);
    // Out near an edge: pushed back inside rather than past the first sample.
    EXPECT_EQ(zoomWindow({0, 2 * min}, 30 * s, 2, 0, 10 * min), (TimeWindow{0, 4 * min}));

    EXPECT_EQ(panWindow(in, 60 * s, 0, 10 * min), (TimeWindow{210 * s, 510 * s}));
    EXPECT_EQ(panWindow(in, -h, 0, 10 * min), (TimeWindow{0, 5 * min}));
    EXPECT_EQ(panWindow(in, h, 0, 10 * min), (TimeWindow{5 * min, 10 * min}));
    // A window as wide as the data has nowhere to go.
    EXPECT_EQ(panWindow(w, 30 * s, 0, 10 * min), w);
}

}  // namespace
}  // namespace tq
