// Every command of tq417-cli against the virtual module over a pty.
#include <gmock/gmock.h>

#include <algorithm>
#include <regex>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "core/codec.h"
#include "tq417_version.h"

namespace tq::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

bool matches(const std::string& text, const std::string& re) {
    return std::regex_match(text, std::regex(re));
}

std::vector<std::string> at(const SimProcess& sim, std::vector<std::string> rest) {
    std::vector<std::string> a{"--port", sim.link()};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

TEST(CliRead, AllInTextJsonAndCsvWithAFaultChannel) {
    SimProcess sim(TQ417_SIM_PATH, {"--station", "3", "--id", "0x1234", "--open-channel", "2"});
    auto r = cli(at(sim, {"--station", "3", "read", "all"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("temp2 = fault\n"));
    EXPECT_THAT(r.output, HasSubstr("station = 3\n"));
    EXPECT_THAT(r.output, HasSubstr("id = 4660\n"));
    EXPECT_THAT(r.output, HasSubstr("parity = none\n"));
    EXPECT_THAT(r.output, HasSubstr("b4 = 3950\n"));

    r = cli(at(sim, {"--station", "3", "--format", "json", "read", "temp", "line", "id"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(matches(r.output, R"(\{"temp":\[[-0-9.]+,null,[-0-9.]+,[-0-9.]+\],)"
                                  R"("line":\{"baud":9600,"parity":"none","stop":1\},"id":4660,)"
                                  R"("faults":\[2\]\}\n)"));

    r = cli(at(sim, {"--station", "3", "--format", "csv", "read", "temp", "station"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(
        matches(r.output, "temp1,temp2,temp3,temp4,station\n[-0-9.]+,,[-0-9.]+,[-0-9.]+,3\n"));
}

// A whole reading keeps its decimals: 25.0 at 0.1 degC, 25.00 at 0.01 degC and for an offset.
TEST(CliRead, TemperaturesAndOffsetsKeepTheirDecimals) {
    SimProcess sim(TQ417_SIM_PATH, {"--no-drift"});
    auto r = cli(at(sim, {"read", "all"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"temp1 = 25.0\n", "temp_fine1 = 25.00\n", "temp_fine2 = 25.03\n",
                             "offset1 = 0.00\n", "b1 = 3950\n", "station = 1\n", "stop = 1\n"})
        EXPECT_THAT(r.output, HasSubstr(line));
    r = cli(at(sim, {"--format", "json", "read", "temp-fine", "offset"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr(R"("offset":[0,0,0,0])")) << "JSON numbers as they were";
    EXPECT_THAT(r.output, HasSubstr(R"("temp_fine":[25,25.03,)"));
}

TEST(CliRead, StationZeroIsAnsweredWhateverTheModulesStation) {
    SimProcess sim(TQ417_SIM_PATH, {"--station", "42"});
    auto r = cli(at(sim, {"--station", "0", "read", "station"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "station = 42\n");
    r = cli(at(sim, {"--station", "0", "--verbose", "read", "station"}));
    EXPECT_TRUE(matches(r.output,
                        "[0-9:]{8}\\.[0-9]{3} tx 00 03 00 1E 00 01 E5 DD\n"
                        "[0-9:]{8}\\.[0-9]{3} rx 00 03 02 00 2A 04 5B\n"
                        "station = 42\n"))
        << r.output;
}

TEST(CliWrite, WritesReadBackAndSayWhenTheLineTakesEffect) {
    SimProcess sim(TQ417_SIM_PATH, {});
    auto r = cli(at(sim, {"write", "b1=3900", "b=3950,3960,3970,3980", "offset2=-0.5",
                          "offset=0,0.5,-0.5,10", "baud=19200"}));
    // Each write is read back on its own, so a later write of the same register is no mismatch.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("b3 = 3970\n"));
    EXPECT_THAT(r.output, HasSubstr("offset4 = 10.00\n"));
    EXPECT_THAT(r.output, HasSubstr("baud = 19200\n"));
    EXPECT_THAT(r.output, HasSubstr("take effect at `restart`"));
    r = cli(at(sim, {"--format", "json", "read", "b", "offset"}));
    EXPECT_THAT(r.output, HasSubstr(R"("b":[3950,3960,3970,3980],"offset":[0,0.5,-0.5,10])"));
}

TEST(CliWrite, StationTakesEffectAtOnce) {
    SimProcess sim(TQ417_SIM_PATH, {"--station", "1"});
    const auto r = cli(at(sim, {"write", "station=9"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(cli(at(sim, {"--station", "9", "read", "station"})).output, "station = 9\n");
}

// A module that answers the station write and then nothing at its new address: the error says
// it took the address, so the next look is there.
TEST(CliWrite, ASilentReadBackAtTheNewStationSaysTheModuleTookIt) {
    QuietPty pty;
    PtyPeer peer(pty, [](const Bytes& f) { return f.size() == 8 && f[1] == 0x06 ? f : Bytes{}; });
    const auto r =
        cli({"--port", pty.path(), "--timeout", "50", "--retries", "0", "write", "station=7"});
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_THAT(r.output, HasSubstr("the module took station 7 and did not answer the read-back "
                                    "there: no reply"));
}

TEST(CliRestart, FoundAgainAt19200EvenStation7) {
    SimProcess sim(TQ417_SIM_PATH, {"--station", "1"});
    auto r = cli(at(sim, {"write", "baud=19200", "parity=even", "stop=1"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = cli(at(sim, {"write", "station=7"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = cli(at(sim, {"--station", "7", "--format", "json", "restart"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr(R"("baud":19200,"parity":"even","stop":1,"station":7})"));
    r = cli(at(sim, {"--baud", "19200", "--parity", "even", "--station", "7", "read", "line"}));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("baud = 19200\nparity = even\nstop = 1\n"));
}

// The adapter unplugged in the middle of a command, after the module took the restart and
// while the tool sets the line for it, or while a rescue looks for the module it reset: a lost
// port (5), not a module that does not answer (3).
TEST(CliExitCodes, APortLostInTheMiddleOfACommandIsExit5) {
    struct Case {
        std::vector<std::string> args;
        std::uint16_t lastRegister;  // the write after which the adapter goes
        const char* says;
    };
    const Case cases[] = {
        {{"restart"}, 0x0025, "restart: "},
        {{"rescue", "--within", "5"}, 0x0109, "rescue: "},
    };
    for (const auto& c : cases) {
        QuietPty pty;
        const auto reg = [](const Bytes& f) {
            return static_cast<std::uint16_t>(f[2] << 8 | f[3]);
        };
        PtyPeer peer(
            pty,
            [&](const Bytes& got) -> Bytes {
                if (got.size() < 8) return {};
                // Station 1 at 9600 8N1: every register read holds the code of that (5 at the
                // baud rate, 1 at the station, 0 elsewhere); a write is taken.
                if (got[1] != 0x03) return Bytes(got.begin(), got.begin() + 8);
                Bytes reply{got[0], got[1], static_cast<std::uint8_t>(2 * got[5])};
                for (std::uint16_t i = 0; i < got[5]; ++i) {
                    const auto r = static_cast<std::uint16_t>(reg(got) + i);
                    reply.insert(reply.end(), {0, static_cast<std::uint8_t>(r == 0x001F   ? 5
                                                                            : r == 0x001E ? 1
                                                                                          : 0)});
                }
                return appendCrc(reply);
            },
            [&](const Bytes& got) {
                if (got.size() < 8 || got[1] != 0x06 || reg(got) != c.lastRegister) return;
                // Once the tool has the reply and has moved on.
                std::this_thread::sleep_for(20ms);
                pty.closeMaster();
            });
        const auto run = cli([&] {
            std::vector<std::string> a{"--port", pty.path(), "--latency", "0", "--timeout", "100"};
            a.insert(a.end(), c.args.begin(), c.args.end());
            return a;
        }());
        EXPECT_EQ(run.exitCode, 5) << c.args[0] << "\n" << run.output;
        EXPECT_THAT(run.output, HasSubstr(c.says)) << run.output;
    }
}

TEST(CliRestart, NotFoundAgainNamesTheRecovery) {
    // A restart key the tool does not have: the module refuses, nothing changes.
    SimProcess sim(TQ417_SIM_PATH, {"--restart-key", "0x1111"});
    const auto r = cli(at(sim, {"restart"}));
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_THAT(r.output, HasSubstr("illegal data value"));
}

// The windows' settings folder: its Ports map names the ports, its keys are the module's, and
// its adapter settings hold unless an option says otherwise.
TEST(CliSettings, TheWindowsPortMapKeysAndAdapterSettings) {
    SimProcess sim(TQ417_SIM_PATH,
                   {"--restart-key", "0x1111", "--reset-key", "4660", "--echo", "--station", "1"});
    TempDir dir;
    std::ofstream(dir.path() / "tq417.ini")
        << "[Config]\nRestartKey=0x1111\nResetKey=\" 4660 \"\nAdapterEcho=true\n"
        << "[Ports]\nCOM1=" << sim.link() << "\n";
    const std::string own = ownSettingsDir();
    setenv("TQ417_SETTINGS_DIR", dir.path().c_str(), 1);
    auto r = cli({"--port", "COM1", "reset"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = cli({"--port", "COM1", "restart"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("9600 8N1 station 1 on COM1"));
    r = cli({"--map-port", "COM2=" + sim.link(), "--port", "COM2", "read", "station"});
    EXPECT_EQ(r.output, "station = 1\n") << "--map-port replaces the stored map";
    r = cli({"--port", "COM1", "--retries", "0", "--timeout", "50", "--latency", "0", "read",
             "station"});
    EXPECT_EQ(r.exitCode, 0) << "options leave the stored echo alone: " << r.output;
    setenv("TQ417_SETTINGS_DIR", own.c_str(), 1);

    // --settings FILE instead of the folder; without its echo the echo is taken for a reply.
    const auto other = (dir.path() / "other.ini").string();
    std::ofstream(other) << "[Ports]\nCOM5=" << sim.link() << "\n[Config]\nAdapterEcho=false\n";
    r = cli({"--settings", other, "--port", "COM5", "--timeout", "50", "read", "station"});
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("not in the port map")));
    r = cli({"--settings", other, "--port", "COM1", "read", "station"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_THAT(r.output, HasSubstr("COM1 is not in the port map"));
    for (const std::string& bad : {dir.path().string(), (dir.path() / "missing.ini").string()}) {
        r = cli({"--settings", bad, "--port", "COM5", "read", "station"});
        EXPECT_EQ(r.exitCode, 2) << bad << ": " << r.output;
        EXPECT_THAT(r.output, HasSubstr("settings " + bad));
    }
}

TEST(CliReset, ConfirmedInsideThePowerUpWindowRefusedAfter) {
    SimProcess sim(TQ417_SIM_PATH, {"--baud", "19200", "--station", "12"});
    auto r = cli(at(sim, {"--baud", "19200", "--station", "12", "reset"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("9600 8N1 station 1"));
    EXPECT_EQ(cli(at(sim, {"read", "station"})).output, "station = 1\n");
    std::this_thread::sleep_for(2100ms);
    r = cli(at(sim, {"reset"}));
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_THAT(r.output, HasSubstr("within 2 s of power-up"));
    EXPECT_THAT(r.output, HasSubstr("rescue"));
}

TEST(CliRescue, BringsBackAModuleAt38400Odd2Station99) {
    SimProcess sim(TQ417_SIM_PATH,
                   {"--baud", "38400", "--parity", "odd", "--stop", "2", "--station", "99"});
    std::this_thread::sleep_for(2100ms);  // its power-up window has closed
    Background rescue({"--port", sim.link(), "rescue", "--within", "20"});
    // Powered up again as the operator is told to, while the first round sweeps.
    ASSERT_TRUE(rescue.waitForOutput("power-cycle the module now", 20s)) << rescue.output();
    std::this_thread::sleep_for(400ms);
    kill(sim.pid(), SIGUSR1);
    // A busy host can stretch the round past the window; then the rescue asks for another.
    if (rescue.waitForOutput("power-cycle it again", 20s)) kill(sim.pid(), SIGUSR1);
    const int rc = rescue.wait(25s);
    ASSERT_EQ(rc, 0) << rescue.output();
    EXPECT_THAT(rescue.output(), HasSubstr("power-cycle the module now"));
    EXPECT_THAT(rescue.output(), HasSubstr("38400"));
    const auto r = cli(at(sim, {"--format", "json", "read", "station", "line"}));
    EXPECT_THAT(r.output,
                HasSubstr(R"("station":1,"line":{"baud":9600,"parity":"none","stop":1})"));
}

TEST(CliRescue, GivesUpAfterWithin) {
    QuietPty pty;
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = cli({"--port", pty.path(), "rescue", "--within", "1"});
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_GT(pty.bytesSent(), 8u);
}

TEST(CliScan, TwoModulesOnTwoPortsAtDifferentSettings) {
    SimProcess a(TQ417_SIM_PATH, {"--station", "4", "--id", "111"});
    SimProcess b(TQ417_SIM_PATH,
                 {"--baud", "57600", "--stop", "2", "--station", "200", "--id", "222"});
    const auto r =
        cli({"--map-port", "COM1=" + a.link(), "--map-port", "COM2=" + b.link(), "--timeout", "60",
             "--retries", "0", "--format", "json", "scan", "--stops", "all"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(
        r.output,
        HasSubstr(
            R"({"port":"COM1","device":")" + a.link() +
            R"(","baud":9600,"parity":"none","stop":1,"station":4,"id":111,"shared_station":false})"));
    EXPECT_THAT(
        r.output,
        HasSubstr(
            R"({"port":"COM2","device":")" + b.link() +
            R"(","baud":57600,"parity":"none","stop":2,"station":200,"id":222,"shared_station":false})"));
}

TEST(CliScan, NothingFoundAndCtrlCStillPrints) {
    QuietPty pty;
    auto r = cli({"--map-port", "COM3=" + pty.path(), "--timeout", "20", "--retries", "0", "scan"});
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_THAT(r.output, HasSubstr("no module found"));
    // --port alone names the one port to scan.
    r = cli({"--map-port", "COM3=/dev/null", "--port", pty.path(), "--timeout", "20", "--retries",
             "0", "scan", "--bauds", "9600"});
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_GT(pty.bytesSent(), 0u);

    SimProcess sim(TQ417_SIM_PATH, {"--station", "5"});
    Background scan({"--map-port", "COM1=" + sim.link(), "--map-port", "COM2=" + pty.path(),
                     "--timeout", "1000", "scan", "--bauds", "9600,19200"});
    std::this_thread::sleep_for(1500ms);
    kill(scan.pid(), SIGINT);
    const int rc = scan.wait(3s);
    EXPECT_EQ(rc, 130) << scan.output();
    EXPECT_THAT(scan.output(), HasSubstr("station 5"));
}

// A module slower than the interval: the rows are fewer than the grid's slots, and the summary
// says how many went and why.
TEST(CliWatch, SlotsASlowModuleMissesAreCountedAndExplained) {
    SimProcess sim(TQ417_SIM_PATH, {"--delay", "150"});
    const auto r = cli(at(sim, {"watch", "--interval", "0.1", "--count", "3"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Each poll takes 150 ms or more: at least the slot after each of the first two is gone.
    EXPECT_THAT(r.output, ContainsRegex("samples 3 failed requests 0 skipped slots [2-9]\n"));
    EXPECT_THAT(r.output, ContainsRegex("watch: [2-9] grid slots skipped: a request \\(its "
                                        "retries included\\) took longer than the 0.1 s interval"));
}

TEST(CliWatch, RowsFlushedAndASummary) {
    SimProcess sim(TQ417_SIM_PATH, {"--open-channel", "3"});
    TempDir dir;
    const std::string out = (dir.path() / "watch.csv").string();
    auto r = cli(at(sim, {"watch", "--interval", "0", "--count", "5", "--output", out}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("ch1: min "));
    EXPECT_THAT(r.output, HasSubstr("samples 5 failed requests 0 skipped slots 0"));
    EXPECT_THAT(r.output, HasSubstr("ch3: min - max - mean - samples 0"));
    EXPECT_THAT(r.output, Not(HasSubstr("grid slots skipped")));
    std::ifstream f(out);
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "time,ch1,ch2,ch3,ch4");
    int rows = 0;
    while (std::getline(f, line)) {
        ++rows;
        EXPECT_TRUE(matches(
            line,
            R"(20[0-9-]+T[0-9:]+\.[0-9]{3}[+-][0-9]{2}:[0-9]{2},[-0-9.]+,[-0-9.]+,,[-0-9.]+)"));
    }
    EXPECT_EQ(rows, 5);

    // Ctrl-C: what was read is in the file, and the exit says interrupted.
    Background w(
        {"--port", sim.link(), "watch", "--what", "res", "--interval", "0.05", "--output", out});
    std::this_thread::sleep_for(600ms);
    kill(w.pid(), SIGINT);
    EXPECT_EQ(w.wait(3s), 130) << w.output();
    std::ifstream g(out);
    int all = 0;
    while (std::getline(g, line)) ++all;
    EXPECT_GT(all, 6 + 3);  // the header is not repeated on append
}

// Still temperatures: the summary's minimum and maximum at the reading's resolution, the mean to
// the hundredth, and the rows with every decimal.
TEST(CliWatch, TheSummaryAndRowsKeepTheirDecimals) {
    SimProcess sim(TQ417_SIM_PATH, {"--no-drift"});
    auto r = cli(at(sim, {"watch", "--interval", "0", "--count", "2"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("ch1: min 25.0 max 25.0 mean 25.00 samples 2"));
    EXPECT_THAT(r.output, ContainsRegex(",25\\.0,[-0-9.]+,[-0-9.]+,[-0-9.]+\n"));
    r = cli(at(sim, {"watch", "--what", "temp-fine", "--interval", "0", "--count", "2"}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("ch1: min 25.00 max 25.00 mean 25.00 samples 2"));
    EXPECT_THAT(r.output, HasSubstr("ch2: min 25.03 max 25.03 mean 25.03 samples 2"));
}

// An open channel's 32-bit resistance is the top of the unsigned range: watch writes it as read,
// as `read res32` does, never wrapped to a negative number.
TEST(CliWatch, AnOpenChannelsRes32IsWrittenAsRead) {
    SimProcess sim(TQ417_SIM_PATH, {"--open-channel", "2"});
    TempDir dir;
    const std::string out = (dir.path() / "watch.csv").string();
    auto r = cli(
        at(sim, {"watch", "--what", "res32", "--interval", "0", "--count", "2", "--output", out}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("ch2: min 4294967295 max 4294967295 mean 4294967295.0 "));
    std::ifstream f(out);
    std::string line;
    std::getline(f, line);
    int rows = 0;
    while (std::getline(f, line)) {
        ++rows;
        EXPECT_TRUE(matches(line, R"([^,]+,[0-9]+,4294967295,[0-9]+,[0-9]+)")) << line;
    }
    EXPECT_EQ(rows, 2);
}

// A row is dated by its request, not by its reply: a slow turnaround (--delay) and an adapter
// that holds the reply back (--latency) would date every row as much late, and off the grid.
// Checked against the trace's own times of the frames, so only their order counts.
TEST(CliWatch, ARowIsDatedWhenItsRequestWentOut) {
    SimProcess sim(TQ417_SIM_PATH, {"--latency", "100", "--delay", "30"});
    TempDir dir;
    const std::string out = (dir.path() / "watch.csv").string();
    const auto r =
        cli(at(sim, {"--verbose", "watch", "--interval", "0", "--count", "4", "--output", out}));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Milliseconds of the local day of each "HH:MM:SS.mmm" between `before` and `after`.
    const auto times = [](const std::string& text, const std::string& before,
                          const std::string& after) {
        std::vector<long> ms;
        const std::regex re(before + R"(([0-9]{2}):([0-9]{2}):([0-9]{2})\.([0-9]{3}))" + after);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), re);
             it != std::sregex_iterator(); ++it) {
            const auto& m = *it;
            ms.push_back(((std::stol(m[1]) * 60 + std::stol(m[2])) * 60 + std::stol(m[3])) * 1000 +
                         std::stol(m[4]));
        }
        return ms;
    };
    // A run across midnight: b is not before a when it is less than half a day on.
    const auto notBefore = [](long a, long b) {
        return ((b - a) % 86400000 + 86400000) % 86400000 < 43200000;
    };
    std::ifstream f(out);
    const std::string csv((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto rows = times(csv, "\n[-0-9]+T", "");
    const auto sent = times("\n" + r.output, "\n", " tx ");
    const auto received = times("\n" + r.output, "\n", " rx ");
    ASSERT_EQ(rows.size(), 4u) << csv;
    ASSERT_EQ(sent.size(), 4u) << r.output;
    ASSERT_EQ(received.size(), 4u) << r.output;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(notBefore(rows[i], sent[i])) << i << ": dated after its request\n" << csv;
        if (i > 0) {
            EXPECT_TRUE(notBefore(received[i - 1], rows[i])) << i << "\n" << csv;
        }
    }
}

// A run fails only when no poll was answered: lost polls are counted, the rows that came stand.
TEST(CliWatch, SomePollsLostIsASuccessAllLostIsNoReply) {
    struct Case {
        const char* drop;
        int exitCode;
    };
    for (const Case c : {Case{"0.5", 0}, Case{"1", 3}}) {
        SimProcess sim(TQ417_SIM_PATH, {"--drop", c.drop, "--seed", "7"});
        const auto r = cli(at(sim, {"--retries", "0", "--timeout", "50", "watch", "--interval", "0",
                                    "--count", "12"}));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.drop << "\n" << r.output;
        if (c.exitCode == 0) {
            EXPECT_THAT(r.output, HasSubstr("watch: no reply"));
            EXPECT_THAT(r.output, Not(HasSubstr("failed requests 0 ")));
            EXPECT_THAT(r.output, Not(HasSubstr("samples 0 ")));
        } else {
            EXPECT_THAT(r.output, HasSubstr("samples 0 failed requests 12"));
        }
    }
}

TEST(CliLine, RetriesWinThroughDropsAndCrcErrorsAreNamed) {
    {
        SimProcess sim(TQ417_SIM_PATH, {"--drop", "0.3", "--seed", "7"});
        const auto r = cli(at(sim, {"--retries", "6", "--timeout", "80", "watch", "--interval", "0",
                                    "--count", "40"}));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("samples 40 failed requests 0"));
    }
    {
        SimProcess sim(TQ417_SIM_PATH, {"--corrupt", "1", "--seed", "7"});
        const auto r = cli(at(sim, {"read", "temp"}));
        EXPECT_EQ(r.exitCode, 3) << r.output;
        EXPECT_THAT(r.output, HasSubstr("CRC error"));
        EXPECT_THAT(r.output, HasSubstr("after 3 attempts"));
    }
}

TEST(CliEcho, TwoWireAdapterEcho) {
    SimProcess sim(TQ417_SIM_PATH, {"--echo", "--station", "6"});
    auto r = cli(at(sim, {"--echo", "--station", "6", "read", "station"}));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "station = 6\n");
    // Without --echo the echo is no reply, and the message says what it looks like.
    r = cli(at(sim, {"--station", "6", "read", "station"}));
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("our own request"));
    EXPECT_THAT(r.output, HasSubstr("(--echo)"));
}

TEST(CliExitCodes, PortAndNoReply) {
    auto r = cli({"--port", "/nonexistent/tty", "read", "temp"});
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_THAT(r.output, HasSubstr("/nonexistent/tty"));
    r = cli({"--map-port", "COM1=/dev/null", "--port", "COM9", "read", "temp"});
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_THAT(r.output, HasSubstr("COM9 is not in the port map"));

    SimProcess sim(TQ417_SIM_PATH, {"--station", "2"});
    r = cli(at(sim, {"--station", "3", "--timeout", "50", "read", "id"}));
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_THAT(r.output, HasSubstr("no reply (timeout) after 3 attempts"));
    // The port is held exclusively while a command runs.
    Background w({"--port", sim.link(), "--station", "2", "watch", "--interval", "0.1"});
    std::this_thread::sleep_for(400ms);
    r = cli(at(sim, {"--station", "2", "read", "id"}));
    EXPECT_EQ(r.exitCode, 5) << r.output;
    kill(w.pid(), SIGINT);
    EXPECT_EQ(w.wait(3s), 130);
}

// A host out of threads: a scan cannot start one per port. The run says so in one line and ends
// by exit status 1, with the error object under --format json, rather than by an abort.
TEST(CliExitCodes, AnInternalErrorIsSaidNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    TempDir dir;
    std::string ports;
    for (int i = 1; i <= 16; ++i)
        ports += (i > 1 ? "," : "") + (dir.path() / ("tty" + std::to_string(i))).string();
    // 128 MiB of address space, and 64 MiB for each thread's stack.
    std::vector<std::string> argv{"prlimit", "--as=134217728", "--stack=67108864", "--"};
    for (auto& a : cliArgv({"--format", "json", "scan", "--ports", ports, "--bauds", "9600"}))
        argv.push_back(a);
    const auto r = runProgram(argv);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(std::regex_search(r.output, std::regex("(^|\n)tq417-cli: internal error: [^\n]+; "
                                                       "please report it\n")))
        << r.output;
    // The run's error is the internal one, not the ports that did not open before it.
    EXPECT_TRUE(std::regex_search(
        r.output, std::regex(R"((^|\n)\{"error":\{"code":"internal","exit_status":1,)"
                             R"("message":"internal error: [^"]+; please report it"\}\}\n)")))
        << r.output;
}

TEST(CliExitCodes, UnpluggedDuringWatch) {
    auto sim = std::make_unique<SimProcess>(TQ417_SIM_PATH, std::vector<std::string>{});
    Background w({"--port", sim->link(), "watch", "--interval", "0.05"});
    std::this_thread::sleep_for(400ms);
    sim.reset();  // the pty goes away under the tool
    EXPECT_EQ(w.wait(5s), 5) << w.output();
    EXPECT_THAT(w.output(), HasSubstr("samples"));
}

TEST(CliPorts, TheMapWithNullsWhereUnknown) {
    auto r = cli({"--map-port", "COM3=/dev/null", "--map-port", "COM1=/dev/zero", "--format",
                  "json", "ports"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(
        r.output,
        R"([{"port":"COM1","device":"/dev/zero","description":null,"vid_pid":null,"serial":null},)"
        R"({"port":"COM3","device":"/dev/null","description":null,"vid_pid":null,"serial":null}])"
        "\n");
    r = cli({"--map-port", "COM3=/dev/null", "ports"});
    EXPECT_EQ(r.output, "COM3  /dev/null\n");
    // The window's --map-port takes leading zeros; so does this one.
    r = cli({"--map-port", "COM0007=/dev/null", "ports"});
    EXPECT_EQ(r.output, "COM7  /dev/null\n");
}

// Whatever bytes a device name holds, the JSON output carries them intact: read back by another
// JSON reader, every name is the one given.
TEST(CliPorts, JsonCarriesEveryDeviceNameIntact) {
    const std::string names[] = {
        "/dev/a\\b",          "/dev/a\\u0041",  "/dev/q\"uote",
        "/dev/c\x1F\x01\x7F", "/dev/t\tn\nr\r", "/dev/\xC3\xA9\xF0\x9F\x98\x80",
        "/dev/b\bf\f/",
    };
    std::vector<std::string> args;
    for (std::size_t i = 0; i < std::size(names); ++i)
        args.insert(args.end(), {"--map-port", "COM" + std::to_string(i + 1) + "=" + names[i]});
    args.insert(args.end(), {"--format", "json", "ports"});
    const auto r = cli(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto doc = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.output;
    ASSERT_EQ(doc.size(), std::size(names)) << r.output;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(doc[i].value("port", ""), "COM" + std::to_string(i + 1));
        EXPECT_EQ(doc[i].value("device", ""), names[i]) << r.output;
    }
}

TEST(CliHelp, HelpAndVersion) {
    auto r = cli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.output, HasSubstr("Usage: tq417-cli [options] COMMAND [ARGS]"));
    r = cli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "tq417-cli " TQ417_VERSION "\n");
    // The short forms too.
    r = cli({"-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.output, HasSubstr("Usage: tq417-cli [options] COMMAND [ARGS]"));
    r = cli({"-V"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "tq417-cli " TQ417_VERSION "\n");
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {

using ::testing::HasSubstr;

// A bus with several modules, played by a peer on a bare pty: station 0 gets a collision (a
// garbled answer), station 2 answers cleanly, and at station 4 two modules answer at once.
TEST(CliScan, GarbledGeneralAddressSweepsTheStationsAndFlagsASharedOne) {
    QuietPty pty;
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        Bytes got;
        while (!stop) {
            pollfd p{pty.master(), POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) {
                got.clear();  // silence ends a frame
                continue;
            }
            std::uint8_t buf[64];
            const ssize_t n = read(pty.master(), buf, sizeof buf);
            if (n <= 0) continue;
            got.insert(got.end(), buf, buf + n);
            if (got.size() < 8) continue;
            const std::uint16_t reg = static_cast<std::uint16_t>(got[2] << 8 | got[3]);
            const std::uint8_t value = reg == 0x21 ? 0x99 : got[0];
            Bytes reply = appendCrc({got[0], 0x03, 0x02, 0x00, value});
            if (got[0] == 0 || got[0] == 4) reply[4] ^= 0x5A;  // two answers on top of each other
            if (got[0] == 0 || got[0] == 2 || got[0] == 4)
                (void)!write(pty.master(), reply.data(), reply.size());
            got.clear();
        }
    });
    const auto r = cli({"--map-port", "COM1=" + pty.path(), "--timeout", "30", "--retries", "0",
                        "--format", "csv", "scan", "--bauds", "9600", "--stations", "1-6"});
    stop = true;
    peer.join();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("port,device,baud,parity,stop,station,id,shared_station\n"
                                    "COM1," +
                                    pty.path() +
                                    ",9600,none,1,2,153,no\n"
                                    "COM1," +
                                    pty.path() + ",9600,none,1,4,,yes\n"));
}

// The same bus, with each kind of garbled answer at the general address and the modules at the
// ends of the swept range: every garbled kind starts the sweep, and the sweep asks each station
// of the range, its first and its last (a range of one station too).
TEST(CliScan, EveryGarbledGeneralAnswerSweepsTheWholeRange) {
    enum class Garble { Crc, Cut, WrongCount };
    struct Case {
        Garble garble;
        const char* stations;
        std::vector<int> modules;
    };
    const Case cases[] = {
        {Garble::Crc, "3-5", {3, 5}},
        {Garble::Cut, "5-5", {5}},
        {Garble::WrongCount, "1-4", {4}},
    };
    for (const auto& c : cases) {
        QuietPty pty;
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            Bytes got;
            while (!stop) {
                pollfd p{pty.master(), POLLIN, 0};
                if (poll(&p, 1, 5) <= 0) {
                    got.clear();
                    continue;
                }
                std::uint8_t buf[64];
                const ssize_t n = read(pty.master(), buf, sizeof buf);
                if (n <= 0) continue;
                got.insert(got.end(), buf, buf + n);
                if (got.size() < 8) continue;
                const std::uint8_t st = got[0];
                const std::uint16_t reg = static_cast<std::uint16_t>(got[2] << 8 | got[3]);
                Bytes reply;
                if (st == 0) {
                    reply = appendCrc({0, 0x03, 0x02, 0x00, 0x01});
                    if (c.garble == Garble::Crc) reply[4] ^= 0x5A;
                    if (c.garble == Garble::Cut) reply.resize(4);
                    if (c.garble == Garble::WrongCount)  // the length asked for, clean
                        reply = appendCrc({0, 0x03, 0x04, 0x00, 0x01});
                } else if (std::find(c.modules.begin(), c.modules.end(), st) != c.modules.end()) {
                    reply = appendCrc({st, 0x03, 0x02, 0x00,
                                       static_cast<std::uint8_t>(reg == 0x21 ? 100 + st : st)});
                }
                if (!reply.empty()) (void)!write(pty.master(), reply.data(), reply.size());
                got.clear();
            }
        });
        const auto r =
            cli({"--map-port", "COM1=" + pty.path(), "--timeout", "30", "--retries", "0",
                 "--format", "csv", "scan", "--bauds", "9600", "--stations", c.stations});
        stop = true;
        peer.join();
        std::string want = "port,device,baud,parity,stop,station,id,shared_station\n";
        for (const int st : c.modules)
            want += "COM1," + pty.path() + ",9600,none,1," + std::to_string(st) + "," +
                    std::to_string(100 + st) + ",no\n";
        EXPECT_EQ(r.exitCode, 0) << c.stations << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(want)) << c.stations;
    }
}

// With the default retries, a setting where nothing answers costs one request, and the module
// at the next is found with one; a garbled answer is asked again, and one clean answer after
// it finds the module without a sweep of the stations.
TEST(CliScan, SilenceIsAskedOnceAGarbledAnswerAgain) {
    const auto generalAsks = [](const std::string& out) {
        std::size_t n = 0;
        for (std::size_t at = out.find("tx 00 03 00 1E 00 01"); at != std::string::npos;
             at = out.find("tx 00 03 00 1E 00 01", at + 1))
            ++n;
        return n;
    };
    {
        SimProcess sim(TQ417_SIM_PATH, {"--baud", "19200", "--station", "4", "--id", "111"});
        const auto r = cli({"--map-port", "COM1=" + sim.link(), "--verbose", "--format", "csv",
                            "scan", "--bauds", "9600,19200"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("COM1," + sim.link() + ",19200,none,1,4,111,no\n"));
        EXPECT_EQ(generalAsks(r.output), 2u) << r.output;
    }
    QuietPty pty;
    std::atomic<int> general{0};
    PtyPeer peer(pty, [&](const Bytes& f) -> Bytes {
        if (f.size() != 8) return {};
        if (f[0] == 0) {
            Bytes reply = appendCrc({0, 0x03, 0x02, 0x00, 0x03});
            if (++general == 1) reply[4] ^= 0x5A;
            return reply;
        }
        const std::uint8_t held = f[3] == 0x21 ? 0x63 : 0x03;  // ID 99, station 3
        if (f[0] == 3) return appendCrc({3, 0x03, 0x02, 0x00, held});
        return {};
    });
    const auto r = cli({"--map-port", "COM1=" + pty.path(), "--timeout", "50", "--verbose",
                        "--format", "csv", "scan", "--bauds", "9600", "--stations", "1-5"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("COM1," + pty.path() + ",9600,none,1,3,99,no\n"));
    EXPECT_EQ(general.load(), 2);
    EXPECT_THAT(r.output, Not(HasSubstr("tx 01 03"))) << "the stations were swept";
}

// A module that takes every write and keeps nothing: the read-back says so, exit 6.
TEST(CliExitCodes, ReadBackDiffers) {
    QuietPty pty;
    PtyPeer peer(pty, [](const Bytes& f) -> Bytes {
        if (f.size() != 8) return {};
        if (f[1] == 0x06) return f;
        return appendCrc({f[0], 0x03, 0x02, 0x04, 0xD2});  // 1234
    });
    const auto r = cli({"--port", pty.path(), "write", "b1=3950"});
    EXPECT_EQ(r.exitCode, 6) << r.output;
    EXPECT_THAT(r.output, HasSubstr("b1 was written as 3950 but the module holds 1234"));
}

TEST(CliMap, TheRegisterMapWithoutAPort) {
    auto r = cli({"map"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(matches(r.output,
                        "(?:.*\n)*0x001F +baud +read, write +code \\(2 = 1200, 3 = 2400, "
                        "4 = 4800, 5 = 9600, 6 = 19200, 7 = 38400, 9 = 56000, "
                        "10 = 57600, 11 = 115200\\)\n(?:.*\n)*"))
        << r.output;
    EXPECT_TRUE(matches(r.output,
                        "(?:.*\n)*0x01F4-0x01F7 +offset +0\\.01 degC +read, write +"
                        "signed 16-bit\n(?:.*\n)*"));
    EXPECT_TRUE(matches(r.output, "(?:.*\n)*0x0320-0x0327 +res32 +ohm +read +32-bit.*\n(?:.*\n)*"));
    r = cli({"--format", "json", "map"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr(R"({"first":600,"count":4,"address":"0x0258-0x025B",)"
                                    R"("name":"b","unit":"","encoding":"16-bit word, 0..65535",)"
                                    R"("access":"read, write"})"));
    r = cli({"--format", "csv", "map"});
    EXPECT_THAT(r.output, HasSubstr("address,name,unit,encoding,access\n0x0008,stop,,"
                                    "\"code (0 = 1.0, 1 = 1.5, 2 = 2.0)\",\"read, write\"\n"));
}

// The window reads the temperatures, the fine temperatures and the offsets eight registers at a
// time: the map accounts for every one of them, the four it does not show included.
TEST(CliMap, EveryRegisterOfTheBlocksReadWholeIsMapped) {
    const auto r = cli({"--format", "json", "map"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto rows = nlohmann::json::parse(r.output);
    for (const int first : {0x0028, 0x003C, 0x01F4})
        for (int a = first; a < first + 8; ++a)
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                    [&](const nlohmann::json& row) {
                                        return a >= row["first"].get<int>() &&
                                               a < row["first"].get<int>() +
                                                       row["count"].get<int>();
                                    }))
                << "register " << a << " is not on the map";
}

}  // namespace
}  // namespace tq::test
