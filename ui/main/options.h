#pragma once
// The command line of tq417. Qt's own options (-platform, -style ...) are taken out by
// QApplication first; what remains is parsed here.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

struct Options {
    std::map<int, std::string> portMap;  // --map-port COMn=DEVICE; when given, the whole map
    bool monitorStdout = false;
    bool noSplash = false;
    bool autoSearch = false;
    std::string screenshotFile;  // --screenshot FILE: grab the main window, save, quit
    int screenshotDelayMs = 3000;
    std::string tool;  // --tool scan|batch|live|records: open that window at start-up
    std::string lang;  // --lang zh|en: this run's language; empty: the stored setting
    std::optional<std::string> records;  // --records FILE|URL: where this run's records go
    // --certificate RUN --output FILE.pdf: write the run's certificate and quit; no window opens.
    std::string certificateRun, certificateFile;
};

struct ParsedOptions {
    std::optional<Options> options;  // set: run with these; unset: exit with exitCode
    int exitCode = 0;                // 0 for --help, 2 for a bad command line
    std::string message;             // usage text (--help, to stdout) or the error (to stderr)
};

ParsedOptions parseOptions(const std::vector<std::string>& args, std::string_view program);
std::string usageText(std::string_view program);

}  // namespace tq
