/*
 * Turns --port into an open master session. setUpMap() has to run first, because resolvePort()
 * looks up COM names and device paths in the map it installs. openSession() then takes either a
 * network endpoint or a resolved port number, fills in the session's configuration and opens it.
 * The session gets pointers to the run's two interrupt flags, so a signal that comes later can
 * still reach it.
 */
#include "cli/session.h"

#include <chrono>
#include <cstdio>

#include "cli/run.h"
#include "core/codec.h"
#include "formats/iso_time.h"
#include "net/endpoint.h"
#include "serial/sio.h"

namespace tq::cli {

void setUpMap(const Options& o, const std::map<int, std::string>& stored) {
    std::map<int, std::string> entries;
    sio_parseMapEntries(o.mapEntries, entries);  // checked with the options
    sio_setPortMap(sio_resolvePortMap(entries, stored));
}

std::optional<PortChoice> resolvePort(const std::string& p, std::string& error) {
    if (const PortName n = sio_parsePortName(p); n.named) {
        if (!n.error.empty()) {
            error = n.error;
            return std::nullopt;
        }
        const std::string name = "COM" + std::to_string(n.port);
        if (!sio_devicePath(n.port)) {
            error = name + " is not in the port map (see `tq417-cli ports`, or --map-port " + name +
                    "=DEVICE)";
            return std::nullopt;
        }
        return PortChoice{n.port, name};
    }
    // A path already in the map takes that entry's number but keeps the path as its name: with 3
    // mapped to /dev/ttyUSB0, that path gives number 3 and the name "/dev/ttyUSB0".
    for (const auto& [num, d] : sio_portMap())
        if (d == p) return PortChoice{num, p};
    // A device path outside the map gets a number of its own for this run, and is named by its
    // path in every message.
    return PortChoice{sio_addDevicePort(p), p};
}

std::function<void(FrameDirection, const Bytes&)> frameTrace(std::string prefix) {
    // The closure owns its prefix, so the function returned can outlive this call.
    return [prefix = std::move(prefix)](FrameDirection d, const Bytes& b) {
        const char* what = d == FrameDirection::Sent       ? "tx"
                           : d == FrameDirection::Received ? "rx"
                                                           : "rx dropped";
        std::fprintf(stderr, "%s %s%s %s\n", clockTime(std::chrono::system_clock::now()).c_str(),
                     prefix.c_str(), what, GetHEXString(b).c_str());
    };
}

int openSession(const Options& o, Session& s, LineConfig cfg) {
    std::string err;
    SessionConfig c;
    if (net::isNetworkPort(o.port)) {
        // Checked with the options; the settings describe the serial side behind it.
        c.endpoint = net::parseEndpoint(o.port, err);
        s.port = PortChoice{0, c.endpoint ? c.endpoint->text() : o.port};
    } else {
        const auto choice = resolvePort(o.port, err);
        if (!choice) {
            fail(err);
            return kExitPort;
        }
        s.port = *choice;
        c.port = choice->number;
    }
    c.line = cfg;
    c.station = o.station;
    c.master = o.master;
    c.keys = o.keys;
    c.cancel = &g_interrupted;
    c.abort = &g_aborted;
    if (o.verbose) c.onFrame = frameTrace("");
    // An endpoint that did not parse has left its message in err; skipping the open keeps that
    // message for fail() below.
    if (err.empty()) s.session = MasterSession::open(c, err);
    if (!s.session) {
        fail(err);
        return kExitPort;
    }
    // Borrowed from the session: client must not be used once s.session is reset or replaced.
    s.client = &s.session->client();
    // Without a device path for the number, --port as typed is kept.
    s.device = sio_devicePath(s.port.number).value_or(o.port);
    return kExitOk;
}

}  // namespace tq::cli
