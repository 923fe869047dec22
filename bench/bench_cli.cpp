// tq417-cli's figures on the line, beside two other masters (mbpoll and a pymodbus client loop,
// bench/pymodbus_poll.py): polls of the four temperatures against the virtual module
//   paced      at its baud rate (--pace),
//   latency16  paced and handing its reply on in bursts every 16 ms, as a USB adapter's latency
//              timer does (--latency 16; tq417-cli gets --latency 16 too),
//   busy-core  paced, on a CPU that spinning processes share, so it pauses inside replies;
// counted as polls_per_s (good polls), of_floor (of the fastest a module that frames by silence
// allows), lost (polls without a value), module_replies (what the module sent, retries
// included) and cpu_ms_per_poll (the poller's user and system CPU a poll). Then the time one rescue
// round takes on a silent line, with and without
// --latency 16, and its margin to the module's 2 s power-up window; a scan of 16 silent ports
// against one; a scan of every setting of one port against a timeout per setting; and the polls
// over Modbus TCP and RTU over TCP (NetPoll).
//
//   build/bench/bench_cli                                  everything (about 4 minutes)
//   build/bench/bench_cli --benchmark_filter='Poll/busy'   one scene
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "core/request_frames.h"
#include "device/registers.h"
#include "modbus/line.h"
#include "modbus/master.h"
#include "procedures/rescue.h"
#include "tests/cli/cli_fixture.h"

namespace {

using namespace tq::test;
using Clock = std::chrono::steady_clock;

constexpr int kLatencyMs = 16;
// The masters wait alike: tq417-cli's default response timeout.
constexpr double kTimeoutS = 0.3;

enum class Scene { Paced, Latency, BusyCore };
enum class Poller { Cli, Mbpoll, Pymodbus };

const char* sceneName(Scene s) {
    switch (s) {
        case Scene::Paced:
            return "paced";
        case Scene::Latency:
            return "latency16";
        case Scene::BusyCore:
            return "busy-core";
    }
    return "?";
}

const char* pollerName(Poller m) {
    switch (m) {
        case Poller::Cli:
            return "tq417-cli";
        case Poller::Mbpoll:
            return "mbpoll";
        case Poller::Pymodbus:
            return "pymodbus";
    }
    return "?";
}

// Whether tq417-cli offers an option (its --help names it).
bool cliHas(const std::string& what) {
    static const std::string help = runProgram({TQ417_CLI_PATH, "--help"}).output;
    return help.find(what) != std::string::npos;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The CPU (user and system) of the child processes waited for so far, their own children
// included: a poller's, read before and after its run.
double childrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The poll every master makes: the four temperatures of station 1.
constexpr std::uint8_t kStation = 1;
tq::Bytes pollRequest() {
    return tq::readHoldingRequest(kStation, tq::reg::kTemperature, tq::kChannels);
}

// The fastest a module that frames by silence allows: request and reply on the wire (CRCs
// included), and t3.5 of silence after each, since it takes a frame as ended only then.
std::int64_t floorUs(int baud) {
    const tq::LineConfig c{baud, tq::LineParity::None, 1};
    const tq::Bytes request = pollRequest();
    const std::size_t bytes = request.size() + 2 + tq::expectedReplyLength(request).value_or(0);
    return tq::lineTimeUs(c, bytes) + 2 * tq::t35Us(c);
}
double floorPerSecond(int baud) { return 1e6 / static_cast<double>(floorUs(baud)); }

// Through an adapter that hands the reply on at the ticks of its latency timer, a poll takes a
// whole number of ticks: the next request follows the tick that brought the reply.
double adapterFloorPerSecond(int baud) {
    const std::int64_t tickUs = std::int64_t{kLatencyMs} * 1000;
    // NOLINTNEXTLINE(bugprone-integer-division): rounds up to whole ticks on purpose
    return 1e6 / static_cast<double>((floorUs(baud) + tickUs - 1) / tickUs * tickUs);
}

// One CPU kept busy by spinning children. This thread, and so what it starts from now on, keeps
// off that CPU; pin() puts a process on it. One spinner the scheduler mostly preempts for the
// module's wakeups; four make it wait for its turn often enough to pause inside replies.
class BusyCore {
  public:
    static constexpr int kSpinners = 4;
    BusyCore() {
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0 || CPU_COUNT(&m_saved) < 2) return;
        for (std::size_t c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &m_saved)) m_cpu = c;
        cpu_set_t rest = m_saved;
        CPU_CLR(m_cpu, &rest);
        if (sched_setaffinity(0, sizeof rest, &rest) != 0) return;
        m_moved = true;
        for (int i = 0; i < kSpinners; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                pin(0);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) m_spinners.push_back(pid);
        }
    }
    ~BusyCore() {
        for (const pid_t pid : m_spinners) kill(pid, SIGKILL);
        for (const pid_t pid : m_spinners) waitpid(pid, nullptr, 0);
        if (m_moved) sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

    bool ok() const { return m_spinners.size() == kSpinners; }
    bool pin(pid_t pid) const {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_cpu, &one);
        return sched_setaffinity(pid, sizeof one, &one) == 0;
    }

  private:
    cpu_set_t m_saved{};
    std::size_t m_cpu = 0;
    bool m_moved = false;  // this thread keeps off m_cpu
    std::vector<pid_t> m_spinners;
};

// The virtual module as the scene has it.
struct SceneLine {
    std::unique_ptr<BusyCore> busy;
    std::unique_ptr<SimProcess> sim;
    std::string problem;  // why the scene cannot be set up here
};

SceneLine openScene(Scene scene, int baud) {
    SceneLine l;
    auto cannot = [&l](const char* why) {
        l.problem = why;
        return std::move(l);
    };
    // --verbose: its "tx" lines count the replies it sent.
    std::vector<std::string> args{"--baud", std::to_string(baud), "--verbose"};
    if (!simHas("--pace")) return cannot("this tq417-sim has no --pace");
    args.push_back("--pace");
    if (scene == Scene::Latency) {
        if (!simHas("--latency")) return cannot("this tq417-sim has no --latency");
        args.insert(args.end(), {"--latency", std::to_string(kLatencyMs)});
    }
    if (scene == Scene::BusyCore) {
        l.busy = std::make_unique<BusyCore>();
        if (!l.busy->ok()) return cannot("needs two CPUs");
    }
    l.sim = std::make_unique<SimProcess>(TQ417_SIM_PATH, args);
    if (l.busy && !l.busy->pin(l.sim->pid())) l.problem = "cannot pin tq417-sim to the busy CPU";
    return l;
}

struct Polls {
    long ok = 0;
    long failed = 0;
    double seconds = 0;
    std::string error;  // the run gave no figures
    std::string note;   // the figures stand, with this said
};

std::optional<long> number(const std::string& text, const std::regex& re) {
    std::smatch m;
    if (!std::regex_search(text, m, re)) return std::nullopt;
    return std::stol(m[1].str());
}

// `watch --interval 0`: as fast as tq417-cli goes. Each channel's summary line on stderr counts
// the failed requests.
Polls pollCli(Scene scene, int baud, const std::string& link, long count) {
    std::vector<std::string> args{"--port", link, "--baud", std::to_string(baud)};
    Polls p;
    if (scene == Scene::Latency) {
        if (cliHas("--latency")) args.insert(args.end(), {"--latency", std::to_string(kLatencyMs)});
        else p.note = "this tq417-cli has no --latency";
    }
    args.insert(args.end(), {"watch", "--interval", "0", "--count", std::to_string(count)});
    const auto t0 = Clock::now();
    const auto r = cli(args, 300s);
    p.seconds = seconds(Clock::now() - t0);
    const auto failed = number(r.output, std::regex("failed requests ([0-9]+)"));
    if (r.timedOut || !failed) {
        p.error = r.timedOut ? "watch did not end in 300 s" : "watch printed no summary";
        return p;
    }
    p.failed = *failed;
    p.ok = count - p.failed;
    return p;
}

bool mbpollInstalled() {
    static const bool installed = runProgram({"sh", "-c", "command -v mbpoll"}).exitCode == 0;
    return installed;
}

// mbpoll has no poll count: it polls for a fixed time (-l 10, its shortest poll rate, waits 10 ms
// between polls) and counts on Ctrl-C. `mode` is its -m and what goes with it, `target` the device
// or host; `noStatistics` says from its output why it printed no count.
Polls runMbpoll(const std::vector<std::string>& mode, const std::string& target,
                const std::function<std::string(const std::string&)>& noStatistics) {
    Polls p;
    if (!mbpollInstalled()) {
        p.error = "mbpoll is not installed";
        return p;
    }
    constexpr int kWindowS = 8;
    char timeout[16];
    std::snprintf(timeout, sizeof timeout, "%.2f", kTimeoutS);
    std::vector<std::string> argv{"timeout", "-s", "INT", std::to_string(kWindowS), "mbpoll"};
    argv.insert(argv.end(), mode.begin(), mode.end());
    argv.insert(argv.end(), {"-a", std::to_string(kStation), "-0", "-t", "4", "-r",
                             std::to_string(tq::reg::kTemperature), "-c",
                             std::to_string(tq::kChannels), "-l", "10", "-o", timeout, target});
    const auto t0 = Clock::now();
    const auto r = runProgram(argv, std::chrono::seconds(kWindowS + 5));
    p.seconds = seconds(Clock::now() - t0);
    std::smatch m;
    if (!std::regex_search(r.output, m,
                           std::regex("([0-9]+) frames transmitted, ([0-9]+) received, ([0-9]+) "
                                      "errors"))) {
        p.error = noStatistics(r.output);
        return p;
    }
    p.ok = std::stol(m[2].str());
    p.failed = std::stol(m[3].str());
    return p;
}

Polls pollMbpoll(int baud, const std::string& link) {
    return runMbpoll(
        {"-m", "rtu", "-b", std::to_string(baud), "-P", "none"}, link,
        [](const std::string&) { return std::string("mbpoll printed no statistics"); });
}

// bench/pymodbus_poll.py with the first interpreter that has pymodbus.
Polls pollPymodbus(int baud, const std::string& link, long count) {
    Polls p;
    const std::string script = std::string(TQ_BENCH_DIR) + "/pymodbus_poll.py";
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        char timeout[16];
        std::snprintf(timeout, sizeof timeout, "%.3f", kTimeoutS);
        const auto r = runProgram(
            {python, script, "--port", link, "--baud", std::to_string(baud), "--station",
             std::to_string(kStation), "--register", std::to_string(tq::reg::kTemperature),
             "--registers", std::to_string(tq::kChannels), "--count", std::to_string(count),
             "--timeout", timeout},
            300s);
        if (r.exitCode == 77) continue;  // no pymodbus for this interpreter
        std::smatch m;
        if (r.exitCode != 0 ||
            !std::regex_search(r.output, m,
                               std::regex("ok ([0-9]+) failed ([0-9]+) seconds ([0-9.]+)"))) {
            p.error = "pymodbus_poll.py failed: " + r.output.substr(0, 200);
            return p;
        }
        p.ok = std::stol(m[1].str());
        p.failed = std::stol(m[2].str());
        p.seconds = std::stod(m[3].str());
        return p;
    }
    p.error = "pymodbus is not installed (python3-pymodbus)";
    return p;
}

void BM_Poll(benchmark::State& state, Scene scene, Poller poller, int baud) {
    // The busy-core count is the one the fault was first seen with.
    const long count = scene == Scene::BusyCore ? 300 : 500;
    Polls p;
    long replies = 0;
    double cpu = 0;
    (void)mbpollInstalled();  // its check stays out of the CPU of the polls
    for (auto _ : state) {
        SceneLine line = openScene(scene, baud);
        if (!line.problem.empty()) {
            state.SkipWithError(line.problem.c_str());
            return;
        }
        const double cpu0 = childrenCpuSeconds();
        switch (poller) {
            case Poller::Cli:
                p = pollCli(scene, baud, line.sim->link(), count);
                break;
            case Poller::Mbpoll:
                p = pollMbpoll(baud, line.sim->link());
                break;
            case Poller::Pymodbus:
                p = pollPymodbus(baud, line.sim->link(), count);
                break;
        }
        cpu = childrenCpuSeconds() - cpu0;
        if (!p.error.empty()) {
            state.SkipWithError(p.error.c_str());
            return;
        }
        state.SetIterationTime(p.seconds);
        replies = 0;
        std::istringstream log(line.sim->stderrText());
        for (std::string l; std::getline(log, l);)
            if (l.rfind("tx ", 0) == 0) ++replies;
    }
    const double perSecond = static_cast<double>(p.ok) / p.seconds;
    // On a two-wire line a request cannot go out while a reply is still coming: a master faster
    // than the floor sent into replies, and paired pieces of them with the wrong requests.
    if (perSecond > floorPerSecond(baud))
        p.note += (p.note.empty() ? "" : "; ") + std::string("ABOVE THE FLOOR: sent into replies");
    state.counters["polls_per_s"] = perSecond;
    state.counters["of_floor"] = perSecond / floorPerSecond(baud);
    state.counters["lost"] = static_cast<double>(p.failed);
    state.counters["polls"] = static_cast<double>(p.ok + p.failed);
    state.counters["floor_per_s"] = floorPerSecond(baud);
    state.counters["module_replies"] = static_cast<double>(replies);
    // The whole process's, start-up included; the module's own is not in it.
    state.counters["cpu_ms_per_poll"] = 1000.0 * cpu / static_cast<double>(p.ok + p.failed);
    if (scene == Scene::Latency) {
        state.counters["adapter_floor_per_s"] = adapterFloorPerSecond(baud);
        state.counters["of_adapter_floor"] = perSecond / adapterFloorPerSecond(baud);
    }
    if (!p.note.empty()) state.SetLabel(p.note);
}

// The same polls over the network, to the virtual module as a Modbus TCP gateway (--tcp) and as a
// serial device server (--rtu-tcp): tq417-cli's `watch --interval 0`, mbpoll -m tcp / -m enc
// (at its shortest poll rate, -l 10: 10 ms between polls) and the pymodbus TCP client loop.
// The module's serial side runs paced behind both, at 115200 and 9600 bit/s; floor_ms is a poll
// that keeps the module's t3.5 on each side of its reply (request, t3.5, reply, t3.5).
double netFloorMs(int baud) {
    const tq::LineConfig line{baud, tq::LineParity::None, 1};
    const std::size_t request = 8, reply = 5 + 2 * 4;  // the four temperatures
    return static_cast<double>(tq::lineTimeUs(line, request) + tq::lineTimeUs(line, reply) +
                               2 * tq::t35Us(line)) /
           1000.0;
}

Polls pollMbpollNet(SimNetwork network, int port) {
    return runMbpoll({"-m", network == SimNetwork::Tcp ? "tcp" : "enc", "-p", std::to_string(port)},
                     "127.0.0.1", [](const std::string& output) {
                         return output.find("Illegal mode") != std::string::npos
                                    ? std::string("this mbpoll has no RTU over TCP (-m enc)")
                                    : "mbpoll printed no statistics: " + output.substr(0, 200);
                     });
}

void BM_NetPoll(benchmark::State& state, SimNetwork network, Poller poller, int baud) {
    // About 11 s of polls at either rate.
    const long kCount = baud >= 115200 ? 2000 : 400;
    Polls p;
    for (auto _ : state) {
        SimProcess sim(
            TQ417_SIM_PATH, network,
            {"--station", std::to_string(kStation), "--pace", "--baud", std::to_string(baud)});
        switch (poller) {
            case Poller::Cli:
                p = pollCli(Scene::Paced, baud, sim.link(), kCount);
                break;
            case Poller::Mbpoll:
                p = pollMbpollNet(network, sim.port());
                break;
            case Poller::Pymodbus:
                p = pollPymodbus(baud, sim.link(), kCount);
                break;
        }
        if (!p.error.empty()) {
            state.SkipWithError(p.error.c_str());
            return;
        }
        state.SetIterationTime(p.seconds);
    }
    state.counters["polls_per_s"] = static_cast<double>(p.ok) / p.seconds;
    state.counters["ms_per_poll"] = 1000.0 * p.seconds / static_cast<double>(p.ok + p.failed);
    state.counters["lost"] = static_cast<double>(p.failed);
    state.counters["floor_ms"] = netFloorMs(baud);
    state.counters["of_floor"] =
        netFloorMs(baud) / (1000.0 * p.seconds / static_cast<double>(p.ok + p.failed));
    state.counters["polls"] = static_cast<double>(p.ok + p.failed);
    if (!p.note.empty()) state.SetLabel(p.note);
}

// One rescue round on a silent pty: the time from the first reset of a round to the first of the
// next, taken on the master side of the pty. The first round (the port just opened) is left out.
void BM_RescueRound(benchmark::State& state, int latencyMs) {
    constexpr std::size_t kResetFrameBytes = 8;  // station, 06, register, key, CRC
    const std::size_t perRound = tq::rescueSettings().size();
    QuietPty pty;
    std::vector<std::string> args{"--port", pty.path()};
    // Said even for 0, where the option has a default of its own.
    if (cliHas("--latency")) {
        args.insert(args.end(), {"--latency", std::to_string(latencyMs)});
    } else if (latencyMs > 0) {
        state.SkipWithError("this tq417-cli has no --latency");
        return;
    }
    args.insert(args.end(), {"rescue", "--within", "8"});
    double roundMs = 0;
    std::size_t rounds = 0;
    std::optional<long> printedMs;
    for (auto _ : state) {
        std::vector<Clock::time_point> starts;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            std::size_t bytes = 0;
            while (!done) {
                pollfd p{pty.master(), POLLIN, 0};
                if (poll(&p, 1, 2) <= 0) continue;
                std::uint8_t buf[512];
                const ssize_t n = read(pty.master(), buf, sizeof buf);
                const auto now = Clock::now();
                for (ssize_t i = 0; i < n; ++i, ++bytes)
                    if (bytes % kResetFrameBytes == 0) starts.push_back(now);
            }
        });
        Background run(args);
        const int rc = run.wait(30s);
        done = true;
        reader.join();
        printedMs = number(run.output(), std::regex("\\(([0-9]+) ms a round\\)"));
        if (rc != 3) {
            state.SkipWithError(("rescue did not end with no reply: " + run.output()).c_str());
            return;
        }
        rounds = starts.size() / perRound;
        if (rounds < 3) {
            state.SkipWithError("fewer than three rounds in 8 s");
            return;
        }
        const auto first = starts[perRound];
        const auto last = starts[(rounds - 1) * perRound];
        roundMs = 1000 * seconds(last - first) / static_cast<double>(rounds - 2);
        state.SetIterationTime(roundMs / 1000);
    }
    state.counters["round_ms"] = roundMs;
    state.counters["margin_ms"] = 2000 - roundMs;
    state.counters["printed_round_ms"] = printedMs ? static_cast<double>(*printedMs) : -1;
    state.counters["settings"] = static_cast<double>(perRound);
    state.counters["rounds"] = static_cast<double>(rounds);
}

// Every baud rate on silent ports: with the ports in parallel, 16 take about as long as one.
void BM_ScanSilentPorts(benchmark::State& state) {
    const auto ports = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<QuietPty>> ptys;
    std::string list;
    for (std::size_t i = 0; i < ports; ++i) {
        ptys.push_back(std::make_unique<QuietPty>());
        list += (i ? "," : "") + ptys.back()->path();
    }
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto r = cli({"--retries", "0", "scan", "--ports", list}, 120s);
        state.SetIterationTime(seconds(Clock::now() - t0));
        if (r.exitCode != 3) state.SkipWithError("scan did not end with nothing found");
    }
}
BENCHMARK(BM_ScanSilentPorts)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Every setting of one port (8 rates, 3 parities, 2 stop bits), with the default retries: on a
// silent port, and with the module paced at 19200 8N1 (which a pty, carrying no parity, shows at
// every parity). of_floor: one response timeout per setting against the time taken.
void BM_ScanAllSettings(benchmark::State& state) {
    const bool module = state.range(0) != 0;
    QuietPty pty;
    std::unique_ptr<SimProcess> sim;
    if (module)
        sim = std::make_unique<SimProcess>(TQ417_SIM_PATH,
                                           std::vector<std::string>{"--pace", "--baud", "19200"});
    const std::string port = module ? sim->link() : pty.path();
    constexpr int kSettings = 8 * 3 * 2;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto r = cli({"--map-port", "COM1=" + port, "scan", "--bauds", "all", "--parities",
                            "all", "--stops", "all"},
                           300s);
        const double took = seconds(Clock::now() - t0);
        state.SetIterationTime(took);
        state.counters["of_floor"] = kSettings * kTimeoutS / took;
        if (r.exitCode != (module ? 0 : 3)) state.SkipWithError("scan did not end as it should");
    }
}
BENCHMARK(BM_ScanAllSettings)
    ->ArgName("module")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    for (Scene scene : {Scene::Paced, Scene::Latency, Scene::BusyCore})
        for (int baud : {9600, 115200})
            for (Poller poller : {Poller::Cli, Poller::Mbpoll, Poller::Pymodbus}) {
                const std::string name = std::string("Poll/") + sceneName(scene) + "/" +
                                         pollerName(poller) + "/" + std::to_string(baud);
                benchmark::RegisterBenchmark(name.c_str(), BM_Poll, scene, poller, baud)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond);
            }
    for (SimNetwork network : {SimNetwork::Tcp, SimNetwork::RtuTcp})
        for (int baud : {115200, 9600})
            for (Poller poller : {Poller::Cli, Poller::Mbpoll, Poller::Pymodbus}) {
                const std::string name = std::string("NetPoll/") +
                                         (network == SimNetwork::Tcp ? "tcp" : "rtu+tcp") + "/" +
                                         pollerName(poller) + "/" + std::to_string(baud);
                benchmark::RegisterBenchmark(name.c_str(), BM_NetPoll, network, poller, baud)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kSecond);
            }
    for (int latency : {0, kLatencyMs})
        benchmark::RegisterBenchmark(("RescueRound/latency:" + std::to_string(latency)).c_str(),
                                     BM_RescueRound, latency)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
