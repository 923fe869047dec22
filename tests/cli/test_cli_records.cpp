// Every run that may change a module leaves a record: apply, write, restart and rescue, each with
// what the module held before and after; `records` lists, shows and exports them.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include "cli_fixture.h"
#include "formats/json.h"
#include "records/book.h"
#include "tests/records/records_fixture.h"
#include "tq417_version.h"
#ifdef TQ_RECORDS_POSTGRES
#include "tests/support/pg_server.h"
#endif

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A parse failure is recorded without ending the test; the caller gets a default value instead of
// dereferencing an empty result.
json::Value parseJson(const std::string& text) {
    json::ParseError pe;
    auto v = json::parse(text, pe);
    EXPECT_TRUE(v) << pe.message << " in " << text;
    return v ? *v : json::Value{};
}

// Gives a member as text for comparison. A missing key and a JSON null stay apart as "(none)" and
// "null". A number comes back as it was written, so 4242 compares equal to "4242", and a bool
// gives an empty string.
std::string field(const json::Value& o, const char* key) {
    const json::Value* v = o.find(key);
    if (!v) return "(none)";
    if (v->type == json::Value::Type::Null) return "null";
    return v->text;  // a string, or a number as written
}

// Googletest builds a new fixture for each test, so each starts with its own folder and with no
// store in it. The store is named here but not created; the first run that records, or a test that
// opens it directly, makes it.
class CliRecords : public ::testing::Test {
  protected:
    // Writes a small input file into the test's folder and returns its path. The stream closes
    // within the statement, so the tool can read the file at once; a name used twice is
    // overwritten.
    std::string file(const std::string& name, const std::string& text) {
        const auto path = (m_dir.path() / name).string();
        std::ofstream(path) << text;
        return path;
    }
    // Puts --records and the store ahead of the arguments given, so these may begin with further
    // global options such as --format before the word records. The vector is taken by value, so
    // the caller's copy stays as it was.
    RunResult records(std::vector<std::string> args) {
        args.insert(args.begin(), {"--records", m_store});
        return cli(args);
    }
    TempDir m_dir;
    // Built from m_dir, which must therefore stay declared before it: members are initialised in
    // the order of declaration.
    std::string m_store = (m_dir.path() / "line3.sqlite").string();
};

// The PostgreSQL client and its TLS and Kerberos chain are loaded only when records go to a
// server: neither program names libpq among the libraries it needs at start-up.
TEST(CliStartUp, NeitherProgramLoadsThePostgresClientAtStart) {
    std::vector<std::string> programs{TQ417_CLI_PATH};
#ifdef TQ417_GUI_PATH
    programs.push_back(TQ417_GUI_PATH);
#endif
    for (const std::string& p : programs) {
        // readelf -d lists the libraries a program itself names as needed. It does not follow
        // those libraries to the ones they need in turn.
        const RunResult r = runProgram({"readelf", "-d", p});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Guards the next check: if readelf listed no libraries at all, the absence of libpq would
        // prove nothing.
        EXPECT_THAT(r.output, HasSubstr("(NEEDED)")) << p;
        EXPECT_THAT(r.output, Not(HasSubstr("libpq"))) << p;
    }
}

TEST_F(CliRecords, AModulesHistoryShowsEveryRunInOrder) {
    // Readings are compared to the hundredth of a degree further down, so they must not wander
    // from sample to sample.
    SimProcess sim(TQ417_SIM_PATH, {"--id", "4242", "--no-drift"});
    const std::vector<std::string> who{"--records",  m_store,   "--serial", "TQ-000123",
                                       "--operator", "Li Wei",  "--bench",  "line3-bench2",
                                       "--port",     sim.link()};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), who.begin(), who.end());
        return cli(args);
    };
    auto r = run({"apply", file("first.json", R"({"b": [3950, 3950, 3950, 3950]})")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = run({"apply", file("again.json", R"({"b": [3380, 3435, 3950, 4100],)"
                                         R"( "offset": [0, 0, 0.13, 1.38]})")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // This profile asks for an accuracy check and sets nothing, which is why its run is expected
    // under the kind "check" although the command was apply.
    r = run({"apply", file("check.json", R"({"check": {"reference": 25, "tolerance": 0.2,)"
                                         R"( "samples": 4}})")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Another module on the same bench is not in this one's history.
    cli({"--records", m_store, "--serial", "TQ-000124", "--port", sim.link(), "write", "b1=3950"});

    r = records({"--format", "json", "records", "list", "--serial", "TQ-000123"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const json::Value list = parseJson(r.output);
    // Has to be an ASSERT, because items[1] and items[2] are indexed below. Four runs are in the
    // store by now; the one for TQ-000124 is left out by --serial.
    ASSERT_EQ(list.items.size(), 3u) << r.output;
    std::vector<std::string> kinds, times;
    for (const auto& rec : list.items) {
        for (const char* key : {"run", "time", "bench", "operator", "serial", "id", "result"})
            EXPECT_TRUE(rec.find(key)) << key;
        EXPECT_EQ(field(rec, "serial"), "TQ-000123");
        EXPECT_EQ(field(rec, "id"), "4242");
        EXPECT_EQ(field(rec, "bench"), "line3-bench2");
        EXPECT_EQ(field(rec, "operator"), "Li Wei");
        EXPECT_EQ(field(rec, "result"), "pass");
        // The length of a UUID written out: 32 hexadecimal digits and four hyphens.
        EXPECT_EQ(field(rec, "run").size(), 36u);
        kinds.push_back(field(rec, "kind"));
        times.push_back(field(rec, "time"));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"apply", "apply", "check"}));
    // Times are compared as text, which works because they are written from year down to fraction
    // at a fixed width. Two equal times still count as sorted.
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));

    // The re-commissioning in full: what it found, what it left, what it was asked.
    const std::string second = field(list.items[1], "run");
    // The first eight characters are enough to name a run; the JSON request further down passes
    // the full 36.
    r = records({"records", "show", second.substr(0, 8)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // What the second run found is what the first one left: 3950 on all four channels and no
    // offsets.
    EXPECT_THAT(r.output,
                HasSubstr("before     b 3950 3950 3950 3950  offset 0.00 0.00 0.00 0.00"));
    EXPECT_THAT(r.output, HasSubstr("after      b 3380 3435 3950 4100  offset 0.00 0.00 0.13 1.38  "
                                    "station 1  9600 none stop 1  id 4242"));
    EXPECT_THAT(r.output, HasSubstr("serial     TQ-000123"));
    // The profile is kept as the text it was given, spaces included, not rebuilt from parsed
    // values.
    EXPECT_THAT(r.output, HasSubstr("\"offset\": [0, 0, 0.13, 1.38]"));
    const std::string third = field(list.items[2], "run");
    r = records({"--format", "json", "records", "show", third});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const json::Value shown = parseJson(r.output);
    const json::Value* check = shown.find("check");
    ASSERT_TRUE(check && check->type == json::Value::Type::Object) << r.output;
    EXPECT_EQ(field(*check, "pass"), "");  // a bool: no source text
    EXPECT_TRUE(check->find("pass")->boolean);
    // An exact comparison of doubles, which holds because the four readings being averaged do not
    // vary.
    EXPECT_EQ(check->find("channels")->items[3].find("mean")->number, 25.0);
    // The text form is matched in two pieces, one ending after CH2 and one starting at CH4, so the
    // reading of CH3 is not pinned here.
    r = records({"records", "show", third});
    EXPECT_THAT(r.output, HasSubstr("check      reference 25.00 +- 0.20 degC, 4 readings: "
                                    "CH1 25.00 pass CH2 25.03 pass"));
    EXPECT_THAT(r.output, HasSubstr(" CH4 25.00 pass; pass\n"));
    // The version the tool prints, so a record says which tool made it.
    EXPECT_EQ(field(shown, "tool_version"), TQ417_VERSION);

    // Five lines: the header, the three runs of TQ-000123 and the write made as TQ-000124. Both
    // serials were used on the same simulator, so the module number 4242 finds all four runs.
    r = records({"--format", "csv", "records", "list", "--id", "4242"});
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 5) << r.output;
}

TEST_F(CliRecords, WriteRestartAndAFailedApplyAreRecordedWithTheirReason) {
    SimProcess sim(TQ417_SIM_PATH, {"--id", "99", "--no-drift"});
    const std::vector<std::string> at{"--records", m_store, "--port", sim.link()};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), at.begin(), at.end());
        return cli(args);
    };
    // The order of the three runs matters. The new baud rate is written at the old speed and held,
    // the restart puts it into effect, and the apply after it has to talk at 19200.
    ASSERT_EQ(run({"write", "offset2=-0.5", "baud=19200"}).exitCode, 0);
    auto r = run({"restart"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = run({"--baud", "19200", "apply",
             file("p.json", R"({"check": {"reference": 30, "tolerance": 0.5, "samples": 1}})")});
    // Status 7 is the failed accuracy check: the module reads about 25 degrees, and a reference of
    // 30 with a tolerance of 0.5 accepts 29.5 to 30.5.
    ASSERT_EQ(r.exitCode, 7) << r.output;

    r = records({"--format", "json", "records", "export"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const json::Value all = parseJson(r.output);
    ASSERT_EQ(all.items.size(), 3u) << r.output;
    const json::Value& write = all.items[0];
    EXPECT_EQ(field(write, "kind"), "write");
    EXPECT_EQ(field(*write.find("before"), "baud"), "9600");
    EXPECT_EQ(field(*write.find("after"), "baud"), "19200");  // held, to take effect at restart
    // Channels count from 1 on the command line and from 0 in the array, so offset2 is items[1].
    EXPECT_EQ(write.find("after")->find("offset")->items[1].number, -0.5);
    // A write has no profile file, so its record holds the assignments as they were typed, one
    // item each.
    EXPECT_EQ(write.find("profile")->items[0].text, "offset2=-0.5");
    const json::Value& restart = all.items[1];
    EXPECT_EQ(field(restart, "kind"), "restart");
    EXPECT_EQ(field(restart, "result"), "pass");
    EXPECT_EQ(field(restart, "id"), "99");
    const json::Value& check = all.items[2];
    EXPECT_EQ(field(check, "kind"), "check");
    EXPECT_EQ(field(check, "result"), "fail");
    EXPECT_THAT(field(check, "reason"),
                HasSubstr("accuracy check failed: CH1 25.00 degC, CH2 24.53 degC"));
    EXPECT_THAT(field(check, "reason"), HasSubstr("(reference 30.00 +- 0.50 degC"));

    r = records({"records", "list", "--result", "fail"});
    // The text list has no header, so one matching run makes one line; the CSV form adds a line
    // for its header.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("  check    FAIL  "));
    // No match is not an error: the status is 0 and nothing is printed.
    r = records({"records", "list", "--since", "2999-01-01"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");

    r = records({"--format", "csv", "records", "export"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The first 46 characters are exactly these seven column names with their commas, which fixes
    // the order in which the columns begin.
    EXPECT_EQ(r.output.substr(0, 46), "run,time,bench,operator,tool_version,kind,port");
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 4) << r.output;
}

TEST_F(CliRecords, RunsGoToTheUsersDataFolderUnlessToldOtherwise) {
    SimProcess sim(TQ417_SIM_PATH, {"--id", "5"});
    std::error_code ec;
    // The default store lies outside the test's own folder, so runs left by other tests would
    // upset the count at the end. The error_code overload does not throw, and a file that is not
    // there is no error to it.
    std::filesystem::remove(defaultRecords(), ec);
    auto r = cli({"--port", sim.link(), "--serial", "SN-default", "write", "b1=3960"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(std::filesystem::exists(defaultRecords()));
    r = cli({"records", "list", "--serial", "SN-default"});
    EXPECT_THAT(r.output, HasSubstr("  write    pass  "));
    // read changes nothing and leaves no record.
    cli({"--port", sim.link(), "read", "all"});
    r = cli({"--format", "csv", "records", "list"});
    // Two lines: the header and the one write. Had the read left a record, there would be three.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
}

TEST_F(CliRecords, AStoreThatCannotBeUsedStopsTheRunBeforeAnythingIsSent) {
    QuietPty pty;
    // Two ways for a store to be unusable: a path that treats a plain file as a folder, and an
    // existing file whose content is CSV text instead of a database.
    const std::string notDir = file("plain-file", "x");
    for (const std::string& where : {notDir + "/records.sqlite", file("r.csv", "time,port\n")}) {
        const auto r = cli({"--records", where, "--port", pty.path(), "write", "b1=3950"});
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_THAT(r.output, HasSubstr(where));
        // One pty serves the whole loop, so the count covers the runs made so far, and zero means
        // that none of them sent a byte.
        EXPECT_EQ(pty.bytesSent(), 0u);
    }
    // Several rows sit just past a limit: 65536 is one more than a 16-bit module number can hold,
    // and 2026-13-01 has the shape of a date but a month that does not exist.
    const std::pair<std::vector<std::string>, const char*> rows[] = {
        {{"records"}, "records: list, show RUN, export or summary"},
        {{"records", "erase"}, "unknown action \"erase\""},
        {{"records", "show"}, "which RUN?"},
        {{"records", "show", "XYZ"}, "\"XYZ\" is not a run"},
        {{"records", "list", "extra"}, "unexpected argument \"extra\""},
        {{"records", "export"}, "--format csv or --format json"},
        {{"records", "list", "--since", "2026-13-01"}, "--since \"2026-13-01\""},
        {{"records", "list", "--since", "yesterday"}, "must be a UTC date"},
        {{"records", "list", "--result", "ok"}, "must be pass or fail"},
        {{"records", "list", "--id", "65536"}, "0..65535"},
        {{"--port", "x", "read", "id", "--id", "1"}, "--id belongs to records"},
        {{"--serial", "", "records", "list"}, "--serial: needs a name"},
        {{"records", "show", "abcdef12"}, "no run abcdef12 in"},
    };
    // Without a store, the last row would be told that there is no record file, and not that the
    // run is missing from it.
    const auto made = RecordBook::open(m_store, "", nullptr);  // one to search
    ASSERT_TRUE(made) << made.error();
    for (const auto& [args, says] : rows) {
        auto full = args;
        full.insert(full.begin(), {"--records", m_store});
        const auto r = cli(full);
        EXPECT_EQ(r.exitCode, 2) << args.back() << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(says)) << args.back();
    }
}

// A name no engine or terminal would keep as typed is refused before the port opens, wherever it
// comes from; the module is never touched.
TEST_F(CliRecords, ANameARecordCannotKeepStopsTheRunBeforeAnythingIsSent) {
    QuietPty pty;
    // Some literals are split because a hexadecimal escape takes in every hex digit that follows:
    // "\x9b1" would be read as one escape, so the 1 stands in a literal of its own. U+202E and
    // U+2066 change the direction in which text is displayed. The byte in "is not UTF-8" is
    // counted from 1, so the 0xFF after "bad" is byte 4. The last row is one character over the
    // limit of 64.
    const std::pair<std::vector<std::string>, const char*> rows[] = {
        {{"--operator", "bad\xff"}, "--operator is not UTF-8 text (byte 4)"},
        {{"--serial", "TQ-1\n2026-01-01T00:00:00Z  fake  pass"}, "--serial holds the control"},
        {{"--bench", "line3\x1b]0;x\x07"}, "--bench holds the control character U+001B"},
        {{"--serial",
          "TQ-\xc2\x9b"
          "1"},
         "U+009B"},
        {{"--serial",
          "TQ-\xe2\x80\xae"
          "321"},
         "--serial holds U+202E"},
        {{"--operator", "\xe2\x81\xa6Li"}, "U+2066"},
        {{"--serial", std::string(65, '7')}, "--serial is 65 characters long; at most 64"},
    };
    for (const auto& [args, says] : rows) {
        auto full = args;
        full.insert(full.begin(), {"--records", m_store, "--port", pty.path()});
        // The name under test stays among the global options, and the command goes to the end. A
        // write is used because it is a command that would send something to the module.
        full.insert(full.end(), {"write", "b1=3950"});
        const auto r = cli(full);
        EXPECT_EQ(r.exitCode, 2) << args[1] << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(says)) << args[1];
        EXPECT_EQ(pty.bytesSent(), 0u);
    }
    // The operator's name from the environment is checked as strictly.
    setenv("TQ417_OPERATOR", "Li\n2026-01-01T00:00:00Z  forged", 1);
    auto r = cli({"--records", m_store, "--port", pty.path(), "write", "b1=3950"});
    unsetenv("TQ417_OPERATOR");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_THAT(r.output, HasSubstr("TQ417_OPERATOR (the operator's name) holds the control"));
    EXPECT_EQ(pty.bytesSent(), 0u);
    // The store is listed just when it exists. Normally the run stops before making it, and the
    // condition is false without a second run.
    EXPECT_FALSE(std::filesystem::exists(m_store) &&
                 cli({"--records", m_store, "records", "list"}).output.find("forged") !=
                     std::string::npos);
}

// Whatever a store holds (an older tool took any bytes; a row may have been written by hand),
// a list or a record shown drives no terminal, forges no line, and one bad row hides no other.
TEST_F(CliRecords, ListAndShowPrintNoControlCharacterAndGoOnPastABadRow) {
    // As an older tool left it.
    auto book = openSqliteStore(m_store, kRecordSchemaVersion - 1);
    ASSERT_TRUE(book) << book.error();
    // After the newline, the serial continues like a complete list entry with time, run, kind and
    // result. Printed raw, it would show up as a run that never took place.
    Record odd = fullRecord("TQ-1\n2026-01-01T00:00:00.000Z  0badc0de  apply    pass  forged",
                            "2026-01-02T03:04:05.000Z");
    odd.operatorName = "Li\x1b]0;owned\x07";
    // U+202E makes a terminal show what follows from right to left, so "2hcneb" would look like
    // "bench2". The final 0xFF is not valid UTF-8. The literal is split so that the 2 is not taken
    // into the escape before it.
    odd.bench =
        "line3-\xe2\x80\xae"
        "2hcneb\xff";
    const Status stored = (*book)->append({odd, fullRecord("TQ-2", "2026-01-02T03:04:07.000Z")});
    ASSERT_TRUE(stored) << stored.error();
    // Lets go of the store before the tool, a separate process, opens the same file.
    book->reset();
    // Tells whether a control character got through. The cast matters where char is signed: a byte
    // from 0x80 up would be negative there and pass for one below 0x20. Newlines are allowed
    // because they end the lines.
    auto raw = [](const std::string& out) {
        return std::any_of(out.begin(), out.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return (u < 0x20 && c != '\n') || u == 0x7F;
        });
    };
    auto r = records({"records", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Two records and two lines, so the newline inside the first serial did not start a third.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
    EXPECT_FALSE(raw(r.output)) << r.output;
    EXPECT_THAT(r.output, HasSubstr("Li\\u001b]0;owned\\u0007"));
    EXPECT_THAT(r.output, HasSubstr("line3-\\u202e2hcneb\\xff"));
    EXPECT_THAT(r.output, HasSubstr("TQ-1\\u000a2026"));
    r = records({"records", "show", odd.run.substr(0, 8)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(raw(r.output)) << r.output;
    EXPECT_THAT(r.output, HasSubstr("operator   Li\\u001b]0;owned\\u0007\n"));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_store.c_str(), &db), SQLITE_OK);
    // Written through SQLite directly, since the values "x" could not come from a real run. Its
    // time, 03:04:06, lies between the two records at :05 and :07, so the list has to get past it
    // to reach TQ-2. No module number is given, which the list shows as "id -".
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO records (run, time, bench, operator, tool_version, kind, "
                           "port, device, serial, after_values, profile, result, reason) VALUES "
                           "('11111111-2222-4333-8444-555555555555', '2026-01-02T03:04:06.000Z', "
                           "'b', 'o', 'v', 'apply', 'p', 'd', 'TQ-bad', 'x', '', 'pass', '')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    r = records({"records", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 3) << r.output;
    EXPECT_THAT(r.output, HasSubstr("????  b  o  TQ-bad  id -  record 11111111-2222-4333-8444-"
                                    "555555555555 holds values after that do not read: x"));
    EXPECT_THAT(r.output, HasSubstr("  TQ-2  id 777"));
    r = records({"records", "show", "11111111"});
    // A record that does not read is still shown with status 0; the result field carries the
    // explanation.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("result     unreadable: record 11111111"));
    r = records({"--format", "json", "records", "export"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The export also keeps the bad row: the two appended records and this one make three.
    EXPECT_EQ(parseJson(r.output).items.size(), 3u);
}

// How many passed, failed or do not read, by day, bench or operator, in each format: the counts
// come from the store's runs, a row that does not read counts as incomplete, and --since narrows.
TEST_F(CliRecords, SummaryTalliesTheStoresRunsByDayBenchAndOperator) {
    auto book = RecordBook::open(m_store, "", nullptr);
    ASSERT_TRUE(book) << book.error();
    // Adds one run with the given time, bench, operator and outcome. The ASSERT inside leaves just
    // this lambda, so the test itself goes on after a failed append.
    auto run = [&](const char* time, const char* bench, const char* who, bool pass) {
        Record r = fullRecord("TQ-1", time, pass);
        r.bench = bench;
        r.operatorName = who;
        const Status stored = (*book)->append(r);
        ASSERT_TRUE(stored) << stored.error();
    };
    run("2026-03-01T08:00:00.000Z", "bench-7", "王工", true);
    // One millisecond before midnight, with the next run exactly on it: the two must be counted
    // under different days.
    run("2026-03-01T23:59:59.999Z", "bench-7", "li", false);
    run("2026-03-02T00:00:00.000Z", "bench-2", "王工", true);
    run("2026-03-02T10:00:00.000Z", "bench-2", "", true);  // an operator nobody named
    run("2026-03-03T09:00:00.000Z", "bench-7", "li", false);
    book->reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_store.c_str(), &db), SQLITE_OK);
    // The row says "pass" in its result column, but its values do not read. It must be counted as
    // incomplete for 2026-03-02, bench-2 and li, and not as a pass.
    EXPECT_EQ(
        sqlite3_exec(db,
                     "INSERT INTO records (run, time, bench, operator, tool_version, kind, "
                     "port, device, serial, after_values, profile, result, reason) VALUES "
                     "('11111111-2222-4333-8444-555555555555', '2026-03-02T11:00:00.000Z', "
                     "'bench-2', 'li', 'v', 'apply', 'p', 'd', 'TQ-bad', 'x', '', 'pass', '')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    struct Case {
        std::vector<std::string> args;
        const char* key;
        std::string csv;
    };
    // Worked from the six rows: bench-2 has two passes and the unreadable row, giving 2,0,1;
    // bench-7 has one pass and two failures, giving 1,2,0. Benches and operators come in ascending
    // order, the empty operator first. With --since 2026-03-02T10:30 the passes at 00:00 and 10:00
    // drop out, and that day keeps just the unreadable row of 11:00: 0,0,1.
    const Case cases[] = {
        // Day is the default, newest first.
        {{},
         "day",
         "day,pass,fail,incomplete\n2026-03-03,0,1,0\n2026-03-02,2,0,1\n2026-03-01,1,1,0\n"},
        {{"--by", "day"},
         "day",
         "day,pass,fail,incomplete\n2026-03-03,0,1,0\n2026-03-02,2,0,1\n2026-03-01,1,1,0\n"},
        {{"--by", "bench"}, "bench", "bench,pass,fail,incomplete\nbench-2,2,0,1\nbench-7,1,2,0\n"},
        {{"--by=operator"},
         "operator",
         "operator,pass,fail,incomplete\n,1,0,0\nli,0,2,1\n王工,2,0,0\n"},
        // From midnight on: the day before is left out.
        {{"--since", "2026-03-02", "--by", "bench"},
         "bench",
         "bench,pass,fail,incomplete\nbench-2,2,0,1\nbench-7,0,1,0\n"},
        {{"--since", "2026-03-02T10:30"},
         "day",
         "day,pass,fail,incomplete\n2026-03-03,0,1,0\n"
         "2026-03-02,0,0,1\n"},
    };
    for (const Case& c : cases) {
        auto args = c.args;
        args.insert(args.begin(), "summary");
        // Inserted last so that the format comes first and its value sits at args[1], where the
        // JSON pass replaces it. records() works on a copy, so the position still holds after the
        // first call.
        args.insert(args.begin(), {"--format", "csv", "records"});
        auto r = records(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output, c.csv) << ::testing::PrintToString(c.args);

        // JSON says the same counts, each group under the key --by names.
        args[1] = "json";
        r = records(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const json::Value groups = parseJson(r.output);
        // The JSON groups are written back as CSV, so one expected text checks the counts and the
        // order of the groups in both formats.
        std::string asCsv = std::string(c.key) + ",pass,fail,incomplete\n";
        for (const json::Value& g : groups.items) {
            // Compares the keys in order, so a renamed, extra or moved key fails even if the
            // counts are right.
            EXPECT_EQ(g.keys, (std::vector<std::string>{c.key, "pass", "fail", "incomplete"}));
            asCsv += field(g, c.key) + "," + field(g, "pass") + "," + field(g, "fail") + "," +
                     field(g, "incomplete") + "\n";
        }
        EXPECT_EQ(asCsv, c.csv) << r.output;
    }

    auto r = records({"records", "summary", "--by", "operator"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The text table adds a total and shows the empty operator as "-". Padding goes by width on
    // the screen: 王工 takes four columns, so ten spaces follow it where "li" gets twelve, and the
    // numbers stay aligned.
    EXPECT_EQ(r.output,
              "operator   pass   fail  incomplete  total\n"
              "-             1      0           0      1\n"
              "li            0      2           1      3\n"
              "王工          2      0           0      2\n");
    r = records({"records", "summary"});
    EXPECT_THAT(r.output, HasSubstr("\n2026-03-02      2      0           1      3\n"));
    r = records({"records", "summary", "--since", "2999-01-01"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");
    r = records({"--format", "json", "records", "summary", "--since", "2999-01-01"});
    // With nothing to count, the text form prints nothing, while JSON still prints an empty array,
    // so that a program reading it gets a valid document.
    EXPECT_EQ(r.output, "[]\n");

    // An empty --by is refused, not taken as the default day, and --by is refused for a records
    // command that does not group.
    const std::pair<std::vector<std::string>, const char*> wrong[] = {
        {{"records", "summary", "--by", "week"}, "--by \"week\": must be day, bench or operator"},
        {{"records", "summary", "--by", "bech"}, "did you mean bench?"},
        {{"records", "summary", "--by", ""}, "must be day, bench or operator"},
        {{"records", "list", "--by", "day"}, "records list: --by belongs to records summary"},
        {{"records", "summary", "extra"}, "unexpected argument \"extra\""},
        {{"records", "summary", "--since", "March"}, "must be a UTC date"},
    };
    for (const auto& [args, says] : wrong) {
        r = records(args);
        EXPECT_EQ(r.exitCode, 2) << args.back() << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(says)) << args.back();
    }
}

// Listing a store that is not there says so and makes none.
TEST_F(CliRecords, AStoreThatIsNotThereIsSaidAndNotMade) {
    // The folder is missing as well as the file, so the check on parent_path below also catches a
    // run that creates the folder and then stops.
    const auto missing = m_dir.path() / "mistyped" / "line3.db";
    // The first element spells out its type because the element type of the braced list is deduced
    // from it; the plain braces after it then convert.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"records", "list"},
                                                 {"records", "show", "abcdef12"},
                                                 {"records", "summary", "--by", "bench"},
                                                 {"--format", "csv", "records", "export"}}) {
        auto full = args;
        full.insert(full.begin(), {"--records", missing.string()});
        const auto r = cli(full);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_THAT(r.output, HasSubstr("there is no record file " + missing.string()));
        EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    }
}

// A URL that cannot be right is said at once (not kept "until the server is back"), and shows no
// password, whatever it holds.
TEST_F(CliRecords, AMalformedRecordsUrlIsABadCommandLine) {
    QuietPty pty;
    // The passwords all end in Zq9, so one search finds a leak in any row. In two rows the
    // password itself holds an @ or a slash, which splits the URL in the wrong place and puts its
    // tail in what looks like the host or the path. Masking just the password field would leave
    // that tail readable.
    const std::pair<const char*, const char*> rows[] = {
        {"postgresql://tq:pwZq9@h:notaport/db", "port is not a number"},
        {"postgresql://tq:pwZq9@h/db?connect_timeout=abc", "connect_timeout is not a whole"},
        {"postgresql://tq:p@ssXZq9@h/db", "holds an @"},
        {"postgresql://tq:pa/ssXZq9@h/db", "holds an @"},
        {"POSTGRESQL://tq:pwZq9@h/db?nosuch=1", "invalid URI query parameter"},
    };
    for (const auto& [url, says] : rows) {
        const auto r = cli({"--records", url, "--port", pty.path(), "write", "b1=3950"});
        EXPECT_EQ(r.exitCode, 2) << url << "\n" << r.output;
        EXPECT_THAT(r.output, HasSubstr(says)) << url;
        EXPECT_THAT(r.output, Not(HasSubstr("Zq9"))) << url;
        // "kept" would mean that the tool had taken the URL for a server that is down and fallen
        // back to the local file.
        EXPECT_THAT(r.output, Not(HasSubstr("kept"))) << url;
        EXPECT_EQ(pty.bytesSent(), 0u);
    }
}

#ifdef TQ_RECORDS_POSTGRES
TEST_F(CliRecords, BenchesShareAServerAndOneThatLosesItCatchesUpLater) {
    PgServer& pg = PgServer::get();
    if (!pg.running()) GTEST_SKIP() << pg.whyNot();
    // A new database for this test, so that the counts below see no other test's runs.
    const std::string url = pg.newDatabase();
    SimProcess sim(TQ417_SIM_PATH, {"--id", "31"});
    auto run = [&](const char* serial) {
        return cli(
            {"--records", url, "--serial", serial, "--port", sim.link(), "write", "b2=3900"});
    };
    auto r = run("S-1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr(PgServer::kPassword)));

    ASSERT_TRUE(pg.stop());
    r = run("S-2");
    // The server is started again before the run is checked, because a failing ASSERT returns at
    // once and would leave it stopped for the tests after this one.
    pg.start();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("cannot connect to the record database postgresql://tq:***@/"));
    EXPECT_THAT(r.output, HasSubstr("records are kept in " + defaultRecords().string()));
    EXPECT_THAT(r.output, Not(HasSubstr(PgServer::kPassword)));

    // The next command to reach the server also delivers what was kept. S-2 is sent first and then
    // listed along with S-1.
    r = cli({"--records", url, "--format", "json", "records", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("sent 1 record kept in"));
    // The notice about the record sent comes before the list in the combined output, so the JSON
    // is taken from its opening bracket on.
    const auto json = r.output.substr(r.output.find('['));
    const json::Value list = parseJson(json);
    ASSERT_EQ(list.items.size(), 2u) << r.output;
    EXPECT_EQ(field(list.items[0], "serial"), "S-1");
    EXPECT_EQ(field(list.items[1], "serial"), "S-2");

    // The scheme in capitals names the same server, not a file.
    std::string upper = url;
    // "postgresql" has ten letters, so just the scheme is changed; the user, password and database
    // name keep their case.
    for (std::size_t i = 0; i < 10; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    r = cli({"--records", upper, "--serial", "S-3", "--port", sim.link(), "write", "b2=3900"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = cli({"--records", url, "--format", "csv", "records", "list", "--serial", "S-3"});
    // The header and S-3, read back through the lower-case URL, which shows that both spellings
    // reached the same database.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
}

// A server that answers nothing (frozen) holds a run up once, for the bound and no longer: the
// module is written, the record kept in the bench's file and sent once the server answers.
TEST_F(CliRecords, AFrozenServerHoldsARunUpOnceForTheBound) {
    PgServer& pg = PgServer::get();
    if (!pg.running()) GTEST_SKIP() << pg.whyNot();
    const std::string url = pg.newDatabase();
    SimProcess sim(TQ417_SIM_PATH, {"--id", "31"});
    ASSERT_TRUE(pg.freeze());
    const auto start = std::chrono::steady_clock::now();
    // The longer deadline gives a run that waits too long the time to finish, so that the check on
    // the elapsed time can report by how much.
    auto r =
        cli({"--records", url, "--serial", "S-1", "--port", sim.link(), "write", "b2=3900"}, 60s);
    const auto took = std::chrono::steady_clock::now() - start;
    // Thawed before the run is checked, so that a failing ASSERT does not leave a frozen server to
    // the tests that follow.
    ASSERT_TRUE(pg.thaw());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The 4 s are slack for the rest of the run. Waiting for the server again at a later step
    // would add to the time and use that slack up.
    EXPECT_LT(took, kServerWait + 4s) << r.output;  // the rest of the run is well under a second
    EXPECT_THAT(r.output, HasSubstr("no answer in"));
    EXPECT_THAT(r.output, HasSubstr("is kept in " + defaultRecords().string()));
    r = cli({"--records", url, "--serial", "S-1", "records", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("sent 1 record kept in"));
    EXPECT_THAT(r.output, HasSubstr("S-1"));
}
#endif

}  // namespace
}  // namespace tq::test
