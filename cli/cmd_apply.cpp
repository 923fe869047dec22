// apply: a profile written, checked and reported.
#include "cli/commands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/output.h"
#include "cli/run.h"
#include "device/numbers.h"
#include "procedures/apply.h"
#include "procedures/report.h"
#include "tq417_version.h"

namespace tq::cli {

namespace {

using Taken = std::optional<UsageError>;

// An empty name is turned down here, because prepareApply and runApply take a set o.report as a
// file to open.
Taken takeReport(Options& o, const Given& g) {
    if (g.value.empty()) return g.wrong("needs a file name");
    o.report = g.value;
    return std::nullopt;
}

// The range 1..247, Modbus's range for a single station, also keeps the cast to int here and the
// one to 16 bits in prepareApply free of loss.
Taken takeNewStation(Options& o, const Given& g) {
    const auto n = parseCount(g.value, 1, 247);
    if (!n) return g.wrong("must be a station 1..247");
    o.newStation = static_cast<int>(*n);
    return std::nullopt;
}

constexpr ValuedOption kOptions[] = {{"--report", takeReport}, {"--new-station", takeNewStation}};

}  // namespace

std::span<const ValuedOption> applyOptions() { return kOptions; }

// No argument and two arguments get the same message. The path is only stored; prepareApply reads
// the file.
std::optional<UsageError> takeApplyArgs(Options& o) {
    if (o.args.size() != 1) return UsageError{"apply: one PROFILE file"};
    o.profilePath = o.args[0];
    return std::nullopt;
}

// Does what can fail without touching the module: reads the profile, parses it, applies
// --new-station and tries the report file. A failure in any of these ends in kExitUsage before
// runApply writes anything.
int prepareApply(const Options& o, Prepared& p) {
    std::string text;
    if (!readProfile(o.profilePath, text)) return kExitUsage;
    // Kept as read, before --new-station is applied: with station 1 in the file and --new-station
    // 7, profile.station is 7 while profileText still says 1.
    p.profileText = text;
    auto parsed = parseProfile(text);
    if (auto* e = std::get_if<std::string>(&parsed)) return (fail(*e), kExitUsage);
    p.profile = std::get<Profile>(parsed);
    if (o.newStation) p.profile.station = static_cast<std::uint16_t>(*o.newStation);
    // A report that cannot be written would be found out only after the module changed.
    if (o.report && !std::ofstream(*o.report, std::ios::app | std::ios::binary))
        return (fail("cannot open the report " + *o.report + " for appending"), kExitUsage);
    return kExitOk;
}

// Runs the profile against the module and turns the result into messages and one exit code. The
// code is settled in order: an error, then differences, then a failed accuracy check, and last a
// report that could not be written.
int runApply(const Invocation& in) {
    const Options& o = in.o;
    Session& s = *in.session;
    const Profile& profile = in.prepared.profile;
    // The report's row is there before the first write and follows the run, so a run cut off
    // still shows the module was touched.
    std::optional<ReportEntry> entry;
    if (o.report) entry.emplace(*o.report);
    std::string reportError;
    // Passed to apply() and called once more after it returns. Without --report, entry is empty
    // and nothing happens. The row is put again at every call, even after a failure, but only the
    // first error is kept.
    auto report = [&](const ApplyResult& now) {
        std::string err;
        if (entry &&
            !entry->put(
                reportRow(std::chrono::system_clock::now(), s.port.name, now, TQ417_VERSION),
                err) &&
            reportError.empty())
            reportError = err;
    };
    const ApplyResult a = apply(
        *s.client, profile,
        [&](const std::string& step) {
            if (o.verbose) std::fprintf(stderr, "tq417-cli: %s\n", step.c_str());
        },
        report);
    // The record gets the result before the messages and the exit code are worked out, so neither
    // changes what it is given.
    if (s.record) s.record->apply(a);
    int code = kExitOk;
    if (const std::string why = applyFailure(a); !why.empty()) fail(why);
    if (!a.error.empty()) {
        // An error can come with a.failure still at Outcome::Reply; that case gives kExitNoReply
        // and does not go through exitOf.
        code = a.failure.outcome == Outcome::Reply ? kExitNoReply : exitOf(a.failure);
        if (a.lineWritten && !a.restarted)
            warn("the module holds new line settings, which it takes at its next restart");
        // Either flag means that the line settings in the module may differ from those this
        // command was given, so the hint also follows a failure after the restart.
        if (a.restarted || a.lineWritten) warn(rescueHint(o));
    } else if (!a.differences.empty()) {
        // Differences outrank the accuracy check: a run with both exits with kExitMismatch, though
        // the check's line below is still printed.
        code = kExitMismatch;
    } else if (a.check && !a.check->pass) {
        code = kExitCheck;
    }
    // Brings the row to the final result. It has to come before reportError is tested, since this
    // call can be the one that fails.
    report(a);
    if (!reportError.empty()) {
        fail(reportError, s.record);
        // An earlier failure keeps its code: a mismatch with an unwritten report still exits with
        // kExitMismatch, and only a run otherwise good exits with kExitOutput.
        if (code == kExitOk) code = kExitOutput;
    }
    // The ID comes from the values in a.after, so the line is left out when there are none.
    if (a.haveAfter) {
        outf("module %u on %s: %s\n", a.after.id, s.port.name.c_str(), a.pass ? "pass" : "fail");
    }
    if (a.check) {
        std::string line = "accuracy check:";
        for (std::size_t i = 0; i < a.check->channels.size(); ++i) {
            const ChannelCheck& ch = a.check->channels[i];
            line += " CH" + std::to_string(i + 1) + " " +
                    (ch.mean ? hundredthsText(*ch.mean) : std::string("-")) +
                    (ch.pass ? " pass" : " fail");
        }
        outf("%s\n", line.c_str());
    }
    return code;
}

// The profile's text from a file, or from stdin for "-"; false with the reason said.
bool readProfile(const std::string& path, std::string& text) {
    const bool fromStdin = path == "-";
    // A FIFO or a device would block the read, or never end it; stdin is read as it is.
    std::error_code ec;
    if (!fromStdin && std::filesystem::exists(path, ec) &&
        !std::filesystem::is_regular_file(path, ec))
        return (fail("the profile " + path + " is not a regular file"), false);
    // Cleared so that a value left by an earlier call is not reported as the cause of a failed
    // read below.
    errno = 0;
    std::FILE* in = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
    const std::string name = fromStdin ? std::string("from stdin") : path;
    if (!in) return (fail("cannot read the profile " + name + ": " + std::strerror(errno)), false);
    char buf[4096];
    std::size_t n = 0;
    bool tooLong = false;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        text.append(buf, n);
        // Tested after each block, so exactly 1048576 bytes pass, and an endless stdin is stopped
        // at most one 4096-byte block later.
        if (text.size() > (1u << 20)) {
            tooLong = true;
            break;
        }
    }
    // Taken before fclose, which may change errno. EIO stands in when the stream is marked as
    // failed but errno is still 0.
    const int err = std::ferror(in) ? (errno ? errno : EIO) : 0;
    // stdin was not opened here, so it is left open.
    if (!fromStdin) std::fclose(in);
    if (tooLong) return (fail("the profile is over 1 MB"), false);
    if (err) return (fail("cannot read the profile " + name + ": " + std::strerror(err)), false);
    return true;
}

}  // namespace tq::cli
