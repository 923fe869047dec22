// The tally of runs by day, bench and operator, over records as a store lists them (oldest first,
// a row that does not read whole among them).
#include <gtest/gtest.h>

#include "records/summary.h"

namespace tq::test {
namespace {

Record run(const char* time, const char* bench, const char* op, const char* result) {
    Record r;
    r.time = time;
    r.bench = bench;
    r.operatorName = op;
    r.pass = std::string(result) == "pass";
    if (std::string(result) == "unreadable") r.unreadable = "record 1: module_id is not a number";
    return r;
}

struct Row {
    std::string key;
    int pass, fail, incomplete;
};

std::vector<Row> rows(const std::vector<Tally>& tallies) {
    std::vector<Row> out;
    for (const Tally& t : tallies) out.push_back({t.key, t.pass, t.fail, t.incomplete});
    return out;
}

bool operator==(const Row& a, const Row& b) {
    return a.key == b.key && a.pass == b.pass && a.fail == b.fail && a.incomplete == b.incomplete;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.key << ": " << r.pass << "/" << r.fail << "/" << r.incomplete << "}";
}

TEST(Tally, CountsPassFailAndIncompleteByDayBenchAndOperator) {
    // The last minute of a UTC day and the first of the next are two days; a blank bench or
    // operator (an older tool's row) is a key of its own; a row that does not read is neither a
    // pass nor a fail, even if its result column said pass.
    std::vector<Record> records{
        run("2026-03-01T08:00:00.000Z", "bench-7", "王工", "pass"),
        run("2026-03-01T23:59:59.999Z", "bench-7", "li", "fail"),
        run("2026-03-02T00:00:00.000Z", "bench-2", "王工", "pass"),
        run("2026-03-02T10:00:00.000Z", "", "", "pass"),
        run("2026-03-02T11:00:00.000Z", "bench-2", "li", "unreadable"),
        run("2026-03-03T09:00:00.000Z", "bench-7", "王工", "fail"),
    };
    records[4].pass = true;
    const struct {
        TallyBy by;
        std::vector<Row> want;
    } cases[] = {
        {TallyBy::Day, {{"2026-03-03", 0, 1, 0}, {"2026-03-02", 2, 0, 1}, {"2026-03-01", 1, 1, 0}}},
        {TallyBy::Bench, {{"", 1, 0, 0}, {"bench-2", 1, 0, 1}, {"bench-7", 1, 2, 0}}},
        {TallyBy::Operator, {{"", 1, 0, 0}, {"li", 0, 1, 1}, {"王工", 2, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.by));
        EXPECT_EQ(rows(tallyRecords(records, c.by)), c.want);
    }
    EXPECT_TRUE(tallyRecords({}, TallyBy::Day).empty());
    EXPECT_EQ(tallyRecords(records, TallyBy::Bench).back().total(), 3);
}

}  // namespace
}  // namespace tq::test
