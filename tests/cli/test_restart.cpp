// Restart and find again on a scripted line with a simulated clock.
#include <gmock/gmock.h>

#include "modbus/scripted_line.h"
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
            if (a == 0x1E) return {{100, AppendCRC({1, 3, 2, 0, 7})}};
            if (a == 0x08) return {{100, AppendCRC({1, 3, 4, 0, 0, 0, 2})}};
            if (a == 0x1F) return {{100, AppendCRC({1, 3, 2, 0, 6})}};
            return {};
        }
        if (line.config() == LineConfig{19200, LineParity::Even, 1} && req[0] == 7)
            return {{100, AppendCRC({7, 3, 2, 0, 7})}};
        return {};
    };
    Master m(line);
    Tq417Client c(m, 1);
    const FindAgain f = RestartAndFind(c);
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
        if (a == 0x1E) return {{100, AppendCRC({1, 3, 2, 0, 7})}};
        if (a == 0x08) return {{100, AppendCRC({1, 3, 4, 0, 0, 0, 2})}};
        if (a == 0x1F) return {{100, AppendCRC({1, 3, 2, 0, 6})}};
        return {};
    };
    Master m(line);
    Tq417Client c(m, 1);
    const FindAgain f = RestartAndFind(c);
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
                if (a == 0x1E) return {{100, AppendCRC({1, 3, 2, 0, station})}};
                if (a == 0x08) return {{100, AppendCRC({1, 3, 4, 0, 0, 0, 2})}};
                if (a == 0x1F) return {{100, AppendCRC({1, 3, 2, 0, 6})}};
                return {};
            }
            if (line.nowUs() - restartAt < bootUs) return {};
            if (line.config() == LineConfig{19200, LineParity::Even, 1} && req[0] == station)
                return {{100, AppendCRC({station, 3, 2, 0, station})}};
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
        const FindAgain f = RestartAndFind(c, 3000);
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
        const FindAgain f = RestartAndFind(c, 3000);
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
        const FindAgain f = RestartAndFind(c);
        EXPECT_FALSE(f.restarted) << int{held};
        EXPECT_FALSE(f.found) << int{held};
        EXPECT_THAT(f.error, ::testing::HasSubstr("holds station " + std::to_string(held)));
        EXPECT_EQ(restartAt, -1) << "restart sent to a module at station " << int{held};
    }
}

}  // namespace
}  // namespace tq
