#pragma once
// What a master session takes from the settings store: the port map, the adapter, the master's
// times and the module's keys. The windows and tq417-cli read them the same way.
#include <map>
#include <optional>
#include <string>

#include "device/device.h"
#include "modbus/master.h"
#include "modbus/session.h"
#include "settings/settings_store.h"

namespace tq {

// Where the settings store keeps what a master session takes from it.
inline constexpr const char* kPortsSection = "Ports";                // COM1..COM100 = device
inline constexpr const char* kMasterSection = "Config";              // beside the main window's
inline constexpr const char* kAdapterLatencyKey = "AdapterLatency";  // ms, 0..1000
inline constexpr const char* kAdapterEchoKey = "AdapterEcho";        // true/false, 1/0
inline constexpr const char* kMasterTimeoutKey = "MasterTimeout";    // ms, 1..60000
inline constexpr const char* kMasterRetriesKey = "MasterRetries";    // 0..100

// What the settings store says about master sessions; anything absent or out of range keeps its
// default.
struct StoredSessionSettings {
    std::map<int, std::string> ports;  // the whole port map when any entry is there
    MasterConfig master;
    DeviceKeys keys;
};
StoredSessionSettings readSessionSettings(const SettingsStore& store);
// A whole number as the store holds it (blanks around allowed, any locale); nullopt otherwise.
std::optional<long> storedWholeNumber(const std::optional<std::string>& text);

// A session's configuration from the stored settings, for the given port and line.
SessionConfig sessionFromSettings(const StoredSessionSettings& stored, int port = 0,
                                  LineConfig line = {}, int station = 1);

}  // namespace tq
