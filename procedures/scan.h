#pragma once
// Every port's lines and stations asked for a module, each port in its own thread.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modbus/client.h"
#include "modbus/line.h"
#include "modbus/master.h"
#include "procedures/procedure_common.h"

namespace tq {

struct ScanPlan {
    std::vector<int> ports;  // port numbers of the sio port map
    // tcp://... and rtu+tcp://... ports, reported as port -1, -2, ... in their order here. Their
    // serial side keeps its own settings, which `networkLine` describes; through a Modbus TCP
    // gateway every unit identifier of the sweep is asked in turn.
    std::vector<std::string> networkPorts;
    // The ports in the order they were given, serial (their numbers) and network (-1, -2, ...)
    // alike: the report's order. Ports not in it follow, serial by number, then network.
    std::vector<int> order;
    LineConfig networkLine{};
    std::vector<int> bauds = moduleBaudRates();
    std::vector<LineParity> parities{LineParity::None};
    std::vector<int> stops{1};
    int firstStation = 1, lastStation = 247;  // the sweep, where station 0 gives a garbled answer
    MasterConfig master{};
    // Every frame of every port's master (--verbose); called from the ports' threads, one call
    // at a time.
    std::function<void(int port, FrameDirection, const Bytes&)> onFrame;
};

struct FoundModule {
    int port = 0;        // a number of the port map, or -1, -2, ... for ScanPlan::networkPorts
    std::string device;  // the device path, or the network port's name
    LineConfig line;
    int station = 0;
    std::optional<std::uint16_t> id;
    bool sharedStation = false;  // more than one module answered at this station
};

struct ScanProgress {
    int port = 0;
    LineConfig line;
    int station = 0;  // 0: the general address
};

// Where a port's modules stand in the report: before every port of a higher rank.
std::size_t scanRank(const ScanPlan& plan, int port);

struct ScanReport {
    std::vector<FoundModule> modules;   // by scanRank, then in the order found
    std::vector<std::string> problems;  // ports that did not open or were lost
    bool cancelled = false;
};

// Every port in its own thread. `progress` and `found` may be called from those threads, one
// call at a time.
ScanReport scan(const ScanPlan& plan, const std::function<void(const ScanProgress&)>& progress,
                const std::function<void(const FoundModule&)>& found,
                const std::atomic<bool>* cancel);

}  // namespace tq
