/*
 * Runs the longer jobs on a module: sweeping ports, restarting a module and finding it again,
 * resetting one whose settings are unknown, polling readings, and applying a JSON profile with a
 * CSV report. Each job drives a Tq417Client or a Master over a Line and returns its outcome as a
 * value. A profile goes from ParseProfile to Apply, which may call RestartAndFind and RunCheck,
 * and ReportRow turns the ApplyResult into one row. The report's column order is shared by Apply,
 * valueColumns, the header functions and PassedIdsInReport, so it must change in all of them
 * together.
 */
#include "master/procedures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "device/numbers.h"
#include "device/words.h"
#include "master/json.h"
#include "master/scripted_line.h"
#include "master/sio_line.h"
#include "master/tcp_line.h"
#include "net/endpoint.h"
#include "serial/Global.h"
#include "serial/sio.h"

namespace tq {

namespace {

bool isCancelled(const std::atomic<bool>* c) { return c && c->load(); }

// Bytes came back but made no proper answer. In a scan this is taken as a sign that several
// modules may have spoken at once, so it leads to asking station by station.
bool garbled(Outcome o) {
    return o == Outcome::CrcError || o == Outcome::Incomplete || o == Outcome::WrongReply;
}

// Tenths of a stop bit to text: 15 gives 1.5, 20 gives 2, and any other value gives 1.
const char* stopText(int tenths) { return tenths == 15 ? "1.5" : tenths == 20 ? "2" : "1"; }

}  // namespace

// Built once, on first use, and then shared; the language lets only one thread run the
// initialiser. A rate is kept when both the module's code table and Global::BaudCode know it, and
// 43000 is left out by name.
const std::vector<int>& ModuleBaudRates() {
    static const std::vector<int> rates = [] {
        std::vector<int> r;
        for (std::uint16_t c = 0; c < kBaudCodeEntries.size(); ++c) {
            const int b = BaudOfCode(c);
            if (b > 0 && b != 43000 && Global::BaudCode(b) >= 0) r.push_back(b);
        }
        return r;
    }();
    return rates;
}

bool IsModuleBaudRate(long baud) {
    const auto& rates = ModuleBaudRates();
    return std::find(rates.begin(), rates.end(), baud) != rates.end();
}

const std::string& ModuleBaudRatesText() {
    static const std::string text = [] {
        std::string t;
        for (const int b : ModuleBaudRates()) t += (t.empty() ? "" : " ") + std::to_string(b);
        return t;
    }();
    return text;
}

// ---------------------------------------------------------------------------------- scan

namespace {

// One port's sweep: `settings` in turn (a network port has its one), the general address first
// where a module answers it, each station of the plan where several do or where a gateway sits
// in front (`askEachUnit`).
void scanPort(int port, const std::string& name, const std::string& device,
              const std::function<std::unique_ptr<Line>(const LineConfig&, std::string&)>& open,
              const std::vector<LineConfig>& settings, bool askEachUnit, const ScanPlan& plan,
              std::mutex& mu, const std::function<void(const ScanProgress&)>& progress,
              const std::function<void(const FoundModule&)>& found, ScanReport& report,
              const std::atomic<bool>* cancel) {
    auto problem = [&](std::string text) {
        std::lock_guard lock(mu);
        report.problems.push_back(std::move(text));
    };
    // A serial port as messages name it; a network port by its address.
    const std::string lost = (port > 0 ? sio_portLabel(port, device) : name) + " was lost";
    std::unique_ptr<Line> line;
    // Kept by this thread and merged under the lock at the end, so modules found before a lost
    // port or a cancel still reach the report, and one port's finds stay together in it.
    std::vector<FoundModule> mine;
    for (const LineConfig& cfg : settings) {
        if (isCancelled(cancel)) goto done;
        std::string err;
        // The port is opened at the first setting and only reconfigured after that. A port that
        // will not open ends the sweep, as nothing can have been found yet; a refused setting is
        // noted and skipped.
        if (!line) {
            line = open(cfg, err);
            if (!line) {
                problem(err);
                return;
            }
        } else if (!line->reconfigure(cfg, err)) {
            problem(err);
            continue;
        }
        // Most settings hear silence: a late reply is waited out for the adapter's latency only,
        // not a whole timeout at each.
        MasterConfig mc = plan.master;
        mc.lateMs = 0;
        Master m(*line, mc);
        m.setCancelFlag(cancel);
        if (plan.onFrame)
            m.onFrame = [&, port](FrameDirection d, const Bytes& b) {
                std::lock_guard lock(mu);
                plan.onFrame(port, d, b);
            };
        // Station 0 is the general address, so the first question reaches a module whatever its
        // station is.
        Tq417Client c(m, 0);
        auto report1 = [&](int station) {
            if (!progress) return;
            std::lock_guard lock(mu);
            progress(ScanProgress{port, cfg, station});
        };
        // The callback runs under the lock shared by all port threads, so its calls do not
        // overlap, and a slow callback holds up the other ports. The local list belongs to this
        // thread and needs no lock.
        auto add = [&](FoundModule f) {
            {
                std::lock_guard lock(mu);
                if (found) found(f);
            }
            mine.push_back(std::move(f));
        };
        std::uint16_t st = 0;
        Result r;
        if (!askEachUnit) {
            report1(0);
            r = c.readStation(st);
            if (r.outcome == Outcome::LineLost) {
                problem(lost);
                goto done;
            }
            // Something answers at this setting and may answer late: its late replies are waited
            // out in full, before the next request here and before the next setting, where one
            // would pass for a module (or an ID for a station).
            if (r.outcome != Outcome::Timeout) {
                mc.lateMs = plan.master.lateMs;
                m.setConfig(mc);
            }
            // A clean answer to the general address is taken as one module, and the value read is
            // its station. The ID is then asked for at that station, but only for 1 to 247; with
            // another value the module is still listed, without an ID.
            if (r.ok()) {
                FoundModule f{port, device, cfg, st, std::nullopt, false};
                c.setStation(static_cast<std::uint8_t>(st));
                std::uint16_t id = 0;
                if (st >= 1 && st <= 247 && c.readRandomId(id).ok()) f.id = id;
                add(std::move(f));
                continue;
            }
            // Silence, an exception or a differing echo moves on to the next setting, and a cancel
            // is caught at the top of the loop. Only a garbled answer is worth the slower question
            // to each station.
            if (!garbled(r.outcome)) continue;
        }
        // More than one module answered the general address, or a gateway forwards each unit
        // identifier to its own station: ask each station.
        for (int s = plan.firstStation; s <= plan.lastStation; ++s) {
            if (isCancelled(cancel)) goto done;
            report1(s);
            c.setStation(static_cast<std::uint8_t>(s));
            r = c.readStation(st);
            if (r.ok()) {
                FoundModule f{port, device, cfg, s, std::nullopt, false};
                std::uint16_t id = 0;
                if (c.readRandomId(id).ok()) f.id = id;
                add(std::move(f));
            } else if (garbled(r.outcome) && !askEachUnit) {
                // A garbled answer from a single station is listed too, without an ID and with the
                // last field true. Where each unit is asked from the start, it is passed over.
                add(FoundModule{port, device, cfg, s, std::nullopt, true});
            } else if (r.outcome == Outcome::LineLost) {
                problem(lost);
                goto done;
            }
        }
    }
done:
    std::lock_guard lock(mu);
    report.modules.insert(report.modules.end(), mine.begin(), mine.end());
}

}  // namespace

// Each port is swept by a thread of its own. The threads hold references to locals of this call
// and to the caller's plan and callbacks, so they must all be joined before the modules are sorted
// and the report is returned.
ScanReport Scan(const ScanPlan& plan, const std::function<void(const ScanProgress&)>& progress,
                const std::function<void(const FoundModule&)>& found,
                const std::atomic<bool>* cancel) {
    ScanReport report;
    std::mutex mu;
    // Every combination of rate, parity and stop bits, with the stop bits changing fastest: 2
    // rates, 3 parities and 2 stop settings make 12 entries.
    std::vector<LineConfig> settings;
    for (const int baud : plan.bauds)
        for (const LineParity parity : plan.parities)
            for (const int stop : plan.stops) settings.push_back({baud, parity, stop});
    std::vector<std::thread> threads;
    for (const int port : plan.ports) {
        auto open = [port](const LineConfig& cfg, std::string& err) -> std::unique_ptr<Line> {
            return SioLine::open(port, cfg, err);
        };
        threads.emplace_back(scanPort, port, "COM" + std::to_string(port),
                             sio_devicePath(port).value_or(""), open, std::cref(settings), false,
                             std::cref(plan), std::ref(mu), std::cref(progress), std::cref(found),
                             std::ref(report), cancel);
    }
    for (std::size_t i = 0; i < plan.networkPorts.size(); ++i) {
        const std::string& name = plan.networkPorts[i];
        std::string err;
        const auto endpoint = net::ParseEndpoint(name, err);
        if (!endpoint) {
            report.problems.push_back(err);
            continue;
        }
        auto open = [endpoint = *endpoint](const LineConfig& cfg,
                                           std::string& e) -> std::unique_ptr<Line> {
            return TcpLine::open(endpoint, cfg, e);
        };
        // Network ports get numbers below zero, -1 for the first, so they cannot meet a COM
        // number. Their one-entry settings list goes in by value, because a reference to this
        // temporary would dangle once the thread runs. A Modbus TCP endpoint has each unit asked;
        // other transports start with the general address.
        threads.emplace_back(scanPort, -static_cast<int>(i + 1), name, name, open,
                             std::vector<LineConfig>{plan.networkLine},
                             endpoint->transport == net::Transport::ModbusTcp, std::cref(plan),
                             std::ref(mu), std::cref(progress), std::cref(found), std::ref(report),
                             cancel);
    }
    for (auto& t : threads) t.join();
    // Serial ports by number, then the network ports in their order.
    std::stable_sort(report.modules.begin(), report.modules.end(),
                     [](const FoundModule& a, const FoundModule& b) {
                         // COM3 sorts as 3, the first network port, -1, as 1000001 and the second
                         // as 1000002. The stable sort keeps the order in which one port's modules
                         // were found.
                         const auto key = [](int p) { return p > 0 ? p : 1000000 - p; };
                         return key(a.port) < key(b.port);
                     });
    report.cancelled = isCancelled(cancel);
    return report;
}

// ----------------------------------------------------------------------- restart, find again

FindAgain RestartAndFind(Tq417Client& client, int findWithinMs) {
    // The stored line and station are read before the restart, because the port has to follow the
    // module there. Nothing is restarted unless a port can be set to that line and the station is
    // 1 to 247, so a module is not sent to settings where it could not be asked. On success the
    // line and the client's station stay at the new settings, and the caller goes on from there.
    FindAgain f;
    Master& m = client.master();
    std::uint16_t station = 0;
    ModuleLine held;
    f.last = client.readStation(station);
    if (f.last.ok()) f.last = client.readLine(held);
    if (!f.last.ok()) {
        f.error = "cannot read the settings the module holds: " + f.last.message();
        return f;
    }
    const auto pc = held.pcLine();
    if (!pc) {
        f.error = "the module holds line settings no port can be set to (baud code " +
                  std::to_string(held.baudCode) + ", parity code " +
                  std::to_string(held.parityCode) + ", stop code " + std::to_string(held.stopCode) +
                  "); not restarting";
        return f;
    }
    if (station < 1 || station > 247) {
        f.error = "the module holds station " + std::to_string(station) + "; not restarting";
        return f;
    }
    // Filled in before the restart, so a caller knows where the module should be even when it is
    // not found again.
    f.line = *pc;
    f.station = station;
    // The module may restart before its reply leaves; only a refusal stops us.
    f.last = client.restart();
    if (f.last.outcome == Outcome::Exception || f.last.outcome == Outcome::LineLost ||
        f.last.outcome == Outcome::Cancelled) {
        f.error = "restart: " + f.last.message();
        return f;
    }
    f.restarted = true;
    std::string err;
    if (!m.line().reconfigure(*pc, err)) {
        f.error = err;
        return f;
    }
    // Retries are turned off for the search, so the end time is looked at after every single
    // question. No path may return between here and the call that puts the caller's settings back.
    const MasterConfig saved = m.config();
    MasterConfig once = saved;
    once.retries = 0;
    m.setConfig(once);
    client.setStation(static_cast<std::uint8_t>(station));
    const std::int64_t end = m.line().nowUs() + std::int64_t{findWithinMs} * 1000;
    std::uint16_t got = 0;
    // Asks at least once, even when the time allowed is 0. A lost port or a cancel ends the search
    // early, and the last Result keeps the outcome that ended it.
    do {
        f.last = client.readStation(got);
        if (f.last.ok() || f.last.outcome == Outcome::LineLost || m.cancelled()) break;
    } while (m.line().nowUs() < end);
    m.setConfig(saved);
    f.found = f.last.ok();
    if (!f.found) f.error = "no answer at " + describe(*pc) + " station " + std::to_string(station);
    return f;
}

// ---------------------------------------------------------------------------------- rescue

namespace {
// A module frames the request by t3.5 of silence, turns round and starts its echo: a silent
// setting waits for the request to leave, t3.5, this turnaround and one character.
constexpr std::int64_t kRescueTurnaroundUs = 2000;
// A rescue names up to this many settings the module may have held; more say nothing useful.
constexpr std::size_t kMostSettingsNamed = 6;
}  // namespace

// With eight rates this makes 8 * 3 * 2 = 48 settings, grouped by rate. Rescue also uses the size
// of this list to decide how many slots to keep.
std::vector<LineConfig> RescueSettings() {
    std::vector<LineConfig> all;
    for (const int b : ModuleBaudRates())
        for (const LineParity p : {LineParity::None, LineParity::Odd, LineParity::Even})
            for (const int s : {1, 2}) all.push_back({b, p, s});
    return all;
}

namespace {

// Silent means the settings were gone through without a confirmation. Stopped means a cancel or
// the end time cut the round short, and the caller has to find out which.
enum class RoundEnd { Silent, Echoed, Lost, Stopped };

// A setting tried: when its request was sent, and by when a prompt module's answer starts.
struct RescueSlot {
    LineConfig cfg;
    std::int64_t sentUs = 0;
    std::int64_t answerByUs = 0;
};

// One pass over every setting with one master, so each request follows t3.5 of silence at its
// own setting: the slot before it may have been at a faster rate. On a confirmation `heardUs` is
// when its first byte came.
RoundEnd rescueRound(Line& line, Master& m, const Bytes& reset, std::int64_t endUs,
                     const std::atomic<bool>* cancel, std::vector<RescueSlot>& slots,
                     std::int64_t& heardUs, bool echo = false) {
    // Behind a gateway or device server the serial side keeps its one setting.
    const std::vector<LineConfig> settings =
        line.traits().setsLine ? RescueSettings() : std::vector{line.config()};
    for (const auto& cfg : settings) {
        if (isCancelled(cancel) || line.nowUs() >= endUs) return RoundEnd::Stopped;
        std::string err;
        if (!line.reconfigure(cfg, err)) continue;
        // No retries, as the next round asks the same setting again. At 9600 8N1 the timeout is
        // about 3646 + 1042 + 2000 = 6688 us, rounded up to 7 ms; on a network line it is at least
        // the default 300 ms.
        MasterConfig mc;
        mc.retries = 0;
        mc.echo = echo;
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
        // With its two CRC bytes the request is 8 characters. A 9600 8N1 slot sent at 0 thus has
        // answerByUs = 8334 + 7000 = 15334. The slot is stored before the request goes out,
        // because a confirmation returns from the loop at once and must find its slot in the list.
        slots.push_back(
            {cfg, sentUs,
             sentUs + lineTimeUs(cfg, reset.size() + 2) + std::int64_t{mc.timeoutMs} * 1000});
        const Result r = m.transact(reset);
        if (r.outcome == Outcome::LineLost) return RoundEnd::Lost;
        if (r.ok()) {
            heardUs = r.firstByteUs;
            return RoundEnd::Echoed;
        }
    }
    return RoundEnd::Silent;
}

// The settings whose slot a confirmation that began at `heardUs` can answer: not before the
// module could have framed that slot's request, not after the slot's wait for a prompt answer,
// the module's own slowness beyond that (`slowerUs`) and the adapter's latency. The confirmation
// itself does not say which: a late one lands in a later slot.
std::vector<LineConfig> slotsHeard(const std::vector<RescueSlot>& slots, std::int64_t heardUs,
                                   std::int64_t slowerUs, int latencyMs) {
    // With a latency of 16 ms and no extra slowness, a 9600 8N1 slot sent at 0 covers about 1.8 ms
    // to 15334 + 32000 + 1000 = 48334 us. That reaches into the slots after it, so several
    // settings can match. A setting met in two rounds is listed once.
    std::vector<LineConfig> out;
    for (const auto& s : slots) {
        const std::int64_t earliest = s.sentUs + t35Us(s.cfg) / 2;
        const std::int64_t latest = s.answerByUs + slowerUs + 2 * std::int64_t{latencyMs} * 1000 +
                                    1000;  // the host's own scheduling
        if (heardUs >= earliest && heardUs <= latest &&
            std::find(out.begin(), out.end(), s.cfg) == out.end())
            out.push_back(s.cfg);
    }
    return out;
}

// A write of one register, 0109 hex, to station 0, since the module's own station is not known. A
// good reply to function 06 repeats address and value, which is how a confirmation is recognised.
// The CRC is added when the frame is sent.
Bytes resetRequest(const DeviceKeys& keys) {
    return Bytes{0x00,
                 0x06,
                 0x01,
                 0x09,
                 static_cast<std::uint8_t>(keys.resetKey >> 8),
                 static_cast<std::uint8_t>(keys.resetKey)};
}

}  // namespace

// The time is read from the scripted line's clock, not the computer's. The first round is left out
// because a new Master sends its first request without a quiet wait; the far end time keeps either
// round from being cut short.
std::int64_t RescueRoundUs() {
    // Measured on a silent scripted line: the second round, which follows one like it.
    ScriptedLine line;
    Master m(line);
    std::vector<RescueSlot> slots;
    std::int64_t heard = 0;
    const Bytes reset = resetRequest(DeviceKeys{});
    rescueRound(line, m, reset, std::numeric_limits<std::int64_t>::max(), nullptr, slots, heard);
    const std::int64_t t0 = line.nowUs();
    rescueRound(line, m, reset, std::numeric_limits<std::int64_t>::max(), nullptr, slots, heard);
    return line.nowUs() - t0;
}

// Sends the reset at one setting after another, round after round, until a module confirms it or
// time runs out. It then moves to 9600 8N1, asks station 1 to prove the reset worked, and last
// works out which setting the module had been at. The result is filled in that order, so a failure
// half way leaves the earlier findings standing. The line stays at the last setting used.
RescueResult Rescue(Line& line, const DeviceKeys& keys, int withinS,
                    const std::function<void(int)>& onRound, const std::atomic<bool>* cancel,
                    bool echo, const std::function<void(FrameDirection, const Bytes&)>& onFrame,
                    int latencyMs) {
    RescueResult res;
    const std::int64_t end = line.nowUs() + std::int64_t{withinS} * 1000000;
    const Bytes reset = resetRequest(keys);
    // One Master serves all rounds, so its time of last activity carries over from each setting to
    // the next.
    Master rm(line);
    rm.setCancelFlag(cancel);
    rm.onFrame = onFrame;
    // Grows by a round at a time and is trimmed before a round. With 48 settings it holds 48, 96
    // and 144 slots after the first three; the fourth round cuts it to the last 48 and ends with
    // 96, so the round before is still there.
    std::vector<RescueSlot> slots;
    std::int64_t heardUs = 0;
    while (!res.echoed && line.nowUs() < end) {
        if (isCancelled(cancel)) {
            res.cancelled = true;
            return res;
        }
        ++res.rounds;
        if (onRound) onRound(res.rounds);
        // Only the last round's slots and the one before can be answered.
        if (slots.size() > 2 * RescueSettings().size())
            slots.erase(slots.begin(),
                        slots.end() - static_cast<std::ptrdiff_t>(RescueSettings().size()));
        const RoundEnd e = rescueRound(line, rm, reset, end, cancel, slots, heardUs, echo);
        if (e == RoundEnd::Lost) {
            res.error = "the port was lost";
            return res;
        }
        // A stopped round needs no case of its own: the loop condition sees the end time, and the
        // test at the top sees a cancel.
        if (e == RoundEnd::Echoed) res.echoed = true;
    }
    if (!res.echoed && !isCancelled(cancel)) {
        // The adapter may still hold a confirmation of the last slot.
        Bytes tail;
        std::uint8_t buf[64];
        // At a latency of 16 ms this listens for 2 * 16000 + 2000 = 34000 us. The reset frame with
        // its CRC is looked for anywhere in what came, so it may start after stray bytes. The time
        // of the first successful read stands in for that of the first byte.
        const std::int64_t until = line.nowUs() + 2 * std::int64_t{latencyMs} * 1000 + 2000;
        std::int64_t tailStartUs = 0;
        while (line.nowUs() < until) {
            const int n = line.read(buf, sizeof buf, until - line.nowUs());
            if (n <= 0) break;
            if (tail.empty()) tailStartUs = line.nowUs();
            tail.insert(tail.end(), buf, buf + n);
            if (tail.size() >= 8) break;
        }
        const Bytes want = AppendCRC(reset);
        if (tail.size() >= want.size() &&
            std::search(tail.begin(), tail.end(), want.begin(), want.end()) != tail.end()) {
            res.echoed = true;
            heardUs = tailStartUs;
        }
    }
    if (!res.echoed) {
        res.cancelled = isCancelled(cancel);
        if (!res.cancelled)
            res.error = "no module confirmed the reset within " + std::to_string(withinS) + " s";
        return res;
    }
    std::string err;
    const LineConfig home{9600, LineParity::None, 1};
    if (!line.reconfigure(home, err)) {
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
        // A reply alone is not enough, the station in it must be 1. The loop asks at least once
        // and starts new questions for up to 3 s, which leaves the module time to come back.
        if (c.readStation(st).ok() && st == 1) {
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
        // Say the first byte comes 25000 us after asking. Less 8334 us for the 8-character request
        // that leaves 16666 us; a prompt module needs about 6688 us, so slowerUs is about 9978. A
        // quicker module is held at 0. If the question fails, slowerUs stays at a quarter of the
        // largest value, which leaves room to add slot times to it without overflow.
        const std::int64_t answeredUs = again.firstByteUs - askedUs - lineTimeUs(home, 8);
        const std::int64_t promptUs = t35Us(home) + lineTimeUs(home, 1) + kRescueTurnaroundUs;
        slowerUs = std::max<std::int64_t>(0, answeredUs - promptUs);
    }
    res.heardAtOneOf = slotsHeard(slots, heardUs, slowerUs, latencyMs);
    // Exactly one candidate becomes heardAt, and two to six stay in the list. With none, or more
    // than six, the list ends up empty and heardAt is not set.
    if (res.heardAtOneOf.size() == 1) {
        res.heardAt = res.heardAtOneOf.front();
        res.heardAtOneOf.clear();
    } else if (res.heardAtOneOf.size() > kMostSettingsNamed) {
        res.heardAtOneOf.clear();  // too many to be of use
    }
    return res;
}

// ---------------------------------------------------------------------------------- watch

WatchSummary Watch(Tq417Client& client, const WatchPlan& plan,
                   const std::function<void(const WatchRow&)>& onRow,
                   const std::function<void(const Result&)>& onFailure,
                   const std::atomic<bool>* cancel) {
    // Polls until the count, the duration, a cancel or a lost port ends it. Other failed polls are
    // counted and reported but give no row and no statistics, and polling goes on.
    WatchSummary s;
    Line& line = client.master().line();
    const std::int64_t start = line.nowUs();
    const auto intervalUs = static_cast<std::int64_t>(std::llround(plan.intervalS * 1e6));
    // --duration is wall time from the first poll, however long the polls take.
    const std::int64_t endUs =
        plan.durationS ? start + static_cast<std::int64_t>(std::llround(*plan.durationS * 1e6))
                       : std::numeric_limits<std::int64_t>::max();
    // Says where the decimal point goes in the row values, which are whole numbers: with 2
    // decimals, 2520 stands for 25.20.
    s.decimals = plan.what == WatchWhat::Temp ? 1 : plan.what == WatchWhat::TempFine ? 2 : 0;
    for (long n = 0;; ++n) {
        if (plan.count && n >= *plan.count) break;
        if (isCancelled(cancel)) break;
        // Polls start on a fixed grid, so a slow reply does not shift every later row.
        const std::int64_t due = start + n * intervalUs;
        // The duration never suppresses the first poll. With 10 s and an interval of 5 s, polls
        // start at 0 and 5 s; the one due at 10 s is not made.
        if (n > 0 && (due >= endUs || line.nowUs() >= endUs)) break;
        while (line.nowUs() < due && !isCancelled(cancel))
            line.sleepUs(std::min<std::int64_t>(due - line.nowUs(), 20000));
        if (isCancelled(cancel)) break;
        WatchRow row;
        row.decimals = s.decimals;
        Result r;
        if (plan.what == WatchWhat::Temp || plan.what == WatchWhat::TempFine) {
            Temperatures t;
            r = client.readTemperatures(plan.what == WatchWhat::TempFine, t);
            // A channel without a temperature stays empty in the row and is left out of the
            // statistics. The resistance branch fills every channel.
            for (std::size_t i = 0; i < row.value.size(); ++i)
                if (t.value[i]) row.value[i] = *t.value[i];
        } else {
            std::array<std::uint32_t, kChannelCount> v{};
            r = plan.what == WatchWhat::Res ? client.readResistances(v)
                                            : client.readResistances32(v);
            for (std::size_t i = 0; i < row.value.size(); ++i) row.value[i] = v[i];
        }
        row.time = std::chrono::system_clock::now();
        ++s.requests;
        if (!r.ok()) {
            ++s.failed;
            s.last = r;
            // A cancelled request counts as failed in the summary but is not passed to onFailure,
            // whereas a lost port is passed on before the loop ends.
            if (r.outcome == Outcome::Cancelled) break;
            if (onFailure) onFailure(r);
            if (r.outcome == Outcome::LineLost) {
                s.lost = true;
                break;
            }
            continue;
        }
        for (std::size_t i = 0; i < row.value.size(); ++i) {
            if (!row.value[i]) continue;
            ChannelStats& c = s.channels[i];
            const double v = static_cast<double>(*row.value[i]);
            c.min = c.min ? std::min(*c.min, v) : v;
            c.max = c.max ? std::max(*c.max, v) : v;
            c.sum += v;
            ++c.samples;
        }
        if (onRow) onRow(row);
    }
    s.cancelled = isCancelled(cancel);
    return s;
}

// ---------------------------------------------------------------------------------- apply

namespace {

using json::Value;

std::string wantText(const char* key, const char* what, const Value& v) {
    return std::string("profile: \"") + key + "\" must be " + what + ", not " +
           json::TypeName(v.type);
}

}  // namespace

// Returns the Profile, or a text about the first problem found. Fields absent from the JSON stay
// unset, and Apply then keeps the module's own value for them. Unknown keys are refused at every
// level, so a misspelt key cannot pass unnoticed as one left out.
std::variant<Profile, std::string> ParseProfile(std::string_view text) {
    json::ParseError pe;
    const auto doc = json::Parse(text, pe);
    if (!doc)
        return "profile: not JSON (" + pe.message + " at byte " + std::to_string(pe.offset) + ")";
    if (doc->type != Value::Type::Object) return std::string("profile: must be a JSON object");
    Profile p;
    // Shared by b and offset: checks for four numbers and runs encode on each, which stores the
    // module's form or gives the reason it cannot. An empty text means success; the test at the
    // end of the key loop returns anything else to the caller.
    auto four = [&](const char* key, const Value& v, auto encode, auto& out) -> std::string {
        if (v.type != Value::Type::Array || v.items.size() != 4)
            return std::string("profile: \"") + key + "\" must be an array of four numbers";
        for (std::size_t i = 0; i < 4; ++i) {
            if (v.items[i].type != Value::Type::Number)
                return std::string("profile: \"") + key + "\"[" + std::to_string(i) +
                       "] must be a number, not " + json::TypeName(v.items[i].type);
            std::string err;
            if (!encode(v.items[i].number, out[i], err))
                return std::string("profile: \"") + key + "\"[" + std::to_string(i) + "] " + err;
        }
        return {};
    };
    for (std::size_t k = 0; k < doc->keys.size(); ++k) {
        const std::string& key = doc->keys[k];
        const Value& v = doc->items[k];
        std::string err;
        if (key == "b") {
            std::array<std::uint16_t, 4> b{};
            err = four(
                "b", v,
                [](double x, std::uint16_t& o, std::string& e) {
                    const auto w = BValueWord(x);
                    if (!w || RoundHalfEven(x) < 0) {
                        e = "is out of range 0..65535";
                        return false;
                    }
                    o = *w;
                    return true;
                },
                b);
            p.b = b;
        } else if (key == "offset") {
            std::array<std::int16_t, 4> o4{};
            err = four(
                "offset", v,
                [](double x, std::int16_t& o, std::string& e) {
                    // Offsets are hundredths in a signed 16-bit word, so the limits -32768 and
                    // 32767 are the -327.68 and 327.67 of the message.
                    const auto w = OffsetWord(x);
                    if (!w) {
                        e = "is out of range -327.68..327.67";
                        return false;
                    }
                    o = SignedWord(*w);
                    return true;
                },
                o4);
            p.offset = o4;
        } else if (key == "station") {
            if (v.type != Value::Type::Number) return wantText("station", "a number", v);
            if (v.number != std::floor(v.number) || v.number < 1 || v.number > 247)
                return std::string("profile: \"station\" must be a whole number 1..247");
            p.station = static_cast<std::uint16_t>(v.number);
        } else if (key == "line") {
            if (v.type != Value::Type::Object) return wantText("line", "an object", v);
            for (std::size_t j = 0; j < v.keys.size(); ++j) {
                const std::string& lk = v.keys[j];
                const Value& lv = v.items[j];
                if (lk == "baud") {
                    if (lv.type != Value::Type::Number)
                        return wantText("line.baud", "a number", lv);
                    // Range first: a cast of 1e10 to int is undefined.
                    const bool known = lv.number == std::floor(lv.number) && lv.number >= 0 &&
                                       lv.number <= 1e7 &&
                                       IsModuleBaudRate(static_cast<long>(lv.number));
                    if (!known)
                        return "profile: \"line.baud\" must be one of " + ModuleBaudRatesText();
                    p.baudCode = CodeOfBaud(static_cast<int>(lv.number));
                } else if (lk == "parity") {
                    LineParity par{};
                    if (lv.type != Value::Type::String || !parseParity(lv.text, par))
                        return std::string(
                            "profile: \"line.parity\" must be \"none\", \"odd\" or \"even\"");
                    // The enum's own numbers become the module's code: None 0, Odd 1, Even 2.
                    // Reordering LineParity would change what is written to the module.
                    p.parityCode = static_cast<std::uint16_t>(par);
                } else if (lk == "stop") {
                    if (lv.type != Value::Type::Number ||
                        (lv.number != 1 && lv.number != 1.5 && lv.number != 2))
                        return std::string("profile: \"line.stop\" must be 1, 1.5 or 2");
                    p.stopCode = lv.number == 1 ? 0 : lv.number == 1.5 ? 1 : 2;
                } else {
                    return "profile: unknown key " + json::Quote("line." + lk);
                }
            }
        } else if (key == "check") {
            if (v.type != Value::Type::Object) return wantText("check", "an object", v);
            AccuracyCheck c;
            bool haveReference = false, haveTolerance = false;
            for (std::size_t j = 0; j < v.keys.size(); ++j) {
                const std::string& ck = v.keys[j];
                const Value& cv = v.items[j];
                if (ck == "reference") {
                    if (cv.type != Value::Type::Number)
                        return wantText("check.reference", "a number", cv);
                    if (std::abs(cv.number) > 327.67)
                        return std::string(
                            "profile: \"check.reference\" is out of range -327.67..327.67");
                    c.reference = cv.number;
                    haveReference = true;
                } else if (ck == "tolerance") {
                    if (cv.type != Value::Type::Number)
                        return wantText("check.tolerance", "a number", cv);
                    if (cv.number < 0 || cv.number > 327.67)
                        return std::string(
                            "profile: \"check.tolerance\" is out of range 0..327.67");
                    c.tolerance = cv.number;
                    haveTolerance = true;
                } else if (ck == "samples") {
                    if (cv.type != Value::Type::Number)
                        return wantText("check.samples", "a number", cv);
                    if (cv.number != std::floor(cv.number) || cv.number < 1 || cv.number > 1000)
                        return std::string(
                            "profile: \"check.samples\" must be a whole number 1..1000");
                    c.samples = static_cast<int>(cv.number);
                } else {
                    return "profile: unknown key " + json::Quote("check." + ck);
                }
            }
            if (!haveReference) return std::string("profile: \"check\" needs \"reference\"");
            if (!haveTolerance) return std::string("profile: \"check\" needs \"tolerance\"");
            // A count that was given is at least 1, so 0 here means the key was absent.
            if (c.samples == 0) return std::string("profile: \"check\" needs \"samples\"");
            p.check = c;
        } else {
            return "profile: unknown key " + json::Quote(key);
        }
        if (!err.empty()) return err;
    }
    return p;
}

// Averages the fine readings of each channel and compares the mean with the reference. The first
// failed read ends the check and is returned, with the output only partly filled, so use the
// output only when the returned Result is ok. The plan must ask for at least one sample: with no
// read made, the Result is still its default, a timeout.
Result RunCheck(Tq417Client& client, const AccuracyCheck& plan, CheckResult& out) {
    out = CheckResult{};
    out.plan = plan;
    std::array<std::int64_t, kChannelCount> sum{};
    Result r;
    for (int n = 0; n < plan.samples; ++n) {
        Temperatures t;
        if (!(r = client.readTemperatures(true, t)).ok()) return r;
        for (std::size_t i = 0; i < t.value.size(); ++i)
            if (t.value[i]) {
                sum[i] += *t.value[i];
                ++out.channels[i].samples;
            }
    }
    // In hundredths, as the module counts, so 25.20 against 25.00 +- 0.2 is inside.
    const double reference = std::round(plan.reference * 100.0);
    const double tolerance = std::round(plan.tolerance * 100.0);
    out.pass = true;
    for (std::size_t i = 0; i < out.channels.size(); ++i) {
        ChannelCheck& c = out.channels[i];
        if (c.samples > 0) {
            // For 25.00 with a tolerance of 0.2 the limits are 2500 and 20. A mean of 2520 passes;
            // three readings that add up to 7561 have a mean of 2520.33 and fail. The 1e-9 absorbs
            // rounding from the division. A channel without samples gets no mean and keeps the
            // pass value it was created with.
            const double mean = static_cast<double>(sum[i]) / c.samples;
            c.mean = mean / 100.0;
            c.pass = std::abs(mean - reference) <= tolerance + 1e-9;
        }
        out.pass = out.pass && c.pass;
    }
    return r;
}

// Reads the module, lays the profile over what it holds, writes only the groups that differ,
// restarts when line or station changed, then reads everything back and compares. The first
// failure ends the run. Where something differs, progress is called before the first write and
// again after each confirmed one, with incomplete still true; the finished result comes only as
// the return value.
ApplyResult Apply(Tq417Client& client, const Profile& profile,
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
        // Reads again only when a write was confirmed, the old values are known, no read-back
        // exists yet and neither a lost port nor a cancel was the cause. A failure of this read is
        // ignored, so the reported failure stays the original one.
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
    // The failure must be stored before readBack runs, because readBack decides by its outcome.
    // Clearing incomplete marks the run as over, though without a pass.
    auto failed = [&](const char* what, const Result& r) {
        a.failure = r;
        a.error = std::string(what) + ": " + r.message();
        readBack();
        a.incomplete = false;
        return a;
    };
    // A write the module confirmed: its columns now show the value written.
    auto took = [&](std::size_t first, std::size_t count, const ModuleValues& target) {
        // The column numbers follow valueColumns: 0 to 3 are b, 4 to 7 offset, 8 station, 9 baud,
        // 10 parity and 11 stop. The calls below depend on that order.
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
    // Starts as the old values and takes on each group once its write is confirmed, so it follows
    // the module step by step, while target is where the run is heading.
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
        // Set before the write, because a write whose reply is lost may still have changed the
        // module.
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
    // The line settings and the station are all stored first, so one restart covers them.
    // RestartAndFind moves the port and the client to what the module itself reports, and the
    // read-back below relies on that.
    if (lineChanged || stationChanged) {
        say("restarting the module");
        const FindAgain f = RestartAndFind(client);
        a.restarted = f.restarted;
        if (!f.found) {
            a.failure = f.last;
            a.error = "after the restart: " + f.error;
            readBack();
            a.incomplete = false;
            return a;
        }
    }
    say("reading back");
    if (!(r = client.readValues(a.after)).ok()) return failed("reading back", r);
    a.haveAfter = true;
    a.incomplete = false;
    // A confirmed write does not prove what the module holds after a restart, so each value read
    // back is compared with its target. The ID is compared with the one read at the start, which
    // shows when a different module is answering now.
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
    // The check runs even when values differ, and it can turn a pass into a fail but not the other
    // way round.
    if (profile.check) {
        say("checking the accuracy");
        CheckResult c;
        if (!(r = RunCheck(client, *profile.check, c)).ok()) {
            a.pass = false;
            return failed("the accuracy check", r);
        }
        a.check = c;
        a.pass = a.pass && c.pass;
    }
    return a;
}

// Twelve names, each with a before and an after column, make 24: b1_before, b1_after, b2_before
// and so on. The order has to match valueColumns.
std::string ReportValuesHeader() {
    std::string h;
    for (const char* name : {"b1", "b2", "b3", "b4", "offset1", "offset2", "offset3", "offset4",
                             "station", "baud", "parity", "stop"})
        for (const char* ph : {"before", "after"})
            h += std::string(h.empty() ? "" : ",") + name + "_" + ph;
    return h;
}

std::string ReportCheckHeader() {
    std::string h = "check";
    for (const char* ch : {"1", "2", "3", "4"})
        h += std::string(",check") + ch + "_mean,check" + ch + "_result";
    return h;
}

// Three leading columns, 24 values, result, version and 9 for the check make 38. ReportRow must
// give as many cells, and PassedIdsInReport counts on the result being at index 27.
std::string ReportHeader() {
    return "time,port,id," + ReportValuesHeader() + ",result,version," + ReportCheckHeader();
}

namespace {
// Twelve texts in header order. A parity code with no known parity is shown as its number, so the
// report still tells what the module held.
std::vector<std::string> valueColumns(const ModuleValues& v) {
    std::vector<std::string> c;
    for (auto b : v.b) c.push_back(std::to_string(b));
    for (auto o : v.offset) c.push_back(ScaledText(o, 2));
    c.push_back(std::to_string(v.station));
    c.push_back(std::to_string(v.line.baud()));
    const auto par = v.line.parity();
    c.push_back(par ? parityName(*par) : "code " + std::to_string(v.line.parityCode));
    c.push_back(stopText(v.line.stopTenths()));
    return c;
}
}  // namespace

// A field with a comma, quote or line break is put in quotes with inner quotes doubled, so a"b
// becomes "a""b". A field starting with a formula sign is quoted in any case: =1+1 becomes
// "'=1+1".
std::string CsvField(std::string_view s) {
    // A spreadsheet runs a cell that starts so as a formula (=HYPERLINK(...)): a leading quote
    // makes it text.
    const bool formula = !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != s.npos;
    if (!formula && s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string out = formula ? "\"'" : "\"";
    for (char ch : s) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

std::string ReportValueCells(const ModuleValues* before, const ModuleValues* after) {
    const auto b = before ? valueColumns(*before) : std::vector<std::string>(12);
    const auto a = after ? valueColumns(*after) : std::vector<std::string>(12);
    std::string cells;
    for (std::size_t i = 0; i < 12; ++i) cells += (i ? "," : "") + b[i] + "," + a[i];
    return cells;
}

// Without a check the cells are only commas: for four channels, 2 * 4 = 8 commas separate the 9
// empty columns of ReportCheckHeader.
std::string ReportCheckCells(const CheckResult* check) {
    if (!check) return std::string(2 * kChannelCount, ',');
    std::string cells = check->pass ? "pass" : "fail";
    for (const auto& c : check->channels) {
        // Thousandths through ScaledText: a window under a comma locale must not put one here.
        const std::string mean =
            c.mean ? ScaledText(static_cast<std::int32_t>(std::llround(*c.mean * 1000.0)), 3) : "";
        cells += "," + mean + (c.pass ? ",pass" : ",fail");
    }
    return cells;
}

// Fills the columns of ReportHeader, also for a run that failed before anything was read, whose
// value cells are then empty. An after cell comes from the read-back or, without one, from the
// confirmed writes; a column that was not written stays blank.
std::string ReportRow(std::chrono::system_clock::time_point when, std::string_view port,
                      const ApplyResult& r, std::string_view version) {
    std::string row = IsoTime(when) + "," + CsvField(port) + ",";
    if (r.haveBefore) row += std::to_string(r.before.id);
    if (r.haveAfter || r.haveBefore) {
        // Before a read-back, the after side is what the module confirmed, column by column.
        const auto b = r.haveBefore ? valueColumns(r.before) : std::vector<std::string>(12);
        auto a = valueColumns(r.haveAfter ? r.after : r.taken);
        for (std::size_t i = 0; i < 12; ++i) {
            if (!r.haveAfter && !r.takenColumns[i]) a[i].clear();
            row += "," + b[i] + "," + a[i];
        }
    } else {
        row += "," + ReportValueCells(nullptr, nullptr);
    }
    row += r.incomplete ? ",incomplete," : r.pass ? ",pass," : ",fail,";
    row += CsvField(version) + "," + ReportCheckCells(r.check ? &*r.check : nullptr);
    return row;
}

// A missing or empty file gets the header first. Binary mode keeps line feeds as they are on
// Windows. The flush comes before the last test because a failed write may show only when the
// buffer is emptied.
bool AppendReport(const std::string& path, const std::string& row, std::string& error) {
    std::error_code ec;
    const bool fresh =
        !std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (!out) {
        error = "cannot open the report " + path + " for appending";
        return false;
    }
    if (fresh) out << ReportHeader() << "\n";
    out << row << "\n";
    out.flush();
    if (!out) {
        error = "cannot write the report " + path;
        return false;
    }
    return true;
}

// Writes this entry's row, and on a later call replaces it. The first call notes the file's size
// in m_at; later ones cut the file back to that point and append again. The row must therefore
// still be the last one: anything appended behind it in the meantime is cut off too.
bool ReportEntry::put(const std::string& row, std::string& error) {
    std::error_code ec;
    if (m_at) {
        // Back to where this entry's row starts; the rest of the file is that row.
        std::filesystem::resize_file(m_path, *m_at, ec);
        if (ec) {
            error = "cannot write the report " + m_path + ": " + ec.message();
            return false;
        }
    } else {
        const bool fresh =
            !std::filesystem::exists(m_path, ec) || std::filesystem::file_size(m_path, ec) == 0;
        std::ofstream out(m_path, std::ios::app | std::ios::binary);
        if (!out) {
            error = "cannot open the report " + m_path + " for appending";
            return false;
        }
        if (fresh) out << ReportHeader() << "\n";
        out.flush();
        if (!out) {
            error = "cannot write the report " + m_path;
            return false;
        }
        // The header must be in the file before its size is taken, or the next call would cut it
        // away. If the size cannot be read, m_at stays empty and a later call adds a new row.
        out.close();
        m_at = std::filesystem::file_size(m_path, ec);
        if (ec) m_at.reset();
    }
    std::ofstream out(m_path, std::ios::app | std::ios::binary);
    out << row << "\n";
    out.flush();
    if (!out) {
        error = "cannot write the report " + m_path;
        return false;
    }
    return true;
}

// Undoes the quoting of CsvField for one line, though the mark put before a formula sign stays.
// Starting with one cell means that an empty line gives one empty cell, and a,,b gives three.
// Inside quotes a doubled quote becomes one and a comma is plain text.
std::vector<std::string> SplitCsvLine(std::string_view line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') cells.back() += line[++i];
            else if (c == '"') quoted = false;
            else cells.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c != '\r' && c != '\n') {
            cells.back() += c;
        }
    }
    return cells;
}

// Collects the IDs of rows whose result is pass. The header, short lines and rows with another
// result drop out at the test of index 3 + 24 = 27. A file that cannot be opened yields an empty
// set, the same as one without passes.
std::set<std::uint16_t> PassedIdsInReport(const std::string& path) {
    // Columns: time, port, id, 12 values before and after, result.
    constexpr std::size_t kId = 2, kResult = 3 + 24;
    std::set<std::uint16_t> ids;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const auto cells = SplitCsvLine(line);
        if (cells.size() <= kResult || cells[kResult] != "pass") continue;
        const auto id = ParseNumber(cells[kId]);
        if (id && *id >= 0 && *id <= 0xFFFF && *id == std::floor(*id))
            ids.insert(static_cast<std::uint16_t>(*id));
    }
    return ids;
}

// Gives local time to the millisecond with its UTC offset. The offset is the local clock read as
// if it were UTC, less the true seconds: 14:00 local at 12:00 UTC gives 7200 s, so +02:00.
std::string IsoTime(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    const std::time_t secs = static_cast<std::time_t>(ms.count() / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    // The offset from the local fields read back as UTC (Windows' %z gives a zone name instead).
#ifdef _WIN32
    const long long offsetS = static_cast<long long>(_mkgmtime(&local)) - secs;
#else
    const long long offsetS = static_cast<long long>(timegm(&local)) - secs;
#endif
    // The sign is taken off first, since division and remainder of a negative number would put a
    // minus into both parts. An offset of -12600 s gives 210 minutes, printed as -03:30.
    const long long offsetMin = (offsetS < 0 ? -offsetS : offsetS) / 60;
    char out[96];
    std::snprintf(out, sizeof out, "%s.%03d%c%02lld:%02lld", buf,
                  static_cast<int>(ms.count() % 1000), offsetS < 0 ? '-' : '+', offsetMin / 60,
                  offsetMin % 60);
    return out;
}

}  // namespace tq
