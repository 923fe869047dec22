// Appending lines to the monitor box: the window's AppendMonitor next to a plain
// QPlainTextEdit::appendPlainText and a naive "set the whole text" append, at 1k, 100k and 1M
// lines. One run per size; the figures are per line. The naive append is quadratic, so it runs
// only at sizes it finishes in seconds (1k and 10k).
#include <QPlainTextEdit>
#include <QTest>
#include <chrono>

#include "bench/bench_support.h"
#include "serial/sio.h"

namespace {

const char* const kLines[] = {"发送: 00 03 00 28 00 04 C5 D0",
                              "接收: 00 03 08 00 F1 00 F3 00 EF 00 F5 5D 3B"};

using tqbench::heapInUse;
using Clock = std::chrono::steady_clock;

// Appends range(0) lines with `append`, then lets the box lay out and paint what came; the time
// of both and the heap growth are reported per line.
template <typename Append>
void measure(benchmark::State& state, Append append) {
    const std::int64_t n = state.range(0);
    const double heapBefore = static_cast<double>(heapInUse());
    const auto t0 = Clock::now();
    for (std::int64_t i = 0; i < n; ++i) append(i);
    QCoreApplication::processEvents();
    const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    state.counters["ns_per_line"] = ns / static_cast<double>(n);
    state.counters["heap_bytes_per_line"] =
        (static_cast<double>(heapInUse()) - heapBefore) / static_cast<double>(n);
}

// Each run gets a freshly shown widget, so no run inherits the lines of the one before.
template <typename Make, typename Append>
void onShownWidget(benchmark::State& state, Make make, Append append) {
    for (auto _ : state) {
        state.PauseTiming();
        auto widget = make();
        widget->show();
        (void)QTest::qWaitForWindowExposed(widget.get());
        state.ResumeTiming();
        measure(state, [&](std::int64_t i) { append(*widget, i); });
        state.PauseTiming();
        widget.reset();
        state.ResumeTiming();
    }
}

std::unique_ptr<QPlainTextEdit> monitorSizedEdit() {
    auto edit = std::make_unique<QPlainTextEdit>();
    edit->resize(629, 107);
    return edit;
}

void BM_WindowAppendMonitor(benchmark::State& state) {
    tq::sio_setPortMap({});
    onShownWidget(
        state, [] { return std::make_unique<frmMain>(); },
        [](frmMain& window, std::int64_t i) { window.AppendMonitor(kLines[i & 1]); });
}

void BM_PlainAppendPlainText(benchmark::State& state) {
    const QString lines[] = {QString::fromUtf8(kLines[0]), QString::fromUtf8(kLines[1])};
    onShownWidget(state, monitorSizedEdit, [&](QPlainTextEdit& edit, std::int64_t i) {
        edit.appendPlainText(lines[i & 1]);
    });
}

void BM_NaiveSetWholeText(benchmark::State& state) {
    const QString lines[] = {QString::fromUtf8(kLines[0]) + "\r\n",
                             QString::fromUtf8(kLines[1]) + "\r\n"};
    onShownWidget(state, monitorSizedEdit, [&](QPlainTextEdit& edit, std::int64_t i) {
        edit.setPlainText(edit.toPlainText() + lines[i & 1]);
    });
}

}  // namespace

BENCHMARK(BM_WindowAppendMonitor)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAppendPlainText)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveSetWholeText)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return tqbench::runBenchmarks(argc, argv); }
