// The termios side of the sio_* calls: one open file per port number; the port map says which
// device a number names.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "serial/Global.h"
#include "serial/sio.h"
#include "serial/sio_device.h"

namespace tq {
namespace detail {
bool setArbitrarySpeed(int fd, int rate);
}

namespace {

using detail::OpenPort;

bool isGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

int failure(int err) { return isGone(err) ? SIO_HANGUP : SIO_SYSERR; }

// A read that found nothing to give is no failure.
int readFailure(int err) {
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return 0;
    return failure(err);
}

std::optional<speed_t> speedConstant(int rate) {
    switch (rate) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return std::nullopt;
    }
}

int rateOf(speed_t s) {
    for (int code = 0;; ++code) {
        const int rate = Global::baudRate(code);
        if (rate < 0) return 0;
        if (speedConstant(rate) == s) return rate;
    }
}

// The group whose members may open the device, or "" when joining a group would not help: the
// group may not both read and write it, or it is root's own group.
std::string groupToJoin(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return {};
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || st.st_gid == 0) return {};
    if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
    return std::to_string(st.st_gid);
}

void reportRefusal(int port, const std::string& device, int err) {
    sio_report(port, device,
               sio_openFailureText(port, device, err, err == EACCES ? groupToJoin(device) : ""));
}

// A pseudo-terminal has no wire, so the kernel keeps no parity on it: asked for parity it either
// refuses (EINVAL) or drops the bit and reports success.
bool isPseudoTerminal(int fd) {
#ifdef __linux__
    struct stat st {};
    // Unix98 pty slaves: majors 136 to 143.
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
        major(st.st_rdev) <= 143)
        return true;
#endif
    char name[256];
    return ::ttyname_r(fd, name, sizeof name) == 0 && std::strncmp(name, "/dev/pts/", 9) == 0;
}

const char* parityName(tcflag_t cflag) {
    if (!(cflag & PARENB)) return "no";
    if (cflag & CMSPAR) return (cflag & PARODD) ? "mark" : "space";
    return (cflag & PARODD) ? "odd" : "even";
}

// The sio mode bits of what a termios line is set to.
int modeOf(tcflag_t cflag) {
    const tcflag_t size = cflag & CSIZE;
    int mode = size == CS5 ? 0 : size == CS6 ? 1 : size == CS7 ? 2 : 3;
    if (cflag & CSTOPB) mode |= kStop2;
    if (cflag & PARENB) {
        if (cflag & CMSPAR) mode |= (cflag & PARODD) ? kParityMark : kParitySpace;
        else mode |= (cflag & PARODD) ? kParityOdd : kParityEven;
    }
    return mode;
}

}  // namespace

std::string sio_openFailureText(int port, const std::string& device, int err,
                                const std::string& group) {
    std::string text = "tq417: cannot open " + sio_portLabel(port, device) + ": ";
    if (err == EWOULDBLOCK || err == EBUSY) text += "in use by another program";
    else text += std::strerror(err);
    if (err == EACCES) {
        if (group.empty()) {
            text +=
                "; only its owner may open it. Serial devices are usually made available by a "
                "udev rule that gives the 'dialout' group read and write access "
                "(GROUP=\"dialout\", "
                "MODE=\"0660\"); then join that group";
        } else {
            text += "; the device belongs to group '" + group +
                    "': join it with 'sudo usermod -aG " + group + " $USER', then log in again";
        }
    }
    return text;
}

namespace detail {

std::optional<OpenedDevice> openDevice(int port, const std::string& device,
                                       const std::map<int, OpenPort>& /*open*/) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reportRefusal(port, device, errno);
        return std::nullopt;
    }
    const auto refuse = [&](int err) -> std::optional<OpenedDevice> {
        ::close(fd);
        reportRefusal(port, device, err);
        return std::nullopt;
    };
    // The advisory lock goes with the process, so a crashed holder never leaves the port stuck;
    // TIOCEXCL also keeps out programs that do not lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(errno == EWOULDBLOCK ? EBUSY : errno);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return refuse(errno);
    ::ioctl(fd, TIOCEXCL);

    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::ioctl(fd, TIOCNXCL);
        return refuse(errno);
    }
    // Bytes that came in while nobody listened answer no request of ours.
    ::tcflush(fd, TCIFLUSH);
    return OpenedDevice{fd, rateOf(::cfgetospeed(&tio))};
}

void closeDevice(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);  // releases the flock too
}

tcflag_t parityFlags(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return PARENB | PARODD;
        case Parity::Even:
            return PARENB;
        case Parity::Mark:
            return PARENB | PARODD | CMSPAR;
        case Parity::Space:
            return PARENB | CMSPAR;
        case Parity::None:
            break;
    }
    return 0;
}

int setLine(int port, const OpenPort& op, const LineSettings& line) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    const tcflag_t parity = parityFlags(line.parity);
    termios tio{};
    if (::tcgetattr(op.handle, &tio) != 0) return failure(errno);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_cflag |= kSizes[line.dataBits - 5] | parity | CLOCAL | CREAD;
    if (line.twoStopBits) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | ISTRIP);
    const auto constant = speedConstant(line.rate);
    ::cfsetispeed(&tio, constant.value_or(B9600));
    ::cfsetospeed(&tio, constant.value_or(B9600));
    const tcflag_t asked = tio.c_cflag;
    const auto refuse = [&](const std::string& why, int result) {
        sio_report(port, op.device,
                   sio_lineRefusalText(port, op.device, line.rate, line.mode, why));
        return result;
    };

    const bool pty = parity != 0 && isPseudoTerminal(op.handle);
    if (pty) tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    if (::tcsetattr(op.handle, TCSANOW, &tio) != 0) {
        const int err = errno;
        return refuse(std::strerror(err), isGone(err) ? SIO_HANGUP : SIO_BADPARM);
    }
    if (!constant && !setArbitrarySpeed(op.handle, line.rate))
        return refuse(std::strerror(errno), SIO_BADPARM);
    // tcsetattr succeeds when any part of the request took; a driver that dropped the rest
    // shows it in what it reports back.
    termios got{};
    if (::tcgetattr(op.handle, &got) != 0) return failure(errno);
    const tcflag_t kept = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    if ((got.c_cflag & kept) != (tio.c_cflag & kept))
        return refuse(
            "the device keeps " + sio_lineText(line.rate, modeOf(got.c_cflag)) + " instead",
            SIO_BADPARM);
    if (pty)
        sio_report(port, op.device,
                   "tq417: " + sio_portLabel(port, op.device) +
                       " is a pseudo-terminal, which cannot carry parity: opened with no parity "
                       "instead of " +
                       parityName(asked) + " parity");
    return SIO_OK;
}

int setFlowControl(const OpenPort& op, const FlowControl& flow) {
    termios tio{};
    if (::tcgetattr(op.handle, &tio) != 0) return failure(errno);
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (flow.hardware) tio.c_cflag |= CRTSCTS;
    if (flow.xonOutput) tio.c_iflag |= IXON;
    if (flow.xonInput) tio.c_iflag |= IXOFF;
    if (::tcsetattr(op.handle, TCSANOW, &tio) != 0) return failure(errno);
    return SIO_OK;
}

int setModemLine(const OpenPort& op, ModemLine line, bool on) {
    int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(op.handle, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return SIO_OK;
    // A line without modem lines (a pty) has nothing to raise; that is not a failure.
    if (errno == ENOTTY || errno == EINVAL) return SIO_OK;
    return failure(errno);
}

// termios keeps no write timeout: writeDevice bounds itself by op.writeTimeoutMs.
int setWriteTimeout(const OpenPort& /*op*/, std::int32_t /*totalTimeoutMs*/) { return SIO_OK; }

int writeDevice(const OpenPort& op, const std::uint8_t* buf, int len) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(op.writeTimeoutMs);
    int done = 0;
    while (done < len) {
        const ssize_t n = ::write(op.handle, buf + done, static_cast<std::size_t>(len - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failure(errno);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) return SIO_WRITETIMEOUT;
        pollfd pfd{op.handle, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return SIO_SYSERR;
        if (r > 0 && (pfd.revents & (POLLHUP | POLLERR))) return SIO_HANGUP;
        if (r > 0 && (pfd.revents & POLLNVAL)) return SIO_BADPORT;
    }
    return SIO_OK;
}

// A non-blocking serial fd has nothing to give while the line is quiet, and a read of 0 there
// does not tell quiet from hung up: the poll does.
int readDevice(OpenPort& op, std::uint8_t* buf, int len) {
    if (op.inputSeen) {
        op.inputSeen = false;
        const ssize_t n = ::read(op.handle, buf, static_cast<std::size_t>(len));
        if (n > 0) return static_cast<int>(n);
        if (n < 0) return readFailure(errno);
        // 0: hung up, or the input is gone (flushed); the poll below tells which.
    }
    pollfd pfd{op.handle, POLLIN, 0};
    if (::poll(&pfd, 1, 0) < 0) return errno == EINTR ? 0 : SIO_SYSERR;
    if (pfd.revents & POLLNVAL) return SIO_BADPORT;
    if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    const ssize_t n = ::read(op.handle, buf, static_cast<std::size_t>(len));
    if (n > 0) return static_cast<int>(n);
    // A read of 0 on a readable tty is a hang-up (unplugged adapter, pty whose master closed).
    if (n == 0) return SIO_HANGUP;
    return readFailure(errno);
}

}  // namespace detail

int sio_waitInput(int port, std::int64_t timeoutUs) {
    int fd = -1;
    const int held = detail::withOpenPort(port, [&](const OpenPort& op) {
        fd = op.handle;
        return SIO_OK;
    });
    if (held != SIO_OK) return held;
    // Waiting without the lock lets other ports' threads run; a port is used by one thread only.
    if (timeoutUs < 0) timeoutUs = 0;
    timespec ts{static_cast<time_t>(timeoutUs / 1000000),
                static_cast<long>(timeoutUs % 1000000) * 1000};
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::ppoll(&pfd, 1, &ts, nullptr);
    if (r < 0) return errno == EINTR ? 0 : SIO_SYSERR;
    if (r == 0) return 0;
    if (pfd.revents & POLLNVAL) return SIO_BADPORT;
    detail::withOpenPort(port, [](OpenPort& op) {
        op.inputSeen = true;
        return SIO_OK;
    });
    return 1;
}

}  // namespace tq
