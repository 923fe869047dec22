// Placeholder until the termios layer lands: every port refuses.
#include "serial/sio.h"

namespace tq {

int sio_open(int) { return SIO_OPENFAIL; }
int sio_close(int) { return SIO_BADPORT; }
int sio_ioctl(int, int, int) { return SIO_BADPORT; }
int sio_flowctrl(int, int) { return SIO_BADPORT; }
int sio_DTR(int, int) { return SIO_BADPORT; }
int sio_RTS(int, int) { return SIO_BADPORT; }
int sio_getbaud(int) { return SIO_BADPORT; }
int sio_GetWriteTimeouts(int, std::int32_t&) { return SIO_BADPORT; }
int sio_SetWriteTimeouts(int, std::int32_t) { return SIO_BADPORT; }
int sio_write(int, const std::uint8_t*, int) { return SIO_BADPORT; }
int sio_read(int, std::uint8_t*, int) { return SIO_BADPORT; }
bool sio_parseMapEntry(const std::string&, int&, std::string&) { return false; }
void sio_setPortMap(std::map<int, std::string>) {}
std::map<int, std::string> sio_systemPortMap(const std::string&, const std::string&) { return {}; }
std::optional<std::string> sio_devicePath(int) { return std::nullopt; }
std::string sio_deviceDescription(int) { return {}; }

}  // namespace tq
