// The virtual module set to a parity on its own pty, opened through our serial layer with that
// parity: a pty carries none, so the port opens without it, says so, and the module answers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/codec.h"
#include "serial/sio.h"
#include "tests/support/sim_process.h"

namespace tq {
namespace {

using namespace std::chrono_literals;

Bytes readReply(int port, std::chrono::milliseconds limit) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && got.size() < 7) {
        std::uint8_t buf[64];
        const int n = sio_read(port, buf, sizeof buf);
        if (n > 0) got.insert(got.end(), buf, buf + n);
        else std::this_thread::sleep_for(1ms);
    }
    return got;
}

TEST(ParityOverPty, ModuleWithEvenParityAnswersAPortOpenedWithEvenParity) {
    test::SimProcess sim(TQ417_SIM_PATH, {"--parity", "even", "--id", "300"});
    sio_setPortMap({{1, sim.link()}});
    const auto request = buildFrame("01 03 00 21 00 01");  // the random ID
    ASSERT_TRUE(request);
    // Twice: a reopen with the same settings is the request the kernel refuses outright.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(sio_open(1), SIO_OK);
        EXPECT_EQ(sio_ioctl(1, 12, kBit8 | kStop1 | kParityEven), SIO_OK);
        EXPECT_NE(sio_lastReport(1).find("cannot carry parity"), std::string::npos);
        ASSERT_EQ(sio_write(1, request->data(), static_cast<int>(request->size())), SIO_OK);
        const Bytes reply = readReply(1, 3s);
        ASSERT_EQ(reply.size(), 7u) << GetHEXString(reply) << sim.stderrText();
        EXPECT_TRUE(CheckCRC(reply, 7));
        EXPECT_EQ(GetHEXString(reply).substr(0, 14), "01 03 02 01 2C");
        sio_close(1);
    }
    sio_resetPortMap();
}

}  // namespace
}  // namespace tq
