// The trend store: decimated views agree with a plain scan of the samples at any range, faults
// are left out, and the statistics are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ui/TrendStore.h"

namespace tq {
namespace {

TEST(TrendStore, DecimatedColumnsHoldTheRangeOfTheirSamples) {
    TrendStore s;
    std::mt19937 rng(7);
    std::vector<std::int64_t> times;
    std::vector<std::optional<std::int32_t>> ch0;
    std::int64_t t = 1'700'000'000'000;
    const std::size_t n = 70'000;  // past one chunk and several summary levels
    for (std::size_t i = 0; i < n; ++i) {
        t += 900 + static_cast<std::int64_t>(rng() % 200);
        std::optional<std::int32_t> v = static_cast<std::int32_t>(rng() % 4000) - 1000;
        if (rng() % 50 == 0) v.reset();
        s.append(t, {v, 250, std::nullopt, v});
        times.push_back(t);
        ch0.push_back(v);
    }
    ASSERT_EQ(s.size(), n);
    for (const auto& [from, to, cols] : std::vector<std::tuple<std::size_t, std::size_t, int>>{
             {0, n - 1, 800}, {12345, 12399, 800}, {100, 60000, 333}, {65530, 65560, 7}}) {
        SCOPED_TRACE(from);
        const auto out = s.decimate(0, times[from], times[to], cols);
        ASSERT_LE(out.size(), static_cast<std::size_t>(cols));
        ASSERT_FALSE(out.empty());
        // Every column's range is exactly that of the samples from its time to the next column's.
        for (std::size_t c = 0; c < out.size(); ++c) {
            const auto first = std::lower_bound(times.begin(), times.end(), out[c].timeMs);
            const auto last = c + 1 < out.size()
                                  ? std::lower_bound(times.begin(), times.end(), out[c + 1].timeMs)
                                  : std::upper_bound(times.begin(), times.end(), times[to]);
            std::int32_t lo = INT32_MAX, hi = INT32_MIN;
            for (auto it = first; it != last; ++it) {
                const auto& v = ch0[static_cast<std::size_t>(it - times.begin())];
                if (v) lo = std::min(lo, *v), hi = std::max(hi, *v);
            }
            ASSERT_EQ(out[c].min, lo) << c;
            ASSERT_EQ(out[c].max, hi) << c;
        }
    }
    EXPECT_TRUE(s.decimate(2, times.front(), times.back(), 100).empty()) << "all faults";
    EXPECT_TRUE(s.decimate(0, times.back() + 1, times.back() + 5000, 100).empty());
    EXPECT_TRUE(s.decimate(0, times.front(), times.back(), 0).empty());
}

TEST(TrendStore, StatisticsAndMemory) {
    TrendStore s;
    EXPECT_EQ(s.stats(0).count, 0u);
    s.append(1000, {std::int32_t{-5}, std::nullopt, std::int32_t{10}, std::int32_t{0}});
    s.append(2000, {std::int32_t{15}, std::nullopt, std::nullopt, std::int32_t{0}});
    s.append(1500, {std::int32_t{7}, std::nullopt, std::int32_t{30}, std::int32_t{0}});
    EXPECT_EQ(s.lastTimeMs(), 2000) << "time never goes backwards";
    const auto& a = s.stats(0);
    EXPECT_EQ(a.current, 7);
    EXPECT_EQ(a.min, -5);
    EXPECT_EQ(a.max, 15);
    EXPECT_DOUBLE_EQ(a.mean, 17.0 / 3);
    EXPECT_EQ(s.stats(1).count, 0u);
    EXPECT_FALSE(s.stats(1).current);
    EXPECT_EQ(s.stats(2).count, 2u);
    EXPECT_DOUBLE_EQ(s.stats(2).mean, 20.0);
    // A week at 1 s: 604800 samples in 20 bytes each plus the summaries.
    TrendStore week;
    for (std::int64_t i = 0; i < 604'800; ++i)
        week.append(i * 1000, {std::int32_t{1}, std::int32_t{2}, std::int32_t{3}, std::int32_t{4}});
    EXPECT_LT(week.memoryBytes(), 15u * 1024 * 1024);
}

}  // namespace
}  // namespace tq
