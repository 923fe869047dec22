#pragma once
// How many runs passed, failed or did not finish, counted by day, bench or operator: the tally a
// bench's records window shows and a summary on the command line prints.
#include <string>
#include <vector>

#include "records/record.h"

namespace tq {

enum class TallyBy { Day, Bench, Operator };

struct Tally {
    std::string key;  // the day (UTC, 2026-01-02), the bench or the operator; may be empty
    int pass = 0, fail = 0;
    // A row the store could not read whole: its result is not known, so it is neither.
    int incomplete = 0;
    int total() const { return pass + fail + incomplete; }
};

// One tally per key: days newest first, benches and operators in the order of their names.
std::vector<Tally> tallyRecords(const std::vector<Record>& records, TallyBy by);

}  // namespace tq
