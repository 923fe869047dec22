/*
 * Drives Exchange with a fake port, a simulated clock and recording sinks, so no test waits in
 * real time. A request goes out through SendRequest; incoming bytes are put in the port and
 * announced by oComm_OnComm, which arms the settle timer. Once the line has been quiet for 300 ms,
 * the bytes are split into valid frames, and each is passed to the decoder with PendingKind and
 * written to the monitor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exchange.h"
#include "tests/support/recording_sinks.h"
#include "tests/support/sim_timing.h"

using namespace tq;

namespace {

// GetData hands over the held bytes and leaves none behind, so bytes still in held show that
// nobody has read the port.
struct FakePort : LinkPort {
    bool open = true;
    std::vector<Bytes> sent;
    Bytes held;
    bool PortOpen() const override { return open; }
    void SendData(const Bytes& d) override { sent.push_back(d); }
    Bytes GetData() override { return std::exchange(held, {}); }
};

using test::RecordingMessages;
using test::RecordingMonitor;

Bytes hex(std::string_view t) { return GetByteArrForHexString(t).value(); }

// Member order matters: ex keeps working with the port, timer and sinks passed to it, so they are
// declared first and destroyed last.
struct ExchangeTest : ::testing::Test {
    SimClock clock;
    SimTimer timer1{clock};
    FakePort port;
    RecordingMonitor monitor;
    RecordingMessages messages;
    Exchange ex{port, timer1, monitor, messages};
    std::vector<std::pair<std::int32_t, Bytes>> decoded;

    void SetUp() override {
        ex.AllowMonitor = true;
        ex.setDecoder(
            [this](std::int32_t kind, const Bytes& rx) { decoded.emplace_back(kind, rx); });
    }
    // Bytes arrive and the port object announces them.
    void arrive(std::string_view text) {
        const Bytes b = hex(text);
        // Appended, not assigned: a reply that comes in two parts must not lose an unread first
        // part.
        port.held.insert(port.held.end(), b.begin(), b.end());
        ex.oComm_OnComm();
    }
};

constexpr const char* kReply = "01 03 02 00 FD 79 C5";

}  // namespace

// Creating the Exchange in the fixture sets the interval but must not start the timer.
TEST_F(ExchangeTest, SettleTimerIsStoppedAt300msWhenCreated) {
    EXPECT_EQ(timer1.interval(), std::chrono::milliseconds(300));
    EXPECT_FALSE(timer1.isRunning());
}

TEST_F(ExchangeTest, SendWritesTheFrameWithCrcAndLogsIt) {
    EXPECT_TRUE(ex.SendRequest("01 03 00 28 00 01"));
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(GetHEXString(port.sent[0]), "01 03 00 28 00 01 04 02");
    EXPECT_EQ(monitor.text, "发送: \r\n01 03 00 28 00 01 04 02\r\n");
}

TEST_F(ExchangeTest, ClosedPortShowsTheMessageAndSendsNothing) {
    port.open = false;
    // A refused send must leave the kind as it was, so a value other than zero is set to see that.
    ex.PendingKind = 6;
    EXPECT_FALSE(ex.SendRequest("01 03 00 28 00 01"));
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(monitor.text, "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], "串口未打开!");
    EXPECT_EQ(messages.icons[0], MsgIcon::Information);
    EXPECT_EQ(ex.PendingKind, 6);
}

// Unlike the closed port, text that does not convert shows no message; the caller learns of it
// only from the false result.
TEST_F(ExchangeTest, TextThatDoesNotConvertSendsAndLogsNothing) {
    EXPECT_FALSE(ex.SendRequest("01 0G"));
    EXPECT_TRUE(port.sent.empty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(monitor.text, "");
}

TEST_F(ExchangeTest, ReplyIsDecodedAndLoggedOneSettleIntervalAfterTheLastOnComm) {
    ex.PendingKind = 6;
    arrive(kReply);
    clock.advance(299);
    EXPECT_TRUE(decoded.empty());
    clock.advance(1);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].first, 6);
    EXPECT_EQ(GetHEXString(decoded[0].second), kReply);
    EXPECT_EQ(monitor.text, "接收: \r\n01 03 02 00 FD 79 C5\r\n");
    EXPECT_FALSE(timer1.isRunning());  // one tick per arming
    EXPECT_EQ(ex.PendingKind, 6);      // a reply never resets the kind
    EXPECT_EQ(GetHEXString(ex.RxFrame), kReply);
}

TEST_F(ExchangeTest, EveryOnCommRestartsTheSettleCount) {
    ex.PendingKind = 6;
    arrive("01 03 02");
    clock.advance(250);
    arrive("00 FD 79 C5");  // the rest of the reply, before the settle tick
    // The second part came at 250 ms, so the count now ends at 550: nothing at 549, the whole
    // reply one millisecond later.
    clock.advance(299);
    EXPECT_TRUE(decoded.empty());
    clock.advance(1);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(GetHEXString(decoded[0].second), kReply);
}

TEST_F(ExchangeTest, BadFramesAreDroppedWithoutATrace) {
    ex.PendingKind = 6;
    // The first two are too short to hold a frame; the others end in C4 where the CRC needs C5,
    // one of them behind a noise byte.
    for (const char* bad : {"01", "01 03", "01 03 02 00 FD 79 C4", "5A 01 03 02 00 FD 79 C4"}) {
        arrive(bad);
        clock.advance(300);
        EXPECT_TRUE(decoded.empty()) << bad;
        EXPECT_EQ(monitor.text, "") << bad;
    }
    EXPECT_TRUE(messages.shown.empty());
}

// One settle can gather another station's frame, noise and the reply: each valid frame is
// handled and logged on its own, in order, and the bytes that start none leave no trace.
TEST_F(ExchangeTest, ASettledBurstIsSplitIntoItsValidFrames) {
    ex.PendingKind = 2;
    // Seven bytes from station 02, the noise byte 5A, the seven-byte reply and a last noise byte
    // A5. The frame of station 02 reaches the decoder too: telling stations apart is not done at
    // this level.
    arrive("02 03 02 11 22 70 0D 5A 01 03 02 00 FD 79 C5 A5");
    clock.advance(300);
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[0].second, hex("02 03 02 11 22 70 0D"));
    EXPECT_EQ(decoded[1].second, hex(kReply));
    EXPECT_EQ(monitor.text, "接收: \r\n02 03 02 11 22 70 0D\r\n接收: \r\n01 03 02 00 FD 79 C5\r\n");
}

TEST_F(ExchangeTest, KindZeroIsOnlyLoggedAndRepeatsAreDecodedAgain) {
    // This decoder skips kind 0, the kind in force until a test sets one; the log line must appear
    // all the same.
    ex.setDecoder([this](std::int32_t kind, const Bytes& rx) {
        if (kind != 0) decoded.emplace_back(kind, rx);
    });
    arrive(kReply);
    clock.advance(300);
    EXPECT_TRUE(decoded.empty());
    EXPECT_EQ(monitor.text, "接收: \r\n01 03 02 00 FD 79 C5\r\n");
    ex.PendingKind = 6;
    arrive(kReply);
    clock.advance(300);
    // The same bytes again with no new request: the kind is still 6 and repeats are not filtered,
    // so both count.
    arrive(kReply);
    clock.advance(300);
    EXPECT_EQ(decoded.size(), 2u);
}

TEST_F(ExchangeTest, DetectionLeavesBytesInThePortAndTimerTicksOnlyStopTheTimer) {
    ex.PendingKind = kKindDetecting;
    arrive(kReply);
    EXPECT_FALSE(timer1.isRunning());  // OnComm does not arm the timer
    // The 100 ms tick would normally lead to a read of the port; in this state it may only stop
    // the timer.
    timer1.setInterval(std::chrono::milliseconds(100));
    timer1.start();  // the engine drives the timer during a scan
    clock.advance(100);
    EXPECT_FALSE(timer1.isRunning());
    EXPECT_TRUE(decoded.empty());
    EXPECT_EQ(monitor.text, "");
    EXPECT_EQ(port.held.size(), 7u);  // left for the engine
}

TEST_F(ExchangeTest, AllowMonitorOffStillExchangesButLogsNothing) {
    ex.AllowMonitor = false;
    ex.PendingKind = 6;
    EXPECT_TRUE(ex.SendRequest("01 03 00 28 00 01"));
    arrive(kReply);
    clock.advance(300);
    EXPECT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(decoded.size(), 1u);
    EXPECT_EQ(monitor.text, "");
}

TEST_F(ExchangeTest, AReplyArrivingWhileTheDecoderIsBusyDoesNotChangeWhatIsLogged) {
    ex.PendingKind = 7;
    // A decoder that shows a modal box lets events run: a later reply may replace RxFrame.
    bool nested = false;
    ex.setDecoder([this, &nested](std::int32_t, const Bytes&) {
        // ProcessResponse below calls this decoder again for the nested frame; returning here lets
        // that frame be logged.
        if (nested) return;  // the nested call must not recurse
        nested = true;
        port.held = hex("01 06 01 09 A5 A5 E3 1F");
        ex.ProcessResponse();
    });
    arrive(kReply);
    clock.advance(300);
    // A frame is logged after its decoder returns, so the nested one comes first. The outer line
    // must still show the first reply, although RxFrame may hold the later one by then.
    EXPECT_EQ(monitor.text,
              "接收: \r\n01 06 01 09 A5 A5 E3 1F\r\n接收: \r\n01 03 02 00 FD 79 C5\r\n");
}
