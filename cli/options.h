#pragma once
// The command line of tq417-cli: parsed and checked in full before any port is opened.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/line_config.h"
#include "device/device.h"
#include "device/fields.h"
#include "modbus/master.h"
#include "procedures/procedure_common.h"
#include "procedures/watch.h"
#include "records/summary.h"

namespace tq::cli {

enum class Format { Text, Json, Csv };

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInternal = 1;  // an exception escaped the run: a fault of ours
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoReply = 3;
inline constexpr int kExitException = 4;
inline constexpr int kExitPort = 5;
inline constexpr int kExitMismatch = 6;
inline constexpr int kExitCheck = 7;   // the accuracy check failed
inline constexpr int kExitOutput = 8;  // stdout, --output or --report cannot be written
inline constexpr int kExitInterrupted = 130;

// One checked NAME=VALUE of `write`, encoded for its register(s).
struct WriteItem {
    std::string name;  // as typed: b1, b, offset3, station, baud, ...
    const ModuleField* field = nullptr;
    std::vector<std::uint16_t> words;  // one a channel
    int channel = -1;                  // 0..3 for a channel's name, -1 for the whole field
};

struct Options {
    std::string port;  // as typed: COMn, a device path, tcp://... or rtu+tcp://...
    std::vector<std::string> mapEntries;
    std::optional<std::string> settingsFile;  // --settings: instead of the windows' store
    DeviceKeys keys;                          // from the settings
    LineConfig line;
    int station = 1;
    MasterConfig master;
    bool verbose = false;
    Format format = Format::Text;
    bool help = false, version = false;

    std::string command;
    std::vector<std::string> args;

    std::vector<std::string> readWhat;  // read
    std::vector<WriteItem> writes;      // write

    // scan
    std::optional<std::string> scanPorts;
    std::vector<int> scanBauds = moduleBaudRates();
    std::vector<LineParity> scanParities{LineParity::None};
    std::vector<int> scanStops{1};
    int firstStation = 1, lastStation = 247;

    WatchPlan watch;  // watch
    std::optional<std::string> output;

    std::string profilePath;  // apply
    std::optional<std::string> report;
    std::optional<int> newStation;  // the station the module gets, for the profile's

    int withinS = 30;  // rescue

    // The records: where (empty: the bench's own file), by whom, on what.
    std::string records;
    std::string operatorName, bench;
    std::optional<std::string> serial;
    // records list|show|export|summary, what list, export and summary pick, and summary's groups.
    std::string recordsAction, recordsRun;
    std::optional<TallyBy> tallyBy;
    std::optional<std::uint16_t> recordId;
    std::optional<std::string> since;  // UTC, as the records keep it: 2026-01-02[T08:00[:00]]
    std::optional<bool> resultPass;
};

struct UsageError {
    std::string message;
    Format format = Format::Text;  // --format as far as it can be told, for the error's form
};

// An option's value as the command line gave it, for the option's check and its messages.
struct Given {
    const std::string& name;
    const std::string& value;
    // The option, its value quoted, and what the value must be: --baud "7": must be one of ...
    UsageError wrong(const std::string& want) const;
};
// An option that takes a value: its name, and the check that takes the value into the options.
struct ValuedOption {
    const char* name;
    std::optional<UsageError> (*take)(Options& o, const Given& g);
};

// `stored`: the master settings the settings store gives, which the options override.
std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& args,
                                               const MasterConfig& stored = {});
const char* usageText();
// The short name of an exit status in --format json's error object ("no_reply" for 3).
const char* exitName(int status);

// " (did you mean X?)" when a known word is near the one given.
std::string suggestion(std::string_view word, const std::vector<std::string>& known);
// A port name of --port or --ports; the error names the option.
std::optional<UsageError> checkPortName(const Given& g, const std::string& port);
// "a,b,c" in its pieces, empty ones kept.
std::vector<std::string> splitList(std::string_view s, char sep = ',');
// Strict number texts of options: ASCII digits only (no sign, blanks, hex or exponent).
std::optional<long> parseCount(std::string_view text, long lo, long hi);
// Digits with an optional fraction: "0", "0.5", "12".
std::optional<double> parseSeconds(std::string_view text);
// A --since date, UTC: 2026-01-31, 2026-01-31T08:00 or 2026-01-31T08:00:00 (a Z may follow),
// as the text the records' times are compared with.
std::optional<std::string> parseSince(std::string_view text);
// One NAME=VALUE of write, checked and encoded; the error names the argument.
std::variant<WriteItem, UsageError> parseWrite(std::string_view arg);

}  // namespace tq::cli
