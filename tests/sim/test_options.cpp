// The command line of tq417-sim.
#include <gtest/gtest.h>

#include "sim/options.h"

namespace tq::sim {
namespace {

using Args = std::vector<std::string>;

// Reads the options back from the parsed result in the units the program works with, which are not
// always those of the command line: milliseconds become microseconds, and degrees become
// hundredths.
TEST(SimOptions, DefaultsAndEveryOption) {
    const auto plain = parseOptions({"--link", "/x/tty"});
    // The result holds either Options or an OptionError. std::get on the wrong one throws, so the
    // kind is asserted before the value is taken.
    ASSERT_TRUE(std::holds_alternative<Options>(plain));
    const auto& d = std::get<Options>(plain);
    EXPECT_EQ(d.linkPath, "/x/tty");
    // settingsOf() turns the stored register codes into the line settings they stand for, so the
    // defaults can be compared in readable form.
    EXPECT_EQ(settingsOf(d.module.line), (LineSettings{9600, Parity::None, false, 1}));
    EXPECT_EQ(d.module.restartKey, kDefaultRestartKey);
    EXPECT_EQ(d.module.resetKey, kDefaultResetKey);
    // Empty means that no --id was given, which is kept apart from an ID of 0, tested further
    // down.
    EXPECT_FALSE(d.randomId);
    EXPECT_TRUE(d.module.drift);
    EXPECT_FALSE(d.wire.pace);
    EXPECT_FALSE(d.wire.echo);
    EXPECT_EQ(d.wire.dropP, 0.0);
    EXPECT_EQ(d.wire.corruptP, 0.0);
    EXPECT_EQ(d.wire.latencyUs, 0u);
    EXPECT_EQ(d.wire.jitterMaxUs, 0u);
    EXPECT_EQ(d.wire.strayStation, 0);
    EXPECT_EQ(d.wire.noiseUs, 0u);
    EXPECT_EQ(d.module.bValue, (std::array<std::uint16_t, 4>{3950, 3950, 3950, 3950}));
    EXPECT_EQ(d.module.offset, (std::array<std::int16_t, 4>{}));
    EXPECT_FALSE(d.seed);

    const auto line = parseOptions({"--link", "/x/tty", "--pace", "--echo", "--drop", "0.3",
                                    "--corrupt", "1", "--seed", "4294967295", "--latency", "16"});
    // The error text after << is evaluated only when the assertion fails, that is, when the result
    // does hold an OptionError.
    ASSERT_TRUE(std::holds_alternative<Options>(line)) << std::get<OptionError>(line).message;
    const auto& l = std::get<Options>(line);
    EXPECT_TRUE(l.wire.pace);
    EXPECT_TRUE(l.wire.echo);
    EXPECT_EQ(l.wire.dropP, 0.3);
    EXPECT_EQ(l.wire.corruptP, 1.0);
    // The largest 32-bit value; one more is refused in the list of bad command lines.
    EXPECT_EQ(l.seed, 4294967295u);
    // Given in milliseconds and held in microseconds: 16 becomes 16000.
    EXPECT_EQ(l.wire.latencyUs, 16000u);
    EXPECT_EQ(std::get<Options>(parseOptions({"--link", "a", "--latency", "1000"})).wire.latencyUs,
              1000000u);
    const auto busy = parseOptions({"--link", "a", "--jitter", "250-700", "--stray", "2",
                                    "--stray-at", "before", "--noise", "20"});
    ASSERT_TRUE(std::holds_alternative<Options>(busy)) << std::get<OptionError>(busy).message;
    const auto& bus = std::get<Options>(busy).wire;
    EXPECT_EQ(bus.jitterMinUs, 250000u);
    EXPECT_EQ(bus.jitterMaxUs, 700000u);
    EXPECT_EQ(bus.strayStation, 2);
    EXPECT_EQ(bus.strayAt, StrayAt::Before);
    EXPECT_EQ(bus.noiseUs, 20000u);
    // Values at the ends of their ranges: a jitter whose two ends are equal at the 10000 ms limit,
    // station 247 and 1000 ms of noise. A stray station of 1 is allowed here only because the
    // module itself has been moved to 247.
    const auto edges = parseOptions({"--rtu-tcp", "0", "--jitter", "10000-10000", "--station",
                                     "247", "--stray", "1", "--noise", "1000"});
    ASSERT_TRUE(std::holds_alternative<Options>(edges)) << std::get<OptionError>(edges).message;
    EXPECT_EQ(std::get<Options>(edges).wire.jitterMinUs, 10000000u);
    // Without --stray-at the stray bytes come after.
    EXPECT_EQ(std::get<Options>(edges).wire.strayAt, StrayAt::After);
    EXPECT_EQ(std::get<Options>(parseOptions({"--tcp", "0", "--jitter", "0-5"})).wire.jitterMaxUs,
              5000u);
    // Four values separated by commas, one per channel. B values may be decimal or hexadecimal
    // (0x10 is 16). Offsets are degrees, held as signed hundredths: -0.2 becomes -20, and 327.67
    // and -327.68 are exactly the limits of 16 bits.
    const auto held = parseOptions(
        {"--link", "a", "--b", "3901,0,0x10,65535", "--offset", "0.11,-0.2,327.67,-327.68"});
    ASSERT_TRUE(std::holds_alternative<Options>(held)) << std::get<OptionError>(held).message;
    EXPECT_EQ(std::get<Options>(held).module.bValue,
              (std::array<std::uint16_t, 4>{3901, 0, 16, 65535}));
    EXPECT_EQ(std::get<Options>(held).module.offset,
              (std::array<std::int16_t, 4>{11, -20, 32767, -32768}));
    // Fewer than two decimals are scaled, not read as digits: 10 gives 1000, -3.5 gives -350 and
    // 0.05 gives 5. A negative zero is plain 0.
    EXPECT_EQ(std::get<Options>(parseOptions({"--link", "a", "--offset", "-0,10,-3.5,0.05"}))
                  .module.offset,
              (std::array<std::int16_t, 4>{0, 1000, -350, 5}));
    EXPECT_EQ(
        std::get<Options>(parseOptions({"--link", "a", "--drop", "0", "--seed", "0x10"})).seed,
        16u);

    // Options of the serial device form, with several at the upper end of what is accepted.
    const auto full = parseOptions({"--device",       "/dev/ttyUSB0",
                                    "--station",      "247",
                                    "--baud",         "115200",
                                    "--parity",       "even",
                                    "--stop",         "2",
                                    "--delay",        "20",
                                    "--restart-key",  "0x1234",
                                    "--reset-key",    "4321",
                                    "--open-channel", "2",
                                    "--open-channel", "4",
                                    "--verbose",      "--no-drift",
                                    "--id",           "0"});
    ASSERT_TRUE(std::holds_alternative<Options>(full)) << std::get<OptionError>(full).message;
    const auto& o = std::get<Options>(full);
    EXPECT_EQ(o.devicePath, "/dev/ttyUSB0");
    // The stop code and the setting made from it are checked separately: code 2 is what the
    // register holds, and true in the line below is two stop bits.
    EXPECT_EQ(o.module.line.stopCode, 2);
    EXPECT_EQ(settingsOf(o.module.line), (LineSettings{115200, Parity::Even, true, 247}));
    EXPECT_EQ(o.delayMs, 20);
    EXPECT_EQ(o.module.restartKey, 0x1234);
    // Without 0x the key is read as decimal, so this is 4321 and not 0x4321.
    EXPECT_EQ(o.module.resetKey, 4321);
    // Channels are numbered from 1 on the command line and from 0 in the array. Repeating
    // --open-channel adds a channel, whereas a repeated --station replaces the earlier value.
    EXPECT_EQ(o.module.openChannel, (std::array<bool, 4>{false, true, false, true}));
    EXPECT_TRUE(o.verbose);
    EXPECT_FALSE(o.module.drift);
    // The comparison fails for an empty optional, so this shows that an ID of 0 counts as given.
    EXPECT_EQ(o.randomId, 0);

    // Help and version are accepted with no --link or --device, although an empty command line is
    // an error.
    const auto help = parseOptions({"--help"});
    EXPECT_TRUE(std::get<Options>(help).help);
    EXPECT_TRUE(std::get<Options>(parseOptions({"-h"})).help);
    EXPECT_TRUE(std::get<Options>(parseOptions({"-V"})).version);
    EXPECT_TRUE(std::get<Options>(parseOptions({"--version"})).version);
    // --name=VALUE as well as --name VALUE; a repeated option takes its last value.
    const auto joined = parseOptions({"--link=a", "--station=7", "--station", "9"});
    ASSERT_TRUE(std::holds_alternative<Options>(joined)) << std::get<OptionError>(joined).message;
    EXPECT_EQ(std::get<Options>(joined).linkPath, "a");
    EXPECT_EQ(std::get<Options>(joined).module.line.station, 9);
}

// Compares whole messages, so a change of wording in the parser has to be made here too.
TEST(SimOptions, AnErrorNamesWhatWasGivenAndSuggestsTheNearestOption) {
    // A near miss such as --latncy brings a suggestion, while --bogus, which resembles no option,
    // brings none. --delay 0 still conflicts with --jitter: what counts is that the option was
    // given, not its value.
    const std::pair<Args, std::string> rows[] = {
        {{"--link", "a", "--latncy", "16"}, "unknown option '--latncy' (did you mean --latency?)"},
        {{"--lnik", "a"}, "unknown option '--lnik' (did you mean --link?)"},
        {{"--link", "a", "--bogus"}, "unknown option '--bogus'"},
        {{"--link", "a", "extra"}, "unexpected argument 'extra'"},
        {{"--link", "a", "--station", "0"}, "bad value '0' for --station"},
        {{"--link", "a", "--station=248"}, "bad value '248' for --station"},
        {{"--link"}, "option '--link' needs a value"},
        {{"--link", "a", "--jitter", "700-250"},
         "bad value '700-250' for --jitter (MIN-MAX in ms, 0 <= MIN <= MAX <= 10000)"},
        {{"--link", "a", "--delay", "0", "--jitter", "1-2"},
         "give one of --delay and --jitter (a fixed or a drawn turnaround)"},
        {{"--link", "a", "--stray-at", "late"}, "--stray-at needs --stray"},
        {{"--link", "a", "--stray", "2", "--stray-at", "soon"},
         "bad value 'soon' for --stray-at (before, after or late)"},
        {{"--link", "a", "--station", "5", "--stray", "5"},
         "--stray 5 is the module's own station (--station)"},
        {{"--tcp", "0", "--noise", "20"},
         "--stray and --noise are bytes on a serial line; Modbus TCP carries whole replies (use "
         "--rtu-tcp)"},
    };
    for (const auto& [args, says] : rows) {
        const auto r = parseOptions(args);
        // Ends the test at the first command line that is wrongly accepted, printing the message
        // that was expected; taking the error out of such a result would throw.
        ASSERT_TRUE(std::holds_alternative<OptionError>(r)) << says;
        EXPECT_EQ(std::get<OptionError>(r).message, says);
    }
}

// Checks only that each line is refused with some message; the exact wording is left to the test
// above.
TEST(SimOptions, BadCommandLinesAreRefused) {
    // Numbers must be plain and complete: "1x", " 0.5" and "16ms" are refused, and so is "1e-1",
    // although its value of 0.1 would be in range. Many rows sit one step past a limit: station
    // 248, delay 10001, ID 65536. An offset of 327.68 would be 32768 hundredths, one more than 16
    // signed bits hold, and 0.001 is finer than a hundredth. Other rows leave out the transport,
    // give two of them, or combine options that exclude each other.
    const Args rows[] = {
        {},
        {"--link", "a", "--device", "b"},
        {"--station", "1"},
        {"--link"},
        {"--link", ""},
        {"--link", "a", "--bogus"},
        {"--link", "a", "extra"},
        {"--link", "a", "--station", "0"},
        {"--link", "a", "--station", "248"},
        {"--link", "a", "--station", "1x"},
        {"--link", "a", "--station", "-1"},
        {"--link", "a", "--baud", "9601"},
        {"--link", "a", "--baud", "43000"},  // a module code, but no line can run at it
        {"--link", "a", "--baud", "230400"},
        {"--link", "a", "--parity", "mark"},
        {"--link", "a", "--stop", "1.5"},
        {"--link", "a", "--delay", "-1"},
        {"--link", "a", "--delay", "10001"},
        {"--link", "a", "--restart-key", "0x10000"},
        {"--link", "a", "--reset-key", "0x"},
        {"--link", "a", "--open-channel", "5"},
        {"--link", "a", "--open-channel", "0"},
        {"--link", "a", "--id", "65536"},
        {"--link", "a", "--station", "99999999999999999999"},
        {"--link", "a", "--drop"},
        {"--link", "a", "--drop", ""},
        {"--link", "a", "--drop", " 0.5"},
        {"--link", "a", "--drop", "abc"},
        {"--link", "a", "--drop", "1.01"},
        {"--link", "a", "--drop", "-0.1"},
        {"--link", "a", "--drop", "nan"},
        {"--link", "a", "--drop", "inf"},
        {"--link", "a", "--drop", "1e400"},
        {"--link", "a", "--drop", "1e-1"},
        {"--link", "a", "--corrupt", "0x1"},
        {"--link", "a", "--corrupt", "50%"},
        {"--link", "a", "--seed", "-1"},
        {"--link", "a", "--seed", "4294967296"},
        {"--link", "a", "--seed", "1.5"},
        {"--link", "a", "--b", "3950,3950,3950"},
        {"--link", "a", "--b", "3950,3950,3950,3950,3950"},
        {"--link", "a", "--b", "3950,,3950,3950"},
        {"--link", "a", "--b", "3950,3950,3950,3950,"},
        {"--link", "a", "--b", "3950,3950,3950,65536"},
        {"--link", "a", "--b", "3950,-1,3950,3950"},
        {"--link", "a", "--offset", "0.001,0,0,0"},
        {"--link", "a", "--offset", "327.68,0,0,0"},
        {"--link", "a", "--offset", "0,0,0,-327.69"},
        {"--link", "a", "--offset", "1.,0,0,0"},
        {"--link", "a", "--offset", ".5,0,0,0"},
        {"--link", "a", "--offset", "--1,0,0,0"},
        {"--link", "a", "--offset", "+1,0,0,0"},
        {"--link", "a", "--offset", "1,0,0,-"},
        {"--link", "a", "--offset", "1e2,0,0,0"},
        {"--link", "a", "--offset", "0,0,0"},
        {"--link", "a", "--latency", "-1"},
        {"--link", "a", "--latency", "1001"},
        {"--link", "a", "--latency", "16ms"},
        {"--link", "a", "--latency"},
        {"--device", "/dev/ttyUSB0", "--pace"},  // a real line paces itself
        {"--link", "a", "--jitter", "abc"},
        {"--link", "a", "--jitter", "5-"},
        {"--link", "a", "--jitter", "-5"},
        {"--link", "a", "--jitter", "5"},
        {"--link", "a", "--jitter", "1--2"},
        {"--link", "a", "--jitter", "0-10001"},
        {"--link", "a", "--jitter", "1-2-3"},
        {"--link", "a", "--jitter", " 1-2"},
        {"--link", "a", "--jitter", "1-2", "--delay", "5"},
        {"--link", "a", "--stray", "0"},
        {"--link", "a", "--stray", "248"},
        {"--link", "a", "--stray"},
        {"--link", "a", "--stray", "1"},  // the module's own, by default
        {"--link", "a", "--stray-at", "before"},
        {"--link", "a", "--noise", "0"},
        {"--link", "a", "--noise", "1001"},
        {"--link", "a", "--noise", "20ms"},
        {"--tcp", "0", "--stray", "2"},
    };
    for (const auto& args : rows) {
        std::string line;
        // Quotes around each argument keep an empty one, or one with a leading space, visible in
        // the failure text.
        for (const auto& a : args) line += "'" + a + "' ";
        const auto r = parseOptions(args);
        ASSERT_TRUE(std::holds_alternative<OptionError>(r)) << line;
        EXPECT_FALSE(std::get<OptionError>(r).message.empty());
    }
}

}  // namespace
}  // namespace tq::sim
