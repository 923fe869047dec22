#include "procedures/apply.h"

#include <algorithm>
#include <optional>

#include "procedures/restart.h"

namespace tq {

ApplyResult apply(Tq417Client& client, const Profile& profile,
                  const std::function<void(const std::string&)>& step,
                  const std::function<void(const ApplyResult&)>& progress) {
    ApplyResult a;
    a.incomplete = true;
    auto say = [&](const std::string& s) {
        if (step) step(s);
    };
    auto tell = [&] {
        if (progress) progress(a);
    };
    // What the module holds after a failure, where it still answers; else what it confirmed.
    auto readBack = [&] {
        const Outcome o = a.failure.outcome;
        if (!a.haveBefore || a.haveAfter || o == Outcome::LineLost || o == Outcome::Cancelled)
            return;
        if (std::none_of(a.takenColumns.begin(), a.takenColumns.end(), [](bool t) { return t; }))
            return;
        ModuleValues v;
        if (client.readValues(v).ok()) {
            a.after = v;
            a.haveAfter = true;
        }
    };
    auto failed = [&](const char* what, const Result& r) {
        a.failure = r;
        a.error = std::string(what) + ": " + r.message();
        readBack();
        a.incomplete = false;
        return a;
    };
    // A write the module confirmed: its columns now show the value written.
    auto took = [&](std::size_t first, std::size_t count, const ModuleValues& target) {
        for (std::size_t i = first; i < first + count; ++i) a.takenColumns[i] = true;
        a.taken = target;
        tell();
    };
    Result r = client.readValues(a.before);
    if (!r.ok()) return failed("reading the module", r);
    a.haveBefore = true;
    a.taken = a.before;
    ModuleValues target = a.before;
    if (profile.b) target.b = *profile.b;
    if (profile.offset) target.offset = *profile.offset;
    if (profile.station) target.station = *profile.station;
    if (profile.baudCode) target.line.baudCode = *profile.baudCode;
    if (profile.parityCode) target.line.parityCode = *profile.parityCode;
    if (profile.stopCode) target.line.stopCode = *profile.stopCode;

    const bool lineChanged = !(target.line == a.before.line);
    const bool stationChanged = target.station != a.before.station;
    // Said before the first write, so a report has the row before the module changes.
    if (target.b != a.before.b || target.offset != a.before.offset || lineChanged || stationChanged)
        tell();
    ModuleValues sent = a.before;
    if (target.b != a.before.b) {
        say("writing B values");
        if (!(r = client.writeBValues(target.b)).ok()) return failed("writing B values", r);
        sent.b = target.b;
        took(0, 4, sent);
    }
    if (target.offset != a.before.offset) {
        say("writing offsets");
        if (!(r = client.writeOffsets(target.offset)).ok()) return failed("writing offsets", r);
        sent.offset = target.offset;
        took(4, 4, sent);
    }
    if (target.line.baudCode != a.before.line.baudCode) {
        a.lineWritten = true;
        if (!(r = client.writeBaudCode(target.line.baudCode)).ok())
            return failed("writing the baud rate", r);
        sent.line.baudCode = target.line.baudCode;
        took(9, 1, sent);
    }
    if (target.line.parityCode != a.before.line.parityCode) {
        a.lineWritten = true;
        if (!(r = client.writeParityCode(target.line.parityCode)).ok())
            return failed("writing the parity", r);
        sent.line.parityCode = target.line.parityCode;
        took(10, 1, sent);
    }
    if (target.line.stopCode != a.before.line.stopCode) {
        a.lineWritten = true;
        if (!(r = client.writeStopCode(target.line.stopCode)).ok())
            return failed("writing the stop bits", r);
        sent.line.stopCode = target.line.stopCode;
        took(11, 1, sent);
    }
    if (stationChanged) {
        say("writing the station");
        if (!(r = client.writeStation(target.station)).ok())
            return failed("writing the station", r);
        sent.station = target.station;
        took(8, 1, sent);
    }
    // Found after a restart, the module has just said its station at the new settings.
    std::optional<std::uint16_t> stationHeard;
    if (lineChanged || stationChanged) {
        say("restarting the module");
        // What it holds now is what it echoed to the writes: nothing is read again first.
        const FindAgain f = restartAndFind(client, sent.line, sent.station);
        a.restarted = f.restarted;
        if (!f.found) {
            a.failure = f.last;
            a.error = "after the restart: " + f.error;
            readBack();
            a.incomplete = false;
            return a;
        }
        stationHeard = f.stationHeld;
    }
    say("reading back");
    if (!(r = client.readValues(a.after, stationHeard)).ok()) return failed("reading back", r);
    a.haveAfter = true;
    a.incomplete = false;
    auto diff = [&](const std::string& name, auto want, auto got) {
        if (want != got) a.differences.push_back(name);
    };
    for (std::size_t i = 0; i < 4; ++i) {
        diff("b" + std::to_string(i + 1), target.b[i], a.after.b[i]);
        diff("offset" + std::to_string(i + 1), target.offset[i], a.after.offset[i]);
    }
    diff("station", target.station, a.after.station);
    diff("baud", target.line.baudCode, a.after.line.baudCode);
    diff("parity", target.line.parityCode, a.after.line.parityCode);
    diff("stop", target.line.stopCode, a.after.line.stopCode);
    diff("id", a.before.id, a.after.id);
    a.pass = a.differences.empty();
    if (profile.check) {
        say("checking the accuracy");
        CheckResult c;
        if (!(r = runCheck(client, *profile.check, c)).ok()) {
            a.pass = false;
            return failed("the accuracy check", r);
        }
        a.check = c;
        a.pass = a.pass && c.pass;
    }
    return a;
}

}  // namespace tq
