#pragma once
// What a master session leaves on a port for the next one, in this program or another: the replies
// it was still owed when it let go of the line (their requests, and until when each may come),
// and how slow the module has been seen to answer. One small file a port in the user's runtime
// folder, read as a session opens and written only when there is something to say, never per
// request.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "modbus/master.h"

namespace tq {

// Times on the serial line's clock: steady, the same in every process.
struct PortState {
    std::vector<OwedReply> owed;
    std::int64_t seenDelayUs = 0;
};

// TQ417_STATE_DIR, else $XDG_RUNTIME_DIR/tq417, else tq417-<uid> (tq417 on Windows) in the temp
// folder.
std::filesystem::path portStateDir();
// The state `port` (a device path, an rtu+tcp:// name) was left in; nullopt when none, or one from
// before the machine started or older than ten minutes.
std::optional<PortState> readPortState(const std::string& port, std::int64_t nowUs);
// False when the file cannot be written (the next session then knows nothing of it).
bool writePortState(const std::string& port, const PortState& state, std::int64_t nowUs);

}  // namespace tq
