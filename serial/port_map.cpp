// Port numbers to devices: an explicit map (command line or settings), else the system's serial
// devices (port_map_linux.cpp, port_map_win32.cpp).
#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include "serial/sio.h"

namespace tq {

namespace {

struct MapState {
    std::mutex mutex;
    std::optional<std::map<int, std::string>> map;  // nullopt: not built yet
    std::set<int> byPath;                           // ports added by their device path
};

MapState& state() {
    static MapState s;
    return s;
}

}  // namespace

PortName sio_parsePortName(std::string_view text) {
    PortName n;
    const auto upper = [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    if (text.size() < 4 || upper(text[0]) != 'C' || upper(text[1]) != 'O' || upper(text[2]) != 'M')
        return n;
    const std::string_view digits = text.substr(3);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return n;
    n.named = true;
    // Saturated, so a long run of digits is out of range rather than wrapped into it.
    long value = 0;
    for (const char c : digits) value = std::min<long>(value * 10 + (c - '0'), kMaxPort + 1);
    if (value < 1 || value > kMaxPort)
        n.error = "port number must be 1.." + std::to_string(kMaxPort) + ", got \"" +
                  std::string(text) + "\"";
    else n.port = static_cast<int>(value);
    return n;
}

MapEntry sio_parseMapEntry(std::string_view entry) {
    MapEntry e;
    const auto eq = entry.find('=');
    const PortName name =
        sio_parsePortName(eq == std::string_view::npos ? std::string_view{} : entry.substr(0, eq));
    if (!name.named) {
        e.error = "expects COMn=DEVICE, got \"" + std::string(entry) + "\"";
    } else if (!name.error.empty()) {
        e.error = name.error;
    } else if (eq + 1 == entry.size()) {
        e.error = "no device given for " + std::string(entry.substr(0, eq));
    } else {
        e.port = name.port;
        e.device = std::string(entry.substr(eq + 1));
    }
    return e;
}

std::string sio_parseMapEntries(const std::vector<std::string>& entries,
                                std::map<int, std::string>& map) {
    map.clear();
    for (const std::string& entry : entries) {
        MapEntry e = sio_parseMapEntry(entry);
        if (!e.error.empty()) return e.error;
        if (!map.emplace(e.port, std::move(e.device)).second)
            return "COM" + std::to_string(e.port) + " is mapped twice";
    }
    return {};
}

void sio_setPortMap(std::map<int, std::string> devices) {
    std::lock_guard lock(state().mutex);
    state().map = std::move(devices);
    state().byPath.clear();
}

void sio_resetPortMap() {
    std::lock_guard lock(state().mutex);
    state().map.reset();
    state().byPath.clear();
}

int sio_addDevicePort(const std::string& device) {
    sio_portMap();  // built, so the new number does not shadow a system port
    std::lock_guard lock(state().mutex);
    auto& map = *state().map;
    for (const auto& [n, d] : map)
        if (d == device) return n;
    int free = 1;
    while (map.count(free)) ++free;
    map[free] = device;
    state().byPath.insert(free);
    return free;
}

std::string sio_portLabel(int port, const std::string& device) {
    {
        std::lock_guard lock(state().mutex);
        if (state().byPath.count(port)) return device;
    }
    return "COM" + std::to_string(port) + " (" + device + ")";
}

std::map<int, std::string> sio_resolvePortMap(const std::map<int, std::string>& commandLine,
                                              const std::map<int, std::string>& settings,
                                              const std::string& devRoot,
                                              const std::string& sysRoot) {
    if (!commandLine.empty()) return commandLine;
    if (!settings.empty()) return settings;
    return sio_systemPortMap(devRoot, sysRoot);
}

std::map<int, std::string> sio_portMap() {
    std::lock_guard lock(state().mutex);
    // Built once: numbering must not shift under an open port when an adapter comes or goes.
    if (!state().map) state().map = sio_systemPortMap();
    return *state().map;
}

std::optional<std::string> sio_devicePath(int port) {
    const auto map = sio_portMap();
    const auto it = map.find(port);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::string sio_windowsSerialNumber(const std::string& instanceId) {
    std::string upper = instanceId;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.rfind("USB\\", 0) == 0) {
        // USB\VID_0403&PID_6001\A50285BI; an '&' in the last part means Windows made it up
        // because the adapter has no serial number.
        const auto last = instanceId.rfind('\\');
        if (last == std::string::npos || last <= 4) return {};
        const std::string tail = instanceId.substr(last + 1);
        return tail.find('&') == std::string::npos ? tail : std::string();
    }
    // FTDIBUS\VID_0403+PID_6001+A50285BIA\0000: the serial follows the product id.
    const auto pid = upper.find("+PID_");
    if (pid == std::string::npos) return {};
    const auto from = pid + 9;
    if (from >= instanceId.size() || instanceId[from] != '+') return {};
    const auto end = instanceId.find('\\', from);
    return instanceId.substr(from + 1, end == std::string::npos ? end : end - from - 1);
}

std::string sio_describeWindowsDevice(const std::string& friendlyName,
                                      const std::string& instanceId) {
    std::string upper = instanceId;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto hex4 = [&](const char* tag) -> std::string {
        const auto at = upper.find(tag);
        if (at == std::string::npos) return {};
        const std::string v = upper.substr(at + 4, 4);
        const bool ok = v.size() == 4 && std::all_of(v.begin(), v.end(), [](unsigned char c) {
                            return std::isxdigit(c);
                        });
        return ok ? v : std::string();
    };
    const std::string vid = hex4("VID_"), pid = hex4("PID_");
    std::string text = friendlyName;
    if (!vid.empty() && !pid.empty()) text += (text.empty() ? "" : ", ") + vid + ":" + pid;
    return text;
}

std::string sio_deviceSerialNumber(int port) {
    const auto dev = sio_devicePath(port);
    return dev ? sio_deviceSerialNumberOf(*dev) : std::string();
}

std::string sio_deviceDescription(int port) {
    const auto dev = sio_devicePath(port);
    return dev ? sio_describeDevice(*dev) : std::string();
}

}  // namespace tq
