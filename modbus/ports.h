#pragma once
// What the system says about the adapter behind a serial device: product text, USB VID:PID and
// serial number, where it has them.
#include <optional>
#include <string>

namespace tq {

struct PortDescription {
    std::optional<std::string> description;
    std::optional<std::string> vidPid;  // "0403:6001"
    std::optional<std::string> serial;
};

PortDescription describePort(const std::string& device,
                             const std::string& sysRoot = "/sys/class/tty");

}  // namespace tq
