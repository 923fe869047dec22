// tq417's start-up, offscreen, against a Qt Widgets hello world (bench/hello_window.cpp): each
// process from its start until it has shown its window, saved a picture of it and quit
// (`tq417 --screenshot FILE --screenshot-delay 0`); the hello world's window has the main
// window's size, so the two pictures cost the same to encode. Counted as wall and CPU time, peak
// memory and the shared libraries it loaded, each beside the hello world's (ratio).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_startup
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
    double wallS = 0, cpuS = 0, peakMiB = 0;
    bool ok = false;
};

// One run of argv, its output thrown away.
Run runOnce(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Run r;
    const auto t0 = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return r;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid) return r;
    r.wallS = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpuS = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
             static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    r.peakMiB = static_cast<double>(u.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// Width and height from a PNG's header; 0, 0 when it is not one.
std::pair<int, int> pngSize(const std::string& path) {
    unsigned char h[24] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[1] != 'P' || h[12] != 'I')
        return {0, 0};
    const auto word = [&](int at) {
        return h[at] << 24 | h[at + 1] << 16 | h[at + 2] << 8 | h[at + 3];
    };
    return {word(16), word(20)};
}

// The shared libraries the dynamic loader maps for the program, as ldd lists them.
int sharedLibraries(const std::string& program, const fs::path& scratch) {
    const fs::path out = scratch / "ldd.txt";
    const std::string command = "ldd '" + program + "' > '" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return -1;
    std::ifstream in(out);
    std::set<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (line.find(".so") != std::string::npos) names.insert(line.substr(0, line.find(" (")));
    return static_cast<int>(names.size());
}

// Runs tq417 and the hello world in turn, so a drift of the machine's speed moves both alike.
void BM_StartUp(benchmark::State& state) {
    const fs::path scratch =
        fs::temp_directory_path() / ("bench_startup." + std::to_string(getpid()));
    fs::create_directories(scratch / "config");
    fs::create_directories(scratch / "data");
    // The bench's own settings and records, never the user's.
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string shot = (scratch / "shot.png").string();
    const std::vector<std::string> tool{TQ417_PATH, "--screenshot", shot, "--screenshot-delay",
                                        "0"};
    // A first run of each fills the caches (fontconfig's, the page cache) and is not counted. The
    // hello world then shows a window of the main window's size, read from its picture.
    const bool toolRan = runOnce(tool).ok;
    const auto size = pngSize(shot);
    const std::vector<std::string> hello{TQ_HELLO_PATH, shot, std::to_string(size.first),
                                         std::to_string(size.second)};
    if (!toolRan || size.first == 0 || !runOnce(hello).ok) {
        state.SkipWithError("a program did not start, or did not save its picture");
        fs::remove_all(scratch);
        return;
    }
    std::vector<Run> tools, hellos;
    for (auto _ : state) {
        tools.push_back(runOnce(tool));
        hellos.push_back(runOnce(hello));
        if (!tools.back().ok || !hellos.back().ok) {
            state.SkipWithError("a run failed");
            break;
        }
        state.SetIterationTime(tools.back().wallS);
    }
    const auto median = [](std::vector<Run> runs, double Run::*field) {
        std::sort(runs.begin(), runs.end(),
                  [field](const Run& a, const Run& b) { return a.*field < b.*field; });
        return runs.empty() ? 0.0 : runs[runs.size() / 2].*field;
    };
    if (!tools.empty()) {
        const double wall = median(tools, &Run::wallS), helloWall = median(hellos, &Run::wallS);
        const double cpu = median(tools, &Run::cpuS), helloCpu = median(hellos, &Run::cpuS);
        const double peak = median(tools, &Run::peakMiB), helloPeak = median(hellos, &Run::peakMiB);
        state.counters["wall_ms"] = 1000 * wall;
        state.counters["hello_wall_ms"] = 1000 * helloWall;
        state.counters["wall_ratio"] = wall / helloWall;
        state.counters["cpu_ratio"] = cpu / helloCpu;
        state.counters["peak_MiB"] = peak;
        state.counters["memory_ratio"] = peak / helloPeak;
        state.counters["libraries"] = sharedLibraries(TQ417_PATH, scratch);
        state.counters["hello_libraries"] = sharedLibraries(TQ_HELLO_PATH, scratch);
    }
    fs::remove_all(scratch);
}
BENCHMARK(BM_StartUp)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
