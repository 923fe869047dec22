#include "cli/options.h"

#include <charconv>

#include <algorithm>
#include <cmath>
#include <map>

#include <CLI/CLI.hpp>

#include "core/suggest.h"
#include "device/numbers.h"
#include "device/words.h"
#include "formats/json.h"
#include "net/endpoint.h"
#include "records/text.h"

namespace tq::cli {

namespace {

std::vector<std::string> splitList(std::string_view s, char sep = ',') {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        out.emplace_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

const std::vector<std::string> kReadNames{"temp",        "temp-fine", "res",     "res32",
                                          "b",           "offset",    "station", "line",
                                          "module-temp", "id",        "all"};

bool isDigits(std::string_view t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

UsageError bad(std::string m) { return UsageError{std::move(m)}; }

}  // namespace

std::optional<long> ParseCount(std::string_view text, long lo, long hi) {
    if (!isDigits(text) || text.size() > 9) return std::nullopt;
    const long v = std::stol(std::string(text));
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<double> ParseSeconds(std::string_view text) {
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    if (!isDigits(whole) || whole.size() > 9) return std::nullopt;
    if (dot != std::string_view::npos && !isDigits(text.substr(dot + 1))) return std::nullopt;
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);  // the point, whatever the locale
    return v;
}

std::variant<WriteItem, UsageError> ParseWrite(std::string_view arg) {
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return bad("write: " + json::Quote(arg) + " is not NAME=VALUE");
    WriteItem w;
    w.name = std::string(arg.substr(0, eq));
    const std::string_view value = arg.substr(eq + 1);
    const std::string prefix = "write " + json::Escape(arg) + ": ";
    auto bWord = [&](std::string_view t) -> std::optional<std::uint16_t> {
        const auto v = ParseNumber(t);
        if (!v || RoundHalfEven(*v) < 0) return std::nullopt;
        return BValueWord(*v);
    };
    auto offsetWord = [&](std::string_view t) -> std::optional<std::uint16_t> {
        const auto v = ParseNumber(t);
        return v ? OffsetWord(*v) : std::nullopt;
    };
    auto single = [&](auto encode, const char* range) -> std::variant<WriteItem, UsageError> {
        const auto word = encode(value);
        if (!word) return bad(prefix + "must be a number " + range);
        w.words = {*word};
        return w;
    };
    auto four = [&](auto encode, const char* range) -> std::variant<WriteItem, UsageError> {
        const auto parts = splitList(value);
        if (parts.size() != 4) return bad(prefix + "needs four comma-separated values");
        for (const auto& p : parts) {
            const auto word = encode(p);
            if (!word) return bad(prefix + json::Quote(p) + " must be a number " + range);
            w.words.push_back(*word);
        }
        return w;
    };
    const std::string& n = w.name;
    if (n.size() == 2 && n[0] == 'b' && n[1] >= '1' && n[1] <= '4') {
        w.channel = n[1] - '1';
        return single(bWord, "0..65535");
    }
    if (n.size() == 7 && n.compare(0, 6, "offset") == 0 && n[6] >= '1' && n[6] <= '4') {
        w.channel = n[6] - '1';
        return single(offsetWord, "-327.68..327.67 (degC)");
    }
    if (n == "b") return four(bWord, "0..65535");
    if (n == "offset") return four(offsetWord, "-327.68..327.67 (degC)");
    if (n == "station") {
        const auto v = ParseCount(value, 1, 247);
        if (!v) return bad(prefix + "must be a whole number 1..247");
        w.words = {static_cast<std::uint16_t>(*v)};
        return w;
    }
    if (n == "baud") {
        const auto v = ParseCount(value, 1, 1000000);
        if (!v || !IsModuleBaudRate(*v))
            return bad(prefix + "must be one of " + ModuleBaudRatesText());
        w.words = {*CodeOfBaud(static_cast<int>(*v))};
        return w;
    }
    if (n == "parity") {
        LineParity p{};
        if (!parseParity(value, p)) return bad(prefix + "must be none, odd or even");
        w.words = {static_cast<std::uint16_t>(p)};
        return w;
    }
    if (n == "stop") {
        if (value == "1") w.words = {0};
        else if (value == "1.5") w.words = {1};
        else if (value == "2") w.words = {2};
        else return bad(prefix + "must be 1, 1.5 or 2");
        return w;
    }
    return bad("write: unknown name " + json::Quote(n) +
               " (b1..b4, b, offset1..offset4, offset, station, baud, parity, stop)");
}

// The examples name a port as the system the program runs on names it.
#ifdef _WIN32
#define TQ_EXAMPLE_PORT "COM3"
#else
#define TQ_EXAMPLE_PORT "/dev/ttyUSB0"
#endif

// The usage text states the longest name.
static_assert(kRecordNameMax == 64);

const char* UsageText() {
    return "Usage: tq417-cli [options] COMMAND [ARGS]\n"
           "Commissioning of TQ417 temperature modules over Modbus RTU.\n"
           "\n"
           "Connection:\n"
           "  --port P             COMn (through the port map), a device path,\n"
           "                       tcp://HOST[:PORT] (Modbus TCP, 502 by default; the station\n"
           "                       is the unit identifier) or rtu+tcp://HOST:PORT (RTU over TCP,\n"
           "                       as a serial device server carries it)\n"
           "  --map-port COMn=DEV  map a port number to a device (repeatable; replaces the map)\n"
           "  --settings FILE      read the port map, adapter settings and module keys from\n"
           "                       FILE (the windows' ini format) instead of the windows' own\n"
           "  --baud N             9600 by default\n"
           "  --parity none|odd|even   none by default\n"
           "  --stop 1|2           1 by default\n"
           "  --station N          0..247, 1 by default (0: the general address)\n"
           "  --timeout MS         response timeout, 300 by default\n"
           "  --retries N          2 by default\n"
           "  --gap MS             extra quiet time between requests\n"
           "  --latency MS         how long the adapter may hold received bytes, 16 by default\n"
           "                       (a USB adapter's latency timer); sets the quiet time that\n"
           "                       ends a drain after a bad or missing reply, 0..1000\n"
           "  --echo               the adapter hears its own requests (two-wire RS-485)\n"
           "  --verbose            every frame in hex on stderr\n"
           "  --format text|json|csv\n"
           "  -h, --help, -V, --version\n"
           "\n"
           "Commands:\n"
           "  ports                         the ports the map knows\n"
           "  read WHAT...                  temp temp-fine res res32 b offset station line\n"
           "                                module-temp id all\n"
           "  write NAME=VALUE...           b1..b4 b=B1,B2,B3,B4 offset1..offset4\n"
           "                                offset=O1,O2,O3,O4 station baud parity stop\n"
           "  restart                       restart, then find the module at its new settings\n"
           "  reset                         comm reset (obeyed within 2 s of power-up)\n"
           "  rescue [--within S]           reset a module at unknown settings: power-cycle it\n"
           "                                when told; 30 s by default\n"
           "  scan [--ports LIST|all] [--bauds LIST|all] [--parities LIST|all]\n"
           "       [--stops LIST|all] [--stations A-B]\n"
           "  watch [--what temp|temp-fine|res|res32] [--interval S] [--count N]\n"
           "        [--duration S] [--output FILE]\n"
           "  apply PROFILE [--report FILE] [--new-station N]\n"
           "                                write a JSON profile (- for stdin), check it, log a\n"
           "                                CSV row; --new-station: the station the module gets\n"
           "                                (for the profile's), --station the one it has now\n"
           "  map                           the register map: address, name, unit, encoding,\n"
           "                                access\n"
           "  records list [--serial S] [--id N] [--since DATE] [--result pass|fail]\n"
           "  records show RUN              one record in full (RUN or its first characters)\n"
           "  records export --format csv|json   every record (list's choices apply)\n"
           "\n"
           "Records (apply, write, restart and rescue append one per run):\n"
           "  --records FILE|URL   an SQLite file or a postgresql:// URL; by default the\n"
           "                       bench's own file in the user's data folder\n"
           "  --operator NAME      who runs it (default: the login name)\n"
           "  --bench NAME         which bench (default: the host name)\n"
           "  --serial S           the module's serial number, from its label\n"
           "  (a name or serial: UTF-8, at most 64 characters, no control characters and no\n"
           "  characters that reorder text, such as U+202E)\n"
           "\n"
           "Examples:\n"
           "  tq417-cli --port " TQ_EXAMPLE_PORT
           " read all\n"
           "                                every value the module holds\n"
           "  tq417-cli --port " TQ_EXAMPLE_PORT
           " --baud 19200 write offset1=0.5\n"
           "                                channel 1's offset, read back and compared\n"
           "  tq417-cli scan --bauds 9600,19200\n"
           "                                every port at two rates\n"
           "\n"
           "watch writes CSV rows, or JSON Lines (one object a sample) with --format json.\n"
           "With --format json an error is also written to stdout as one object:\n"
           "{\"error\":{\"code\":\"no_reply\",\"exit_status\":3,\"message\":\"...\"}}.\n"
           "For exit status 3 the code says what came instead of the reply: no_reply\n"
           "(nothing), incomplete, crc_error, wrong_reply, echo_mismatch, closed or\n"
           "never_quiet (nothing could be sent).\n"
           "\n"
           "Ctrl-C (or SIGTERM) first waits for the reply the request on its way is owed,\n"
           "until it has come or can no longer come, 2 s at most, then exits 130; a second\n"
           "Ctrl-C exits at once, and the next run on the port waits that reply out.\n"
           "\n"
           "Exit status:\n"
           "  0 success, 1 internal error (please report it), 2 bad usage or input (nothing\n"
           "  sent), 3 no reply (or a line never quiet: nothing could be sent), 4 exception\n"
           "  reply, 5 port cannot be opened or was lost, 6 read-back differs, 7 the\n"
           "  accuracy check failed, 8 output cannot be written (a full disk; a reader that\n"
           "  closed the pipe is no error), 130 interrupted.\n";
}

std::optional<std::string> ParseSince(std::string_view t) {
    // YYYY-MM-DD, then optionally THH:MM and :SS; a trailing Z is allowed (it is UTC anyway).
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.remove_suffix(1);
    const std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (t.size() != 10 && t.size() != 16 && t.size() != 19) return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        if (shape[i] == 'd' ? !digit : t[i] != shape[i]) return std::nullopt;
    }
    auto num = [&](std::size_t at, std::size_t n) {
        return std::stoi(std::string(t.substr(at, n)));
    };
    if (num(5, 2) < 1 || num(5, 2) > 12 || num(8, 2) < 1 || num(8, 2) > 31) return std::nullopt;
    if (t.size() > 10 && (num(11, 2) > 23 || num(14, 2) > 59)) return std::nullopt;
    if (t.size() > 16 && num(17, 2) > 59) return std::nullopt;
    return std::string(t);
}

const char* ExitName(int status) {
    switch (status) {
        case kExitOk:
            return "ok";
        case kExitInternal:
            return "internal";
        case kExitUsage:
            return "usage";
        case kExitNoReply:
            return "no_reply";
        case kExitException:
            return "exception";
        case kExitPort:
            return "port";
        case kExitMismatch:
            return "mismatch";
        case kExitCheck:
            return "check";
        case kExitOutput:
            return "output";
        case kExitInterrupted:
            return "interrupted";
        default:
            return "error";
    }
}

namespace {

// Every option that takes a value, and the command it belongs to (none: every command's).
struct ValuedOption {
    const char* name;
    const char* command;
};
constexpr ValuedOption kValued[] = {
    {"--settings", nullptr},    {"--port", nullptr},     {"--map-port", nullptr},
    {"--baud", nullptr},        {"--parity", nullptr},   {"--stop", nullptr},
    {"--station", nullptr},     {"--timeout", nullptr},  {"--retries", nullptr},
    {"--gap", nullptr},         {"--latency", nullptr},  {"--format", nullptr},
    {"--records", nullptr},     {"--operator", nullptr}, {"--bench", nullptr},
    {"--serial", nullptr},      {"--ports", "scan"},     {"--bauds", "scan"},
    {"--parities", "scan"},     {"--stops", "scan"},     {"--stations", "scan"},
    {"--what", "watch"},        {"--interval", "watch"}, {"--count", "watch"},
    {"--duration", "watch"},    {"--output", "watch"},   {"--report", "apply"},
    {"--new-station", "apply"}, {"--within", "rescue"},  {"--id", "records"},
    {"--since", "records"},     {"--result", "records"}};
constexpr const char* kFlags[] = {"--help", "--version", "--echo", "--verbose"};

const std::vector<std::string> kCommands{"ports", "read",  "write", "restart", "reset", "rescue",
                                         "scan",  "watch", "apply", "records", "map"};

bool isValued(std::string_view name) {
    return std::any_of(std::begin(kValued), std::end(kValued),
                       [&](const ValuedOption& v) { return name == v.name; });
}

bool isFlag(std::string_view name) {
    return std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags);
}

// " (did you mean X?)" when a known word is near the one given.
std::string suggestion(std::string_view word, const std::vector<std::string>& known) {
    const auto near = Nearest(word, known);
    return near ? " (did you mean " + *near + "?)" : "";
}

// --format as given, read on its own so a usage error can take the asked form.
Format formatIn(const std::vector<std::string>& args) {
    Format f = Format::Text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        std::optional<std::string> v;
        if (a.rfind("--format=", 0) == 0) v = a.substr(9);
        else if (a == "--format" && i + 1 < args.size()) v = args[++i];
        else if (isValued(a)) ++i;
        if (v) f = *v == "json" ? Format::Json : *v == "csv" ? Format::Csv : Format::Text;
    }
    return f;
}

// The command line taken apart: each valued option with its value, in the order given, the
// flags, and the words that are no option's (the command and its arguments).
struct Words {
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
    bool help = false, version = false, echo = false, verbose = false;
};

std::variant<Words, UsageError> takeApart(const std::vector<std::string>& args) {
    // Two forms CLI11 reads otherwise: a flag given a value (it would take "--echo=0" as false)
    // and "--baud=" with nothing after the '=' (it would take the next word as the value).
    std::vector<std::string> given;
    bool ended = false;
    for (const auto& a : args) {
        ended = ended || a == "--";
        const auto eq = a.find('=');
        if (!ended && a.rfind("--", 0) == 0 && eq != std::string::npos) {
            const std::string name = a.substr(0, eq);
            if (isFlag(name)) return bad(name + " takes no value");
            if (eq + 1 == a.size() && isValued(name)) {
                given.push_back(name);
                given.emplace_back();
                continue;
            }
        }
        given.push_back(a);
    }
    Words w;
    CLI::App app{"tq417-cli", "tq417-cli"};
    app.set_help_flag();  // --help prints our own usage text
    app.allow_windows_style_options(false);
    app.allow_extras();  // an unknown option is named below, with the nearest known one
    app.add_flag("-h,--help", w.help);
    app.add_flag("-V,--version", w.version);
    app.add_flag("--echo", w.echo);
    app.add_flag("--verbose", w.verbose);
    for (const auto& v : kValued)
        app.add_option(v.name)
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
    app.add_option("words", w.positional);
    std::vector<std::string> reversed(given.rbegin(), given.rend());  // CLI11 pops from the back
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--timeout: 1 required TEXT missing": the option given last, without its value.
        const std::string what = e.what();
        return bad(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        return bad(e.what());
    }
    for (const auto& r : app.remaining()) {
        if (r == "--") continue;
        std::vector<std::string> known(std::begin(kFlags), std::end(kFlags));
        for (const auto& v : kValued) known.emplace_back(v.name);
        const std::string name = r.substr(0, r.find('='));
        return bad("unknown option " + json::Escape(name) + suggestion(name, known));
    }
    // The values in the order they were given: the last of a repeated option counts, and the
    // first bad one is the one named.
    std::map<const CLI::Option*, std::size_t> taken;
    for (const CLI::Option* opt : app.parse_order()) {
        if (!isValued(opt->get_name())) continue;
        const std::size_t i = taken[opt]++;
        if (i < opt->results().size()) w.options.emplace_back(opt->get_name(), opt->results()[i]);
    }
    return w;
}

std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& args,
                                               const MasterConfig& stored) {
    Options o;
    o.master = stored;
    auto apart = takeApart(args);
    if (auto* e = std::get_if<UsageError>(&apart)) return *e;
    const Words& words = std::get<Words>(apart);
    o.help = words.help;
    o.version = words.version;
    o.verbose = words.verbose;
    if (words.echo) o.master.echo = true;
    if (!words.positional.empty()) {
        o.command = words.positional.front();
        o.args.assign(words.positional.begin() + 1, words.positional.end());
    }
    std::vector<std::string> used;
    for (const auto& [a, v] : words.options) {
        used.push_back(a);
        const auto badValue = [&, &a = a, &v = v](const std::string& want) {
            return bad(a + " " + json::Quote(v) + ": " + want);
        };
        if (a == "--port") {
            if (v.empty()) return badValue("needs a port name or device path");
            std::string why;
            if (net::IsNetworkPort(v) && !net::ParseEndpoint(v, why)) return bad("--port " + why);
            // COM0 is a mistake, never a file of that name.
            if (const PortName n = sio_parsePortName(v); !n.error.empty()) return badValue(n.error);
            o.port = v;
        } else if (a == "--map-port") {
            o.mapEntries.push_back(v);
            std::map<int, std::string> map;
            if (const std::string e = sio_parseMapEntries(o.mapEntries, map); !e.empty())
                return badValue(e);
        } else if (a == "--settings") {
            if (v.empty()) return badValue("needs a file name");
            o.settingsFile = v;
        } else if (a == "--baud") {
            const auto n = ParseCount(v, 1, 1000000);
            if (!n || !IsModuleBaudRate(*n))
                return badValue("must be one of " + ModuleBaudRatesText());
            o.line.baud = static_cast<int>(*n);
        } else if (a == "--parity") {
            if (!parseParity(v, o.line.parity)) return badValue("must be none, odd or even");
        } else if (a == "--stop") {
            const auto n = ParseCount(v, 1, 2);
            if (!n) return badValue("must be 1 or 2");
            o.line.stopBits = static_cast<int>(*n);
        } else if (a == "--station") {
            const auto n = ParseCount(v, 0, 247);
            if (!n) return badValue("must be a whole number 0..247");
            o.station = static_cast<int>(*n);
        } else if (a == "--timeout") {
            const auto n = ParseCount(v, 1, 60000);
            if (!n) return badValue("must be 1..60000 ms");
            o.master.timeoutMs = static_cast<int>(*n);
        } else if (a == "--retries") {
            const auto n = ParseCount(v, 0, 100);
            if (!n) return badValue("must be 0..100");
            o.master.retries = static_cast<int>(*n);
        } else if (a == "--gap") {
            const auto n = ParseCount(v, 0, 60000);
            if (!n) return badValue("must be 0..60000 ms");
            o.master.gapMs = static_cast<int>(*n);
        } else if (a == "--latency") {
            const auto n = ParseCount(v, 0, 1000);
            if (!n) return badValue("must be 0..1000 ms");
            o.master.latencyMs = static_cast<int>(*n);
        } else if (a == "--format") {
            if (v == "text") o.format = Format::Text;
            else if (v == "json") o.format = Format::Json;
            else if (v == "csv") o.format = Format::Csv;
            else return badValue("must be text, json or csv");
        } else if (a == "--ports") {
            if (v.empty()) return badValue("needs a list of ports or all");
            std::string why;
            for (std::size_t at = 0; at <= v.size();) {
                const auto end = std::min(v.find(',', at), v.size());
                const std::string p = v.substr(at, end - at);
                if (net::IsNetworkPort(p) && !net::ParseEndpoint(p, why))
                    return bad("--ports " + why);
                if (const PortName n = sio_parsePortName(p); !n.error.empty())
                    return badValue(n.error);
                at = end + 1;
            }
            o.scanPorts = v;
        } else if (a == "--bauds") {
            if (v != "all") {
                o.scanBauds.clear();
                for (const auto& p : splitList(v)) {
                    const auto n = ParseCount(p, 1, 1000000);
                    if (!n || !IsModuleBaudRate(*n))
                        return badValue(json::Quote(p) + " is not a rate of the module");
                    o.scanBauds.push_back(static_cast<int>(*n));
                }
            }
        } else if (a == "--parities") {
            o.scanParities.clear();
            if (v == "all") {
                o.scanParities = {LineParity::None, LineParity::Odd, LineParity::Even};
            } else {
                for (const auto& p : splitList(v)) {
                    LineParity par{};
                    if (!parseParity(p, par))
                        return badValue(json::Quote(p) + " is not none, odd or even");
                    o.scanParities.push_back(par);
                }
            }
        } else if (a == "--stops") {
            o.scanStops.clear();
            if (v == "all") {
                o.scanStops = {1, 2};
            } else {
                for (const auto& p : splitList(v)) {
                    const auto n = ParseCount(p, 1, 2);
                    if (!n) return badValue(json::Quote(p) + " is not 1 or 2");
                    o.scanStops.push_back(static_cast<int>(*n));
                }
            }
        } else if (a == "--stations") {
            auto dash = v.find("..");
            std::size_t skip = 2;
            if (dash == std::string::npos) {
                dash = v.find('-');
                skip = 1;
            }
            const auto lo = ParseCount(v.substr(0, dash), 1, 247);
            const auto hi =
                dash == std::string::npos ? lo : ParseCount(v.substr(dash + skip), 1, 247);
            if (!lo || !hi || *lo > *hi) return badValue("must be a range A-B within 1..247");
            o.firstStation = static_cast<int>(*lo);
            o.lastStation = static_cast<int>(*hi);
        } else if (a == "--what") {
            if (v == "temp") o.watch.what = WatchWhat::Temp;
            else if (v == "temp-fine") o.watch.what = WatchWhat::TempFine;
            else if (v == "res") o.watch.what = WatchWhat::Res;
            else if (v == "res32") o.watch.what = WatchWhat::Res32;
            else return badValue("must be temp, temp-fine, res or res32");
        } else if (a == "--interval") {
            const auto s = ParseSeconds(v);
            if (!s || *s > 86400) return badValue("must be seconds, 0..86400");
            o.watch.intervalS = *s;
        } else if (a == "--count") {
            const auto n = ParseCount(v, 1, 999999999);
            if (!n) return badValue("must be a whole number 1 or more");
            o.watch.count = *n;
        } else if (a == "--duration") {
            const auto s = ParseSeconds(v);
            if (!s || *s <= 0) return badValue("must be seconds, more than 0");
            o.watch.durationS = *s;
        } else if (a == "--output" || a == "--report") {
            if (v.empty()) return badValue("needs a file name");
            (a == "--output" ? o.output : o.report) = v;
        } else if (a == "--new-station") {
            const auto n = ParseCount(v, 1, 247);
            if (!n) return badValue("must be a station 1..247");
            o.newStation = static_cast<int>(*n);
        } else if (a == "--within") {
            const auto n = ParseCount(v, 1, 3600);
            if (!n) return badValue("must be 1..3600 s");
            o.withinS = static_cast<int>(*n);
        } else if (a == "--records") {
            if (v.empty()) return badValue("needs a file or a postgresql:// URL");
            o.records = v;
        } else if (a == "--operator" || a == "--bench" || a == "--serial") {
            if (v.empty()) return bad(a + ": needs a name");
            if (const auto why = RecordNameProblem(v)) return bad(a + " " + *why);
            if (a == "--operator") o.operatorName = v;
            else if (a == "--bench") o.bench = v;
            else o.serial = v;
        } else if (a == "--id") {
            const auto n = ParseCount(v, 0, 65535);
            if (!n) return badValue("must be a random ID 0..65535");
            o.recordId = static_cast<std::uint16_t>(*n);
        } else if (a == "--since") {
            const auto since = ParseSince(v);
            if (!since) return badValue("must be a UTC date, 2026-01-31 or 2026-01-31T08:00");
            o.since = *since;
        } else if (a == "--result") {
            if (v != "pass" && v != "fail") return badValue("must be pass or fail");
            o.resultPass = v == "pass";
        }
    }
    if (o.help || o.version) return o;
    if (o.command.empty())
        return bad(
            "no command (ports, read, write, restart, reset, rescue, scan, watch, apply, "
            "records, map)");
    if (std::find(kCommands.begin(), kCommands.end(), o.command) == kCommands.end())
        return bad("unknown command " + json::Quote(o.command) + suggestion(o.command, kCommands));
    for (const auto& u : used)
        for (const auto& v : kValued)
            if (v.command && u == v.name && v.command != o.command)
                return bad(u + " belongs to " + v.command);

    if (o.command == "read") {
        if (o.args.empty())
            return bad(
                "read: what? (temp temp-fine res res32 b offset station line module-temp id all)");
        for (const auto& w : o.args) {
            if (std::find(kReadNames.begin(), kReadNames.end(), w) == kReadNames.end())
                return bad("read: unknown value " + json::Quote(w) + suggestion(w, kReadNames));
            if (w == "all") {
                for (const auto& n : kReadNames)
                    if (n != "all" &&
                        std::find(o.readWhat.begin(), o.readWhat.end(), n) == o.readWhat.end())
                        o.readWhat.push_back(n);
            } else if (std::find(o.readWhat.begin(), o.readWhat.end(), w) == o.readWhat.end()) {
                o.readWhat.push_back(w);
            }
        }
    } else if (o.command == "write") {
        if (o.args.empty()) return bad("write: NAME=VALUE...");
        for (const auto& a : o.args) {
            auto item = ParseWrite(a);
            if (auto* e = std::get_if<UsageError>(&item)) return *e;
            o.writes.push_back(std::get<WriteItem>(item));
        }
    } else if (o.command == "apply") {
        if (o.args.size() != 1) return bad("apply: one PROFILE file");
        o.profilePath = o.args[0];
    } else if (o.command == "records") {
        if (o.args.empty()) return bad("records: list, show RUN or export");
        o.recordsAction = o.args[0];
        const std::size_t want = o.recordsAction == "show" ? 2 : 1;
        if (o.recordsAction != "list" && o.recordsAction != "show" && o.recordsAction != "export")
            return bad("records: unknown action " + json::Quote(o.recordsAction) +
                       " (list, show RUN, export)" +
                       suggestion(o.recordsAction, {"list", "show", "export"}));
        if (o.args.size() < want) return bad("records show: which RUN?");
        if (o.args.size() > want)
            return bad("records " + o.recordsAction + ": unexpected argument " +
                       json::Quote(o.args[want]));
        if (want == 2) {
            o.recordsRun = o.args[1];
            const bool runText =
                o.recordsRun.size() <= 36 &&
                std::all_of(o.recordsRun.begin(), o.recordsRun.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
                });
            if (!runText)
                return bad("records show: " + json::Quote(o.recordsRun) + " is not a run");
        }
        if (o.recordsAction == "export" && o.format == Format::Text)
            return bad("records export: --format csv or --format json");
    } else if (!o.args.empty()) {
        return bad(o.command + ": unexpected argument " + json::Quote(o.args[0]));
    }
    const bool needsPort =
        o.command != "ports" && o.command != "scan" && o.command != "records" && o.command != "map";
    if (needsPort && o.port.empty()) return bad(o.command + " needs --port");
    return o;
}

}  // namespace

std::variant<Options, UsageError> ParseOptions(const std::vector<std::string>& args,
                                               const MasterConfig& stored) {
    auto parsed = parseOptions(args, stored);
    if (auto* e = std::get_if<UsageError>(&parsed)) e->format = formatIn(args);
    return parsed;
}

}  // namespace tq::cli
