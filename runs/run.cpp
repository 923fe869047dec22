/*
 * Gathers one record over the life of a run: the constructor stamps it, later calls add the port,
 * values and reasons, and finish() hands out a completed copy. The failure functions turn results
 * into text, with an empty string for no failure, which fail() ignores.
 */
#include "runs/run.h"

#include <chrono>

#include "device/numbers.h"
#include "formats/iso_time.h"
#include "procedures/apply.h"
#include "procedures/rescue.h"
#include "tq417_version.h"

namespace tq {

Run::Run(RunStart start) {
    m_record.run = newRunId();
    m_record.time = utcTime(std::chrono::system_clock::now());
    m_record.toolVersion = TQ417_VERSION;
    m_record.kind = std::move(start.kind);
    m_record.bench = std::move(start.bench);
    m_record.operatorName = std::move(start.operatorName);
    m_record.serial = std::move(start.serial);
    m_record.profile = std::move(start.profile);
}

void Run::openedPort(std::string port, std::string device) {
    m_touched = true;
    m_record.port = std::move(port);
    m_record.device = std::move(device);
}

void Run::apply(const ApplyResult& a) {
    // Values are replaced only if the apply has them, so those given earlier through before() or
    // after() survive.
    if (a.haveBefore) m_record.before = a.before;
    if (a.haveAfter) m_record.after = a.after;
    m_record.check = a.check;
    fail(applyFailure(a));
}

void Run::rescue(const RescueResult& r) { fail(rescueFailure(r)); }

void Run::fail(const std::string& reason) {
    std::string& kept = m_record.reason;
    // Looks for the reason anywhere in the kept text, so one that is part of a longer reason
    // already there adds nothing.
    if (reason.empty() || kept.find(reason) != std::string::npos) return;
    kept += (kept.empty() ? "" : "; ") + reason;
}

// Works on a copy: the run keeps its reasons even when the returned record, as a pass, has none.
Record Run::finish(bool pass) const {
    Record r = m_record;
    r.pass = pass;
    if (pass) r.reason.clear();
    // The ID the module showed last: it is the same module unless a write changed it.
    if (r.after) r.id = r.after->id;
    else if (r.before) r.id = r.before->id;
    return r;
}

std::string applyFailure(const ApplyResult& a) {
    // The first cause found is the one reported: an error, then read-back differences, then the
    // accuracy check.
    if (!a.error.empty()) return "apply: " + a.error;
    if (!a.differences.empty()) {
        std::string d;
        for (const auto& x : a.differences) d += (d.empty() ? "" : ", ") + x;
        return "apply: read-back differs: " + d;
    }
    if (a.check && !a.check->pass)
        return "apply: the accuracy check failed: " + checkFailures(*a.check);
    return "";
}

std::string rescueFailure(const RescueResult& r) {
    // Cancelling takes precedence over whatever else the result holds.
    if (r.cancelled) return "interrupted";
    if (!r.echoed || !r.confirmed) return "rescue: " + r.error;
    return "";
}

std::string checkFailures(const CheckResult& c) {
    std::string out;
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        const ChannelCheck& ch = c.channels[i];
        if (ch.pass) continue;
        // Channels are numbered from 1, so index 3 prints as CH4. Two failures read "CH2 no
        // reading, CH4 23.62 degC" before the reference.
        out += (out.empty() ? "CH" : ", CH") + std::to_string(i + 1) + " ";
        out += ch.mean ? hundredthsText(*ch.mean) + " degC" : std::string("no reading");
    }
    return out + " (reference " + hundredthsText(c.plan.reference) + " +- " +
           hundredthsText(c.plan.tolerance) + " degC, mean of " + std::to_string(c.plan.samples) +
           " readings)";
}

}  // namespace tq
