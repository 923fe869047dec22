// 实时曲线 after a run of samples at 1 s, fed without waiting: the heap it holds beyond a fresh
// window, and what one redraw of the whole run costs (series rebuilt and the chart painted).
// One hour beside one week; the goal is under 50 MB more than at start, a redraw under 16 ms and
// the week's redraw less than twice the hour's.
#include <QComboBox>
#include <QtCharts/QChartView>
#include <chrono>
#include <cmath>
#include <memory>

#include "bench/bench_support.h"
#include "ui/frmLive.h"

namespace {

void BM_LiveRedrawAfterRun(benchmark::State& state) {
    const auto seconds = state.range(0);
    auto main = std::make_unique<frmMain>();
    const std::size_t atStart = tqbench::heapInUse();
    auto live = std::make_unique<frmLive>(*main);
    live->resize(1000, 700);
    live->show();
    // The whole run in the chart: the span that would grow with the run if anything did.
    if (auto* span = live->findChild<QComboBox*>(QStringLiteral("span")))
        span->setCurrentIndex(static_cast<int>(std::size(frmLive::kSpansMs)) - 1);
    const auto wall0 = std::chrono::system_clock::now();
    tq::LiveSample s;
    s.values.decimals = 1;
    for (std::int64_t i = 0; i < seconds; ++i) {
        s.tMs = i * 1000;
        s.wall = wall0 + std::chrono::milliseconds(s.tMs);
        for (int c = 0; c < 4; ++c)
            s.values.value[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(
                250 + 10 * c + 40 * std::sin(static_cast<double>(i) / (600.0 + 100 * c)));
        live->addSample(s);
    }
    for (auto _ : state) {
        live->redraw();
        live->chartView()->viewport()->repaint();
    }
    state.counters["samples"] = static_cast<double>(seconds);
    state.counters["heap_MB"] =
        static_cast<double>(tqbench::heapInUse() - atStart) / (1024.0 * 1024.0);
    state.counters["store_MB"] =
        static_cast<double>(live->store().memoryBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LiveRedrawAfterRun)
    ->Arg(3600)
    ->Arg(7 * 86400)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) { return tqbench::runBenchmarks(argc, argv); }
