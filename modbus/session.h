#pragma once
// The one assembly of a master session: the port of the port map at a line setting, the master
// over it, and the typed client with the module's keys, built from one configuration. The
// configuration starts from the settings store (settings/session_settings.h, for the windows and
// tq417-cli alike); a command line or a window's fields then set what they name.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/device.h"
#include "modbus/client.h"
#include "modbus/line.h"
#include "modbus/master.h"
#include "modbus/sio_line.h"
#include "net/endpoint.h"

namespace tq {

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

}  // namespace tq
