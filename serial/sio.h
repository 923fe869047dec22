#pragma once
// Our serial layer in the shape the port object expects: every call names a port number first,
// returns 0 for success (sio_read: a byte count; sio_getbaud: the rate), negative on failure.
// The calls and the table of open ports are shared (sio_ports.cpp); POSIX termios (sio.cpp) or
// Win32 comm handles (sio_win32.cpp) underneath; port numbers reach devices through the port map.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// Return codes (negative); SIO_OK is 0.
enum SioResult : int {
    SIO_OK = 0,
    SIO_BADPORT = -1,   // no such port number, or not open
    SIO_OPENFAIL = -2,  // device refused to open (missing, in use, permission)
    SIO_BADPARM = -3,   // bad baud code or mode
    SIO_WRITETIMEOUT = -4,
    SIO_HANGUP = -5,  // the device went away or its other side hung up
    SIO_SYSERR = -6,
};

// Port numbers run from 1 to this: the COM1..COM100 the window lists and the port map names.
inline constexpr int kMaxPort = 100;

// One name per result code, for messages ("the device went away"); a positive result (a byte
// count, a rate) is "ok", a negative code the layer does not have is "unknown serial error".
const char* sio_strerror(int result);

// Baud codes of the layer (index into the baud table of the port object's Global module).
int sio_open(int port);
int sio_close(int port);
// Whether this program has the port open (another of its windows may): such a port is busy, and
// only its holder closes it.
bool sio_isOpen(int port);
int sio_ioctl(int port, int baudCode, int mode);
int sio_flowctrl(int port, int mode);
int sio_DTR(int port, int mode);
int sio_RTS(int port, int mode);
int sio_getbaud(int port);
int sio_GetWriteTimeouts(int port, std::int32_t& totalTimeoutMs);
int sio_SetWriteTimeouts(int port, std::int32_t totalTimeoutMs);
int sio_write(int port, const std::uint8_t* buf, int len);
int sio_read(int port, std::uint8_t* buf, int len);
// Waits up to timeoutUs for input on an open port: 1 when there is some (or the line hung up, which
// the next sio_read reports), 0 when none came, negative on failure. For the master, which waits
// for replies instead of polling a timer.
int sio_waitInput(int port, std::int64_t timeoutUs);

// Mode bits of sio_ioctl.
inline constexpr int kBit8 = 0x03;
inline constexpr int kStop1 = 0x00, kStop2 = 0x04;
inline constexpr int kParityNone = 0x00, kParityOdd = 0x08, kParityEven = 0x18;
inline constexpr int kParityMark = 0x28, kParitySpace = 0x38;

// Port map: port number -> device path.
struct PortMap {
    std::map<int, std::string> devices;
};

// A port's name: COMn in any case, leading zeros allowed ("com0007" is COM7). `named` says the
// text has that shape; then `port` is its number, or `error` says it is outside 1..kMaxPort.
struct PortName {
    bool named = false;
    int port = 0;
    std::string error;
};
PortName sio_parsePortName(std::string_view text);

// One COMn=DEVICE of a command line; `error` (empty when good) says what is wrong in one line.
struct MapEntry {
    int port = 0;
    std::string device;
    std::string error;
};
MapEntry sio_parseMapEntry(std::string_view entry);
// Command-line entries replace the whole map; a port mapped twice is refused. "" when all good,
// else the first entry's error.
std::string sio_parseMapEntries(const std::vector<std::string>& entries,
                                std::map<int, std::string>& map);
// Sets the map explicitly (command line, or the settings store's "Ports" section).
void sio_setPortMap(std::map<int, std::string> devices);
// Builds the map from the system's devices: ttyUSB*, ttyACM*, then ttyS* with a real UART.
// devRoot and sysRoot exist for tests. On Windows: the COM ports the registry lists, as \\.\COMn.
std::map<int, std::string> sio_systemPortMap(const std::string& devRoot = "/dev",
                                             const std::string& sysRoot = "/sys/class/tty");
// A device named by its path (a command line's --port /dev/ttyUSB0) rather than by a COM number:
// its number in the map (one added for it when the map has none), and messages name it by the
// path alone. A new map forgets which ports were added so.
int sio_addDevicePort(const std::string& device);
// How messages name a port: "COM3 (/dev/ttyUSB0)", or the bare path for a port added by it.
std::string sio_portLabel(int port, const std::string& device);
// Device path of a port number, or nullopt when the map has none.
std::optional<std::string> sio_devicePath(int port);
// A description of the adapter behind a port where the system has one (USB product name), else "".
std::string sio_deviceDescription(int port);
// The adapter's serial number where the system knows it (USB "serial"), else "".
std::string sio_deviceSerialNumber(int port);
std::string sio_deviceSerialNumberOf(const std::string& device,
                                     const std::string& sysRoot = "/sys/class/tty");

// Goes back to the system's devices (the map in force when nothing was set).
void sio_resetPortMap();
// The map in force now (the system's devices when none was set; built once, on first use).
std::map<int, std::string> sio_portMap();
// Which map a run uses: command-line entries are the whole map when there are any, else the
// settings store's "Ports" entries, else the system's devices.
std::map<int, std::string> sio_resolvePortMap(const std::map<int, std::string>& commandLine,
                                              const std::map<int, std::string>& settings,
                                              const std::string& devRoot = "/dev",
                                              const std::string& sysRoot = "/sys/class/tty");
// sio_deviceDescription for a device path, looked up under the given sysfs tty root.
std::string sio_describeDevice(const std::string& device,
                               const std::string& sysRoot = "/sys/class/tty");
// What the Windows build says about an adapter, from SetupAPI's friendly name and device
// instance ID: "USB Serial Port (COM3), 0403:6001"; and its serial number ("A50285BI"), "" when
// the adapter has none.
std::string sio_describeWindowsDevice(const std::string& friendlyName,
                                      const std::string& instanceId);
std::string sio_windowsSerialNumber(const std::string& instanceId);
// The one diagnostic line (no newline) for a device that refused to open with err (errno; on
// Windows GetLastError()). For permission denied on Linux, group names the group owning the device
// ("" if unknown) and how to join it.
std::string sio_openFailureText(int port, const std::string& device, int err,
                                const std::string& group);

// Why the port's last open or configuration did not go as asked: one line, also a diagnostic
// (once while a device keeps saying the same). sio_lastReport gives "" when it went cleanly.
void sio_report(int port, const std::string& device, const std::string& line);
std::string sio_lastReport(int port);
// Forgets the port's last report; with a device, also what was said for it as a diagnostic.
void sio_clearReport(int port, const std::string& device = {});
// A line's settings in words ("9600 bit/s, 8 data bits, even parity, 1 stop bit"), from sio_ioctl's
// rate and mode bits; and the report of a device that refused them.
std::string sio_lineText(int rate, int mode);
std::string sio_lineRefusalText(int port, const std::string& device, int rate, int mode,
                                const std::string& why);
// The lines a window shows after the port probe: the last report of every mapped port from 1 to
// 100, which after a probe says why each port that was not found refused.
std::vector<std::string> sio_probeRefusals();
// The line a window shows after an open: the port's last report; after a failed open without
// one, what is known (no device named, or the device alone).
std::string sio_openReport(int port, bool opened);

}  // namespace tq
