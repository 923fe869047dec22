// The live poller's schedule and CSV rows, and the poller itself over a scripted module.
#include "procedures/live_poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "formats/iso_time.h"
#include "modbus/scripted_line.h"
#include "procedures/procedure_common.h"
#include "procedures/watch.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

TEST(PollSchedule, NextPollKeepsTheGridAndSkipsWhatWasMissed) {
    struct Case {
        std::int64_t due, now, interval, next;
    } cases[] = {
        {0, 0, 200, 200},    // on time
        {0, 150, 200, 200},  // the poll took 150 ms: still the grid point
        {0, 200, 200, 400},  // took exactly one interval: the next one, not a burst
        {0, 650, 200, 800},  // three missed: skipped, not queued
        {1000, 1000, 60000, 61000}, {0, 5, 0, 5},  // no interval: at once
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextPoll(c.due, c.now, c.interval), c.next) << c.due << " " << c.now;
}

// The zone is set through TZ, which only the POSIX C library reads.
#ifndef _WIN32
class Zone : public ::testing::Test {
  protected:
    void set(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    void TearDown() override {
        if (m_old) setenv("TZ", m_old->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> m_old =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(Zone, CsvRowsAreWatchRowsLocalTimeWithItsOffsetAndEmptyFaults) {
    const auto t = std::chrono::system_clock::time_point(1'767'180'000'042ms);
    Temperatures v;
    v.decimals = 2;
    v.value = {2534, std::nullopt, -5, 2500};
    v.fault = {false, true, false, false};
    set("UTC0");
    EXPECT_EQ(watchCsvRow(t, v), "2025-12-31T11:20:00.042+00:00,25.34,,-0.05,25.00");
    set("IST-5:30");
    EXPECT_EQ(watchCsvRow(t, v).substr(0, 29), "2025-12-31T16:50:00.042+05:30");
    // The trace lines' time of day and the records' UTC come from the same instant.
    EXPECT_EQ(clockTime(t), "16:50:00.042");
    EXPECT_EQ(utcTime(t), "2025-12-31T11:20:00.042Z");
    EXPECT_STREQ(kWatchCsvHeader, "time,ch1,ch2,ch3,ch4");
}
#endif

// A module at station 1 that answers the temperature block, counting what it was asked.
struct Module {
    std::mutex mutex;
    int reads = 0;
    int writes = 0;
    std::vector<ScriptedLine::Chunk> operator()(const Bytes& f) {
        std::lock_guard lock(mutex);
        // A write's echo is its first six bytes; a read starts from the same two.
        Bytes out(f.begin(), f.begin() + (f[1] == 0x03 ? 2 : 6));
        if (f[1] == 0x03) {
            ++reads;
            out.push_back(static_cast<std::uint8_t>(2 * f[5]));
            for (int i = 0; i < f[5]; ++i) {
                out.push_back(i == 1 ? 0xF8 : 0x00);
                out.push_back(i == 1 ? 0x00 : static_cast<std::uint8_t>(250 + i));
            }
        } else {
            ++writes;
        }
        return {{100, appendCrc(std::move(out))}};
    }
    int readCount() {
        std::lock_guard lock(mutex);
        return reads;
    }
};

// Waits up to `limit` for pred() on a real clock; a loaded machine is slow, never wrong.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 3s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(LivePoller, PollsAtItsIntervalPausesAndRunsJobsWhilePaused) {
    auto module = std::make_shared<Module>();
    auto line = std::make_unique<ScriptedLine>();
    line->responder = [module](const Bytes& f) { return (*module)(f); };
    std::mutex m;
    std::vector<LiveSample> samples;
    int failures = 0;
    const auto begun = std::chrono::steady_clock::now();
    LivePoller p(
        std::make_unique<MasterSession>(std::move(line), SessionConfig{}), false, 200ms,
        [&](const LiveSample& s) {
            std::lock_guard lock(m);
            samples.push_back(s);
        },
        [&](const Result&) { ++failures; }, [] {});
    std::this_thread::sleep_for(1100ms);
    p.setPaused(true);
    const auto pausedAfter = std::chrono::steady_clock::now() - begun;
    std::this_thread::sleep_for(50ms);
    const int atPause = module->readCount();
    // One poll each 200 ms from the start (0, 200, ... 1000 ms: six): a loaded machine may lose
    // some or sleep longer than asked, never poll off the grid.
    EXPECT_GE(atPause, 3);
    EXPECT_LE(atPause, pausedAfter / 200ms + 1);
    std::atomic<bool> ran{false};
    p.post([&](Tq417Client& c) { ran = c.writeOffset(0, 12).ok(); });
    EXPECT_TRUE(eventually([&] { return ran.load(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(module->readCount(), atPause) << "nothing polled while paused";
    // With a minute to the next grid point, only the resume itself can poll.
    p.setInterval(kMaxPollInterval);
    p.setPaused(false);
    EXPECT_TRUE(eventually([&] { return module->readCount() > atPause; })) << "a resume polls";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(module->readCount(), atPause + 1) << "a resume polls once";
    p.stop();
    std::lock_guard lock(m);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples[0].values.value[0], 250);
    EXPECT_TRUE(samples[0].values.fault[1]);
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_GE(samples[i].tMs - samples[i - 1].tMs, 150) << i;
    EXPECT_EQ(failures, 0);
}

// A reply that takes long to come (an adapter holding it, a busy host) does not date the
// sample: each is stamped before its request went out, after the one before it.
TEST(LivePoller, ASampleIsStampedWhenItIsAskedFor) {
    auto module = std::make_shared<Module>();
    auto line = std::make_unique<ScriptedLine>();
    std::mutex m;
    std::vector<std::chrono::system_clock::time_point> asked;
    line->responder = [&, module](const Bytes& f) {
        {
            std::lock_guard lock(m);
            asked.push_back(std::chrono::system_clock::now());
        }
        std::this_thread::sleep_for(120ms);
        return (*module)(f);
    };
    std::vector<LiveSample> samples;
    LivePoller p(
        std::make_unique<MasterSession>(std::move(line), SessionConfig{}), false, 200ms,
        [&](const LiveSample& s) {
            std::lock_guard lock(m);
            samples.push_back(s);
        },
        [](const Result&) {}, [] {});
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(m);
            if (samples.size() >= 3) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    p.stop();
    std::lock_guard lock(m);
    ASSERT_GE(samples.size(), 3u);
    const auto ms = [](auto d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_LE(samples[i].wall, asked[i])
            << i << ": stamped " << ms(samples[i].wall - asked[i]) << " ms after its request";
        if (i > 0) {
            EXPECT_GT(samples[i].wall, asked[i - 1]) << i;
        }
    }
}

TEST(LivePoller, ALostLineIsReportedAndEndsThePolling) {
    auto line = std::make_unique<ScriptedLine>();
    ScriptedLine* raw = line.get();
    raw->loseOnNextWrite();
    std::vector<Outcome> failures;
    std::atomic<bool> lost{false};
    SessionConfig config;
    config.master = MasterConfig{50, 0, 0, false};
    LivePoller p(
        std::make_unique<MasterSession>(std::move(line), config), false, 200ms,
        [](const LiveSample&) {}, [&](const Result& r) { failures.push_back(r.outcome); },
        [&] { lost = true; });
    for (int i = 0; i < 200 && !lost; ++i) std::this_thread::sleep_for(10ms);
    p.stop();
    EXPECT_TRUE(lost);
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.back(), Outcome::LineLost);
}

}  // namespace
}  // namespace tq
