#include "core/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace tq {

namespace {

std::mutex& sinkLock() {
    static std::mutex m;
    return m;
}

DiagnosticSink& currentSink() {
    static DiagnosticSink sink;
    return sink;
}

}  // namespace

void diagnose(const std::string& line) {
    const std::lock_guard<std::mutex> lock(sinkLock());
    if (const DiagnosticSink& sink = currentSink()) {
        sink(line);
        return;
    }
    // One write per line, so lines from two threads never interleave.
    const std::string out = line + '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
    const std::lock_guard<std::mutex> lock(sinkLock());
    DiagnosticSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace tq
