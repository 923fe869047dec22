// tq417-cli: the commissioning procedures from a script. Options and input are checked in full
// before a port opens; every failure says what went wrong on stderr and leaves by its exit code.
#include <signal.h>

#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/run.h"
#include "cli/run_record.h"
#include "cli/session.h"
#include "serial/command_line.h"
#include "settings/session_settings.h"
#include "settings/settings_store.h"
#include "tq417_version.h"

namespace tq::cli {
namespace {

int onModule(const Command& command, const Options& o, const Prepared& prepared, Run* record);

int run(const std::vector<std::string>& args, Format& format) {
#ifndef _WIN32
    // A closed stdout pipe (| head) must end the program by its write error, not kill it unseen.
    signal(SIGPIPE, SIG_IGN);
#endif
    auto parsed = parseOptions(args);
    if (auto* e = std::get_if<UsageError>(&parsed)) {
        format = e->format;
        fail(e->message);
        std::fprintf(stderr, "Try 'tq417-cli --help'.\n");
        return kExitUsage;
    }
    if (std::get<Options>(parsed).help) return (outf("%s", usageText()), kExitOk);
    if (std::get<Options>(parsed).version) return (outf("tq417-cli %s\n", TQ417_VERSION), kExitOk);

    // The windows' settings (or --settings FILE): the port map, the adapter, the keys; the
    // options then set what they name.
    const auto& file = std::get<Options>(parsed).settingsFile;
    std::string settingsError;
    auto store = file ? openSettingsFile(*file, settingsError) : openUserSettings(settingsError);
    // A file named here must be good; the windows' own that is not is passed over, as they do.
    if (!store && file) return (fail(settingsError), kExitUsage);
    if (!store) {
        fail(settingsError + "; settings are not read this run");
        store = std::make_unique<IniSettings>();
    }
    const StoredSessionSettings stored = readSessionSettings(*store);
    parsed = parseOptions(args, stored.master);
    Options& o = std::get<Options>(parsed);
    o.keys = stored.keys;
    format = o.format;

    // The options are checked; what a command reads is checked too before any port opens.
    const Command& command = *findCommand(o.command);
    Prepared prepared;
    if (command.prepare) {
        if (const int rc = command.prepare(o, prepared); rc != kExitOk) return rc;
    }
    installDiagnostics();
    if (command.needs == Needs::Nothing) return command.run({o, nullptr, prepared});
    // The runs that may change a module are recorded; the store is opened before the port, so
    // one that cannot be used stops the run before anything is sent.
    std::unique_ptr<RecordBook> book;
    std::optional<Run> record;
    if (command.recorded) {
        book = openBook(o);
        if (book) record = startRun(o, prepared.profile, prepared.profileText);
        if (!record) return kExitUsage;
    }
    setUpMap(o, stored.ports);
    installSignals();
    if (command.needs == Needs::PortMap) return command.run({o, nullptr, prepared});
    int rc = kExitOk;
    // What escapes a run that may have changed a module is said, and the run still recorded.
    try {
        rc = onModule(command, o, prepared, record ? &*record : nullptr);
    } catch (...) {
        rc = internalError(std::current_exception(), record ? &*record : nullptr);
    }
    if (record && record->touched()) rc = finishRun(*book, *record, rc);
    return rc;
}

// A command on one module, through its port.
int onModule(const Command& command, const Options& o, const Prepared& prepared, Run* record) {
    Session s;
    s.record = record;
    const bool anyLine = command.needs == Needs::SessionAnyLine;
    int rc = openSession(o, s, anyLine ? LineConfig{} : o.line);
    if (rc == kExitOk && record) record->openedPort(s.port.name, s.device);
    if (rc == kExitOk) {
        // write and restart keep every value before and after; apply reads its own.
        const bool readAround = o.command == "write" || o.command == "restart";
        ModuleValues v;
        if (readAround && s.client->readValues(v).ok() && record) record->before(v);
        rc = command.run({o, &s, prepared});
        // A module that answered is read once more; after a rescue it is at station 1.
        if (o.command == "rescue" && rc == kExitOk) s.client->setStation(1);
        const bool answered = rc == kExitOk || rc == kExitMismatch;
        if ((readAround || o.command == "rescue") && answered && s.client->readValues(v).ok() &&
            record)
            record->after(v);
    }
    return rc;
}

}  // namespace
}  // namespace tq::cli

// Out of memory, a thread that could not start, a library's exception: said and left by exit
// status 1 rather than an abort.
int main(int argc, char** argv) {
    using namespace tq::cli;
    Format format = Format::Text;
    int code = kExitInternal;
    try {
        code = run(tq::commandLineArguments(argc, argv), format);
    } catch (...) {
        code = internalError(std::current_exception());
    }
    try {
        return finish(code, format);
    } catch (...) {
        return internalError(std::current_exception());
    }
}
