// The requests the tool sends, byte for byte: every 16-bit field high byte first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/request_frames.h"

namespace tq {
namespace {

TEST(RequestFrames, Table) {
    const std::vector<std::uint16_t> bValues{3950, 3950, 4000, 0xFFFF};
    const std::vector<std::uint16_t> one{0x8001};
    const struct {
        const char* what;
        Bytes built;
        const char* want;
    } cases[] = {
        {"read one", readHoldingRequest(1, 0x0000, 1), "01 03 00 00 00 01"},
        {"read a block at a high address", readHoldingRequest(0xF7, 0x0320, 8),
         "F7 03 03 20 00 08"},
        {"read 125, the most a reply holds", readHoldingRequest(2, 0x0028, 125),
         "02 03 00 28 00 7D"},
        {"write one to the general address", writeSingleRequest(0, 0x0109, 0xA5A5),
         "00 06 01 09 A5 A5"},
        {"write a value with its high bit", writeSingleRequest(1, 0x001E, 0x8007),
         "01 06 00 1E 80 07"},
        {"write four", writeMultipleRequest(1, 0x0258, bValues),
         "01 10 02 58 00 04 08 0F 6E 0F 6E 0F A0 FF FF"},
        {"write a block of one", writeMultipleRequest(3, 0x01F4, one),
         "03 10 01 F4 00 01 02 80 01"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetHEXString(c.built), c.want) << c.what;
    // The frame as it goes out: the CRC of 01 03 00 00 00 01 is 84 0A, low byte first.
    EXPECT_EQ(GetHEXString(appendCrc(readHoldingRequest(1, 0, 1))), "01 03 00 00 00 01 84 0A");
}

}  // namespace
}  // namespace tq
