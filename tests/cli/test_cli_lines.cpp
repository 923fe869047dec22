// Every command of tq417-cli through lines that hand the module's bytes on in bursts (a USB
// adapter's latency timer) and past a module that answers after the response timeout. Each value
// the tool prints must be the one the module holds, or the command fails with an error line and
// its exit code: never another request's value with exit 0. The module holds a value of its own
// in every register that replies of one shape carry, so a value taken from the wrong reply shows.
#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>

#include "cli_fixture.h"
#include "core/codec.h"
#include "device/numbers.h"
#include "device/registers.h"
#include "modbus/master.h"
#include "sim/module.h"
#include "sim/options.h"
#include "tests/support/adapter_lines.h"
#include "tests/support/modbus_frames.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

constexpr int kStation = 17;
constexpr int kId = 4660;
// Station 17, id 4660 and module temperature 315 are the one-register replies; B values, offsets,
// and through the offsets the temperatures, differ per channel and from each other.
const std::vector<std::string> kModule{"--no-drift",          "--id",     std::to_string(kId),
                                       "--station",           "17",       "--b",
                                       "3901,3902,3903,3904", "--offset", "0.11,-0.22,0.33,-0.44"};

// The tool told of the adapter's latency where there is one; its default otherwise.
std::vector<std::string> adapterArgs(const AdapterLine& line) {
    if (line.latencyMs == 0) return {};
    return {"--latency", std::to_string(line.latencyMs)};
}

speed_t speedOf(int baud) { return baud == 115200 ? B115200 : baud == 19200 ? B19200 : B9600; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The first output line that starts with `head` ("{", "[", "module "), or "".
// The command's own line: with --format json a failure adds an error object, which is not it.
std::string lineStarting(const RunResult& r, const std::string& head) {
    for (const auto& l : lines(r.output))
        if (l.rfind(head, 0) == 0 && l.rfind("{\"error\":", 0) != 0) return l;
    return {};
}

// One row: the module on its line, the tool run against it, and what the module holds asked for
// afterwards on a line of our own.
class Row {
  public:
    explicit Row(const AdapterLine& line) : m_line(line), m_sim(TQ417_SIM_PATH, simArgs(line)) {}

    const AdapterLine& line() const { return m_line; }
    const SimProcess& sim() const { return m_sim; }
    const std::string& link() const { return m_sim.link(); }

    // tq417-cli at the module's port and line, and at `station`.
    RunResult cli(const std::vector<std::string>& args, int station = kStation) const {
        std::vector<std::string> a{"--port", m_sim.link(), "--station", std::to_string(station)};
        a.insert(a.end(), {"--baud", std::to_string(m_line.baud)});
        const auto adapter = adapterArgs(m_line);
        a.insert(a.end(), adapter.begin(), adapter.end());
        a.insert(a.end(), args.begin(), args.end());
        return test::cli(a);
    }

    // The registers as the module holds them now, read with a request of our own once every
    // reply the tool left on the line has gone by.
    std::vector<std::uint16_t> held(std::uint16_t first, std::uint16_t count,
                                    int station = kStation, int baud = 0) {
        SerialPeer peer(m_sim.link(), speedOf(baud ? baud : m_line.baud));
        const auto quiet = m_line.late() ? 600ms : 100ms;
        peer.receive(quiet, quiet);
        const Bytes r = peer.exchange(read03(static_cast<std::uint8_t>(station), first, count));
        const bool ok = r.size() == 5u + 2u * count && CheckCRC(r, static_cast<int>(r.size())) &&
                        r[0] == station && r[1] == 0x03 && r[2] == 2 * count;
        EXPECT_TRUE(ok) << "reading " << first << " x" << count << ": " << GetHEXString(r);
        std::vector<std::uint16_t> w;
        for (std::size_t i = 0; ok && i < count; ++i)
            w.push_back(static_cast<std::uint16_t>(r[3 + 2 * i] << 8 | r[4 + 2 * i]));
        return w;
    }

    // A write of our own before the tool runs.
    void store(std::uint16_t address, std::uint16_t value) {
        SerialPeer peer(m_sim.link(), speedOf(m_line.baud));
        const Bytes req = write06(kStation, address, value);
        ASSERT_EQ(peer.exchange(req), req);
    }

  private:
    static std::vector<std::string> simArgs(const AdapterLine& line) {
        std::vector<std::string> a = kModule;
        const auto extra = line.simArgs();
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    const AdapterLine& m_line;
    SimProcess m_sim;
};

// What the module of a line holds at start, from the module itself rather than over a line.
class Model {
  public:
    explicit Model(const AdapterLine& line) {
        std::vector<std::string> args{"--link", "unused"};
        args.insert(args.end(), kModule.begin(), kModule.end());
        const auto extra = line.simArgs();
        args.insert(args.end(), extra.begin(), extra.end());
        const auto o = std::get<sim::Options>(sim::parseOptions(args));
        sim::ModuleConfig config = o.module;
        config.randomId = *o.randomId;
        m_module.emplace(m_clock, config);
    }
    std::uint16_t word(std::uint16_t address) const { return *m_module->readRegister(address); }
    std::string scaled(std::uint16_t address, int decimals) const {
        return scaledText(static_cast<std::int16_t>(word(address)), decimals);
    }
    // Four channels' registers from `first`: as words (decimals < 0) or scaled.
    std::string four(std::uint16_t first, int decimals) const {
        std::string s = "[";
        for (std::uint16_t i = 0; i < 4; ++i) {
            const auto a = static_cast<std::uint16_t>(first + i);
            s += (i ? "," : "") + (decimals < 0 ? std::to_string(word(a)) : scaled(a, decimals));
        }
        return s + "]";
    }
    std::uint32_t res32(std::uint16_t channel) const {
        const auto a = static_cast<std::uint16_t>(0x0320 + 2 * channel);
        return std::uint32_t{word(a)} << 16 | word(static_cast<std::uint16_t>(a + 1));
    }

    // `tq417-cli --format json read ITEMS` as it must print.
    std::string readJson(const std::vector<std::string>& items) const {
        static const std::vector<std::string> kAll{"temp",        "temp-fine", "res",     "res32",
                                                   "b",           "offset",    "station", "line",
                                                   "module-temp", "id"};
        const auto& what = items == std::vector<std::string>{"all"} ? kAll : items;
        std::vector<std::string> parts;
        for (const auto& w : what) {
            if (w == "temp") parts.push_back("\"temp\":" + four(0x0028, 1));
            if (w == "temp-fine") parts.push_back("\"temp_fine\":" + four(0x003C, 2));
            if (w == "res") parts.push_back("\"res\":" + four(0x0050, -1));
            if (w == "res32") {
                std::string r = "\"res32\":[";
                for (std::uint16_t ch = 0; ch < 4; ++ch)
                    r += (ch ? "," : "") + std::to_string(res32(ch));
                parts.push_back(r + "]");
            }
            if (w == "b") parts.push_back("\"b\":" + four(0x0258, -1));
            if (w == "offset") parts.push_back("\"offset\":" + four(0x01F4, 2));
            if (w == "station") parts.push_back("\"station\":" + std::to_string(word(0x001E)));
            if (w == "line")
                parts.push_back(
                    "\"line\":{\"baud\":" + std::to_string(sim::baudOfCode(word(0x001F))) +
                    ",\"parity\":\"none\",\"stop\":1}");
            if (w == "module-temp") parts.push_back("\"module_temp\":" + scaled(0x0020, 1));
            if (w == "id") parts.push_back("\"id\":" + std::to_string(word(0x0021)));
        }
        const bool temps = std::find(what.begin(), what.end(), "temp") != what.end() ||
                           std::find(what.begin(), what.end(), "temp-fine") != what.end();
        std::string s = "{";
        for (const auto& part : parts) s += (s.size() > 1 ? "," : "") + part;
        if (temps) s += ",\"faults\":[]";
        return s + "}";
    }

  private:
    struct StillClock final : Clock {
        std::uint32_t nowMs() const override { return 0; }
    };
    StillClock m_clock;
    std::optional<sim::VirtualModule> m_module;
};

// A failure is allowed only where the module answers late, and then only as no reply (exit 3)
// with an error line; a success must print `expect`.
void expectTrueOrNoReply(const Row& row, const RunResult& r, const std::string& head,
                         const std::string& expect) {
    const std::string got = lineStarting(r, head);
    if (r.exitCode == 0) {
        EXPECT_EQ(got, expect) << r.output;
        return;
    }
    EXPECT_TRUE(row.line().late()) << "exit " << r.exitCode << " on a line that answers in time:\n"
                                   << r.output;
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_THAT(r.output, HasSubstr("tq417-cli: ")) << r.output;
    if (!got.empty()) {
        EXPECT_EQ(got, expect) << r.output;
    }
}

struct CommandCase {
    const char* name;
    std::function<void(Row&, const Model&)> run;
};

CommandCase readCase(const char* name, std::vector<std::string> items) {
    return {name, [items](Row& row, const Model& truth) {
                std::vector<std::string> args{"--format", "json", "read"};
                args.insert(args.end(), items.begin(), items.end());
                expectTrueOrNoReply(row, row.cli(args), "{", truth.readJson(items));
            }};
}

// Each write kind: the read-back the tool prints is what it wrote, and the module holds it.
struct WriteCase {
    const char* arg;
    std::string json;  // what the tool prints before "restart_needed"
    std::uint16_t first;
    std::vector<std::uint16_t> words;
    int stationAfter = kStation;
    bool lineWrite = false;
};

CommandCase writeCase(const char* name, WriteCase w) {
    return {name, [w](Row& row, const Model&) {
                const RunResult r = row.cli({"--format", "json", "write", w.arg});
                expectTrueOrNoReply(
                    row, r, "{",
                    "{" + w.json + ",\"restart_needed\":" + (w.lineWrite ? "true" : "false") + "}");
                if (r.exitCode == 0) {
                    EXPECT_EQ(row.held(w.first, static_cast<std::uint16_t>(w.words.size()),
                                       w.stationAfter),
                              w.words);
                }
            }};
}

std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

// Watch rows: each one the module's values, and none lost where the module answers in time.
CommandCase watchCase(const char* name, const char* what) {
    return {name, [what](Row& row, const Model& truth) {
                const RunResult r =
                    row.cli({"watch", "--what", what, "--interval", "0", "--count", "6"});
                std::string expect;
                for (std::uint16_t ch = 0; ch < 4; ++ch)
                    expect += "," + (std::string(what) == "temp"
                                         ? truth.scaled(static_cast<std::uint16_t>(0x0028 + ch), 1)
                                         : std::to_string(truth.res32(ch)));
                int rows = 0;
                for (const auto& l : lines(r.output)) {
                    if (l.rfind("20", 0) != 0) continue;
                    ++rows;
                    EXPECT_EQ(l.substr(l.find(',')), expect) << r.output;
                }
                if (row.line().late()) {
                    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.output;
                } else {
                    EXPECT_EQ(r.exitCode, 0) << r.output;
                    EXPECT_EQ(rows, 6) << r.output;
                    EXPECT_THAT(r.output, HasSubstr("samples 6 failed requests 0")) << r.output;
                }
            }};
}

const CommandCase kCommands[] = {
    readCase("ReadTemp", {"temp"}),
    readCase("ReadTempFine", {"temp-fine"}),
    readCase("ReadRes", {"res"}),
    readCase("ReadRes32", {"res32"}),
    readCase("ReadB", {"b"}),
    readCase("ReadOffset", {"offset"}),
    readCase("ReadStation", {"station"}),
    readCase("ReadLine", {"line"}),
    readCase("ReadModuleTemp", {"module-temp"}),
    readCase("ReadId", {"id"}),
    readCase("ReadAll", {"all"}),
    // Four replies in a row, two of them of one shape and two of another.
    readCase("ReadBOffsetModuleTempId", {"b", "offset", "module-temp", "id"}),

    writeCase("WriteB1", {"b1=3951", "\"b1\":3951", 0x0258, {3951}}),
    writeCase("WriteB", {"b=3961,3962,3963,3964",
                         "\"b1\":3961,\"b2\":3962,\"b3\":3963,\"b4\":3964",
                         0x0258,
                         {3961, 3962, 3963, 3964}}),
    writeCase("WriteOffset2", {"offset2=-0.55", "\"offset2\":-0.55", 0x01F5, {0xFFC9}}),
    writeCase("WriteOffset", {"offset=0.61,-0.62,0.63,-0.64",
                              "\"offset1\":0.61,\"offset2\":-0.62,\"offset3\":0.63,"
                              "\"offset4\":-0.64",
                              0x01F4,
                              {61, 0xFFC2, 63, 0xFFC0}}),
    writeCase("WriteStation", {"station=23", "\"station\":23", 0x001E, {23}, 23}),
    writeCase("WriteBaud", {"baud=19200", "\"baud\":19200", 0x001F, {6}, kStation, true}),
    writeCase("WriteParity", {"parity=even", "\"parity\":\"even\"", 0x0009, {2}, kStation, true}),
    writeCase("WriteStop", {"stop=2", "\"stop\":2", 0x0008, {2}, kStation, true}),

    // Moved to 19200 beforehand; the restart finds it there.
    {"Restart",
     [](Row& row, const Model&) {
         row.store(0x001F, 6);
         const RunResult r = row.cli({"--format", "json", "restart"});
         expectTrueOrNoReply(
             row, r, "{",
             "{\"port\":\"" + row.link() +
                 "\",\"baud\":19200,\"parity\":\"none\",\"stop\":1,\"station\":17}");
         if (r.exitCode == 0) {
             EXPECT_EQ(row.held(0x001E, 1, kStation, 19200), (std::vector<std::uint16_t>{17}));
         }
     }},
    // Within its first 2 s: from station 17 to 9600 8N1 station 1.
    {"Reset",
     [](Row& row, const Model&) {
         const RunResult r = row.cli({"reset"});
         expectTrueOrNoReply(row, r, "reset",
                             "reset confirmed; the module now answers at 9600 8N1 station 1");
         if (r.exitCode == 0) {
             EXPECT_EQ(row.held(0x001E, 2, 1, 9600), (std::vector<std::uint16_t>{1, 5}));
         }
     }},
    watchCase("WatchTemp", "temp"),
    watchCase("WatchRes32", "res32"),
    // B values and offsets: the report row holds the module's values before and after, and its ID.
    {"ApplyBAndOffsets",
     [](Row& row, const Model&) {
         TempDir dir;
         const auto profile = (dir.path() / "p.json").string();
         const auto report = (dir.path() / "r.csv").string();
         std::ofstream(profile) << R"({"b": [3971, 3972, 3973, 3974],)"
                                << R"( "offset": [0.71, -0.72, 0.73, -0.74]})";
         const RunResult r = row.cli({"apply", profile, "--report", report});
         expectTrueOrNoReply(
             row, r, "module ",
             "module 4660 on " + row.link() + (r.exitCode == 0 ? ": pass" : ": fail"));
         std::ifstream in(report);
         std::string header, line;
         std::getline(in, header);
         std::getline(in, line);
         if (r.exitCode == 0) {
             ASSERT_FALSE(line.empty());
         }
         if (line.empty()) return;
         const auto c = splitCsv(line);
         ASSERT_GE(c.size(), 29u) << line;  // an accuracy check adds its columns after these
         // id, then before/after of b1..b4, offset1..offset4, station, baud, parity, stop.
         const std::vector<std::string> before{
             "3901",  "3902", "3903",  "3904", "0.11",
             "-0.22", "0.33", "-0.44", "17",   std::to_string(row.line().baud),
             "none",  "1"};
         const std::vector<std::string> after{
             "3971",  "3972", "3973",  "3974", "0.71",
             "-0.72", "0.73", "-0.74", "17",   std::to_string(row.line().baud),
             "none",  "1"};
         EXPECT_TRUE(c[2] == std::to_string(kId) || (c[2].empty() && r.exitCode != 0)) << line;
         for (std::size_t i = 0; i < 12; ++i) {
             // A failed apply may leave a side unread, never wrong.
             if (r.exitCode == 0 || !c[3 + 2 * i].empty()) {
                 EXPECT_EQ(c[3 + 2 * i], before[i]) << i << ": " << line;
             }
             if (r.exitCode == 0 || !c[4 + 2 * i].empty()) {
                 EXPECT_EQ(c[4 + 2 * i], after[i]) << i << ": " << line;
             }
         }
         EXPECT_EQ(c[27], r.exitCode == 0 ? "pass" : "fail") << line;
         if (r.exitCode == 0) {
             EXPECT_EQ(row.held(0x0258, 4), (std::vector<std::uint16_t>{3971, 3972, 3973, 3974}));
             EXPECT_EQ(row.held(0x01F4, 4), (std::vector<std::uint16_t>{71, 0xFFB8, 73, 0xFFB6}));
         }
     }},
    {"Scan",
     [](Row& row, const Model&) {
         std::vector<std::string> args = adapterArgs(row.line());
         for (const std::string& a :
              std::vector<std::string>{"--map-port", "COM1=" + row.link(), "--format", "json",
                                       "scan", "--bauds", std::to_string(row.line().baud)})
             args.push_back(a);
         const RunResult r = cli(args);
         const std::string found = "[{\"port\":\"COM1\",\"device\":\"" + row.link() +
                                   "\",\"baud\":" + std::to_string(row.line().baud) +
                                   ",\"parity\":\"none\",\"stop\":1,\"station\":17,\"id\":";
         const std::string got = lineStarting(r, "[");
         if (row.line().late() && r.exitCode == 0 &&
             got == found + "null,\"shared_station\":false}]")
             return;  // found, its ID not heard in time
         expectTrueOrNoReply(row, r, "[", found + "4660,\"shared_station\":false}]");
     }},
    // Its power-up window shut, then a power cycle while the rescue sweeps. A confirmation that
    // comes late (behind the adapter, from a slow module) lands in a later setting's slot: the
    // tool may name several settings, one of which must be the module's, or none.
    {"Rescue",
     [](Row& row, const Model&) {
         std::this_thread::sleep_for(2100ms);
         std::vector<std::string> args = adapterArgs(row.line());
         for (const std::string& a :
              std::vector<std::string>{"--port", row.link(), "rescue", "--within", "6"})
             args.push_back(a);
         Background rescue(args);
         // Powered up again as the operator is told to, while the first round sweeps.
         ASSERT_TRUE(rescue.waitForOutput("power-cycle the module now", 20s)) << rescue.output();
         std::this_thread::sleep_for(400ms);
         kill(row.sim().pid(), SIGUSR1);
         // A busy host can stretch the round past the window; then the rescue asks for another.
         if (rescue.waitForOutput("power-cycle it again", 8s)) kill(row.sim().pid(), SIGUSR1);
         RunResult r;
         r.exitCode = rescue.wait(15s);
         r.output = rescue.output();
         const std::string said = lineStarting(r, "the ");
         const std::string rest = "; it now answers at 9600 8N1 station 1 on " + row.link();
         // A pty carries no parity bit, so the module hears every parity at its rate and stop
         // bits: any of them is its setting.
         const std::string b = std::to_string(row.line().baud);
         const char parities[] = {'N', 'O', 'E'};
         const bool named = said.rfind("the module was at ", 0) == 0 &&
                            std::any_of(std::begin(parities), std::end(parities), [&](char p) {
                                const std::string at = b + " 8" + p + "1";
                                return said.find(" " + at + ";") != std::string::npos ||
                                       said.find(" " + at + ",") != std::string::npos ||
                                       said.find(" " + at + " (") != std::string::npos;
                            });
         const bool untold = said.rfind("the setting the module was at cannot be told", 0) == 0;
         r.output += std::string("\nsaid: ") +
                     ((named || untold) && said.size() > rest.size() &&
                              said.compare(said.size() - rest.size(), rest.size(), rest) == 0
                          ? "its setting among those named"
                          : said) +
                     "\n";
         expectTrueOrNoReply(row, r, "said: ", "said: its setting among those named");
         if (r.exitCode == 0) {
             EXPECT_EQ(row.held(0x001E, 1, 1, 9600), (std::vector<std::uint16_t>{1}));
         }
     }},
};

// Rows print by name in test listings.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CliOverLine : public ::testing::TestWithParam<std::tuple<CommandCase, AdapterLine>> {};

TEST_P(CliOverLine, PrintsWhatTheModuleHoldsOrFailsClearly) {
    const auto& [command, line] = GetParam();
    Row row(line);
    const Model truth(line);
    command.run(row, truth);
}

INSTANTIATE_TEST_SUITE_P(Commands, CliOverLine,
                         ::testing::Combine(::testing::ValuesIn(kCommands),
                                            ::testing::ValuesIn(adapterLines())),
                         [](const ::testing::TestParamInfo<CliOverLine::ParamType>& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::get<1>(p.param).name;
                         });

// Behind an adapter a scan waits out a silent setting's late reply for the adapter's latency
// only. A module that answers just past the timeout, its reply held up to one period more, is
// within that: it is found at its own setting or not at all, never at the rate swept next,
// though a pty hands the bytes on whatever rate the tool has set by then.
TEST(CliScanLines, AReplyPastTheTimeoutIsNotTakenAtTheNextSetting) {
    for (const AdapterLine& line : adapterLines()) {
        if (line.latencyMs == 0) continue;
        std::vector<std::string> args = kModule;
        const auto extra = line.simArgs();
        args.insert(args.end(), extra.begin(), extra.end());
        // First bytes just past the tool's 50 ms timeout, and the adapter's hold on top: well
        // inside the timeout, the reply's time on the wire and twice the latency.
        args.insert(args.end(), {"--delay", "52"});
        SimProcess sim(TQ417_SIM_PATH, args);
        const std::string baud = std::to_string(line.baud);
        const std::string other = line.baud == 9600 ? "19200" : "57600";
        const auto r =
            cli({"--map-port", "COM1=" + sim.link(), "--latency", std::to_string(line.latencyMs),
                 "--timeout", "50", "--retries", "0", "--format", "csv", "scan", "--bauds",
                 baud + "," + other, "--stations", "17-17"});
        const std::string head = "COM1," + sim.link() + ",";
        for (const auto& l : lines(r.output)) {
            if (l.rfind(head, 0) != 0) continue;
            EXPECT_TRUE(l == head + baud + ",none,1,17,4660,no" ||
                        l == head + baud + ",none,1,17,,no")
                << line.name << ": " << l << "\n"
                << r.output;
        }
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << line.name << "\n" << r.output;
    }
}

// A reply that comes after the first process gave up and left must not answer the next
// process's request of the same shape: station 17 is not ID 4660.
TEST(CliLeftovers, ALateReplyLeftByAnEarlierProcessIsNotTakenByTheNext) {
    for (const auto& extra :
         {std::vector<std::string>{"--pace", "--delay", "400"},
          std::vector<std::string>{"--pace", "--latency", "16", "--delay", "400"}}) {
        std::vector<std::string> args = kModule;
        args.insert(args.end(), extra.begin(), extra.end());
        SimProcess sim(TQ417_SIM_PATH, args);
        const auto first =
            cli({"--port", sim.link(), "--station", "17", "--retries", "0", "read", "id"});
        EXPECT_EQ(first.exitCode, 3) << first.output;
        const auto next = cli({"--port", sim.link(), "--station", "17", "read", "station"});
        if (next.exitCode == 0) {
            EXPECT_EQ(next.output, "station = 17\n");
        } else {
            EXPECT_EQ(next.exitCode, 3) << next.output;
            EXPECT_THAT(next.output, HasSubstr("tq417-cli: read station: ")) << next.output;
            EXPECT_THAT(next.output, ::testing::Not(HasSubstr("4660"))) << next.output;
        }
    }
}

// The module of kModule at 115200 bit/s, paced, with `extra`; the B values and offsets it answers.
std::vector<std::string> pacedModule(std::vector<std::string> extra) {
    std::vector<std::string> a = kModule;
    a.insert(a.end(), {"--pace", "--baud", "115200"});
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}
std::vector<std::string> on(const SimProcess& sim, std::vector<std::string> rest) {
    std::vector<std::string> a{"--port", sim.link(), "--station", "17", "--baud", "115200"};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}
const std::string kBText = "b1 = 3901\nb2 = 3902\nb3 = 3903\nb4 = 3904\n";
const std::string kOffsetText =
    "offset1 = 0.11\noffset2 = -0.22\noffset3 = 0.33\noffset4 = -0.44\n";

struct InterruptCase {
    const char* name;
    int delayMs;
    std::vector<std::string> first;  // interrupted while its reply is on its way
    std::vector<std::string> next;   // started at once after, of the same reply shape
    const std::string* prints;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class CliInterrupted : public ::testing::TestWithParam<InterruptCase> {};

// Ctrl-C while a reply is owed, then the next command at once: the interrupted one exits 130
// once that reply has come and gone (within kInterruptedWaitMs), and the next one prints the
// module's own values, never the interrupted request's.
TEST_P(CliInterrupted, TheReplyOwedIsWaitedOutAndNeverTakenByTheNextCommand) {
    const InterruptCase& c = GetParam();
    SimProcess sim(TQ417_SIM_PATH, pacedModule({"--delay", std::to_string(c.delayMs)}));
    std::vector<std::string> first = on(sim, {"--verbose"});
    first.insert(first.end(), c.first.begin(), c.first.end());
    Background run(first);
    ASSERT_TRUE(run.waitForOutput(" tx 11 03", 10s)) << run.output();
    std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    kill(run.pid(), SIGINT);
    EXPECT_EQ(run.wait(10s), 130) << run.output();
    EXPECT_LT(std::chrono::steady_clock::now() - t0,
              std::chrono::milliseconds(kInterruptedWaitMs) + 1500ms);
    const auto next = cli(on(sim, c.next));
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(next.output, *c.prints);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, CliInterrupted,
    ::testing::Values(
        InterruptCase{"ReadB150", 150, {"read", "b"}, {"read", "offset"}, &kOffsetText},
        InterruptCase{"ReadB250", 250, {"read", "b"}, {"read", "offset"}, &kOffsetText},
        InterruptCase{"ReadB400", 400, {"read", "b"}, {"read", "offset"}, &kOffsetText},
        InterruptCase{"Watch150", 150, {"watch", "--interval", "0"}, {"read", "b"}, &kBText},
        InterruptCase{"Watch400", 400, {"watch", "--interval", "0"}, {"read", "b"}, &kBText}),
    [](const auto& row) { return std::string(row.param.name); });

// A second Ctrl-C ends the wait at once; the reply still owed is left in the port's state, and the
// next command waits it out before it asks (a module 2 s late, and a timeout to match).
TEST(CliInterruptedTwice, EndsAtOnceAndTheNextCommandStillWaitsTheReplyOut) {
    SimProcess sim(TQ417_SIM_PATH, pacedModule({"--delay", "2000"}));
    Background run(on(sim, {"--verbose", "--timeout", "3000", "read", "b"}));
    ASSERT_TRUE(run.waitForOutput(" tx 11 03", 10s)) << run.output();
    std::this_thread::sleep_for(100ms);
    kill(run.pid(), SIGINT);
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    kill(run.pid(), SIGINT);
    EXPECT_EQ(run.wait(10s), 130) << run.output();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    const auto next = cli(on(sim, {"--timeout", "3000", "read", "offset"}));
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(next.output, kOffsetText);
}

struct NoisyCase {
    const char* name;
    int noiseMs;      // --noise: a random byte every 0.8..1.2 of this
    bool module;      // the module answers the tool's station
    bool neverQuiet;  // not even t3.5 (3.6 ms at 9600 bit/s) between the bytes
};

void PrintTo(const NoisyCase& c, std::ostream* os) { *os << c.name; }

class CliNoisyLine : public ::testing::TestWithParam<NoisyCase> {};

// A line that never falls quiet for t3.5 + 2 x latency: every command ends within its timeouts,
// `watch --duration` on time, and a value printed is the module's (a noise byte in a reply fails
// its CRC). Where not even t3.5 comes nothing is sent and the message says why.
TEST_P(CliNoisyLine, EndsWithinItsTimeoutsAndNeverPrintsAWrongValue) {
    const NoisyCase& c = GetParam();
    std::vector<std::string> args = kModule;
    args.insert(args.end(), {"--pace", "--noise", std::to_string(c.noiseMs), "--seed", "3"});
    SimProcess sim(TQ417_SIM_PATH, args);
    const Model truth(AdapterLine{"", 9600, 0, 0});
    const std::string station = c.module ? "17" : "9";
    auto t0 = std::chrono::steady_clock::now();
    const auto id = cli({"--port", sim.link(), "--station", station, "--timeout", "300",
                         "--retries", "0", "read", "id"},
                        20s);
    EXPECT_FALSE(id.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    if (id.exitCode == 0) {
        EXPECT_EQ(id.output, "id = " + std::to_string(kId) + "\n");
    } else {
        EXPECT_EQ(id.exitCode, 3) << id.output;
    }
    if (c.neverQuiet) {
        // A loaded machine can hold the virtual module's babble up past t3.5 once: then the
        // request goes out into the noise, and the failure still names the line that was never
        // quiet.
        const std::string neverQuiet =
            "tq417-cli: read id: the line is never quiet (noise, another master, or a wrong "
            "rate)\n";
        if (id.output != neverQuiet) {
            EXPECT_THAT(id.output, HasSubstr("; the line never fell quiet before the request\n"));
        }
        const auto json = cli({"--port", sim.link(), "--station", station, "--retries", "0",
                               "--format", "json", "read", "id"});
        if (json.output.find("\"code\":\"never_quiet\"") == std::string::npos) {
            EXPECT_THAT(json.output, HasSubstr("the line never fell quiet before the request"));
        }
        EXPECT_THAT(json.output, HasSubstr("\"exit_status\":3,")) << json.output;
    }
    t0 = std::chrono::steady_clock::now();
    const auto w = cli({"--port", sim.link(), "--station", station, "watch", "--interval", "0.5",
                        "--duration", "3"},
                       30s);
    EXPECT_FALSE(w.timedOut);
    // One poll's three attempts at most past the end.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s + 4s) << w.output;
    EXPECT_THAT(w.output, HasSubstr("failed requests")) << w.output;
    std::string row = ",";
    for (std::uint16_t ch = 0; ch < 4; ++ch)
        row += truth.scaled(static_cast<std::uint16_t>(reg::kTemperature + ch), 1) +
               (ch < 3 ? "," : "");
    for (const auto& l : lines(w.output)) {
        if (!l.empty() && std::isdigit(static_cast<unsigned char>(l[0]))) {
            EXPECT_EQ(l.substr(l.find(',')), row) << w.output;
        }
    }
    // Where t3.5 comes the module is read, noise bytes before its replies and all.
    if (c.module && !c.neverQuiet) {
        EXPECT_THAT(w.output, HasSubstr(row + "\n")) << w.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Noise, CliNoisyLine,
                         ::testing::Values(NoisyCase{"Every25msWithTheModule", 25, true, false},
                                           NoisyCase{"Every25msNobody", 25, false, false},
                                           NoisyCase{"Every2msWithTheModule", 2, true, true},
                                           NoisyCase{"Every2msNobody", 2, false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

class CliJitter : public ::testing::TestWithParam<int> {};

// Replies 250 to 700 ms after each request, the default 300 ms timeout: `read b offset` run after
// run, each started as the last ends. A run that succeeds prints the module's values; a late reply
// is never taken by a later request, in its run or the next.
TEST_P(CliJitter, EveryRunPrintsTheModulesValuesOrFails) {
    SimProcess sim(TQ417_SIM_PATH,
                   pacedModule({"--jitter", "250-700", "--seed", std::to_string(GetParam())}));
    for (int run = 0; run < 6; ++run) {
        const auto r = cli(on(sim, {"read", "b", "offset"}));
        if (r.exitCode == 0) {
            EXPECT_EQ(r.output, kBText + kOffsetText) << "run " << run;
        } else {
            EXPECT_EQ(r.exitCode, 3) << r.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CliJitter, ::testing::Values(3, 9));

}  // namespace
}  // namespace tq::test
