// A record's parts as text: the URL shown without its password, the JSON a row keeps, the
// export's CSV, run identifiers and times.
#include <gmock/gmock.h>

#include <set>

#include "records/store.h"
#include "records_fixture.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(RedactUrl, ThePasswordNeverShows) {
    const std::pair<const char*, const char*> rows[] = {
        {"postgresql://tq:secret@db.example:5432/records",
         "postgresql://tq:***@db.example:5432/records"},
        {"postgres://tq:p%40ss@db/records?sslmode=require",
         "postgres://tq:***@db/records?sslmode=require"},
        {"postgresql://tq@db/records?password=secret&sslmode=require",
         "postgresql://tq@db/records?password=***&sslmode=require"},
        {"postgresql://tq:a:b@c@db/r?sslmode=x&password=s",
         "postgresql://tq:***@db/r?sslmode=x&password=***"},
        {"postgresql://tq@/records?host=/tmp/pg", "postgresql://tq@/records?host=/tmp/pg"},
        {"postgresql:///records", "postgresql:///records"},
        {"/home/op/records.sqlite", "/home/op/records.sqlite"},
    };
    for (const auto& [url, shown] : rows) EXPECT_EQ(RedactUrl(url), shown) << url;
    EXPECT_EQ(
        RedactSecret("FATAL: password p@ss or p%40ss for secret-ish", "postgres://tq:p%40ss@db/"),
        "FATAL: password *** or *** for secret-ish");
    EXPECT_TRUE(IsPostgresUrl("postgresql://x/y"));
    EXPECT_TRUE(IsPostgresUrl("postgres://x/y"));
    EXPECT_FALSE(IsPostgresUrl("records.sqlite"));
}

TEST(RecordText, ValuesAndCheckReadBackAsWritten) {
    const Record r = FullRecord("SN-1", "2026-01-02T03:04:05.678Z");
    const auto v = ParseValuesJson(ValuesJson(*r.after));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->b, r.after->b);
    EXPECT_EQ(v->offset, r.after->offset);
    EXPECT_EQ(v->station, 9);
    EXPECT_EQ(v->line, r.after->line);
    EXPECT_EQ(v->id, 777);
    EXPECT_THAT(ValuesJson(*r.after),
                HasSubstr(R"("offset":[0,-0.5,0.25,327.67],"station":9,"baud":19200,)"
                          R"("parity":"even","stop":1.5)"));
    const auto c = ParseCheckJson(CheckJson(*r.check));
    ASSERT_TRUE(c);
    EXPECT_EQ(CheckJson(*c), CheckJson(*r.check));
    EXPECT_EQ(*c->channels[0].mean, 25.003);
    EXPECT_FALSE(c->channels[3].mean);
    for (const char* bad : {"", "{}", "[1]", R"({"b":[1,2,3],"offset":[0,0,0,0]})"}) {
        EXPECT_FALSE(ParseValuesJson(bad)) << bad;
        EXPECT_FALSE(ParseCheckJson(bad)) << bad;
    }
}

TEST(RecordText, ExportRowsQuoteWhatNeedsIt) {
    const Record r = FullRecord("SN,1", "2026-01-02T03:04:05.678Z", false);
    const std::string row = RecordCsvRow(r);
    EXPECT_THAT(row, HasSubstr(",\"SN,1\",777,3950,3900,"));
    EXPECT_THAT(row, ::testing::EndsWith(",fail,\"read-back differs: b4, \"\"station\"\"\","
                                         "fail,25.003,pass,25.03,pass,24.87,pass,,fail"));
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
    EXPECT_EQ(cells(row), cells(RecordCsvHeader()));
    const std::string json = RecordJson(r);
    EXPECT_THAT(json, HasSubstr(R"("serial":"SN,1","id":777,"result":"fail")"));
    EXPECT_THAT(json, HasSubstr(R"("profile":{"b": [3900, 3950, 4000, 4050], "station": 9})"));
}

TEST(RecordText, RunsAreUuidsAndTimesUtc) {
    std::set<std::string> runs;
    for (int i = 0; i < 1000; ++i) {
        const std::string run = NewRunId();
        ASSERT_EQ(run.size(), 36u);
        EXPECT_EQ(run[14], '4');
        EXPECT_NE(std::string("89ab").find(run[19]), std::string::npos);
        runs.insert(run);
    }
    EXPECT_EQ(runs.size(), 1000u);
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767322245678));
    EXPECT_EQ(UtcTime(t), "2026-01-02T02:50:45.678Z");
}

}  // namespace
}  // namespace tq::test
