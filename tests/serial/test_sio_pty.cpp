// The termios layer and the port object over real pseudo-terminals: the tool side opens the
// slave through the port map, the test holds the master like a module on the line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "serial/Global.h"
#include "serial/cComm.h"
#include "serial/sio.h"
#include "tests/support/diagnostics_capture.h"
#include "tests/support/sim_timing.h"

namespace tq {
namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);
constexpr int kPort = 5;

class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[256] = {};
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        sio_setPortMap({{kPort, slavePath}});
    }
    void TearDown() override {
        sio_close(kPort);
        closeMaster();
        if (slave >= 0) ::close(slave);
        sio_resetPortMap();
    }
    void closeMaster() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    // Bytes waiting for the tool on the line, seen through the test's own slave descriptor,
    // which never reads them.
    int waiting() const {
        int n = 0;
        ::ioctl(slave, FIONREAD, &n);
        return n;
    }
    bool waitUntil(const std::function<bool()>& pred) const {
        const auto end = Steady::now() + kDeadline;
        while (!pred()) {
            if (Steady::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void writeMaster(const Bytes& b) {
        const int before = waiting();
        ASSERT_EQ(::write(master, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        ASSERT_TRUE(waitUntil([&] { return waiting() >= before + static_cast<int>(b.size()); }));
    }
    Bytes readMaster(std::size_t n) {
        Bytes out;
        const auto end = Steady::now() + kDeadline;
        while (out.size() < n && Steady::now() < end) {
            std::uint8_t buf[256];
            const ssize_t r = ::read(master, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0) out.insert(out.end(), buf, buf + r);
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }

    int master = -1;
    int slave = -1;
    std::string slavePath;
};

TEST_F(PtyTest, RoundTripThroughSioCalls) {
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    EXPECT_EQ(sio_ioctl(kPort, 12, kBit8 | kStop2 | kParityEven), SIO_OK);
    EXPECT_EQ(sio_getbaud(kPort), 9600);
    EXPECT_EQ(sio_flowctrl(kPort, 0), SIO_OK);
    EXPECT_EQ(sio_DTR(kPort, 1), SIO_OK);  // a pty has no modem lines: still a success
    EXPECT_EQ(sio_RTS(kPort, 1), SIO_OK);
    EXPECT_EQ(sio_SetWriteTimeouts(kPort, 250), SIO_OK);
    std::int32_t t = 0;
    EXPECT_EQ(sio_GetWriteTimeouts(kPort, t), SIO_OK);
    EXPECT_EQ(t, 250);

    // Raw mode: CR, LF, XON/XOFF and NUL pass untouched both ways.
    const Bytes frame{0x01, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x03};
    EXPECT_EQ(sio_write(kPort, frame.data(), static_cast<int>(frame.size())), SIO_OK);
    EXPECT_EQ(readMaster(frame.size()), frame);

    std::uint8_t buf[1024];
    EXPECT_EQ(sio_read(kPort, buf, sizeof buf), 0);  // quiet line: nothing, at once
    writeMaster(frame);
    EXPECT_EQ(sio_read(kPort, buf, 3), 3);
    EXPECT_EQ(sio_read(kPort, buf + 3, sizeof buf - 3), 5);
    EXPECT_EQ(Bytes(buf, buf + 8), frame);
}

TEST_F(PtyTest, BytesThatCameBeforeTheOpenAreDiscarded) {
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);          // so the bytes count as waiting
    writeMaster({0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5});  // a late answer to a closed port
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    std::uint8_t buf[64];
    EXPECT_EQ(sio_read(kPort, buf, sizeof buf), 0);
    writeMaster({0x42});
    ASSERT_TRUE(waitUntil([&] { return sio_read(kPort, buf, sizeof buf) == 1; }));
    EXPECT_EQ(buf[0], 0x42);
}

TEST_F(PtyTest, RatesOfTheTableAreAccepted) {
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    for (int code = 0; code < 20; ++code) {
        EXPECT_EQ(sio_ioctl(kPort, code, kBit8), SIO_OK) << code;
        EXPECT_EQ(sio_getbaud(kPort), Global::baudRate(code)) << code;
    }
    EXPECT_EQ(sio_ioctl(kPort, 20, kBit8), SIO_BADPARM);
    EXPECT_EQ(sio_ioctl(kPort, 12, 0x40), SIO_BADPARM);
}

TEST_F(PtyTest, CallsOnPortsNotOpenFail) {
    std::uint8_t b = 0;
    std::int32_t t = 0;
    EXPECT_EQ(sio_read(kPort, &b, 1), SIO_BADPORT);
    EXPECT_EQ(sio_write(kPort, &b, 1), SIO_BADPORT);
    EXPECT_EQ(sio_getbaud(kPort), SIO_BADPORT);
    EXPECT_EQ(sio_GetWriteTimeouts(kPort, t), SIO_BADPORT);
    EXPECT_EQ(sio_close(kPort), SIO_BADPORT);
    EXPECT_EQ(sio_open(kPort + 1), SIO_BADPORT);  // not in the map
}

TEST_F(PtyTest, HeldPortIsRefused) {
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    // The holder's own report (a pty keeps no parity) is not the reason a second open gives.
    ASSERT_EQ(sio_ioctl(kPort, 12, kBit8 | kStop1 | kParityEven), SIO_OK);
    ASSERT_NE(sio_lastReport(kPort).find("parity"), std::string::npos);
    EXPECT_EQ(sio_open(kPort), SIO_OPENFAIL);
    EXPECT_EQ(sio_lastReport(kPort),
              "tq417: cannot open COM5 (" + slavePath +
                  "): already open in this program (another window uses it)");
    // Another program sees the lock.
    const int other = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0) {
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    ASSERT_EQ(sio_close(kPort), SIO_OK);

    // And we see its lock: one line on stderr naming the device, then free again once released.
    const int holder = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    tq::test::DiagnosticsCapture said;
    EXPECT_EQ(sio_open(kPort), SIO_OPENFAIL);
    EXPECT_EQ(sio_open(kPort), SIO_OPENFAIL);  // a retry says nothing new
    const std::string err = said.text();
    EXPECT_EQ(err, "tq417: cannot open COM5 (" + slavePath + "): in use by another program\n");
    ::close(holder);
    EXPECT_EQ(sio_open(kPort), SIO_OK);
}

// A pty has no wire and keeps no parity: asked for it, the kernel refuses (EINVAL) when nothing
// else changes, or drops the bit. Either way the port opens without parity and says so once.
TEST_F(PtyTest, ParityOnAPtyOpensWithoutParityAndSaysSo) {
    const struct {
        int mode;
        const char* name;
    } rows[] = {{kBit8 | kStop1 | kParityEven, "even"},
                {kBit8 | kStop1 | kParityEven, "even"},  // same settings again: EINVAL path
                {kBit8 | kStop2 | kParityOdd, "odd"},
                {kBit8 | kStop1 | kParityMark, "mark"},
                {kBit8 | kStop2 | kParitySpace, "space"}};
    const std::string expected = "tq417: COM5 (" + slavePath +
                                 ") is a pseudo-terminal, which cannot carry parity: opened with "
                                 "no parity instead of ";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        ASSERT_EQ(sio_open(kPort), SIO_OK);
        tq::test::DiagnosticsCapture said;
        EXPECT_EQ(sio_ioctl(kPort, 12, row.mode), SIO_OK);
        const std::string err = said.text();
        EXPECT_EQ(err, expected + row.name + " parity\n");
        EXPECT_EQ(sio_lastReport(kPort), expected + row.name + " parity");
        termios t{};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        EXPECT_FALSE(t.c_cflag & PARENB);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, (row.mode & kStop2) != 0);  // stop bits do hold
        EXPECT_EQ(sio_getbaud(kPort), 9600);
        ASSERT_EQ(sio_close(kPort), SIO_OK);
    }
    // Without parity there is nothing to say, and the next open forgets the last report.
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    EXPECT_EQ(sio_lastReport(kPort), "");
    tq::test::DiagnosticsCapture said;
    EXPECT_EQ(sio_ioctl(kPort, 12, kBit8), SIO_OK);
    EXPECT_EQ(said.text(), "");
}

// The port object opens such a line at once, and bytes go both ways as on any other.
TEST_F(PtyTest, PortObjectOpensAPtyWithEvenParity) {
    SimClock clock;
    SimTimer timer(clock);
    cComm comm(clock);
    comm.InitObject(timer);
    for (int i = 0; i < 2; ++i) {
        tq::test::DiagnosticsCapture said;
        const int result = comm.OpenComm(kPort, 9600, 0, 2);
        const std::string err = said.text();
        ASSERT_EQ(result, 0) << err;
        comm.SendData({0x01, 0x03});
        EXPECT_EQ(readMaster(2), (Bytes{0x01, 0x03}));
        comm.CloseComm();
    }
}

TEST_F(PtyTest, WriteIsBoundedByTheWriteTimeout) {
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    ASSERT_EQ(sio_SetWriteTimeouts(kPort, 100), SIO_OK);
    const Bytes big(1 << 20, 0x55);  // far more than the pty buffers; the master never reads
    const auto t0 = Steady::now();
    EXPECT_EQ(sio_write(kPort, big.data(), static_cast<int>(big.size())), SIO_WRITETIMEOUT);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0).count();
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 3000);
}

TEST_F(PtyTest, HangUpIsReportedNotSpun) {
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    writeMaster({0x01, 0x02});
    closeMaster();
    std::uint8_t buf[16];
    // Bytes already on the line are still delivered, then the hang-up.
    int n = 0;
    ASSERT_TRUE(waitUntil([&] {
        n = sio_read(kPort, buf, sizeof buf);
        return n != 0;
    }));
    if (n > 0) {
        EXPECT_EQ(n, 2);
        n = sio_read(kPort, buf, sizeof buf);
    }
    EXPECT_EQ(n, SIO_HANGUP);
    EXPECT_EQ(sio_write(kPort, buf, 1), SIO_HANGUP);
}

// The master waits for input, then reads it; what the wait saw must not change what the read says.
TEST_F(PtyTest, ReadAfterTheWaitDeliversThenReportsTheHangUp) {
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    std::uint8_t buf[16];
    EXPECT_EQ(sio_waitInput(kPort, 1000), 0);  // quiet line
    writeMaster({0x01, 0x02, 0x03});
    ASSERT_EQ(sio_waitInput(kPort, 5000000), 1);
    EXPECT_EQ(sio_read(kPort, buf, 2), 2);
    ASSERT_EQ(sio_waitInput(kPort, 5000000), 1);
    EXPECT_EQ(sio_read(kPort, buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 0x03);
    EXPECT_EQ(sio_read(kPort, buf, sizeof buf), 0);
    closeMaster();
    ASSERT_EQ(sio_waitInput(kPort, 5000000), 1);
    EXPECT_EQ(sio_read(kPort, buf, sizeof buf), SIO_HANGUP);
}

// Input the wait saw can be gone by the read (another reader of the device took it): the line is
// quiet then, not hung up.
TEST_F(PtyTest, InputGoneBeforeTheReadIsNoHangUp) {
    ASSERT_EQ(sio_open(kPort), SIO_OK);
    writeMaster({0x01, 0x02});
    ASSERT_EQ(sio_waitInput(kPort, 5000000), 1);
    std::uint8_t taken[2];
    ASSERT_EQ(::read(slave, taken, sizeof taken), 2);
    std::uint8_t buf[16];
    EXPECT_EQ(sio_read(kPort, buf, sizeof buf), 0);
    writeMaster({0x03});
    ASSERT_EQ(sio_waitInput(kPort, 5000000), 1);
    EXPECT_EQ(sio_read(kPort, buf, sizeof buf), 1);
}

// The port object on the simulated clock, reading a real line: the test makes sure each part of
// the reply is on the line before the poll that should find it.
class PtyCommTest : public PtyTest {
  protected:
    PtyCommTest() : timer(clock), comm(clock) {}
    void SetUp() override {
        PtyTest::SetUp();
        comm.InitObject(timer);
        comm.OnComm.connect([this] { onComm.push_back(clock.nowMs()); });
        comm.OnDeviceLost.connect([this] { ++lost; });
    }
    void TearDown() override {
        comm.CloseComm();
        PtyTest::TearDown();
    }
    SimClock clock;
    SimTimer timer;
    cComm comm;
    std::vector<std::uint32_t> onComm;
    int lost = 0;
};

TEST_F(PtyCommTest, RequestOnTheWireAndSplitReplyAnnouncedOnce) {
    ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 2);
    comm.SendData({0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02});
    EXPECT_EQ(readMaster(8), (Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02}));

    const Bytes reply{0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
    writeMaster(Bytes(reply.begin(), reply.begin() + 3));
    clock.advance(50);
    writeMaster(Bytes(reply.begin() + 3, reply.end()));
    clock.advance(50);
    EXPECT_EQ(comm.DataLen(), 7);
    clock.advance(149);
    EXPECT_TRUE(onComm.empty());
    clock.advance(1);
    EXPECT_EQ(onComm, std::vector<std::uint32_t>{250});
    EXPECT_EQ(comm.GetData(), reply);
}

TEST_F(PtyCommTest, UnplugClosesThePortAndTellsTheOwner) {
    ASSERT_EQ(comm.OpenComm(kPort, 115200, 0, 0), 0);
    closeMaster();
    tq::test::DiagnosticsCapture said;
    clock.advance(50);
    const std::string err = said.text();
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(lost, 1);
    EXPECT_NE(err.find(slavePath), std::string::npos) << err;
    clock.advance(500);
    EXPECT_EQ(lost, 1);
    // The number is free again in this process (the device itself is gone with its master).
    EXPECT_EQ(sio_close(kPort), SIO_BADPORT);
}

TEST_F(PtyCommTest, FloodWithoutPauseKeepsMemoryBounded) {
    ASSERT_EQ(comm.OpenComm(kPort, 921600, 0, 0), 0);
    const std::size_t total = 1 << 20;
    std::size_t sent = 0;
    const Bytes chunk(4096, 0xA5);
    const auto accounted = [&] {
        return static_cast<std::size_t>(comm.DataLen()) + comm.DroppedBytes();
    };
    const auto end = Steady::now() + kDeadline * 3;
    while (accounted() < total && Steady::now() < end) {
        if (sent < total) {
            const ssize_t w = ::write(master, chunk.data(), std::min(chunk.size(), total - sent));
            if (w > 0) sent += static_cast<std::size_t>(w);
        }
        clock.advance(50);
        ASSERT_LE(comm.DataLen(), cComm::kRecvBufSize);
    }
    EXPECT_EQ(accounted(), total);
    EXPECT_EQ(comm.DataLen(), cComm::kRecvBufSize);
    clock.advance(150);
    EXPECT_FALSE(onComm.empty());
    EXPECT_TRUE(comm.PortOpen());
}

}  // namespace
}  // namespace tq
