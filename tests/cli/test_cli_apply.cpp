// A profile applied to the virtual module: what differs is written, a line change restarts and
// finds the module again, and the report row says what the module holds.
#include <gmock/gmock.h>

#include "cli_fixture.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

TEST(CliApply, ReportRowMatchesWhatTheModuleHolds) {
    SimProcess sim(TQ417_SIM_PATH, {"--id", "777"});
    TempDir dir;
    const auto profile = (dir.path() / "p.json").string();
    const auto report = (dir.path() / "report.csv").string();
    std::ofstream(profile) << R"({"b": [3900, 3950, 4000, 4050], "offset": [0.25, -0.5, 0, 1],)"
                           << R"( "line": {"baud": 19200, "parity": "none", "stop": 1}})";
    std::ofstream(report) << "keep,this,row\n";
    auto r = cli({"--port", sim.link(), "apply", profile, "--report", report});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("module 777"));
    EXPECT_THAT(r.output, HasSubstr("pass"));

    std::ifstream in(report);
    std::string first, header, row, extra;
    std::getline(in, first);
    std::getline(in, row);
    EXPECT_EQ(first, "keep,this,row");  // rows already there are kept; no second header
    EXPECT_FALSE(std::getline(in, extra));
    const auto cells = splitCsv(row);
    ASSERT_EQ(cells.size(), 3u + 24u + 2u + 9u) << row;
    EXPECT_EQ(cells[1], sim.link());
    EXPECT_EQ(cells[2], "777");
    // b1 before/after, ..., then offsets, station, baud, parity, stop.
    EXPECT_EQ(cells[3], "3950");
    EXPECT_EQ(cells[4], "3900");
    EXPECT_EQ(cells[10], "4050");
    EXPECT_EQ(cells[12], "0.25");
    EXPECT_EQ(cells[14], "-0.50");
    EXPECT_EQ(cells[20], "1");  // station after
    EXPECT_EQ(cells[21], "9600");
    EXPECT_EQ(cells[22], "19200");
    EXPECT_EQ(cells[27], "pass");
    EXPECT_EQ(cells[29], "");  // no accuracy check in this profile

    // What the module holds, read on its own.
    r = cli({"--port", sim.link(), "--baud", "19200", "--format", "csv", "read", "b", "offset",
             "line"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("\n3900,3950,4000,4050,0.25,-0.50,0.00,1.00,19200,none,1\n"));
}

TEST(CliApply, NewReportGetsAHeaderAndAnUnchangedProfileWritesNothing) {
    SimProcess sim(TQ417_SIM_PATH, {"--id", "5", "--verbose"});
    TempDir dir;
    const auto profile = (dir.path() / "p.json").string();
    const auto report = (dir.path() / "r.csv").string();
    std::ofstream(profile) << R"({"b": [3950, 3950, 3950, 3950], "station": 1})";
    auto r = cli({"--port", sim.link(), "--verbose", "apply", profile, "--report", report});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::Not(HasSubstr(" tx 01 10 ")));
    EXPECT_THAT(r.output, ::testing::Not(HasSubstr(" tx 01 06 ")));
    std::ifstream in(report);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header.substr(0, 40), "time,port,id,b1_before,b1_after,b2_befor");
    EXPECT_THAT(header, HasSubstr(",stop_before,stop_after,result,version,check,check1_mean,"
                                  "check1_result,check2_mean"));
    EXPECT_THAT(header, ::testing::EndsWith(",check4_mean,check4_result"));
}

TEST(CliApply, AStationChangeRestartsAndFindsTheModuleAtItsNewAddress) {
    SimProcess sim(TQ417_SIM_PATH, {"--station", "3"});
    TempDir dir;
    const auto profile = (dir.path() / "p.json").string();
    std::ofstream(profile) << R"({"station": 9})";
    auto r = cli({"--port", sim.link(), "--station", "3", "--verbose", "apply", profile});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("restarting the module"));
    EXPECT_THAT(r.output, HasSubstr("pass"));
    r = cli({"--port", sim.link(), "--station", "9", "read", "station"});
    EXPECT_EQ(r.output, "station = 9\n");
}

// Every field and a check of 10 samples: what the module holds is read once before and once
// after, each field written once, and nothing it has just echoed is asked for again.
TEST(CliApply, AWholeProfileAsksNothingTwice) {
    SimProcess sim(TQ417_SIM_PATH, {"--no-drift"});
    TempDir dir;
    const auto profile = (dir.path() / "p.json").string();
    std::ofstream(profile) << R"({"b": [3900, 3950, 4000, 4050], "offset": [0.25, -0.5, 0, 1],)"
                           << R"( "station": 9, "line": {"baud": 19200, "parity": "even"},)"
                           << R"( "check": {"reference": 25, "tolerance": 5, "samples": 10}})";
    const auto r = cli({"--port", sim.link(), "--verbose", "apply", profile});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::size_t sent = 0;
    for (std::size_t at = r.output.find(" tx "); at != std::string::npos;
         at = r.output.find(" tx ", at + 1))
        ++sent;
    // 6 reads before, 5 writes, the restart and one ask at the new settings, 5 reads after
    // (the station just heard is not read again), 10 samples.
    EXPECT_LE(sent, 28u) << r.output;
    EXPECT_THAT(r.output, HasSubstr("pass"));
}

// The module without drift reads 25.00, 25.03, 24.87 and 23.62 degC on its four channels.
TEST(CliApply, AccuracyCheckJudgesEachChannelsMeanAndAFailedOneExitsSeven) {
    SimProcess sim(TQ417_SIM_PATH, {"--no-drift"});
    TempDir dir;
    const auto report = (dir.path() / "r.csv").string();
    auto profile = [&](const std::string& name, const std::string& text) {
        const auto path = (dir.path() / name).string();
        std::ofstream(path) << text;
        return path;
    };
    auto r = cli({"--port", sim.link(), "apply",
                  profile("a.json", R"({"check": {"reference": 25.00, "tolerance": 0.2,)"
                                    R"( "samples": 3}})"),
                  "--report", report});
    EXPECT_EQ(r.exitCode, 7) << r.output;
    EXPECT_THAT(r.output,
                HasSubstr("accuracy check failed: CH4 23.62 degC (reference 25.00 +- 0.20"));
    EXPECT_THAT(r.output, HasSubstr("CH1 25.00 pass CH2 25.03 pass CH3 24.87 pass CH4 23.62 fail"));

    // 25.03 lies exactly 0.2 from 25.23: inside. The offset moves CH4 by 1.38 degC.
    r = cli({"--port", sim.link(), "apply",
             profile("b.json", R"({"offset": [0, 0, 0, 1.61], "check": {"reference": 25.23,)"
                               R"( "tolerance": 0.2, "samples": 2}})"),
             "--report", report});
    EXPECT_EQ(r.exitCode, 7) << r.output;
    EXPECT_THAT(r.output, HasSubstr("CH1 25.00 fail CH2 25.03 pass CH3 24.87 fail CH4 25.23 pass"));

    r = cli({"--port", sim.link(), "apply",
             profile("c.json", R"({"offset": [0, -0.03, 0.13, 1.38], "check": {"reference": 25,)"
                               R"( "tolerance": 0.01, "samples": 10}})"),
             "--report", report});
    EXPECT_EQ(r.exitCode, 0) << r.output;

    std::ifstream in(report);
    std::string header, first, second, third;
    std::getline(in, header);
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    const auto a = splitCsv(first), c = splitCsv(third);
    ASSERT_EQ(a.size(), 38u) << first;
    EXPECT_EQ(a[27], "fail");
    const std::vector<std::string> checkA(a.begin() + 29, a.end());
    EXPECT_EQ(checkA, (std::vector<std::string>{"fail", "25.00", "pass", "25.03", "pass", "24.87",
                                                "pass", "23.62", "fail"}));
    const std::vector<std::string> checkC(c.begin() + 29, c.end());
    EXPECT_EQ(checkC, (std::vector<std::string>{"pass", "25.00", "pass", "25.00", "pass", "25.00",
                                                "pass", "25.00", "pass"}));
    EXPECT_EQ(c[27], "pass");
}

TEST(CliApply, AnOpenSensorFailsTheCheckWithNoReading) {
    SimProcess sim(TQ417_SIM_PATH, {"--no-drift", "--open-channel", "2"});
    TempDir dir;
    const auto profile = (dir.path() / "p.json").string();
    std::ofstream(profile) << R"({"check": {"reference": 25, "tolerance": 2, "samples": 2}})";
    const auto r = cli({"--port", sim.link(), "apply", profile});
    EXPECT_EQ(r.exitCode, 7) << r.output;
    EXPECT_THAT(r.output, HasSubstr("failed: CH2 no reading"));
}

// A module takes new line settings at its next restart: a profile that changes only the parity
// or only the stop bits restarts it too, and finds it at the new settings.
TEST(CliApply, AParityOrStopChangeAloneRestartsTheModule) {
    struct Case {
        const char* line;
        std::vector<std::string> readAt;  // options that reach the module afterwards
        const char* holds;                // read line, as csv
    };
    const Case cases[] = {
        {R"({"parity": "even"})", {"--parity", "even"}, "9600,even,1"},
        {R"({"stop": 2})", {"--stop", "2"}, "9600,none,2"},
    };
    for (const auto& c : cases) {
        SimProcess sim(TQ417_SIM_PATH, {});
        TempDir dir;
        const auto profile = (dir.path() / "p.json").string();
        std::ofstream(profile) << R"({"line": )" << c.line << "}";
        auto r = cli({"--port", sim.link(), "--verbose", "apply", profile});
        ASSERT_EQ(r.exitCode, 0) << c.line << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr("restarting the module")) << c.line;
        EXPECT_THAT(r.output, HasSubstr("pass")) << c.line;
        std::vector<std::string> read{"--port", sim.link()};
        read.insert(read.end(), c.readAt.begin(), c.readAt.end());
        read.insert(read.end(), {"--format", "csv", "read", "line"});
        r = cli(read);
        ASSERT_EQ(r.exitCode, 0) << c.line << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(std::string("\n") + c.holds + "\n")) << c.line;
    }
}

// A script numbers modules: --new-station is the station the module gets, --station the one it
// answers at now.
TEST(CliApply, NewStationOverridesTheProfiles) {
    SimProcess sim(TQ417_SIM_PATH, {"--station", "3"});
    TempDir dir;
    const auto profile = (dir.path() / "p.json").string();
    std::ofstream(profile) << R"({"station": 9, "b": [3900, 3900, 3900, 3900]})";
    auto r = cli({"--port", sim.link(), "--station", "3", "apply", profile, "--new-station", "12"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = cli({"--port", sim.link(), "--station", "12", "read", "station"});
    EXPECT_EQ(r.output, "station = 12\n");
    r = cli({"--port", sim.link(), "apply", profile, "--new-station", "248"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.output, HasSubstr("--new-station \"248\""));
}

// A port name a spreadsheet would run as a formula lands in the report as text.
TEST(CliApply, ReportFieldsAreNeverFormulas) {
    SimProcess sim(TQ417_SIM_PATH, {});
    TempDir dir;
    const std::string name = "=HYPERLINK(\"x\",\"y\")";
    std::filesystem::create_symlink(sim.link(), dir.path() / name);
    const auto profile = (dir.path() / "p.json").string();
    std::ofstream(profile) << "{}";
    const auto r = runProgram({"/bin/sh", "-c",
                               "cd '" + dir.path().string() + "' && '" TQ417_CLI_PATH "' --port '" +
                                   name + "' apply p.json --report r.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::ifstream in(dir.path() / "r.csv");
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_THAT(row, HasSubstr(",\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",")) << row;
}

// Killed in the middle of writing, the tool leaves a row that says the module was touched and
// what it confirmed; a run that fails shows what was written and read back.
TEST(CliApply, TheReportShowsAModuleWasTouchedWhenTheToolIsKilled) {
    SimProcess sim(TQ417_SIM_PATH, {"--id", "4711", "--delay", "150"});
    TempDir dir;
    const auto profile = (dir.path() / "p.json").string();
    const auto report = (dir.path() / "r.csv").string();
    std::ofstream(profile) << R"({"b": [3901, 3902, 3903, 3904], "offset": [1, 1, 1, 1]})";
    Background apply(
        {"--port", sim.link(), "--timeout", "1000", "apply", profile, "--report", report});
    auto rowNow = [&] {
        std::ifstream in(report);
        std::string header, row;
        std::getline(in, header);
        std::getline(in, row);
        return row;
    };
    // Killed once the B values are confirmed, while the offsets are on their way.
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto seen = splitCsv(rowNow());
        if (seen.size() > 4 && seen[4] == "3901") break;
        ASSERT_LT(std::chrono::steady_clock::now(), end) << rowNow();
        std::this_thread::sleep_for(5ms);
    }
    kill(apply.pid(), SIGKILL);
    apply.wait(5s);
    const auto cells = splitCsv(rowNow());
    ASSERT_GE(cells.size(), 29u) << rowNow();
    EXPECT_EQ(cells[2], "4711");
    EXPECT_EQ(cells[3], "3950");  // b1 before
    EXPECT_EQ(cells[4], "3901");  // b1 as the module confirmed it
    EXPECT_EQ(cells[27], "incomplete");
    const auto r = cli({"--port", sim.link(), "--timeout", "1000", "--format", "csv", "read", "b"});
    EXPECT_THAT(r.output, HasSubstr("\n3901,3902,3903,3904\n"));
}

}  // namespace
}  // namespace tq::test
