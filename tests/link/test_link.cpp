// The link as the window assembles it, on simulated time over a scripted line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/cAutoComm.h"
#include "link/Link.h"
#include "tests/support/sim_link.h"

namespace tq::test {
namespace {

using namespace std::chrono_literals;

// A button's request goes out as its text with CRC; the reply comes back through the poll, the
// silence gap and the settle interval to the decoder, and every valid frame is logged.
TEST(Link, ButtonToFrameAndReplyToBox) {
    SimLink s;
    s.sio.addPort(1);
    ASSERT_EQ(s.link.comm().OpenComm(1, 9600, 0, 0), 0);
    s.panel.texts["Slaveaddr"] = "1";

    ASSERT_TRUE(s.link.runRequest("Command12"));
    ASSERT_EQ(s.sio.writes.size(), 1u);
    EXPECT_EQ(s.sio.writes[0].bytes,
              BuildFrame(*RequestTextFor("Command12", s.panel, s.link.keys())));
    EXPECT_EQ(s.sio.writes[0].bytes, (Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x08, 0xC4, 0x04}));
    EXPECT_FALSE(s.link.runRequest("Command999"));

    // The module refuses: the exception is logged, the boxes keep the blanks of the request.
    s.sio.queueRead(1, {0x01, 0x83, 0x02, 0xC0, 0xF1});
    s.clock.advance(1000);
    EXPECT_EQ(s.panel.texts["CH1"], " ");
    EXPECT_NE(s.monitor.text.find("接收: \r\n01 83 02 C0 F1\r\n"), std::string::npos);

    s.sio.queueRead(1, *BuildFrame("01 03 10 00 FD 00 FE 00 FF 01 00 00 00 00 00 00 00 00 00"));
    s.clock.advance(1000);
    EXPECT_EQ(s.panel.texts["CH1"], "25.3");
    EXPECT_EQ(s.panel.texts["CH4"], "25.6");
    EXPECT_EQ(s.link.PendingKind(), 6);
    EXPECT_EQ(s.monitor.received(), 2);
    EXPECT_TRUE(s.messages.shown.empty());
}

// An unplug while a reply is awaited: the wait ends with the port, so no "no reply" line follows
// for a request that can no longer be answered.
TEST(Link, ALostDeviceEndsTheReplyWait) {
    SimLink s;
    s.sio.addPort(1);
    ASSERT_EQ(s.link.comm().OpenComm(1, 9600, 0, 0), 0);
    s.panel.texts["Slaveaddr"] = "1";
    ASSERT_TRUE(s.link.runRequest("Command12"));
    ASSERT_TRUE(s.link.replyWatch().waiting());
    s.sio.hangUp(1);
    s.clock.advance(100);
    EXPECT_FALSE(s.link.comm().PortOpen());
    EXPECT_FALSE(s.link.replyWatch().waiting());
    s.clock.advance(3 * kDefaultReplyTimeout.count());
    EXPECT_EQ(s.monitor.text.find("无应答"), std::string::npos) << s.monitor.text;
}

// Detection depends on the order of Timer1's tick handlers: the exchange's (connected when the
// link is built) stops the timer, then the engine's re-arms it for the next try. The other way
// round the exchange would stop every re-arm and the scan would stall after its first try.
TEST(Link, ExchangeHandlesTimer1BeforeTheEngineRearmsIt) {
    SimLink s;  // no port opens: every try ends at once and re-arms 10 ms later
    int starts = 0;
    bool done = false;
    s.link.StartDetect.connect([&](std::int32_t, std::int32_t) { ++starts; });
    s.link.AllOK.connect([&] { done = true; });
    s.link.startAutoSearch();
    s.clock.advance(300);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(s.timer1.isRunning());
    EXPECT_EQ(s.timer1.interval(), cAutoComm::kNextTryDelay);
    s.clock.advance(16 * 10);
    EXPECT_EQ(starts, 16);
    EXPECT_TRUE(done);
    EXPECT_EQ(s.link.detector(), nullptr);

    // The same parts with the engine's handler first: the first try's re-arm is undone.
    SimClock clock;
    SimTimer poll(clock), timer1(clock);
    SimEventPump pump(clock);
    ScriptedSio sio;
    cComm comm(clock, sio);
    comm.InitObject(poll);
    cAutoComm engine(pump);
    engine.InitComm(comm, timer1, BuildProbeFrame());
    RecordingMonitor monitor;
    RecordingMessages messages;
    Exchange exchange(comm, timer1, monitor, messages);
    exchange.PendingKind = kKindDetecting;
    int wrongOrderStarts = 0;
    engine.StartDetect.connect([&](std::int32_t, std::int32_t) { ++wrongOrderStarts; });
    engine.StartAutoDetect();
    clock.advance(1000);
    EXPECT_EQ(wrongOrderStarts, 1);
    EXPECT_FALSE(timer1.isRunning());
}

}  // namespace
}  // namespace tq::test
