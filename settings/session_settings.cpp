#include "settings/session_settings.h"

#include <charconv>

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
    const auto v = storedWholeNumber(text);
    return v && *v >= lo && *v <= hi ? static_cast<int>(*v) : fallback;
}

}  // namespace

std::optional<long> storedWholeNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view t = trimmed(*text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

StoredSessionSettings readSessionSettings(const SettingsStore& store) {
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
        return v ? parseKeySetting(*v) : std::nullopt;
    };
    if (const auto k = key(kRestartKeyName)) s.keys.restartKey = *k;
    if (const auto k = key(kResetKeyName)) s.keys.resetKey = *k;
    return s;
}

SessionConfig sessionFromSettings(const StoredSessionSettings& stored, int port, LineConfig line,
                                  int station) {
    SessionConfig c;
    c.port = port;
    c.line = line;
    c.station = station;
    c.master = stored.master;
    c.keys = stored.keys;
    return c;
}

}  // namespace tq
