// scan: every port, rate, parity, stop bits and station asked for.
#include "cli/commands.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <map>

#include "cli/output.h"
#include "cli/run.h"
#include "formats/json.h"
#include "net/endpoint.h"
#include "serial/sio.h"

namespace tq::cli {

int RunScan(const Options& o) {
    ScanPlan plan;
    plan.bauds = o.scanBauds;
    plan.parities = o.scanParities;
    plan.stops = o.scanStops;
    plan.firstStation = o.firstStation;
    plan.lastStation = o.lastStation;
    plan.master = o.master;
    std::map<int, std::string> names;
    if (o.verbose)
        plan.onFrame = [&names](int port, FrameDirection d, const Bytes& b) {
            FrameTrace(names[port] + " ")(d, b);
        };
    // `--port P scan` scans that port; --ports says which when there are several.
    std::optional<std::string> ports = o.scanPorts;
    if (!ports && !o.port.empty()) ports = o.port;
    if (!ports || *ports == "all") {
        for (const auto& [n, dev] : sio_portMap()) {
            plan.ports.push_back(n);
            names[n] = "COM" + std::to_string(n);
        }
    } else {
        const std::string rest = *ports;
        std::size_t start = 0;
        for (;;) {
            const auto at = rest.find(',', start);
            const std::string p =
                rest.substr(start, at == std::string::npos ? std::string::npos : at - start);
            std::string err;
            if (p.empty()) return (Fail("--ports: empty entry"), kExitUsage);
            if (net::IsNetworkPort(p)) {
                plan.networkPorts.push_back(p);
                names[-static_cast<int>(plan.networkPorts.size())] = p;
                if (at == std::string::npos) break;
                start = at + 1;
                continue;
            }
            const auto choice = ResolvePort(p, err);
            if (!choice) return (Fail(err), kExitPort);
            plan.ports.push_back(choice->number);
            names[choice->number] = choice->name;
            if (at == std::string::npos) break;
            start = at + 1;
        }
    }
    if (plan.ports.empty() && plan.networkPorts.empty())
        return (Fail("scan: no ports to scan"), kExitPort);
    // A network port's serial side is where --baud, --parity and --stop say.
    plan.networkLine = o.line;
    const bool tty = isatty(2);
    const ScanReport rep = Scan(
        plan,
        [&](const ScanProgress& p) {
            if (tty)
                std::fprintf(stderr, "\r\033[Kscanning %s at %s station %d", names[p.port].c_str(),
                             describe(p.line).c_str(), p.station);
        },
        nullptr, &g_interrupted);
    if (tty) std::fprintf(stderr, "\r\033[K");
    for (const auto& p : rep.problems) Warn(p);
    if (o.format == Format::Json) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& m : rep.modules) {
            nlohmann::ordered_json id = nullptr;
            if (m.id) id = *m.id;
            out.push_back({{"port", names[m.port]},
                           {"device", m.device},
                           {"baud", m.line.baud},
                           {"parity", parityName(m.line.parity)},
                           {"stop", m.line.stopBits},
                           {"station", m.station},
                           {"id", id},
                           {"shared_station", m.sharedStation}});
        }
        OutJson(out);
    } else if (o.format == Format::Csv) {
        Outf("port,device,baud,parity,stop,station,id,shared_station\n");
        for (const auto& m : rep.modules)
            Outf("%s,%s,%d,%s,%d,%d,%s,%s\n", names[m.port].c_str(), m.device.c_str(), m.line.baud,
                 parityName(m.line.parity), m.line.stopBits, m.station,
                 m.id ? std::to_string(*m.id).c_str() : "", m.sharedStation ? "yes" : "no");
    } else {
        for (const auto& m : rep.modules)
            Outf("%s%s %s station %d id %s%s\n", names[m.port].c_str(),
                 m.device == names[m.port] ? "" : (" " + m.device).c_str(),
                 describe(m.line).c_str(), m.station, m.id ? std::to_string(*m.id).c_str() : "?",
                 m.sharedStation ? "  (more than one module answers at this station)" : "");
    }
    std::fflush(stdout);
    if (rep.cancelled) return (Fail("interrupted"), kExitInterrupted);
    if (rep.modules.empty()) {
        Fail("scan: no module found");
        return rep.problems.size() == plan.ports.size() + plan.networkPorts.size() ? kExitPort
                                                                                   : kExitNoReply;
    }
    return kExitOk;
}

}  // namespace tq::cli
