#include "master/session.h"

#include <charconv>
#include <filesystem>

#include "master/port_state.h"
#include "master/tcp_line.h"
#include "serial/sio.h"

namespace tq {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<bool> storedFlag(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view t = trimmed(*text);
    if (t == "true" || t == "1") return true;
    if (t == "false" || t == "0") return false;
    return std::nullopt;
}

int inRange(const std::optional<std::string>& text, long lo, long hi, int fallback) {
    const auto v = StoredWholeNumber(text);
    return v && *v >= lo && *v <= hi ? static_cast<int>(*v) : fallback;
}

}  // namespace

std::optional<long> StoredWholeNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view t = trimmed(*text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

StoredSessionSettings ReadSessionSettings(const SettingsStore& store) {
    StoredSessionSettings s;
    for (int n = 1; n <= kMaxPort; ++n) {
        const auto dev = store.value(kPortsSection, "COM" + std::to_string(n));
        if (dev && !trimmed(*dev).empty()) s.ports[n] = std::string(trimmed(*dev));
    }
    const auto config = [&](const char* key) { return store.value(kMasterSection, key); };
    MasterConfig& m = s.master;
    m.latencyMs = inRange(config(kAdapterLatencyKey), 0, 1000, m.latencyMs);
    m.timeoutMs = inRange(config(kMasterTimeoutKey), 1, 60000, m.timeoutMs);
    m.retries = inRange(config(kMasterRetriesKey), 0, 100, m.retries);
    m.echo = storedFlag(config(kAdapterEchoKey)).value_or(m.echo);
    const auto key = [&](std::string_view name) -> std::optional<std::uint16_t> {
        const auto v = store.value(kKeySection, name);
        return v ? ParseKeySetting(*v) : std::nullopt;
    };
    if (const auto k = key(kRestartKeyName)) s.keys.restartKey = *k;
    if (const auto k = key(kResetKeyName)) s.keys.resetKey = *k;
    return s;
}

SessionConfig SessionFromSettings(const StoredSessionSettings& stored, int port, LineConfig line,
                                  int station) {
    SessionConfig c;
    c.port = port;
    c.line = line;
    c.station = station;
    c.master = stored.master;
    c.keys = stored.keys;
    return c;
}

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
    if (const auto left = ReadPortState(m_stateKey, m_line->nowUs())) {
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
        if (!left.owed.empty() || slower) WritePortState(m_stateKey, left, m_line->nowUs());
    }
    m_master.reset();
}

RescueResult Rescue(MasterSession& session, int withinS,
                    const std::function<void(int round)>& onRound,
                    const std::function<void(const LineConfig&)>& onRefused) {
    const SessionConfig& c = session.config();
    return Rescue(session.line(), c.keys, withinS, onRound, c.cancel, c.master.echo, c.onFrame,
                  c.master.latencyMs, onRefused);
}

}  // namespace tq
