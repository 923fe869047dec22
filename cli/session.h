#pragma once
// The port of a run: --port resolved through the port map, and the master session on it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"
#include "modbus/client.h"
#include "modbus/session.h"
#include "runs/run.h"

namespace tq::cli {

// The port map of this run, and the number and name of --port in it.
struct PortChoice {
    int number = 0;
    std::string name;
};

void setUpMap(const Options& o, const std::map<int, std::string>& stored);
// A COMn through the map, or a device path (which gets a number of its own for the run).
std::optional<PortChoice> resolvePort(const std::string& p, std::string& error);
// --verbose: one stderr line per frame sent, read, or dropped by a drain.
std::function<void(FrameDirection, const Bytes&)> frameTrace(std::string prefix);

struct Session {
    std::unique_ptr<MasterSession> session;
    Tq417Client* client = nullptr;
    PortChoice port;
    std::string device;     // what the port opened: the device behind a COMn, or --port itself
    Run* record = nullptr;  // the run's record, when the command is recorded
};

// Opens --port at `cfg`; kExitOk, or the failure said and its exit code.
int openSession(const Options& o, Session& s, LineConfig cfg);

}  // namespace tq::cli
