#pragma once
// Inside the serial layer only. The sio_* calls themselves (sio_ports.cpp) keep the table of open
// ports and check their arguments; what they need from the system is the handful of calls below,
// which sio.cpp (termios) and sio_win32.cpp (Win32) each supply, each with its own sio_waitInput
// (termios waits on the descriptor, Win32 polls the input queue).
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "serial/sio.h"

namespace tq::detail {

#ifdef _WIN32
using PortHandle = void*;  // a HANDLE; <windows.h> stays in sio_win32.cpp
#else
using PortHandle = int;  // a file descriptor
#endif

inline constexpr std::int32_t kDefaultWriteTimeoutMs = 1000;

struct OpenPort {
    PortHandle handle{};
    std::string device;
    int rate = 0;
    std::int32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
    // sio_waitInput has just seen input: the next read goes straight to it, without asking again.
    bool inputSeen = false;
};

struct Ports {
    std::mutex mutex;
    std::map<int, OpenPort> open;
};

Ports& ports();

// f(OpenPort&) under the table's lock, or SIO_BADPORT when the port is not open here.
template <typename F>
int withOpenPort(int port, F&& f) {
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    const auto it = p.open.find(port);
    if (it == p.open.end()) return SIO_BADPORT;
    return std::forward<F>(f)(it->second);
}

enum class Parity { None, Odd, Even, Mark, Space };

// What sio_ioctl's baud code and mode bits ask for; `mode` stays for the messages.
struct LineSettings {
    int rate = 0;
    int mode = 0;
    int dataBits = 8;
    Parity parity = Parity::None;
    bool twoStopBits = false;
};

struct FlowControl {
    bool hardware = false;   // RTS/CTS
    bool xonOutput = false;  // stop sending on XOFF from the other side
    bool xonInput = false;   // send XOFF when our input fills up
};

enum class ModemLine { Dtr, Rts };

struct OpenedDevice {
    PortHandle handle{};
    int rate = 0;  // what the line runs at as opened, 0 when unknown
};

// Supplied by each system's file. Each works on a port the table holds, under its lock; each gives
// an SioResult (readDevice: a byte count) and reports a refusal itself (sio_report).

// Opens the device exclusively and sets it up for binary frames, or reports why not. `open` holds
// the ports already open here.
std::optional<OpenedDevice> openDevice(int port, const std::string& device,
                                       const std::map<int, OpenPort>& open);
void closeDevice(PortHandle handle);
int setLine(int port, const OpenPort& op, const LineSettings& line);
int setFlowControl(const OpenPort& op, const FlowControl& flow);
int setModemLine(const OpenPort& op, ModemLine line, bool on);
// Called before op.writeTimeoutMs takes the new value.
int setWriteTimeout(const OpenPort& op, std::int32_t totalTimeoutMs);
int writeDevice(const OpenPort& op, const std::uint8_t* buf, int len);  // len > 0
int readDevice(OpenPort& op, std::uint8_t* buf, int len);               // len > 0

}  // namespace tq::detail
