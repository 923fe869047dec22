/*
 * Checks how a command line becomes either a set of options or a text with an exit code.
 * parseOptions takes the arguments without the program name, which is passed separately. On
 * success its result holds options; for a bad line it holds none, with exit code 2 and a message,
 * and for help or version none, with exit code 0 and the text asked for. A caller must therefore
 * test options before reading it, as the tests here do.
 */
#include <gtest/gtest.h>

#include "tq417_version.h"
#include "ui/main/options.h"

namespace tq {
namespace {

// One refused command line and a part of the message it must give. Only a part is compared, so the
// wording around it can change freely.
struct BadLine {
    std::vector<std::string> args;
    std::string inMessage;
};

TEST(Options, BadCommandLinesExitWithTwoAndSayWhy) {
    // Port names fail in two stages. A name without COM and plain digits breaks the form, so COM+1
    // is refused there although a lenient number parser would take the sign. A well-formed number
    // outside 1..100 gets the range message, and so does 99999999999, which is too large for a
    // 32-bit int and must not wrap into the range. COM1 and com1 count as the same port, whereas
    // the values of --lang are case-sensitive.
    const BadLine cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--map-port"}, "needs a value"},
        {{"--map-port", "/dev/ttyUSB0"}, "expects COMn=DEVICE"},
        {{"--map-port", "COM=/dev/x"}, "expects COMn=DEVICE"},
        {{"--map-port", "COMx=/dev/x"}, "expects COMn=DEVICE"},
        {{"--map-port", "COM+1=/dev/x"}, "expects COMn=DEVICE"},
        {{"--map-port", "TTY1=/dev/x"}, "expects COMn=DEVICE"},
        {{"--map-port", "COM0=/dev/x"}, "1..100"},
        {{"--map-port", "COM101=/dev/x"}, "1..100"},
        {{"--map-port", "COM99999999999=/dev/x"}, "1..100"},
        {{"--map-port", "COM1="}, "no device"},
        {{"--map-port", "COM1=/dev/a", "--map-port", "com1=/dev/b"}, "COM1 is mapped twice"},
        {{"--no-splash=yes"}, "takes no value"},
        {{"--screenshot"}, "needs a file name"},
        {{"--screenshot-delay", "soon"}, "milliseconds"},
        {{"--screenshot-delay", "-5"}, "milliseconds"},
        {{"-platform"}, "needs a value"},
        {{"-platformx", "offscreen"}, "unknown option '-platformx'"},
        {{"--tool"}, "scan, batch, live"},
        {{"--tool", "trend"}, "scan, batch, live"},
        {{"--tool="}, "scan, batch, live"},
        {{"--lang", "de"}, "zh or en"},
        {{"--lang", "EN"}, "zh or en"},
        {{"--lang"}, "zh or en"},
        {{"--records"}, "postgresql://"},
        {{"--records="}, "postgresql://"},
        {{"--certificate", "1b4e28ba"}, "needs --output"},
        {{"--output", "c.pdf"}, "goes with --certificate"},
        {{"--certificate"}, "needs a run"},
    };
    for (const auto& c : cases) {
        const ParsedOptions r = parseOptions(c.args, "tq417");
        // Names the failing case by its first two arguments; the second is added only if there is
        // one, as several cases have a single argument.
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.message.find(c.inMessage), std::string::npos) << r.message;
        // Each refusal also points the user to the help.
        EXPECT_NE(r.message.find("--help"), std::string::npos);
    }
}

TEST(Options, GoodCommandLines) {
    const ParsedOptions none = parseOptions({}, "tq417");
    // An empty command line is valid, and the result is dereferenced next, so a failure has to end
    // the test here.
    ASSERT_TRUE(none.options);
    EXPECT_TRUE(none.options->portMap.empty());
    EXPECT_FALSE(none.options->noSplash || none.options->monitorStdout || none.options->autoSearch);
    EXPECT_TRUE(none.options->screenshotFile.empty());

    // Mixes both ways of giving a value, as the next argument and after an equals sign. In
    // --map-port=com12=/dev/ttyUSB0 the first equals sign ends the option name and the next one
    // ends the port name; any later one belongs to the device, so COM100 maps to /dev/a=b. The
    // value after -platform has to be consumed with it, or offscreen would be refused as a stray
    // argument.
    const ParsedOptions all = parseOptions({"--map-port",
                                            "COM1=/tmp/x/link",
                                            "--map-port=com12=/dev/ttyUSB0",
                                            "--map-port",
                                            "COM100=/dev/a=b",
                                            "--monitor-stdout",
                                            "--no-splash",
                                            "--auto-search",
                                            "--screenshot",
                                            "out.png",
                                            "--screenshot-delay=250",
                                            "-platform",
                                            "offscreen",
                                            "-style=fusion",
                                            "-reverse",
                                            "--tool",
                                            "live",
                                            "--lang=en",
                                            "--records",
                                            "postgresql://db/r",
                                            "--certificate",
                                            "1b4e28ba",
                                            "--output=c.pdf"},
                                           "tq417");
    ASSERT_TRUE(all.options) << all.message;
    const Options& o = *all.options;
    // Keyed by port number, so the spelling com12 leaves no trace. 100 is the highest number
    // allowed.
    EXPECT_EQ(o.portMap, (std::map<int, std::string>{
                             {1, "/tmp/x/link"}, {12, "/dev/ttyUSB0"}, {100, "/dev/a=b"}}));
    EXPECT_TRUE(o.monitorStdout && o.noSplash && o.autoSearch);
    EXPECT_EQ(o.screenshotFile, "out.png");
    EXPECT_EQ(o.screenshotDelayMs, 250);
    EXPECT_EQ(o.tool, "live");
    EXPECT_EQ(o.lang, "en");
    EXPECT_EQ(o.records, "postgresql://db/r");
    EXPECT_EQ(o.certificateRun, "1b4e28ba");
    EXPECT_EQ(o.certificateFile, "c.pdf");
}

TEST(Options, HelpExitsWithZeroAndNamesEveryOption) {
    for (const char* h : {"--help", "-h"}) {
        // Help wins over the unknown option after it: the line gives exit code 0 instead of the 2
        // that --bogus alone would bring.
        const ParsedOptions r = parseOptions({"--no-splash", h, "--bogus"}, "tq417");
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.exitCode, 0);
        for (const char* opt :
             {"--map-port", "--monitor-stdout", "--no-splash", "--auto-search", "--screenshot",
              "--tool", "--lang", "--records", "--certificate", "--output"})
            EXPECT_NE(r.message.find(opt), std::string::npos) << opt;
    }
}

TEST(Options, VersionAndTheExampleOfThisSystem) {
    const ParsedOptions v = parseOptions({"--version"}, "tq417");
    EXPECT_FALSE(v.options);
    EXPECT_EQ(v.exitCode, 0);
    // Compared whole, line break included, unlike the error messages; adjacent literals join into
    // one string at compile time.
    EXPECT_EQ(v.message, "tq417 " TQ417_VERSION "\n");
    EXPECT_EQ(parseOptions({"-V"}, "tq417").message, v.message);
    // A Windows user maps onto a COM device, a Linux user onto a tty.
#ifdef _WIN32
    const char* example = "COM1=COM3";
#else
    const char* example = "COM1=/dev/ttyUSB0";
#endif
    EXPECT_NE(usageText("tq417").find(example), std::string::npos) << usageText("tq417");
    // The example printed in the usage text is parsed as well, so the help cannot show a mapping
    // that the parser refuses.
    EXPECT_TRUE(parseOptions({"--map-port", example}, "tq417").options);
}

}  // namespace
}  // namespace tq
