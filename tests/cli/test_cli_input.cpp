// Bad input never sends a byte: every option and NAME=VALUE is checked before the port opens.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "cli/options.h"
#include "cli_fixture.h"

namespace tq::test {
namespace {

// Runs the command-line tool against a pty with arguments and profiles it must refuse, then checks
// the exit code, the message and the number of bytes sent. The bad input sits in one table: its
// files are written while the table is built, and one loop then runs the tool once per row. A
// separate run leaves out the port altogether. The last test goes the other way: it hands good
// NAME=VALUE texts straight to the parser, with no process or port, and compares the register
// words that come back.
struct BadCase {
    // The row's own arguments only. The loop puts --port and the pty's path in front, so an empty
    // list still runs the tool with a port but no command, and a row with its own --port gives
    // that option a second time.
    std::vector<std::string> args;
    // Matched as a substring, so a row can pin the whole range text or just the option's name. The
    // pointer owns nothing; the rows use string literals, which outlive the table.
    const char* says;  // part of the message, naming the argument
};

TEST(CliInput, RefusedWithExit2AndNothingOnTheLine) {
    QuietPty pty;
    // Has to live until the loop is done: the profiles are written as the table is built but read
    // only when the tool runs.
    TempDir dir;
    // Writes one profile and returns its path for use as an argument. Each row needs a file name
    // of its own, because all the files are written before the first run: with a name used twice,
    // both rows would read the text written last.
    auto file = [&](const std::string& name, const std::string& text) {
        const auto p = (dir.path() / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed out.
        std::ofstream(p) << text;
        return p;
    };
    auto fifo = [&] {
        const auto p = (dir.path() / "fifo.json").string();
        // No process ever opens this for writing, so a plain open for reading would wait without
        // end. Mode 0600 gives the owner access, which keeps permissions from being the reason for
        // the refusal.
        mkfifo(p.c_str(), 0600);
        return p;
    };
    // Builds an object of 60000 different keys. Comparing each pair would take about 1.8 billion
    // comparisons, and as no key repeats, no early duplicate cuts the check short.
    auto manyKeys = [] {
        std::string text = "{";
        // Only the first key goes without a comma: two rounds give {"k0":0,"k1":0 and the brace is
        // closed after the loop. The row expects k0 to be named, the first unknown key.
        for (int i = 0; i < 60000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return text + "}";
    };
    // Range rows sit just past a limit: offsets are held in hundredths in a signed 16-bit word, so
    // 327.68 would be 32768, one above the largest, and -327.69 would be -32769, one below the
    // smallest. A row should have a single thing wrong, or another check may answer first; the
    // report row therefore uses the valid profile {}. In the escape rows the command line carries
    // the raw control byte, while the profiles carry a JSON escape that becomes one only when
    // parsed.
    const BadCase cases[] = {
        {{"read"}, "read: what?"},
        {{"read", "tmp"}, "unknown value \"tmp\""},
        {{"frobnicate"}, "unknown command"},
        {{}, "no command"},
        {{"--bogus", "read", "temp"}, "unknown option --bogus"},
        {{"--baud", "", "read", "temp"}, "--baud \"\""},
        {{"--baud", " 9600", "read", "temp"}, "--baud \" 9600\""},
        {{"--baud", "abc", "read", "temp"}, "--baud \"abc\""},
        {{"--baud", "9601", "read", "temp"}, "--baud \"9601\""},
        {{"--baud", "43000", "read", "temp"}, "--baud \"43000\""},
        {{"--station", "248", "read", "temp"}, "--station \"248\""},
        {{"--station", "0x10", "read", "temp"}, "--station \"0x10\""},
        {{"--station", "-1", "read", "temp"}, "--station \"-1\""},
        {{"--station", "１", "read", "temp"}, "--station"},
        {{"--timeout", "1e400", "read", "temp"}, "--timeout \"1e400\""},
        {{"--timeout", "0", "read", "temp"}, "--timeout"},
        {{"--retries", "nan", "read", "temp"}, "--retries \"nan\""},
        {{"--parity", "EVEN", "read", "temp"}, "--parity"},
        {{"--stop", "1.5", "read", "temp"}, "--stop"},
        {{"--format", "xml", "read", "temp"}, "--format"},
        {{"--timeout"}, "--timeout needs a value"},
        {{"--port", "COM0", "read", "temp"}, "--port \"COM0\": port number must be 1..100"},
        {{"--port", "com101", "read", "temp"}, "1..100"},
        {{"--map-port", "COM1=/dev/a", "--map-port", "com01=/dev/b", "read", "temp"},
         "COM1 is mapped twice"},
        {{"--map-port", "COM1", "read", "temp"}, "expects COMn=DEVICE"},
        {{"scan", "--ports", "COM1,COM0"}, "--ports \"COM1,COM0\": port number must be 1..100"},
        {{"--echo=1", "read", "temp"}, "--echo takes no value"},
        {{"--verbose=", "read", "temp"}, "--verbose takes no value"},
        // Each form of a value is checked, and each of a repeat; the nearest known word is named.
        {{"--baud=", "read", "temp"}, "--baud \"\": must be one of"},
        {{"--station=248", "read", "temp"}, "--station \"248\""},
        {{"--baud", "9600", "--baud", "9601", "read", "temp"}, "--baud \"9601\""},
        {{"--lantecy", "16", "read", "temp"}, "unknown option --lantecy (did you mean --latency?)"},
        {{"--timout=300", "read", "temp"}, "unknown option --timout (did you mean --timeout?)"},
        {{"-x", "read", "temp"}, "unknown option -x"},
        {{"raed", "temp"}, "unknown command \"raed\" (did you mean read?)"},
        {{"read", "tmep"}, "unknown value \"tmep\" (did you mean temp?)"},
        {{"records", "lsit"}, "(did you mean list?)"},
        {{"read", "temp", "--stations=1-3"}, "--stations belongs to scan"},
        {{"read", "temp", "--what", "res"}, "--what belongs to watch"},
        {{"write"}, "write: NAME=VALUE"},
        {{"write", "b1"}, "not NAME=VALUE"},
        {{"write", "b1="}, "write b1=:"},
        {{"write", "b1=   "}, "write b1=   :"},
        {{"write", "b1=abc"}, "write b1=abc:"},
        {{"write", "b1=1e400"}, "write b1=1e400:"},
        {{"write", "b1=nan"}, "write b1=nan:"},
        {{"write", "b1=0x10"}, "write b1=0x10:"},
        {{"write", "b1=３９５０"}, "write b1="},
        {{"write", "b1=65536"}, "0..65535"},
        {{"write", "b1=-1"}, "0..65535"},
        {{"write", "b2=3950", "b5=1"}, "unknown name \"b5\""},
        {{"write", "b=1,2,3"}, "four comma-separated"},
        {{"write", "b=1,2,,4"}, "\"\" must be a number"},
        {{"write", "offset1=327.68"}, "-327.68..327.67"},
        {{"write", "offset4=-327.69"}, "-327.68..327.67"},
        {{"write", "offset=1,2,3,inf"}, "\"inf\""},
        {{"write", "station=0"}, "1..247"},
        {{"write", "station=248"}, "1..247"},
        {{"write", "station=2.5"}, "1..247"},
        {{"write", "baud=56000"}, "one of 1200"},
        {{"write", "parity=mark"}, "none, odd or even"},
        {{"write", "stop=3"}, "1, 1.5 or 2"},
        {{"watch", "--interval", "-1"}, "--interval"},
        {{"watch", "--count", "0"}, "--count"},
        {{"watch", "--what", "volts"}, "--what"},
        {{"rescue", "--within", "0"}, "--within"},
        {{"apply"}, "one PROFILE"},
        {{"apply", "/nonexistent/profile.json"},
         "cannot read the profile /nonexistent/profile.json: No such file or directory"},
        {{"apply", file("p1.json", "b: [1,2,3,4]")}, "not JSON"},
        {{"apply", file("p2.json", "")}, "not JSON"},
        {{"apply", file("p3.json", "[1,2]")}, "must be a JSON object"},
        {{"apply", file("p4.json", R"({"b": [3950, 3950, 3950]})")},
         "\"b\" must be an array of four"},
        {{"apply", file("p5.json", R"({"b": [3950, "3950", 3950, 3950]})")},
         "\"b\"[1] must be a number"},
        {{"apply", file("p6.json", R"({"b": [3950, 3950, 3950, 70000]})")},
         "\"b\"[3] is out of range"},
        {{"apply", file("p7.json", R"({"offset": [0, 0, 0, 400]})")},
         "\"offset\"[3] is out of range"},
        {{"apply", file("p8.json", R"({"station": "7"})")}, "\"station\" must be a number"},
        {{"apply", file("p9.json", R"({"station": 7.5})")}, "\"station\" must be a whole number"},
        {{"apply", file("p10.json", R"({"line": {"baud": 9601}})")}, "\"line.baud\""},
        {{"apply", file("p11.json", R"({"line": {"parity": "EVEN"}})")}, "\"line.parity\""},
        {{"apply", file("p12.json", R"({"line": {"stop": 3}})")}, "\"line.stop\""},
        {{"apply", file("p13.json", R"({"colour": "red"})")}, "unknown key \"colour\""},
        {{"apply", file("p14.json", R"({"line": {"speed": 9600}})")}, "unknown key \"line.speed\""},
        {{"apply", file("p15.json", R"({"station": 7, "station": 8})")}, "duplicate key"},
        {{"apply", file("p16.json", R"({"station": 7,})")}, "not JSON"},
        {{"apply", file("p17.json", R"({"station": 1e400})")}, "not JSON"},
        {{"apply", file("p18.json", R"({"line": 9600})")}, "\"line\" must be an object"},
        {{"apply", file("check1.json", R"({"check": [25, 0.2, 10]})")},
         "\"check\" must be an object"},
        {{"apply",
          file("check2.json", R"({"check": {"reference": "25", "tolerance": 0.2, "samples": 1}})")},
         "\"check.reference\" must be a number"},
        {{"apply",
          file("check3.json", R"({"check": {"reference": 25, "tolerance": -0.1, "samples": 1}})")},
         "\"check.tolerance\" is out of range"},
        {{"apply",
          file("check4.json", R"({"check": {"reference": 25, "tolerance": 0.2, "samples": 0}})")},
         "\"check.samples\" must be a whole number 1..1000"},
        {{"apply",
          file("check5.json", R"({"check": {"reference": 25, "tolerance": 0.2, "samples": 2.5}})")},
         "\"check.samples\" must be a whole number"},
        {{"apply", file("check6.json", R"({"check": {"reference": 25, "samples": 10}})")},
         "\"check\" needs \"tolerance\""},
        {{"apply", file("check7.json", R"({"check": {"tolerance": 0.2, "samples": 10}})")},
         "\"check\" needs \"reference\""},
        {{"apply", file("check8.json", R"({"check": {"reference": 25, "tolerance": 0.2}})")},
         "\"check\" needs \"samples\""},
        {{"apply",
          file("check9.json",
               R"({"check": {"reference": 25, "tolerance": 0.2, "samples": 1, "unit": "C"}})")},
         "unknown key \"check.unit\""},
        {{"apply",
          file("check10.json", R"({"check": {"reference": 400, "tolerance": 0.2, "samples": 1}})")},
         "\"check.reference\" is out of range"},
        // Text from the command line or a profile reaches the terminal escaped, never raw.
        {{"--baud", "\x1b]2;x\x07", "read", "temp"}, "--baud \"\\u001b]2;x\\u0007\""},
        {{"read", "\x1b[2J"}, "unknown value \"\\u001b[2J\""},
        {{"apply", file("p30.json", "{\"\\u001b[2J\": 1}")}, "unknown key \"\\u001b[2J\""},
        {{"apply", file("p31.json", "{\"line\": {\"\\u009b1m\": 1}}")},
         "unknown key \"line.\\u009b1m\""},
        {{"apply", file("p19.json", "{}"), "--report", "/nonexistent/dir/r.csv"},
         "cannot open the report"},
        // Out of every range before it is narrowed (a cast of 1e10 to int is undefined).
        {{"apply", file("p20.json", R"({"line": {"baud": 1e10}})")}, "\"line.baud\""},
        {{"apply", file("p21.json", R"({"line": {"baud": -1e300}})")}, "\"line.baud\""},
        // A FIFO would block the read for ever.
        {{"apply", fifo()}, "is not a regular file"},
        // Many keys: their duplicate check must not be quadratic (this took minutes).
        {{"apply", file("p22.json", manyKeys())}, "unknown key \"k0\""},
    };
    for (const auto& c : cases) {
        // The port goes first so that a row can end in an option without its value: after
        // {"--timeout"} nothing may follow, or it would be taken as the value.
        std::vector<std::string> args{"--port", pty.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = cli(args);
        // Names the row in a failure message, since the loop gives no index. An empty argument
        // shows only as a doubled space.
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        // These checks are EXPECT, not ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(r.exitCode, 2) << shown << "\n" << r.output;
        EXPECT_THAT(r.output, ::testing::HasSubstr(c.says)) << shown;
        // The exit code and message would look the same if the tool had sent a request first and
        // refused afterwards; only this count tells the two apart.
        EXPECT_EQ(pty.bytesSent(), 0u) << shown;
    }
}

// The command and its value are both valid, so the absent port is the only thing left to refuse.
// The tool is called directly here, without the --port that the table's loop adds.
TEST(CliInput, CommandsThatNeedAPortSayIt) {
    const auto r = cli({"read", "temp"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.output, ::testing::HasSubstr("read needs --port"));
}

TEST(CliInput, WindowEncodingsOfGoodValues) {
    using tq::cli::parseWrite;
    using tq::cli::WriteItem;
    // Offsets are multiplied by 100 and stored as two's complement: -0.5 becomes -50, which is
    // 0xFFCE, and 0.125 becomes 12.5, which rounds to the even 12, 0x000C. Baud, parity and stop
    // bits turn into codes, not the number typed: 115200 gives 11, and 1.5 stop bits give 1. A
    // list of four gives four words in the order typed, and spaces around a value are accepted.
    const std::pair<const char*, std::vector<std::uint16_t>> rows[] = {
        {"b1=3950", {3950}},         {"b1=2.5", {2}},  // halves to even, as the window
        {"b2= 65535 ", {65535}},     {"offset1=1.5", {0x0096}},
        {"offset1=0.125", {0x000C}}, {"offset3=-327.68", {0x8000}},
        {"b=1,2,3,4", {1, 2, 3, 4}}, {"offset=0,0.5,-0.5,10", {0, 50, 0xFFCE, 1000}},
        {"station=247", {247}},      {"baud=115200", {11}},
        {"baud=1200", {2}},          {"parity=odd", {1}},
        {"stop=1.5", {1}},           {"stop=2", {2}},
    };
    for (const auto& [text, words] : rows) {
        const auto item = parseWrite(text);
        // ASSERT is needed here: std::get below throws if the variant holds something other than a
        // WriteItem, so a refused text has to end the test with its name first.
        ASSERT_TRUE(std::holds_alternative<WriteItem>(item)) << text;
        // Comparing whole vectors checks the number of words as well as their values, so a
        // single-channel write that produced extra words would fail.
        EXPECT_EQ(std::get<WriteItem>(item).words, words) << text;
    }
}

}  // namespace
}  // namespace tq::test
