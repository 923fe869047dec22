/*
 * Takes the product text and serial number from the serial layer and finds the USB IDs by climbing
 * sysfs from the tty's device directory. Whatever is not found stays unset, so a caller may get a
 * partial description.
 */
#include "modbus/ports.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "serial/sio.h"

namespace tq {

namespace fs = std::filesystem;

namespace {
// A missing or unreadable file gives an empty string, which the climb takes as no ID at this
// level.
std::string firstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}
}  // namespace

PortDescription describePort(const std::string& device, const std::string& sysRoot) {
    PortDescription d;
    const std::string text = sio_describeDevice(device, sysRoot);
    if (!text.empty()) d.description = text;
    const std::string serial = sio_deviceSerialNumberOf(device, sysRoot);
    if (!serial.empty()) d.serial = serial;
    std::error_code ec;
    const fs::path real = fs::canonical(device, ec);
    const std::string name = (ec ? fs::path(device) : real).filename().string();
    // Resolved first because parent_path works on the text alone: unresolved, the climb would
    // follow the link's own path.
    fs::path dir = fs::canonical(fs::path(sysRoot) / name / "device", ec);
    if (ec) return d;
    // The USB device directory, a few levels above the tty's interface, has the IDs.
    for (int up = 0; up < 5 && !dir.empty() && dir != dir.root_path();
         ++up, dir = dir.parent_path()) {
        const std::string vid = firstLine(dir / "idVendor");
        const std::string pid = firstLine(dir / "idProduct");
        if (vid.empty() || pid.empty()) continue;
        d.vidPid = vid + ":" + pid;
        break;
    }
    return d;
}

}  // namespace tq
