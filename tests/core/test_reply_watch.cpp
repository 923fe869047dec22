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
    ReplyWatch watch{timer, [this](const Message& l) { lines.push_back(chineseText(l)); },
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

// A reply on its way puts the no-reply line off by one timeout, no more: on a line that is never
// quiet a request still ends in its status.
TEST_F(ReplyWatchTest, AReplyStillSettlingPutsTheLineOffOnceAndActivityTwice) {
    watch.setTimeout(std::chrono::milliseconds(200));
    watch.requestSent(request);
    busy = true;
    clock.advance(399);
    EXPECT_TRUE(lines.empty());
    clock.advance(1);
    EXPECT_EQ(lines.size(), 1u);

    busy = false;
    watch.requestSent(request);
    clock.advance(150);
    watch.lineActive();
    clock.advance(150);
    watch.lineActive();  // the count now ends at 500
    clock.advance(100);
    watch.lineActive();  // a third restart is not given
    clock.advance(99);
    EXPECT_EQ(lines.size(), 1u);
    clock.advance(1);
    EXPECT_EQ(lines.size(), 2u);
}

// After its no-reply line the request stays owed for the late window; Free says when it is owed
// no more: at a reply (also a late one) or at the end of that window.
TEST_F(ReplyWatchTest, TheRequestIsOwedThroughItsLateWindow) {
    int freed = 0;
    watch.Free.connect([&] { ++freed; });
    watch.setTimeout(std::chrono::milliseconds(300));
    watch.setLateWindow(std::chrono::milliseconds(500));
    watch.requestSent(request);
    clock.advance(300);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_FALSE(watch.waiting());
    EXPECT_TRUE(watch.owed());
    clock.advance(499);
    EXPECT_EQ(freed, 0);
    clock.advance(1);
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(watch.owed());

    watch.requestSent(request);  // the timeout is back for the next request
    clock.advance(400);
    watch.replyHandled({0x07, 0x03, 0x02, 0x00, 0xEB, 0x00, 0x00});
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(lines.size(), 2u);
    watch.replyHandled({0x07, 0x03, 0x02, 0x00, 0xEB, 0x00, 0x00});  // a repeat frees nothing
    watch.requestSent(request);
    watch.cancel();
    clock.advance(2000);
    EXPECT_EQ(freed, 2);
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
