// Watch on a scripted line with a simulated clock: its grid, duration and summary.
#include <gmock/gmock.h>

#include "modbus/scripted_line.h"
#include "procedures/watch.h"

namespace tq {
namespace {

TEST(Watch, FixedGridSummaryAndFailures) {
    ScriptedLine line;
    int n = 0;
    line.responder = [&](const Bytes&) -> std::vector<ScriptedLine::Chunk> {
        if (++n == 2) return {};  // one request goes unanswered
        const std::uint8_t t = static_cast<std::uint8_t>(240 + n);
        return {{1000, appendCrc({1, 3, 8, 0, t, 0xF8, 0x00, 0, 100, 0xFF, 0x9C})}};
    };
    Master m(line, MasterConfig{.timeoutMs = 100, .retries = 0});
    Tq417Client c(m, 1);
    std::vector<std::int64_t> times;
    int failures = 0;
    const std::int64_t t0 = line.nowUs();
    const WatchSummary s = watch(
        c, WatchPlan{&fields::kTemperature, 0.5, 4, std::nullopt},
        [&](const WatchRow& row) {
            times.push_back(line.nowUs());
            EXPECT_FALSE(row.value[1]);
        },
        [&](const Result&) { ++failures; }, nullptr);
    EXPECT_EQ(s.requests, 4);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(s.channels[0].samples, 3);
    EXPECT_EQ(s.channels[0].min, 241);
    EXPECT_EQ(s.channels[0].max, 244);
    EXPECT_EQ(s.channels[1].samples, 0);
    EXPECT_EQ(s.channels[3].min, -100);
    ASSERT_EQ(times.size(), 3u);
    // Polls start every 500 ms from the first, whatever the replies took.
    EXPECT_LT(times[1] - t0, 1000000 + 30000);
    EXPECT_GE(times[1] - t0, 1000000);
}

// A reply slower than the interval does not set off a burst of polls to catch up: the next
// poll waits for the next point of the grid, as the live window's do.
TEST(Watch, ASlowReplySkipsTheGridPointsItRanPast) {
    ScriptedLine line;
    std::vector<std::int64_t> asked;
    line.responder = [&](const Bytes&) -> std::vector<ScriptedLine::Chunk> {
        asked.push_back(line.nowUs());
        const std::int64_t delayUs = asked.size() == 1 ? 1200000 : 1000;
        return {{delayUs, appendCrc({1, 3, 8, 0, 250, 0, 250, 0, 250, 0, 250})}};
    };
    Master m(line, MasterConfig{.timeoutMs = 2000, .retries = 0});
    Tq417Client c(m, 1);
    const std::int64_t t0 = line.nowUs();
    const WatchSummary s =
        watch(c, WatchPlan{&fields::kTemperature, 0.5, 3, std::nullopt}, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.failed, 0);
    EXPECT_EQ(s.skipped, 2) << "the summary counts the grid points passed over";
    ASSERT_EQ(asked.size(), 3u);
    // The first took 1.2 s: the grid points at 0.5 and 1.0 s are gone, the next is at 1.5 s.
    EXPECT_GE(asked[1] - t0, 1500000);
    EXPECT_LT(asked[1] - t0, 1500000 + 30000);
    EXPECT_GE(asked[2] - t0, 2000000);
    EXPECT_LT(asked[2] - t0, 2000000 + 30000);
}

TEST(Watch, DurationEndsThePolls) {
    ScriptedLine line;
    line.responder = [](const Bytes&) -> std::vector<ScriptedLine::Chunk> {
        return {{1000, appendCrc({1, 3, 8, 0, 250, 0, 250, 0, 250, 0, 250})}};
    };
    Master m(line);
    Tq417Client c(m, 1);
    const WatchSummary s = watch(c, WatchPlan{&fields::kTemperature, 0.1, std::nullopt, 0.35},
                                 nullptr, nullptr, nullptr);
    EXPECT_EQ(s.requests, 4);  // at 0, 0.1, 0.2 and 0.3 s
    EXPECT_EQ(s.failed, 0);
}

// --duration is wall time: polls back to back, or a grid finer than a transaction, still end
// once the duration has passed (not after as many polls as the grid has slots).
TEST(Watch, DurationIsWallTimeWhateverTheInterval) {
    for (const double interval : {0.0, 0.01}) {
        ScriptedLine line;
        line.responder = [](const Bytes&) -> std::vector<ScriptedLine::Chunk> {
            return {{40000, appendCrc({1, 3, 8, 0, 250, 0, 250, 0, 250, 0, 250})}};
        };
        Master m(line);
        Tq417Client c(m, 1);
        const std::int64_t t0 = line.nowUs();
        // The count only bounds a run that would not end by its duration.
        const WatchSummary s = watch(c, WatchPlan{&fields::kTemperature, interval, 1000, 1.0},
                                     nullptr, nullptr, nullptr);
        const std::int64_t took = line.nowUs() - t0;
        EXPECT_GE(took, 1000000) << interval;
        EXPECT_LT(took, 1000000 + 60000) << interval;  // at most one transaction beyond
        EXPECT_GT(s.requests, 15) << interval;
        EXPECT_LT(s.requests, 30) << interval;
        // Every grid point of the duration was polled or counted as.skipped.
        EXPECT_EQ(s.requests + s.skipped, interval > 0 ? 100 : s.requests) << interval;
    }
}

}  // namespace
}  // namespace tq
