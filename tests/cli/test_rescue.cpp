// The rescue on a scripted line with a simulated clock: its round, the slot a confirmation is
// heard in, and its deadline.
#include <gmock/gmock.h>

#include "modbus/scripted_line.h"
#include "procedures/rescue.h"

namespace tq {
namespace {

TEST(Rescue, ARoundCoversEverySettingWellInsideThePowerUpWindow) {
    const auto settings = rescueSettings();
    EXPECT_EQ(settings.size(), 8u * 3u * 2u);
    // On a real line at the slowest rates; the module listens for 2 s after power-up.
    EXPECT_LT(rescueRoundUs(), 1600000);

    // Every request follows t3.5 of silence at its own setting, the first of a round too (it
    // comes after the fastest rate).
    ScriptedLine line;
    std::vector<LineConfig> at;
    line.responder = [&](const Bytes&) {
        at.push_back(line.config());
        return std::vector<ScriptedLine::Chunk>{};
    };
    rescue(line, DeviceKeys{}, 4, nullptr, nullptr);
    ASSERT_GT(at.size(), settings.size() + 2);
    const auto& w = line.writeTimesUs();
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::int64_t quiet = w[i] - (w[i - 1] + lineTimeUs(at[i - 1], 8));
        EXPECT_GE(quiet, t35Us(at[i])) << i << " at " << describe(at[i]);
    }
}

// Each setting listens for t3.5, one character and the module's turnaround after its request;
// a confirmation that starts at the very end of that is heard in its own slot, in the round it
// answers, and named as that setting (the master counts in whole milliseconds, so the wait is
// rounded up, never down).
TEST(Rescue, AConfirmationAtTheEndOfItsWaitIsHeardInItsOwnSlot) {
    for (const LineConfig& at : rescueSettings()) {
        ScriptedLine line;
        bool reset = false;
        line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
            if (!reset && line.config() == at && req[1] == 0x06) {
                reset = true;
                return {{t35Us(at) + lineTimeUs(at, 1) + 2000, req}};
            }
            if (reset && line.config() == LineConfig{} && req[0] == 1 && req[1] == 0x03)
                return {{500, appendCrc({0x01, 0x03, 0x02, 0x00, 0x01})}};
            return {};
        };
        // No adapter latency: the scripted line has none.
        const RescueResult r = rescue(line, DeviceKeys{}, 30, nullptr, nullptr, false, {}, 0);
        EXPECT_TRUE(r.confirmed) << describe(at) << ": " << r.error;
        EXPECT_EQ(r.heardAt, at) << describe(at) << " heard at "
                                 << (r.heardAt ? describe(*r.heardAt) : "none of one setting");
        EXPECT_EQ(r.rounds, 1) << describe(at);
    }
}

TEST(Rescue, StopsAtTheEchoThenConfirmsAtHome) {
    ScriptedLine line;
    const LineConfig at{38400, LineParity::Odd, 2};
    bool reset = false;
    line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
        const Bytes pdu(req.begin(), req.end() - 2);
        if (!reset && line.config() == at && req[1] == 0x06) {
            reset = true;
            return {{500, req}};  // the echo of the reset
        }
        if (reset && line.config() == LineConfig{} && req[0] == 1 && req[1] == 0x03)
            return {{500, appendCrc({0x01, 0x03, 0x02, 0x00, 0x01})}};
        return {};
    };
    // No adapter between: the confirmation can only answer its own slot.
    const RescueResult r = rescue(line, DeviceKeys{}, 30, nullptr, nullptr, false, {}, 0);
    EXPECT_TRUE(r.echoed);
    EXPECT_TRUE(r.confirmed) << r.error;
    EXPECT_EQ(r.heardAt, at);
    EXPECT_EQ(r.rounds, 1);
    EXPECT_EQ(GetHEXString(line.writes().front()).substr(0, 17), "00 06 01 09 A5 A5");
}

TEST(Rescue, OnATwoWireAdapterItsOwnRequestIsNoConfirmation) {
    ScriptedLine line;
    const LineConfig at{19200, LineParity::Even, 1};
    line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
        std::vector<ScriptedLine::Chunk> c{{0, req}};  // the adapter hears every request
        if (line.config() == at || (line.config() == LineConfig{} && req[1] == 0x03))
            c.push_back({3000, req[1] == 0x06 ? req : appendCrc({1, 3, 2, 0, 1})});
        return c;
    };
    const RescueResult r = rescue(line, DeviceKeys{}, 30, nullptr, nullptr, true, {}, 0);
    EXPECT_TRUE(r.confirmed) << r.error;
    EXPECT_EQ(r.heardAt, at);
}

// Behind an adapter the confirmation is handed on late, in a later setting's slot: the rescue
// names the settings it can answer, the module's among them, never only the slot it landed in.
TEST(Rescue, ALateConfirmationNamesEverySettingItCanAnswer) {
    struct Case {
        LineConfig at;
        std::int64_t lateUs;  // after the request: past its own slot, into the next
        int latencyMs;
    };
    for (const Case& c : {Case{{1200, LineParity::None, 2}, 73000, 32},
                          Case{{9600, LineParity::Even, 1}, 14000, 16}}) {
        ScriptedLine line;
        bool reset = false;
        line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
            if (!reset && line.config() == c.at && req[1] == 0x06) {
                reset = true;
                return {{c.lateUs, req}};
            }
            if (reset && line.config() == LineConfig{} && req[0] == 1 && req[1] == 0x03)
                return {{500, appendCrc({0x01, 0x03, 0x02, 0x00, 0x01})}};
            return {};
        };
        const RescueResult r =
            rescue(line, DeviceKeys{}, 30, nullptr, nullptr, false, {}, c.latencyMs);
        ASSERT_TRUE(r.confirmed) << r.error;
        EXPECT_FALSE(r.heardAt) << describe(*r.heardAt);
        EXPECT_THAT(r.heardAtOneOf, ::testing::Contains(c.at)) << describe(c.at);
        EXPECT_GE(r.heardAtOneOf.size(), 2u) << describe(c.at);
    }
}

// A confirmation that comes in two pieces: a USB adapter's timer tick fell inside it (the rest
// follows one period later, and a little more on a busy host), or the module paused inside it
// for longer than any slot waits. The module has obeyed it either way, so the rescue must not
// sweep on past it. At this rate the slots before are too many to tell which one it answered;
// whatever is named holds the module's setting.
TEST(Rescue, AConfirmationInTwoPiecesIsHeardWhole) {
    const LineConfig at{115200, LineParity::Even, 1};
    struct Case {
        int latencyMs;
        std::int64_t restAfterUs;  // after its first piece
    };
    for (const Case& c : {Case{32, 34000}, Case{16, 100000}}) {
        ScriptedLine line;
        bool reset = false;
        line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
            if (!reset && line.config() == at && req[1] == 0x06) {
                reset = true;
                const std::int64_t firstUs = t35Us(at) + lineTimeUs(at, 1);
                return {{firstUs, Bytes(req.begin(), req.begin() + 6)},
                        {firstUs + c.restAfterUs, Bytes(req.begin() + 6, req.end())}};
            }
            if (reset && line.config() == LineConfig{} && req[0] == 1 && req[1] == 0x03)
                return {{500, appendCrc({0x01, 0x03, 0x02, 0x00, 0x01})}};
            return {};
        };
        const RescueResult r =
            rescue(line, DeviceKeys{}, 30, nullptr, nullptr, false, {}, c.latencyMs);
        // It confirms only once: confirmed, the two pieces were taken as one.
        ASSERT_TRUE(r.confirmed) << c.restAfterUs << ": " << r.error;
        EXPECT_FALSE(r.heardAt) << describe(*r.heardAt);
        EXPECT_TRUE(r.heardAtOneOf.empty() ||
                    std::find(r.heardAtOneOf.begin(), r.heardAtOneOf.end(), at) !=
                        r.heardAtOneOf.end())
            << c.restAfterUs << ": " << describe(r.heardAtOneOf.front());
    }
}

// A stray byte (line noise, or a byte that looks like the general address) just before the
// confirmation, and a pause inside the confirmation after each of its bytes in turn: the rest comes
// in a later slot. Wherever it is cut, the pieces are heard as one, and the rescue stops at it.
TEST(Rescue, AConfirmationCutAfterAStrayByteIsHeardWholeAtEverySplit) {
    const LineConfig at{9600, LineParity::Odd, 1};
    for (const std::uint8_t stray : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
        for (std::size_t split = 1; split < 8; ++split) {
            ScriptedLine line;
            bool reset = false;
            line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
                if (!reset && line.config() == at && req[1] == 0x06) {
                    reset = true;
                    Bytes first{stray};
                    first.insert(first.end(), req.begin(),
                                 req.begin() + static_cast<std::ptrdiff_t>(split));
                    const std::int64_t firstUs = t35Us(at) + lineTimeUs(at, 1);
                    return {{firstUs, first},
                            {firstUs + 20000,
                             Bytes(req.begin() + static_cast<std::ptrdiff_t>(split), req.end())}};
                }
                if (reset && line.config() == LineConfig{} && req[0] == 1 && req[1] == 0x03)
                    return {{500, appendCrc({0x01, 0x03, 0x02, 0x00, 0x01})}};
                return {};
            };
            const RescueResult r = rescue(line, DeviceKeys{}, 30, nullptr, nullptr, false, {}, 0);
            const std::string where = "stray " + std::to_string(stray) + " split " +
                                      std::to_string(split) + ": " + r.error;
            EXPECT_TRUE(r.confirmed) << where;
            EXPECT_EQ(r.rounds, 1) << where;
            if (r.heardAt) {
                EXPECT_EQ(*r.heardAt, at) << where << " heard at " << describe(*r.heardAt);
            }
            EXPECT_TRUE(r.heardAtOneOf.empty() ||
                        std::find(r.heardAtOneOf.begin(), r.heardAtOneOf.end(), at) !=
                            r.heardAtOneOf.end())
                << where;
        }
    }
}

// A module that is there but past its power-up window refuses the reset. Powered up again just
// after its slot, it must be asked again within its window, not a round later: on a busy host a
// round outlasts the window. Here the window is shorter than a round, as such a round would be
// against the module's 2 s. Its refusal may come late, in a later setting's slot, behind an
// adapter; and until it is powered up again, the refusal is what is said.
TEST(Rescue, AModuleThatRefusedIsAskedAgainWithinItsNextPowerUpWindow) {
    const LineConfig at{115200, LineParity::Even, 1};
    constexpr std::int64_t kWindowUs = 400000;
    struct Case {
        bool poweredUp;
        std::int64_t answerAfterUs;
        int latencyMs;
    };
    for (const Case& c : {Case{true, 500, 0}, Case{true, 9000, 16}, Case{false, 500, 0}}) {
        ScriptedLine line;
        std::optional<std::int64_t> powerUpUs;
        line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
            if (line.config() == at && req[1] == 0x06) {
                const bool obeys = powerUpUs && line.nowUs() >= *powerUpUs &&
                                   line.nowUs() < *powerUpUs + kWindowUs;
                if (!powerUpUs && c.poweredUp) powerUpUs = line.nowUs() + 50000;
                return {{c.answerAfterUs, obeys ? req : appendCrc({0x00, 0x86, 0x03})}};
            }
            if (line.config() == LineConfig{} && req[0] == 1 && req[1] == 0x03)
                return {{500, appendCrc({0x01, 0x03, 0x02, 0x00, 0x01})}};
            return {};
        };
        std::vector<LineConfig> told;
        const RescueResult r =
            rescue(line, DeviceKeys{}, 5, nullptr, nullptr, false, {}, c.latencyMs,
                   [&](const LineConfig& refused) { told.push_back(refused); });
        if (!c.poweredUp) {
            EXPECT_FALSE(r.echoed);
            EXPECT_THAT(r.error, ::testing::HasSubstr("a module at 115200 8E1 refused it"));
            EXPECT_EQ(told, std::vector<LineConfig>{at}) << "said once, when it refused again";
        } else if (c.latencyMs == 0) {
            EXPECT_TRUE(r.confirmed) << r.error;
            EXPECT_EQ(r.heardAt, at);
        } else {
            EXPECT_TRUE(r.confirmed) << c.answerAfterUs << ": " << r.error;
            EXPECT_TRUE(r.heardAtOneOf.empty() ||
                        std::find(r.heardAtOneOf.begin(), r.heardAtOneOf.end(), at) !=
                            r.heardAtOneOf.end());
        }
    }
}

// A module far slower than any slot: its refusal is traced to settings it cannot hear. Asked
// again, they do not refuse, and are not asked again and again: the sweep, which has the
// module's own setting still to come, keeps its pace.
TEST(Rescue, ARefusalTracedToTheWrongSlotsDoesNotSlowTheSweep) {
    const auto rounds = [](bool refuses) {
        ScriptedLine line;
        line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
            if (refuses && line.config() == LineConfig{115200, LineParity::None, 1} &&
                req[1] == 0x06)
                return {{400000, appendCrc({0x00, 0x86, 0x03})}};
            return {};
        };
        return rescue(line, DeviceKeys{}, 10, nullptr, nullptr, false, {}, 16).rounds;
    };
    EXPECT_GE(rounds(true), rounds(false) - 1);
}

TEST(Rescue, GivesUpAtTheDeadline) {
    ScriptedLine line;
    const std::int64_t t0 = line.nowUs();
    const RescueResult r = rescue(line, DeviceKeys{}, 2, nullptr, nullptr);
    EXPECT_FALSE(r.echoed);
    EXPECT_GE(line.nowUs() - t0, 2000000);
    EXPECT_LT(line.nowUs() - t0, 2100000);
    EXPECT_GE(r.rounds, 2);
}

}  // namespace
}  // namespace tq
