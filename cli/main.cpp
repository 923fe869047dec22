// tq417-cli: the commissioning procedures from a script. Options and input are checked in full
// before a port opens; every failure says what went wrong on stderr and leaves by its exit code.
#include <signal.h>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "cli/options.h"
#include "core/diagnostics.h"
#include "device/numbers.h"
#include "device/registers.h"
#include "device/words.h"
#include "master/client.h"
#include "master/json.h"
#include "master/ports.h"
#include "master/procedures.h"
#include "master/session.h"
#include "master/settings_store.h"
#include "net/endpoint.h"
#include "records/book.h"
#include "serial/command_line.h"
#include "serial/sio.h"
#include "tq417_version.h"

namespace tq::cli {
namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void onSignal(int) { g_interrupted = true; }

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

void fail(const std::string& what);

// The serial layer's diagnostics, under our name; the last one is kept so an error that repeats
// it is not said twice.
std::mutex g_diagMutex;
std::string g_lastDiagnostic;

std::set<std::string> g_saidDiagnostics;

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

// The error a run ends with: the first one said, for --format json's error object.
std::optional<std::string> g_error;

// The record of this run, while one is kept: what fail() says becomes its reason.
struct RunRecord {
    bool active = false;
    bool touched = false;  // a port was opened: a module may have been changed
    Record r;
};
RunRecord g_record;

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
    if (g_record.active) {
        std::string& reason = g_record.r.reason;
        if (reason.find(what) == std::string::npos) reason += (reason.empty() ? "" : "; ") + what;
    }
}

void fail(const std::string& what) {
    noteError(what);
    warn(what);
}

// The first write to stdout that failed, by its errno: a reader that went away (| head) ends the
// run quietly, anything else (a full disk) is an error of its own.
int g_stdoutErrno = 0;

bool closedPipe(int err) {
#ifdef _WIN32
    // The C runtime gives EINVAL for a pipe whose reader has closed it.
    return err == EPIPE || err == EINVAL;
#else
    return err == EPIPE;
#endif
}

// Writes and flushes at once, so rows reach a pipe or file as they are made; false and `err`
// set on the first failure, after which nothing more is written there.
bool put(std::FILE* f, const std::string& text, int& err) {
    if (err) return false;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0) {
        err = errno ? errno : EIO;
        return false;
    }
    return true;
}

#ifndef _WIN32
__attribute__((format(printf, 1, 2)))
#endif
void outf(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    put(stdout, text, g_stdoutErrno);
}

int exitOf(const Result& r) {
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

int failed(const std::string& what, const Result& r) {
    if (r.outcome == Outcome::Cancelled) fail("interrupted");
    else fail(what + ": " + r.message());
    return exitOf(r);
}

std::string clockText() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    const std::time_t secs = static_cast<std::time_t>(ms.count() / 1000);
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &secs);
#else
    localtime_r(&secs, &t);
#endif
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ms.count() % 1000));
    return buf;
}

// The port map of this run, and the number and name of --port in it.
struct PortChoice {
    int number = 0;
    std::string name;
};

void setUpMap(const Options& o, const std::map<int, std::string>& stored) {
    std::map<int, std::string> entries;
    sio_parseMapEntries(o.mapEntries, entries);  // checked with the options
    sio_setPortMap(sio_resolvePortMap(entries, stored));
}

std::optional<PortChoice> resolvePort(const std::string& p, std::string& error) {
    if (const PortName n = sio_parsePortName(p); n.named) {
        if (!n.error.empty()) {
            error = n.error;
            return std::nullopt;
        }
        const std::string name = "COM" + std::to_string(n.port);
        if (!sio_devicePath(n.port)) {
            error = name + " is not in the port map (see `tq417-cli ports`, or --map-port " + name +
                    "=DEVICE)";
            return std::nullopt;
        }
        return PortChoice{n.port, name};
    }
    for (const auto& [num, d] : sio_portMap())
        if (d == p) return PortChoice{num, p};
    // A device path outside the map gets a number of its own for this run, and is named by its
    // path in every message.
    return PortChoice{sio_addDevicePort(p), p};
}

// --verbose: one stderr line per frame sent, read, or dropped by a drain.
std::function<void(FrameDirection, const Bytes&)> frameTrace(std::string prefix) {
    return [prefix = std::move(prefix)](FrameDirection d, const Bytes& b) {
        const char* what = d == FrameDirection::Sent       ? "tx"
                           : d == FrameDirection::Received ? "rx"
                                                           : "rx dropped";
        std::fprintf(stderr, "%s %s%s %s\n", clockText().c_str(), prefix.c_str(), what,
                     GetHEXString(b).c_str());
    };
}

struct Session {
    std::unique_ptr<MasterSession> session;
    Tq417Client* client = nullptr;
    PortChoice port;
};

int openSession(const Options& o, Session& s, LineConfig cfg) {
    std::string err;
    SessionConfig c;
    if (net::IsNetworkPort(o.port)) {
        // Checked with the options; the settings describe the serial side behind it.
        c.endpoint = net::ParseEndpoint(o.port, err);
        s.port = PortChoice{0, c.endpoint ? c.endpoint->text() : o.port};
    } else {
        const auto choice = resolvePort(o.port, err);
        if (!choice) {
            fail(err);
            return kExitPort;
        }
        s.port = *choice;
        c.port = choice->number;
    }
    c.line = cfg;
    c.station = o.station;
    c.master = o.master;
    c.keys = o.keys;
    c.cancel = &g_interrupted;
    if (o.verbose) c.onFrame = frameTrace("");
    if (err.empty()) s.session = MasterSession::open(c, err);
    if (!s.session) {
        fail(err);
        return kExitPort;
    }
    s.client = &s.session->client();
    g_record.touched = true;
    g_record.r.port = s.port.name;
    g_record.r.device = sio_devicePath(s.port.number).value_or(o.port);
    return kExitOk;
}

const char* stopText(int tenths) { return tenths == 15 ? "1.5" : tenths == 20 ? "2" : "1"; }

// --- output ---------------------------------------------------------------------------------

// Named values in order; each value a JSON literal plus its text and CSV forms.
struct Field {
    std::string name;  // text / CSV name ("temp1")
    std::string text;  // text form ("25.3", "fault")
    std::string csv;   // CSV cell ("" for a fault)
};
struct Group {
    std::string key;   // JSON key
    std::string json;  // JSON value
    std::vector<Field> fields;
};

void print(Format f, const std::vector<Group>& groups, const std::string& extraJson = {}) {
    if (f == Format::Json) {
        std::string out = "{";
        bool first = true;
        for (const auto& g : groups) {
            out += (first ? "" : ",") + json::Quote(g.key) + ":" + g.json;
            first = false;
        }
        if (!extraJson.empty()) out += (first ? "" : ",") + extraJson;
        outf("%s}\n", out.c_str());
    } else if (f == Format::Csv) {
        std::string head, row;
        for (const auto& g : groups)
            for (const auto& fl : g.fields) {
                head += (head.empty() ? "" : ",") + fl.name;
                row +=
                    (row.empty() && &fl == &g.fields.front() && &g == &groups.front() ? "" : ",") +
                    fl.csv;
            }
        outf("%s\n%s\n", head.c_str(), row.c_str());
    } else {
        for (const auto& g : groups)
            for (const auto& fl : g.fields) outf("%s = %s\n", fl.name.c_str(), fl.text.c_str());
    }
    std::fflush(stdout);
}

Group channelGroup(const std::string& key, const std::string& name,
                   const std::array<std::optional<std::string>, 4>& v) {
    Group g{key, "[", {}};
    for (std::size_t i = 0; i < 4; ++i) {
        g.json += (i ? "," : "") + v[i].value_or("null");
        g.fields.push_back(
            {name + std::to_string(i + 1), v[i].value_or("fault"), v[i].value_or("")});
    }
    g.json += "]";
    return g;
}

Group scalar(const std::string& key, const std::string& name, const std::string& v,
             bool quoted = false) {
    return Group{key, quoted ? json::Quote(v) : v, {{name, v, v}}};
}

Group lineGroup(const ModuleLine& l) {
    const auto par = l.parity();
    const std::string parity = par ? parityName(*par) : "code " + std::to_string(l.parityCode);
    const std::string baud = std::to_string(l.baud());
    const std::string stop = stopText(l.stopTenths());
    Group g{"line",
            "{\"baud\":" + baud + ",\"parity\":" + json::Quote(parity) + ",\"stop\":" + stop + "}",
            {{"baud", baud, baud}, {"parity", parity, parity}, {"stop", stop, stop}}};
    return g;
}

// --- commands -------------------------------------------------------------------------------

// A code's meanings, from the list the window shows: "0 = NONE, 1 = ODD, 2 = EVEN".
std::string codeText(const RegisterEntry& e) {
    std::string out;
    for (std::size_t i = 0; i < e.codes.size(); ++i) {
        const std::string_view c = e.codes[i];
        const bool unsupported =
            (e.codes.data() == kBaudCodeEntries.data() && static_cast<int>(i) == kBaudCode43000) ||
            c.empty() || static_cast<unsigned char>(c[0]) >= 0x80;
        if (unsupported) continue;
        out += (out.empty() ? "" : ", ") + std::to_string(i) + " = " + std::string(c);
    }
    return out;
}

int cmdMap(const Options& o) {
    auto address = [](std::uint16_t first, std::uint16_t count) {
        char buf[24];
        if (count == 1) std::snprintf(buf, sizeof buf, "0x%04X", first);
        else std::snprintf(buf, sizeof buf, "0x%04X-0x%04X", first, first + count - 1);
        return std::string(buf);
    };
    auto encoding = [](const RegisterEntry& e) {
        return e.codes.empty() ? std::string(e.encoding)
                               : std::string(e.encoding) + " (" + codeText(e) + ")";
    };
    std::string out;
    if (o.format == Format::Json) {
        for (const auto& e : kRegisterMap)
            out += std::string(out.empty() ? "[" : ",") + "{\"first\":" + std::to_string(e.first) +
                   ",\"count\":" + std::to_string(e.count) +
                   ",\"address\":" + json::Quote(address(e.first, e.count)) +
                   ",\"name\":" + json::Quote(e.name) + ",\"unit\":" + json::Quote(e.unit) +
                   ",\"encoding\":" + json::Quote(encoding(e)) +
                   ",\"access\":" + json::Quote(e.access) + "}";
        out += "]\n";
    } else if (o.format == Format::Csv) {
        out = "address,name,unit,encoding,access\n";
        for (const auto& e : kRegisterMap)
            out += address(e.first, e.count) + "," + CsvField(e.name) + "," + CsvField(e.unit) +
                   "," + CsvField(encoding(e)) + "," + CsvField(e.access) + "\n";
    } else {
        char line[512];
        std::snprintf(line, sizeof line, "%-13s  %-11s  %-9s  %-11s  %s\n", "address", "name",
                      "unit", "access", "encoding");
        out = line;
        for (const auto& e : kRegisterMap) {
            std::snprintf(line, sizeof line, "%-13s  %-11s  %-9s  %-11s  %s\n",
                          address(e.first, e.count).c_str(), std::string(e.name).c_str(),
                          std::string(e.unit).c_str(), std::string(e.access).c_str(),
                          encoding(e).c_str());
            out += line;
        }
    }
    outf("%s", out.c_str());
    return kExitOk;
}

int cmdPorts(const Options& o) {
    const auto map = sio_portMap();
    struct Row {
        std::string port, device;
        PortDescription d;
    };
    std::vector<Row> rows;
    for (const auto& [n, dev] : map)
        rows.push_back({"COM" + std::to_string(n), dev, DescribePort(dev)});
    auto js = [](const std::optional<std::string>& s) {
        return s ? json::Quote(*s) : std::string("null");
    };
    if (o.format == Format::Json) {
        std::string out = "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            out += std::string(i ? "," : "") + "{\"port\":" + json::Quote(r.port) +
                   ",\"device\":" + json::Quote(r.device) +
                   ",\"description\":" + js(r.d.description) + ",\"vid_pid\":" + js(r.d.vidPid) +
                   ",\"serial\":" + js(r.d.serial) + "}";
        }
        outf("%s]\n", out.c_str());
    } else if (o.format == Format::Csv) {
        outf("port,device,description,vid_pid,serial\n");
        for (const auto& r : rows)
            outf("%s,%s,%s,%s,%s\n", r.port.c_str(), r.device.c_str(),
                 r.d.description.value_or("").c_str(), r.d.vidPid.value_or("").c_str(),
                 r.d.serial.value_or("").c_str());
    } else {
        if (rows.empty()) std::fprintf(stderr, "tq417-cli: no serial ports found\n");
        for (const auto& r : rows) {
            std::string line = r.port + "  " + r.device;
            if (r.d.description) line += "  " + *r.d.description;
            if (r.d.vidPid) line += "  " + *r.d.vidPid;
            if (r.d.serial) line += "  serial " + *r.d.serial;
            outf("%s\n", line.c_str());
        }
    }
    return kExitOk;
}

int cmdRead(const Options& o, Session& s) {
    Tq417Client& c = *s.client;
    std::vector<Group> groups;
    std::vector<int> faults;
    auto noteFaults = [&](const Temperatures& t) {
        for (int i = 0; i < 4; ++i)
            if (t.fault[static_cast<std::size_t>(i)] &&
                std::find(faults.begin(), faults.end(), i + 1) == faults.end())
                faults.push_back(i + 1);
    };
    for (const auto& w : o.readWhat) {
        Result r;
        if (w == "temp" || w == "temp-fine") {
            Temperatures t;
            r = c.readTemperatures(w == "temp-fine", t);
            if (!r.ok()) return failed("read " + w, r);
            std::array<std::optional<std::string>, 4> v;
            for (std::size_t i = 0; i < 4; ++i)
                if (t.value[i]) v[i] = ScaledText(*t.value[i], t.decimals);
            noteFaults(t);
            groups.push_back(w == "temp" ? channelGroup("temp", "temp", v)
                                         : channelGroup("temp_fine", "temp_fine", v));
        } else if (w == "res" || w == "res32") {
            std::array<std::uint32_t, 4> res{};
            r = w == "res" ? c.readResistances(res) : c.readResistances32(res);
            if (!r.ok()) return failed("read " + w, r);
            std::array<std::optional<std::string>, 4> v;
            for (std::size_t i = 0; i < 4; ++i) v[i] = std::to_string(res[i]);
            groups.push_back(channelGroup(w, w == "res" ? "res" : "res32_", v));
        } else if (w == "b") {
            std::array<std::uint16_t, 4> b{};
            if (!(r = c.readBValues(b)).ok()) return failed("read b", r);
            std::array<std::optional<std::string>, 4> v;
            for (std::size_t i = 0; i < 4; ++i) v[i] = std::to_string(b[i]);
            groups.push_back(channelGroup("b", "b", v));
        } else if (w == "offset") {
            std::array<std::int16_t, 4> off{};
            if (!(r = c.readOffsets(off)).ok()) return failed("read offset", r);
            std::array<std::optional<std::string>, 4> v;
            for (std::size_t i = 0; i < 4; ++i) v[i] = ScaledText(off[i], 2);
            groups.push_back(channelGroup("offset", "offset", v));
        } else if (w == "station") {
            std::uint16_t st = 0;
            if (!(r = c.readStation(st)).ok()) return failed("read station", r);
            groups.push_back(scalar("station", "station", std::to_string(st)));
        } else if (w == "line") {
            ModuleLine l;
            if (!(r = c.readLine(l)).ok()) return failed("read line", r);
            groups.push_back(lineGroup(l));
        } else if (w == "module-temp") {
            std::int16_t t = 0;
            if (!(r = c.readModuleTemperature(t)).ok()) return failed("read module-temp", r);
            groups.push_back(scalar("module_temp", "module_temp", ScaledText(t, 1)));
        } else if (w == "id") {
            std::uint16_t id = 0;
            if (!(r = c.readRandomId(id)).ok()) return failed("read id", r);
            groups.push_back(scalar("id", "id", std::to_string(id)));
        }
    }
    std::string extra;
    if (o.format == Format::Json &&
        (std::find(o.readWhat.begin(), o.readWhat.end(), "temp") != o.readWhat.end() ||
         std::find(o.readWhat.begin(), o.readWhat.end(), "temp-fine") != o.readWhat.end())) {
        extra = "\"faults\":[";
        for (std::size_t i = 0; i < faults.size(); ++i)
            extra += (i ? "," : "") + std::to_string(faults[i]);
        extra += "]";
    }
    print(o.format, groups, extra);
    return kExitOk;
}

// Register and the value it should hold after a write item, for the read-back.
struct Expect {
    std::string name;
    std::uint16_t address;
    std::uint16_t word;
};

std::string wordText(const std::string& name, std::uint16_t w) {
    if (name.rfind("offset", 0) == 0) return ScaledText(static_cast<std::int16_t>(w), 2);
    if (name == "baud") return std::to_string(BaudOfCode(w));
    if (name == "parity")
        return w <= 2 ? parityName(static_cast<LineParity>(w)) : std::to_string(w);
    if (name == "stop") return stopText(StopTenthsOfCode(w));
    return std::to_string(w);
}

int cmdWrite(const Options& o, Session& s) {
    Tq417Client& c = *s.client;
    bool lineWritten = false;
    std::vector<Group> groups;
    std::vector<std::string> differ;
    for (const auto& w : o.writes) {
        std::vector<Expect> expect;
        Result r;
        if (w.name == "b" || w.name == "offset") {
            const std::uint16_t base = w.name == "b" ? reg::kBValue : reg::kOffset;
            r = c.master().writeMultiple(c.station(), base, w.words);
            for (std::uint16_t i = 0; i < 4; ++i)
                expect.push_back({w.name + std::to_string(i + 1),
                                  static_cast<std::uint16_t>(base + i), w.words[i]});
        } else if (w.channel >= 0) {
            const std::uint16_t base = w.name[0] == 'b' ? reg::kBValue : reg::kOffset;
            const auto addr = static_cast<std::uint16_t>(base + w.channel);
            r = c.master().writeSingle(c.station(), addr, w.words[0]);
            expect.push_back({w.name, addr, w.words[0]});
        } else if (w.name == "station") {
            // The module answers at its new address at once; the client follows it.
            r = c.writeStation(w.words[0]);
            expect.push_back({w.name, reg::kStationAddress, w.words[0]});
        } else {
            const std::uint16_t addr = w.name == "baud"     ? reg::kBaudRate
                                       : w.name == "parity" ? reg::kParity
                                                            : reg::kStopBits;
            r = c.master().writeSingle(c.station(), addr, w.words[0]);
            expect.push_back({w.name, addr, w.words[0]});
            lineWritten = true;
        }
        if (!r.ok()) return failed("write " + w.name, r);
        // Read back at once, so a later write of the same register is not taken for a mismatch.
        for (const auto& e : expect) {
            std::vector<std::uint16_t> got;
            r = c.master().readHolding(c.station(), e.address, 1, got);
            if (!r.ok()) return failed("reading back " + e.name, r);
            const std::string text = wordText(e.name, got[0]);
            const std::string jsonValue = e.name == "parity" ? json::Quote(text) : text;
            groups.push_back(Group{e.name, jsonValue, {{e.name, text, text}}});
            if (got[0] != e.word)
                differ.push_back(e.name + " was written as " + wordText(e.name, e.word) +
                                 " but the module holds " + text);
        }
    }
    std::string extra;
    if (o.format == Format::Json)
        extra = std::string("\"restart_needed\":") + (lineWritten ? "true" : "false");
    // A name written twice shows its last value once.
    std::vector<Group> shown;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        if (std::none_of(shown.begin(), shown.end(),
                         [&](const Group& g) { return g.key == it->key; }))
            shown.insert(shown.begin(), *it);
    print(o.format, shown, extra);
    if (lineWritten)
        std::fprintf(stderr, "tq417-cli: the line settings take effect at `restart`\n");
    for (const auto& d : differ) fail("read-back differs: " + d);
    return differ.empty() ? kExitOk : kExitMismatch;
}

std::string rescueHint(const Options& o) {
    return "recover it with: tq417-cli --port " + o.port + " rescue";
}

int cmdRestart(const Options& o, Session& s) {
    const FindAgain f = RestartAndFind(*s.client);
    if (!f.found) {
        if (g_interrupted) return (fail("interrupted"), kExitInterrupted);
        fail("restart: " + f.error);
        if (f.restarted) warn(rescueHint(o));
        return f.last.outcome == Outcome::Reply ? kExitNoReply : exitOf(f.last);
    }
    const std::string where = describe(f.line) + " station " + std::to_string(f.station);
    if (o.format == Format::Json)
        outf("{\"port\":%s,\"baud\":%d,\"parity\":%s,\"stop\":%d,\"station\":%d}\n",
             json::Quote(s.port.name).c_str(), f.line.baud,
             json::Quote(parityName(f.line.parity)).c_str(), f.line.stopBits, f.station);
    else if (o.format == Format::Csv)
        outf("port,baud,parity,stop,station\n%s,%d,%s,%d,%d\n", s.port.name.c_str(), f.line.baud,
             parityName(f.line.parity), f.line.stopBits, f.station);
    else outf("restarted; the module answers at %s on %s\n", where.c_str(), s.port.name.c_str());
    return kExitOk;
}

int cmdReset(const Options& o, Session& s) {
    const Result r = s.client->commReset();
    if (!r.ok()) {
        const int code = failed("reset", r);
        if (r.outcome == Outcome::Exception || r.outcome == Outcome::Timeout)
            warn("the module obeys the reset only within 2 s of power-up; " + rescueHint(o));
        return code;
    }
    outf("reset confirmed; the module now answers at 9600 8N1 station 1\n");
    return kExitOk;
}

int cmdRescue(const Options& o, Session& s) {
    std::fprintf(stderr,
                 "tq417-cli: power-cycle the module now. Sending the comm reset at every setting "
                 "(%lld ms a round) for up to %d s; Ctrl-C stops.\n",
                 static_cast<long long>(RescueRoundUs() / 1000), o.withinS);
    const bool tty = isatty(2);
    const RescueResult r = Rescue(*s.session, o.withinS, [&](int round) {
        if (tty && round % 5 == 1) std::fprintf(stderr, "\rround %d ", round);
    });
    if (tty) std::fprintf(stderr, "\n");
    if (r.cancelled) return (fail("interrupted"), kExitInterrupted);
    if (!r.echoed) {
        fail("rescue: " + r.error);
        return r.error == "the port was lost" ? kExitPort : kExitNoReply;
    }
    if (!r.confirmed) {
        fail("rescue: " + r.error);
        return kExitNoReply;
    }
    // Behind an adapter's latency, or from a slow module, the confirmation may answer any of
    // several slots: then say so rather than name one.
    std::string was;
    if (r.heardAt) {
        was = "the module was at " + describe(*r.heardAt);
    } else if (!r.heardAtOneOf.empty()) {
        was = "the module was at one of";
        for (std::size_t i = 0; i < r.heardAtOneOf.size(); ++i)
            was += (i ? ", " : " ") + describe(r.heardAtOneOf[i]);
        was += " (its confirmation came late)";
    } else {
        was = "the setting the module was at cannot be told (its confirmation came late)";
    }
    outf("%s; it now answers at 9600 8N1 station 1 on %s\n", was.c_str(), s.port.name.c_str());
    return kExitOk;
}

int cmdScan(const Options& o) {
    ScanPlan plan;
    plan.bauds = o.scanBauds;
    plan.parities = o.scanParities;
    plan.stops = o.scanStops;
    plan.firstStation = o.firstStation;
    plan.lastStation = o.lastStation;
    plan.master = o.master;
    std::map<int, std::string> names;
    if (o.verbose)
        plan.onFrame = [&names](int port, FrameDirection d, const Bytes& b) {
            frameTrace(names[port] + " ")(d, b);
        };
    // `--port P scan` scans that port; --ports says which when there are several.
    std::optional<std::string> ports = o.scanPorts;
    if (!ports && !o.port.empty()) ports = o.port;
    if (!ports || *ports == "all") {
        for (const auto& [n, dev] : sio_portMap()) {
            plan.ports.push_back(n);
            names[n] = "COM" + std::to_string(n);
        }
    } else {
        const std::string rest = *ports;
        std::size_t start = 0;
        for (;;) {
            const auto at = rest.find(',', start);
            const std::string p =
                rest.substr(start, at == std::string::npos ? std::string::npos : at - start);
            std::string err;
            if (p.empty()) return (fail("--ports: empty entry"), kExitUsage);
            if (net::IsNetworkPort(p)) {
                plan.networkPorts.push_back(p);
                names[-static_cast<int>(plan.networkPorts.size())] = p;
                if (at == std::string::npos) break;
                start = at + 1;
                continue;
            }
            const auto choice = resolvePort(p, err);
            if (!choice) return (fail(err), kExitPort);
            plan.ports.push_back(choice->number);
            names[choice->number] = choice->name;
            if (at == std::string::npos) break;
            start = at + 1;
        }
    }
    if (plan.ports.empty() && plan.networkPorts.empty())
        return (fail("scan: no ports to scan"), kExitPort);
    // A network port's serial side is where --baud, --parity and --stop say.
    plan.networkLine = o.line;
    const bool tty = isatty(2);
    const ScanReport rep = Scan(
        plan,
        [&](const ScanProgress& p) {
            if (tty)
                std::fprintf(stderr, "\r\033[Kscanning %s at %s station %d", names[p.port].c_str(),
                             describe(p.line).c_str(), p.station);
        },
        nullptr, &g_interrupted);
    if (tty) std::fprintf(stderr, "\r\033[K");
    for (const auto& p : rep.problems) warn(p);
    auto js = [](const std::optional<std::uint16_t>& v) {
        return v ? std::to_string(*v) : std::string("null");
    };
    if (o.format == Format::Json) {
        std::string out = "[";
        for (std::size_t i = 0; i < rep.modules.size(); ++i) {
            const auto& m = rep.modules[i];
            out += std::string(i ? "," : "") + "{\"port\":" + json::Quote(names[m.port]) +
                   ",\"device\":" + json::Quote(m.device) +
                   ",\"baud\":" + std::to_string(m.line.baud) +
                   ",\"parity\":" + json::Quote(parityName(m.line.parity)) +
                   ",\"stop\":" + std::to_string(m.line.stopBits) +
                   ",\"station\":" + std::to_string(m.station) + ",\"id\":" + js(m.id) +
                   ",\"shared_station\":" + (m.sharedStation ? "true" : "false") + "}";
        }
        outf("%s]\n", out.c_str());
    } else if (o.format == Format::Csv) {
        outf("port,device,baud,parity,stop,station,id,shared_station\n");
        for (const auto& m : rep.modules)
            outf("%s,%s,%d,%s,%d,%d,%s,%s\n", names[m.port].c_str(), m.device.c_str(), m.line.baud,
                 parityName(m.line.parity), m.line.stopBits, m.station,
                 m.id ? std::to_string(*m.id).c_str() : "", m.sharedStation ? "yes" : "no");
    } else {
        for (const auto& m : rep.modules)
            outf("%s%s %s station %d id %s%s\n", names[m.port].c_str(),
                 m.device == names[m.port] ? "" : (" " + m.device).c_str(),
                 describe(m.line).c_str(), m.station, m.id ? std::to_string(*m.id).c_str() : "?",
                 m.sharedStation ? "  (more than one module answers at this station)" : "");
    }
    std::fflush(stdout);
    if (rep.cancelled) return (fail("interrupted"), kExitInterrupted);
    if (rep.modules.empty()) {
        fail("scan: no module found");
        return rep.problems.size() == plan.ports.size() + plan.networkPorts.size() ? kExitPort
                                                                                   : kExitNoReply;
    }
    return kExitOk;
}

int cmdWatch(const Options& o, Session& s) {
    std::FILE* out = stdout;
    int fileErrno = 0;
    int& outErrno = o.output ? fileErrno : g_stdoutErrno;
    if (o.output) {
        errno = 0;
        out = std::fopen(o.output->c_str(), "a");
        if (!out)
            return (fail("cannot open " + *o.output + " for appending: " + std::strerror(errno)),
                    kExitUsage);
        std::fseek(out, 0, SEEK_END);
    }
    // JSON Lines: one object per sample, so a reader can take each as it comes.
    const bool jsonLines = o.format == Format::Json;
    if (!jsonLines && (out == stdout || std::ftell(out) == 0))
        put(out, "time,ch1,ch2,ch3,ch4\n", outErrno);
    const WatchSummary sum = Watch(
        *s.client, o.watch,
        [&](const WatchRow& row) {
            std::string line =
                jsonLines ? "{\"time\":" + json::Quote(IsoTime(row.time)) : IsoTime(row.time);
            for (std::size_t i = 0; i < row.value.size(); ++i) {
                const auto& v = row.value[i];
                const std::string value =
                    v ? ScaledText(static_cast<std::int32_t>(*v), row.decimals) : "";
                if (jsonLines)
                    line += ",\"ch" + std::to_string(i + 1) + "\":" + (v ? value : "null");
                else line += "," + value;
            }
            if (!put(out, line + (jsonLines ? "}\n" : "\n"), outErrno)) g_interrupted = true;
        },
        [&](const Result& r) { warn("watch: " + r.message()); }, &g_interrupted);
    if (out != stdout && std::fclose(out) != 0 && !outErrno) outErrno = errno ? errno : EIO;
    // A reader that stopped reading (| head -3) wanted no more: end quietly.
    if (outErrno && closedPipe(outErrno)) return kExitOk;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& c = sum.channels[i];
        auto t = [&](double v) { return ScaledText(static_cast<std::int32_t>(v), sum.decimals); };
        char mean[32] = "-";
        if (c.samples)
            std::snprintf(mean, sizeof mean, "%.*f", sum.decimals + 1,
                          c.sum / static_cast<double>(c.samples) / std::pow(10.0, sum.decimals));
        std::fprintf(stderr, "ch%zu: min %s max %s mean %s samples %ld failed requests %ld\n",
                     i + 1, c.min ? t(*c.min).c_str() : "-", c.max ? t(*c.max).c_str() : "-", mean,
                     c.samples, sum.failed);
    }
    // A failed stdout is said once, at the end of the run.
    if (fileErrno)
        return (fail("cannot write " + *o.output + ": " + std::strerror(fileErrno)), kExitOutput);
    if (g_stdoutErrno) return kExitOk;
    if (sum.lost) return (noteError("watch: " + sum.last.message()), kExitPort);
    if (sum.cancelled) return kExitInterrupted;
    if (sum.requests > 0 && sum.failed == sum.requests)
        return (noteError("watch: " + sum.last.message()), exitOf(sum.last));
    return kExitOk;
}

int cmdApply(const Options& o, Session& s, const Profile& profile) {
    // The report's row is there before the first write and follows the run, so a run cut off
    // still shows the module was touched.
    std::optional<ReportEntry> entry;
    if (o.report) entry.emplace(*o.report);
    std::string reportError;
    auto report = [&](const ApplyResult& now) {
        std::string err;
        if (entry &&
            !entry->put(
                ReportRow(std::chrono::system_clock::now(), s.port.name, now, TQ417_VERSION),
                err) &&
            reportError.empty())
            reportError = err;
    };
    const ApplyResult a = Apply(
        *s.client, profile,
        [&](const std::string& step) {
            if (o.verbose) std::fprintf(stderr, "tq417-cli: %s\n", step.c_str());
        },
        report);
    int code = kExitOk;
    if (!a.error.empty()) {
        fail("apply: " + a.error);
        code = a.failure.outcome == Outcome::Reply ? kExitNoReply : exitOf(a.failure);
        if (a.lineWritten && !a.restarted)
            warn("the module holds new line settings, which it takes at its next restart");
        if (a.restarted || a.lineWritten) warn(rescueHint(o));
    } else if (!a.differences.empty()) {
        std::string d;
        for (const auto& x : a.differences) d += (d.empty() ? "" : ", ") + x;
        fail("apply: read-back differs: " + d);
        code = kExitMismatch;
    } else if (a.check && !a.check->pass) {
        fail("apply: the accuracy check failed: " + CheckFailures(*a.check));
        code = kExitCheck;
    }
    report(a);
    if (!reportError.empty()) {
        fail(reportError);
        if (code == kExitOk) code = kExitOutput;
    }
    Record& rec = g_record.r;
    if (a.haveBefore) rec.before = a.before;
    if (a.haveAfter) rec.after = a.after;
    rec.check = a.check;
    if (a.haveAfter) {
        outf("module %u on %s: %s\n", a.after.id, s.port.name.c_str(), a.pass ? "pass" : "fail");
    }
    if (a.check) {
        std::string line = "accuracy check:";
        for (std::size_t i = 0; i < a.check->channels.size(); ++i) {
            const ChannelCheck& ch = a.check->channels[i];
            line +=
                " CH" + std::to_string(i + 1) + " " +
                (ch.mean ? ScaledText(static_cast<std::int32_t>(std::llround(*ch.mean * 100.0)), 2)
                         : std::string("-")) +
                (ch.pass ? " pass" : " fail");
        }
        outf("%s\n", line.c_str());
    }
    return code;
}

std::unique_ptr<RecordBook> openBook(const Options& o) {
    std::string error;
    auto book = RecordBook::open(
        o.records, DefaultRecordsFile(), [](const std::string& n) { fail(n); }, error);
    if (!book) fail(error);
    return book;
}

void startRecord(const Options& o, const Profile& profile, const std::string& profileText) {
    Record& r = g_record.r;
    g_record.active = true;
    r = BeginRecord(o.command);
    r.bench = o.bench.empty() ? HostName() : o.bench;
    r.operatorName = o.operatorName.empty() ? LoginName() : o.operatorName;
    r.serial = o.serial;
    // A profile that changes nothing and only checks is a check run.
    const bool onlyCheck = profile.check && !profile.b && !profile.offset && !profile.station &&
                           !profile.baudCode && !profile.parityCode && !profile.stopCode;
    if (o.command == "apply") {
        r.profile = profileText;
        if (onlyCheck) r.kind = "check";
    } else if (o.command == "write") {
        r.profile = "[";
        for (std::size_t i = 0; i < o.args.size(); ++i)
            r.profile += (i ? "," : "") + json::Quote(o.args[i]);
        r.profile += "]";
    }
}

int finishRecord(RecordBook& book, int rc) {
    Record& r = g_record.r;
    r.pass = rc == kExitOk;
    if (r.pass) r.reason.clear();
    if (r.after) r.id = r.after->id;
    else if (r.before) r.id = r.before->id;
    g_record.active = false;
    std::string error;
    if (!book.append(r, error)) {
        fail("the record of this run was not stored: " + error);
        return rc == kExitOk ? kExitUsage : rc;
    }
    if (isatty(2))
        std::fprintf(stderr, "tq417-cli: run %s recorded in %s\n", r.run.c_str(),
                     book.where().c_str());
    return rc;
}

std::string valuesText(const ModuleValues& v) {
    std::string t = "b";
    for (auto b : v.b) t += " " + std::to_string(b);
    t += "  offset";
    for (auto x : v.offset) t += " " + ScaledText(x, 2);
    const auto parity = v.line.parity();
    t += "  station " + std::to_string(v.station) + "  " + std::to_string(v.line.baud()) + " " +
         (parity ? parityName(*parity) : "parity code " + std::to_string(v.line.parityCode)) +
         " stop " +
         (v.line.stopTenths() ? ScaledText(v.line.stopTenths(), 1)
                              : "code " + std::to_string(v.line.stopCode)) +
         "  id " + std::to_string(v.id);
    return t;
}

void showRecord(const Record& r) {
    auto line = [](const char* key, const std::string& value) {
        std::printf("%-10s %s\n", key, value.c_str());
    };
    line("run", r.run);
    line("time", r.time + " (UTC)");
    line("bench", r.bench);
    line("operator", r.operatorName);
    line("tool", r.toolVersion);
    line("kind", r.kind);
    line("port", r.port + (r.device.empty() || r.device == r.port ? "" : " (" + r.device + ")"));
    line("serial", r.serial.value_or("-"));
    line("id", r.id ? std::to_string(*r.id) : "-");
    line("result", r.pass ? "pass" : "fail" + (r.reason.empty() ? "" : ": " + r.reason));
    line("before", r.before ? valuesText(*r.before) : "-");
    line("after", r.after ? valuesText(*r.after) : "-");
    line("profile", r.profile.empty() ? "-" : r.profile);
    if (r.check) {
        const CheckResult& c = *r.check;
        std::string t =
            "reference " +
            ScaledText(static_cast<std::int32_t>(std::llround(c.plan.reference * 100.0)), 2) +
            " +- " +
            ScaledText(static_cast<std::int32_t>(std::llround(c.plan.tolerance * 100.0)), 2) +
            " degC, " + std::to_string(c.plan.samples) + " readings:";
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            const ChannelCheck& ch = c.channels[i];
            t +=
                " CH" + std::to_string(i + 1) + " " +
                (ch.mean ? ScaledText(static_cast<std::int32_t>(std::llround(*ch.mean * 1000.0)), 3)
                         : std::string("-")) +
                (ch.pass ? " pass" : " fail");
        }
        line("check", t + (c.pass ? "; pass" : "; fail"));
    } else {
        line("check", "-");
    }
}

int cmdRecords(const Options& o) {
    auto book = openBook(o);
    if (!book) return kExitUsage;
    std::string error;
    if (o.recordsAction == "show") {
        Record r;
        if (!book->findRun(o.recordsRun, r, error))
            return (fail("records show: " + error), kExitUsage);
        if (o.format == Format::Json) std::printf("%s\n", RecordJson(r).c_str());
        else if (o.format == Format::Csv) std::printf("%s", RecordsCsv({r}).c_str());
        else showRecord(r);
        return kExitOk;
    }
    RecordQuery q;
    q.serial = o.serial;
    q.id = o.recordId;
    q.since = o.since;
    q.pass = o.resultPass;
    std::vector<Record> found;
    if (book->list(q, found, error) != StoreStatus::Ok) return (fail(error), kExitUsage);
    if (o.recordsAction == "export") {
        if (o.format == Format::Json) std::printf("%s\n", RecordsJson(found).c_str());
        else std::printf("%s", RecordsCsv(found).c_str());
        return std::fflush(stdout) == 0 ? kExitOk : (fail("cannot write the output"), kExitPort);
    }
    auto id = [](const Record& r) { return r.id ? std::to_string(*r.id) : std::string(); };
    if (o.format == Format::Json) {
        std::string out = "[";
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Record& r = found[i];
            out += std::string(i ? "," : "") + "{\"run\":" + json::Quote(r.run) +
                   ",\"time\":" + json::Quote(r.time) + ",\"bench\":" + json::Quote(r.bench) +
                   ",\"operator\":" + json::Quote(r.operatorName) +
                   ",\"serial\":" + (r.serial ? json::Quote(*r.serial) : "null") +
                   ",\"id\":" + (r.id ? id(r) : "null") +
                   ",\"result\":" + (r.pass ? "\"pass\"" : "\"fail\"") +
                   ",\"kind\":" + json::Quote(r.kind) + ",\"reason\":" + json::Quote(r.reason) +
                   "}";
        }
        std::printf("%s]\n", out.c_str());
    } else if (o.format == Format::Csv) {
        std::printf("run,time,bench,operator,serial,id,kind,result,reason\n");
        for (const auto& r : found)
            std::printf("%s,%s,%s,%s,%s,%s,%s,%s,%s\n", r.run.c_str(), r.time.c_str(),
                        CsvField(r.bench).c_str(), CsvField(r.operatorName).c_str(),
                        CsvField(r.serial.value_or("")).c_str(), id(r).c_str(), r.kind.c_str(),
                        r.pass ? "pass" : "fail", CsvField(r.reason).c_str());
    } else {
        for (const auto& r : found)
            std::printf("%s  %.8s  %-7s  %s  %s  %s  %s  id %s%s\n", r.time.c_str(), r.run.c_str(),
                        r.kind.c_str(), r.pass ? "pass" : "FAIL", r.bench.c_str(),
                        r.operatorName.empty() ? "-" : r.operatorName.c_str(),
                        r.serial.value_or("-").c_str(), r.id ? id(r).c_str() : "-",
                        r.pass || r.reason.empty() ? "" : ("  " + r.reason).c_str());
    }
    return std::fflush(stdout) == 0 ? kExitOk : (fail("cannot write the output"), kExitPort);
}

// The profile's text from a file, or from stdin for "-"; false with the reason said.
bool readProfile(const std::string& path, std::string& text) {
    const bool fromStdin = path == "-";
    // A FIFO or a device would block the read, or never end it; stdin is read as it is.
    std::error_code ec;
    if (!fromStdin && std::filesystem::exists(path, ec) &&
        !std::filesystem::is_regular_file(path, ec))
        return (fail("the profile " + path + " is not a regular file"), false);
    errno = 0;
    std::FILE* in = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
    const std::string name = fromStdin ? std::string("from stdin") : path;
    if (!in) return (fail("cannot read the profile " + name + ": " + std::strerror(errno)), false);
    char buf[4096];
    std::size_t n = 0;
    bool tooLong = false;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        text.append(buf, n);
        if (text.size() > (1u << 20)) {
            tooLong = true;
            break;
        }
    }
    const int err = std::ferror(in) ? (errno ? errno : EIO) : 0;
    if (!fromStdin) std::fclose(in);
    if (tooLong) return (fail("the profile is over 1 MB"), false);
    if (err) return (fail("cannot read the profile " + name + ": " + std::strerror(err)), false);
    return true;
}

int run(const std::vector<std::string>& args, Format& format) {
#ifndef _WIN32
    // A closed stdout pipe (| head) must end the program by its write error, not kill it unseen.
    signal(SIGPIPE, SIG_IGN);
#endif
    auto parsed = ParseOptions(args);
    if (auto* e = std::get_if<UsageError>(&parsed)) {
        format = e->format;
        fail(e->message);
        std::fprintf(stderr, "Try 'tq417-cli --help'.\n");
        return kExitUsage;
    }
    if (std::get<Options>(parsed).help) return (outf("%s", UsageText()), kExitOk);
    if (std::get<Options>(parsed).version) return (outf("tq417-cli %s\n", TQ417_VERSION), kExitOk);

    // The windows' settings (or --settings FILE): the port map, the adapter, the keys; the
    // options then set what they name.
    const auto& file = std::get<Options>(parsed).settingsFile;
    std::string settingsError;
    auto store = file ? OpenSettingsFile(*file, settingsError) : OpenUserSettings(settingsError);
    // A file named here must be good; the windows' own that is not is passed over, as they do.
    if (!store && file) return (fail(settingsError), kExitUsage);
    if (!store) {
        fail(settingsError + "; settings are not read this run");
        store = std::make_unique<IniSettings>();
    }
    const StoredSessionSettings stored = ReadSessionSettings(*store);
    parsed = ParseOptions(args, stored.master);
    Options& o = std::get<Options>(parsed);
    o.keys = stored.keys;
    format = o.format;

    // A profile is read and checked before any port opens.
    Profile profile;
    std::string profileText;
    if (o.command == "apply") {
        std::string text;
        if (!readProfile(o.profilePath, text)) return kExitUsage;
        profileText = text;
        auto p = ParseProfile(text);
        if (auto* e = std::get_if<std::string>(&p)) return (fail(*e), kExitUsage);
        profile = std::get<Profile>(p);
        if (o.newStation) profile.station = static_cast<std::uint16_t>(*o.newStation);
        // A report that cannot be written would be found out only after the module changed.
        if (o.report && !std::ofstream(*o.report, std::ios::app | std::ios::binary))
            return (fail("cannot open the report " + *o.report + " for appending"), kExitUsage);
    }
    installDiagnostics();
    if (o.command == "records") return cmdRecords(o);
    // The runs that may change a module are recorded; the store is opened before the port, so
    // one that cannot be used stops the run before anything is sent.
    const bool recorded = o.command == "apply" || o.command == "write" || o.command == "restart" ||
                          o.command == "rescue";
    std::unique_ptr<RecordBook> book;
    if (recorded) {
        book = openBook(o);
        if (!book) return kExitUsage;
        startRecord(o, profile, profileText);
    }
    setUpMap(o, stored.ports);
    installSignals();
    if (o.command == "map") return cmdMap(o);
    if (o.command == "ports") return cmdPorts(o);
    if (o.command == "scan") return cmdScan(o);
    Session s;
    int rc = openSession(o, s, o.command == "rescue" ? LineConfig{} : o.line);
    if (rc == kExitOk) {
        // write and restart keep every value before and after; apply reads its own.
        const bool readAround = o.command == "write" || o.command == "restart";
        ModuleValues v;
        if (readAround && s.client->readValues(v).ok()) g_record.r.before = v;
        if (o.command == "read") rc = cmdRead(o, s);
        else if (o.command == "write") rc = cmdWrite(o, s);
        else if (o.command == "restart") rc = cmdRestart(o, s);
        else if (o.command == "reset") rc = cmdReset(o, s);
        else if (o.command == "watch") rc = cmdWatch(o, s);
        else if (o.command == "rescue") rc = cmdRescue(o, s);
        else if (o.command == "apply") rc = cmdApply(o, s, profile);
        else rc = kExitUsage;
        // A module that answered is read once more; after a rescue it is at station 1.
        if (o.command == "rescue" && rc == kExitOk) s.client->setStation(1);
        const bool answered = rc == kExitOk || rc == kExitMismatch;
        if ((readAround || o.command == "rescue") && answered && s.client->readValues(v).ok())
            g_record.r.after = v;
    }
    if (recorded && g_record.touched) rc = finishRecord(*book, rc);
    return rc;
}

// What is left to say once a command is done: a stdout that could not be written, and with
// --format json the error as an object on stdout too.
int finish(int code, Format format) {
    if (!g_stdoutErrno && std::fflush(stdout) != 0) g_stdoutErrno = errno ? errno : EIO;
    if (g_stdoutErrno && !closedPipe(g_stdoutErrno)) {
        fail(std::string("cannot write the output: ") + std::strerror(g_stdoutErrno));
        if (code == kExitOk) code = kExitOutput;
    }
    if (format == Format::Json && code != kExitOk)
        outf("{\"error\":{\"code\":%s,\"exit_status\":%d,\"message\":%s}}\n",
             json::Quote(ExitName(code)).c_str(), code,
             json::Quote(g_error.value_or(code == kExitInterrupted ? "interrupted" : "")).c_str());
    return code;
}

}  // namespace
}  // namespace tq::cli

int main(int argc, char** argv) {
    using namespace tq::cli;
    Format format = Format::Text;
    int code = run(tq::commandLineArguments(argc, argv), format);
    return finish(code, format);
}
