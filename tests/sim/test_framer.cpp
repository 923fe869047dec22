// Frames are cut by line silence.
#include <gtest/gtest.h>

#include "sim/framer.h"

namespace tq::sim {
namespace {

TEST(SimSilenceGap, IsThreeAndAHalfCharactersRoundedUpWithAFloorAboveNineteenTwoHundred) {
    const std::pair<int, std::uint32_t> rows[] = {{1200, 33}, {2400, 17}, {4800, 9},  {9600, 5},
                                                  {19200, 3}, {38400, 2}, {57600, 2}, {115200, 2}};
    for (const auto& [baud, ms] : rows) EXPECT_EQ(silenceGapMs(baud), ms) << baud;
}

TEST(SimFramer, AFrameEndsOnlyAfterTheGapAndBytesWithinItJoin) {
    RtuFramer f(5);
    EXPECT_EQ(f.untilDue(0), std::nullopt);
    const std::uint8_t a[] = {0x01, 0x03, 0x00};
    const std::uint8_t b[] = {0x28, 0x00, 0x01};
    f.feed(a, 3, 100);
    f.feed(b, 3, 104);  // 4 ms later: still the same frame
    EXPECT_EQ(f.take(108), std::nullopt);
    EXPECT_EQ(f.untilDue(108), 1u);
    EXPECT_EQ(f.take(109), (Bytes{0x01, 0x03, 0x00, 0x28, 0x00, 0x01}));
    EXPECT_FALSE(f.holding());
    f.feed(a, 3, 200);  // after the gap: a new frame
    EXPECT_EQ(f.take(205), (Bytes{0x01, 0x03, 0x00}));
}

TEST(SimFramer, TheGapIsMeasuredAcrossTheWrapOfTheTickCount) {
    RtuFramer f(5);
    const std::uint8_t a[] = {0x01};
    f.feed(a, 1, 0xFFFFFFFEu);
    EXPECT_EQ(f.take(2), std::nullopt);
    EXPECT_EQ(f.take(3), (Bytes{0x01}));
}

TEST(SimFramer, ALineThatNeverPausesCannotGrowItWithoutBound) {
    RtuFramer f(5);
    std::vector<std::uint8_t> noise(100, 0x55);
    for (std::uint32_t t = 0; t < 100; ++t) f.feed(noise.data(), noise.size(), t);
    EXPECT_EQ(f.take(105), Bytes{});  // too long to be a request: delivered as nothing
    f.feed(noise.data(), 8, 200);
    EXPECT_EQ(f.take(205)->size(), 8u);  // and the next frame is whole again
}

}  // namespace
}  // namespace tq::sim
