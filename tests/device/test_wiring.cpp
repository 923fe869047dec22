#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/exchange.h"
#include "core/sim_timing.h"
#include "device/device.h"
#include "tests/device/fake_panel.h"

namespace tq {
namespace {

// A port that records what is written and hands back one scripted reply.
struct LoopPort : LinkPort {
    bool PortOpen() const override { return true; }
    void SendData(const Bytes& data) override { written.push_back(data); }
    Bytes GetData() override { return std::exchange(pending, {}); }
    std::vector<Bytes> written;
    Bytes pending;
};
struct Log : MonitorSink, MessageSink {
    void appendText(std::string_view t) override { text += t; }
    void showMessage(std::string_view t, MsgIcon, std::string_view) override {
        messages.emplace_back(t);
    }
    std::string text;
    std::vector<std::string> messages;
};

// The window's wiring of a button and the exchange: the request goes out as its text with CRC,
// the reply comes back through the decoder hook, and every valid frame is logged.
TEST(Wiring, ButtonToFrameAndReplyToBoxThroughTheExchange) {
    LoopPort port;
    Log log;
    SimClock clock;
    SimTimer timer1(clock);
    Exchange ex(port, timer1, log, log);
    ex.AllowMonitor = true;
    test::FakePanel panel;
    float Nums = 0;
    RequestContext ctx{ex.PendingKind, [&](std::string_view t) { return ex.SendRequest(t); }, {}};
    ex.setDecoder(
        [&](std::int32_t kind, const Bytes& rx) { DecodeReply(kind, rx, panel, Nums, ctx.keys); });

    panel.texts["Slaveaddr"] = "1";
    ASSERT_TRUE(RunRequest("Command12", panel, ctx));
    ASSERT_EQ(port.written.size(), 1u);
    EXPECT_EQ(port.written[0], BuildFrame(*RequestTextFor("Command12", panel, ctx.keys)));
    EXPECT_EQ(port.written[0], (Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x08, 0xC4, 0x04}));

    // The module refuses: the exception is logged, the boxes keep the blanks of the request.
    port.pending = {0x01, 0x83, 0x02, 0xC0, 0xF1};
    ex.ProcessResponse();
    EXPECT_EQ(panel.texts["CH1"], " ");
    EXPECT_NE(log.text.find("01 83 02 C0 F1"), std::string::npos);

    port.pending = *BuildFrame("01 03 10 00 FD 00 FE 00 FF 01 00 00 00 00 00 00 00 00 00");
    ex.ProcessResponse();
    EXPECT_EQ(panel.texts["CH1"], "25.3");
    EXPECT_EQ(panel.texts["CH4"], "25.6");
    EXPECT_EQ(ex.PendingKind, 6);
}

}  // namespace
}  // namespace tq
