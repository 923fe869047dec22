#pragma once
// The one assembly of a master session: the port of the port map at a line setting, the master
// over it, and the typed client with the module's keys, built from one configuration. The
// configuration starts from the settings store (read here, for the windows and tq417-cli alike);
// a command line or a window's fields then set what they name.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "device/device.h"
#include "master/client.h"
#include "master/line.h"
#include "master/master.h"
#include "master/rescue.h"
#include "master/settings_store.h"
#include "master/sio_line.h"
#include "net/endpoint.h"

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
StoredSessionSettings ReadSessionSettings(const SettingsStore& store);
// A whole number as the store holds it (blanks around allowed, any locale); nullopt otherwise.
std::optional<long> StoredWholeNumber(const std::optional<std::string>& text);

struct SessionConfig {
    int port = 0;                           // a number of the port map
    std::optional<net::Endpoint> endpoint;  // instead of the port: a line over the network
    LineConfig line;
    int station = 1;
    MasterConfig master;
    DeviceKeys keys;
    const std::atomic<bool>* cancel = nullptr;  // Ctrl-C, a window's stop button
    // A second Ctrl-C: the session lets go of the line without waiting for what it is owed.
    const std::atomic<bool>* abort = nullptr;
    std::function<void(FrameDirection, const Bytes&)> onFrame;  // --verbose
};

// A configuration from the stored settings, for the given port and line.
SessionConfig SessionFromSettings(const StoredSessionSettings& stored, int port = 0,
                                  LineConfig line = {}, int station = 1);

class MasterSession {
  public:
    // Opens the configuration's port (or connects to its endpoint) at its line; nullptr with
    // `error` (one line) when it cannot. What the last session on that port left (port_state.h)
    // is honoured: a reply it may still be owed is waited out before the first request.
    static std::unique_ptr<MasterSession> open(const SessionConfig& config, std::string& error,
                                               SioLine::OpenError* code = nullptr);
    // Over a line opened elsewhere (a scripted line in tests); `stateKey`: the port's name for
    // its state, none when empty.
    MasterSession(std::unique_ptr<Line> line, const SessionConfig& config,
                  std::string stateKey = {});
    // Waits out what the master is owed (Master::waitOutOwed); what it could not, and a module
    // slower than the timeout, is left in the port's state for the next session.
    ~MasterSession();
    MasterSession(const MasterSession&) = delete;
    MasterSession& operator=(const MasterSession&) = delete;

    const SessionConfig& config() const { return m_config; }
    Line& line() { return *m_line; }
    Master& master() { return *m_master; }
    Tq417Client& client() { return *m_client; }

  private:
    SessionConfig m_config;
    std::string m_stateKey;
    std::int64_t m_storedSeenUs = 0;
    std::unique_ptr<Line> m_line;
    std::unique_ptr<Master> m_master;
    std::unique_ptr<Tq417Client> m_client;
};

// The rescue on a session's line, with its keys, echo, latency, cancel flag and frame trace.
RescueResult Rescue(MasterSession& session, int withinS,
                    const std::function<void(int round)>& onRound = {},
                    const std::function<void(const LineConfig&)>& onRefused = {});

}  // namespace tq
