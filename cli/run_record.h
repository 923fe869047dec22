#pragma once
// The record a run that may change a module keeps: begun before the port opens, stored when the
// run ends.
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "procedures/profile.h"
#include "records/book.h"
#include "runs/run.h"

namespace tq::cli {

// The record book --records names (the bench's own file by default); null, said, if it cannot be
// used.
std::unique_ptr<RecordBook> openBook(const Options& o);
// The run of this command, with who runs it and what it asks; nullopt, said, when the operator's
// or bench's name from the environment cannot be kept.
std::optional<Run> startRun(const Options& o, const Profile& profile,
                            const std::string& profileText);
// Stores the run's record; the run's exit code, or 2 when a passed run could not be stored.
int finishRun(RecordBook& book, const Run& run, int rc);

}  // namespace tq::cli
