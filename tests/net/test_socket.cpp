// Socket waits on a loopback connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "net/socket.h"

namespace tq::net {
namespace {

// A master's silence before each request on a device server is a fraction of a millisecond
// (t3.5 at 115200 is 1.75 ms): a wait rounded up to a whole millisecond lengthens every poll.
TEST(Socket, AWaitShorterThanAMillisecondIsNotRoundedUpToOne) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows waits by its own timer tick";
#endif
    std::string error;
    auto listener = Listener::listen("127.0.0.1", 0, error);
    ASSERT_TRUE(listener) << error;
    Socket client = Socket::connect("127.0.0.1", listener->port(), 2000, error);
    ASSERT_TRUE(client.valid()) << error;
    Socket server = listener->accept(2'000'000);
    ASSERT_TRUE(server.valid());
    // A system never ends a wait early: a rounded-up wait is never under 1 ms, whereas one
    // unloaded moment in twenty is enough for the exact wait to show.
    using Clock = std::chrono::steady_clock;
    auto shortest = Clock::duration::max();
    for (int i = 0; i < 20; ++i) {
        const auto t0 = Clock::now();
        EXPECT_EQ(client.waitReadable(300), 0);
        shortest = std::min(shortest, Clock::now() - t0);
    }
    EXPECT_LT(shortest, std::chrono::microseconds(900));
    EXPECT_GE(shortest, std::chrono::microseconds(300));
}

}  // namespace
}  // namespace tq::net
