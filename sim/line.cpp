#include "sim/line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace tq::sim {

namespace {
struct SpeedRow {
    int baud;
    speed_t speed;
};
// 43000 and 56000 have codes in the module but no termios speed: a line cannot run at them.
constexpr SpeedRow kSpeeds[] = {{1200, B1200},   {2400, B2400},    {4800, B4800},
                                {9600, B9600},   {19200, B19200},  {38400, B38400},
                                {57600, B57600}, {115200, B115200}};
}  // namespace

std::optional<speed_t> speedOfBaud(int baud) {
    for (const auto& row : kSpeeds)
        if (row.baud == baud) return row.speed;
    return std::nullopt;
}

int baudOfSpeed(speed_t speed) {
    for (const auto& row : kSpeeds)
        if (row.speed == speed) return row.baud;
    return 0;
}

bool lineMatches(const termios& t, const LineSettings& line) {
    const int baud = baudOfSpeed(cfgetospeed(&t));
    const bool twoStop = (t.c_cflag & CSTOPB) != 0;
    return baud != 0 && baud == line.baud && twoStop == line.twoStopBits;
}

bool configureLine(int fd, const LineSettings& line) {
    const auto speed = speedOfBaud(line.baud);
    if (!speed) {
        errno = EINVAL;
        return false;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    if (line.parity != Parity::None) t.c_cflag |= PARENB;
    if (line.parity == Parity::Odd) t.c_cflag |= PARODD;
    if (line.twoStopBits) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

std::optional<Pty> openPty() {
    Pty p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0) return std::nullopt;
    char name[128];
    if (grantpt(p.master) != 0 || unlockpt(p.master) != 0 ||
        ptsname_r(p.master, name, sizeof name) != 0) {
        const int e = errno;
        close(p.master);
        errno = e;
        return std::nullopt;
    }
    p.slaveName = name;
    p.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (p.slave < 0 || tcgetattr(p.slave, &t) != 0) {
        const int e = errno;
        if (p.slave >= 0) close(p.slave);
        close(p.master);
        errno = e;
        return std::nullopt;
    }
    cfmakeraw(&t);
    tcsetattr(p.slave, TCSANOW, &t);
    return p;
}

}  // namespace tq::sim
