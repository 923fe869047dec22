/*
 * Ties a command to the record kept of it. openBook() gets the store, startRun() gathers who runs
 * what on which bench, and finishRun() closes the run and appends it to the book. Each says its
 * own failures through fail(), then hands back null, nullopt or an exit code.
 */
#include "cli/run_record.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include <cstdio>

#include "cli/run.h"
#include "formats/json.h"
#include "records/store.h"
#include "records/text.h"

namespace tq::cli {

std::unique_ptr<RecordBook> openBook(const Options& o) {
    // Listing and showing only read: a store that is not there is said, not made.
    auto book = RecordBook::open(
        o.records, defaultRecordsFile(), [](const std::string& n) { fail(n); },
        o.command == "records" ? RecordBook::Use::Read : RecordBook::Use::Write);
    // The comma operator says the error first and then yields the null pointer; startRun() uses
    // the same form with nullopt.
    if (!book) return (fail(book.error()), nullptr);
    return std::move(*book);
}

std::optional<Run> startRun(const Options& o, const Profile& profile,
                            const std::string& profileText) {
    RunStart start;
    start.kind = o.command;
    start.bench = o.bench.empty() ? hostName() : o.bench;
    // loginName() gets this pointer's address, so it can name another source for the message
    // below.
    const char* from = "the login name";
    start.operatorName = o.operatorName.empty() ? loginName(&from) : o.operatorName;
    // The options were checked as they were read; what the environment gives is checked here.
    if (o.operatorName.empty())
        if (const Status fit = checkRecordName(start.operatorName); !fit)
            return (fail(std::string(from) + " (the operator's name) " + fit.error() +
                         "; give --operator NAME"),
                    std::nullopt);
    if (o.bench.empty())
        if (const Status fit = checkRecordName(start.bench, 255); !fit)
            return (fail("the host name (the bench's name) " + fit.error() + "; give --bench NAME"),
                    std::nullopt);
    start.serial = o.serial;
    // A profile that changes nothing and only checks is a check run.
    const bool onlyCheck = profile.check && !profile.b && !profile.offset && !profile.station &&
                           !profile.baudCode && !profile.parityCode && !profile.stopCode;
    // A profile with check alone is recorded as "check"; check together with an offset stays
    // "apply".
    if (o.command == "apply") {
        start.profile = profileText;
        if (onlyCheck) start.kind = "check";
    } else if (o.command == "write") {
        // The arguments are kept as a JSON array, in the order typed: b1=2 and baud=9600 become
        // ["b1=2","baud=9600"].
        start.profile = "[";
        for (std::size_t i = 0; i < o.args.size(); ++i)
            start.profile += (i ? "," : "") + json::quote(o.args[i]);
        start.profile += "]";
    }
    return Run(std::move(start));
}

int finishRun(RecordBook& book, const Run& run, int rc) {
    const Record r = run.finish(rc == kExitOk);
    // Storing comes before the note on stderr, so the note is printed only for a run that is in
    // the book.
    if (const Status stored = book.append(r); !stored) {
        fail("the record of this run was not stored: " + stored.error());
        return rc == kExitOk ? kExitUsage : rc;
    }
    // Descriptor 2 is stderr: the note is for someone at a terminal and stays out of redirected
    // logs.
    if (isatty(2))
        std::fprintf(stderr, "tq417-cli: run %s recorded in %s\n", r.run.c_str(),
                     book.where().c_str());
    return rc;
}

}  // namespace tq::cli
