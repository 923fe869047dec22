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
#include "procedures/scan.h"
#include "serial/sio.h"

namespace tq::cli {

namespace {

using Taken = std::optional<UsageError>;

// Each entry is checked here, but the list is stored as typed; runScan splits it again and
// resolves the names when the scan starts.
Taken takePorts(Options& o, const Given& g) {
    if (g.value.empty()) return g.wrong("needs a list of ports or all");
    for (const auto& p : splitList(g.value))
        if (auto e = checkPortName(g, p)) return e;
    o.scanPorts = g.value;
    return std::nullopt;
}

Taken takeBauds(Options& o, const Given& g) {
    if (g.value == "all") return std::nullopt;
    // The list is emptied first, so the rates named here replace those already in the options and
    // are not added to them.
    o.scanBauds.clear();
    for (const auto& p : splitList(g.value)) {
        const auto n = parseCount(p, 1, 1000000);
        // The value is read only once parseCount has succeeded, and its upper limit of 1000000
        // keeps the later cast to int in range.
        if (!n || !isModuleBaudRate(*n))
            return g.wrong(json::quote(p) + " is not a rate of the module");
        o.scanBauds.push_back(static_cast<int>(*n));
    }
    return std::nullopt;
}

Taken takeParities(Options& o, const Given& g) {
    o.scanParities.clear();
    if (g.value == "all") {
        o.scanParities = {LineParity::None, LineParity::Odd, LineParity::Even};
        return std::nullopt;
    }
    for (const auto& p : splitList(g.value)) {
        // Only a parity that parseParity accepted reaches the list; one bad entry refuses the
        // whole option.
        LineParity parity{};
        if (!parseParity(p, parity)) return g.wrong(json::quote(p) + " is not none, odd or even");
        o.scanParities.push_back(parity);
    }
    return std::nullopt;
}

Taken takeStops(Options& o, const Given& g) {
    o.scanStops.clear();
    if (g.value == "all") {
        o.scanStops = {1, 2};
        return std::nullopt;
    }
    for (const auto& p : splitList(g.value)) {
        const auto n = parseCount(p, 1, 2);
        if (!n) return g.wrong(json::quote(p) + " is not 1 or 2");
        o.scanStops.push_back(static_cast<int>(*n));
    }
    return std::nullopt;
}

// A-B, A..B or one station.
Taken takeStations(Options& o, const Given& g) {
    // The two dots are looked for first and the hyphen only without them. "5..20" splits at index
    // 1 and skips 2 characters, "5-20" skips 1, and both give 5 and 20. In "7" neither is found,
    // so substr takes the whole text and the upper end copies the lower.
    const std::string& v = g.value;
    auto dash = v.find("..");
    std::size_t skip = 2;
    if (dash == std::string::npos) {
        dash = v.find('-');
        skip = 1;
    }
    const auto lo = parseCount(v.substr(0, dash), 1, 247);
    const auto hi = dash == std::string::npos ? lo : parseCount(v.substr(dash + skip), 1, 247);
    // Both ends must have parsed before they are compared. Equal ends pass as a range of one
    // station; "20-5" is refused.
    if (!lo || !hi || *lo > *hi) return g.wrong("must be a range A-B within 1..247");
    o.firstStation = static_cast<int>(*lo);
    o.lastStation = static_cast<int>(*hi);
    return std::nullopt;
}

constexpr ValuedOption kOptions[] = {{"--ports", takePorts},
                                     {"--bauds", takeBauds},
                                     {"--parities", takeParities},
                                     {"--stops", takeStops},
                                     {"--stations", takeStations}};

}  // namespace

std::span<const ValuedOption> scanOptions() { return kOptions; }

int runScan(const Invocation& in) {
    const Options& o = in.o;
    ScanPlan plan;
    plan.bauds = o.scanBauds;
    plan.parities = o.scanParities;
    plan.stops = o.scanStops;
    plan.firstStation = o.firstStation;
    plan.lastStation = o.lastStation;
    plan.master = o.master;
    // Maps the port keys used in the plan, the progress and the report to the names shown to the
    // user. A network port has no number and gets a negative key below.
    std::map<int, std::string> names;
    // The map is captured by reference because it is still empty here; the names are looked up
    // when a frame arrives, so it must outlive the scan.
    if (o.verbose)
        plan.onFrame = [&names](int port, FrameDirection d, const Bytes& b) {
            frameTrace(names[port] + " ")(d, b);
        };
    // `--port P scan` scans that port; --ports says which when there are several.
    std::optional<std::string> ports = o.scanPorts;
    // An explicit --ports wins over --port, and with neither the scan takes every port that
    // sio_portMap lists.
    if (!ports && !o.port.empty()) ports = o.port;
    if (!ports || *ports == "all") {
        for (const auto& [n, dev] : sio_portMap()) {
            plan.ports.push_back(n);
            plan.order.push_back(n);
            names[n] = "COM" + std::to_string(n);
        }
    } else {
        const std::string rest = *ports;
        std::size_t start = 0;
        // Walks the comma-separated list, and each pass either adds one port or returns. "3,,5"
        // yields an empty entry and so does the trailing comma in "3,", since substr may start at
        // the very end of the text; both are usage errors.
        for (;;) {
            const auto at = rest.find(',', start);
            const std::string p =
                rest.substr(start, at == std::string::npos ? std::string::npos : at - start);
            std::string err;
            if (p.empty()) return (fail("--ports: empty entry"), kExitUsage);
            if (net::isNetworkPort(p)) {
                plan.networkPorts.push_back(p);
                // The size is read after the push, so the first network port gets -1 and the
                // second -2. The order list thus holds both kinds in the sequence typed, with the
                // sign telling them apart.
                plan.order.push_back(-static_cast<int>(plan.networkPorts.size()));
                names[plan.order.back()] = p;
                if (at == std::string::npos) break;
                start = at + 1;
                continue;
            }
            const auto choice = resolvePort(p, err);
            if (!choice) return (fail(err), kExitPort);
            plan.ports.push_back(choice->number);
            plan.order.push_back(choice->number);
            names[choice->number] = choice->name;
            if (at == std::string::npos) break;
            start = at + 1;
        }
    }
    // Only the branch for all ports can get here with nothing, as the list branch adds a port or
    // returns.
    if (plan.ports.empty() && plan.networkPorts.empty())
        return (fail("scan: no ports to scan"), kExitPort);
    // A network port's serial side is where --baud, --parity and --stop say.
    plan.networkLine = o.line;
    const bool tty = isatty(2);
    const ScanReport rep = scan(
        plan,
        [&](const ScanProgress& p) {
            if (tty)
                std::fprintf(stderr, "\r\033[Kscanning %s at %s station %d", names[p.port].c_str(),
                             describe(p.line).c_str(), p.station);
        },
        nullptr, &g_interrupted);
    // Wipes the last progress text so that the warnings and results start on a clean line.
    if (tty) std::fprintf(stderr, "\r\033[K");
    // A port with a problem is only warned about; modules found on the others are still listed.
    for (const auto& p : rep.problems) warn(p);
    if (o.format == Format::Json) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& m : rep.modules) {
            // Stays null when the module gave no id, so the key is present in each JSON object.
            // CSV leaves that field empty and the text form shows a question mark.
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
        outJson(out);
    } else if (o.format == Format::Csv) {
        outf("port,device,baud,parity,stop,station,id,shared_station\n");
        for (const auto& m : rep.modules)
            outf("%s,%s,%d,%s,%d,%d,%s,%s\n", names[m.port].c_str(), m.device.c_str(), m.line.baud,
                 parityName(m.line.parity), m.line.stopBits, m.station,
                 m.id ? std::to_string(*m.id).c_str() : "", m.sharedStation ? "yes" : "no");
    } else {
        // The device is added only where it differs from the port's name. The temporary strings
        // behind the c_str calls live until the outf call ends, so they must stay inside its
        // argument list.
        for (const auto& m : rep.modules)
            outf("%s%s %s station %d id %s%s\n", names[m.port].c_str(),
                 m.device == names[m.port] ? "" : (" " + m.device).c_str(),
                 describe(m.line).c_str(), m.station, m.id ? std::to_string(*m.id).c_str() : "?",
                 m.sharedStation ? "  (more than one module answers at this station)" : "");
    }
    // Flushed so that the results are out before the closing message goes to stderr.
    std::fflush(stdout);
    // Checked after printing, so an interrupted scan still shows the modules it had found.
    if (rep.cancelled) return (fail("interrupted"), kExitInterrupted);
    if (rep.modules.empty()) {
        fail("scan: no module found");
        // The port is blamed only if there are as many problems as ports: 3 problems on 3 ports
        // give kExitPort, 2 on 3 give kExitNoReply.
        return rep.problems.size() == plan.ports.size() + plan.networkPorts.size() ? kExitPort
                                                                                   : kExitNoReply;
    }
    return kExitOk;
}

}  // namespace tq::cli
