// Request status on simulated time: the no-reply line at the timeout's millisecond, a reply on
// its way holds it back, and an exception reply is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reply_watch.h"
#include "tests/support/sim_timing.h"

namespace tq {
namespace {

class ReplyWatchTest : public ::testing::Test {
  protected:
    SimClock clock;
    SimTimer timer{clock};
    std::vector<std::string> lines;
    bool busy = false;
    ReplyWatch watch{timer, [this](const Message& l) { lines.push_back(MessageText(l)); },
                     [this] { return busy; }};
    const Bytes request{0x07, 0x03, 0x00, 0x28, 0x00, 0x01, 0x00, 0x00};
};

TEST_F(ReplyWatchTest, NoReplyLineComesAtTheTimeoutOnceWithStationAndFunction) {
    EXPECT_EQ(watch.timeout(), std::chrono::milliseconds(1000));
    watch.requestSent(request);
    clock.advance(999);
    EXPECT_TRUE(lines.empty());
    clock.advance(1);
    EXPECT_EQ(lines, std::vector<std::string>{"无应答: 站号 07, 功能码 03"});
    clock.advance(5000);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_FALSE(watch.waiting());
}

TEST_F(ReplyWatchTest, AReplyEndsTheWaitAndLineActivityRestartsIt) {
    watch.setTimeout(std::chrono::milliseconds(400));
    watch.requestSent(request);
    clock.advance(300);
    watch.lineActive();
    clock.advance(399);
    EXPECT_TRUE(lines.empty());
    watch.replyHandled({0x07, 0x03, 0x02, 0x00, 0xEB, 0x00, 0x00});
    clock.advance(2000);
    EXPECT_TRUE(lines.empty()) << "a normal reply adds nothing";
    // Activity while nothing is awaited starts nothing.
    watch.lineActive();
    clock.advance(2000);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ReplyWatchTest, AReplyStillSettlingHoldsTheLineBackUntilItIsHandledOrGone) {
    watch.setTimeout(std::chrono::milliseconds(200));
    watch.requestSent(request);
    busy = true;
    clock.advance(1000);
    EXPECT_TRUE(lines.empty());
    busy = false;  // the bytes were dropped (bad CRC): now there was no reply
    clock.advance(200);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(ReplyWatchTest, CancelAndShortFramesAwaitNothing) {
    watch.requestSent(request);
    watch.cancel();
    watch.requestSent({0x07});
    clock.advance(3000);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ReplyWatchTest, ExceptionRepliesAreNamedAfterTheirFrame) {
    const struct {
        std::uint8_t code;
        const char* line;
    } cases[] = {
        {0x01, "异常应答: 01 非法功能"},   {0x02, "异常应答: 02 非法数据地址"},
        {0x03, "异常应答: 03 非法数据值"}, {0x04, "异常应答: 04 从站设备故障"},
        {0x06, "异常应答: 06 从站设备忙"}, {0x0B, "异常应答: 0B 网关目标设备响应失败"},
        {0x7F, "异常应答: 7F 未知异常"},
    };
    for (const auto& c : cases) {
        lines.clear();
        watch.requestSent(request);
        watch.replyHandled({0x07, 0x83, c.code, 0x00, 0x00});
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
    // A late exception reply is still named; a 4-byte frame is no exception reply.
    lines.clear();
    watch.replyHandled({0x07, 0x86, 0x02, 0x00, 0x00});
    watch.replyHandled({0x07, 0x86, 0x00, 0x00});
    EXPECT_EQ(lines, std::vector<std::string>{"异常应答: 02 非法数据地址"});
    clock.advance(3000);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace tq
