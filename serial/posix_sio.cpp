#include "serial/cComm.h"
#include "serial/sio.h"

namespace tq {
namespace {

class PosixSio final : public SioBackend {
  public:
    int open(int port) override { return sio_open(port); }
    int close(int port) override { return sio_close(port); }
    int ioctl(int port, int baudCode, int mode) override { return sio_ioctl(port, baudCode, mode); }
    int flowctrl(int port, int mode) override { return sio_flowctrl(port, mode); }
    int dtr(int port, int mode) override { return sio_DTR(port, mode); }
    int rts(int port, int mode) override { return sio_RTS(port, mode); }
    int getbaud(int port) override { return sio_getbaud(port); }
    int getWriteTimeouts(int port, std::int32_t& ms) override {
        return sio_GetWriteTimeouts(port, ms);
    }
    int setWriteTimeouts(int port, std::int32_t ms) override {
        return sio_SetWriteTimeouts(port, ms);
    }
    int write(int port, const std::uint8_t* buf, int len) override {
        return sio_write(port, buf, len);
    }
    int read(int port, std::uint8_t* buf, int len) override { return sio_read(port, buf, len); }
    bool heldHere(int port) override { return sio_isOpen(port); }
    std::string devicePath(int port) override { return sio_devicePath(port).value_or(""); }
};

}  // namespace

SioBackend& posixSio() {
    static PosixSio sio;
    return sio;
}

}  // namespace tq
