#pragma once
// The commands of tq417-cli, one row each: what a command takes, what it needs before it runs,
// and the function that runs it, which returns the run's exit code, its failure said.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/session.h"
#include "procedures/profile.h"

namespace tq::cli {

// What a command reads and checks before any port opens: apply's profile.
struct Prepared {
    Profile profile;
    std::string profileText;
};

// What a command runs with.
struct Invocation {
    const Options& o;
    Session* session;  // for the commands that need one
    const Prepared& prepared;
};

// What a command needs opened before it runs.
enum class Needs {
    Nothing,         // not even the port map
    PortMap,         // the ports the map knows, but no session
    Session,         // a session on --port at the line the options give
    SessionAnyLine,  // a session at 9600 8N1: the command tries every line itself
};

struct Command {
    const char* name;
    std::string usage;                           // its lines under "Commands:" in the usage text
    std::span<const ValuedOption> options = {};  // its own, beside every command's
    // Its words after the name, checked into the options; null: it takes none.
    std::optional<UsageError> (*takeArgs)(Options& o) = nullptr;
    Needs needs = Needs::Session;
    bool recorded = false;  // it may change a module, so its run is recorded
    // What it reads and checks before anything opens; null: nothing.
    int (*prepare)(const Options& o, Prepared& p) = nullptr;
    int (*run)(const Invocation& in) = nullptr;
};

// Every command, in the order the usage text lists them.
std::span<const Command> commands();
const Command* findCommand(std::string_view name);

int runMap(const Invocation& in);
int runPorts(const Invocation& in);
int runScan(const Invocation& in);
int runRecords(const Invocation& in);
int runRead(const Invocation& in);
int runWrite(const Invocation& in);
int runRestart(const Invocation& in);
int runReset(const Invocation& in);
int runRescue(const Invocation& in);
int runWatch(const Invocation& in);
int runApply(const Invocation& in);

// The commands' own options and words, each beside its run.
std::span<const ValuedOption> scanOptions();
std::span<const ValuedOption> watchOptions();
std::span<const ValuedOption> applyOptions();
std::span<const ValuedOption> rescueOptions();
std::span<const ValuedOption> recordsOptions();
// Their lines of the usage text, from the fields they take.
std::string readUsage();
std::string writeUsage();
std::string watchUsage();
// A command's line of the usage text: its synopsis, then words wrapped in the description column.
std::string usageLine(std::string_view synopsis, const std::vector<std::string>& words);
std::optional<UsageError> takeReadArgs(Options& o);
std::optional<UsageError> takeWriteArgs(Options& o);
std::optional<UsageError> takeApplyArgs(Options& o);
std::optional<UsageError> takeRecordsArgs(Options& o);
// Reads and checks the profile, and that the report can be written.
int prepareApply(const Options& o, Prepared& p);

// The profile's text from a file, or from stdin for "-"; false with the reason said.
bool readProfile(const std::string& path, std::string& text);

}  // namespace tq::cli
