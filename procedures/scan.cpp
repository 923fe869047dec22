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

// One port's sweep: `settings` in turn (a network port has its one), the general address first
// where a module answers it, each station of the plan where several do or where a gateway sits
// in front (`askEachUnit`). It ends early once `abandoned` rises: another port's sweep failed.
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
    std::unique_ptr<Line> line;
    std::vector<FoundModule> mine;
    for (const LineConfig& cfg : settings) {
        if (stopped()) goto done;
        std::string err;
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
        Tq417Client c(m, 0);
        auto report1 = [&](int station) {
            if (!progress) return;
            std::lock_guard lock(mu);
            progress(ScanProgress{port, cfg, station});
        };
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
            if (r.outcome != Outcome::Timeout && r.outcome != Outcome::NeverQuiet) {
                mc.lateMs = plan.master.lateMs;
                m.setConfig(mc);
            }
            if (r.ok()) {
                FoundModule f{port, device, cfg, st, std::nullopt, false};
                c.setStation(static_cast<std::uint8_t>(st));
                std::uint16_t id = 0;
                if (st >= 1 && st <= 247 && c.readRandomId(id).ok()) f.id = id;
                add(std::move(f));
                continue;
            }
            if (!garbled(r.outcome)) continue;
        }
        // More than one module answered the general address, or a gateway forwards each unit
        // identifier to its own station: ask each station.
        for (int s = plan.firstStation; s <= plan.lastStation; ++s) {
            if (stopped()) goto done;
            report1(s);
            c.setStation(static_cast<std::uint8_t>(s));
            r = c.readStation(st);
            if (r.ok()) {
                FoundModule f{port, device, cfg, s, std::nullopt, false};
                std::uint16_t id = 0;
                if (c.readRandomId(id).ok()) f.id = id;
                add(std::move(f));
            } else if (garbled(r.outcome) && !askEachUnit) {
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

ScanReport Scan(const ScanPlan& plan, const std::function<void(const ScanProgress&)>& progress,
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
            const auto endpoint = net::ParseEndpoint(name, err);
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
    // Serial ports by number, then the network ports in their order.
    std::stable_sort(report.modules.begin(), report.modules.end(),
                     [](const FoundModule& a, const FoundModule& b) {
                         const auto key = [](int p) { return p > 0 ? p : 1000000 - p; };
                         return key(a.port) < key(b.port);
                     });
    report.cancelled = isCancelled(cancel);
    return report;
}

}  // namespace tq
