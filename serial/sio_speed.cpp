// Rates without a Bnnn constant (7200 among the table's) go through termios2 and BOTHER. This
// needs the kernel's termbits, which clash with <termios.h>, hence a file of its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tq::detail {

bool setArbitrarySpeed(int fd, int rate) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace tq::detail
