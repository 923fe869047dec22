/*
 * Counts records into one tally per day, bench or operator, gathered in a map whose sorted keys
 * give the order of the result.
 */
#include "records/summary.h"

#include <algorithm>
#include <map>

namespace tq {

namespace {

std::string keyOf(const Record& r, TallyBy by) {
    switch (by) {
        case TallyBy::Day:
            // The date part of the UTC time: 2026-01-02T08:00 counts under 2026-01-02, and such
            // keys sort by date.
            return r.time.substr(0, 10);
        case TallyBy::Bench:
            return r.bench;
        case TallyBy::Operator:
            break;
    }
    return r.operatorName;
}

}  // namespace

std::vector<Tally> tallyRecords(const std::vector<Record>& records, TallyBy by) {
    std::map<std::string, Tally> counts;
    for (const Record& r : records) {
        const std::string key = keyOf(r, by);
        Tally& t = counts[key];
        t.key = key;
        // Tested first, so the pass flag of an unreadable record is not consulted.
        if (r.unreadable) ++t.incomplete;
        else if (r.pass) ++t.pass;
        else ++t.fail;
    }
    std::vector<Tally> out;
    for (auto& [key, t] : counts) out.push_back(std::move(t));
    // Today's count is the one looked for first.
    if (by == TallyBy::Day) std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace tq
