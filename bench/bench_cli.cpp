// tq417-cli's figures: transactions per second of `watch --interval 0 --count 500` against a
// paced virtual module at 9600 and 115200 bit/s, beside mbpoll on the same line and the physical
// floor; and a scan of 16 silent ports against the time one port's tries take.
#include <benchmark/benchmark.h>

#include <regex>

#include "master/line.h"
#include "tests/cli/cli_fixture.h"

namespace {

using namespace tq::test;

bool paced() { return simHas("--pace"); }

// The floor: 8-byte request and 13-byte reply (four registers) on the wire, plus t3.5.
double floorPerSecond(int baud) {
    const tq::LineConfig c{baud, tq::LineParity::None, 1};
    const double us = static_cast<double>(tq::lineTimeUs(c, 8 + 13) + tq::t35Us(c));
    return 1e6 / us;
}

void BM_WatchPaced(benchmark::State& state) {
    const int baud = static_cast<int>(state.range(0));
    std::vector<std::string> simArgs{"--baud", std::to_string(baud)};
    if (paced()) simArgs.push_back("--pace");
    else state.SetLabel("UNPACED: this tq417-sim has no --pace");
    SimProcess sim(TQ417_SIM_PATH, simArgs);
    double perSecond = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = cli({"--port", sim.link(), "--baud", std::to_string(baud), "watch",
                            "--interval", "0", "--count", "500"},
                           120s);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r.exitCode != 0) {
            state.SkipWithError("watch failed");
            return;
        }
        perSecond = 500.0 / s;
        state.SetIterationTime(s);
    }
    state.counters["tx_per_s"] = perSecond;
    state.counters["floor_tx_per_s"] = floorPerSecond(baud);
    state.counters["of_floor"] = perSecond / floorPerSecond(baud);
}
BENCHMARK(BM_WatchPaced)
    ->Arg(9600)
    ->Arg(115200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// mbpoll polling the same four registers as fast as it will (-l 10 is its shortest poll rate),
// counted over a fixed time.
void BM_MbpollPaced(benchmark::State& state) {
    if (runProgram({"sh", "-c", "command -v mbpoll"}).exitCode != 0) {
        state.SkipWithError("mbpoll is not installed");
        return;
    }
    const int baud = static_cast<int>(state.range(0));
    std::vector<std::string> simArgs{"--baud", std::to_string(baud)};
    if (paced()) simArgs.push_back("--pace");
    SimProcess sim(TQ417_SIM_PATH, simArgs);
    double perSecond = 0;
    for (auto _ : state) {
        const auto window = 8s;
        const auto r = runProgram(
            {"timeout", "-s",   "INT", "8",  "mbpoll",  "-m", "rtu", "-b", std::to_string(baud),
             "-P",      "none", "-a",  "1",  "-0",      "-t", "4",   "-r", "40",
             "-c",      "4",    "-l",  "10", sim.link()},
            window + 5s);
        std::size_t polls = 0;
        for (std::size_t at = 0; (at = r.output.find("[40]:", at)) != std::string::npos; ++at)
            ++polls;
        perSecond = static_cast<double>(polls) / std::chrono::duration<double>(window).count();
        state.SetIterationTime(std::chrono::duration<double>(window).count());
    }
    state.counters["tx_per_s"] = perSecond;
    state.counters["floor_tx_per_s"] = floorPerSecond(baud);
    state.counters["of_floor"] = perSecond / floorPerSecond(baud);
}
BENCHMARK(BM_MbpollPaced)
    ->Arg(9600)
    ->Arg(115200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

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
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = cli({"--retries", "0", "scan", "--ports", list}, 120s);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (r.exitCode != 3) state.SkipWithError("scan did not end with nothing found");
    }
}
BENCHMARK(BM_ScanSilentPorts)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
