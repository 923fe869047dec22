// The sio_* calls over the table of open ports, the same on every system: argument checks come
// before the port is looked up, so a bad argument is SIO_BADPARM whether or not the port is open.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "serial/Global.h"
#include "serial/sio.h"
#include "serial/sio_device.h"

namespace tq {

namespace detail {

// Turns port numbers into calls on open devices through one process-wide table behind one mutex.
// sio_open adds an entry once the device has opened, sio_close removes it, and the other calls
// find theirs through withOpenPort, which returns SIO_BADPORT when there is none. The lock stays
// held while the system's function runs, so a handle cannot be closed under a running call, and
// calls on different ports take turns. The mutex is not recursive: code run under it must not call
// back into a function that locks the table. Rate and write timeout are kept beside the handle and
// change only after the device accepted them.
Ports& ports() {
    static Ports p;
    return p;
}

}  // namespace detail

namespace {

using detail::OpenPort;
using detail::withOpenPort;

constexpr int kLineModeMask = 0x3F;
constexpr int kDataBitsMask = 0x03;
constexpr int kParityMask = 0x38;
constexpr std::pair<int, detail::Parity> kParities[] = {{kParityNone, detail::Parity::None},
                                                        {kParityOdd, detail::Parity::Odd},
                                                        {kParityEven, detail::Parity::Even},
                                                        {kParityMark, detail::Parity::Mark},
                                                        {kParitySpace, detail::Parity::Space}};
constexpr int kFlowHardware = 0x03, kFlowXonOutput = 0x04, kFlowXonInput = 0x08;
constexpr int kFlowModeMask = 0x0F;

// Splits the mode into its bit fields, or gives nullopt, which sio_ioctl returns as SIO_BADPARM.
// Mode 0x1F gives 5 + 3 = 8 data bits, two stop bits (0x04 is set) and even parity (0x1F & 0x38 =
// 0x18). Mode 0x10 passes the mask check but matches no parity row, so it is refused.
std::optional<detail::LineSettings> lineSettings(int baudCode, int mode) {
    const int rate = Global::baudRate(baudCode);
    if (rate < 0 || (mode & ~kLineModeMask)) return std::nullopt;
    detail::LineSettings line;
    line.rate = rate;
    line.mode = mode;
    line.dataBits = 5 + (mode & kDataBitsMask);
    line.twoStopBits = (mode & kStop2) != 0;
    const auto parity =
        std::find_if(std::begin(kParities), std::end(kParities),
                     [&](const auto& row) { return row.first == (mode & kParityMask); });
    if (parity == std::end(kParities)) return std::nullopt;  // the codes between name none
    line.parity = parity->second;
    return line;
}

// A null buffer is accepted only together with length 0.
bool badBuffer(const std::uint8_t* buf, int len) { return len < 0 || (len > 0 && !buf); }

}  // namespace

int sio_open(int port) {
    const auto device = sio_devicePath(port);
    if (!device) return SIO_BADPORT;
    detail::Ports& p = detail::ports();
    // Held from the check to the insertion, so two threads cannot both find the port free and open
    // it.
    std::lock_guard lock(p.mutex);
    if (p.open.count(port)) {
        // Said as this open's reason: what the holder's own open left here would mislead.
        sio_report(port, *device,
                   "tq417: cannot open " + sio_portLabel(port, *device) +
                       ": already open in this program (another window uses it)");
        return SIO_OPENFAIL;
    }
    // Without the device, this drops only the port's own report. The line last said for the device
    // stays, so a retry refused for the same reason adds no second diagnostic.
    sio_clearReport(port);
    const auto opened = detail::openDevice(port, *device, p.open);
    if (!opened) return SIO_OPENFAIL;
    // After a success the device's line is forgotten too, so a later refusal is said again even if
    // its wording is the same.
    sio_clearReport(port, *device);
    // The values follow the field order of OpenPort; inputSeen is left at its default, false.
    p.open[port] = OpenPort{opened->handle, *device, opened->rate, detail::kDefaultWriteTimeoutMs};
    return SIO_OK;
}

bool sio_isOpen(int port) {
    return withOpenPort(port, [](const OpenPort&) { return SIO_OK; }) == SIO_OK;
}

int sio_close(int port) {
    detail::Ports& p = detail::ports();
    std::lock_guard lock(p.mutex);
    const auto it = p.open.find(port);
    if (it == p.open.end()) return SIO_BADPORT;
    // The handle must be closed before the erase, which destroys the entry that holds it.
    detail::closeDevice(it->second.handle);
    p.open.erase(it);
    return SIO_OK;
}

int sio_ioctl(int port, int baudCode, int mode) {
    const auto line = lineSettings(baudCode, mode);
    if (!line) return SIO_BADPARM;
    return withOpenPort(port, [&](OpenPort& op) {
        const int result = detail::setLine(port, op, *line);
        // A refused setting leaves the old rate in place for sio_getbaud.
        if (result == SIO_OK) op.rate = line->rate;
        return result;
    });
}

int sio_flowctrl(int port, int mode) {
    if (mode & ~kFlowModeMask) return SIO_BADPARM;
    // Either of the two low bits turns hardware flow control on, so 0x01, 0x02 and 0x03 mean the
    // same here.
    const detail::FlowControl flow{(mode & kFlowHardware) != 0, (mode & kFlowXonOutput) != 0,
                                   (mode & kFlowXonInput) != 0};
    return withOpenPort(port, [&](const OpenPort& op) { return detail::setFlowControl(op, flow); });
}

int sio_DTR(int port, int mode) {
    return withOpenPort(port, [&](const OpenPort& op) {
        return detail::setModemLine(op, detail::ModemLine::Dtr, mode != 0);
    });
}

int sio_RTS(int port, int mode) {
    return withOpenPort(port, [&](const OpenPort& op) {
        return detail::setModemLine(op, detail::ModemLine::Rts, mode != 0);
    });
}

int sio_getbaud(int port) {
    // A rate of 0 means unknown and becomes an error, so a caller never gets 0 as a rate.
    return withOpenPort(port,
                        [](const OpenPort& op) { return op.rate > 0 ? op.rate : SIO_SYSERR; });
}

int sio_GetWriteTimeouts(int port, std::int32_t& totalTimeoutMs) {
    return withOpenPort(port, [&](const OpenPort& op) {
        // Written only when the port is open; otherwise the caller's variable keeps its value.
        totalTimeoutMs = op.writeTimeoutMs;
        return SIO_OK;
    });
}

int sio_SetWriteTimeouts(int port, std::int32_t totalTimeoutMs) {
    if (totalTimeoutMs < 0) return SIO_BADPARM;
    return withOpenPort(port, [&](OpenPort& op) {
        const int result = detail::setWriteTimeout(op, totalTimeoutMs);
        if (result == SIO_OK) op.writeTimeoutMs = totalTimeoutMs;
        return result;
    });
}

int sio_write(int port, const std::uint8_t* buf, int len) {
    if (badBuffer(buf, len)) return SIO_BADPARM;
    return withOpenPort(port, [&](const OpenPort& op) {
        // Length 0 never reaches writeDevice, which requires len > 0, but the port must still be
        // open for it to succeed.
        return len == 0 ? SIO_OK : detail::writeDevice(op, buf, len);
    });
}

int sio_read(int port, std::uint8_t* buf, int len) {
    if (badBuffer(buf, len)) return SIO_BADPARM;
    return withOpenPort(
        port, [&](OpenPort& op) { return len == 0 ? 0 : detail::readDevice(op, buf, len); });
}

}  // namespace tq
