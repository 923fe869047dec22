#pragma once
// The commissioning procedures over the master: scan, restart and find again, rescue, profile
// apply with its report, watch. Each reports progress through a callback and stops promptly when
// the cancel flag rises. No output of their own: the command line and the windows format them.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "master/client.h"
#include "master/line.h"
#include "master/master.h"

namespace tq {

// Rates the module's list has that a PC port can be set to (43000 and 56000 are in the list
// but no port rate; the window's tooltip marks 43000 unsupported).
const std::vector<int>& ModuleBaudRates();
bool IsModuleBaudRate(long baud);
// The rates for a message: "1200 2400 4800 9600 19200 38400 57600 115200".
const std::string& ModuleBaudRatesText();

// --- scan ---------------------------------------------------------------------------------
struct ScanPlan {
    std::vector<int> ports;  // port numbers of the sio port map
    // tcp://... and rtu+tcp://... ports, reported as port -1, -2, ... in their order here. Their
    // serial side keeps its own settings, which `networkLine` describes; through a Modbus TCP
    // gateway every unit identifier of the sweep is asked in turn.
    std::vector<std::string> networkPorts;
    LineConfig networkLine{};
    std::vector<int> bauds = ModuleBaudRates();
    std::vector<LineParity> parities{LineParity::None};
    std::vector<int> stops{1};
    int firstStation = 1, lastStation = 247;  // the sweep, where station 0 gives a garbled answer
    MasterConfig master{};
    // Every frame of every port's master (--verbose); called from the ports' threads, one call
    // at a time.
    std::function<void(int port, FrameDirection, const Bytes&)> onFrame;
};

struct FoundModule {
    int port = 0;        // a number of the port map, or -1, -2, ... for ScanPlan::networkPorts
    std::string device;  // the device path, or the network port's name
    LineConfig line;
    int station = 0;
    std::optional<std::uint16_t> id;
    bool sharedStation = false;  // more than one module answered at this station
};

struct ScanProgress {
    int port = 0;
    LineConfig line;
    int station = 0;  // 0: the general address
};

struct ScanReport {
    std::vector<FoundModule> modules;   // by port, then in the order found
    std::vector<std::string> problems;  // ports that did not open or were lost
    bool cancelled = false;
};

// Every port in its own thread. `progress` and `found` may be called from those threads, one
// call at a time.
ScanReport Scan(const ScanPlan& plan, const std::function<void(const ScanProgress&)>& progress,
                const std::function<void(const FoundModule&)>& found,
                const std::atomic<bool>* cancel);

// --- restart and find again ---------------------------------------------------------------
struct FindAgain {
    bool restarted = false;  // the restart was sent and not refused
    bool found = false;
    LineConfig line;  // where it should answer now
    int station = 0;
    std::string error;  // why it was not found, or why the restart was not sent
    Result last;
};
// Reads the station and line settings the module holds, restarts it with the key, sets the line
// to those settings and asks for the module there until `findWithinMs` has passed.
FindAgain RestartAndFind(Tq417Client& client, int findWithinMs = 3000);

// --- rescue -------------------------------------------------------------------------------
struct RescueResult {
    bool echoed = false;     // a module confirmed the comm reset
    bool confirmed = false;  // and then answered at 9600 8N1 station 1
    // The setting the module held, when its confirmation can only have answered one slot. Behind
    // an adapter's latency, or from a module slow to turn round, it may answer any of several
    // slots: those are in heardAtOneOf and heardAt is empty.
    std::optional<LineConfig> heardAt;
    std::vector<LineConfig> heardAtOneOf;
    int rounds = 0;
    bool cancelled = false;
    std::string error;
};
// The settings one round of the rescue tries, in order.
std::vector<LineConfig> RescueSettings();
// How long one round takes on a real line (the time each setting waits, summed).
std::int64_t RescueRoundUs();
// `echo`: a two-wire adapter hears the request itself, which for the reset looks just like the
// module's confirmation.
RescueResult Rescue(Line& line, const DeviceKeys& keys, int withinS,
                    const std::function<void(int round)>& onRound, const std::atomic<bool>* cancel,
                    bool echo = false,
                    const std::function<void(FrameDirection, const Bytes&)>& onFrame = {},
                    int latencyMs = kDefaultLatencyMs);

// --- watch --------------------------------------------------------------------------------
enum class WatchWhat { Temp, TempFine, Res, Res32 };
struct WatchPlan {
    WatchWhat what = WatchWhat::Temp;
    double intervalS = 1.0;
    std::optional<long> count;
    std::optional<double> durationS;
};
struct WatchRow {
    std::chrono::system_clock::time_point time;
    std::array<std::optional<std::int64_t>, kChannelCount> value;  // nullopt for a fault
    int decimals = 0;
};
struct ChannelStats {
    std::optional<double> min, max;
    double sum = 0;
    long samples = 0;
};
struct WatchSummary {
    std::array<ChannelStats, kChannelCount> channels{};
    long requests = 0;
    long failed = 0;
    int decimals = 0;
    bool lost = false;
    bool cancelled = false;
    Result last;  // the last failure
};
WatchSummary Watch(Tq417Client& client, const WatchPlan& plan,
                   const std::function<void(const WatchRow&)>& onRow,
                   const std::function<void(const Result&)>& onFailure,
                   const std::atomic<bool>* cancel);

// --- apply --------------------------------------------------------------------------------
// All four probes in one bath (or on reference resistors): each channel's mean of `samples`
// readings of the 0.01 degC temperatures must lie within `tolerance` of `reference`.
struct AccuracyCheck {
    double reference = 0;  // degC
    double tolerance = 0;  // degC
    int samples = 0;
};
struct ChannelCheck {
    std::optional<double> mean;  // degC; nullopt when no sample gave a value
    int samples = 0;             // readings that gave a value
    bool pass = false;
};
struct CheckResult {
    AccuracyCheck plan;
    std::array<ChannelCheck, kChannelCount> channels{};
    bool pass = false;
};

struct Profile {
    std::optional<std::array<std::uint16_t, kChannelCount>> b;
    std::optional<std::array<std::int16_t, kChannelCount>> offset;  // hundredths
    std::optional<std::uint16_t> station;
    std::optional<std::uint16_t> baudCode, parityCode, stopCode;
    std::optional<AccuracyCheck> check;
};
// A profile, or one line naming the key and the problem.
std::variant<Profile, std::string> ParseProfile(std::string_view text);

struct ApplyResult {
    ModuleValues before, after;
    bool haveBefore = false, haveAfter = false;
    bool pass = false;
    bool restarted = false;
    bool lineWritten = false;  // new line settings are stored: they take effect at a restart
    std::vector<std::string> differences;  // what read back differs from the profile
    std::optional<CheckResult> check;      // when the profile asks for one and the read-back ran
    Result failure;                        // the request that failed, if one did
    std::string error;
    // Until the run ends: what the module confirmed so far, by report column (b1..b4,
    // offset1..offset4, station, baud, parity, stop), for a row that shows it was touched.
    bool incomplete = false;
    ModuleValues taken;
    std::array<bool, 12> takenColumns{};
};
// Reads the fine temperatures `plan.samples` times and judges each channel's mean.
Result RunCheck(Tq417Client& client, const AccuracyCheck& plan, CheckResult& out);
// `progress` sees the run before each write and after each one the module confirms, so a report
// can show that the module was touched whenever the tool dies.
ApplyResult Apply(Tq417Client& client, const Profile& profile,
                  const std::function<void(const std::string&)>& step,
                  const std::function<void(const ApplyResult&)>& progress = {});

// The report: one header, one row per run. Values as the module holds them (°C for offsets); a
// run that failed before reading back shows what the module confirmed, and one still going (or
// cut off) says "incomplete". The accuracy check's columns come last, empty when none ran.
std::string ReportHeader();
// The parts of a row the record export shares: b1_before,b1_after,...,stop_after and
// check,check1_mean,check1_result,...; a missing side or check gives empty cells.
std::string ReportValuesHeader();
std::string ReportCheckHeader();
std::string ReportValueCells(const ModuleValues* before, const ModuleValues* after);
std::string ReportCheckCells(const CheckResult* check);
// A text cell of a CSV row: quoted where it must be, and one a spreadsheet would take for a
// formula (a leading = + - @) made text.
std::string CsvField(std::string_view s);
std::string ReportRow(std::chrono::system_clock::time_point when, std::string_view port,
                      const ApplyResult& r, std::string_view version);
// Appends the row, writing the header first when the file is new or empty. False with `error`.
bool AppendReport(const std::string& path, const std::string& row, std::string& error);

// One run's row in a report, written as soon as there is something to say and replaced in place
// as the run goes on, so the file shows the module was touched even when the tool is killed.
class ReportEntry {
  public:
    explicit ReportEntry(std::string path) : m_path(std::move(path)) {}
    // Writes the row, or replaces the one this entry wrote. False with `error`.
    bool put(const std::string& row, std::string& error);

  private:
    std::string m_path;
    std::optional<std::uintmax_t> m_at;  // where the row starts, once written
};
// The random IDs of the modules the report shows passed: one that failed may be tried again.
std::set<std::uint16_t> PassedIdsInReport(const std::string& path);
// The fields of one CSV line, quotes undone.
std::vector<std::string> SplitCsvLine(std::string_view line);

// ISO 8601 local time with milliseconds and the UTC offset: 2026-12-31T08:01:02.345+00:00.
std::string IsoTime(std::chrono::system_clock::time_point t);

}  // namespace tq
