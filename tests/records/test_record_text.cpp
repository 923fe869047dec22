// A record's parts as text: the URL shown without its password, the names a record keeps, the JSON
// a row keeps, the export's CSV, run identifiers and times.
#include <gmock/gmock.h>

#include <set>

#include "records/store.h"
#include "records/text.h"
#include "records_fixture.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

#ifdef TQ_RECORDS_POSTGRES
// What libpq reads in a URL is what is shown, with its password as ***, whatever the password
// holds; and a URL it cannot read, or that only looks like a server out of reach, is said at once
// without a word of it.
TEST(PostgresUrl, ShowsWhatLibpqReadsAndNeverThePassword) {
    const std::pair<const char*, const char*> shown[] = {
        {"postgresql://tq:secret@db.example:5432/records",
         "postgresql://tq:***@db.example:5432/records"},
        {"POSTGRESQL://tq:p%40ssX@db/records?sslmode=require",
         "postgresql://tq:***@db/records?sslmode=require"},
        {"Postgres://tq@db/records?password=secret&sslmode=require",
         "postgresql://tq:***@db/records?sslmode=require"},
        {"postgresql://tq:a:b?c#d@db/r", "postgresql://tq:***@db/r"},
        {"postgresql://tq:pa%2Fss@db/r", "postgresql://tq:***@db/r"},
        {"postgresql://tq@/records?host=/tmp/pg", "postgresql://tq@/records?host=/tmp/pg"},
        {"postgresql://h1:5433,h2/records", "postgresql:///records?host=h1,h2&port=5433,"},
        {"postgresql:///records", "postgresql:///records"},
        {"postgresql://?service=line3", "postgresql:///?service=line3"},
    };
    for (const auto& [url, want] : shown) {
        const auto u = parsePostgresUrl(url);
        ASSERT_TRUE(u) << url << ": " << u.error();
        EXPECT_EQ(u->shown, want) << url;
        EXPECT_THAT(u->target, Not(HasSubstr("***"))) << url;
        for (const auto& secret : u->secrets) EXPECT_THAT(u->target, Not(HasSubstr(secret)));
    }
    const auto u = parsePostgresUrl("postgresql://tq:p%40ss%2F?x@db/r");
    ASSERT_TRUE(u) << u.error();
    EXPECT_EQ(u->secrets, std::vector<std::string>{"p@ss/?x"});
    EXPECT_EQ(withoutSecrets("FATAL: password p@ss/?x for tq", *u), "FATAL: password *** for tq");

    // Malformed: said at once, and nothing of the URL is in the message.
    const std::pair<const char*, const char*> bad[] = {
        {"postgresql://h:notaport/db", "port is not a number"},
        {"postgresql://h:0/db", "port is not a number"},
        {"postgresql://h/db?connect_timeout=abc", "connect_timeout is not a whole number"},
        {"postgresql://h/db?keepalives_idle=1x", "keepalives_idle is not a whole number"},
        {"postgresql://user:p@ssX@host/db", "holds an @"},
        {"postgresql://user:12/ssX@host/db", "holds an @"},
        {"postgresql://user:pa/ssX@host/db", "holds an @"},
        {"postgresql://user:pa/ssX", "port is not a number"},
        {"postgresql://user:ssX%zz@host/db", "percent-encoded"},
        {"postgresql://h/db?nosuch=ssX", "invalid URI query parameter"},
        {"postgresql://[ssX/db", "not one libpq reads"},
    };
    for (const auto& [url, says] : bad) {
        const auto refused = parsePostgresUrl(url);
        EXPECT_FALSE(refused) << url;
        EXPECT_THAT(refused.error(), HasSubstr(says)) << url;
        EXPECT_THAT(refused.error(), Not(HasSubstr("ssX"))) << url;
    }
    EXPECT_TRUE(isPostgresUrl("postgresql://x/y"));
    EXPECT_TRUE(isPostgresUrl("PostgreS://x/y"));
    EXPECT_FALSE(isPostgresUrl("records.sqlite"));
    EXPECT_FALSE(isPostgresUrl("postgres:records.sqlite"));
}

// The outbox names a server by what it reaches: the environment's defaults are part of it, and
// no password ever is.
TEST(PostgresUrl, TheTargetIsTheServerReached) {
    setenv("PGDATABASE", "line3", 1);
    setenv("PGPORT", "6543", 1);
    const auto a = parsePostgresUrl("postgresql://tq:secret@db.example");
    setenv("PGDATABASE", "line4", 1);
    const auto b = parsePostgresUrl("postgresql://tq:other@db.example");
    const auto c = parsePostgresUrl("postgresql://tq:other@db.example/line4");
    unsetenv("PGDATABASE");
    unsetenv("PGPORT");
    ASSERT_TRUE(a && b && c) << a.error() << b.error() << c.error();
    EXPECT_EQ(a->target, "postgresql://tq@db.example:6543/line3");
    EXPECT_EQ(b->target, "postgresql://tq@db.example:6543/line4");
    EXPECT_EQ(c->target, b->target);  // one server, whichever way it is named
    EXPECT_EQ(a->shown, "postgresql://tq:***@db.example/");
}
#endif

// A name a record keeps is text every engine takes and every list shows as it was typed.
TEST(RecordName, TakesWhatEveryEngineAndTerminalTakes) {
    for (const std::string& ok :
         std::vector<std::string>{"TQ-000123", "Li Wei", "王工", "Zoë O'Brien", "line3 / bench2",
                                  std::string(64, 'x')}) {
        EXPECT_TRUE(checkRecordName(ok)) << ok;
    }
    std::string chinese;
    for (int i = 0; i < 64; ++i) chinese += "王";  // 192 bytes, 64 characters
    EXPECT_TRUE(checkRecordName(chinese));
    const std::pair<std::string, const char*> bad[] = {
        {"bad\xff", "is not UTF-8 text (byte 4)"},
        {"\xc0\xaf", "is not UTF-8"},      // an overlong /
        {"\xed\xa0\x80", "is not UTF-8"},  // a surrogate
        {"TQ-1\nFAKE", "control character U+000A"},
        {"a\x1b[31m", "control character U+001B"},
        {"a\x7f", "control character U+007F"},
        {"a\xc2\x85", "control character U+0085"},  // NEL, a C1 control
        {"SN-\xe2\x80\xae"
         "321",
         "U+202E, which reorders"},
        {"SN-\xe2\x81\xa6x", "U+2066"},
        {"SN-\xe2\x80\x8fx", "U+200F"},
        {"SN-\xd8\x9cx", "U+061C"},
        {std::string(65, 'x'), "is 65 characters long; at most 64"},
        {chinese + "王", "is 65 characters"},
    };
    for (const auto& [text, says] : bad) {
        const Status fit = checkRecordName(text);
        ASSERT_FALSE(fit) << text;
        EXPECT_THAT(fit.error(), HasSubstr(says));
    }
}

TEST(RecordText, ValuesAndCheckReadBackAsWritten) {
    const Record r = fullRecord("SN-1", "2026-01-02T03:04:05.678Z");
    const auto v = parseValuesJson(valuesJson(*r.after));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->b, r.after->b);
    EXPECT_EQ(v->offset, r.after->offset);
    EXPECT_EQ(v->station, 9);
    EXPECT_EQ(v->line, r.after->line);
    EXPECT_EQ(v->id, 777);
    EXPECT_THAT(valuesJson(*r.after),
                HasSubstr(R"("offset":[0,-0.5,0.25,327.67],"station":9,"baud":19200,)"
                          R"("parity":"even","stop":1.5)"));
    const auto c = parseCheckJson(checkJson(*r.check));
    ASSERT_TRUE(c);
    EXPECT_EQ(checkJson(*c), checkJson(*r.check));
    EXPECT_EQ(*c->channels[0].mean, 25.003);
    EXPECT_FALSE(c->channels[3].mean);
    for (const char* bad : {"", "{}", "[1]", R"({"b":[1,2,3],"offset":[0,0,0,0]})"}) {
        EXPECT_FALSE(parseValuesJson(bad)) << bad;
        EXPECT_FALSE(parseCheckJson(bad)) << bad;
    }
}

TEST(RecordText, ExportRowsQuoteWhatNeedsIt) {
    const Record r = fullRecord("SN,1", "2026-01-02T03:04:05.678Z", false);
    const std::string row = recordCsvRow(r);
    EXPECT_THAT(row, HasSubstr(",\"SN,1\",777,3950,3900,"));
    EXPECT_THAT(row, HasSubstr(",0.00,0.00,-0.50,-0.50,0.25,0.25,327.67,327.67,"))
        << "offsets to the hundredth";
    EXPECT_THAT(row, ::testing::EndsWith(",fail,\"read-back differs: b4, \"\"station\"\"\","
                                         "fail,25.00,pass,25.03,pass,24.87,pass,,fail"));
    // As many cells as the header names (the profile's commas are quoted).
    auto cells = [](const std::string& line) {
        int n = 1;
        bool quoted = false;
        for (char ch : line) {
            if (ch == '"') quoted = !quoted;
            else if (ch == ',' && !quoted) ++n;
        }
        return n;
    };
    EXPECT_EQ(cells(row), cells(recordCsvHeader()));
    const std::string json = recordJson(r);
    EXPECT_THAT(json, HasSubstr(R"("serial":"SN,1","id":777,"result":"fail")"));
    EXPECT_THAT(json, HasSubstr(R"("profile":{"b": [3900, 3950, 4000, 4050], "station": 9})"));
}

TEST(RecordText, RunsAreUuidsAndTimesUtc) {
    std::set<std::string> runs;
    for (int i = 0; i < 1000; ++i) {
        const std::string run = newRunId();
        ASSERT_EQ(run.size(), 36u);
        EXPECT_EQ(run[14], '4');
        EXPECT_NE(std::string("89ab").find(run[19]), std::string::npos);
        runs.insert(run);
    }
    EXPECT_EQ(runs.size(), 1000u);
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767322245678));
    EXPECT_EQ(utcTime(t), "2026-01-02T02:50:45.678Z");
}

}  // namespace
}  // namespace tq::test
