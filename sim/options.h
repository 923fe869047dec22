#pragma once
// Command line of tq417-sim.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "net/endpoint.h"
#include "sim/module.h"
#include "sim/wire.h"

namespace tq::sim {

struct Options {
    std::string linkPath;    // --link: create a pty and put a symlink to its slave side here
    std::string devicePath;  // --device: serve an existing serial device instead
    // --tcp or --rtu-tcp: listen on the network instead, as a Modbus TCP gateway or a serial
    // device server with the module on its serial side.
    std::optional<net::Transport> network;
    net::ListenAddress listen;
    ModuleConfig module;
    std::optional<std::uint16_t> randomId;  // --id; without it the executable draws one
    int delayMs = 0;                        // turnaround before each reply
    WireOptions wire;  // --pace, --echo, --drop, --corrupt, --latency, --jitter, --stray, --noise
    std::optional<std::uint32_t> seed;  // --seed; without it the executable draws one
    bool verbose = false;
    bool help = false;
    bool version = false;
};

struct OptionError {
    std::string message;
};

std::variant<Options, OptionError> parseOptions(const std::vector<std::string>& args);

const char* usageText();

}  // namespace tq::sim
