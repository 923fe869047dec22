#pragma once
// What every command of a run shares: Ctrl-C, the messages on stderr, the error the run ends
// with, and the exit code of a failed request.
#include <atomic>
#include <exception>
#include <optional>
#include <string>

#include "cli/options.h"
#include "modbus/master.h"
#include "runs/run.h"

namespace tq::cli {

// Set by Ctrl-C (SIGINT, SIGTERM; SIGBREAK on Windows), and by an output that cannot be written.
extern std::atomic<bool> g_interrupted;
// Set by a second Ctrl-C: not even the reply owed is waited for.
extern std::atomic<bool> g_aborted;
void installSignals();
// The serial layer's diagnostics on stderr, under our name, each distinct one once.
void installDiagnostics();

// A line on stderr that is not the run's error (a hint, a port a scan could not use).
void warn(const std::string& what);
// Keeps the run's error (its first) without saying it.
void noteError(const std::string& what);
// Says the error and keeps it; a recorded run (`record` not null) keeps it as a reason too.
void fail(const std::string& what, Run* record = nullptr);
const std::optional<std::string>& runError();

// An exception that escaped the run, said as an internal error that becomes the run's error (and
// the reason of `record`, when the run is recorded); the exit code.
int internalError(const std::exception_ptr& e, Run* record = nullptr) noexcept;

// The exit code of a failed request. The first one's outcome also sets the run's error code.
int exitOf(const Result& r);
// The code of --format json's error for a run that ends with `status`: for 3 what the request got
// (no_reply, incomplete, crc_error, wrong_reply, echo_mismatch, closed), else exitName(status).
const char* errorCode(int status);
// Says what failed and why (also as a reason of `record`); the exit code of the failure.
int failed(const std::string& what, const Result& r, Run* record = nullptr);
std::string rescueHint(const Options& o);

}  // namespace tq::cli
