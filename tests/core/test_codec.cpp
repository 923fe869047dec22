#include <gtest/gtest.h>

#include "core/codec.h"

using namespace tq;

TEST(Codec, CrcOfKnownFrame) {
    // 01 03 00 00 00 01 -> CRC 84 0A (low byte first on the wire)
    Bytes f{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    auto crc = GetCRC(f, 6);
    ASSERT_TRUE(crc);
    EXPECT_EQ(crc->crcL, 0x84);
    EXPECT_EQ(crc->crcH, 0x0A);
}
