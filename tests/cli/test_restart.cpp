// Restart and find again on a scripted line with a simulated clock.
#include <gmock/gmock.h>

#include <map>

#include "modbus/scripted_line.h"
#include "procedures/apply.h"
#include "procedures/restart.h"

namespace tq {
namespace {

TEST(RestartAndFind, FollowsTheHeldSettings) {
    ScriptedLine line;
    // Holds 19200 8E1 station 7; answers there after the restart.
    bool restarted = false;
    line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
        const std::uint16_t a = static_cast<std::uint16_t>(req[2] << 8 | req[3]);
        if (!restarted) {
            if (req[1] == 0x06 && a == 0x25) {
                restarted = true;
                return {{100, req}};
            }
            if (a == 0x1E) return {{100, appendCrc({1, 3, 2, 0, 7})}};
            if (a == 0x08) return {{100, appendCrc({1, 3, 4, 0, 0, 0, 2})}};
            if (a == 0x1F) return {{100, appendCrc({1, 3, 2, 0, 6})}};
            return {};
        }
        if (line.config() == LineConfig{19200, LineParity::Even, 1} && req[0] == 7)
            return {{100, appendCrc({7, 3, 2, 0, 7})}};
        return {};
    };
    Master m(line);
    Tq417Client c(m, 1);
    const FindAgain f = restartAndFind(c);
    EXPECT_TRUE(f.found) << f.error;
    EXPECT_EQ(f.line, (LineConfig{19200, LineParity::Even, 1}));
    EXPECT_EQ(f.station, 7);
    EXPECT_EQ(c.station(), 7);
}

// The port goes away just as the module took the restart: the line cannot be set for it, and
// that is a lost port, not a module that does not answer.
TEST(RestartAndFind, APortThatCannotBeSetAfterTheRestartIsLost) {
    ScriptedLine line;
    line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
        const std::uint16_t a = static_cast<std::uint16_t>(req[2] << 8 | req[3]);
        if (req[1] == 0x06 && a == 0x25) {
            line.refuseSettings();
            return {{100, req}};
        }
        if (a == 0x1E) return {{100, appendCrc({1, 3, 2, 0, 7})}};
        if (a == 0x08) return {{100, appendCrc({1, 3, 4, 0, 0, 0, 2})}};
        if (a == 0x1F) return {{100, appendCrc({1, 3, 2, 0, 6})}};
        return {};
    };
    Master m(line);
    Tq417Client c(m, 1);
    const FindAgain f = restartAndFind(c);
    EXPECT_TRUE(f.restarted);
    EXPECT_FALSE(f.found);
    EXPECT_EQ(f.last.outcome, Outcome::LineLost) << f.last.message();
    EXPECT_THAT(f.error, ::testing::HasSubstr("the port is gone"));
}

// A module holding 19200 8E1 and `station`, which answers at its new settings only once it has
// booted, `bootUs` after the restart (requests sent before then go unheard).
std::function<std::vector<ScriptedLine::Chunk>(const Bytes&)> restartingModule(
    ScriptedLine& line, std::uint8_t station, std::int64_t bootUs, std::int64_t& restartAt) {
    restartAt = -1;
    return
        [&line, station, bootUs, &restartAt](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
            const std::uint16_t a = static_cast<std::uint16_t>(req[2] << 8 | req[3]);
            if (restartAt < 0) {
                if (req[1] == 0x06 && a == 0x25) {
                    restartAt = line.nowUs();
                    return {{100, req}};
                }
                if (a == 0x1E) return {{100, appendCrc({1, 3, 2, 0, station})}};
                if (a == 0x08) return {{100, appendCrc({1, 3, 4, 0, 0, 0, 2})}};
                if (a == 0x1F) return {{100, appendCrc({1, 3, 2, 0, 6})}};
                return {};
            }
            if (line.nowUs() - restartAt < bootUs) return {};
            if (line.config() == LineConfig{19200, LineParity::Even, 1} && req[0] == station)
                return {{100, appendCrc({station, 3, 2, 0, station})}};
            return {};
        };
}

// Each ask waits one timeout (300 ms); a module that takes a second to boot is found by asking
// again, and one that never answers is given up on when the time is up, not before.
TEST(RestartAndFind, AsksAgainUntilItsTimeIsUp) {
    {
        ScriptedLine line;
        std::int64_t restartAt = 0;
        line.responder = restartingModule(line, 7, 1000000, restartAt);
        Master m(line);
        Tq417Client c(m, 1);
        const FindAgain f = restartAndFind(c, 3000);
        EXPECT_TRUE(f.found) << f.error;
        EXPECT_EQ(f.station, 7);
        EXPECT_LT(line.nowUs() - restartAt, 2000000);
    }
    {
        ScriptedLine line;
        std::int64_t restartAt = 0;
        line.responder = restartingModule(line, 7, 100000000, restartAt);
        Master m(line);
        Tq417Client c(m, 1);
        const FindAgain f = restartAndFind(c, 3000);
        EXPECT_TRUE(f.restarted);
        EXPECT_FALSE(f.found);
        EXPECT_THAT(f.error, ::testing::HasSubstr("no answer at 19200 8E1 station 7"));
        EXPECT_GE(line.nowUs() - restartAt, 3000000);
        EXPECT_LT(line.nowUs() - restartAt, 4000000);
        EXPECT_GT(line.writes().size(), 3u + 1u + 5u);  // reads, restart, then asks
    }
}

// A station no request can reach (0 is the general address) is not restarted into.
TEST(RestartAndFind, RefusesAModuleHoldingAStationOutside1To247) {
    for (const std::uint8_t held : {std::uint8_t{0}, std::uint8_t{248}, std::uint8_t{255}}) {
        ScriptedLine line;
        std::int64_t restartAt = 0;
        line.responder = restartingModule(line, held, 0, restartAt);
        Master m(line);
        Tq417Client c(m, 1);
        const FindAgain f = restartAndFind(c);
        EXPECT_FALSE(f.restarted) << int{held};
        EXPECT_FALSE(f.found) << int{held};
        EXPECT_THAT(f.error, ::testing::HasSubstr("holds station " + std::to_string(held)));
        EXPECT_EQ(restartAt, -1) << "restart sent to a module at station " << int{held};
    }
}

// A module at station 1 that holds its registers, echoes writes, and after a restart stays
// silent for good (it never comes back at the settings it took).
struct GoneAfterRestart {
    std::map<std::uint16_t, std::uint16_t> held{{0x1E, 1}, {0x1F, 3}, {0x21, 42}};
    bool restarted = false;
    std::vector<ScriptedLine::Chunk> operator()(const Bytes& req) {
        if (restarted || req[0] != 1) return {};
        const auto at = static_cast<std::uint16_t>(req[2] << 8 | req[3]);
        const auto word = static_cast<std::uint16_t>(req[4] << 8 | req[5]);
        if (req[1] == 0x06) {
            if (at == 0x25) restarted = true;
            else held[at] = word;
            return {{100, req}};
        }
        if (req[1] == 0x10) {
            for (std::size_t i = 0; i < word; ++i)
                held[static_cast<std::uint16_t>(at + i)] =
                    static_cast<std::uint16_t>(req[7 + 2 * i] << 8 | req[8 + 2 * i]);
            return {{100, appendCrc(Bytes(req.begin(), req.begin() + 6))}};
        }
        Bytes reply{1, 0x03, static_cast<std::uint8_t>(2 * word)};
        for (std::uint16_t i = 0; i < word; ++i) {
            const std::uint16_t v = held[static_cast<std::uint16_t>(at + i)];
            reply.push_back(static_cast<std::uint8_t>(v >> 8));
            reply.push_back(static_cast<std::uint8_t>(v));
        }
        return {{100, appendCrc(reply)}};
    }
};

// The line written and echoed is what the restart goes by, without reading it again; a module
// not found there afterwards fails the apply with that said, its restart never taken as done.
TEST(RestartAndFind, AnApplyWhoseModuleIsNotFoundAfterTheRestartSaysSo) {
    ScriptedLine line;
    GoneAfterRestart module;
    line.responder = [&](const Bytes& req) { return module(req); };
    Master m(line);
    Tq417Client c(m, 1);
    Profile p;
    p.baudCode = 5;
    p.parityCode = 2;
    const ApplyResult a = apply(c, p, nullptr);
    EXPECT_TRUE(a.restarted);
    EXPECT_FALSE(a.pass);
    EXPECT_FALSE(a.haveAfter);
    EXPECT_THAT(a.error,
                ::testing::HasSubstr("after the restart: no answer at 9600 8E1 station 1"));
    EXPECT_EQ(a.failure.outcome, Outcome::Timeout);
    // The read of what it held, the two writes, then the restart: nothing read in between.
    ASSERT_GE(line.writes().size(), 10u);
    EXPECT_EQ(line.writes()[6], appendCrc({1, 0x06, 0x00, 0x1F, 0x00, 0x05}));
    EXPECT_EQ(line.writes()[7], appendCrc({1, 0x06, 0x00, 0x09, 0x00, 0x02}));
    EXPECT_EQ(line.writes()[8], appendCrc({1, 0x06, 0x00, 0x25, 0x5A, 0x5A}));
}

}  // namespace
}  // namespace tq
