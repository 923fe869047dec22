// The system's serial devices on Linux: USB adapters first, then on-board UARTs, from /dev and
// sysfs.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "serial/sio.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// "ttyUSB10" -> ("ttyUSB", 10); names without a number sort before numbered ones.
struct TtyName {
    std::string prefix;
    long number;
    std::string name;
};

std::optional<TtyName> splitName(const std::string& name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return TtyName{std::string(prefix), std::stol(digits), name};
}

std::string readFirstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// Every ttyS node exists whether or not a UART sits behind it; the serial core reports an
// absent port as type 0 (PORT_UNKNOWN). Drivers without a type attribute count if bound.
bool hasRealUart(const fs::path& sysTty) {
    std::error_code ec;
    const fs::path type = sysTty / "type";
    if (fs::exists(type, ec)) {
        const std::string t = readFirstLine(type);
        return !t.empty() && std::strtol(t.c_str(), nullptr, 10) != 0;
    }
    return fs::exists(sysTty / "device" / "driver", ec);
}

// The sysfs folder of the USB device behind a tty (the one with a "product"), or empty.
fs::path usbDeviceDir(const std::string& device, const std::string& sysRoot) {
    std::error_code ec;
    // /dev/serial/by-id/... links name the tty only through their target.
    fs::path real = fs::canonical(device, ec);
    const std::string name = (ec ? fs::path(device) : real).filename().string();
    fs::path dir = fs::canonical(fs::path(sysRoot) / name / "device", ec);
    if (ec) return {};
    // ttyUSB sits two levels below the USB device (port, interface), ttyACM one (interface).
    for (int up = 0; up < 4 && !dir.empty(); ++up, dir = dir.parent_path())
        if (!readFirstLine(dir / "product").empty()) return dir;
    return {};
}

}  // namespace

std::map<int, std::string> sio_systemPortMap(const std::string& devRoot,
                                             const std::string& sysRoot) {
    std::vector<TtyName> usb, acm, onboard;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(devRoot, ec)) {
        const std::string name = entry.path().filename().string();
        if (auto t = splitName(name, "ttyUSB")) usb.push_back(*t);
        else if (auto t2 = splitName(name, "ttyACM")) acm.push_back(*t2);
        else if (auto t3 = splitName(name, "ttyS"); t3 && hasRealUart(fs::path(sysRoot) / name))
            onboard.push_back(*t3);
    }
    const auto natural = [](const TtyName& a, const TtyName& b) { return a.number < b.number; };
    std::map<int, std::string> map;
    int n = 1;
    for (auto* group : {&usb, &acm, &onboard}) {
        std::sort(group->begin(), group->end(), natural);
        for (const TtyName& t : *group) {
            if (n > kMaxPort) return map;
            map[n++] = (fs::path(devRoot) / t.name).string();
        }
    }
    return map;
}

std::string sio_describeDevice(const std::string& device, const std::string& sysRoot) {
    const fs::path dir = usbDeviceDir(device, sysRoot);
    if (dir.empty()) return {};
    const std::string product = readFirstLine(dir / "product");
    const std::string maker = readFirstLine(dir / "manufacturer");
    return maker.empty() || product.rfind(maker, 0) == 0 ? product : maker + " " + product;
}

// The USB device's "serial" attribute sits beside its "product".
std::string sio_deviceSerialNumberOf(const std::string& device, const std::string& sysRoot) {
    const fs::path dir = usbDeviceDir(device, sysRoot);
    return dir.empty() ? std::string() : readFirstLine(dir / "serial");
}

}  // namespace tq
