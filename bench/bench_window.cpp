// The window's load (including the probe of ports 1 to 100) and the CPU that an idle window with
// its port open uses.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QComboBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "serial/cComm.h"
#include "serial/sio.h"

namespace {

// The master sides of n pseudo-terminals, held open so their slave sides can be opened by path.
class Ptys {
  public:
    explicit Ptys(int n) {
        for (int i = 0; i < n; ++i) {
            int master = -1, slave = -1;
            char name[256] = {};
            if (openpty(&master, &slave, name, nullptr, nullptr) != 0) break;
            ::close(slave);
            m_masters.push_back(master);
            m_map[i + 1] = name;
        }
    }
    ~Ptys() {
        for (int fd : m_masters) ::close(fd);
    }
    const std::map<int, std::string>& map() const { return m_map; }

  private:
    std::vector<int> m_masters;
    std::map<int, std::string> m_map;
};

// Load and first showing of the window. range(0) ports are mapped to real pseudo-terminals (the
// probe opens and closes each); with 0 the map is this machine's own serial devices.
void BM_WindowLoad(benchmark::State& state) {
    const Ptys ptys(static_cast<int>(state.range(0)));
    if (state.range(0) > 0) {
        if (static_cast<std::int64_t>(ptys.map().size()) != state.range(0)) {
            state.SkipWithError("could not open enough pseudo-terminals");
            return;
        }
        tq::sio_setPortMap(ptys.map());
    } else {
        tq::sio_resetPortMap();
    }
    int listed = 0;
    for (auto _ : state) {
        auto window = std::make_unique<frmMain>();
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        listed = window->findChild<QComboBox*>("ComboPort")->count();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["ports_listed"] = listed;
}

// CPU used over 10 s by a window that holds an open port and does nothing else.
void BM_IdleWindowPortOpenCpu(benchmark::State& state) {
    const Ptys ptys(1);
    if (ptys.map().size() != 1) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    tq::sio_setPortMap(ptys.map());
    constexpr int kIdleMs = 10000;
    for (auto _ : state) {
        auto window = std::make_unique<frmMain>();
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        window->findChild<QComboBox*>("ComboPort")->setCurrentIndex(0);
        window->findChild<QComboBox*>("Combt")->setCurrentIndex(5);  // 9600
        window->findChild<QPushButton*>("cmdOpenPort")->click();
        if (!window->comm() || !window->comm()->PortOpen()) {
            state.SkipWithError("the port did not open");
            return;
        }
        const double cpu0 = tqbench::cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = tqbench::cpuSeconds() - cpu0;
        state.counters["cpu_ms"] = cpu * 1e3;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
    }
}

}  // namespace

BENCHMARK(BM_WindowLoad)->Arg(0)->Arg(100)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWindowPortOpenCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return tqbench::runBenchmarks(argc, argv); }
