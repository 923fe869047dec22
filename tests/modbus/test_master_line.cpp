// The master on lines like real ones, on a scripted line with a simulated clock: replies handed on
// in bursts (a USB adapter's latency timer), modules that answer late, stray frames, a module that
// takes its new station before its reply is lost. Every value must come from the reply to the
// request that asked for it.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <optional>

#include "device/registers.h"
#include "modbus/client.h"
#include "modbus/master.h"
#include "modbus/scripted_line.h"

namespace tq {
namespace {

// A module on the scripted line: holding registers, its station, and how its replies travel.
struct ScriptedModule {
    std::map<std::uint16_t, std::uint16_t> regs{
        {reg::kStationAddress, 1}, {reg::kModuleTemperature, 318}, {reg::kRandomId, 4660}};
    std::uint8_t station = 1;
    std::int64_t delayUs = 500;         // from the end of the request to the first byte
    std::deque<std::int64_t> delaysUs;  // the next replies' delays, before delayUs again
    std::int64_t burstUs = 0;           // hand bytes on every burstUs (0: as they leave)
    std::size_t loseReplies = 0;        // the next n replies are lost (after the write took effect)
    std::size_t deaf = 0;               // the next n requests to it go unheard: nothing taken
    bool replyFromNewStation = false;   // a station write is answered from the address it gives
    std::optional<std::uint16_t> refused;  // a read from here is answered "illegal address"
    const ScriptedLine* clock = nullptr;   // set: replies leave in turn, never two at once
    std::int64_t freeAtUs = 0;

    ScriptedModule() {
        for (std::uint16_t i = 0; i < 4; ++i) {
            regs[static_cast<std::uint16_t>(reg::kBValue + i)] = 3950;
            regs[static_cast<std::uint16_t>(reg::kOffset + i)] = static_cast<std::uint16_t>(25 + i);
        }
    }

    std::vector<ScriptedLine::Chunk> operator()(const Bytes& written) {
        const Bytes rq(written.begin(), written.end() - 2);
        if (rq[0] != station && rq[0] != 0) return {};
        if (deaf > 0) {
            --deaf;
            return {};
        }
        const auto addr = static_cast<std::uint16_t>(rq[2] << 8 | rq[3]);
        Bytes reply{station, rq[1]};
        if (rq[1] == 0x03 && addr == refused) {
            reply = {station, 0x83, 0x02};
        } else if (rq[1] == 0x03) {
            const auto n = static_cast<std::uint16_t>(rq[4] << 8 | rq[5]);
            reply.push_back(static_cast<std::uint8_t>(2 * n));
            for (std::uint16_t i = 0; i < n; ++i) {
                const std::uint16_t v = regs[static_cast<std::uint16_t>(addr + i)];
                reply.push_back(static_cast<std::uint8_t>(v >> 8));
                reply.push_back(static_cast<std::uint8_t>(v));
            }
        } else if (rq[1] == 0x06) {
            regs[addr] = static_cast<std::uint16_t>(rq[4] << 8 | rq[5]);
            reply.insert(reply.end(), rq.begin() + 2, rq.begin() + 6);
        }
        if (rq[1] == 0x06 && addr == reg::kStationAddress) {
            station = static_cast<std::uint8_t>(regs[addr]);
            if (replyFromNewStation) reply[0] = station;
        }
        if (loseReplies > 0) {
            --loseReplies;
            return {};
        }
        return travel(appendCrc(reply), written.size());
    }

    std::vector<ScriptedLine::Chunk> travel(const Bytes& frame, std::size_t requestSize) {
        const LineConfig line;
        std::int64_t delay = delayUs;
        if (!delaysUs.empty()) {
            delay = delaysUs.front();
            delaysUs.pop_front();
        }
        // In turn: a reply starts once the one before it has left.
        if (clock) {
            const std::int64_t end = clock->nowUs() + lineTimeUs(line, requestSize);
            delay = std::max(delay, freeAtUs - end);
            freeAtUs = end + delay + lineTimeUs(line, frame.size());
        }
        std::vector<ScriptedLine::Chunk> out;
        for (std::size_t i = 0; i < frame.size(); ++i) {
            std::int64_t at = delay + lineTimeUs(line, i + 1);
            if (burstUs > 0) at = (at + burstUs - 1) / burstUs * burstUs;
            if (!out.empty() && out.back().afterUs == at) out.back().bytes.push_back(frame[i]);
            else out.push_back({at, Bytes{frame[i]}});
        }
        return out;
    }
};

struct Bench {
    ScriptedLine line;
    ScriptedModule module;
    Master master;
    Tq417Client client;
    explicit Bench(MasterConfig c = {}) : master(line, c), client(master, 1) {
        line.responder = [this](const Bytes& w) { return module(w); };
    }
};

struct BurstCase {
    const char* name;
    std::int64_t burstUs;
    std::int64_t delayUs;
};

class Bursts : public ::testing::TestWithParam<BurstCase> {};

// The read that printed the B reply as offsets and the module temperature as the ID: each block
// read right through replies that arrive in bursts.
TEST_P(Bursts, EveryValueComesFromItsOwnReply) {
    Bench b;
    b.module.burstUs = GetParam().burstUs;
    b.module.delayUs = GetParam().delayUs;
    for (int round = 0; round < 3; ++round) {
        std::array<std::uint16_t, 4> bv{};
        std::array<std::int16_t, 4> off{};
        std::int16_t mt = 0;
        std::uint16_t id = 0;
        ASSERT_TRUE(b.client.readBValues(bv).ok());
        const Result r = b.client.readOffsets(off);
        ASSERT_TRUE(r.ok()) << r.message();
        ASSERT_TRUE(b.client.readModuleTemperature(mt).ok());
        ASSERT_TRUE(b.client.readRandomId(id).ok());
        EXPECT_EQ(bv, (std::array<std::uint16_t, 4>{3950, 3950, 3950, 3950}));
        EXPECT_EQ(off, (std::array<std::int16_t, 4>{25, 26, 27, 28}));
        EXPECT_EQ(mt, 318);
        EXPECT_EQ(id, 4660);
        std::array<std::uint32_t, 4> res{};
        EXPECT_TRUE(b.client.readResistances32(res).ok());
    }
    // A healthy line needs one attempt each, whatever the bursts.
    EXPECT_EQ(b.line.writes().size(), 15u);
}

INSTANTIATE_TEST_SUITE_P(Adapter, Bursts,
                         ::testing::Values(BurstCase{"direct", 0, 500},
                                           BurstCase{"latency16", 16000, 500},
                                           BurstCase{"latency32", 32000, 500},
                                           BurstCase{"latency16late", 16000, 250000}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HealthyLine, KeepsItsSpeed) {
    // After a clean reply nothing is owed: the next request follows t3.5 after its last byte.
    Bench b;
    std::uint16_t v = 0;
    ASSERT_TRUE(b.client.readStation(v).ok());
    const std::int64_t lastByte = b.line.nowUs();
    ASSERT_TRUE(b.client.readRandomId(v).ok());
    EXPECT_EQ(b.line.writeTimesUs()[1] - lastByte, t35Us(LineConfig{}));
}

TEST(HealthyLine, AReplyArrivingByteByByteIsReadInAFewReads) {
    // 13 bytes at 9600, each on its own: the master sleeps what is still on the wire rather than
    // waking for every byte, and still reads the reply the moment its last byte is in.
    Bench b;
    std::array<std::int16_t, 4> off{};
    ASSERT_TRUE(b.client.readOffsets(off).ok());
    EXPECT_EQ(off, (std::array<std::int16_t, 4>{25, 26, 27, 28}));
    EXPECT_LE(b.line.reads(), 4);
    const std::int64_t lastByte = b.line.nowUs();
    std::uint16_t v = 0;
    ASSERT_TRUE(b.client.readRandomId(v).ok());
    EXPECT_EQ(b.line.writeTimesUs()[1] - lastByte, t35Us(LineConfig{}));
}

TEST(HealthyLine, APortJustOpenedIsDrainedFirst) {
    // Bytes still arriving when the port opens (a reply meant for the program before) are read
    // away until the line has been quiet for the drain's time.
    Bench b;
    const std::int64_t t0 = b.line.nowUs();
    b.line.arriveAt(t0 + 20000, appendCrc({0x01, 0x03, 0x02, 0x00, 0x07}));
    std::uint16_t v = 0;
    ASSERT_TRUE(b.client.readStation(v).ok());
    EXPECT_EQ(v, 1);
    EXPECT_EQ(b.line.writeTimesUs()[0], t0 + 20000 + drainQuietUs(LineConfig{}, 16));
}

TEST(HealthyLine, AReplyCutAcrossTheAdaptersTicksIsWaitedForHoweverShortTheTimeout) {
    // A wait of a few milliseconds (the rescue's per setting) ends for the first byte, not for
    // the rest of a reply the adapter hands on at its next tick.
    ScriptedLine line;
    std::string err;
    line.reconfigure({115200, LineParity::None, 1}, err);
    MasterConfig mc;
    mc.timeoutMs = 5;
    mc.retries = 0;
    mc.drain = false;
    Master m(line, mc);
    const Bytes req{0x00, 0x06, 0x01, 0x09, 0xA5, 0xA5};
    const Bytes reply = appendCrc(req);
    for (const std::ptrdiff_t first : {std::ptrdiff_t{1}, std::ptrdiff_t{3}}) {
        line.answer({{1000, Bytes(reply.begin(), reply.begin() + first)},
                     {15000, Bytes(reply.begin() + first, reply.end())}});
        const Result r = m.transact(req);
        EXPECT_TRUE(r.ok()) << first << ": " << r.message();
    }
}

struct LateCase {
    const char* name;
    std::int64_t delayUs;
    int retries;
    bool answered;  // a retry takes an earlier attempt's late reply
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateModule : public ::testing::TestWithParam<LateCase> {};

// A module that answers after the timeout, every time. Within the late window a single attempt
// is safe. Later than the timeout and the late window together only how late the module was
// seen answering covers it (a retry that takes an earlier attempt's reply, a late reply drained
// before the next request: a lone attempt cannot tell a reply from another's late one), so those
// rows have retries; the last is later than all three attempts of a read.
TEST_P(LateModule, NeverGivesOneRequestAnothersReply) {
    Bench b(MasterConfig{.timeoutMs = 300, .retries = GetParam().retries});
    b.module.delayUs = GetParam().delayUs;
    b.module.burstUs = 16000;
    std::array<std::uint16_t, 4> bv{};
    std::array<std::int16_t, 4> off{};
    std::uint16_t st = 0, id = 0;
    std::int16_t mt = 0;
    const Result rb = b.client.readBValues(bv);
    const Result ro = b.client.readOffsets(off);
    const Result rm = b.client.readModuleTemperature(mt);
    const Result ri = b.client.readRandomId(id);
    const Result rs = b.client.readStation(st);
    if (rb.ok()) {
        EXPECT_EQ(bv[0], 3950);
    }
    if (ro.ok()) {
        EXPECT_EQ(off, (std::array<std::int16_t, 4>{25, 26, 27, 28}));
    }
    if (rm.ok()) {
        EXPECT_EQ(mt, 318);
    }
    if (ri.ok()) {
        EXPECT_EQ(id, 4660);
    }
    if (rs.ok()) {
        EXPECT_EQ(st, 1);
    }
    EXPECT_EQ(rb.ok() && ro.ok() && rm.ok() && ri.ok() && rs.ok(), GetParam().answered);
    // A failure once a late reply has come by says so.
    if (!rs.ok()) {
        EXPECT_EQ(rs.outcome, Outcome::Timeout) << rs.message();
        EXPECT_NE(rs.message().find("replies come after the 300 ms timeout"), std::string::npos)
            << rs.message();
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, LateModule,
                         ::testing::Values(LateCase{"by350msOnce", 350000, 0, false},
                                           LateCase{"by350ms", 350000, 2, true},
                                           LateCase{"by700ms", 700000, 2, true},
                                           LateCase{"by1000ms", 1000000, 2, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LateModuleLeaves, ALateReplyIsWaitedOutWhenTheProgramEnds) {
    ScriptedLine line;
    ScriptedModule module;
    module.delayUs = 400000;
    line.responder = [&](const Bytes& w) { return module(w); };
    {
        Master m(line, MasterConfig{.timeoutMs = 300, .retries = 0});
        Tq417Client c(m, 1);
        std::uint16_t id = 0;
        ASSERT_EQ(c.readRandomId(id).outcome, Outcome::Timeout);
    }
    // The next program on the port asks for a reply of the same shape.
    line.responder = nullptr;
    line.answer({{500, appendCrc({0x01, 0x03, 0x02, 0x00, 0x01})}});
    Master next(line, MasterConfig{.timeoutMs = 300, .retries = 0});
    Tq417Client c(next, 1);
    std::uint16_t st = 0;
    ASSERT_TRUE(c.readStation(st).ok());
    EXPECT_EQ(st, 1);
}

TEST(StrayFrames, AreDrainedAndTheRequestRetried) {
    Bench b;
    // Another station's frame comes first, once; then the module answers.
    b.line.responder = nullptr;
    b.line.answer({{500, appendCrc({0x05, 0x03, 0x02, 0x12, 0x34})}});
    b.line.answer({{500, appendCrc({0x01, 0x03, 0x02, 0x11, 0x5C})}});
    std::uint16_t id = 0;
    const Result r = b.client.readRandomId(id);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(id, 4444);
    EXPECT_EQ(r.attempts, 2);

    // When it keeps coming, the error says what came.
    for (int i = 0; i < 3; ++i) b.line.answer({{500, appendCrc({0x05, 0x03, 0x02, 0x12, 0x34})}});
    const Result s = b.client.readRandomId(id);
    EXPECT_EQ(s.outcome, Outcome::WrongReply);
    EXPECT_EQ(s.message(), "a frame that is not our reply (from station 5, not 1): " +
                               GetHEXString(appendCrc({0x05, 0x03, 0x02, 0x12, 0x34})) +
                               " after 3 attempts");
}

TEST(DamagedReplies, TheRetryWaitsForTheRestToPass) {
    // A late reply in 16 ms bursts, damaged: the retry goes out only once the rest has passed
    // and the line has been quiet for the drain's time.
    Bench b(MasterConfig{.timeoutMs = 100, .retries = 1});
    b.line.responder = nullptr;
    const Bytes reply = appendCrc({0x01, 0x03, 0x02, 0x00, 0x01});
    Bytes damaged = reply;
    damaged[4] ^= 0x10;
    b.line.answer({{96000, Bytes(damaged.begin(), damaged.begin() + 3)},
                   {112000, Bytes(damaged.begin() + 3, damaged.end())}});
    b.line.answer({{500, reply}});
    std::uint16_t st = 0;
    ASSERT_TRUE(b.client.readStation(st).ok());
    ASSERT_EQ(b.line.writeTimesUs().size(), 2u);
    const std::int64_t tailAt = b.line.writeTimesUs()[0] + 8334 + 112000;
    EXPECT_GE(b.line.writeTimesUs()[1], tailAt + drainQuietUs(LineConfig{}, 16));
}

TEST(DamagedReplies, OurOwnRequestComingBackPointsAtTheEchoOption) {
    Bench b(MasterConfig{.retries = 0});
    b.line.responder = [](const Bytes& w) { return std::vector<ScriptedLine::Chunk>{{0, w}}; };
    std::uint16_t st = 0;
    const Result r = b.client.readStation(st);
    EXPECT_EQ(r.outcome, Outcome::CrcError);
    EXPECT_NE(r.message().find("--echo"), std::string::npos) << r.message();
}

struct StationCase {
    const char* name;
    std::size_t lost;  // replies lost after the write took effect
    bool takes;        // the module takes the write at all
    bool fromNew;      // it answers the write from its new address
    bool ok;
    std::uint8_t answersAt;
    const char* note;
    std::size_t requests;     // the writes and the reads that look for the module
    std::size_t unheard = 0;  // the first writes the module does not hear
};

class StationWrite : public ::testing::TestWithParam<StationCase> {};

TEST_P(StationWrite, SaysWhereTheModuleAnswersNow) {
    const StationCase& c = GetParam();
    Bench b;
    b.module.loseReplies = c.lost;
    b.module.replyFromNewStation = c.fromNew;
    b.module.deaf = c.unheard;
    if (!c.takes) b.module.station = 9;  // nobody at 1; writes to 1 go unheard
    const Result r = b.client.writeStation(7);
    EXPECT_EQ(r.ok(), c.ok) << r.message();
    EXPECT_EQ(b.client.station(), c.answersAt);
    EXPECT_NE(r.message().find(c.note), std::string::npos) << r.message();
    // A reply that came is taken as it is: nothing is looked for, nothing said lost.
    EXPECT_EQ(b.line.writeTimesUs().size(), c.requests) << r.message();
    if (c.lost == 0) {
        EXPECT_EQ(r.message().find("lost"), std::string::npos) << r.message();
    }
    if (c.ok) {
        std::uint16_t st = 0;
        ASSERT_TRUE(b.client.readStation(st).ok());
        EXPECT_EQ(st, 7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    LostReplies, StationWrite,
    ::testing::Values(
        StationCase{"answered", 0, true, false, true, 7, "", 1},
        StationCase{"answeredFromTheNewAddress", 0, true, true, true, 7, "", 1},
        StationCase{"replyLost", 1, true, false, true, 7, "answers at station 7", 2},
        // Looked for at both addresses, then written again: the retry's reply
        // comes from the new address.
        StationCase{"unheardThenAnsweredFromTheNewAddress", 0, true, true, true, 7, "", 4, 1},
        StationCase{"nobodyThere", 0, false, false, false, 1, "neither at station 1 nor at 7", 9}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StrayFrames, OneBeforeEachReplyIsNotTakenForALateReply) {
    // Another station speaks just before the module, every time: the module's reply came in its
    // time, after the stray frame, and the error must not say replies come after the timeout.
    Bench b;
    b.line.responder = [](const Bytes&) {
        return std::vector<ScriptedLine::Chunk>{{500, appendCrc({0x05, 0x03, 0x02, 0x12, 0x34})},
                                                {5500, appendCrc({0x01, 0x03, 0x02, 0x11, 0x5C})}};
    };
    std::uint16_t id = 0;
    const Result r = b.client.readRandomId(id);
    EXPECT_EQ(r.outcome, Outcome::WrongReply);
    EXPECT_EQ(r.message(), "a frame that is not our reply (from station 5, not 1): " +
                               GetHEXString(appendCrc({0x05, 0x03, 0x02, 0x12, 0x34})) +
                               " after 3 attempts");
}

struct InterruptCase {
    const char* name;
    std::int64_t delayUs;  // how late the module answers
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

// Ctrl-C 100 ms into a read of the B values: the master lets go of the line only once the reply
// it is owed has come and the line has fallen quiet after it, so the next program's read of the
// same shape (the offsets) gets its own reply.
TEST_P(Interrupted, TheReplyOwedIsWaitedOutBeforeTheLineIsLetGo) {
    ScriptedLine line;
    ScriptedModule module;
    module.delayUs = GetParam().delayUs;
    line.responder = [&](const Bytes& w) { return module(w); };
    std::atomic<bool> ctrlC{false};
    std::int64_t sentAt = 0, interruptedAt = 0;
    {
        Master m(line);
        m.setCancelFlag(&ctrlC);
        m.onFrame = [&](FrameDirection d, const Bytes&) {
            if (d != FrameDirection::Sent) return;
            sentAt = line.nowUs();
            line.callAt(sentAt + 100000, [&] { ctrlC = true; });
        };
        Tq417Client c(m, 1);
        std::array<std::uint16_t, 4> bv{};
        EXPECT_EQ(c.readBValues(bv).outcome, Outcome::Cancelled);
        interruptedAt = line.nowUs();
    }
    const LineConfig l;
    const std::int64_t replyEnd =
        sentAt + lineTimeUs(l, 8) + GetParam().delayUs + lineTimeUs(l, 13);
    EXPECT_GE(line.nowUs(), replyEnd + drainQuietUs(l, kDefaultLatencyMs));
    EXPECT_LE(line.nowUs() - interruptedAt, std::int64_t{kInterruptedWaitMs} * 1000);

    Master next(line);
    Tq417Client c(next, 1);
    std::array<std::int16_t, 4> off{};
    const Result r = c.readOffsets(off);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(off, (std::array<std::int16_t, 4>{25, 26, 27, 28}));
}

INSTANTIATE_TEST_SUITE_P(Delays, Interrupted,
                         ::testing::Values(InterruptCase{"by150ms", 150000},
                                           InterruptCase{"by250ms", 250000},
                                           InterruptCase{"by400ms", 400000}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(InterruptedTwice, LetsGoAtOnceAndTheNextMasterWaitsOutWhatIsOwed) {
    ScriptedLine line;
    ScriptedModule module;
    module.delayUs = 400000;
    line.responder = [&](const Bytes& w) { return module(w); };
    std::atomic<bool> ctrlC{false}, again{false};
    std::int64_t sentAt = 0, letGoAt = 0, owedUntil = 0;
    std::vector<OwedReply> owed;
    {
        Master m(line);
        m.setCancelFlag(&ctrlC);
        m.setAbortFlag(&again);
        m.onFrame = [&](FrameDirection d, const Bytes&) {
            if (d != FrameDirection::Sent) return;
            sentAt = line.nowUs();
            line.callAt(sentAt + 100000, [&] { ctrlC = true; });
        };
        Tq417Client c(m, 1);
        std::array<std::uint16_t, 4> bv{};
        EXPECT_EQ(c.readBValues(bv).outcome, Outcome::Cancelled);
        again = true;
        letGoAt = line.nowUs();
        owedUntil = m.owedUntilUs();
        owed = m.stillOwed();
    }
    EXPECT_EQ(line.nowUs(), letGoAt);
    // What it leaves covers the reply still on its way; a master told of it waits it out.
    const LineConfig l;
    EXPECT_GT(owedUntil, sentAt + lineTimeUs(l, 8) + 400000 + lineTimeUs(l, 13));
    Master next(line);
    next.honour(owed, 0);
    Tq417Client c(next, 1);
    std::array<std::int16_t, 4> off{};
    const Result r = c.readOffsets(off);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(off, (std::array<std::int16_t, 4>{25, 26, 27, 28}));
    EXPECT_GE(line.writeTimesUs().back(), owedUntil);
}

TEST(InterruptedTwice, TheWaitForTheReplyOwedIsBounded) {
    // A 3 s timeout: the owed reply could come for 6 s; an interrupted master waits 2 at most.
    ScriptedLine line;
    std::atomic<bool> ctrlC{false};
    std::int64_t interruptedAt = 0;
    {
        Master m(line, MasterConfig{.timeoutMs = 3000});
        m.setCancelFlag(&ctrlC);
        m.onFrame = [&](FrameDirection d, const Bytes&) {
            if (d == FrameDirection::Sent)
                line.callAt(line.nowUs() + 100000, [&] { ctrlC = true; });
        };
        std::vector<std::uint16_t> w;
        EXPECT_EQ(m.readHolding(1, 0x1E, 1, w).outcome, Outcome::Cancelled);
        interruptedAt = line.nowUs();
        m.waitOutOwed();
        EXPECT_EQ(line.nowUs() - interruptedAt, std::int64_t{kInterruptedWaitMs} * 1000);
        EXPECT_GT(m.owedUntilUs(), line.nowUs());  // what the next session is told
    }
}

struct NoiseCase {
    const char* name;
    std::int64_t everyUs;  // a random byte every 0.8..1.2 of this
    bool module;           // a module answers as well
};

void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

class NeverQuiet : public ::testing::TestWithParam<NoiseCase> {};

// A line that never gives t3.5 + 2 x latency of quiet (noise, another master): a request goes out
// once t3.5 has passed; where even that never comes (a byte every 2 ms at 9600, t3.5 is 3.6 ms)
// nothing is sent and the read fails within its timeouts. A noise byte inside a reply is caught
// by the CRC: never a wrong value.
TEST_P(NeverQuiet, EveryReadEndsWithinItsTimeoutsAndNoValueIsWrong) {
    Bench b;
    if (!GetParam().module) b.line.responder = nullptr;
    std::uint32_t r = 12345;
    const std::int64_t t0 = b.line.nowUs();
    for (std::int64_t t = t0; t < t0 + 5'000'000;) {
        r = r * 1103515245u + 12345u;
        b.line.arriveAt(t, Bytes{static_cast<std::uint8_t>(r >> 24)});
        t += GetParam().everyUs * (80 + (r >> 8) % 41) / 100;
    }
    const bool t35Comes = GetParam().everyUs * 8 / 10 > t35Us(LineConfig{});
    const MasterConfig& mc = b.master.config();
    const std::int64_t perRead = (mc.retries + 1) * (2 * std::int64_t{mc.timeoutMs} + 100) * 1000;
    for (int round = 0; round < 2; ++round) {
        std::array<std::uint16_t, 4> bv{};
        std::array<std::int16_t, 4> off{};
        std::int64_t from = b.line.nowUs();
        const Result rb = b.client.readBValues(bv);
        EXPECT_LE(b.line.nowUs() - from, perRead) << rb.message();
        from = b.line.nowUs();
        const Result ro = b.client.readOffsets(off);
        EXPECT_LE(b.line.nowUs() - from, perRead) << ro.message();
        if (rb.ok()) {
            EXPECT_EQ(bv, (std::array<std::uint16_t, 4>{3950, 3950, 3950, 3950}));
        }
        if (ro.ok()) {
            EXPECT_EQ(off, (std::array<std::int16_t, 4>{25, 26, 27, 28}));
        }
        if (!t35Comes) {
            EXPECT_EQ(rb.outcome, Outcome::NeverQuiet);
            EXPECT_EQ(rb.message(),
                      "the line is never quiet (noise, another master, or a wrong rate)");
        }
    }
    EXPECT_EQ(b.line.writes().empty(), !t35Comes);
}

INSTANTIATE_TEST_SUITE_P(Babble, NeverQuiet,
                         ::testing::Values(NoiseCase{"every25msAndAModule", 25000, true},
                                           NoiseCase{"every25msNobody", 25000, false},
                                           NoiseCase{"every2msAndAModule", 2000, true},
                                           NoiseCase{"every2msNobody", 2000, false}),
                         [](const auto& row) { return std::string(row.param.name); });

struct VaryingCase {
    const char* name;
    bool exception;  // the first read is refused, late
};

void PrintTo(const VaryingCase& c, std::ostream* os) { *os << c.name; }

class VaryingDelays : public ::testing::TestWithParam<VaryingCase> {};

// Replies 350 ms, then 680 ms after their requests. The first read's retry takes its first
// attempt's late reply; the retry's own comes 680 ms after it, later than the late window (as
// long again as the 300 ms timeout) but inside twice the slowest reply seen. The next read of the
// same shape, in this program or the next, must not take it. A late exception shows the module's
// delay as a late reply does.
TEST_P(VaryingDelays, TheSlowestReplySeenWithAMarginIsWaitedOut) {
    for (const bool nextProgram : {false, true}) {
        SCOPED_TRACE(nextProgram ? "in the next program" : "in the same program");
        ScriptedLine line;
        ScriptedModule module;
        module.delaysUs = {350000, 680000};
        module.clock = &line;
        if (GetParam().exception) module.refused = reg::kBValue;
        line.responder = [&](const Bytes& w) { return module(w); };
        auto first = std::make_unique<Master>(line);
        {
            Tq417Client c(*first, 1);
            std::array<std::uint16_t, 4> bv{};
            const Result rb = c.readBValues(bv);
            EXPECT_EQ(rb.outcome, GetParam().exception ? Outcome::Exception : Outcome::Reply)
                << rb.message();
        }
        std::unique_ptr<Master> next;
        if (nextProgram) {
            first.reset();
            next = std::make_unique<Master>(line);
        }
        Tq417Client c(next ? *next : *first, 1);
        std::array<std::int16_t, 4> off{};
        const Result ro = c.readOffsets(off);
        ASSERT_TRUE(ro.ok()) << ro.message();
        EXPECT_EQ(off, (std::array<std::int16_t, 4>{25, 26, 27, 28}));
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, VaryingDelays,
                         ::testing::Values(VaryingCase{"lateReplies", false},
                                           VaryingCase{"lateException", true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tq
