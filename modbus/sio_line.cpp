/*
 * Runs a Line over one port of the sio_* layer. open() looks the port up in the port map, opens
 * it, fixes flow control and the modem lines, and leaves rate and framing to reconfigure(), which
 * later changes go through as well. write() and read() fold the layer's return codes into the few
 * outcomes the Line knows, with a vanished port kept apart from a passing failure. The object owns
 * the open port and closes it in its destructor.
 */
#include "modbus/sio_line.h"

#include <chrono>
#include <thread>

#include "serial/Global.h"
#include "serial/sio.h"

namespace tq {

namespace {

int modeOf(const LineConfig& c) {
    int mode = kBit8 | (c.stopBits == 2 ? kStop2 : kStop1);
    if (c.parity == LineParity::Odd) mode |= kParityOdd;
    else if (c.parity == LineParity::Even) mode |= kParityEven;
    return mode;
}

// One write of the whole frame should never take longer than this, whatever the rate.
std::int32_t writeTimeoutMs(const LineConfig& c) {
    // A fixed 200 ms plus a share that grows as the rate falls; lineTimeUs gives microseconds,
    // hence the division by 1000.
    return static_cast<std::int32_t>(200 + lineTimeUs(c, 300) / 1000);
}

}  // namespace

std::unique_ptr<SioLine> SioLine::open(int port, const LineConfig& config, std::string& error,
                                       OpenError* code) {
    // The nullptr it returns converts to the empty unique_ptr, so a failure is reported and
    // returned in one statement.
    auto set = [&](OpenError e, std::string text) {
        if (code) *code = e;
        error = std::move(text);
        return nullptr;
    };
    const auto device = sio_devicePath(port);
    const std::string name = "COM" + std::to_string(port);
    if (!device) return set(OpenError::NoSuchPort, name + " is not in the port map");
    const int rc = sio_open(port);
    if (rc != SIO_OK) {
        // The serial layer knows why, and has said so through the diagnostics sink.
        const std::string why = sio_lastReport(port);
        if (!why.empty()) return set(OpenError::Refused, why);
        return set(OpenError::Refused,
                   "cannot open " + sio_portLabel(port, *device) +
                       (rc == SIO_OPENFAIL ? "" : std::string(": ") + sio_strerror(rc)));
    }
    // From here the object owns the port, so the failing return below also closes it.
    std::unique_ptr<SioLine> line(new SioLine(port, sio_portLabel(port, *device)));
    sio_flowctrl(port, 0);
    sio_DTR(port, 1);
    sio_RTS(port, 1);
    if (!line->reconfigure(config, error)) return set(OpenError::BadSettings, error);
    if (code) *code = OpenError::None;
    return line;
}

SioLine::~SioLine() { sio_close(m_port); }

// m_config changes only after the port has accepted the settings, so after a refusal config()
// still tells the last accepted ones.
bool SioLine::reconfigure(const LineConfig& config, std::string& error) {
    const int code = Global::BaudCode(config.baud);
    if (code < 0) {
        error = std::to_string(config.baud) + " bit/s is not a rate this port can be set to";
        return false;
    }
    const int rc = sio_ioctl(m_port, code, modeOf(config));
    if (rc != SIO_OK) {
        error = m_label + " refuses " + describe(config) +
                (rc == SIO_HANGUP ? " (the port is gone)" : "");
        return false;
    }
    sio_SetWriteTimeouts(m_port, writeTimeoutMs(config));
    m_config = config;
    return true;
}

LineStatus SioLine::write(const Bytes& frame) {
    const int rc = sio_write(m_port, frame.data(), static_cast<int>(frame.size()));
    if (rc == SIO_OK) return LineStatus::Ok;
    // Lost means the port itself is gone; Failed leaves it open for another try.
    return rc == SIO_HANGUP || rc == SIO_BADPORT ? LineStatus::Lost : LineStatus::Failed;
}

// Returns the count read, 0 when nothing came in waitUs, or -1 when the wait fails or the port is
// gone. Other read errors count as no input.
int SioLine::read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) {
    const int w = sio_waitInput(m_port, waitUs);
    if (w < 0) return -1;
    if (w == 0) return 0;
    const int n = sio_read(m_port, buf, static_cast<int>(cap));
    if (n == SIO_HANGUP || n == SIO_BADPORT || n == SIO_SYSERR) return -1;
    return n < 0 ? 0 : n;
}

void SioLine::discardInput() {
    std::uint8_t buf[256];
    while (sio_read(m_port, buf, sizeof buf) > 0) {
    }
}

std::int64_t SioLine::nowUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SioLine::sleepUs(std::int64_t us) {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace tq
