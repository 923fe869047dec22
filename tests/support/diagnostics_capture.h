#pragma once
// Collects the diagnostic lines said while it lives, in place of stderr:
//   DiagnosticsCapture said;
//   sio_open(5);
//   EXPECT_EQ(said.text(), "tq417: cannot open COM5 (/dev/pts/3): in use by another program\n");
#include <string>
#include <vector>

#include "core/diagnostics.h"

namespace tq::test {

class DiagnosticsCapture {
  public:
    DiagnosticsCapture() : m_sink([this](const std::string& line) { m_lines.push_back(line); }) {}

    const std::vector<std::string>& lines() const { return m_lines; }
    // The lines as stderr would have shown them, each with its newline.
    std::string text() const {
        std::string out;
        for (const std::string& line : m_lines) out += line + '\n';
        return out;
    }

  private:
    std::vector<std::string> m_lines;  // before m_sink: the sink writes here until it is undone
    ScopedDiagnosticSink m_sink;
};

}  // namespace tq::test
