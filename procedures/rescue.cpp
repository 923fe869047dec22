#include "procedures/rescue.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/request_frames.h"
#include "device/registers.h"
#include "modbus/scripted_line.h"
#include "procedures/procedure_common.h"

namespace tq {

namespace {
// A module frames the request by t3.5 of silence, turns round and starts its echo: a silent
// setting waits for the request to leave, t3.5, this turnaround and one character.
constexpr std::int64_t kRescueTurnaroundUs = 2000;
// A rescue names up to this many settings the module may have held; more say nothing useful.
constexpr std::size_t kMostSettingsNamed = 6;
// How often a setting at which a module refused the reset is asked again: several times in
// the module's power-up window.
constexpr std::int64_t kAskRefusedAgainUs = 250000;
}  // namespace

std::vector<LineConfig> rescueSettings() {
    std::vector<LineConfig> all;
    for (const int b : moduleBaudRates())
        for (const LineParity p : {LineParity::None, LineParity::Odd, LineParity::Even})
            for (const int s : {1, 2}) all.push_back({b, p, s});
    return all;
}

namespace {

enum class RoundEnd { Silent, Echoed, Lost, Stopped };

// A setting tried: when its request was sent, and by when a prompt module's answer starts.
struct RescueSlot {
    LineConfig cfg;
    std::int64_t sentUs = 0;
    std::int64_t answerByUs = 0;
};

// The bytes the slots heard that made no reply, each with when its piece came, so a
// confirmation that a pause (the module's, the adapter's) cut across slots still counts: the
// module has obeyed it, and the sweep must not go on as if it had not.
struct HeardBytes {
    std::vector<std::pair<std::uint8_t, std::int64_t>> bytes;

    // Adds a piece; true once what was heard holds `confirmation`, with `firstUs` when its
    // first byte came.
    bool completes(const Bytes& piece, std::int64_t atUs, const Bytes& confirmation,
                   std::int64_t& firstUs) {
        for (const std::uint8_t b : piece) bytes.emplace_back(b, atUs);
        const auto it =
            std::search(bytes.begin(), bytes.end(), confirmation.begin(), confirmation.end(),
                        [](const auto& heard, std::uint8_t c) { return heard.first == c; });
        if (it != bytes.end()) {
            firstUs = it->second;
            bytes.clear();
            return true;
        }
        // Only the last few can begin it.
        if (bytes.size() >= confirmation.size())
            bytes.erase(bytes.begin(),
                        bytes.end() - static_cast<std::ptrdiff_t>(confirmation.size() - 1));
        return false;
    }
};

// The settings whose slot a confirmation that began at `heardUs` can answer: not before the
// module could have framed that slot's request, not after the slot's wait for a prompt answer,
// the module's own slowness beyond that (`slowerUs`) and the adapter's latency. The confirmation
// itself does not say which: a late one lands in a later slot.
// `andOneBefore`: the slot just before the first of them too.
std::vector<LineConfig> slotsHeard(const std::vector<RescueSlot>& slots, std::int64_t heardUs,
                                   std::int64_t slowerUs, int latencyMs,
                                   bool andOneBefore = false) {
    std::vector<LineConfig> out;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const RescueSlot& s = slots[i];
        const std::int64_t earliest = s.sentUs + t35Us(s.cfg) / 2;
        const std::int64_t latest = s.answerByUs + slowerUs + 2 * std::int64_t{latencyMs} * 1000 +
                                    1000;  // the host's own scheduling
        if (heardUs < earliest || heardUs > latest) continue;
        if (!first) first = i;
        if (std::find(out.begin(), out.end(), s.cfg) == out.end()) out.push_back(s.cfg);
    }
    if (andOneBefore && first && *first > 0 &&
        std::find(out.begin(), out.end(), slots[*first - 1].cfg) == out.end())
        out.insert(out.begin(), slots[*first - 1].cfg);
    return out;
}

// What one rescue has heard so far.
struct Sweep {
    std::vector<RescueSlot> slots;
    HeardBytes heard;
    std::int64_t heardUs = 0;  // when the confirmation's first byte came
    // The settings one of which a module refused the reset at: one is there, its power-up
    // window shut. A refusal, like a confirmation, may come in a later setting's slot.
    std::vector<LineConfig> refusedAt;
    std::vector<LineConfig> askAgain;
    std::int64_t refusedAskedUs = 0;
    std::function<void(const LineConfig&)> onRefused;
    std::optional<LineConfig> toldRefused;
};

// One pass over every setting with one master, so each request follows t3.5 of silence at its
// own setting: the slot before it may have been at a faster rate.
RoundEnd rescueRound(Line& line, Master& m, const Bytes& reset, std::int64_t endUs,
                     const std::atomic<bool>* cancel, Sweep& sweep, bool echo, int latencyMs) {
    const Bytes confirmation = appendCrc(reset);
    // One setting's slot; nothing when the sweep goes on.
    // `refusedHere`, for a setting asked again: whether its own slot heard a refusal.
    const auto ask = [&](const LineConfig& cfg,
                         bool* refusedHere = nullptr) -> std::optional<RoundEnd> {
        std::string err;
        if (!line.reconfigure(cfg, err)) return std::nullopt;
        MasterConfig mc;
        mc.retries = 0;
        mc.echo = echo;
        // A confirmation the adapter splits across its timer ticks is waited for whole.
        mc.latencyMs = latencyMs;
        // Every request is the same reset, so a confirmation that comes late, in the next
        // setting's slot, still counts; nothing may be drained away.
        mc.drain = false;
        // Milliseconds are the master's unit; round up.
        mc.timeoutMs =
            static_cast<int>((t35Us(cfg) + lineTimeUs(cfg, 1) + kRescueTurnaroundUs + 999) / 1000);
        // A network adds its own round trip.
        if (line.traits().network) mc.timeoutMs = std::max(mc.timeoutMs, MasterConfig{}.timeoutMs);
        m.setConfig(mc);
        const std::int64_t sentUs = line.nowUs();
        sweep.slots.push_back(
            {cfg, sentUs,
             sentUs + lineTimeUs(cfg, reset.size() + 2) + std::int64_t{mc.timeoutMs} * 1000});
        const Result r = m.transact(reset);
        if (r.outcome == Outcome::LineLost) return RoundEnd::Lost;
        if (r.ok()) {
            sweep.heardUs = r.firstByteUs;
            return RoundEnd::Echoed;
        }
        // On a two-wire adapter pieces of the request's own echo would join up the same way.
        if (!echo && !r.frame.empty() &&
            sweep.heard.completes(r.frame, r.firstByteUs, confirmation, sweep.heardUs))
            return RoundEnd::Echoed;
        if (r.outcome != Outcome::Exception) return std::nullopt;
        const std::vector<LineConfig> at = slotsHeard(sweep.slots, r.firstByteUs, 0, latencyMs);
        if (refusedHere) {
            *refusedHere = std::find(at.begin(), at.end(), cfg) != at.end();
        } else {
            sweep.refusedAt = at;
            // A module slow to turn round, or a busy host, can leave a refusal a slot later
            // than its timing says: asking one more setting again costs little.
            sweep.askAgain = slotsHeard(sweep.slots, r.firstByteUs, 0, latencyMs, true);
            sweep.refusedAskedUs = sentUs;
        }
        return std::nullopt;
    };
    const auto stopped = [&] { return isCancelled(cancel) || line.nowUs() >= endUs; };
    // Behind a gateway or device server the serial side keeps its one setting.
    const std::vector<LineConfig> settings =
        line.traits().setsLine ? rescueSettings() : std::vector{line.config()};
    for (const auto& cfg : settings) {
        if (stopped()) return RoundEnd::Stopped;
        if (const auto e = ask(cfg)) return *e;
        // A module that refused is asked again between the other settings, so the window of
        // its next power-up is not missed while the sweep goes on: a busy host can stretch a
        // round past the window, and the module's setting would come round too late.
        if (sweep.askAgain.empty() || line.nowUs() - sweep.refusedAskedUs < kAskRefusedAgainUs)
            continue;
        sweep.refusedAskedUs = line.nowUs();
        // Asked again, the module refuses in that setting's own slot. Where none did, the
        // refusal was traced to the wrong slots (a module far slower than thought): asking
        // them again would only slow the sweep down, so it stops until the next refusal.
        std::optional<LineConfig> refusing;
        for (const LineConfig again : std::vector(sweep.askAgain)) {
            if (stopped()) return RoundEnd::Stopped;
            bool here = false;
            if (const auto e = ask(again, &here)) return *e;
            if (here && !refusing) refusing = again;
        }
        sweep.askAgain.clear();
        if (!refusing) continue;
        sweep.askAgain = sweep.refusedAt = {*refusing};
        if (sweep.onRefused && sweep.toldRefused != refusing) sweep.onRefused(*refusing);
        sweep.toldRefused = refusing;
    }
    return RoundEnd::Silent;
}

// What the error adds for a module that refused the reset.
std::string refusedText(const std::vector<LineConfig>& at) {
    if (at.empty()) return {};
    std::string t = at.size() == 1 ? "; a module at" : "; a module at one of";
    for (std::size_t i = 0; i < at.size(); ++i) t += (i ? ", " : " ") + describe(at[i]);
    return t + " refused it, outside its power-up window";
}

// To the general address: the module's station is not known.
Bytes resetRequest(const DeviceKeys& keys) {
    return writeSingleRequest(0, reg::kCommReset, keys.resetKey);
}

}  // namespace

std::int64_t rescueRoundUs() {
    // Measured on a silent scripted line: the second round, which follows one like it.
    ScriptedLine line;
    Master m(line);
    Sweep sweep;
    const Bytes reset = resetRequest(DeviceKeys{});
    const auto round = [&] {
        rescueRound(line, m, reset, std::numeric_limits<std::int64_t>::max(), nullptr, sweep, false,
                    kDefaultLatencyMs);
    };
    round();
    const std::int64_t t0 = line.nowUs();
    round();
    return line.nowUs() - t0;
}

RescueResult rescue(Line& line, const DeviceKeys& keys, int withinS,
                    const std::function<void(int)>& onRound, const std::atomic<bool>* cancel,
                    bool echo, const std::function<void(FrameDirection, const Bytes&)>& onFrame,
                    int latencyMs, const std::function<void(const LineConfig&)>& onRefused) {
    RescueResult res;
    const std::int64_t end = line.nowUs() + std::int64_t{withinS} * 1000000;
    const Bytes reset = resetRequest(keys);
    Master rm(line);
    rm.setCancelFlag(cancel);
    rm.onFrame = onFrame;
    Sweep sweep;
    sweep.onRefused = onRefused;
    std::vector<RescueSlot>& slots = sweep.slots;
    std::int64_t& heardUs = sweep.heardUs;
    while (!res.echoed && line.nowUs() < end) {
        if (isCancelled(cancel)) {
            res.cancelled = true;
            return res;
        }
        ++res.rounds;
        if (onRound) onRound(res.rounds);
        // Only the last round's slots and the one before can be answered.
        if (slots.size() > 2 * rescueSettings().size())
            slots.erase(slots.begin(),
                        slots.end() - static_cast<std::ptrdiff_t>(rescueSettings().size()));
        const RoundEnd e = rescueRound(line, rm, reset, end, cancel, sweep, echo, latencyMs);
        if (e == RoundEnd::Lost) {
            res.lost = true;
            res.error = "the port was lost";
            return res;
        }
        if (e == RoundEnd::Echoed) res.echoed = true;
    }
    if (!res.echoed && !isCancelled(cancel)) {
        // The adapter may still hold a confirmation of the last slot, or the rest of one.
        const Bytes want = appendCrc(reset);
        std::uint8_t buf[64];
        const std::int64_t until = line.nowUs() + 2 * std::int64_t{latencyMs} * 1000 + 2000;
        std::size_t tail = 0;
        while (line.nowUs() < until && tail < want.size()) {
            const int n = line.read(buf, sizeof buf, until - line.nowUs());
            if (n <= 0) break;
            tail += static_cast<std::size_t>(n);
            if (sweep.heard.completes(Bytes(buf, buf + n), line.nowUs(), want, heardUs)) {
                res.echoed = true;
                break;
            }
        }
    }
    if (!res.echoed) {
        res.cancelled = isCancelled(cancel);
        if (!res.cancelled)
            res.error = "no module confirmed the reset within " + std::to_string(withinS) + " s" +
                        refusedText(sweep.refusedAt);
        return res;
    }
    std::string err;
    const LineConfig home{9600, LineParity::None, 1};
    if (!line.reconfigure(home, err)) {
        res.lost = true;
        res.error = err;
        return res;
    }
    MasterConfig home9600;
    home9600.echo = echo;
    home9600.latencyMs = latencyMs;
    Master m(line, home9600);
    m.setCancelFlag(cancel);
    m.onFrame = onFrame;
    Tq417Client c(m, 1, keys);
    std::uint16_t st = 0;
    const std::int64_t confirmEnd = line.nowUs() + 3000000;
    do {
        const Result r = c.readStation(st);
        if (r.outcome == Outcome::LineLost) {
            res.lost = true;
            res.error = "the reset was confirmed, then " + r.message();
            return res;
        }
        if (r.ok() && st == 1) {
            res.confirmed = true;
            break;
        }
    } while (line.nowUs() < confirmEnd && !isCancelled(cancel));
    if (!res.confirmed) {
        res.error = "the reset was confirmed but the module does not answer at 9600 8N1 station 1";
        return res;
    }
    // How much slower than the rescue's slots allow this module answers (the adapter's latency
    // included), asked once more now the line is settled: its confirmation may have come as much
    // later after the request it answers. Unknown, any earlier slot may be the one.
    std::int64_t slowerUs = std::numeric_limits<std::int64_t>::max() / 4;
    const std::int64_t askedUs = line.nowUs();
    const Result again = c.readStation(st);
    if (again.ok()) {
        const std::int64_t answeredUs = again.firstByteUs - askedUs - lineTimeUs(home, 8);
        const std::int64_t promptUs = t35Us(home) + lineTimeUs(home, 1) + kRescueTurnaroundUs;
        slowerUs = std::max<std::int64_t>(0, answeredUs - promptUs);
    }
    res.heardAtOneOf = slotsHeard(slots, heardUs, slowerUs, latencyMs);
    if (res.heardAtOneOf.size() == 1) {
        res.heardAt = res.heardAtOneOf.front();
        res.heardAtOneOf.clear();
    } else if (res.heardAtOneOf.size() > kMostSettingsNamed) {
        res.heardAtOneOf.clear();  // too many to be of use
    }
    return res;
}

RescueResult rescue(MasterSession& session, int withinS,
                    const std::function<void(int round)>& onRound,
                    const std::function<void(const LineConfig&)>& onRefused) {
    const SessionConfig& c = session.config();
    return rescue(session.line(), c.keys, withinS, onRound, c.cancel, c.master.echo, c.onFrame,
                  c.master.latencyMs, onRefused);
}

}  // namespace tq
