#pragma once
// The comm reset sent at every setting until a module confirms it, then found at 9600 8N1
// station 1.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modbus/client.h"
#include "modbus/line.h"
#include "modbus/master.h"
#include "modbus/session.h"

namespace tq {

struct RescueResult {
    bool echoed = false;     // a module confirmed the comm reset
    bool confirmed = false;  // and then answered at 9600 8N1 station 1
    // The setting the module held, when its confirmation can only have answered one slot. Behind
    // an adapter's latency, or from a module slow to turn round, it may answer any of several
    // slots: those are in heardAtOneOf and heardAt is empty.
    std::optional<LineConfig> heardAt;
    std::vector<LineConfig> heardAtOneOf;
    int rounds = 0;
    bool cancelled = false;
    bool lost = false;  // the port went away, or refused the home setting
    std::string error;
};
// The settings one round of the rescue tries, in order.
std::vector<LineConfig> rescueSettings();
// How long one round takes on a real line (the time each setting waits, summed).
std::int64_t rescueRoundUs();
// `echo`: a two-wire adapter hears the request itself, which for the reset looks just like the
// module's confirmation. `onRefused`: a module answers at this setting but refused the reset,
// its power-up window shut; it is asked again often, so powered up again now it is caught.
RescueResult rescue(Line& line, const DeviceKeys& keys, int withinS,
                    const std::function<void(int round)>& onRound, const std::atomic<bool>* cancel,
                    bool echo = false,
                    const std::function<void(FrameDirection, const Bytes&)>& onFrame = {},
                    int latencyMs = kDefaultLatencyMs,
                    const std::function<void(const LineConfig&)>& onRefused = {});

// The rescue on a session's line, with its keys, echo, latency, cancel flag and frame trace.
RescueResult rescue(MasterSession& session, int withinS,
                    const std::function<void(int round)>& onRound = {},
                    const std::function<void(const LineConfig&)>& onRefused = {});

}  // namespace tq
