// The Win32 sio_* layer against the virtual module on ptys, which wine opens by their Z:\ paths.
// scripts/run-windows-tests.sh owns the modules and says where they are in TQ_SIM_DIR: "rate"
// answers at 19200 with 2 stop bits; "refuse", "modem", "reader" and "inuse" at 9600 8N1; "stalled"
// never reads (stopped); "leaving" ends when the file "leaving.kill" appears. One module per test,
// as ctest runs them side by side. Without TQ_SIM_DIR (a bare ctest) the suite skips.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/Global.h"
#include "serial/sio.h"

namespace tq {
namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Read holding register 0 of station 1; any module answers it.
const std::vector<std::uint8_t> kRequest = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};

constexpr int kMode8N1 = kBit8 | kStop1 | kParityNone;
constexpr int kMode8N2 = kBit8 | kStop2 | kParityNone;

int code(int rate) { return Global::BaudCode(rate); }

class Win32Sio : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* dir = std::getenv("TQ_SIM_DIR");
        if (!dir || !*dir) GTEST_SKIP() << "TQ_SIM_DIR not set: run through run-windows-tests.sh";
        m_dir = dir;
        sio_setPortMap({{1, path("rate")},
                        {2, path("refuse")},
                        {3, path("stalled")},
                        {4, path("leaving")},
                        {5, path("modem")},
                        {6, path("inuse")},
                        {11, path("reader")},
                        {10, path("inuse")},
                        {8, path("no-such-module")},
                        {9, path("plain-file.txt")}});
    }
    void TearDown() override {
        for (int port = 1; port <= 11; ++port) sio_close(port);
        sio_resetPortMap();
    }
    std::string path(const std::string& name) const { return m_dir + "\\" + name; }

    // Sends the request and collects what comes back within the wait.
    std::vector<std::uint8_t> ask(int port, std::chrono::milliseconds wait = 600ms) {
        EXPECT_EQ(sio_write(port, kRequest.data(), static_cast<int>(kRequest.size())), SIO_OK);
        std::vector<std::uint8_t> got;
        const auto end = Steady::now() + wait;
        while (Steady::now() < end) {
            std::uint8_t buf[256];
            const int n = sio_read(port, buf, sizeof buf);
            EXPECT_GE(n, 0);
            if (n < 0) break;
            got.insert(got.end(), buf, buf + n);
            // A full reply of one register is 7 bytes; an exception reply 5.
            if (got.size() >= 7 || (got.size() >= 5 && (got[1] & 0x80))) break;
            std::this_thread::sleep_for(5ms);
        }
        return got;
    }
    bool answers(int port) {
        // A busy machine may be slow to start the module: a silent line is tried for longer.
        return !ask(port, 3000ms).empty();
    }

    std::string m_dir;
};

TEST_F(Win32Sio, ModuleAnswersOnlyAtItsOwnRateAndStopBits) {
    ASSERT_EQ(sio_open(1), SIO_OK);
    struct Case {
        int rate, mode;
        bool answered;
    } cases[] = {{9600, kMode8N2, false}, {19200, kMode8N1, false}, {19200, kMode8N2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.mode == kMode8N2 ? " 8N2" : " 8N1"));
        ASSERT_EQ(sio_ioctl(1, code(c.rate), c.mode), SIO_OK);
        EXPECT_EQ(sio_getbaud(1), c.rate);
        if (c.answered) EXPECT_TRUE(answers(1));
        else EXPECT_TRUE(ask(1).empty());
    }
}

TEST_F(Win32Sio, RateTheDriverWouldChangeIsRefusedAndTheOldOneKept) {
    ASSERT_EQ(sio_open(2), SIO_OK);
    ASSERT_EQ(sio_ioctl(2, code(9600), kMode8N1), SIO_OK);
    ASSERT_TRUE(answers(2));
    // The pty has no 7200: wine would quietly run it at 38400.
    EXPECT_EQ(sio_ioctl(2, code(7200), kMode8N1), SIO_BADPARM);
    EXPECT_EQ(sio_getbaud(2), 9600);
    EXPECT_TRUE(answers(2));
    // Codes and modes outside the layer's table never reach the driver.
    EXPECT_EQ(sio_ioctl(2, 99, kMode8N1), SIO_BADPARM);
    EXPECT_EQ(sio_ioctl(2, code(9600), 0x40), SIO_BADPARM);
    EXPECT_EQ(sio_getbaud(2), 9600);
}

TEST_F(Win32Sio, ModemLinesAndFlowControlOnALineWithoutThemAreNoFailure) {
    ASSERT_EQ(sio_open(5), SIO_OK);
    ASSERT_EQ(sio_ioctl(5, code(9600), kMode8N1), SIO_OK);
    for (int mode : {1, 0, 1}) {
        EXPECT_EQ(sio_DTR(5, mode), SIO_OK);
        EXPECT_EQ(sio_RTS(5, mode), SIO_OK);
    }
    for (int flow : {0x03, 0x0C, 0x00}) EXPECT_EQ(sio_flowctrl(5, flow), SIO_OK);
    EXPECT_EQ(sio_flowctrl(5, 0x10), SIO_BADPARM);
    EXPECT_TRUE(answers(5));
}

TEST_F(Win32Sio, PortsThatCannotOpenFailAsTheLayerSays) {
    EXPECT_EQ(sio_open(7), SIO_BADPORT);  // nothing mapped
    struct Case {
        int port;
        const char* says;
    } cases[] = {{8, "no such device"}, {9, "not a serial port"}};
    std::ofstream(path("plain-file.txt")) << "not a line\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(sio_open(c.port), SIO_OPENFAIL);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("COM" + std::to_string(c.port)), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(sio_read(c.port, nullptr, 0), SIO_BADPORT);
    }
}

TEST_F(Win32Sio, SecondOpenOfTheSameDeviceIsInUse) {
    ASSERT_EQ(sio_open(6), SIO_OK);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sio_open(10), SIO_OPENFAIL);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("in use by another program"), std::string::npos) << err;
    EXPECT_EQ(sio_open(6), SIO_OPENFAIL);  // already open here
}

TEST_F(Win32Sio, WriteTheLineCannotTakeTimesOut) {
    ASSERT_EQ(sio_open(3), SIO_OK);
    ASSERT_EQ(sio_ioctl(3, code(9600), kMode8N1), SIO_OK);
    const std::vector<std::uint8_t> flood(1 << 20, 0x55);
    for (std::int32_t ms : {200, 0}) {
        SCOPED_TRACE(ms);
        ASSERT_EQ(sio_SetWriteTimeouts(3, ms), SIO_OK);
        const auto start = Steady::now();
        EXPECT_EQ(sio_write(3, flood.data(), static_cast<int>(flood.size())), SIO_WRITETIMEOUT);
        // Bounded: 0 is the shortest wait, never "no limit".
        EXPECT_LT(Steady::now() - start, 5s);
    }
}

// The master's way of reading: wait for input, then read what the wait saw.
TEST_F(Win32Sio, ReadAfterTheWaitGetsTheWholeReply) {
    ASSERT_EQ(sio_open(11), SIO_OK);
    ASSERT_EQ(sio_ioctl(11, code(9600), kMode8N1), SIO_OK);
    ASSERT_EQ(sio_write(11, kRequest.data(), static_cast<int>(kRequest.size())), SIO_OK);
    std::vector<std::uint8_t> got;
    // A reply of one register is 7 bytes, an exception reply 5.
    const auto whole = [&] { return got.size() >= 7 || (got.size() >= 5 && (got[1] & 0x80)); };
    const auto end = Steady::now() + 3s;
    while (!whole() && Steady::now() < end) {
        const int w = sio_waitInput(11, 100000);
        ASSERT_GE(w, 0);
        if (w == 0) continue;
        std::uint8_t buf[256];
        const int n = sio_read(11, buf, sizeof buf);
        ASSERT_GT(n, 0) << "the wait saw input the read did not get";
        got.insert(got.end(), buf, buf + n);
    }
    ASSERT_TRUE(whole()) << got.size() << " bytes";
    EXPECT_EQ(got[0], kRequest[0]);
    EXPECT_EQ(got[1] & 0x7F, kRequest[1]);
    EXPECT_EQ(got.size(), (got[1] & 0x80) ? 5u : 7u);
}

TEST_F(Win32Sio, ModuleGoingAwayIsAHangUp) {
    ASSERT_EQ(sio_open(4), SIO_OK);
    ASSERT_EQ(sio_ioctl(4, code(9600), kMode8N1), SIO_OK);
    ASSERT_TRUE(answers(4));
    std::ofstream(path("leaving.kill")) << "now\n";
    int last = 0;
    const auto end = Steady::now() + 10s;
    while (Steady::now() < end) {
        std::uint8_t buf[64];
        last = sio_read(4, buf, sizeof buf);
        if (last < 0) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(last, SIO_HANGUP);
}

}  // namespace
}  // namespace tq
