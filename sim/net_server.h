#pragma once
// The virtual module on the network: as a Modbus TCP gateway with the module on its serial side
// (--tcp), or as a serial device server that carries the RTU bytes over a socket (--rtu-tcp).
#include <cstdint>
#include <functional>
#include <string>

#include "net/endpoint.h"
#include "sim/wire.h"

namespace tq::sim {

struct NetServe {
    net::Transport transport = net::Transport::ModbusTcp;
    net::ListenAddress listen;
    // Modbus TCP: each reply lost, or sent with another transaction identifier, with these
    // probabilities (the wire's own are off there: TCP does not damage bytes).
    double dropP = 0.0;
    double corruptP = 0.0;
    std::uint32_t seed = 0;
};

// Serves `wire` until a byte arrives on `signalFd` (SIGUSR1 power-cycles, anything else ends);
// prints "ready tcp://ADDR:PORT" once listening. Returns the exit status.
int serveNetwork(const NetServe& options, Wire& wire, int signalFd,
                 const std::function<std::uint32_t()>& nowUs,
                 const std::function<void(const std::string&)>& log);

}  // namespace tq::sim
