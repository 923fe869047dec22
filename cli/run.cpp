#include "cli/run.h"

#include <signal.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "core/diagnostics.h"

namespace tq::cli {

std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_aborted{false};

namespace {
std::atomic<bool> g_signalled{false};
extern "C" void onSignal(int sig) {
#ifdef _WIN32
    // The C runtime puts the default back before it calls a handler: the second must come here.
    signal(sig, onSignal);
#else
    (void)sig;
#endif
    if (g_signalled.exchange(true)) g_aborted = true;
    g_interrupted = true;
}
}  // namespace

void installSignals() {
#ifdef _WIN32
    // Ctrl-C and Ctrl-Break arrive as SIGINT and SIGBREAK through the C runtime.
    signal(SIGINT, onSignal);
    signal(SIGBREAK, onSignal);
#else
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
#endif
}

namespace {

// The serial layer's diagnostics, under our name; the last one is kept so an error that repeats
// it is not said twice.
std::mutex g_diagMutex;
std::string g_lastDiagnostic;

std::set<std::string> g_saidDiagnostics;

// The error a run ends with: the first one said, for --format json's error object.
std::optional<std::string> g_error;

}  // namespace

// Each distinct line once per run: a rescue sets the line 48 times a round.
void installDiagnostics() {
    setDiagnosticSink([](const std::string& line) {
        std::string text = line;
        if (text.rfind("tq417: ", 0) == 0) text.erase(0, 7);
        std::lock_guard lock(g_diagMutex);
        g_lastDiagnostic = text;
        // A rescue sets every parity on a pty that carries none: one note says it for all.
        const auto pty = text.find(" cannot carry parity");
        if (!g_saidDiagnostics.insert(text.substr(0, pty)).second) return;
        std::fprintf(stderr, "tq417-cli: %s\n", text.c_str());
    });
}

// A line on stderr that is not the run's error (a hint, a port a scan could not use).
void warn(const std::string& what) {
    {
        std::lock_guard lock(g_diagMutex);
        std::string text = what;
        if (text.rfind("tq417: ", 0) == 0) text.erase(0, 7);
        if (text == g_lastDiagnostic) return;
    }
    std::fprintf(stderr, "tq417-cli: %s\n", what.c_str());
}

// Records the run's error without saying it again.
void noteError(const std::string& what) {
    if (!g_error) g_error = what.rfind("tq417: ", 0) == 0 ? what.substr(7) : what;
}

void fail(const std::string& what, Run* record) {
    noteError(what);
    if (record) record->fail(what);
    warn(what);
}

const std::optional<std::string>& runError() { return g_error; }

int internalError(const std::exception_ptr& e, Run* record) noexcept {
    const std::string text = reportInternalError("tq417-cli", e);
    if (!text.empty()) {
        try {
            noteError(text);
            if (record) record->fail(text);
            g_error = text;  // whatever was said before, this is what the run ended with
        } catch (...) {
        }
    }
    return kExitInternal;
}

namespace {
// What the first failed request of the run got, for the code of --format json's error.
const char* g_outcomeCode = nullptr;

const char* outcomeCode(Outcome o) {
    switch (o) {
        case Outcome::Incomplete:
            return "incomplete";
        case Outcome::CrcError:
            return "crc_error";
        case Outcome::WrongReply:
            return "wrong_reply";
        case Outcome::EchoMismatch:
            return "echo_mismatch";
        case Outcome::Closed:
            return "closed";
        case Outcome::NeverQuiet:
            return "never_quiet";
        default:
            return nullptr;
    }
}
}  // namespace

const char* errorCode(int status) {
    return status == kExitNoReply && g_outcomeCode ? g_outcomeCode : exitName(status);
}

int exitOf(const Result& r) {
    if (!g_outcomeCode) g_outcomeCode = outcomeCode(r.outcome);
    switch (r.outcome) {
        case Outcome::Reply:
            return kExitOk;
        case Outcome::Exception:
            return kExitException;
        case Outcome::LineLost:
            return kExitPort;
        case Outcome::Cancelled:
            return kExitInterrupted;
        default:
            return kExitNoReply;
    }
}

int failed(const std::string& what, const Result& r, Run* record) {
    if (r.outcome == Outcome::Cancelled) fail("interrupted", record);
    else fail(what + ": " + r.message(), record);
    return exitOf(r);
}

std::string rescueHint(const Options& o) {
    return "recover it with: tq417-cli --port " + o.port + " rescue";
}

}  // namespace tq::cli
