// The link as the window assembles it, on simulated time over a scripted line.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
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
              buildFrame(*requestTextFor("Command12", s.panel, s.link.keys())));
    EXPECT_EQ(s.sio.writes[0].bytes, (Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x08, 0xC4, 0x04}));
    EXPECT_FALSE(s.link.runRequest("Command999"));

    // The module refuses: the exception is logged, the boxes keep the blanks of the request.
    s.sio.queueRead(1, {0x01, 0x83, 0x02, 0xC0, 0xF1});
    s.clock.advance(1000);
    EXPECT_EQ(s.panel.texts["CH1"], " ");
    EXPECT_NE(s.monitor.text.find("接收: \r\n01 83 02 C0 F1\r\n"), std::string::npos);

    s.sio.queueRead(1, *buildFrame("01 03 10 00 FD 00 FE 00 FF 01 00 00 00 00 00 00 00 00 00"));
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

// A module that answers every request `delayMs` after it, with the reply the test names for the
// frame (none: it stays silent).
struct LateModule {
    SimLink& s;
    int delayMs;
    std::function<std::optional<std::string>(const Bytes&)> reply;
    void install() {
        s.sio.responder = [this](int port, const Bytes& sent) {
            if (const auto r = reply(sent))
                s.sio.queueReadAt(port, *buildFrame(*r),
                                  s.clock.nowMs() + static_cast<std::uint32_t>(delayMs));
        };
    }
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A click while a reply is owed runs its action at once but its frame waits for the line; the
// late reply is the module's answer to the first request and is decoded as such, and the wait
// that follows covers the delay it showed.
TEST(Link, AClickWaitsForTheOwedReplyWhichIsDecodedUnderItsOwnKind) {
    SimLink s;
    s.sio.addPort(1);
    ASSERT_EQ(s.link.comm().OpenComm(1, 9600, 0, 0), 0);
    LateModule m{s, 1200, [](const Bytes& sent) -> std::optional<std::string> {
                     if (sent[2] == 0x02) return "00 03 08 0F 6E 0F 6F 0F 70 0F 71";  // B values
                     return "00 03 10 00 64 00 65 00 66 00 67 00 00 00 00 00 00 00 00";
                 }};
    m.install();
    ASSERT_TRUE(s.link.runRequest("Command54"));  // B values, read-all
    s.clock.advance(1000);
    EXPECT_EQ(count(s.monitor.text, "无应答"), 1);
    ASSERT_TRUE(s.link.runRequest("Command22"));  // offsets, read-all: held
    EXPECT_EQ(s.sio.writes.size(), 1u);
    EXPECT_EQ(s.link.heldRequests(), 1u);
    EXPECT_EQ(s.link.PendingKind(), 39);
    EXPECT_NE(s.monitor.text.find("等待上一个请求的应答…本请求随后发送\r\n"), std::string::npos);
    EXPECT_EQ(s.panel.texts["just1"], " ");

    ASSERT_TRUE(s.clock.advanceUntil([&] { return s.sio.writes.size() == 2; }, 1500));
    EXPECT_EQ(s.panel.texts["Array_type_CH1"], "3950");
    EXPECT_EQ(s.panel.texts["Array_type_CH4"], "3953");
    EXPECT_EQ(s.panel.texts["just1"], " ");
    const std::uint32_t slowest = s.link.slowestReplyMs();
    EXPECT_GE(slowest, 1200u);
    EXPECT_EQ(s.link.replyWatch().lateWindow().count(),
              std::max<std::int64_t>(1000, kSlowestReplyMargin * slowest - 1000));

    s.clock.advance(2000);
    EXPECT_EQ(s.panel.texts["just1"], "1");
    EXPECT_EQ(s.panel.texts["just4"], "1.03");
    EXPECT_EQ(s.panel.texts["Array_type_CH1"], "3950");
    EXPECT_EQ(count(s.monitor.text, "无应答"), 2);
    EXPECT_EQ(s.monitor.received(), 2);
}

// A request that is never answered is owed for the timeout and the late window, then the held
// clicks go out in order; at most kMaxHeld wait, and closing the port forgets them.
TEST(Link, HeldClicksGoOutInOrderWhenTheOwedTimeIsUp) {
    SimLink s;
    s.sio.addPort(1);
    ASSERT_EQ(s.link.comm().OpenComm(1, 9600, 0, 0), 0);
    s.panel.texts["Slaveaddr"] = "1";
    s.link.replyWatch().setTimeout(300ms);
    ASSERT_TRUE(s.link.runRequest("Command8"));
    ASSERT_TRUE(s.link.runRequest("Command9"));
    ASSERT_TRUE(s.link.runRequest("Command10"));
    s.clock.advance(599);  // 300 ms timeout, then a late window as long again
    EXPECT_EQ(s.sio.writes.size(), 1u);
    s.clock.advance(1);
    ASSERT_EQ(s.sio.writes.size(), 2u);
    EXPECT_EQ(s.sio.writes[1].bytes, *buildFrame("01 03 00 29 00 01"));
    s.clock.advance(600);
    ASSERT_EQ(s.sio.writes.size(), 3u);
    EXPECT_EQ(s.sio.writes[2].bytes, *buildFrame("01 03 00 2A 00 01"));

    for (std::size_t i = 0; i <= Link::kMaxHeld; ++i) s.link.runRequest("Command8");
    EXPECT_EQ(s.link.heldRequests(), Link::kMaxHeld);
    EXPECT_NE(s.monitor.text.find("未发送: 已有 8 个请求在等待发送\r\n"), std::string::npos);
    s.link.cancelRequests();
    s.link.comm().CloseComm();
    s.clock.advance(5000);
    EXPECT_EQ(s.sio.writes.size(), 3u);
    EXPECT_EQ(s.link.heldRequests(), 0u);
}

// Frames that are not the reply to the request on the line are logged, never decoded, and the
// status says why; the reply in the same settle is still taken.
TEST(Link, FramesThatAreNotTheReplyAreLoggedWithTheReason) {
    const struct {
        const char* what;
        std::vector<std::string> burst;  // arrive together, within one settle
        const char* ch1;                 // CH1 after the settle (Command8 at station 1)
        const char* status;
    } cases[] = {
        {"another station before the reply",
         {"02 03 02 11 22", "01 03 02 00 FD"},
         "25.3",
         "未显示: 来自站号 02 的帧, 不是本请求的应答\r\n"},
        {"another station after the reply",
         {"01 03 02 00 FD", "02 03 02 11 22"},
         "25.3",
         "未显示: 来自站号 02 的帧, 不是本请求的应答\r\n"},
        {"a frame of the wrong length",
         {"01 03 03 00 FD 00"},
         " ",
         "未显示: 功能码、字节数或长度与本请求不符\r\n"},
        {"the reply to the read-all before",
         {"01 03 10 00 FD 00 FE 00 FF 01 00 00 00 00 00 00 00 00 00"},
         " ",
         "未显示: 较早请求的应答\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimLink s;
        s.sio.addPort(1);
        ASSERT_EQ(s.link.comm().OpenComm(1, 9600, 0, 0), 0);
        s.panel.texts["Slaveaddr"] = "1";
        s.link.replyWatch().setTimeout(300ms);
        ASSERT_TRUE(s.link.runRequest("Command12"));  // never answered in time
        s.clock.advance(600);
        ASSERT_TRUE(s.link.runRequest("Command8"));
        Bytes burst;
        for (const std::string& f : c.burst) {
            const Bytes b = *buildFrame(f);
            burst.insert(burst.end(), b.begin(), b.end());
        }
        s.sio.queueRead(1, burst);
        s.clock.advance(500);
        EXPECT_EQ(s.panel.texts["CH1"], c.ch1);
        EXPECT_EQ(s.monitor.received(), static_cast<int>(c.burst.size()));
        EXPECT_NE(s.monitor.text.find(c.status), std::string::npos) << s.monitor.text;
    }
}

// The B read-all goes to the general address 00 whatever Slaveaddr says. The module may answer it
// as 00 or from its own station, the one Slaveaddr names; a frame of any other station of the bus
// is not its reply, nor is a second module's frame after it.
TEST(Link, TheGeneralAddressIsAnsweredByTheAddressedModuleOnly) {
    const char* b = "03 08 0F 3D 0F 3E 0F 3F 0F 40";
    const struct {
        const char* what;
        const char* slaveaddr;
        std::vector<std::string> from;  // station bytes of the frames, in one burst
        const char* bCh1;
        bool otherStationSaid;
    } cases[] = {
        {"answered as 00", "1", {"00"}, "3901", false},
        {"answered from the addressed module", "1", {"01"}, "3901", false},
        {"another station", "1", {"02"}, "", true},
        {"another station, then the module", "1", {"02", "01"}, "3901", true},
        {"a module Slaveaddr does not name", "0", {"01"}, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimLink s;
        s.sio.addPort(1);
        ASSERT_EQ(s.link.comm().OpenComm(1, 9600, 0, 0), 0);
        s.panel.texts["Slaveaddr"] = c.slaveaddr;
        ASSERT_TRUE(s.link.runRequest("Command54"));
        Bytes burst;
        for (const std::string& station : c.from) {
            const Bytes f = *buildFrame(station + " " + b);
            burst.insert(burst.end(), f.begin(), f.end());
        }
        s.sio.queueRead(1, burst);
        s.clock.advance(500);
        EXPECT_EQ(s.panel.texts["Array_type_CH1"], c.bCh1) << s.monitor.text;
        EXPECT_EQ(s.monitor.text.find("未显示: 来自站号") != std::string::npos, c.otherStationSaid)
            << s.monitor.text;
    }
    // Once the module has answered, a second module's copy is not taken either.
    SimLink s;
    s.sio.addPort(1);
    ASSERT_EQ(s.link.comm().OpenComm(1, 9600, 0, 0), 0);
    s.panel.texts["Slaveaddr"] = "1";
    ASSERT_TRUE(s.link.runRequest("Command54"));
    s.sio.queueRead(1, *buildFrame(std::string("01 ") + b));
    s.clock.advance(500);
    ASSERT_EQ(s.panel.texts["Array_type_CH1"], "3901");
    s.sio.queueRead(1, *buildFrame("00 03 08 11 11 0F 3E 0F 3F 0F 40"));
    s.clock.advance(500);
    EXPECT_EQ(s.panel.texts["Array_type_CH1"], "3901") << s.monitor.text;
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
    engine.InitComm(comm, timer1, buildProbeFrame());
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
