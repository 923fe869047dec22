// The module's end of the line on simulated microseconds: pacing, echo, lost and damaged replies,
// power cycles, drawn turnarounds, another station and a babbling line.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "sim/wire.h"
#include "tests/support/modbus_frames.h"

namespace tq::sim {
namespace {

// Microseconds for the line; the module reads whole milliseconds of the same time.
struct MicroClock final : Clock {
    std::uint32_t us = 0;
    std::uint32_t nowMs() const override { return us / 1000; }
};

using test::read03;
using test::write06;

struct Fixture {
    explicit Fixture(WireOptions o, LineCodes line = {}) {
        config.line = line;
        config.drift = false;
        module.emplace(clock, config);
        wire.emplace(*module, o);
    }
    void send(const Bytes& b) { wire->receive(b.data(), b.size(), clock.us); }
    // Runs to `until`, waking whenever the wire asks; returns each byte with the time it left.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> runTo(std::uint32_t until) {
        std::vector<std::pair<std::uint8_t, std::uint32_t>> out;
        for (;;) {
            for (auto b : wire->run(clock.us)) out.emplace_back(b, clock.us);
            const auto next = wire->untilNext(clock.us);
            if (!next || clock.us + *next > until) break;
            clock.us += std::max<std::uint32_t>(*next, 1);
        }
        clock.us = until;
        for (auto b : wire->run(clock.us)) out.emplace_back(b, clock.us);
        return out;
    }
    static Bytes bytes(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& v) {
        Bytes b;
        for (const auto& [byte, at] : v) b.push_back(byte);
        return b;
    }
    MicroClock clock;
    ModuleConfig config;
    std::optional<VirtualModule> module;
    std::optional<Wire> wire;
};

TEST(SimWireTiming, CharacterTimesAndTheFrameGap) {
    struct Row {
        LineCodes line;
        int bits;
        std::uint32_t charUs, pacedGapUs, unpacedGapUs;
    };
    const Row rows[] = {
        {{0, 0, 5, 1}, 10, 1042, 3646, 5000},    // 9600 8N1
        {{0, 2, 5, 1}, 11, 1146, 4011, 5000},    // 9600 8E1
        {{2, 0, 5, 1}, 11, 1146, 4011, 5000},    // 9600 8N2
        {{2, 1, 5, 1}, 12, 1250, 4375, 5000},    // 9600 8O2: parity and two stop bits
        {{0, 0, 2, 1}, 10, 8334, 29167, 33000},  // 1200 8N1
        {{0, 0, 6, 1}, 10, 521, 1823, 3000},     // 19200: still 3.5 characters
        {{0, 0, 7, 1}, 10, 261, 1750, 2000},     // 38400 and up: 1.75 ms
        {{2, 1, 11, 1}, 12, 105, 1750, 2000},    // 115200 8O2
    };
    for (const auto& r : rows) {
        const LineSettings s = settingsOf(r.line);
        SCOPED_TRACE(s.baud);
        EXPECT_EQ(bitsPerChar(s), r.bits);
        EXPECT_EQ(lineTimeUs(s, 1), r.charUs);
        EXPECT_EQ(frameGapUs(s, true), r.pacedGapUs);
        EXPECT_EQ(frameGapUs(s, false), r.unpacedGapUs);
    }
    // Whole frames are rounded once, not per character.
    EXPECT_EQ(lineTimeUs(settingsOf({0, 0, 11, 1}), 21), 1823u);  // 210 bits at 115200
}

TEST(SimWirePace, TheRequestArrivesAndTheReplyLeavesAtTheBaudRate) {
    Fixture f({.pace = true});
    f.send(read03(1, 0x0021, 1));  // 8 bytes at 9600: the last has arrived at 8334 µs
    EXPECT_EQ(f.wire->untilNext(0), 8334u + 3646u);
    const auto out = f.runTo(30000);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_TRUE(CheckCRC(Fixture::bytes(out), 7));
    const std::uint32_t start = 8334 + 3646;
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].second, start + lineTimeUs(f.module->active(), i + 1)) << i;
    EXPECT_EQ(out.back().second, start + 7292);
}

TEST(SimWirePace, BytesReadLaterStillQueueBehindTheOnesAheadOfThem) {
    Fixture f({.pace = true, .delayUs = 500});
    const Bytes req = read03(1, 0x0021, 1);
    f.wire->receive(req.data(), 4, 0);
    EXPECT_EQ(f.wire->untilHeard(0), 4167u);  // four characters still on the wire
    EXPECT_EQ(f.wire->untilHeard(4167), 0u);
    f.clock.us = 100;  // read a moment later, but on the wire they follow the first four
    f.wire->receive(req.data() + 4, 4, 100);
    const auto out = f.runTo(30000);
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out.front().second, 8334u + 3646u + 500u + 1042u);
}

TEST(SimWirePace, WithoutItTheReplyLeavesWholeOneGapAfterTheLastByteRead) {
    Fixture f({});
    f.clock.us = 100;
    f.send(read03(1, 0x0021, 1));
    EXPECT_EQ(f.wire->untilHeard(100), 0u);
    const auto out = f.runTo(30000);
    ASSERT_EQ(out.size(), 7u);
    for (const auto& [b, at] : out) EXPECT_EQ(at, 5100u);
}

TEST(SimWirePace, TheReplyToARestartLeavesAtTheOldRateAndTheNextAtTheNew) {
    Fixture f({.pace = true});
    f.send(write06(1, 0x001F, 11));  // 115200 from the restart
    f.runTo(50000);
    f.send(write06(1, 0x0025, kDefaultRestartKey));
    const auto echo = f.runTo(100000);
    ASSERT_EQ(echo.size(), 8u);
    EXPECT_EQ(echo.back().second - echo.front().second, 8334u - 1042u);  // 7 more at 9600
    EXPECT_EQ(f.module->active().baud, 115200);
    const std::uint32_t t0 = f.clock.us;
    f.send(read03(1, 0x0021, 1));
    const auto r = f.runTo(t0 + 10000);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r.back().second,
              t0 + lineTimeUs(f.module->active(), 8) + 1750 + lineTimeUs(f.module->active(), 7));
}

// The microsecond count wraps every 71.6 minutes; what was last sent long ago must not read as
// still to come.
TEST(SimWirePace, TimingHoldsAfterLongQuietSpellsAcrossTheWrap) {
    Fixture f({.pace = true, .echo = true});
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        f.clock.us += 40u * 60u * 1000000u;  // 40 minutes of nothing
        const std::uint32_t t0 = f.clock.us;
        f.send(read03(1, 0x0021, 1));
        // One late wake-up past the end of the request finds the echo still queued.
        f.clock.us = t0 + 12500;
        EXPECT_EQ(f.wire->run(f.clock.us).size(), 8u);
        const auto out = f.runTo(t0 + 30000);
        ASSERT_EQ(out.size(), 7u);
        EXPECT_EQ(out.back().second, t0 + 8334u + 3646u + 7292u);
    }
}

// The times at which bytes were handed on, with how many left at each.
std::vector<std::pair<std::uint32_t, std::size_t>> bursts(
    const std::vector<std::pair<std::uint8_t, std::uint32_t>>& out) {
    std::vector<std::pair<std::uint32_t, std::size_t>> b;
    for (const auto& [byte, at] : out) {
        if (b.empty() || b.back().first != at) b.emplace_back(at, 0);
        ++b.back().second;
    }
    return b;
}

using Bursts = std::vector<std::pair<std::uint32_t, std::size_t>>;

// 9600 8N1, paced: the 8-byte request has arrived at 8334 µs, the reply starts after the 3646 µs
// gap and its k-th byte is on the wire at 11980 + 1042k µs (rounded per frame). With a 16 ms timer
// the first three bytes (by 15106 µs) leave at the tick at 16000, the other ten at 32000.
TEST(SimWireLatency, AReplyArrivesInWholeBurstsOnTicksNeverBeforeItsWireTime) {
    Fixture f({.pace = true, .latencyUs = 16000});
    f.send(read03(1, 0x0028, 4));
    const auto out = f.runTo(60000);
    ASSERT_EQ(out.size(), 13u);
    EXPECT_TRUE(CheckCRC(Fixture::bytes(out), 13));
    EXPECT_EQ(bursts(out), (Bursts{{16000, 3}, {32000, 10}}));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t wire = 11980 + lineTimeUs(f.module->active(), i + 1);
        EXPECT_GE(out[i].second, wire) << i;
        EXPECT_LT(out[i].second, wire + 16000) << i;
    }
    // The timer runs free: the next reply keeps its grid.
    f.clock.us = 70000;
    f.send(read03(1, 0x0021, 1));  // on the wire from 83022 to 70000 + 11980 + 7292 = 89272
    EXPECT_EQ(bursts(f.runTo(120000)), (Bursts{{96000, 7}}));

    // Unpaced the reply is whole at the adapter one gap after the request, and leaves at the tick.
    Fixture plain({.latencyUs = 32000});
    plain.clock.us = 100;
    plain.send(read03(1, 0x0028, 4));
    EXPECT_EQ(bursts(plain.runTo(60000)), (Bursts{{32000, 13}}));
}

TEST(SimWireLatency, WithEchoAndDelay) {
    // The echo is held too and shares the first burst with the reply's first three bytes.
    Fixture echo({.pace = true, .echo = true, .latencyUs = 16000});
    const Bytes req = read03(1, 0x0028, 4);
    echo.send(req);
    auto out = echo.runTo(60000);
    ASSERT_EQ(out.size(), 21u);
    const Bytes got = Fixture::bytes(out);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), req);
    EXPECT_EQ(bursts(out), (Bursts{{16000, 11}, {32000, 10}}));

    // --delay answers late and the timer still cuts the reply: 400 ms later, on the same grid.
    Fixture late({.pace = true, .delayUs = 400000, .latencyUs = 16000});
    late.send(req);
    EXPECT_TRUE(late.runTo(410000).empty());
    out = late.runTo(500000);
    EXPECT_TRUE(CheckCRC(Fixture::bytes(out), 13));
    EXPECT_EQ(bursts(out), (Bursts{{416000, 3}, {432000, 10}}));

    // A power cycle loses the reply not yet handed on; the echo the adapter holds still comes.
    Fixture power({.pace = true, .echo = true, .latencyUs = 16000});
    power.send(req);
    EXPECT_TRUE(power.runTo(15000).empty());
    power.wire->powerCycle();
    EXPECT_EQ(bursts(power.runTo(60000)), (Bursts{{16000, 8}}));
    power.send(req);
    EXPECT_EQ(Fixture::bytes(power.runTo(120000)).size(), 21u);
}

// An FTDI chip does not wait for its timer once 62 bytes are held.
TEST(SimWireLatency, SixtyTwoBytesHeldAreHandedOnAtOnce) {
    // A 100-byte echo (the module ignores it) at 115200: the 62nd byte is in at 62 × 86.8 µs.
    Fixture f({.pace = true, .echo = true, .latencyUs = 16000}, {0, 0, 11, 1});
    const Bytes junk(100, 0x55);
    f.send(junk);
    const auto out = f.runTo(40000);
    EXPECT_EQ(Fixture::bytes(out), junk);
    EXPECT_EQ(bursts(out), (Bursts{{lineTimeUs(f.module->active(), 62), 62}, {16000, 38}}));
    // Unpaced all 100 are in at once: 62 leave then, the rest at the tick.
    Fixture plain({.echo = true, .latencyUs = 16000});
    plain.clock.us = 5;
    plain.send(junk);
    EXPECT_EQ(bursts(plain.runTo(40000)), (Bursts{{5, 62}, {16000, 38}}));
}

// The timer's ticks stay `latency` apart and every byte leaves within one tick of reaching the
// adapter, across the wrap of the microsecond count.
TEST(SimWireLatency, TicksHoldAcrossTheWrap) {
    Fixture f({.pace = true, .latencyUs = 16000});
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        f.clock.us += 40u * 60u * 1000000u + 777u;
        const std::uint32_t t0 = f.clock.us;
        f.send(read03(1, 0x0028, 4));
        const auto out = f.runTo(t0 + 60000);
        ASSERT_EQ(out.size(), 13u);
        // 12.5 ms from first to last byte: one tick or two.
        const auto b = bursts(out);
        ASSERT_LE(b.size(), 2u);
        if (b.size() == 2) {
            EXPECT_EQ(b[1].first - b[0].first, 16000u);
        }
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::uint32_t wire = t0 + 11980 + lineTimeUs(f.module->active(), k + 1);
            EXPECT_LE(wire - t0, out[k].second - t0) << k;
            EXPECT_LT(out[k].second - wire, 16000u) << k;
        }
    }
}

TEST(SimWireEcho, TheToolHearsEveryByteItSentBeforeAnyReply) {
    for (const bool pace : {false, true}) {
        SCOPED_TRACE(pace);
        Fixture f({.pace = pace, .echo = true});
        const Bytes req = read03(1, 0x0021, 1);
        f.send(req);
        const auto out = f.runTo(50000);
        const Bytes got = Fixture::bytes(out);
        ASSERT_EQ(got.size(), 15u);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), req);
        EXPECT_TRUE(CheckCRC(Bytes(got.begin() + 8, got.end()), 7));
        // Paced, each echoed byte comes back as it arrives at the module.
        if (pace) EXPECT_EQ(out[7].second, 8334u);
        else EXPECT_EQ(out[7].second, 0u);
    }
    // Also what the module ignores: another station, a broken frame.
    Fixture f({.echo = true});
    Bytes bad = read03(1, 0x0021, 1);
    bad[7] ^= 1;
    for (const Bytes& req : {read03(9, 0x0021, 1), bad}) {
        f.send(req);
        EXPECT_EQ(Fixture::bytes(f.runTo(f.clock.us + 50000)), req);
    }
}

// Which of `n` reads are answered (1), lost (0) or damaged (2).
std::string pattern(const WireOptions& o, int n) {
    Fixture f(o);
    std::string p;
    for (int i = 0; i < n; ++i) {
        f.send(read03(1, 0x0021, 1));
        const Bytes r = Fixture::bytes(f.runTo(f.clock.us + 20000));
        if (r.empty()) p += '0';
        else p += CheckCRC(r, static_cast<int>(r.size())) ? '1' : '2';
    }
    return p;
}

TEST(SimWireFaults, LostAndDamagedRepliesFollowTheSeed) {
    const WireOptions o{.dropP = 0.3, .corruptP = 0.2, .seed = 42};
    const std::string a = pattern(o, 300);
    EXPECT_EQ(pattern(o, 300), a);  // the same seed, the same run
    WireOptions other = o;
    other.seed = 43;
    EXPECT_NE(pattern(other, 300), a);
    const auto lost = std::count(a.begin(), a.end(), '0');
    const auto damaged = std::count(a.begin(), a.end(), '2');
    EXPECT_GT(lost, 60);  // about 90
    EXPECT_LT(lost, 120);
    EXPECT_GT(damaged, 20);  // about 0.7 × 0.2 × 300 = 42
    EXPECT_LT(damaged, 70);

    EXPECT_EQ(pattern({.seed = 1}, 50), std::string(50, '1'));
    EXPECT_EQ(pattern({.dropP = 1, .seed = 1}, 50), std::string(50, '0'));
    EXPECT_EQ(pattern({.corruptP = 1, .seed = 1}, 50), std::string(50, '2'));
}

TEST(SimWireFaults, ADamagedReplyKeepsItsLengthAndHeaderAndALostWriteStillHappened) {
    Fixture f({.corruptP = 1, .seed = 7});
    for (int i = 0; i < 40; ++i) {
        const Bytes req = read03(1, 0x0028, 4);
        f.send(req);
        const Bytes r = Fixture::bytes(f.runTo(f.clock.us + 20000));
        ASSERT_EQ(r.size(), 13u);
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(r[1], 3);
        EXPECT_EQ(r[2], 8);
        EXPECT_FALSE(CheckCRC(r, 13));
    }
    Fixture lost({.dropP = 1, .seed = 7});
    lost.send(write06(1, 0x0258, 3435));
    EXPECT_TRUE(lost.runTo(20000).empty());
    EXPECT_EQ(lost.module->readRegister(0x0258), 3435);
}

TEST(SimWirePower, APowerCycleLosesTheReplyUnderWayAndComesBackAtTheStoredSettings) {
    Fixture f({.pace = true, .echo = true});
    f.send(write06(1, 0x001F, 6));  // 19200 from the next power-up
    f.runTo(100000);
    f.send(read03(1, 0x0021, 1));
    const auto before = f.runTo(f.clock.us + 15000);  // echo done, reply half sent
    ASSERT_GT(before.size(), 8u);
    ASSERT_LT(before.size(), 15u);
    f.wire->powerCycle();
    EXPECT_EQ(f.module->msSincePowerUp(), 0u);
    EXPECT_TRUE(f.runTo(f.clock.us + 50000).empty());
    EXPECT_EQ(f.module->active().baud, 19200);
    EXPECT_EQ(f.module->powerCycles(), 1);

    // Half a request when the power goes is forgotten too.
    const Bytes req = read03(1, 0x0021, 1);
    f.wire->receive(req.data(), 5, f.clock.us);
    f.wire->powerCycle();
    EXPECT_EQ(Fixture::bytes(f.runTo(f.clock.us + 50000)), Bytes(req.begin(), req.begin() + 5));
    f.send(req);
    EXPECT_EQ(Fixture::bytes(f.runTo(f.clock.us + 50000)).size(), 15u);
}

TEST(SimWireLog, SaysWhatCameWhatLeftAndWhatWasLost) {
    Fixture f({.dropP = 1});
    std::vector<std::string> log;
    f.wire->setLog([&](const std::string& s) { log.push_back(s); });
    f.wire->setHears([&](std::string& why) {
        why = "not heard";
        return f.clock.us > 10000;
    });
    const Bytes req = read03(1, 0x0021, 1);
    f.send(req);
    f.runTo(10000);
    f.send(req);
    f.runTo(30000);
    f.wire->powerCycle();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "rx " + GetHEXString(req) + " (not heard)");
    EXPECT_EQ(log[1], "rx " + GetHEXString(req));
    EXPECT_EQ(log[2].rfind("-- reply lost: 01 03 02 ", 0), 0u) << log[2];
    EXPECT_EQ(log[3], "-- power cycle: now at 9600 bit/s, parity none, 1 stop bit, station 1");
}

// The turnaround of each of `n` reads, unpaced: the reply is whole one gap after the request.
std::vector<std::uint32_t> turnarounds(const WireOptions& o, int n) {
    Fixture f(o);
    std::vector<std::uint32_t> d;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t t0 = f.clock.us;
        f.send(read03(1, 0x0021, 1));
        const auto out = f.runTo(t0 + 800000);
        EXPECT_EQ(out.size(), 7u);
        if (out.empty()) return d;
        d.push_back(out.front().second - t0 - 5000);
    }
    return d;
}

TEST(SimWireJitter, EachTurnaroundIsDrawnWithinTheRangeAndFollowsTheSeed) {
    const WireOptions o{.seed = 42, .jitterMinUs = 250000, .jitterMaxUs = 700000};
    const auto d = turnarounds(o, 60);
    ASSERT_EQ(d.size(), 60u);
    EXPECT_EQ(turnarounds(o, 60), d);  // the same seed, the same delays
    WireOptions other = o;
    other.seed = 43;
    EXPECT_NE(turnarounds(other, 60), d);
    const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
    EXPECT_GE(*lo, 250000u);
    EXPECT_LE(*hi, 700000u);
    // Spread over the range, not one value or one end of it.
    EXPECT_LT(*lo, 300000u);
    EXPECT_GT(*hi, 650000u);
    EXPECT_GT(std::set<std::uint32_t>(d.begin(), d.end()).size(), 50u);
    // A range of one value is a fixed turnaround.
    EXPECT_EQ(turnarounds({.jitterMinUs = 3000, .jitterMaxUs = 3000}, 3),
              (std::vector<std::uint32_t>{3000, 3000, 3000}));
}

using Timed = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

// The bytes cut into frames wherever the line was quiet for more than `quietUs`.
std::vector<Timed> framesOf(const Timed& out, std::uint32_t quietUs) {
    std::vector<Timed> frames;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 0 || out[i].second - out[i - 1].second > quietUs) frames.emplace_back();
        frames.back().push_back(out[i]);
    }
    return frames;
}

// Paced at 9600 8N1: the request has arrived at 8334 µs and its silence ends at 11980.
TEST(SimWireStray, AnotherStationsFrameFallsBeforeAfterOrLateWithTheReplysShape) {
    const LineSettings line = settingsOf(LineCodes{});
    const std::uint32_t end = 11980, gap = 5000;
    const std::uint32_t frame13 = lineTimeUs(line, 13);
    struct Row {
        StrayAt at;
        std::uint32_t delayUs;
        bool strayFirst;
        std::uint32_t strayStart, replyStart;  // when each frame starts on the line
    };
    const Row rows[] = {
        {StrayAt::After, 0, false, end + frame13 + gap, end},
        {StrayAt::After, 40000, false, end + 40000 + frame13 + gap, end + 40000},
        {StrayAt::Late, 0, false, end + frame13 + kStrayLateUs, end},
        {StrayAt::Before, 40000, true, end + 40000 - gap - frame13, end + 40000},
        // Too short a turnaround for it: the reply waits for the stray frame and the gap.
        {StrayAt::Before, 0, true, end, end + frame13 + gap},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.at) * 100000 + static_cast<int>(r.delayUs));
        Fixture f(
            {.pace = true, .seed = 3, .delayUs = r.delayUs, .strayStation = 2, .strayAt = r.at});
        f.send(read03(1, 0x0028, 4));
        const auto frames = framesOf(f.runTo(1000000), 3000);
        ASSERT_EQ(frames.size(), 2u);
        const Timed& reply = frames[r.strayFirst ? 1 : 0];
        const Timed& stray = frames[r.strayFirst ? 0 : 1];
        ASSERT_EQ(reply.size(), 13u);
        ASSERT_EQ(stray.size(), 13u);
        for (std::size_t k = 0; k < 13; ++k) {
            EXPECT_EQ(reply[k].second, r.replyStart + lineTimeUs(line, k + 1)) << k;
            EXPECT_EQ(stray[k].second, r.strayStart + lineTimeUs(line, k + 1)) << k;
        }
        const Bytes a = Fixture::bytes(reply), b = Fixture::bytes(stray);
        EXPECT_TRUE(CheckCRC(a, 13));
        EXPECT_TRUE(CheckCRC(b, 13));
        EXPECT_EQ(a[0], 1);
        EXPECT_EQ(b[0], 2);
        EXPECT_EQ(Bytes(b.begin() + 1, b.begin() + 3), Bytes(a.begin() + 1, a.begin() + 3));
        EXPECT_NE(Bytes(b.begin() + 3, b.end() - 2), Bytes(a.begin() + 3, a.end() - 2));
    }
}

TEST(SimWireStray, ItsFrameMatchesEveryReplyAndOnlyAnsweredRequestsGetOne) {
    // Unpaced, damaged replies: the other station's frame is never damaged and never the same.
    Fixture f({.corruptP = 1, .seed = 9, .strayStation = 7});
    const Bytes requests[] = {read03(1, 0x0021, 1), read03(1, 0x003C, 8), write06(1, 0x0258, 3435),
                              read03(1, 0x7777, 1)};
    for (int round = 0; round < 20; ++round) {
        for (const Bytes& req : requests) {
            SCOPED_TRACE(GetHEXString(req));
            f.send(req);
            const auto frames = framesOf(f.runTo(f.clock.us + 100000), 3000);
            ASSERT_EQ(frames.size(), 2u);
            const Bytes reply = Fixture::bytes(frames[0]), stray = Fixture::bytes(frames[1]);
            ASSERT_EQ(stray.size(), reply.size());
            EXPECT_TRUE(CheckCRC(stray, static_cast<int>(stray.size())));
            EXPECT_EQ(stray[0], 7);
            EXPECT_EQ(stray[1], reply[1]);
            if (req[1] == 0x06) {
                EXPECT_EQ(Bytes(stray.begin() + 2, stray.begin() + 4),
                          Bytes(req.begin() + 2, req.begin() + 4));  // the register echoed
                EXPECT_NE(Bytes(stray.begin() + 4, stray.begin() + 6),
                          Bytes(req.begin() + 4, req.begin() + 6));
            } else if (reply[1] == 0x03) {
                EXPECT_EQ(stray[2], reply[2]);
            } else {
                EXPECT_EQ(reply[1], 0x83);  // an exception: only its code, kept
                EXPECT_EQ(stray[2], reply[2]);
            }
        }
    }
    // Another station's request, and a reply lost: the line stays quiet.
    Fixture quiet({.dropP = 1, .strayStation = 2, .strayAt = StrayAt::Before});
    quiet.send(read03(9, 0x0021, 1));
    EXPECT_TRUE(quiet.runTo(1000000).empty());
    quiet.send(read03(1, 0x0021, 1));
    EXPECT_TRUE(quiet.runTo(2000000).empty());
}

TEST(SimWireStray, ItGoesThroughTheAdapter) {
    // After, unpaced, one gap: both frames reach the adapter between two ticks and leave together.
    Fixture f({.latencyUs = 16000, .strayStation = 2});
    f.send(read03(1, 0x0021, 1));
    EXPECT_EQ(bursts(f.runTo(100000)), (Bursts{{16000, 14}}));
}

TEST(SimWireNoise, ABabblingLineTalksAllTheTimeAndTheModuleStillHears) {
    Fixture f({.seed = 5, .noiseUs = 20000});
    EXPECT_EQ(f.wire->untilNext(0), 0u);  // it starts on the first run
    const auto out = f.runTo(2000000);    // no request at all
    ASSERT_GT(out.size(), 80u);
    ASSERT_LT(out.size(), 125u);
    EXPECT_GE(out.front().second, 16000u);
    EXPECT_LE(out.front().second, 24000u);
    std::uint32_t lo = UINT32_MAX, hi = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        const std::uint32_t d = out[i].second - out[i - 1].second;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    EXPECT_GE(lo, 16000u);
    EXPECT_LE(hi, 24000u);
    EXPECT_LT(lo, 17000u);  // drawn over the range
    EXPECT_GT(hi, 23000u);
    const Bytes noise = Fixture::bytes(out);
    EXPECT_GT(std::set<std::uint8_t>(noise.begin(), noise.end()).size(), 40u);
    // The loop must wake for the next byte even with nothing else to do.
    const auto next = f.wire->untilNext(f.clock.us);
    ASSERT_TRUE(next);
    EXPECT_LE(*next, 24000u);

    // Paced, a byte every 5 ms: the module hears the request whole and answers, and the noise
    // due while the 13.5 ms reply leaves goes out between its bytes.
    const LineSettings line = settingsOf(LineCodes{});
    Fixture p({.pace = true, .seed = 5, .noiseUs = 5000});
    p.runTo(100000);
    const std::uint32_t t0 = p.clock.us;
    p.send(read03(1, 0x0028, 4));
    const auto got = p.runTo(t0 + 100000);
    const std::uint32_t start = t0 + 11980;
    Bytes reply;
    std::size_t between = 0;
    for (const auto& [b, at] : got) {
        const std::uint32_t into = at - start;
        bool ofReply = false;
        for (std::size_t k = 0; k < 13; ++k) ofReply = ofReply || into == lineTimeUs(line, k + 1);
        if (ofReply) reply.push_back(b);
        else if (into > lineTimeUs(line, 1) && into < lineTimeUs(line, 13)) ++between;
    }
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_TRUE(CheckCRC(reply, 13));
    EXPECT_GE(between, 2u);
    EXPECT_LE(between, 4u);
}

}  // namespace
}  // namespace tq::sim
