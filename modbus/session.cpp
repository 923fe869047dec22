#include "modbus/session.h"

#include <filesystem>

#include "modbus/port_state.h"
#include "modbus/tcp_line.h"
#include "serial/sio.h"

namespace tq {

namespace {

// The port's one name for its state, however it was named (COM3, a path, a link to the device).
std::string stateKey(const SessionConfig& config, const Line& line) {
    if (line.traits().matched) return {};  // nothing stale can arrive there
    if (config.endpoint) return config.endpoint->text();
    const auto device = sio_devicePath(config.port);
    if (!device) return {};
#ifdef _WIN32
    return *device;
#else
    std::error_code ec;
    const auto real = std::filesystem::weakly_canonical(*device, ec);
    return ec ? *device : real.string();
#endif
}

}  // namespace

std::unique_ptr<MasterSession> MasterSession::open(const SessionConfig& config, std::string& error,
                                                   SioLine::OpenError* code) {
    std::unique_ptr<Line> line;
    if (config.endpoint) line = TcpLine::open(*config.endpoint, config.line, error);
    else line = SioLine::open(config.port, config.line, error, code);
    if (!line) return nullptr;
    std::string key = config.master.drain ? stateKey(config, *line) : std::string();
    return std::make_unique<MasterSession>(std::move(line), config, std::move(key));
}

MasterSession::MasterSession(std::unique_ptr<Line> line, const SessionConfig& config,
                             std::string stateKey)
    : m_config(config),
      m_stateKey(std::move(stateKey)),
      m_line(std::move(line)),
      m_master(std::make_unique<Master>(*m_line, config.master)),
      m_client(std::make_unique<Tq417Client>(*m_master, static_cast<std::uint8_t>(config.station),
                                             config.keys)) {
    m_master->setCancelFlag(config.cancel);
    m_master->setAbortFlag(config.abort);
    m_master->onFrame = config.onFrame;
    if (m_stateKey.empty()) return;
    if (const auto left = readPortState(m_stateKey, m_line->nowUs())) {
        m_storedSeenUs = left->seenDelayUs;
        m_master->honour(left->owed, left->seenDelayUs);
    }
}

// The master waits out what it may still be owed while its line is open.
MasterSession::~MasterSession() {
    m_client.reset();
    if (!m_stateKey.empty()) {
        m_master->waitOutOwed();
        const PortState left{m_master->stillOwed(), m_master->seenDelayUs()};
        // Only a module slower than the timeout changes what the next session waits.
        const bool slower = left.seenDelayUs > m_storedSeenUs &&
                            left.seenDelayUs > std::int64_t{m_master->config().timeoutMs} * 1000;
        if (!left.owed.empty() || slower) writePortState(m_stateKey, left, m_line->nowUs());
    }
    m_master.reset();
}

}  // namespace tq
