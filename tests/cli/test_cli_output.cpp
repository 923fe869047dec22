// What tq417-cli writes where: JSON Lines and error objects on stdout, a reader that went away, a
// full disk, device paths and stdin, over a shell so stdout, stderr and stdin are apart.
#include <gmock/gmock.h>

#include <regex>

#include "cli_fixture.h"
#include "core/codec.h"
#include "records/book.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A shell line; $CLI is the tool. The output is the shell's stdout and stderr together.
RunResult sh(const std::string& line, std::chrono::milliseconds deadline = 30s) {
    // Needs bash, since a test below reads PIPESTATUS. The path macro is a string literal pasted
    // between single quotes, so the path may hold spaces but no single quote. The shell's exit
    // code is that of the last command in the line.
    return runProgram({"/bin/bash", "-c", "CLI='" TQ417_CLI_PATH "'; " + line}, deadline);
}

// A file that cannot be opened reads as an empty string, so a caller notices it by its own count
// or comparison.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(CliOutput, WatchWritesJsonLinesWithFormatJson) {
    SimProcess sim(TQ417_SIM_PATH, {"--open-channel", "3"});
    TempDir dir;
    const auto out = dir.path() / "out.jsonl";
    const auto r = sh("\"$CLI\" --port '" + sim.link() +
                      "' --format json watch --interval 0 --count 2 >'" + out.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // regex_match must cover the whole line, so stray text before or after the object fails.
    // Channel 3 is the one the simulator was told to leave open, and it must come out as null
    // rather than as a number or a missing key.
    const std::regex sample(
        R"(\{"time":"[0-9T:.+-]+","ch1":[-0-9.]+,"ch2":[-0-9.]+,"ch3":null,"ch4":[-0-9.]+\})");
    std::istringstream lines(slurp(out));
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, sample)) << line;
        ++n;
    }
    EXPECT_EQ(n, 2);
}

// With --format json every failure also leaves one error object on stdout.
TEST(CliOutput, ErrorsAsAJsonObjectOnStdout) {
    QuietPty pty;
    struct Case {
        std::string args;
        int status;
        const char* code;
        const char* says;
    };
    // The texts are looked up in the raw JSON, not in a parsed message, so a quote inside a
    // message is expected with its backslash: \"tmp\".
    const Case cases[] = {
        {"--port " + pty.path() + " read tmp", 2, "usage", "unknown value \\\"tmp\\\""},
        {"--port " + pty.path() + " --timeout 30 --retries 0 read id", 3, "no_reply",
         "no reply (timeout)"},
        {"--port /dev/ttyNOPE read temp", 5, "port", "/dev/ttyNOPE"},
    };
    for (const auto& c : cases) {
        // Dropping stderr leaves stdout alone in r.output, so the object checked below cannot be a
        // message meant for people.
        const auto r = sh("\"$CLI\" --format json " + c.args + " 2>/dev/null");
        EXPECT_EQ(r.exitCode, c.status) << c.args << "\n" << r.output;
        // For the first row this builds {"error":{"code":"usage","exit_status":2,"message":" and
        // so fixes the order of the keys as well as their values.
        const std::string head = std::string(R"({"error":{"code":")") + c.code +
                                 R"(","exit_status":)" + std::to_string(c.status) +
                                 R"(,"message":")";
        // rfind with position 0 can match just at the start, so a result of 0 means that nothing
        // was printed ahead of the object.
        EXPECT_EQ(r.output.rfind(head, 0), 0u) << c.args << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(c.says)) << c.args;
        EXPECT_EQ(r.output.back(), '\n');
        // With the check above, the one newline is also the last character: the object takes a
        // single line and nothing follows it.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

// A request that got something other than its reply: the error's code says what it got.
TEST(CliOutput, TheErrorCodeSaysWhatCameInsteadOfTheReply) {
    struct Case {
        const char* code;
        std::function<Bytes(const Bytes&)> answer;  // to the request read id (one register)
    };
    const Case cases[] = {
        {"crc_error",
         [](const Bytes&) {
             // A well-formed reply from station 1: function 3, two data bytes, 0x1234. Flipping
             // one bit of the last byte spoils the CRC and leaves the length right, so no other
             // fault can explain the error.
             Bytes r = appendCrc({0x01, 0x03, 0x02, 0x12, 0x34});
             r.back() ^= 0x01;
             return r;
         }},
        {"wrong_reply",
         [](const Bytes&) {
             // Complete and with a correct CRC; what is wrong is the first byte, which names
             // station 2 instead of 1.
             return appendCrc({0x02, 0x03, 0x02, 0x12, 0x34});
         }},
        {"incomplete",
         [](const Bytes&) {
             // The header promises two data bytes, but neither they nor the CRC follow.
             return Bytes{0x01, 0x03, 0x02};
         }},
    };
    for (const auto& c : cases) {
        QuietPty pty;
        // A read request is 8 bytes: station, function, two of address, two of count and two of
        // CRC. A frame of another size gets an empty answer.
        PtyPeer peer(pty, [&](const Bytes& f) { return f.size() == 8 ? c.answer(f) : Bytes{}; });
        const auto r = sh("\"$CLI\" --format json --port " + pty.path() +
                          " --timeout 100 --retries 0 read id 2>/dev/null");
        // The three cases share exit status 3 with a plain timeout, so the code field is what
        // tells them apart.
        EXPECT_EQ(r.exitCode, 3) << c.code << "\n" << r.output;
        EXPECT_EQ(r.output.rfind(std::string(R"({"error":{"code":")") + c.code +
                                     R"(","exit_status":3,"message":")",
                                 0),
                  0u)
            << r.output;
    }
}

// This watch has no --count and would go on by itself; it ends because head leaves after three
// lines. PIPESTATUS[0] is the tool's status, where $? would give head's. The tool's stderr is not
// redirected, so a complaint about the pipe would break the exact comparison.
TEST(CliOutput, AReaderThatLeavesEndsTheRunQuietly) {
    SimProcess sim(TQ417_SIM_PATH, {});
    const auto r =
        sh("\"$CLI\" --port '" + sim.link() +
           "' watch --interval 0.02 | head -3 >/dev/null; echo \"status ${PIPESTATUS[0]}\"");
    EXPECT_EQ(r.output, "status 0\n");
}

// Every command's output to a reader that has gone (the pipe closed before the first write):
// the run ends quietly with 0.
TEST(CliOutput, AClosedPipeEndsEveryCommandQuietly) {
    SimProcess sim(TQ417_SIM_PATH, {});
    TempDir dir;
    const std::string records = " --records '" + (dir.path() / "r.sqlite").string() + "' ";
    // The records commands refuse a store that does not exist, so an empty one is made first.
    const auto made = RecordBook::open((dir.path() / "r.sqlite").string(), "", nullptr);
    ASSERT_TRUE(made) << made.error();
    const std::string cases[] = {
        " --port '" + sim.link() + "' read temp", " --format json map",
        records + "records list --format csv",    records + "records export --format json",
        records + "records summary --format csv",
    };
    for (const auto& args : cases) {
        // The sleep lets true exit and close the pipe before the tool writes. The status goes to
        // stderr because stdout is that closed pipe.
        const auto r = sh("(sleep 0.3; \"$CLI\"" + args + "; echo \"status $?\" >&2) | true", 30s);
        EXPECT_EQ(r.output, "status 0\n") << args;
    }
}

// A full disk is an error of its own (8), wherever the output goes.
TEST(CliOutput, AFullDiskIsItsOwnError) {
    SimProcess sim(TQ417_SIM_PATH, {});
    TempDir dir;
    const auto profile = (dir.path() / "p.json").string();
    // The temporary stream is destroyed at the end of the statement, so the profile is on disk
    // before the tool reads it.
    std::ofstream(profile) << R"({"b": [3900, 3900, 3900, 3900]})";
    const std::string port = " --port '" + sim.link() + "' ";
    const std::string records = " --records '" + (dir.path() / "r.sqlite").string() + "' ";
    const auto made = RecordBook::open((dir.path() / "r.sqlite").string(), "", nullptr);
    ASSERT_TRUE(made) << made.error();
    // /dev/full opens normally and fails every write with "No space left on device". The rows
    // reach it through stdout, through --output and through --report.
    const std::pair<std::string, const char*> cases[] = {
        {port + "read temp >/dev/full", "cannot write the output: No space left on device"},
        {port + "watch --count 2 --interval 0 --output /dev/full",
         "cannot write /dev/full: No space left on device"},
        {port + "apply " + profile + " --report /dev/full", "cannot write the report /dev/full"},
        {records + "records list --format csv >/dev/full", "cannot write the output: No space"},
        {records + "records export --format json >/dev/full", "cannot write the output: No space"},
        {records + "records summary --format csv >/dev/full", "cannot write the output: No space"},
    };
    for (const auto& [args, says] : cases) {
        const auto r = sh("\"$CLI\"" + args);
        EXPECT_EQ(r.exitCode, 8) << args << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(says)) << args;
    }
}

TEST(CliOutput, DevicePathsStdinAndMissingFiles) {
    // A device given by its path is named by it, not by a COM number it never had.
    auto r = cli({"--port", "/dev/ttyNOPE", "read", "temp"});
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_THAT(r.output, HasSubstr("cannot open /dev/ttyNOPE"));
    EXPECT_THAT(r.output, Not(HasSubstr("COM")));

    // The port does not exist here either, yet the status is 2 and not 5: the profile is read
    // before the port is tried.
    r = cli({"--port", "/dev/ttyNOPE", "apply", "/nonexistent/p.json"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(
        r.output,
        HasSubstr("cannot read the profile /nonexistent/p.json: No such file or directory"));

    // "-" reads the profile from stdin.
    SimProcess sim(TQ417_SIM_PATH, {"--id", "31"});
    r = sh("echo '{\"b\": [3901, 3902, 3903, 3904]}' | \"$CLI\" --port '" + sim.link() +
           "' apply -");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("module 31"));
    // A second run reads the values back from the same simulator, which shows that the profile
    // from stdin reached the module.
    r = cli({"--port", sim.link(), "--format", "csv", "read", "b"});
    EXPECT_THAT(r.output, HasSubstr("\n3901,3902,3903,3904\n"));
}

TEST(CliOutput, ARescueOnAPtySaysOnceThatItCannotCarryParity) {
    QuietPty pty;
    const auto r = cli({"--port", pty.path(), "rescue", "--within", "1"});
    EXPECT_EQ(r.exitCode, 3) << r.output;
    // Counts the warning by resuming the search one character past each hit.
    std::size_t n = 0;
    for (auto at = r.output.find("cannot carry parity"); at != std::string::npos;
         at = r.output.find("cannot carry parity", at + 1))
        ++n;
    EXPECT_EQ(n, 1u) << r.output;
}

}  // namespace
}  // namespace tq::test
