// The one place where the serial layer says why a port did not open as asked: a diagnostic line,
// kept per port so the window can show it too.
#include <map>
#include <mutex>

#include "core/diagnostics.h"
#include "serial/sio.h"

namespace tq {
namespace {

// Remembers refusals in two ways under one mutex: the last line per port, for a window to show,
// and the last line per device, to keep repeated diagnostics quiet. sio_report fills both,
// sio_clearReport empties them, and the functions that gather lines for a window read through
// sio_lastReport. That call takes the lock itself and returns a copy, so it must not be made with
// the lock held. The remaining functions only turn codes and settings into text.
struct Reports {
    std::mutex mutex;
    std::map<int, std::string> lastByPort;
    // Last line said per device, so a scan that retries a refusing device says it once.
    std::map<std::string, std::string> saidByDevice;
};

Reports& reports() {
    static Reports r;
    return r;
}

}  // namespace

void sio_report(int port, const std::string& device, const std::string& line) {
    Reports& r = reports();
    std::lock_guard lock(r.mutex);
    // Stored before the repeat check, so the window gets its line even when the diagnostic is held
    // back.
    r.lastByPort[port] = line;
    // Only the latest line per device is compared: A, A, B, A is diagnosed as A, B, A.
    auto [it, fresh] = r.saidByDevice.try_emplace(device, line);
    if (!fresh && it->second == line) return;
    it->second = line;
    diagnose(line);
}

void sio_clearReport(int port, const std::string& device) {
    Reports& r = reports();
    std::lock_guard lock(r.mutex);
    r.lastByPort.erase(port);
    if (!device.empty()) r.saidByDevice.erase(device);
}

std::string sio_lastReport(int port) {
    Reports& r = reports();
    std::lock_guard lock(r.mutex);
    const auto it = r.lastByPort.find(port);
    return it == r.lastByPort.end() ? std::string() : it->second;
}

const char* sio_strerror(int result) {
    switch (result) {
        case SIO_OK:
            return "ok";
        case SIO_BADPORT:
            return "no such port, or the port is not open";
        case SIO_OPENFAIL:
            return "the device refused to open";
        case SIO_BADPARM:
            return "bad baud code or line mode";
        case SIO_WRITETIMEOUT:
            return "the write timed out";
        case SIO_HANGUP:
            return "the device went away";
        case SIO_SYSERR:
            return "system error";
        default:
            return result > 0 ? "ok" : "unknown serial error";
    }
}

std::string sio_lineText(int rate, int mode) {
    // Indexed by mode bits 3 to 5: 0x1B >> 3 is 3, "even". Even indexes have the lowest parity bit
    // clear and read "no".
    static const char* const kParity[] = {"no", "odd", "no", "even", "no", "mark", "no", "space"};
    return std::to_string(rate) + " bit/s, " + std::to_string(5 + (mode & 0x03)) + " data bits, " +
           kParity[(mode >> 3) & 0x07] + " parity, " +
           ((mode & kStop2) ? "2 stop bits" : "1 stop bit");
}

std::string sio_lineRefusalText(int port, const std::string& device, int rate, int mode,
                                const std::string& why) {
    return "tq417: cannot set " + sio_portLabel(port, device) + " to " + sio_lineText(rate, mode) +
           ": " + why;
}

std::vector<std::string> sio_probeRefusals() {
    std::vector<std::string> lines;
    // The map is ordered, so the lines come out by ascending port number.
    for (const auto& entry : sio_portMap()) {
        const int port = entry.first;
        if (port < 1 || port > kMaxPort) continue;
        std::string line = sio_lastReport(port);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

std::string sio_openReport(int port, bool opened) {
    std::string line = sio_lastReport(port);
    if (opened || !line.empty()) return line;
    // sio_open returns SIO_BADPORT for an unmapped port without reporting anything, so the text
    // for that case is made here.
    const auto device = sio_devicePath(port);
    if (!device)
        return "tq417: cannot open COM" + std::to_string(port) + ": no device is named for it";
    return "tq417: cannot open " + sio_portLabel(port, *device);
}

}  // namespace tq
