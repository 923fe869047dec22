/*
 * Turns the command-line arguments into either a filled set of options or a text to print with an
 * exit code. One pass goes through the arguments from left to right: the tool's own options are
 * stored, Qt's are recognised and stepped over, and the first mistake ends the pass with an error
 * result. Rules that tie two options together are checked after the pass, since the options may
 * come in either order. Nothing here needs a QApplication, prints or exits; the caller acts on the
 * returned result.
 */
#include "ui/main/options.h"

#include <charconv>

#include "serial/sio.h"
#include "tq417_version.h"

namespace tq {

namespace {

// Accepts a decimal number only if it fills the whole string. std::from_chars skips no blanks and
// takes no plus sign, and the test against `end` refuses trailing text, so "3000" passes while
// "3000ms", " 3000" and "+3000" do not. A number too large for int comes back as an error and
// leaves `out` as it was.
bool parseInt(std::string_view s, int& out) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

// Qt's own options, left for QApplication (which is made only after the command line is known
// good, so that --help and mistakes are answered without a display).
constexpr std::string_view kQtOptionsWithValue[] = {"-platform",
                                                    "-platformpluginpath",
                                                    "-platformtheme",
                                                    "-plugin",
                                                    "-qwindowgeometry",
                                                    "-qwindowtitle",
                                                    "-qwindowicon",
                                                    "-display",
                                                    "-geometry",
                                                    "-title",
                                                    "-name",
                                                    "-style",
                                                    "-stylesheet",
                                                    "-session"};
// These stand alone, so the argument after one of them is parsed in its own right.
constexpr std::string_view kQtFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// Tells whether `a` belongs to Qt. `takesValue` becomes true only when the value is the next
// argument, which the caller must then step over; for "-style=fusion" it stays false, as the value
// is already inside.
bool isQtOption(std::string_view a, bool& takesValue) {
    takesValue = false;
    for (std::string_view o : kQtFlags)
        if (a == o) return true;
    for (std::string_view o : kQtOptionsWithValue) {
        if (a == o) {
            takesValue = true;
            return true;
        }
        // The character after the name must be '=', so a longer option is not mistaken for a
        // shorter one: "-stylesheet=x" starts with "-style" but has 's' at index 6, and matches
        // only at its own entry. The size test keeps that index inside the view.
        if (a.starts_with(o) && a.size() > o.size() && a[o.size()] == '=') return true;
    }
    return a.starts_with("-qmljsdebugger=");
}

// Builds the result for a mistake: exit code 2, a message and no parsed options, so values stored
// before the mistake never reach the caller.
ParsedOptions fail(std::string_view program, const std::string& what) {
    ParsedOptions r;
    r.exitCode = 2;
    r.message = std::string(program) + ": " + what + "\nTry '" + std::string(program) +
                " --help' for more information.\n";
    return r;
}

}  // namespace

std::string usageText(std::string_view program) {
    const std::string p(program);
    // The platform example sits in the middle of one expression. Adjacent literals join before any
    // + is applied, so each branch must hold bare literals, with no operator or semicolon.
    return "Usage: " + p +
           " [options]\n"
           "Commissioning tool for the TQ417 four-channel NTC temperature transmitter (Modbus "
           "RTU).\n"
           "\n"
           "Options:\n"
           "  --map-port COMn=DEVICE  serve port number n (1-" +
           std::to_string(kMaxPort) +
           ") by DEVICE, e.g. "
#ifdef _WIN32
           "COM1=COM3;\n"
#else
           "COM1=/dev/ttyUSB0;\n"
#endif
           "                          repeatable; when given, these entries are the whole port "
           "map\n"
           "  --monitor-stdout        also print every monitor line to standard output (UTF-8)\n"
           "  --no-splash             open the main window at once, without the splash screen\n"
           "  --auto-search           run the port and baud-rate search once the window is shown\n"
           "  --screenshot FILE       for demos and CI: save a picture of the main window (or of "
           "the\n"
           "                          --tool window) to FILE (PNG) after the delay below, then\n"
           "                          quit; implies --no-splash\n"
           "  --screenshot-delay MS   delay before the screenshot, default 3000\n"
           "  --tool scan|batch|live|records\n"
           "                          open the bus scan, batch commissioning, live trend or\n"
           "                          records window at start-up\n"
           "  --lang zh|en            language of this run (Chinese or English); the menu's\n"
           "                          choice is kept in the settings\n"
           "  --records FILE|URL      where this run's records go: an SQLite file or a\n"
           "                          postgresql:// URL (default: the setting, else the bench's\n"
           "                          own file in the user's data folder)\n"
           "  --certificate RUN --output FILE.pdf\n"
           "                          write the certificate of RUN (its ID or the first\n"
           "                          characters of it) and quit; opens no window, needs no\n"
           "                          display\n"
           "  -h, --help              show this help and exit\n"
           "  -V, --version           show the version and exit\n"
           "\n"
           "Qt's own options (-platform offscreen, -style fusion, ...) are passed on to Qt.\n";
}

// `args` holds the arguments without the program name, as index 0 is already read as an option.
// `program` only serves the texts.
ParsedOptions parseOptions(const std::vector<std::string>& args, std::string_view program) {
    Options o;
    std::vector<std::string> mapEntries;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        std::optional<std::string> inlineValue;
        // Only double-dash options are split, and at the first '=', so
        // "--map-port=COM1=/dev/ttyUSB0" gives the name "--map-port" and the value
        // "COM1=/dev/ttyUSB0". Single-dash options stay whole for the Qt check.
        if (a.starts_with("--")) {
            if (const auto eq = a.find('='); eq != std::string_view::npos) {
                inlineValue = std::string(a.substr(eq + 1));
                a = a.substr(0, eq);
            }
        }
        // Takes the option's value from "--opt=value" or from the next argument.
        auto value = [&](std::string& out) -> bool {
            // "--opt=" counts as a given, empty value and returns true, hence the separate empty
            // checks in the branches below.
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            // Moves the loop's own index, so the value is not parsed again as an option. It is
            // taken as it stands, even with a leading dash.
            out = args[++i];
            return true;
        };
        // An empty return means the switch was accepted and parsing goes on; otherwise it holds
        // the error to return.
        auto flag = [&](bool& target) -> std::optional<ParsedOptions> {
            if (inlineValue) return fail(program, "option '" + std::string(a) + "' takes no value");
            target = true;
            return std::nullopt;
        };

        // Answers at once: mistakes further right go unreported, while one further left has
        // already ended the pass.
        if (a == "-h" || a == "--help") {
            ParsedOptions r;
            r.message = usageText(program);
            return r;
        } else if (a == "-V" || a == "--version") {
            ParsedOptions r;
            r.message = std::string(program) + " " + TQ417_VERSION + "\n";
            return r;
        } else if (a == "--map-port") {
            std::string entry;
            if (!value(entry))
                return fail(program, "option '--map-port' needs a value COMn=DEVICE");
            mapEntries.push_back(entry);
            // The whole list so far is parsed again with each new entry, so an error is reported
            // as soon as the entry causing it is read.
            if (const std::string err = sio_parseMapEntries(mapEntries, o.portMap); !err.empty())
                return fail(program, "--map-port " + err);
        } else if (a == "--monitor-stdout") {
            if (auto r = flag(o.monitorStdout)) return *r;
        } else if (a == "--no-splash") {
            if (auto r = flag(o.noSplash)) return *r;
        } else if (a == "--auto-search") {
            if (auto r = flag(o.autoSearch)) return *r;
        } else if (a == "--screenshot") {
            if (!value(o.screenshotFile) || o.screenshotFile.empty())
                return fail(program, "option '--screenshot' needs a file name");
        } else if (a == "--screenshot-delay") {
            std::string ms;
            // "-5" does parse as an int, so the sign needs its own test; 0 is allowed.
            if (!value(ms) || !parseInt(ms, o.screenshotDelayMs) || o.screenshotDelayMs < 0)
                return fail(program, "option '--screenshot-delay' needs a number of milliseconds");
        } else if (a == "--tool") {
            // The comparison with the fixed names also refuses an empty value.
            if (!value(o.tool) ||
                (o.tool != "scan" && o.tool != "batch" && o.tool != "live" && o.tool != "records"))
                return fail(program, "option '--tool' needs one of scan, batch, live, records");
        } else if (a == "--lang") {
            if (!value(o.lang) || (o.lang != "zh" && o.lang != "en"))
                return fail(program, "option '--lang' needs zh or en");
        } else if (a == "--records") {
            std::string v;
            if (!value(v) || v.empty())
                return fail(program, "option '--records' needs a file or a postgresql:// URL");
            o.records = v;
        } else if (a == "--certificate") {
            if (!value(o.certificateRun) || o.certificateRun.empty())
                return fail(program, "option '--certificate' needs a run");
        } else if (a == "--output") {
            if (!value(o.certificateFile) || o.certificateFile.empty())
                return fail(program, "option '--output' needs a file name");
        } else if (bool takesValue = false; isQtOption(args[i], takesValue)) {
            // Steps over the value, so "fusion" in "-style fusion" is not taken for a stray
            // argument. At the end of the list `i` is already one past it, so the option's name is
            // at `i - 1`.
            if (takesValue && ++i >= args.size())
                return fail(program, "option '" + args[i - 1] + "' needs a value");
        } else if (a.starts_with("-")) {
            // Must follow the Qt check, which would otherwise never see its options. The message
            // quotes the argument in full, including any "=value" cut from `a`.
            return fail(program, "unknown option '" + std::string(args[i]) + "'");
        } else {
            return fail(program, "unexpected argument '" + std::string(a) + "'");
        }
    }
    // An empty string can stand for "not given" here because both branches above refuse empty
    // values.
    if (!o.certificateRun.empty() && o.certificateFile.empty())
        return fail(program, "--certificate needs --output FILE.pdf");
    if (o.certificateRun.empty() && !o.certificateFile.empty())
        return fail(program, "--output goes with --certificate RUN");
    ParsedOptions r;
    r.options = std::move(o);
    return r;
}

}  // namespace tq
