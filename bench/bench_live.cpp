// 实时曲线 after a run of samples at 1 s, fed without waiting: the heap the window holds beyond a
// fresh main window, and what one redraw costs at each range the span list offers (the plot takes
// in the store and paints itself into an image, the path of a repaint on screen). With painted=1
// the whole window is redrawn and painted every ten simulated minutes while the run is fed, as
// the screen would, so a repaint that leaks shows in heap_MB; painted=0 feeds it unseen, as the
// window's figures were first taken. loop_heap_kB is what the timed redraws added.
// Goals: a redraw under 16 ms at any range, and under 50 MB more than at start after a week.
#include <QComboBox>
#include <QImage>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "bench/bench_support.h"
#include "ui/workbench/LiveWindow.h"
#include "ui/workbench/TrendPlot.h"

namespace {

constexpr std::int64_t kPaintEverySamples = 600;

struct Run {
    std::unique_ptr<frmMain> main;
    std::unique_ptr<tq::LiveWindow> live;
    double heapMB = 0;
};

// One window per run, fed once and shared by the ranges; kept to the end of the program (not
// destroyed after the application object at exit).
Run& fedRun(std::int64_t seconds, bool painted) {
    static auto* runs = new std::map<std::pair<std::int64_t, bool>, Run>;
    auto [it, fresh] = runs->try_emplace({seconds, painted});
    Run& r = it->second;
    if (!fresh) return r;
    r.main = std::make_unique<frmMain>();
    QImage screen(1000, 700, QImage::Format_ARGB32_Premultiplied);
    const std::size_t atStart = tqbench::heapInUse();
    r.live = std::make_unique<tq::LiveWindow>(*r.main);
    r.live->resize(screen.size());
    r.live->show();
    const auto wall0 = std::chrono::system_clock::now();
    tq::LiveSample s;
    s.values.decimals = 1;
    for (std::int64_t i = 0; i < seconds; ++i) {
        s.tMs = i * 1000;
        s.wall = wall0 + std::chrono::milliseconds(s.tMs);
        for (int c = 0; c < 4; ++c)
            s.values.value[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(
                250 + 10 * c + 40 * std::sin(static_cast<double>(i) / (600.0 + 100 * c)));
        r.live->addSample(s);
        if (painted && i % kPaintEverySamples == 0) {
            r.live->redraw();
            r.live->render(&screen);
            QCoreApplication::processEvents();
        }
    }
    r.heapMB = static_cast<double>(tqbench::heapInUse() - atStart) / (1024.0 * 1024.0);
    return r;
}

void BM_LiveRedrawAfterRun(benchmark::State& state) {
    const auto seconds = state.range(0);
    const auto spanIndex = static_cast<int>(state.range(1));
    const bool painted = state.range(2) != 0;
    Run& r = fedRun(seconds, painted);
    if (auto* span = r.live->findChild<QComboBox*>(QStringLiteral("span")))
        span->setCurrentIndex(spanIndex);
    tq::TrendPlot* plot = r.live->plot();
    QImage image(plot->size(), QImage::Format_ARGB32_Premultiplied);
    const std::size_t before = tqbench::heapInUse();
    for (auto _ : state) {
        r.live->redraw();
        plot->render(&image);
    }
    const std::size_t after = tqbench::heapInUse();
    state.counters["samples"] = static_cast<double>(seconds);
    state.counters["painted"] = painted ? 1 : 0;
    state.counters["span_s"] =
        static_cast<double>(tq::LiveWindow::kSpansMs[static_cast<std::size_t>(spanIndex)]) / 1000.0;
    state.counters["drawn"] = plot->points(0);
    state.counters["heap_MB"] = r.heapMB;
    state.counters["loop_heap_kB"] =
        after > before ? static_cast<double>(after - before) / 1024.0 : 0.0;
    state.counters["store_MB"] =
        static_cast<double>(r.live->store().memoryBytes()) / (1024.0 * 1024.0);
}

void ranges(benchmark::internal::Benchmark* b) {
    const auto wholeRun = static_cast<std::int64_t>(std::size(tq::LiveWindow::kSpansMs)) - 1;
    constexpr std::int64_t kWeekS = std::int64_t{7} * 86400;
    b->Args({3600, wholeRun, 1});
    b->Args({kWeekS, wholeRun, 0});
    for (std::int64_t i = 0; i <= wholeRun; ++i) b->Args({kWeekS, i, 1});
}
BENCHMARK(BM_LiveRedrawAfterRun)
    ->Apply(ranges)
    ->ArgNames({"seconds", "span", "painted"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return tqbench::runBenchmarks(argc, argv); }
