/*
 * Checks what the sio_* calls settle without a device: the text for each result code and the
 * verdict on arguments. Neither test opens a port. The argument test turns that to use: on a
 * closed port SIO_BADPORT means the arguments were accepted, SIO_BADPARM that they were not, so
 * each limit can be probed from both sides.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "serial/Global.h"
#include "serial/sio.h"

namespace tq::test {
namespace {

TEST(SioStrerror, EveryResultCodeHasANameOfItsOwn) {
    const int codes[] = {SIO_OK,           SIO_BADPORT, SIO_OPENFAIL, SIO_BADPARM,
                         SIO_WRITETIMEOUT, SIO_HANGUP,  SIO_SYSERR};
    std::set<std::string> names;
    for (int code : codes) {
        const std::string name = sio_strerror(code);
        EXPECT_FALSE(name.empty()) << code;
        // -1000 yields the fallback text. A code missing from the lookup would get that text too,
        // which is not empty, so the check above alone would miss it.
        EXPECT_NE(name, sio_strerror(-1000)) << code;
        names.insert(name);
    }
    // The set drops duplicates: two codes sharing a text would leave 6 names for 7 codes.
    EXPECT_EQ(names.size(), std::size(codes));
    EXPECT_STREQ(sio_strerror(SIO_HANGUP), "the device went away");
    EXPECT_STREQ(sio_strerror(-1000), "unknown serial error");
    EXPECT_STREQ(sio_strerror(12), sio_strerror(SIO_OK));  // a byte count is a success
}

// A bad argument is refused before the port is looked up, so it never reaches a driver and is
// SIO_BADPARM whether the port is open or not; good arguments on a port not open are SIO_BADPORT.
TEST(SioArguments, AreCheckedBeforeThePort) {
    constexpr int kClosed = 77;
    // A valid code, so in the rows that use it only the mode can be at fault.
    const int b9600 = Global::BaudCode(9600);
    // A real buffer, so the negative length is the only thing wrong in the rows that pass it.
    std::uint8_t byte = 0;
    const struct {
        const char* call;
        // Filled in as the table is built: every call has run before the first comparison.
        int result, expected;
    } rows[] = {
        {"unknown baud code", sio_ioctl(kClosed, 20, kBit8), SIO_BADPARM},
        {"negative baud code", sio_ioctl(kClosed, -1, kBit8), SIO_BADPARM},
        {"mode bit above the line's", sio_ioctl(kClosed, b9600, kBit8 | 0x40), SIO_BADPARM},
        {"parity code 0x10", sio_ioctl(kClosed, b9600, kBit8 | 0x10), SIO_BADPARM},
        {"parity code 0x20", sio_ioctl(kClosed, b9600, kBit8 | 0x20), SIO_BADPARM},
        {"parity code 0x30", sio_ioctl(kClosed, b9600, kBit8 | 0x30), SIO_BADPARM},
        {"7 data bits, mark parity", sio_ioctl(kClosed, b9600, 0x02 | kParityMark), SIO_BADPORT},
        {"5 data bits, space, 2 stop", sio_ioctl(kClosed, b9600, kParitySpace | kStop2),
         SIO_BADPORT},
        {"flow bit above the four", sio_flowctrl(kClosed, 0x10), SIO_BADPARM},
        {"all four flow bits", sio_flowctrl(kClosed, 0x0F), SIO_BADPORT},
        {"negative write timeout", sio_SetWriteTimeouts(kClosed, -1), SIO_BADPARM},
        {"zero write timeout", sio_SetWriteTimeouts(kClosed, 0), SIO_BADPORT},
        {"write from no buffer", sio_write(kClosed, nullptr, 1), SIO_BADPARM},
        {"write of a negative length", sio_write(kClosed, &byte, -1), SIO_BADPARM},
        {"write of nothing", sio_write(kClosed, nullptr, 0), SIO_BADPORT},
        {"read into no buffer", sio_read(kClosed, nullptr, 1), SIO_BADPARM},
        {"read of a negative length", sio_read(kClosed, &byte, -1), SIO_BADPARM},
        {"read of nothing", sio_read(kClosed, nullptr, 0), SIO_BADPORT},
        {"DTR", sio_DTR(kClosed, 1), SIO_BADPORT},
        {"RTS", sio_RTS(kClosed, 0), SIO_BADPORT},
    };
    for (const auto& row : rows) EXPECT_EQ(row.result, row.expected) << row.call;
    // None of the calls above may open the port as a side effect.
    EXPECT_FALSE(sio_isOpen(kClosed));
}

}  // namespace
}  // namespace tq::test
