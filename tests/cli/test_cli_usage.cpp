// tq417-cli's usage text: its examples are command lines the parser takes, with a port named as
// the system the program runs on names one.
#include <gmock/gmock.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"

namespace tq::cli {
namespace {

// Checks the command line parser from two sides: the example commands printed in the usage text,
// and a table of hand-written argument lists. The helper cuts the examples out of the text and
// splits them into words, leaving off the program name, so both tests hand parseOptions the same
// kind of list. The first test needs each example to parse and at least one to name the platform's
// port; the second checks the resulting Options fields case by case.
std::vector<std::vector<std::string>> examples() {
    std::istringstream in(usageText());
    std::vector<std::vector<std::string>> found;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "Examples:") {
            inside = true;
        } else if (inside && line.starts_with("  tq417-cli ")) {
            // The matched prefix is 12 characters: two spaces, the nine of the program name and
            // one space. Having matched it, the line is long enough for substr.
            std::istringstream words(line.substr(12));
            std::vector<std::string> args;
            // Words split at whitespace alone, with no shell quoting, so a quoted argument
            // containing a space would arrive in pieces.
            for (std::string w; words >> w;) args.push_back(w);
            found.push_back(args);
        } else if (inside && line.empty()) {
            // The first empty line after the heading ends the examples; other lines that lack the
            // prefix are passed over.
            break;
        }
    }
    return found;
}

TEST(CliUsage, ExamplesParseAndNameThisSystemsPort) {
#ifdef _WIN32
    const std::string port = "COM3";
#else
    const std::string port = "/dev/ttyUSB0";
#endif
    const auto lines = examples();
    // Without a minimum, a changed heading or prefix would leave the list empty and the loop below
    // would check nothing.
    ASSERT_GE(lines.size(), 2u) << usageText();
    bool named = false;
    for (const auto& args : lines) {
        const auto parsed = parseOptions(args);
        // The streamed message is evaluated only on failure, when the variant holds a UsageError;
        // on success that std::get would throw.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed))
            << args[0] << ": " << std::get<UsageError>(parsed).message;
        // One example with this port is enough; the others may name another or none.
        named = named || std::get<Options>(parsed).port == port;
    }
    EXPECT_TRUE(named) << usageText();
}

// Both forms of a value, repeats, options after the command, the end of options, the short
// forms: each command line and what it must come to.
TEST(CliUsage, TheFormsAnOptionTakes) {
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const Options&)> holds;
        const char* what;
    };
    // In the negative write, -1 is held as -100 hundredths, and as a 16-bit word that is 65536 -
    // 100 = 0xFF9C.
    const Case cases[] = {
        {{"--port=/dev/x", "--baud=19200", "read", "temp"},
         [](const Options& o) { return o.port == "/dev/x" && o.line.baud == 19200; },
         "--opt=value"},
        {{"--port", "/dev/x", "--baud", "19200", "read", "temp"},
         [](const Options& o) { return o.line.baud == 19200; },
         "--opt value"},
        {{"--port", "/dev/x", "--baud", "9600", "--baud=19200", "read", "temp"},
         [](const Options& o) { return o.line.baud == 19200; },
         "the last of a repeat counts"},
        {{"--map-port", "COM1=/dev/a", "--map-port=COM2=/dev/b", "ports"},
         [](const Options& o) {
             return o.mapEntries == std::vector<std::string>{"COM1=/dev/a", "COM2=/dev/b"};
         },
         "--map-port adds"},
        {{"read", "temp", "--port", "/dev/x", "--station", "3", "id"},
         [](const Options& o) {
             // The 3 is taken as the station's value, so only temp and id remain as things to
             // read, in order.
             return o.station == 3 && o.readWhat == std::vector<std::string>{"temp", "id"};
         },
         "options after the command"},
        {{"--port", "/dev/x", "apply", "--", "--odd.json"},
         [](const Options& o) { return o.profilePath == "--odd.json"; },
         "-- ends the options"},
        {{"--port", "/dev/x", "apply", "-"},
         [](const Options& o) { return o.profilePath == "-"; },
         "- is a word"},
        {{"--port", "/dev/x", "write", "offset1=-1"},
         [](const Options& o) { return o.writes.size() == 1 && o.writes[0].words[0] == 0xFF9C; },
         "a negative value in NAME=VALUE"},
        {{"--port", "/dev/x", "watch", "--interval", "0.5", "--count=3"},
         [](const Options& o) { return o.watch.intervalS == 0.5 && o.watch.count == 3; },
         "command options"},
        {{"-h"}, [](const Options& o) { return o.help; }, "-h"},
        {{"--help", "frobnicate"}, [](const Options& o) { return o.help; }, "--help wins"},
        {{"-V"}, [](const Options& o) { return o.version; }, "-V"},
        {{"--version"}, [](const Options& o) { return o.version; }, "--version"},
        {{"--port", "/dev/x", "--echo", "--verbose", "read", "id"},
         [](const Options& o) { return o.master.echo && o.verbose; },
         "flags"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseOptions(c.args);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed))
            << c.what << ": " << std::get<UsageError>(parsed).message;
        // A wrong field lets the remaining cases run, whereas a parse failure above ends the test,
        // as there are no Options to inspect.
        EXPECT_TRUE(c.holds(std::get<Options>(parsed))) << c.what;
    }
}

}  // namespace
}  // namespace tq::cli
