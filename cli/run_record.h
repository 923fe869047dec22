#pragma once
// The record a run that may change a module keeps: begun before the port opens, its reason the
// errors said, stored when the run ends.
#include <memory>
#include <string>

#include "cli/options.h"
#include "procedures/procedures.h"
#include "records/book.h"

namespace tq::cli {

// The record of this run, while one is kept: what Fail() says becomes its reason.
struct RunRecord {
    bool active = false;
    bool touched = false;  // a port was opened: a module may have been changed
    Record r;
};
extern RunRecord g_record;

// The record book --records names (the bench's own file by default); null, said, if it cannot be
// used.
std::unique_ptr<RecordBook> OpenBook(const Options& o);
// False, said, when the operator's or bench's name from the environment cannot be kept.
bool StartRecord(const Options& o, const Profile& profile, const std::string& profileText);
// Stores the record; the run's exit code, or 2 when a passed run could not be stored.
int FinishRecord(RecordBook& book, int rc);

}  // namespace tq::cli
