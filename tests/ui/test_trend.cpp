#include "ui/workbench/trend.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tq {
namespace {

constexpr std::int64_t kDay = 86400;  // seconds

using Values = std::array<std::optional<std::int32_t>, kTrendChannels>;

Values all(std::int32_t v) { return {v, v, v, v}; }

// A week of samples at 1 s: every channel a slow wave, channel 2 with one spike.
void feed(TrendStore& s, std::int64_t seconds, std::int64_t spikeAt = -1) {
    for (std::int64_t i = 0; i < seconds; ++i) {
        const auto v = static_cast<std::int32_t>(250 + 50 * std::sin(static_cast<double>(i) / 600));
        Values x = all(v);
        if (i == spikeAt) x[1] = 900;
        s.add(i * 1000, x);
    }
}

TEST(TrendStore, StatsCountValuesAndFaultsApart) {
    TrendStore s;
    s.add(0, {250, std::nullopt, -30, 7});
    s.add(1000, {260, std::nullopt, -10, 7});
    s.add(2000, {240, 100, std::nullopt, 7});
    const TrendStats& ch1 = s.stats(0);
    EXPECT_EQ(ch1.last, 240);
    EXPECT_EQ(ch1.min, 240);
    EXPECT_EQ(ch1.max, 260);
    EXPECT_DOUBLE_EQ(*ch1.mean(), 250.0);
    EXPECT_EQ(ch1.faults, 0);
    // A channel that was a fault, then a value: the fault is counted, not averaged.
    EXPECT_EQ(s.stats(1).faults, 2);
    EXPECT_EQ(s.stats(1).count, 1);
    EXPECT_DOUBLE_EQ(*s.stats(1).mean(), 100.0);
    EXPECT_FALSE(s.stats(1).lastWasFault);
    // The last sample a fault: the last value stays, flagged.
    EXPECT_TRUE(s.stats(2).lastWasFault);
    EXPECT_EQ(s.stats(2).last, -10);
    EXPECT_EQ(s.samples(), 3);
}

TEST(TrendStore, AShortSpanIsDrawnFromTheSamplesThemselves) {
    TrendStore s;
    s.add(0, {1, 2, 3, std::nullopt});
    s.add(200, all(5));
    s.add(400, all(6));
    const TrendSlice sl = s.slice(100, 400, 100);
    EXPECT_EQ(sl.level, 0);
    ASSERT_EQ(sl.buckets.size(), 2u);
    EXPECT_EQ(sl.buckets[0].tMs, 200);
    EXPECT_EQ(sl.buckets[0].widthMs, 0);
    EXPECT_EQ(sl.buckets[1].lo[3], 6);
    // A fault is a hole, not a number.
    EXPECT_FALSE(s.slice(0, 0, 10).buckets[0].lo[3].has_value());
}

TEST(TrendStore, ALongSpanTakesTheFinestLevelThatFitsAndKeepsSpikes) {
    TrendStore s;
    feed(s, 7 * kDay, 3 * kDay + 17);
    for (const std::size_t max : {std::size_t{800}, std::size_t{100}}) {
        const TrendSlice week = s.slice(0, *s.lastMs(), max);
        ASSERT_GT(week.level, 0);
        EXPECT_LE(week.buckets.size(), max);
        // The next finer level would not have fitted.
        if (week.level > 1) {
            EXPECT_GT(std::int64_t{7} * 86'400'000 / TrendStore::bucketWidthMs(week.level - 1),
                      static_cast<std::int64_t>(max));
        }
        std::int32_t highest = 0;
        for (const auto& b : week.buckets) highest = std::max(highest, b.hi[1].value_or(0));
        EXPECT_EQ(highest, 900) << "the spike survives the decimation at " << max;
    }
    // The last minute is still there sample by sample.
    const TrendSlice minute = s.slice(*s.lastMs() - 59'999, *s.lastMs(), 800);
    EXPECT_EQ(minute.level, 0);
    EXPECT_EQ(minute.buckets.size(), 60u);
    // The last hour: 5 s buckets, 720 of them.
    const TrendSlice hour = s.slice(*s.lastMs() - 3'599'999, *s.lastMs(), 800);
    EXPECT_EQ(hour.level, 1);
    EXPECT_EQ(hour.buckets.size(), 721u);  // 720, the one at the start only partly in the span
    EXPECT_EQ(hour.buckets.back().tMs % 5000, 0);
}

TEST(TrendStore, MemoryIsTheSameAfterAnHourAndAfterAWeek) {
    TrendStore hour, week;
    feed(hour, 3600);
    feed(week, 7 * kDay);
    EXPECT_EQ(hour.memoryBytes(), week.memoryBytes());
    EXPECT_LT(week.memoryBytes(), 8u << 20);
    // Samples older than the raw ring are gone from level 0, so a span reaching back to them
    // comes from buckets.
    const TrendSlice day = week.slice(*week.lastMs() - 86'400'000, *week.lastMs(), 100'000);
    EXPECT_GT(day.level, 0);
}

TEST(TrendStore, TheCoarsestLevelShowsItsLatestBucketsWhenTheRunOutgrowsIt) {
    TrendStore s;
    s.add(0, all(1));
    s.add(std::int64_t{5120} * 1000 * 2000, all(2));  // far beyond any finer level's reach
    const TrendSlice sl = s.slice(0, *s.lastMs(), 1);
    EXPECT_EQ(sl.level, TrendStore::kLevels);
    ASSERT_EQ(sl.buckets.size(), 1u);
    EXPECT_EQ(sl.buckets[0].lo[0], 2);
}

TEST(TrendStore, TimeThatGoesBackIsTakenAsTheLastAndValuesAreClamped) {
    TrendStore s;
    s.add(5000, all(1));
    s.add(4000, {100000, -100000, 0, 0});
    EXPECT_EQ(*s.lastMs(), 5000);
    const TrendSlice sl = s.slice(0, 10000, 10);
    ASSERT_EQ(sl.buckets.size(), 2u);
    EXPECT_EQ(sl.buckets[1].tMs, 5000);
    EXPECT_EQ(sl.buckets[1].lo[0], 32767);
    // The clamp keeps clear of the value that marks a fault.
    EXPECT_EQ(sl.buckets[1].lo[1], -32767);
    EXPECT_TRUE(s.slice(10, 0, 10).buckets.empty());
    EXPECT_TRUE(TrendStore().slice(0, 10, 10).buckets.empty());
}

// A fault inside a bucket is a hole for that sample only: the bucket's range is that of its
// values, whether the fault comes first, between or last.
TEST(TrendStore, AFaultNeverBecomesABucketsMinimumOrMaximum) {
    TrendStore s;
    s.add(0, {std::nullopt, 30, 30, std::nullopt});
    s.add(1000, {20, std::nullopt, 10, std::nullopt});
    s.add(2000, {40, 50, std::nullopt, std::nullopt});
    const TrendSlice sl = s.slice(0, 4999, 1);  // one 5 s bucket
    ASSERT_EQ(sl.level, 1);
    ASSERT_EQ(sl.buckets.size(), 1u);
    const TrendBucket& b = sl.buckets[0];
    EXPECT_EQ(b.lo[0], 20);
    EXPECT_EQ(b.hi[0], 40);
    EXPECT_EQ(b.lo[1], 30);
    EXPECT_EQ(b.hi[1], 50);
    EXPECT_EQ(b.lo[2], 10);
    EXPECT_EQ(b.hi[2], 30);
    EXPECT_FALSE(b.lo[3].has_value());  // nothing but faults
    EXPECT_FALSE(b.hi[3].has_value());
}

TEST(TrendStore, TheMeanIsOfTheValuesAsKept) {
    TrendStore s;
    s.add(0, {100000, -100000, 0, 0});
    s.add(1000, {32767, -32767, 0, 0});
    EXPECT_EQ(s.stats(0).max, 32767);
    EXPECT_DOUBLE_EQ(*s.stats(0).mean(), 32767.0);
    EXPECT_EQ(s.stats(1).min, -32767);
    EXPECT_DOUBLE_EQ(*s.stats(1).mean(), -32767.0);
}

// Level 1 has lost its oldest buckets, and its first bucket left starts exactly where the span
// does: it still covers the span, so the slice comes from it and not from a coarser level.
TEST(TrendStore, ALevelWhoseFirstBucketStartsAtTheSpanCoversIt) {
    TrendStore s;
    constexpr std::int64_t kLost = 3;  // buckets fallen off level 1
    constexpr auto kBuckets = static_cast<std::int64_t>(TrendStore::kBucketCapacity);
    for (std::int64_t t = 0; t < (kBuckets + kLost) * 5000; t += 2500) s.add(t, all(1));
    const std::int64_t from = kLost * 5000;
    // Two samples a bucket: the samples themselves are too many for the slice.
    const TrendSlice sl = s.slice(from, *s.lastMs(), TrendStore::kBucketCapacity);
    EXPECT_EQ(sl.level, 1);
    ASSERT_FALSE(sl.buckets.empty());
    EXPECT_EQ(sl.buckets.front().tMs, from);
    EXPECT_EQ(sl.buckets.size(), TrendStore::kBucketCapacity);
    // One millisecond earlier level 1 no longer reaches back: a coarser level draws it.
    EXPECT_GT(s.slice(from - 1, *s.lastMs(), TrendStore::kBucketCapacity).level, 1);
}

}  // namespace
}  // namespace tq
