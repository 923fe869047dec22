// The port object over a scripted line on the simulated clock: exact poll timing, open codes,
// write timeouts, the receive cap and a device that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "serial/Global.h"
#include "serial/cComm.h"
#include "tests/support/diagnostics_capture.h"
#include "tests/support/scripted_sio.h"
#include "tests/support/sim_timing.h"

namespace tq {
namespace {

using test::ScriptedSio;

// Nothing moves in these tests until clock.advance is called, since the clock, the timer and the
// port are all simulated. The constructor attaches the timer and two recording handlers but leaves
// the port closed, so a test opens it through open() or its own OpenComm call. Expected times are
// given through at(), relative to that open, because the first poll falls 50 ms after it.
class CommTest : public ::testing::Test {
  protected:
    explicit CommTest(std::uint32_t startMs = 0) : clock(startMs), timer(clock), comm(clock, sio) {
        sio.setClock(clock);
        sio.addPort(3);
        comm.InitObject(timer);
        comm.OnComm.connect([this] { onComm.push_back(clock.nowMs()); });
        comm.OnDeviceLost.connect([this] { ++lost; });
    }
    // A fatal assertion ends only the function it stands in, so a failed open is reported here
    // while the calling test runs on.
    void open() {
        ASSERT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
        start = clock.nowMs();
    }
    std::uint32_t at(std::uint32_t ms) const { return start + ms; }

    // The order of these members matters: comm is built from clock and sio, so they come first,
    // and being destroyed in reverse order they and the timer outlive comm, whose destructor still
    // stops the timer and closes the port.
    SimClock clock;
    SimTimer timer;
    ScriptedSio sio;
    cComm comm;
    std::vector<std::uint32_t> onComm;
    int lost = 0;
    std::uint32_t start = 0;
};

TEST_F(CommTest, BurstAnnouncedAtThirdQuietPoll) {
    open();
    sio.queueReadAt(3, {0x01, 0x03}, at(50));
    // The poll at 50 takes both bytes, and those at 100, 150 and 200 find nothing. Stopping at 199
    // and then stepping 1 ms pins the event to the third quiet poll exactly.
    clock.advance(199);
    EXPECT_TRUE(onComm.empty());
    clock.advance(1);
    ASSERT_EQ(onComm, std::vector<std::uint32_t>{at(200)});
    EXPECT_TRUE(comm.RecvIdle());
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x03}));
}

TEST_F(CommTest, ReadsWithoutLongPauseFormOneBurstLaterReadsANewOne) {
    open();
    // Polls at 50, 100 and 200 bring data and the one at 150 is quiet, which is too short a pause
    // to end the burst. The count starts afresh after 200, so 250, 300 and 350 are the three quiet
    // polls. The byte at 400 then gets its own event at 550.
    sio.queueReadAt(3, {0x01}, at(50));
    sio.queueReadAt(3, {0x02}, at(100));  // next poll: same burst
    sio.queueReadAt(3, {0x03}, at(200));  // one quiet poll between: still the same burst
    sio.queueReadAt(3, {0x04}, at(400));  // after the OnComm at 350: a burst of its own
    clock.advance(349);
    EXPECT_TRUE(onComm.empty());
    clock.advance(1);
    ASSERT_EQ(onComm.size(), 1u);
    EXPECT_EQ(onComm[0], at(350));
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x02, 0x03}));
    clock.advance(200);
    ASSERT_EQ(onComm.size(), 2u);
    EXPECT_EQ(onComm[1], at(550));
    EXPECT_EQ(comm.GetData(), (Bytes{0x04}));
}

// The tick count passing its largest value must not hold back or hasten the event.
TEST(CommWrap, SilenceMeasuredAcrossTickCountWrap) {
    // The tick count wraps 121 ms after the start, between the polls at 100 and 150. The event is
    // due at 200 ms, where the 32-bit count reads 79, so a plain "now is greater than then"
    // comparison would fail here.
    SimClock clock(0xFFFFFFFFu - 120);
    SimTimer timer(clock);
    ScriptedSio sio;
    sio.addPort(3);
    cComm comm(clock, sio);
    comm.InitObject(timer);
    std::vector<std::uint32_t> events;
    comm.OnComm.connect([&] { events.push_back(clock.nowMs()); });
    ASSERT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
    sio.queueRead(3, {0xAA});
    clock.advance(50 + 149);  // data at the first poll, before the wrap; the wrap comes in between
    EXPECT_TRUE(events.empty());
    clock.advance(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], static_cast<std::uint32_t>(0xFFFFFFFFu - 120 + 200));
}

TEST_F(CommTest, GetDataTakesHeldBytesOrOneLeftOverByte) {
    EXPECT_EQ(comm.GetData(), (Bytes{0x00}));  // nothing ever received
    open();
    // The reply is 0x10 to 0x1E, so the single byte got after the buffer was emptied can be
    // recognised as the first byte of the old reply. GetData does not return an empty result here,
    // so a caller has to look at DataLen to know whether anything is held.
    Bytes reply(15);
    std::iota(reply.begin(), reply.end(), std::uint8_t{0x10});
    sio.queueRead(3, reply);
    clock.advance(50);
    EXPECT_EQ(comm.DataLen(), 15);
    EXPECT_EQ(comm.GetData(), reply);
    EXPECT_EQ(comm.DataLen(), 0);
    EXPECT_EQ(comm.GetData(), (Bytes{0x10}));
}

TEST_F(CommTest, CloseKeepsPollingHeldBytesAndPendingBurst) {
    open();
    sio.queueReadAt(3, {0x05, 0x06}, at(50));
    // The poll at 50 has taken the bytes and the close comes at 60, before any quiet poll. The
    // burst must still be announced at 200, which is why the close leaves the timer running.
    clock.advance(60);
    comm.CloseComm();
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_TRUE(timer.isRunning());
    clock.advance(140);
    ASSERT_EQ(onComm, std::vector<std::uint32_t>{at(200)});
    // Bytes from before the close meet bytes read after the next open.
    ASSERT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
    sio.queueRead(3, {0x07});
    clock.advance(50);
    EXPECT_EQ(comm.GetData(), (Bytes{0x05, 0x06, 0x07}));
}

TEST_F(CommTest, OpenConfiguresTheLineInOrder) {
    sio.calls.clear();
    open();
    // The ioctl arguments are the port, the rate code (9600 is position 12 in the baud table) and
    // the mode 0x03. The write timeout is set last, after the rate has been read back from the
    // port.
    EXPECT_EQ(sio.calls,
              (std::vector<std::string>{"open 3", "ioctl 3 12 3", "flowctrl 3 0", "dtr 3 1",
                                        "rts 3 1", "getbaud 3", "setWriteTimeouts 3 100"}));
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.interval(), std::chrono::milliseconds(50));
}

TEST_F(CommTest, OpenWhileOpenReturnsTwoAndChangesNothing) {
    // Stop position 1 and parity position 2 are chosen so that the stored values, 0x04 and 0x18,
    // differ from what the refused second call asks for. Any setting it overwrote would show.
    ASSERT_EQ(comm.OpenComm(3, 9600, 1, 2), 0);
    clock.advance(20);
    sio.calls.clear();
    EXPECT_EQ(comm.OpenComm(4, 115200, 0, 1), 2);
    EXPECT_TRUE(sio.calls.empty());
    EXPECT_EQ(comm.PortNo(), 3);
    EXPECT_EQ(comm.LineBaud(), 12);
    EXPECT_EQ(comm.LineStopBits(), 0x04);
    EXPECT_EQ(comm.LineParity(), 0x18);
    // The poll period was not restarted: the next tick is still at 50 ms after the open.
    const int ticks = timer.ticks();
    clock.advance(30);
    EXPECT_EQ(timer.ticks(), ticks + 1);
}

TEST_F(CommTest, RateOutsideTableReturnsThreeWithoutLibraryCall) {
    open();
    comm.CloseComm();
    // The refusal comes after the settings are stored: port 9, stop bits and parity are all taken
    // over, and the rate becomes -1. That is why the later CloseComm names port 9, although it was
    // never opened.
    for (int rate : {43000, 56000}) {
        sio.calls.clear();
        EXPECT_EQ(comm.OpenComm(9, rate, 1, 1), 3) << rate;
        EXPECT_TRUE(sio.calls.empty()) << rate;
        EXPECT_TRUE(timer.isRunning()) << rate;  // left running by the close, and not touched
        EXPECT_EQ(comm.PortNo(), 9);
        EXPECT_EQ(comm.LineBaud(), -1);
        EXPECT_EQ(comm.LineStopBits(), 0x04);
        EXPECT_EQ(comm.LineParity(), 0x08);
    }
    sio.calls.clear();
    comm.CloseComm();
    EXPECT_EQ(sio.calls, std::vector<std::string>{"close 9"});
}

TEST_F(CommTest, FailedOpenOrConfigurationReturnsOneClosedAndTimerStopped) {
    struct Case {
        const char* what;
        int port;
        std::function<void(ScriptedSio&)> setup;
    };
    // Each case uses a port number of its own, so a fault scripted for one cannot leak into the
    // next. Code 16 is 115200, so port 5 refuses the 9600 asked for below.
    const Case cases[] = {
        {"missing port", 8, [](ScriptedSio&) {}},
        {"held elsewhere", 4,
         [](ScriptedSio& s) {
             s.addPort(4);
             s.holdElsewhere(4);
         }},
        {"rate refused", 5,
         [](ScriptedSio& s) {
             s.addPort(5);
             s.acceptOnly(5, {16});
         }},
        {"flow control fails", 6,
         [](ScriptedSio& s) {
             s.addPort(6);
             s.failCall(6, "flowctrl");
         }},
        {"DTR fails", 7,
         [](ScriptedSio& s) {
             s.addPort(7);
             s.failCall(7, "dtr");
         }},
        {"RTS fails", 10,
         [](ScriptedSio& s) {
             s.addPort(10);
             s.failCall(10, "rts");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setup(sio);
        // The timer is started by hand so that finding it stopped afterwards proves that the
        // failed open stopped it. The last call must be a close even where the port could not be
        // opened at all.
        timer.start();
        sio.calls.clear();
        EXPECT_EQ(comm.OpenComm(c.port, 9600, 0, 0), 1);
        EXPECT_FALSE(comm.PortOpen());
        EXPECT_FALSE(timer.isRunning());
        ASSERT_FALSE(sio.calls.empty());
        EXPECT_EQ(sio.calls.back(), "close " + std::to_string(c.port));
        EXPECT_FALSE(sio.isOpen(c.port));
    }
}

TEST_F(CommTest, StopBitsAndParityFromListPositions) {
    struct Case {
        int stop, parity, mode;
    };
    // Positions outside the lists keep the previous choice.
    const Case cases[] = {{0, 0, 0x03}, {1, 0, 0x07}, {0, 1, 0x0B},  {0, 2, 0x1B},
                          {1, 2, 0x1F}, {5, 9, 0x1F}, {-1, 0, 0x07}, {0, -1, 0x03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stop << "/" << c.parity);
        ASSERT_EQ(comm.OpenComm(3, 19200, c.stop, c.parity), 0);
        EXPECT_EQ(sio.mode(3), c.mode);
        EXPECT_EQ(sio.baudCode(3), 13);
        comm.CloseComm();
    }
}

TEST(CommFresh, OutOfRangePositionsBeforeAnyChoiceMeanOneStopNoParity) {
    SimClock clock;
    SimTimer timer(clock);
    ScriptedSio sio;
    sio.addPort(1);
    cComm comm(clock, sio);
    comm.InitObject(timer);
    // A new object is needed here, because in a used one position 7 would mean whatever was chosen
    // last.
    ASSERT_EQ(comm.OpenComm(1, 9600, 7, 7), 0);
    EXPECT_EQ(sio.mode(1), 0x03);
}

TEST_F(CommTest, SendUsesTemporaryWriteTimeoutThenRestoresIt) {
    struct Case {
        int rate;
        std::int32_t temporary;
    };
    // The temporary values fit 512000 divided by the rate, rounded, but at least 512. So 600 baud
    // gives 853 and 300 gives 1707, while 1200 would give 427 and is raised to 512.
    const Case cases[] = {{9600, 512}, {921600, 512}, {1200, 512},
                          {600, 853},  {300, 1707},   {50, 10240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(comm.OpenComm(3, c.rate, 0, 0), 0);
        EXPECT_EQ(sio.writeTimeout(3),
                  100);  // 3 x ms per bit, floored at 100, for every table rate
        std::vector<Bytes> sent;
        const auto id = comm.OnSend.connect([&](const Bytes& b) { sent.push_back(b); });
        sio.calls.clear();
        comm.SendData({0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02});
        // The handler refers to sent, which ends with this pass of the loop, so it must be
        // disconnected before the next pass sends again.
        comm.OnSend.disconnect(id);
        EXPECT_EQ(sio.calls,
                  (std::vector<std::string>{"getWriteTimeouts 3", "getbaud 3",
                                            "setWriteTimeouts 3 " + std::to_string(c.temporary),
                                            "write 3 8", "setWriteTimeouts 3 100"}));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], sio.writes.back().bytes);
        comm.CloseComm();
    }
}

TEST(CommPorts, PortListHoldsOpenableNumbersInOrder) {
    SimClock clock;
    ScriptedSio sio;
    cComm comm(clock, sio);
    // The 42 shows that the old contents are replaced. The list comes back with 100 entries, the
    // found numbers first and zeros after them; the return value says how many count.
    std::vector<std::int32_t> list{42};
    EXPECT_EQ(comm.GetComPortList(list), 0);
    EXPECT_EQ(list, std::vector<std::int32_t>(100, 0));

    for (int n : {100, 7, 1, 3}) sio.addPort(n);
    sio.holdElsewhere(3);
    sio.calls.clear();
    ASSERT_EQ(comm.GetComPortList(list), 3);
    EXPECT_EQ(list.size(), 100u);
    EXPECT_EQ((std::vector<std::int32_t>(list.begin(), list.begin() + 4)),
              (std::vector<std::int32_t>{1, 7, 100, 0}));
    // Each number costs two calls, so port n sits at index 2(n - 1) and port 3 at 4 and 5. It is
    // closed even though its open was refused.
    EXPECT_EQ(sio.calls.size(), 200u);  // every number opened and closed
    EXPECT_EQ(sio.calls[4], "open 3");
    EXPECT_EQ(sio.calls[5], "close 3");
    EXPECT_FALSE(sio.isOpen(1));

    // A port another window of this program holds stays open and untouched.
    ASSERT_EQ(sio.open(7), SIO_OK);
    sio.calls.clear();
    ASSERT_EQ(comm.GetComPortList(list), 2);
    EXPECT_EQ((std::vector<std::int32_t>(list.begin(), list.begin() + 2)),
              (std::vector<std::int32_t>{1, 100}));
    EXPECT_TRUE(sio.isOpen(7));
    EXPECT_EQ(std::count(sio.calls.begin(), sio.calls.end(), "close 7"), 0);
}

// A line that never pauses must not overrun the buffer: the excess is dropped and counted,
// and the line keeps being drained.
TEST_F(CommTest, FloodIsCappedAndDrained) {
    open();
    Bytes flood(1 << 20);
    // Since 7 is odd, the pattern runs through all 256 byte values before repeating, so a lost or
    // shifted byte inside the kept part would show.
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<std::uint8_t>(i * 7);
    sio.queueRead(3, flood);
    clock.advance(50 * 1024);  // one full read per poll: the whole megabyte
    EXPECT_TRUE(onComm.empty());
    EXPECT_EQ(sio.pendingChunks(3), 0u);
    EXPECT_EQ(comm.DataLen(), cComm::kRecvBufSize);
    EXPECT_EQ(comm.DroppedBytes(), flood.size() - cComm::kRecvBufSize);
    // The last data came with the final poll above, so three quiet polls are needed before the one
    // event for the whole flood. What is kept is the beginning of the flood, not its end.
    clock.advance(150);
    ASSERT_EQ(onComm.size(), 1u);
    EXPECT_EQ(comm.GetData(), Bytes(flood.begin(), flood.begin() + cComm::kRecvBufSize));
    // Room again after GetData.
    sio.queueRead(3, {0x11, 0x22});
    clock.advance(200);
    EXPECT_EQ(comm.GetData(), (Bytes{0x11, 0x22}));
}

TEST_F(CommTest, DeviceLostOnReadClosesPortOnceAndAnnouncesPendingBurst) {
    open();
    sio.queueReadAt(3, {0x01, 0x02}, at(50));
    clock.advance(60);
    tq::test::DiagnosticsCapture said;
    sio.hangUp(3);
    clock.advance(40);  // the poll at 100 meets the hang-up
    const std::string err = said.text();
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(sio.isOpen(3));
    EXPECT_EQ(lost, 1);
    EXPECT_NE(err.find("COM3"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    clock.advance(1000);  // later polls read a closed port: nothing more happens
    EXPECT_EQ(lost, 1);
    // Losing the device does not discard the burst: the poll at 100 that met the hang-up counts as
    // quiet, as do 150 and 200.
    EXPECT_EQ(onComm, std::vector<std::uint32_t>{at(200)});
    EXPECT_EQ(comm.GetData(), (Bytes{0x01, 0x02}));
    EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), 1);  // gone until it is plugged in again
}

TEST_F(CommTest, DeviceLostOnWriteClosesAfterOnSend) {
    open();
    std::vector<std::string> order;
    comm.OnSend.connect([&](const Bytes&) { order.push_back("send"); });
    // This handler records PortOpen at the moment it is called, which shows that the port is
    // already closed when listeners hear of the loss. They may therefore rely on the closed state.
    comm.OnDeviceLost.connect(
        [&] { order.push_back(comm.PortOpen() ? "lost/open" : "lost/closed"); });
    sio.hangUp(3);
    const tq::test::DiagnosticsCapture quiet;  // the "went away" line is not this test's concern
    comm.SendData({0x01});
    EXPECT_EQ(order, (std::vector<std::string>{"send", "lost/closed"}));
    EXPECT_FALSE(comm.PortOpen());
}

TEST(CommLife, DestructionStopsTimerAndClosesPort) {
    SimClock clock;
    SimTimer timer(clock);
    ScriptedSio sio;
    sio.addPort(2);
    {
        // The inner block ends the object while the timer and the port layer live on, so their
        // state can be checked afterwards.
        cComm comm(clock, sio);
        comm.InitObject(timer);
        ASSERT_EQ(comm.OpenComm(2, 9600, 0, 0), 0);
    }
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(sio.isOpen(2));
    timer.start();
    clock.advance(100);  // the handler is gone with the object
    EXPECT_EQ(sio.calls.back(), "close 2");
}

TEST(BaudTable, CodesInTableOrder) {
    const std::int32_t rates[] = {50,    75,    110,    134,    150,    300,   600,
                                  1200,  1800,  2400,   4800,   7200,   9600,  19200,
                                  38400, 57600, 115200, 230400, 460800, 921600};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Global::BaudCode(rates[i]), i) << rates[i];
        EXPECT_EQ(Global::baudRate(i), rates[i]);
    }
    // Only an exact rate has a code: 43000 lies between 38400 and 57600 and 9601 is one off, yet
    // neither is rounded to a neighbour. Positions run from 0 to 19, and both lookups answer -1
    // outside their range.
    for (std::int32_t r : {43000, 56000, 0, -9600, 9601}) EXPECT_EQ(Global::BaudCode(r), -1) << r;
    EXPECT_EQ(Global::baudRate(20), -1);
    EXPECT_EQ(Global::baudRate(-1), -1);
}

}  // namespace
}  // namespace tq
