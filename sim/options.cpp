/*
 * Turns the command line into an Options value or one error message, and holds the usage text.
 * CLI11 only splits the words and collects name and value pairs; the small parsers here then check
 * each value, and the rules between options are applied last, when all values are known. Help and
 * version return before any value is checked. Times given in ms are stored in µs for the wire,
 * while the fixed delay stays in ms.
 */
#include "sim/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <optional>

#include <CLI/CLI.hpp>

#include "core/suggest.h"
#include "sim/line.h"

namespace tq::sim {

namespace {

// Reads the whole text as one number or gives nothing. For base 16 it skips two characters unseen,
// so the caller must have found the 0x prefix first.
std::optional<long> parseInteger(const std::string& text, int base = 10) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (base == 16) first += 2;
    long value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, base);
    // Each test refuses a different input: a number too big for long or no digits at all, trailing
    // characters as in "12a", and empty text.
    if (ec != std::errc{} || end != last || first == last) return std::nullopt;
    return value;
}

// Both limits are inclusive. "0x10" gives 16, but "010" gives 10, since a leading zero does not
// mean octal. A bare "0x" is too short for the hex branch and fails as decimal at the x.
std::optional<long> parseInRange(const std::string& text, long lo, long hi) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const auto v = parseInteger(text, hex ? 16 : 10);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return v;
}

// A probability: a plain decimal from 0 to 1.
std::optional<double> parseProbability(const std::string& text) {
    double value = 0;
    const char* last = text.data() + text.size();
    // The fixed format leaves an exponent unread, so "1e-3" fails the end test.
    const auto [end, ec] = std::from_chars(text.data(), last, value, std::chars_format::fixed);
    // The range test is written as a negation so that "nan", which from_chars accepts, is refused
    // too: it compares false with both limits.
    if (ec != std::errc{} || end != last || text.empty() || !(value >= 0.0 && value <= 1.0))
        return std::nullopt;
    return value;
}

// "-1.25" as -125: an optional minus, digits, and at most two decimals.
std::optional<long> parseHundredths(const std::string& text) {
    // The sign is set aside and put back at the end, because in "-0.5" the whole part is just 0
    // and would lose it.
    const bool minus = !text.empty() && text[0] == '-';
    const std::string body = text.substr(minus ? 1 : 0);
    const auto dot = body.find('.');
    const std::string whole = body.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : body.substr(dot + 1);
    const auto digits = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Digits are required on both sides of a dot, so ".5" and "5." are refused. Five whole digits
    // cap the result at 9999999, well within long.
    if (whole.empty() || whole.size() > 5 || frac.size() > 2 || !digits(whole) || !digits(frac) ||
        (dot != std::string::npos && frac.empty()))
        return std::nullopt;
    // The digit checks above make both dereferences valid. One decimal counts tens: "0.5" is 0 *
    // 100 + 5 * 10 = 50, while "1.25" is 100 + 25 = 125.
    const long v = *parseInteger(whole) * 100 +
                   (frac.empty() ? 0 : *parseInteger(frac) * (frac.size() == 1 ? 10 : 1));
    return minus ? -v : v;
}

// Exactly four comma-separated values, one per channel.
std::optional<std::array<long, kChannels>> parseFour(
    const std::string& text, const std::function<std::optional<long>(const std::string&)>& one) {
    std::array<long, kChannels> out{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto comma = text.find(',', start);
        // A comma must follow each value but the last. "1,2,3" fails at the third value, which has
        // none after it, and "1,2,3,4,5" at the fourth, which has one. An empty piece is left for
        // the value parser to refuse.
        if ((comma == std::string::npos) != (i + 1 == out.size())) return std::nullopt;
        const auto v = one(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (!v) return std::nullopt;
        out[i] = *v;
        // After the last value comma is npos and this wraps to 0, which does no harm as the loop
        // ends there.
        start = comma + 1;
    }
    return out;
}

// CLI11's complaint in our words, naming the option as it was given, with the nearest known
// option for a misspelt one.
std::string optionErrorText(const CLI::ParseError& e, const CLI::App& app,
                            const std::vector<std::string>& args) {
    // CLI11 keeps the names without dashes; they are put back so that they compare with the word
    // as typed.
    std::vector<std::string> known;
    for (const CLI::Option* opt : app.get_options()) {
        for (const auto& n : opt->get_lnames()) known.push_back("--" + n);
        for (const auto& n : opt->get_snames()) known.push_back("-" + n);
    }
    // What CLI11 could not place, as given: an unknown option, or a word no option takes.
    for (const auto& r : app.remaining()) {
        if (r == "--") continue;
        // A lone "-" counts as an argument too, not as an option.
        if (r.size() < 2 || r[0] != '-') return "unexpected argument '" + r + "'";
        // Cut at the equals sign, so "--bau=9600" is looked up and reported as "--bau".
        const std::string name = r.substr(0, r.find('='));
        std::string text = "unknown option '" + name + "'";
        if (const auto near = nearest(name, known)) text += " (did you mean " + *near + "?)";
        return text;
    }
    // Only a last word that begins with "--" is named here, since nothing can follow it as its
    // value. Other mismatches keep CLI11's own text.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        for (std::size_t i = 0; i < args.size(); ++i)
            if (i + 1 == args.size() && args[i].rfind("--", 0) == 0)
                return "option '" + args[i] + "' needs a value";
    }
    return e.what();
}

}  // namespace

// The ranges and defaults are written out by hand, not taken from the checks in parseOptions, so a
// change to a limit there needs the same change here.
const char* usageText() {
    return "Usage: tq417-sim (--link PATH | --device PATH | --tcp [ADDR:]PORT |\n"
           "                 --rtu-tcp [ADDR:]PORT) [options]\n"
           "A virtual TQ417 temperature module: a Modbus RTU slave on a serial line.\n"
           "  --link PATH         create a pseudo-terminal and symlink its slave side at PATH\n"
           "                      (removed on exit); the tool opens PATH as its serial port\n"
           "  --device PATH       serve an existing serial device instead\n"
           "  --tcp [ADDR:]PORT   a Modbus TCP gateway with the module on its serial side, on\n"
           "                      127.0.0.1 unless ADDR says (PORT 0: any free port): the unit\n"
           "                      identifier is the station; a station that stays silent gets\n"
           "                      exception 0B; several connections share the line in turn\n"
           "  --rtu-tcp [ADDR:]PORT  a serial device server: the RTU bytes over one TCP\n"
           "                      connection (a new one takes the line over)\n"
           "  --station N         station address, 1..247 (default 1)\n"
           "  --baud N            1200 2400 4800 9600 19200 38400 57600 115200 (default 9600)\n"
           "  --parity P          none, odd or even (default none)\n"
           "  --stop N            stop bits, 1 or 2 (default 1)\n"
           "  --delay MS          turnaround before each reply, 0..10000 ms (default 0)\n"
           "  --jitter MIN-MAX    each reply's turnaround drawn anew, uniformly from MIN..MAX\n"
           "                      ms (0 <= MIN <= MAX <= 10000), in place of --delay\n"
           "  --pace              the pty runs at its baud rate: a request counts once its last\n"
           "                      byte would have arrived, the reply leaves byte by byte, and a\n"
           "                      frame ends after 3.5 character times (1.75 ms above 19200)\n"
           "  --echo              the tool hears its own request before the reply, as through a\n"
           "                      two-wire RS-485 adapter\n"
           "  --latency MS        what the module sends (and the echo) reaches the tool in\n"
           "                      bursts, as through a USB adapter's latency timer: bytes that\n"
           "                      have arrived are held and handed on together at the next tick\n"
           "                      of a free-running MS ms timer, or at once when 62 are held (an\n"
           "                      FTDI chip's buffer); 0..1000, 0 off (default; 16 is a common\n"
           "                      adapter's)\n"
           "  --drop P            lose each reply with probability P, 0..1 (default 0)\n"
           "  --corrupt P         damage each reply with probability P, 0..1 (default 0): one bit\n"
           "                      past the header flips, so the reply keeps its length and fails\n"
           "                      its CRC; with --tcp the reply goes out with another\n"
           "                      transaction identifier instead\n"
           "  --stray STATION     another station (1..247, not --station) on the same line: for\n"
           "                      each reply the module sends, a frame from STATION of the same\n"
           "                      function and length, with other data and a valid CRC; none for\n"
           "                      a request left unanswered or a reply lost to --drop, and never\n"
           "                      damaged by --corrupt\n"
           "  --stray-at WHEN     where that frame falls: before (it ends at least 5 ms, and at\n"
           "                      least 3.5 characters, before the reply starts; a turnaround too\n"
           "                      short for it pushes the reply back), after (the same silence\n"
           "                      after the reply) or late (600 ms after the reply has ended);\n"
           "                      default after\n"
           "  --noise MS          a babbling line: a random byte toward the tool every 0.8 to 1.2\n"
           "                      times MS ms (1..1000), all the time; the module does not hear\n"
           "                      it, and a byte due while a reply leaves (byte by byte, with\n"
           "                      --pace) goes out between the reply's bytes\n"
           "  --seed N            seed of --drop, --corrupt, --jitter, --stray and --noise,\n"
           "                      0..4294967295; one seed loses, damages and delays the same\n"
           "                      replies (default: random per run)\n"
           "  --restart-key K     key that register 0x0025 takes (default 0x5A5A)\n"
           "  --reset-key K       key that register 0x0109 takes (default 0xA5A5)\n"
           "  --open-channel N    channel N (1..4) reads as an open sensor; may repeat\n"
           "  --b B1,B2,B3,B4     the B values it holds at start, 0..65535 (default 3950 each)\n"
           "  --offset O1,O2,O3,O4  the offsets it holds at start, in °C with at most two\n"
           "                      decimals, -327.68..327.67 (default 0)\n"
           "  --no-drift          hold every temperature still at its starting value\n"
           "  --id N              hardware random ID, 0..65535 (default: random per run)\n"
           "  --verbose           one stderr line per request and reply, in hex\n"
           "  -h, --help          this text\n"
           "  -V, --version       the version\n"
           "Numbers may be decimal or 0x-prefixed hex. On a pty the module answers only while\n"
           "the port's baud rate and stop bits match its own; parity cannot be checked there,\n"
           "since a pty carries no parity bit. Once serving, it prints\n"
           "\"ready PATH\" on stdout. Starting is a power-up: the communication reset is obeyed\n"
           "for 2 s. SIGUSR1 power-cycles it in place: it keeps what it stored, comes back at its\n"
           "stored line settings and station, and obeys the reset for 2 s again.\n"
           "--link replaces only a symbolic link a killed run left at PATH (to a pseudo-terminal\n"
           "nobody serves); a running sim's link, another link or a file is left alone.\n"
           "On the network it prints \"ready tcp://ADDR:PORT\" (or rtu+tcp://), and the gateway's\n"
           "serial side stays at the line settings the module starts with: after a restart to\n"
           "others the module is not heard, as behind a real one. --stray and --noise are for the\n"
           "serial line and --rtu-tcp (its bytes over TCP), not for --tcp.\n"
           "SIGINT or SIGTERM ends it with exit status 0; bad options give exit status 2, a line\n"
           "it cannot open 1, as does an internal error (one line that asks to be reported).\n";
}

// Returns at the first error found. An Options result has passed the checks between options as
// well, except when help or version is set: then the values given were not looked at.
std::variant<Options, OptionError> parseOptions(const std::vector<std::string>& args) {
    Options o;
    // CLI11 takes the words apart (--name VALUE, --name=VALUE, repeats, --); the values are
    // checked here, each with its own range, so a bad one is named as it was given.
    CLI::App app{"tq417-sim", "tq417-sim"};
    // It also frees the names -h and --help, which CLI11 claims for itself and would refuse to
    // register a second time below.
    app.set_help_flag();  // --help prints our own usage text
    // A value such as /dev/ttyUSB0 must not be read as an option that begins with a slash.
    app.allow_windows_style_options(false);
    bool help = false, version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    app.add_flag("--verbose", o.verbose);
    // The flag says the opposite of the field it sets, so it is held here and inverted once
    // parsing is done.
    bool noDrift = false;
    app.add_flag("--no-drift", noDrift);
    app.add_flag("--pace", o.wire.pace);
    app.add_flag("--echo", o.wire.echo);
    // The callbacks below hold a reference to this and run inside app.parse, so it has to be
    // declared before them and stay in place. Repeats of one option keep their order, so for most
    // options the last one wins, though each must be valid.
    std::vector<std::pair<std::string, std::string>> given;  // in the order given
    for (const char* name :
         {"--link",  "--device",   "--station",     "--baud",      "--parity",
          "--stop",  "--delay",    "--restart-key", "--reset-key", "--open-channel",
          "--id",    "--drop",     "--corrupt",     "--seed",      "--latency",
          "--b",     "--offset",   "--tcp",         "--rtu-tcp",   "--jitter",
          "--stray", "--stray-at", "--noise"}) {
        const std::string n = name;
        // Each mention takes exactly one value and does not reach for the word after it; TakeAll
        // keeps the values of all mentions, which --open-channel needs.
        app.add_option_function<std::vector<std::string>>(
               n,
               [n, &given](const std::vector<std::string>& vs) {
                   for (const auto& v : vs) given.emplace_back(n, v);
               })
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 pops from the back
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Help wins over a complaint if its flag was set before CLI11 threw, so a mistyped option
        // beside --help need not hide the usage text.
        if (help) return (o.help = true, o);
        return OptionError{optionErrorText(e, app, args)};
    }
    // Tested before the values, so "--help --baud 7" shows the help and no error.
    if (help) return (o.help = true, o);
    if (version) return (o.version = true, o);
    o.module.drift = !noDrift;
    // These record that an option was given, which the stored values cannot tell: "--delay 0"
    // leaves the same 0 as no --delay.
    bool delay = false, jitter = false, strayAt = false;
    for (const auto& [a, v] : given) {
        // The two references are named in the capture because C++17 does not let a lambda capture
        // structured bindings directly.
        const auto bad = [&, &a = a, &v = v] {
            return OptionError{"bad value '" + v + "' for " + a};
        };
        if (a == "--link") {
            // An empty path is how the final check recognises an option that was not given, so it
            // cannot be accepted as a value.
            if (v.empty()) return bad();
            o.linkPath = v;
        } else if (a == "--device") {
            if (v.empty()) return bad();
            o.devicePath = v;
        } else if (a == "--tcp" || a == "--rtu-tcp") {
            std::string why;
            const auto l = net::parseListenAddress(v, why);
            if (!l) return OptionError{a + " " + why};
            // This also refuses the same option twice, since there is a single listen address to
            // hold the result.
            if (o.network) return OptionError{"give one of --tcp and --rtu-tcp"};
            o.network = a == "--tcp" ? net::Transport::ModbusTcp : net::Transport::RtuOverTcp;
            o.listen = *l;
        } else if (a == "--station") {
            const auto n = parseInRange(v, 1, 247);
            if (!n) return bad();
            o.module.line.station = static_cast<std::uint16_t>(*n);
        } else if (a == "--baud") {
            // The wide range only keeps the number fit for an int. Which rates are allowed is
            // decided by the two lookups, and both must know the rate.
            const auto n = parseInRange(v, 1, 1000000);
            const auto code = n ? codeOfBaud(static_cast<int>(*n)) : std::nullopt;
            // If n is empty then code is empty as well, so the first test keeps the second from
            // dereferencing nothing.
            if (!code || !speedOfBaud(static_cast<int>(*n))) return bad();
            o.module.line.baudCode = *code;
        } else if (a == "--parity") {
            if (v == "none") o.module.line.parityCode = 0;
            else if (v == "odd") o.module.line.parityCode = 1;
            else if (v == "even") o.module.line.parityCode = 2;
            else return bad();
        } else if (a == "--stop") {
            // The stored code is not the number of stop bits: one stop bit is code 0, two are code
            // 2.
            if (v == "1") o.module.line.stopCode = 0;
            else if (v == "2") o.module.line.stopCode = 2;
            else return bad();
        } else if (a == "--delay") {
            const auto n = parseInRange(v, 0, 10000);
            if (!n) return bad();
            o.delayMs = static_cast<int>(*n);
            delay = true;
        } else if (a == "--jitter") {
            // "20-50" is split at its first dash into 20 and 50 and stored as 20000 and 50000 µs.
            // A leading minus leaves the lower part empty, which fails. "0-0" is accepted and
            // leaves the maximum at 0, which Wire::answer takes as no jitter.
            const auto dash = v.find('-');
            const auto lo = parseInRange(v.substr(0, dash), 0, 10000);
            const auto hi = dash == std::string::npos ? std::nullopt
                                                      : parseInRange(v.substr(dash + 1), 0, 10000);
            if (!lo || !hi || *lo > *hi)
                return OptionError{"bad value '" + v +
                                   "' for --jitter (MIN-MAX in ms, 0 <= MIN <= MAX <= 10000)"};
            o.wire.jitterMinUs = static_cast<std::uint32_t>(*lo) * 1000u;
            o.wire.jitterMaxUs = static_cast<std::uint32_t>(*hi) * 1000u;
            jitter = true;
        } else if (a == "--stray") {
            // Station 0 is refused because 0 in strayStation means that there is no other station.
            const auto n = parseInRange(v, 1, 247);
            if (!n) return bad();
            o.wire.strayStation = static_cast<std::uint8_t>(*n);
        } else if (a == "--stray-at") {
            if (v == "before") o.wire.strayAt = StrayAt::Before;
            else if (v == "after") o.wire.strayAt = StrayAt::After;
            else if (v == "late") o.wire.strayAt = StrayAt::Late;
            else return OptionError{"bad value '" + v + "' for --stray-at (before, after or late)"};
            strayAt = true;
        } else if (a == "--noise") {
            // The minimum is 1 because noiseUs of 0 means a quiet line. The wire spreads the gap
            // around this value: 10 ms gives 8000 to 12000 µs.
            const auto n = parseInRange(v, 1, 1000);
            if (!n) return bad();
            o.wire.noiseUs = static_cast<std::uint32_t>(*n) * 1000u;
        } else if (a == "--latency") {
            // Unlike --noise this takes 0, which switches the holding of bytes off; 16 becomes
            // 16000 µs.
            const auto n = parseInRange(v, 0, 1000);
            if (!n) return bad();
            o.wire.latencyUs = static_cast<std::uint32_t>(*n) * 1000u;
        } else if (a == "--restart-key" || a == "--reset-key" || a == "--id") {
            // All three are 16-bit values. The ID goes into an optional, so an explicit 0 differs
            // from none given.
            const auto n = parseInRange(v, 0, 0xFFFF);
            if (!n) return bad();
            const auto k = static_cast<std::uint16_t>(*n);
            if (a == "--restart-key") o.module.restartKey = k;
            else if (a == "--reset-key") o.module.resetKey = k;
            else o.randomId = k;
        } else if (a == "--drop" || a == "--corrupt") {
            const auto p = parseProbability(v);
            if (!p) return bad();
            (a == "--drop" ? o.wire.dropP : o.wire.corruptP) = *p;
        } else if (a == "--seed") {
            // The upper limit does not fit a signed 32-bit number, so this relies on a 64-bit
            // long.
            const auto n = parseInRange(v, 0, 0xFFFFFFFF);
            if (!n) return bad();
            o.seed = static_cast<std::uint32_t>(*n);
        } else if (a == "--b") {
            const auto b =
                parseFour(v, [](const std::string& t) { return parseInRange(t, 0, 0xFFFF); });
            if (!b) return bad();
            // Copied only after all four have parsed, so a bad list changes none of the channels.
            for (std::size_t ch = 0; ch < b->size(); ++ch)
                o.module.bValue[ch] = static_cast<std::uint16_t>((*b)[ch]);
        } else if (a == "--offset") {
            const auto off = parseFour(v, [](const std::string& t) -> std::optional<long> {
                const auto h = parseHundredths(t);
                // The limits are those of a signed 16-bit register in hundredths of a degree:
                // "-327.68" is -32768 and just fits, "327.68" is 32768 and does not.
                if (!h || *h < -32768 || *h > 32767) return std::nullopt;
                return h;
            });
            if (!off) return bad();
            for (std::size_t ch = 0; ch < off->size(); ++ch)
                o.module.offset[ch] = static_cast<std::int16_t>((*off)[ch]);
        } else if (a == "--open-channel") {
            const auto n = parseInRange(v, 1, kChannels);
            if (!n) return bad();
            // Channels count from 1 on the command line and from 0 in the array, so 3 sets index
            // 2. Repeats add channels and clear none.
            o.module.openChannel[static_cast<std::size_t>(*n - 1)] = true;
        }
    }
    // Counts how many targets were named, so none and several fail alike. This and the checks
    // after it follow the loop because they compare options that may be given in any order.
    if (int{!o.linkPath.empty()} + int{!o.devicePath.empty()} + int{o.network.has_value()} != 1)
        return OptionError{"give exactly one of --link, --device, --tcp and --rtu-tcp"};
    if (delay && jitter)
        return OptionError{"give one of --delay and --jitter (a fixed or a drawn turnaround)"};
    // Without another station the chosen moment would have no effect, so it is reported instead of
    // ignored.
    if (strayAt && o.wire.strayStation == 0) return OptionError{"--stray-at needs --stray"};
    // Compared with the final station, so it also catches a clash with the default when --station
    // is absent. A master could not tell such a frame from the module's own reply.
    if (o.wire.strayStation != 0 && o.wire.strayStation == o.module.line.station)
        return OptionError{"--stray " + std::to_string(o.wire.strayStation) +
                           " is the module's own station (--station)"};
    // The gateway checks everything it collected for a request as one frame, so foreign bytes
    // among them would spoil the CRC. Without a network option the comparison is false and the
    // serial line keeps both.
    if ((o.wire.strayStation != 0 || o.wire.noiseUs > 0) && o.network == net::Transport::ModbusTcp)
        return OptionError{
            "--stray and --noise are bytes on a serial line; Modbus TCP carries "
            "whole replies (use --rtu-tcp)"};
    // An echoed request would sit in front of the reply in those same collected bytes.
    if (o.wire.echo && o.network == net::Transport::ModbusTcp)
        return OptionError{"--echo is a two-wire adapter's; Modbus TCP carries no echo"};
    // A real line already runs at its rate; pacing it again would count every byte twice.
    if (o.wire.pace && !o.devicePath.empty())
        return OptionError{"--pace is for a pty (--link); a real line keeps its own pace"};
    return o;
}

}  // namespace tq::sim
