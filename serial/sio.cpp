// The sio_* calls over POSIX termios. One open file per port number; the port map says which
// device a number names.
#include "serial/sio.h"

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
#include <mutex>

#include "serial/Global.h"

namespace tq {
namespace detail {
bool setArbitrarySpeed(int fd, int rate);
}

namespace {

constexpr std::int32_t kDefaultWriteTimeoutMs = 1000;

struct OpenPort {
    int fd = -1;
    std::string device;
    int rate = 0;
    std::int32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
};

struct Ports {
    std::mutex mutex;
    std::map<int, OpenPort> open;
};

Ports& ports() {
    static Ports p;
    return p;
}

bool isGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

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
        const int rate = Global::BaudRate(code);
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
    if (cflag & PARENB) mode |= ((cflag & CMSPAR) ? 0x20 : 0) | ((cflag & PARODD) ? 0x08 : 0x18);
    return mode;
}

std::string portText(int port, const std::string& device) { return sio_portLabel(port, device); }

OpenPort* find(Ports& p, int port) {
    auto it = p.open.find(port);
    return it == p.open.end() ? nullptr : &it->second;
}

// A non-blocking serial fd has nothing to give while the line is quiet.
int readOnce(int fd, std::uint8_t* buf, int len) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 0) < 0) return errno == EINTR ? 0 : SIO_SYSERR;
    if (pfd.revents & POLLNVAL) return SIO_BADPORT;
    if (!(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(len));
    if (n > 0) return static_cast<int>(n);
    // A read of 0 on a readable tty is a hang-up (unplugged adapter, pty whose master closed).
    if (n == 0) return SIO_HANGUP;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return isGone(errno) ? SIO_HANGUP : SIO_SYSERR;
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

int sio_open(int port) {
    const auto device = sio_devicePath(port);
    if (!device) return SIO_BADPORT;
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    if (find(p, port)) return SIO_OPENFAIL;  // already open here

    sio_clearReport(port);
    const int fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reportRefusal(port, *device, errno);
        return SIO_OPENFAIL;
    }
    const auto refuse = [&](int err) {
        ::close(fd);
        reportRefusal(port, *device, err);
        return SIO_OPENFAIL;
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
    sio_clearReport(port, *device);
    p.open[port] = OpenPort{fd, *device, rateOf(::cfgetospeed(&tio)), kDefaultWriteTimeoutMs};
    return SIO_OK;
}

bool sio_isOpen(int port) {
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    return find(p, port) != nullptr;
}

int sio_close(int port) {
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    auto it = p.open.find(port);
    if (it == p.open.end()) return SIO_BADPORT;
    ::ioctl(it->second.fd, TIOCNXCL);
    ::close(it->second.fd);  // releases the flock too
    p.open.erase(it);
    return SIO_OK;
}

int sio_ioctl(int port, int baudCode, int mode) {
    const int rate = Global::BaudRate(baudCode);
    if (rate < 0) return SIO_BADPARM;
    tcflag_t size = 0;
    switch (mode & 0x03) {
        case 0x00:
            size = CS5;
            break;
        case 0x01:
            size = CS6;
            break;
        case 0x02:
            size = CS7;
            break;
        default:
            size = CS8;
            break;
    }
    tcflag_t parity = 0;
    switch (mode & 0x38) {
        case 0x00:
            break;
        case 0x08:
            parity = PARENB | PARODD;
            break;
        case 0x18:
            parity = PARENB;
            break;
        case 0x28:
            parity = PARENB | PARODD | CMSPAR;
            break;  // mark
        case 0x38:
            parity = PARENB | CMSPAR;
            break;  // space
        default:
            return SIO_BADPARM;
    }
    if (mode & ~0x3F) return SIO_BADPARM;

    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    OpenPort* op = find(p, port);
    if (!op) return SIO_BADPORT;
    termios tio{};
    if (::tcgetattr(op->fd, &tio) != 0) return isGone(errno) ? SIO_HANGUP : SIO_SYSERR;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    tio.c_cflag |= size | parity | CLOCAL | CREAD;
    if (mode & 0x04) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | ISTRIP);
    const auto constant = speedConstant(rate);
    ::cfsetispeed(&tio, constant.value_or(B9600));
    ::cfsetospeed(&tio, constant.value_or(B9600));
    const tcflag_t asked = tio.c_cflag;
    const auto refuse = [&](const std::string& why, int result) {
        sio_report(port, op->device, sio_lineRefusalText(port, op->device, rate, mode, why));
        return result;
    };

    const bool pty = parity != 0 && isPseudoTerminal(op->fd);
    if (pty) tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    if (::tcsetattr(op->fd, TCSANOW, &tio) != 0) {
        const int err = errno;
        return refuse(std::strerror(err), isGone(err) ? SIO_HANGUP : SIO_BADPARM);
    }
    if (!constant && !detail::setArbitrarySpeed(op->fd, rate))
        return refuse(std::strerror(errno), SIO_BADPARM);
    // tcsetattr succeeds when any part of the request took; a driver that dropped the rest
    // shows it in what it reports back.
    termios got{};
    if (::tcgetattr(op->fd, &got) != 0) return isGone(errno) ? SIO_HANGUP : SIO_SYSERR;
    const tcflag_t kept = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    if ((got.c_cflag & kept) != (tio.c_cflag & kept))
        return refuse("the device keeps " + sio_lineText(rate, modeOf(got.c_cflag)) + " instead",
                      SIO_BADPARM);
    if (pty)
        sio_report(port, op->device,
                   "tq417: " + portText(port, op->device) +
                       " is a pseudo-terminal, which cannot carry parity: opened with no parity "
                       "instead of " +
                       parityName(asked) + " parity");
    op->rate = rate;
    return SIO_OK;
}

int sio_flowctrl(int port, int mode) {
    if (mode & ~0x0F) return SIO_BADPARM;
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    OpenPort* op = find(p, port);
    if (!op) return SIO_BADPORT;
    termios tio{};
    if (::tcgetattr(op->fd, &tio) != 0) return isGone(errno) ? SIO_HANGUP : SIO_SYSERR;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (mode & 0x03) tio.c_cflag |= CRTSCTS;
    if (mode & 0x04) tio.c_iflag |= IXON;
    if (mode & 0x08) tio.c_iflag |= IXOFF;
    if (::tcsetattr(op->fd, TCSANOW, &tio) != 0) return isGone(errno) ? SIO_HANGUP : SIO_SYSERR;
    return SIO_OK;
}

namespace {
int setModemLine(int port, int line, int mode) {
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    OpenPort* op = find(p, port);
    if (!op) return SIO_BADPORT;
    if (::ioctl(op->fd, mode ? TIOCMBIS : TIOCMBIC, &line) == 0) return SIO_OK;
    // A line without modem lines (a pty) has nothing to raise; that is not a failure.
    if (errno == ENOTTY || errno == EINVAL) return SIO_OK;
    return isGone(errno) ? SIO_HANGUP : SIO_SYSERR;
}
}  // namespace

int sio_DTR(int port, int mode) { return setModemLine(port, TIOCM_DTR, mode); }
int sio_RTS(int port, int mode) { return setModemLine(port, TIOCM_RTS, mode); }

int sio_getbaud(int port) {
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    const OpenPort* op = find(p, port);
    if (!op) return SIO_BADPORT;
    return op->rate > 0 ? op->rate : SIO_SYSERR;
}

int sio_GetWriteTimeouts(int port, std::int32_t& totalTimeoutMs) {
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    const OpenPort* op = find(p, port);
    if (!op) return SIO_BADPORT;
    totalTimeoutMs = op->writeTimeoutMs;
    return SIO_OK;
}

int sio_SetWriteTimeouts(int port, std::int32_t totalTimeoutMs) {
    if (totalTimeoutMs < 0) return SIO_BADPARM;
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    OpenPort* op = find(p, port);
    if (!op) return SIO_BADPORT;
    op->writeTimeoutMs = totalTimeoutMs;
    return SIO_OK;
}

int sio_write(int port, const std::uint8_t* buf, int len) {
    if (len < 0 || (len > 0 && !buf)) return SIO_BADPARM;
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    const OpenPort* op = find(p, port);
    if (!op) return SIO_BADPORT;
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(op->writeTimeoutMs);
    int done = 0;
    while (done < len) {
        const ssize_t n = ::write(op->fd, buf + done, static_cast<std::size_t>(len - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return isGone(errno) ? SIO_HANGUP : SIO_SYSERR;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) return SIO_WRITETIMEOUT;
        pollfd pfd{op->fd, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return SIO_SYSERR;
        if (r > 0 && (pfd.revents & (POLLHUP | POLLERR))) return SIO_HANGUP;
        if (r > 0 && (pfd.revents & POLLNVAL)) return SIO_BADPORT;
    }
    return SIO_OK;
}

int sio_read(int port, std::uint8_t* buf, int len) {
    if (len < 0 || (len > 0 && !buf)) return SIO_BADPARM;
    Ports& p = ports();
    std::lock_guard lock(p.mutex);
    const OpenPort* op = find(p, port);
    if (!op) return SIO_BADPORT;
    if (len == 0) return 0;
    return readOnce(op->fd, buf, len);
}

int sio_waitInput(int port, std::int64_t timeoutUs) {
    int fd = -1;
    {
        Ports& p = ports();
        std::lock_guard lock(p.mutex);
        const OpenPort* op = find(p, port);
        if (!op) return SIO_BADPORT;
        fd = op->fd;
    }
    // Waiting without the lock lets other ports' threads run; a port is used by one thread only.
    if (timeoutUs < 0) timeoutUs = 0;
    timespec ts{static_cast<time_t>(timeoutUs / 1000000),
                static_cast<long>(timeoutUs % 1000000) * 1000};
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::ppoll(&pfd, 1, &ts, nullptr);
    if (r < 0) return errno == EINTR ? 0 : SIO_SYSERR;
    if (r == 0) return 0;
    if (pfd.revents & POLLNVAL) return SIO_BADPORT;
    return 1;
}

}  // namespace tq
