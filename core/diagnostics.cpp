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

std::string reportInternalError(const char* program, const std::exception_ptr& e) noexcept {
    // Copied while caught, into a buffer of its own: out of memory, nothing may be allocated.
    char what[512] = "an exception of unknown type";
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) {
        std::snprintf(what, sizeof what, "%s", x.what());
    } catch (...) {
    }
    std::fprintf(stderr, "%s: internal error: %s; please report it\n", program, what);
    std::fflush(stderr);
    try {
        return std::string("internal error: ") + what + "; please report it";
    } catch (...) {
        return {};
    }
}

}  // namespace tq
