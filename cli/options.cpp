/*
 * Turns the command line into checked Options, or into a UsageError that says what is wrong, and
 * builds the usage text. parseAll drives it: takeApart has CLI11 split the words, each option's
 * take function then checks its value and writes it into the Options, and takeCommand checks the
 * command with its arguments, options and port. One list, joined from the options every command
 * has and those in the command table, serves the parsing, the ownership check and the suggestions.
 * The value parsers near the top are plain functions of their text.
 */
#include "cli/options.h"

#include <charconv>

#include <algorithm>
#include <cmath>
#include <map>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "core/suggest.h"
#include "device/numbers.h"
#include "device/words.h"
#include "formats/json.h"
#include "net/endpoint.h"
#include "records/text.h"
#include "serial/sio.h"

namespace tq::cli {

namespace {

// Compares with '0' and '9' directly, so the locale plays no part. Empty text is not digits, which
// parseSeconds relies on to refuse ".5" and "5.".
bool isDigits(std::string_view t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fills in the message alone; parseOptions adds the output format to whatever error comes out of
// the parse.
UsageError bad(std::string m) { return UsageError{std::move(m)}; }

}  // namespace

// Empty pieces are kept, so a caller can see them: "1,,2" gives "1", "" and "2", and "a," gives
// "a" and "". Empty text gives one empty piece, so the result has at least one element.
std::vector<std::string> splitList(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        out.emplace_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

std::optional<long> parseCount(std::string_view text, long lo, long hi) {
    return parseWhole(text, lo, hi);
}

// Takes digits with an optional fraction, such as "30" or "0.5". Signs, exponents and a second
// point are refused because both sides of the first point must be digits, and the whole part is
// held to 9 digits.
std::optional<double> parseSeconds(std::string_view text) {
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    if (!isDigits(whole) || whole.size() > 9) return std::nullopt;
    if (dot != std::string_view::npos && !isDigits(text.substr(dot + 1))) return std::nullopt;
    double v = 0;
    // The shape has been checked by now, so the result of from_chars is not looked at.
    std::from_chars(text.data(), text.data() + text.size(), v);  // the point, whatever the locale
    return v;
}

// Splits at the first '=', finds the field by name and encodes the value into the words to write.
// fieldWrittenAs also sets the channel, which decides below between one value and a list.
std::variant<WriteItem, UsageError> parseWrite(std::string_view arg) {
    const auto eq = arg.find('=');
    // eq == 0 catches "=5", which has a value but no name.
    if (eq == std::string_view::npos || eq == 0)
        return bad("write: " + json::quote(arg) + " is not NAME=VALUE");
    WriteItem w;
    w.name = std::string(arg.substr(0, eq));
    w.field = fieldWrittenAs(w.name, w.channel);
    if (!w.field)
        return bad("write: unknown name " + json::quote(w.name) + " (" + writeNamesText() + ")");
    const Encoding& e = *w.field->encoding;
    const std::string_view value = arg.substr(eq + 1);
    const std::string prefix = "write " + json::escape(arg) + ": ";
    // One value is expected when the name picks a channel, as offset1 does, or when the field has
    // a single channel. Otherwise the value is a list with one entry per channel.
    if (w.channel >= 0 || w.field->channels() == 1) {
        const auto word = e.parse(value);
        if (!word) return bad(prefix + e.mustBe());
        w.words = {*word};
        return w;
    }
    // splitList keeps empty pieces, so "1,,2,3" counts as four and its empty second piece goes to
    // the encoding's parser, instead of the later values moving up one channel.
    const auto parts = splitList(value);
    if (parts.size() != w.field->channels())
        return bad(prefix + "needs four comma-separated values");
    for (const auto& p : parts) {
        const auto word = e.parse(p);
        // The piece is quoted beside the whole argument, because the argument alone would not show
        // which of its values is wrong.
        if (!word) return bad(prefix + json::quote(p) + " " + e.mustBe());
        w.words.push_back(*word);
    }
    return w;
}

// The examples name a port as the system the program runs on names it.
#ifdef _WIN32
#define TQ_EXAMPLE_PORT "COM3"
#else
// A macro rather than a constant, so that the literal joins its neighbours in the usage text at
// compile time.
#define TQ_EXAMPLE_PORT "/dev/ttyUSB0"
#endif

// The usage text states the longest name.
static_assert(kRecordNameMax == 64);

// The text around the commands' own lines.
constexpr const char kUsageHead[] =
    "Usage: tq417-cli [options] COMMAND [ARGS]\n"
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
    "Commands:\n";
// The exit numbers and error codes below are plain text, not taken from the kExit constants or
// exitName, so a change to either has to be made here as well.
constexpr const char kUsageTail[] =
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

// Put together on the first call, since the commands' lines come from functions. The string is
// static, so the pointer returned stays valid for later callers.
const char* usageText() {
    static const std::string text = [] {
        std::string t = kUsageHead;
        for (const Command& c : commands()) t += c.usage;
        return t + kUsageTail;
    }();
    return text.c_str();
}

// Returns the text as given, less a trailing Z: a date without a time is not filled out to
// midnight. Anything of another shape or out of range gives nullopt.
std::optional<std::string> parseSince(std::string_view t) {
    // YYYY-MM-DD, then optionally THH:MM and :SS; a trailing Z is allowed (it is UTC anyway).
    if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) t.remove_suffix(1);
    // A 'd' stands for one digit and any other character must match exactly, so a lower-case 't'
    // before the time is refused.
    const std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    // The three lengths are a date (10), a date with minutes (16) and one with seconds (19).
    // Checking them first keeps the index inside shape and stops the text from ending halfway
    // through a field.
    if (t.size() != 10 && t.size() != 16 && t.size() != 19) return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        if (shape[i] == 'd' ? !digit : t[i] != shape[i]) return std::nullopt;
    }
    // The shape check has passed, so stoi sees two digits here and cannot throw.
    auto num = [&](std::size_t at, std::size_t n) {
        return std::stoi(std::string(t.substr(at, n)));
    };
    if (num(5, 2) < 1 || num(5, 2) > 12 || num(8, 2) < 1 || num(8, 2) > 31) return std::nullopt;
    // The hour and minute exist only past 10 characters, and the second only past 16; without
    // these guards substr would be asked for a position beyond the end and throw.
    if (t.size() > 10 && (num(11, 2) > 23 || num(14, 2) > 59)) return std::nullopt;
    if (t.size() > 16 && num(17, 2) > 59) return std::nullopt;
    return std::string(t);
}

// The names are string literals, so the pointer can be kept. A status outside the list is "error".
// For status 3 this gives just no_reply; the finer codes the usage text lists do not come from
// here.
const char* exitName(int status) {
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

// Names the option, then its value in quotes, then the rule: --stop 3 is answered with --stop "3":
// must be 1 or 2.
UsageError Given::wrong(const std::string& want) const {
    return bad(name + " " + json::quote(value) + ": " + want);
}

// Starts with a space so that callers can append it straight to their message, and is empty when
// no known word is near enough.
std::string suggestion(std::string_view word, const std::vector<std::string>& known) {
    const auto near = nearest(word, known);
    return near ? " (did you mean " + *near + "?)" : "";
}

// The port is passed apart from g, so a caller can check one piece of an option's value while the
// error still names the option. A network address has to parse as an endpoint; every port then
// goes through the port name check too.
std::optional<UsageError> checkPortName(const Given& g, const std::string& port) {
    std::string why;
    if (net::isNetworkPort(port) && !net::parseEndpoint(port, why)) return bad(g.name + " " + why);
    // COM0 is a mistake, never a file of that name.
    if (const PortName n = sio_parsePortName(port); !n.error.empty()) return g.wrong(n.error);
    return std::nullopt;
}

namespace {

using Taken = std::optional<UsageError>;

Taken takePort(Options& o, const Given& g) {
    // An empty value does get this far: evenForms turns "--port=" into --port with an empty word
    // after it.
    if (g.value.empty()) return g.wrong("needs a port name or device path");
    if (auto e = checkPortName(g, g.value)) return e;
    o.port = g.value;
    return std::nullopt;
}

// The entries stay as text in the options and the map built here is thrown away. The whole list is
// parsed again at each --map-port; the earlier entries have already passed, so an error can be
// laid to the one just added.
Taken takeMapPort(Options& o, const Given& g) {
    o.mapEntries.push_back(g.value);
    std::map<int, std::string> map;
    if (const std::string e = sio_parseMapEntries(o.mapEntries, map); !e.empty()) return g.wrong(e);
    return std::nullopt;
}

Taken takeSettings(Options& o, const Given& g) {
    if (g.value.empty()) return g.wrong("needs a file name");
    o.settingsFile = g.value;
    return std::nullopt;
}

Taken takeBaud(Options& o, const Given& g) {
    // The wide range only keeps the number small enough for the cast to int; isModuleBaudRate
    // decides which rates are accepted.
    const auto n = parseCount(g.value, 1, 1000000);
    if (!n || !isModuleBaudRate(*n)) return g.wrong("must be one of " + moduleBaudRatesText());
    o.line.baud = static_cast<int>(*n);
    return std::nullopt;
}

Taken takeParity(Options& o, const Given& g) {
    if (!parseParity(g.value, o.line.parity)) return g.wrong("must be none, odd or even");
    return std::nullopt;
}

// A whole number lo..hi into `into`, or the error that says what it must be.
Taken count(const Given& g, long lo, long hi, const char* want, int& into) {
    // The bounds must fit an int, and want has to state the same bounds in words, since nothing
    // ties the two together. On an error into keeps its value.
    const auto n = parseCount(g.value, lo, hi);
    if (!n) return g.wrong(want);
    into = static_cast<int>(*n);
    return std::nullopt;
}

// Exact lower-case names only. A new format has to be added in formatIn as well, which reads this
// option by itself.
Taken takeFormat(Options& o, const Given& g) {
    if (g.value == "text") o.format = Format::Text;
    else if (g.value == "json") o.format = Format::Json;
    else if (g.value == "csv") o.format = Format::Csv;
    else return g.wrong("must be text, json or csv");
    return std::nullopt;
}

Taken takeRecords(Options& o, const Given& g) {
    if (g.value.empty()) return g.wrong("needs a file or a postgresql:// URL");
    o.records = g.value;
    return std::nullopt;
}

// A name the records keep: who, on which bench, which module.
Taken recordName(const Given& g, std::string& into) {
    // The target is written only after both checks, so a refused name leaves the earlier one in
    // place.
    if (g.value.empty()) return bad(g.name + ": needs a name");
    if (const Status fit = checkRecordName(g.value); !fit) return bad(g.name + " " + fit.error());
    into = g.value;
    return std::nullopt;
}

// Every command's options that take a value.
constexpr ValuedOption kEveryones[] = {
    {"--settings", takeSettings},
    {"--port", takePort},
    {"--map-port", takeMapPort},
    {"--baud", takeBaud},
    {"--parity", takeParity},
    {"--stop",
     [](Options& o, const Given& g) { return count(g, 1, 2, "must be 1 or 2", o.line.stopBits); }},
    {"--station",
     [](Options& o, const Given& g) {
         return count(g, 0, 247, "must be a whole number 0..247", o.station);
     }},
    {"--timeout",
     [](Options& o, const Given& g) {
         // This option and the ones down to --latency write into o.master, which parseAll has
         // already filled from the stored settings, so an option not given leaves the stored value
         // standing.
         return count(g, 1, 60000, "must be 1..60000 ms", o.master.timeoutMs);
     }},
    {"--retries",
     [](Options& o, const Given& g) {
         return count(g, 0, 100, "must be 0..100", o.master.retries);
     }},
    {"--gap",
     [](Options& o, const Given& g) {
         return count(g, 0, 60000, "must be 0..60000 ms", o.master.gapMs);
     }},
    {"--latency",
     [](Options& o, const Given& g) {
         return count(g, 0, 1000, "must be 0..1000 ms", o.master.latencyMs);
     }},
    {"--format", takeFormat},
    {"--records", takeRecords},
    {"--operator", [](Options& o, const Given& g) { return recordName(g, o.operatorName); }},
    {"--bench", [](Options& o, const Given& g) { return recordName(g, o.bench); }},
    {"--serial",
     [](Options& o, const Given& g) {
         // recordName needs a plain string to fill; o.serial is assigned only once the name has
         // passed.
         std::string s;
         auto e = recordName(g, s);
         if (!e) o.serial = s;
         return e;
     }},
};
// A long flag added in takeApart belongs here too: evenForms uses this list to refuse a value
// after a flag, and unknown options are compared with it for a suggestion.
constexpr const char* kFlags[] = {"--help", "--version", "--echo", "--verbose"};

// An option that takes a value, and the command it belongs to (null: every command's).
struct Owned {
    // Both pointers lead into tables owned elsewhere, so the span a command gives for its options
    // must refer to storage that lasts as long as the program.
    const ValuedOption* option;
    const Command* command;
};

// Option names must differ across all commands and the shared list. takeApart registers every
// entry with CLI11, which throws on a name added twice, and findValued would only ever reach the
// first.
const std::vector<Owned>& valuedOptions() {
    static const std::vector<Owned> all = [] {
        std::vector<Owned> v;
        for (const auto& opt : kEveryones) v.push_back({&opt, nullptr});
        for (const Command& c : commands())
            for (const auto& opt : c.options) v.push_back({&opt, &c});
        return v;
    }();
    return all;
}

// Matches the bare name, so "--baud=9600" is not found; a caller with such a word cuts it at '='
// first.
const Owned* findValued(std::string_view name) {
    for (const Owned& v : valuedOptions())
        if (name == v.option->name) return &v;
    return nullptr;
}

bool isFlag(std::string_view name) {
    return std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags);
}

// --format as given, read on its own so a usage error can take the asked form.
Format formatIn(const std::vector<std::string>& args) {
    // Runs when the parse has failed, so it cannot use the parsed options. It goes through the raw
    // words under the same broad rules: "--" ends the options and the last --format counts.
    Format f = Format::Text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") break;
        std::optional<std::string> v;
        // The 9 is the length of "--format=". The branch for other valued options steps over their
        // value, so in "--bench --format json" the word --format is taken as the bench's name and
        // the result stays text.
        if (a.rfind("--format=", 0) == 0) v = a.substr(9);
        else if (a == "--format" && i + 1 < args.size()) v = args[++i];
        else if (findValued(a)) ++i;
        // A value takeFormat would refuse becomes text here, because the error about it still has
        // to be written in some form.
        if (v) f = *v == "json" ? Format::Json : *v == "csv" ? Format::Csv : Format::Text;
    }
    return f;
}

// The command line taken apart: each valued option with its value, in the order given, the
// flags, and the words that are no option's (the command and its arguments).
struct Words {
    // A list of pairs and not a map, since both repeats and their order matter to the checks that
    // follow.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
    bool help = false, version = false, echo = false, verbose = false;
};

// Two forms CLI11 reads otherwise: a flag given a value (it would take "--echo=0" as false)
// and "--baud=" with nothing after the '=' (it would take the next word as the value).
std::variant<std::vector<std::string>, UsageError> evenForms(const std::vector<std::string>& args) {
    std::vector<std::string> given;
    bool ended = false;
    for (const auto& a : args) {
        // From "--" on, words are passed through untouched, even if they look like options.
        ended = ended || a == "--";
        const auto eq = a.find('=');
        if (!ended && a.rfind("--", 0) == 0 && eq != std::string::npos) {
            const std::string name = a.substr(0, eq);
            if (isFlag(name)) return bad(name + " takes no value");
            // "--baud=" becomes "--baud" and an empty word, so the option's own check refuses it
            // in its own terms. An unknown name is left as it is, for takeApart to report.
            if (eq + 1 == a.size() && findValued(name)) {
                given.push_back(name);
                given.emplace_back();
                continue;
            }
        }
        given.push_back(a);
    }
    return given;
}

// CLI11 only splits the words here: no value is converted or range-checked, which is left to the
// take functions. The result holds known options alone, so later lookups by name in findValued
// cannot fail.
std::variant<Words, UsageError> takeApart(const std::vector<std::string>& args) {
    auto even = evenForms(args);
    if (auto* e = std::get_if<UsageError>(&even)) return *e;
    const auto& given = std::get<std::vector<std::string>>(even);
    Words w;
    CLI::App app{"tq417-cli", "tq417-cli"};
    // The empty call also removes CLI11's built-in help flag, which would otherwise clash with
    // -h,--help registered below.
    app.set_help_flag();  // --help prints our own usage text
    // With Windows style on, a word that starts with '/', such as a profile's path, could be read
    // as an option.
    app.allow_windows_style_options(false);
    app.allow_extras();  // an unknown option is named below, with the nearest known one
    app.add_flag("-h,--help", w.help);
    app.add_flag("-V,--version", w.version);
    app.add_flag("--echo", w.echo);
    app.add_flag("--verbose", w.verbose);
    // Each occurrence takes exactly one word, so in "--port P read" the command is not swallowed
    // as a second value. TakeAll keeps the values of a repeated option instead of refusing the
    // repeat or keeping just one.
    for (const auto& v : valuedOptions())
        app.add_option(v.option->name)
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
        // Text without a colon is kept whole, since find then gives npos. ArgumentMismatch derives
        // from ParseError, so its handler has to stand first.
        return bad(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        return bad(e.what());
    }
    for (const auto& r : app.remaining()) {
        if (r == "--") continue;
        std::vector<std::string> known(std::begin(kFlags), std::end(kFlags));
        for (const auto& v : valuedOptions()) known.emplace_back(v.option->name);
        // Cut at '=' so that "--buad=9600" is reported, and compared with the known names, as
        // "--buad".
        const std::string name = r.substr(0, r.find('='));
        return bad("unknown option " + json::escape(name) + suggestion(name, known));
    }
    // The values in the order they were given: the last of a repeated option counts, and the
    // first bad one is the one named.
    std::map<const CLI::Option*, std::size_t> taken;
    // parse_order names an option once per occurrence, while results() holds all its values
    // together; taken counts how many have been used. "--map-port COM1=a --baud 9600 --map-port
    // COM2=b" is read back as COM1=a, 9600, COM2=b. Flags and the plain words are in this order
    // too, and are skipped because findValued does not know them.
    for (const CLI::Option* opt : app.parse_order()) {
        if (!findValued(opt->get_name())) continue;
        const std::size_t i = taken[opt]++;
        if (i < opt->results().size()) w.options.emplace_back(opt->get_name(), opt->results()[i]);
    }
    return w;
}

// The command the words name, with its own words and options checked.
Taken takeCommand(Options& o, const std::vector<std::string>& used) {
    // The checks run from the general to the particular: a command is given, it exists, the
    // options are its own, its words are good, and last that it has a port.
    if (o.command.empty()) {
        std::string names;
        for (const Command& c : commands())
            names += (names.empty() ? "" : ", ") + std::string(c.name);
        return bad("no command (" + names + ")");
    }
    const Command* command = findCommand(o.command);
    if (!command) {
        std::vector<std::string> names;
        for (const Command& c : commands()) names.emplace_back(c.name);
        return bad("unknown command " + json::quote(o.command) + suggestion(o.command, names));
    }
    // v cannot be null, as used holds only names findValued has already found. A null v->command
    // marks an option every command takes. Given to read, scan's --bauds is refused with "--bauds
    // belongs to scan".
    for (const auto& u : used)
        if (const Owned* v = findValued(u); v->command && v->command != command)
            return bad(u + " belongs to " + v->command->name);
    // A command with takeArgs judges its own words, including whether there are too few; one
    // without it accepts none.
    if (command->takeArgs) {
        if (auto e = command->takeArgs(o)) return e;
    } else if (!o.args.empty()) {
        return bad(o.command + ": unexpected argument " + json::quote(o.args[0]));
    }
    // Commands that need only the port map, or nothing, pass without --port.
    const bool needsPort =
        command->needs == Needs::Session || command->needs == Needs::SessionAnyLine;
    if (needsPort && o.port.empty()) return bad(o.command + " needs --port");
    return std::nullopt;
}

std::variant<Options, UsageError> parseAll(const std::vector<std::string>& args,
                                           const MasterConfig& stored) {
    Options o;
    // Has to come before the options are taken, or the stored values would overwrite what the
    // command line sets.
    o.master = stored;
    auto apart = takeApart(args);
    if (auto* e = std::get_if<UsageError>(&apart)) return *e;
    const Words& words = std::get<Words>(apart);
    o.help = words.help;
    o.version = words.version;
    o.verbose = words.verbose;
    // The flag can only switch echo on; without it the stored setting stands.
    if (words.echo) o.master.echo = true;
    if (!words.positional.empty()) {
        o.command = words.positional.front();
        o.args.assign(words.positional.begin() + 1, words.positional.end());
    }
    std::vector<std::string> used;
    // Values are checked in the order given and before the command is looked at, so a bad value is
    // reported ahead of an unknown command.
    for (const auto& [name, value] : words.options) {
        used.push_back(name);
        if (auto e = findValued(name)->option->take(o, Given{name, value})) return *e;
    }
    // Help and version need neither a command nor a port, so they leave before those checks. A bad
    // option value has already been refused by then, even beside --help.
    if (o.help || o.version) return o;
    if (auto e = takeCommand(o, used)) return *e;
    return o;
}

}  // namespace

// The main program calls this twice: first to learn the settings file, then with the settings read
// from it. It takes the second result as Options without looking for an error, so whether a
// command line is accepted must not depend on stored.
std::variant<Options, UsageError> parseOptions(const std::vector<std::string>& args,
                                               const MasterConfig& stored) {
    auto parsed = parseAll(args, stored);
    if (auto* e = std::get_if<UsageError>(&parsed)) e->format = formatIn(args);
    return parsed;
}

}  // namespace tq::cli
