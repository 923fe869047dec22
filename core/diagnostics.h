#pragma once
// One-line diagnostics (a port refused, a device lost, a link not opened) all go through one sink:
// stderr unless a program or a test puts its own in place. Lines carry no trailing newline.
#include <exception>
#include <functional>
#include <string>

namespace tq {

using DiagnosticSink = std::function<void(const std::string& line)>;

// Passes the line to the sink in force. Safe to call from any thread; the sink runs under a lock,
// so it must not call diagnose itself.
void diagnose(const std::string& line);

// Puts a sink in place and returns the one it replaces; an empty sink means stderr.
DiagnosticSink setDiagnosticSink(DiagnosticSink sink);

// Replaces the sink for a scope (a test, a batch run) and puts the previous one back after.
class ScopedDiagnosticSink {
  public:
    explicit ScopedDiagnosticSink(DiagnosticSink sink)
        : m_previous(setDiagnosticSink(std::move(sink))) {}
    ~ScopedDiagnosticSink() { setDiagnosticSink(std::move(m_previous)); }
    ScopedDiagnosticSink(const ScopedDiagnosticSink&) = delete;
    ScopedDiagnosticSink& operator=(const ScopedDiagnosticSink&) = delete;

  private:
    DiagnosticSink m_previous;
};

// An exception that escaped a program's run (out of memory, a thread that could not start, a
// library's own), said on stderr as one line, "PROGRAM: internal error: WHAT; please report it",
// straight, since the sink may be what failed. Returns that message without the program's name,
// or an empty text when even that could not be made.
std::string reportInternalError(const char* program, const std::exception_ptr& e) noexcept;

}  // namespace tq
