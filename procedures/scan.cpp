#include "procedures/scan.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "modbus/sio_line.h"
#include "modbus/tcp_line.h"
#include "net/endpoint.h"
#include "serial/sio.h"

namespace tq {

namespace {

bool garbled(Outcome o) {
    return o == Outcome::CrcError || o == Outcome::Incomplete || o == Outcome::WrongReply;
}

// What a setting showed in a port's first, quick pass.
enum class Heard {
    Silence,  // nothing came
    Doubt,    // bytes came but no module for sure: perhaps a late reply to the setting before
    Done,     // a module answered, or what came needs no second look
    End,      // the port's sweep is over (lost, cancelled, or it did not open)
};

// One port's sweep: `settings` in turn (a network port has its one), the general address first
// where a module answers it, each station of the plan where several do or where a gateway sits
// in front (`askEachUnit`). Silence costs one request: a first pass asks each setting or unit
// once, a garbled answer again; where it heard bytes but found no module for sure, those
// settings and the ones before them are asked again with every retry (a module that answers
// late is heard there, or its reply at the next setting). It ends early once `abandoned` rises:
// another port's sweep failed.
void scanPort(int port, const std::string& name, const std::string& device,
              const std::function<std::unique_ptr<Line>(const LineConfig&, std::string&)>& open,
              const std::vector<LineConfig>& settings, bool askEachUnit, const ScanPlan& plan,
              std::mutex& mu, const std::function<void(const ScanProgress&)>& progress,
              const std::function<void(const FoundModule&)>& found, ScanReport& report,
              const std::atomic<bool>* cancel, const std::atomic<bool>& abandoned) {
    const auto stopped = [&] { return isCancelled(cancel) || abandoned; };
    auto problem = [&](std::string text) {
        std::lock_guard lock(mu);
        report.problems.push_back(std::move(text));
    };
    // A serial port as messages name it; a network port by its address.
    const std::string lost = (port > 0 ? sio_portLabel(port, device) : name) + " was lost";
    // Behind a gateway each unit is its own question and a late reply cannot cross into another.
    const bool revisit = !askEachUnit && plan.master.retries > 0;
    bool heard = false;  // bytes came at this setting (the master's last wait may still hear)
    std::unique_ptr<Line> line;
    // One master for the first pass over every setting: a reply one setting is owed is waited
    // out at the next, in the quiet its first request needs anyway.
    std::unique_ptr<Master> master;
    std::vector<FoundModule> mine;
    auto add = [&](FoundModule f) {
        {
            std::lock_guard lock(mu);
            if (found) found(f);
        }
        mine.push_back(std::move(f));
    };
    const auto ask = [&](const LineConfig& cfg, bool quick, bool last) -> Heard {
        if (stopped()) return Heard::End;
        std::string err;
        if (!line) {
            line = open(cfg, err);
            if (!line) {
                problem(err);
                return Heard::End;
            }
        } else if (!line->reconfigure(cfg, err)) {
            problem(err);
            return Heard::Done;
        }
        // A second look starts afresh: the first pass's requests, owed no more, would take the
        // replies heard now for their own and make the module seem slower than it is.
        if (!master || !quick) {
            master.reset();
            master = std::make_unique<Master>(*line, plan.master);
            master->setCancelFlag(cancel);
            master->onFrame = [&, port](FrameDirection d, const Bytes& b) {
                if (d != FrameDirection::Sent) heard = true;
                if (!plan.onFrame) return;
                std::lock_guard lock(mu);
                plan.onFrame(port, d, b);
            };
        }
        // Most settings hear silence: a late reply is waited out for the adapter's latency only,
        // not a whole timeout at each.
        MasterConfig mc = plan.master;
        mc.lateMs = 0;
        if (quick) mc.retries = 0;
        Master& m = *master;
        m.setConfig(mc);
        heard = false;
        Tq417Client c(m, 0);
        auto report1 = [&](int station) {
            if (!progress) return;
            std::lock_guard lock(mu);
            progress(ScanProgress{port, cfg, station});
        };
        // With every retry of the plan: the first pass keeps them for what answered.
        auto patiently = [&](auto read) {
            const MasterConfig was = m.config();
            MasterConfig full = was;
            full.retries = plan.master.retries;
            m.setConfig(full);
            Result r = read();
            m.setConfig(was);
            return r;
        };
        // Silence is asked once in the first pass; a garbled answer again.
        auto askStation = [&](std::uint16_t& st) {
            Result r = c.readStation(st);
            if (quick && garbled(r.outcome) && plan.master.retries > 0) {
                const int before = r.attempts;
                r = patiently([&] { return c.readStation(st); });
                r.attempts += before;
            }
            return r;
        };
        auto readId = [&](FoundModule& f) {
            std::uint16_t id = 0;
            const Result r = patiently([&] { return c.readRandomId(id); });
            if (r.ok()) f.id = id;
            return r;
        };
        std::uint16_t st = 0;
        Result r;
        if (!askEachUnit) {
            report1(0);
            r = askStation(st);
            if (r.outcome == Outcome::LineLost) {
                problem(lost);
                return Heard::End;
            }
            // Something answers at this setting and may answer late: its late replies are waited
            // out in full, before the next request here and before the next setting, where one
            // would pass for a module (or an ID for a station).
            if (r.outcome != Outcome::Timeout && r.outcome != Outcome::NeverQuiet) {
                mc.lateMs = plan.master.lateMs;
                m.setConfig(mc);
            }
            if (r.ok()) {
                FoundModule f{port, device, cfg, st, std::nullopt, false};
                c.setStation(static_cast<std::uint8_t>(st));
                if (st < 1 || st > 247) {
                    add(std::move(f));
                    return Heard::Done;
                }
                // A station whose ID read hears nothing may be the setting before's late reply,
                // which a pty hands on at whatever rate is set by then.
                if (readId(f).outcome == Outcome::Timeout && quick && revisit) return Heard::Doubt;
                add(std::move(f));
                return Heard::Done;
            }
            if (r.outcome == Outcome::Timeout) {
                // Nothing follows the last setting to hear its late reply: it is waited for here.
                if (quick && revisit && last) {
                    mc.lateMs = plan.master.lateMs;
                    m.setConfig(mc);
                }
                m.waitOutOwed();
                return heard ? Heard::Doubt : Heard::Silence;
            }
            if (!garbled(r.outcome)) return Heard::Done;
        }
        // More than one module answered the general address, or a gateway forwards each unit
        // identifier to its own station: ask each station.
        for (int s = plan.firstStation; s <= plan.lastStation; ++s) {
            if (stopped()) return Heard::End;
            report1(s);
            c.setStation(static_cast<std::uint8_t>(s));
            r = askStation(st);
            if (r.ok()) {
                FoundModule f{port, device, cfg, s, std::nullopt, false};
                readId(f);
                add(std::move(f));
            } else if (garbled(r.outcome) && !askEachUnit) {
                add(FoundModule{port, device, cfg, s, std::nullopt, true});
            } else if (r.outcome == Outcome::LineLost) {
                problem(lost);
                return Heard::End;
            }
        }
        return Heard::Done;
    };
    // What a setting is owed, in the window its answers called for, is waited out before the
    // next setting's requests, where it could pass for a reply.
    const auto visit = [&](const LineConfig& cfg, bool quick, bool last) {
        const Heard h = ask(cfg, quick, last);
        if (master) master->waitOutOwed();
        return h;
    };

    std::vector<Heard> first(settings.size(), Heard::Done);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        first[i] = visit(settings[i], true, i + 1 == settings.size());
        if (first[i] == Heard::End) goto done;
    }
    if (revisit)
        for (std::size_t i = 0; i < settings.size(); ++i) {
            const bool again = first[i] == Heard::Doubt ||
                               (i + 1 < settings.size() && first[i] == Heard::Silence &&
                                first[i + 1] == Heard::Doubt);
            if (again && visit(settings[i], false, false) == Heard::End) goto done;
        }
done:
    std::lock_guard lock(mu);
    report.modules.insert(report.modules.end(), mine.begin(), mine.end());
}

}  // namespace

std::size_t scanRank(const ScanPlan& plan, int port) {
    const auto at = std::find(plan.order.begin(), plan.order.end(), port);
    if (at != plan.order.end()) return static_cast<std::size_t>(at - plan.order.begin());
    // Serial ports by number, then the network ports (-1, -2, ...) in their order.
    const auto rest = static_cast<std::size_t>(port > 0 ? port : 1000000 - port);
    return plan.order.size() + rest;
}

ScanReport scan(const ScanPlan& plan, const std::function<void(const ScanProgress&)>& progress,
                const std::function<void(const FoundModule&)>& found,
                const std::atomic<bool>* cancel) {
    ScanReport report;
    std::mutex mu;
    std::vector<LineConfig> settings;
    for (const int baud : plan.bauds)
        for (const LineParity parity : plan.parities)
            for (const int stop : plan.stops) settings.push_back({baud, parity, stop});
    // What a sweep threw, or the start of a thread (a host out of threads or memory), is thrown
    // here once every thread started has ended: the others stop at their next step.
    std::exception_ptr failure;
    std::atomic<bool> abandoned{false};
    const auto fail = [&] {
        std::lock_guard lock(mu);
        if (!failure) failure = std::current_exception();
        abandoned = true;
    };
    std::vector<std::thread> threads;
    const auto start = [&](auto sweep) {
        threads.emplace_back([&fail, sweep = std::move(sweep)] {
            try {
                sweep();
            } catch (...) {
                fail();
            }
        });
    };
    try {
        for (const int port : plan.ports) {
            start([&, port, device = sio_devicePath(port).value_or("")] {
                const auto open = [port](const LineConfig& cfg,
                                         std::string& err) -> std::unique_ptr<Line> {
                    return SioLine::open(port, cfg, err);
                };
                scanPort(port, "COM" + std::to_string(port), device, open, settings, false, plan,
                         mu, progress, found, report, cancel, abandoned);
            });
        }
        for (std::size_t i = 0; i < plan.networkPorts.size(); ++i) {
            const std::string& name = plan.networkPorts[i];
            std::string err;
            const auto endpoint = net::parseEndpoint(name, err);
            if (!endpoint) {
                std::lock_guard lock(mu);  // the threads started report their problems too
                report.problems.push_back(err);
                continue;
            }
            start([&, i, endpoint = *endpoint] {
                const auto open = [&endpoint](const LineConfig& cfg,
                                              std::string& e) -> std::unique_ptr<Line> {
                    return TcpLine::open(endpoint, cfg, e);
                };
                scanPort(-static_cast<int>(i + 1), name, name, open, {plan.networkLine},
                         endpoint.transport == net::Transport::ModbusTcp, plan, mu, progress, found,
                         report, cancel, abandoned);
            });
        }
    } catch (...) {
        fail();
    }
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    std::stable_sort(report.modules.begin(), report.modules.end(),
                     [&plan](const FoundModule& a, const FoundModule& b) {
                         return scanRank(plan, a.port) < scanRank(plan, b.port);
                     });
    report.cancelled = isCancelled(cancel);
    return report;
}

}  // namespace tq
