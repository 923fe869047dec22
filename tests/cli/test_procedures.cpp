// The procedures on a scripted line with a simulated clock: the rescue's round, restart and find
// again, watch's grid and summary.
#include <gmock/gmock.h>

#include <clocale>

#include "master/procedures.h"
#include "master/scripted_line.h"

namespace tq {
namespace {

TEST(Rescue, ARoundCoversEverySettingWellInsideThePowerUpWindow) {
    const auto settings = RescueSettings();
    EXPECT_EQ(settings.size(), 8u * 3u * 2u);
    // On a real line at the slowest rates; the module listens for 2 s after power-up.
    EXPECT_LT(RescueRoundUs(), 1600000);

    // Every request follows t3.5 of silence at its own setting, the first of a round too (it
    // comes after the fastest rate).
    ScriptedLine line;
    std::vector<LineConfig> at;
    line.responder = [&](const Bytes&) {
        at.push_back(line.config());
        return std::vector<ScriptedLine::Chunk>{};
    };
    Rescue(line, DeviceKeys{}, 4, nullptr, nullptr);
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
    for (const LineConfig& at : RescueSettings()) {
        ScriptedLine line;
        bool reset = false;
        line.responder = [&](const Bytes& req) -> std::vector<ScriptedLine::Chunk> {
            if (!reset && line.config() == at && req[1] == 0x06) {
                reset = true;
                return {{t35Us(at) + lineTimeUs(at, 1) + 2000, req}};
            }
            if (reset && line.config() == LineConfig{} && req[0] == 1 && req[1] == 0x03)
                return {{500, AppendCRC({0x01, 0x03, 0x02, 0x00, 0x01})}};
            return {};
        };
        // No adapter latency: the scripted line has none.
        const RescueResult r = Rescue(line, DeviceKeys{}, 30, nullptr, nullptr, false, {}, 0);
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
            return {{500, AppendCRC({0x01, 0x03, 0x02, 0x00, 0x01})}};
        return {};
    };
    // No adapter between: the confirmation can only answer its own slot.
    const RescueResult r = Rescue(line, DeviceKeys{}, 30, nullptr, nullptr, false, {}, 0);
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
            c.push_back({3000, req[1] == 0x06 ? req : AppendCRC({1, 3, 2, 0, 1})});
        return c;
    };
    const RescueResult r = Rescue(line, DeviceKeys{}, 30, nullptr, nullptr, true, {}, 0);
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
                return {{500, AppendCRC({0x01, 0x03, 0x02, 0x00, 0x01})}};
            return {};
        };
        const RescueResult r =
            Rescue(line, DeviceKeys{}, 30, nullptr, nullptr, false, {}, c.latencyMs);
        ASSERT_TRUE(r.confirmed) << r.error;
        EXPECT_FALSE(r.heardAt) << describe(*r.heardAt);
        EXPECT_THAT(r.heardAtOneOf, ::testing::Contains(c.at)) << describe(c.at);
        EXPECT_GE(r.heardAtOneOf.size(), 2u) << describe(c.at);
    }
}

TEST(Rescue, GivesUpAtTheDeadline) {
    ScriptedLine line;
    const std::int64_t t0 = line.nowUs();
    const RescueResult r = Rescue(line, DeviceKeys{}, 2, nullptr, nullptr);
    EXPECT_FALSE(r.echoed);
    EXPECT_GE(line.nowUs() - t0, 2000000);
    EXPECT_LT(line.nowUs() - t0, 2100000);
    EXPECT_GE(r.rounds, 2);
}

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

TEST(Watch, FixedGridSummaryAndFailures) {
    ScriptedLine line;
    int n = 0;
    line.responder = [&](const Bytes&) -> std::vector<ScriptedLine::Chunk> {
        if (++n == 2) return {};  // one request goes unanswered
        const std::uint8_t t = static_cast<std::uint8_t>(240 + n);
        return {{1000, AppendCRC({1, 3, 8, 0, t, 0xF8, 0x00, 0, 100, 0xFF, 0x9C})}};
    };
    Master m(line, MasterConfig{.timeoutMs = 100, .retries = 0});
    Tq417Client c(m, 1);
    std::vector<std::int64_t> times;
    int failures = 0;
    const std::int64_t t0 = line.nowUs();
    const WatchSummary s = Watch(
        c, WatchPlan{WatchWhat::Temp, 0.5, 4, std::nullopt},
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

TEST(Watch, DurationEndsThePolls) {
    ScriptedLine line;
    line.responder = [](const Bytes&) -> std::vector<ScriptedLine::Chunk> {
        return {{1000, AppendCRC({1, 3, 8, 0, 250, 0, 250, 0, 250, 0, 250})}};
    };
    Master m(line);
    Tq417Client c(m, 1);
    const WatchSummary s =
        Watch(c, WatchPlan{WatchWhat::Temp, 0.1, std::nullopt, 0.35}, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.requests, 4);  // at 0, 0.1, 0.2 and 0.3 s
    EXPECT_EQ(s.failed, 0);
}

TEST(Report, FieldsWithCommasOrQuotesAreQuotedAndTheirQuotesDoubled) {
    ApplyResult r;
    r.pass = true;
    const std::string row = ReportRow(std::chrono::system_clock::time_point{},
                                      "/dev/serial/by-id/usb-\"FTDI\",port0", r, "1.2 \"beta\"");
    EXPECT_THAT(row, ::testing::HasSubstr(",\"/dev/serial/by-id/usb-\"\"FTDI\"\",port0\","));
    EXPECT_THAT(row, ::testing::HasSubstr(",pass,\"1.2 \"\"beta\"\"\","));
    EXPECT_THAT(ReportRow({}, "COM3", r, "1.2"), ::testing::HasSubstr(",COM3,"));
}

// --duration is wall time: polls back to back, or a grid finer than a transaction, still end
// once the duration has passed (not after as many polls as the grid has slots).
TEST(Watch, DurationIsWallTimeWhateverTheInterval) {
    for (const double interval : {0.0, 0.01}) {
        ScriptedLine line;
        line.responder = [](const Bytes&) -> std::vector<ScriptedLine::Chunk> {
            return {{40000, AppendCRC({1, 3, 8, 0, 250, 0, 250, 0, 250, 0, 250})}};
        };
        Master m(line);
        Tq417Client c(m, 1);
        const std::int64_t t0 = line.nowUs();
        // The count only bounds a run that would not end by its duration.
        const WatchSummary s =
            Watch(c, WatchPlan{WatchWhat::Temp, interval, 1000, 1.0}, nullptr, nullptr, nullptr);
        const std::int64_t took = line.nowUs() - t0;
        EXPECT_GE(took, 1000000) << interval;
        EXPECT_LT(took, 1000000 + 60000) << interval;  // at most one transaction beyond
        EXPECT_GT(s.requests, 15) << interval;
        EXPECT_LT(s.requests, 30) << interval;
    }
}

TEST(Profile, GoodProfiles) {
    auto p = ParseProfile(R"({"b":[3950,3950,3950,4100],"offset":[0.5,-0.5,0,327.67],
                              "station":7,"line":{"baud":19200,"parity":"even","stop":1.5}})");
    ASSERT_TRUE(std::holds_alternative<Profile>(p)) << std::get<std::string>(p);
    const Profile& pr = std::get<Profile>(p);
    EXPECT_EQ((*pr.b)[3], 4100);
    EXPECT_EQ((*pr.offset)[1], -50);
    EXPECT_EQ((*pr.offset)[3], 32767);
    EXPECT_EQ(pr.station, 7);
    EXPECT_EQ(pr.baudCode, 6);
    EXPECT_EQ(pr.parityCode, 2);
    EXPECT_EQ(pr.stopCode, 1);
    EXPECT_FALSE(pr.check);
    const auto c =
        ParseProfile(R"({"check": {"samples": 10, "reference": 25.00, "tolerance": 0.2}})");
    ASSERT_TRUE(std::holds_alternative<Profile>(c)) << std::get<std::string>(c);
    const auto& check = std::get<Profile>(c).check;
    ASSERT_TRUE(check);
    EXPECT_EQ(check->reference, 25.0);
    EXPECT_EQ(check->tolerance, 0.2);
    EXPECT_EQ(check->samples, 10);
    EXPECT_TRUE(std::holds_alternative<Profile>(ParseProfile("{}")));
    EXPECT_TRUE(std::holds_alternative<Profile>(ParseProfile(" {\"line\":{}} \n")));
}

TEST(Profile, NumbersDoNotFollowTheLocale) {
    // A Qt window takes LC_NUMERIC from the desktop; under a decimal comma strtod read 0.25 as 0
    // and 1.5 stop bits as 1, and the batch reported the zeros written as a pass.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const auto p = ParseProfile(R"({"offset":[0.25,1.5,-2.75,0.5],"line":{"stop":1.5}})");
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(std::holds_alternative<Profile>(p)) << std::get<std::string>(p);
    EXPECT_EQ(*std::get<Profile>(p).offset, (std::array<std::int16_t, 4>{25, 150, -275, 50}));
    EXPECT_EQ(std::get<Profile>(p).stopCode, 1);
}

TEST(Report, TextFieldsQuotedAndNeverFormulas) {
    const std::pair<const char*, const char*> rows[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"COM3", "COM3"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+2", "\"'=1+2\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"=HYPERLINK(\"u\")", "\"'=HYPERLINK(\"\"u\"\")\""},
        {"a=b", "a=b"},
    };
    for (const auto& [text, field] : rows) EXPECT_EQ(CsvField(text), field) << text;
}

}  // namespace
}  // namespace tq
