/*
 * Pins the byte-level helpers of core/codec.h to fixed inputs: the CRC and its check, hex text in
 * both directions, signed words, number lists and whole request frames. Text that does not convert
 * must give no value rather than a partial one, so the tables mix good rows with refused ones. The
 * request 01 03 00 28 00 01 with its CRC 04 02 runs through the calculation, the check and the
 * frame builder, which holds the three to the same byte order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/codec.h"

using namespace tq;

namespace {
// value() throws on text that does not convert, so a mistyped literal fails its test instead of
// passing on as empty bytes.
Bytes hex(std::string_view text) { return GetByteArrForHexString(text).value(); }
}  // namespace

TEST(Codec, CrcTable) {
    struct Row {
        const char* bytes;
        std::uint8_t crcL, crcH;
    };
    const Row rows[] = {
        {"01 03 00 00 00 01", 0x84, 0x0A},
        {"01 03 00 28 00 01", 0x04, 0x02},
        {"01 03 02 00 FD", 0x79, 0xC5},
        // The standard check value of CRC-16/MODBUS, 0x4B37, over "123456789".
        {"31 32 33 34 35 36 37 38 39", 0x37, 0x4B},
    };
    for (const auto& r : rows) {
        const Bytes b = hex(r.bytes);
        const auto crc = GetCRC(b, static_cast<int>(b.size()));
        ASSERT_TRUE(crc) << r.bytes;
        EXPECT_EQ(crc->crcL, r.crcL) << r.bytes;
        EXPECT_EQ(crc->crcH, r.crcH) << r.bytes;
    }
}

// A count of zero or less covers no byte and leaves the CRC's start value FF FF; a count past the
// end of the data gives no CRC.
TEST(Codec, CrcOverNothingAndBeyondTheData) {
    const Bytes b{1, 2, 3};
    for (int n : {0, -1, -32768}) {
        const auto crc = GetCRC(b, n);
        ASSERT_TRUE(crc);
        EXPECT_EQ(crc->crcL, 0xFF);
        EXPECT_EQ(crc->crcH, 0xFF);
    }
    EXPECT_FALSE(GetCRC(b, 4));
    EXPECT_FALSE(GetCRC(Bytes{}, 1));
}

TEST(Codec, CrcIntoTheTwoElementsBehindTheCoveredBytes) {
    Bytes frame = hex("01 03 00 28 00 01");
    // The two elements must exist before references to them are passed; the count of 6 keeps them
    // out of the sum they receive.
    frame.resize(8);
    ASSERT_TRUE(GetCRC(frame, 6, frame[6], frame[7]));
    EXPECT_EQ(GetHEXString(frame), "01 03 00 28 00 01 04 02");
}

TEST(Codec, CheckCrc) {
    const Bytes good = hex("01 03 00 28 00 01 04 02");
    EXPECT_TRUE(CheckCRC(good, 8));
    EXPECT_FALSE(CheckCRC(hex("01 03 00 28 00 01 02 04"), 8));
    EXPECT_TRUE(CheckCRC(hex("01 03 02 00 FD 79 C5"), 7));
    // Two bytes are never a frame, even FF FF (the CRC of nothing).
    EXPECT_FALSE(CheckCRC(hex("FF FF"), 2));
    EXPECT_FALSE(CheckCRC(hex("00 00"), 2));
    // A count beyond the data fails instead of reading past the end.
    EXPECT_FALSE(CheckCRC(good, 9));
    EXPECT_FALSE(CheckCRC(good, -5));
    // The count decides which bytes form the frame.
    Bytes trailing = good;
    trailing.push_back(0x55);
    EXPECT_TRUE(CheckCRC(trailing, 8));
    // With a count of 9 the last two bytes, 02 55, are taken as the CRC of the seven before them.
    EXPECT_FALSE(CheckCRC(trailing, 9));
}

TEST(Codec, HexString) {
    EXPECT_EQ(GetHEXString(Bytes{0, 10, 255}), "00 0A FF");
    EXPECT_EQ(GetHEXString(Bytes{5}), "05");
    EXPECT_EQ(GetHEXString(Bytes{}), "");
}

TEST(Codec, HexTextToBytes) {
    struct Row {
        const char* text;
        std::optional<Bytes> want;
    };
    // The limit is on the value of a piece, not on its digits: 0000000000ff is still 255 and
    // passes, while 100 is 256 and does not fit a byte.
    const Row rows[] = {
        {"01 03 00 3c 00 01", Bytes{0x01, 0x03, 0x00, 0x3C, 0x00, 0x01}},
        {"   01 03 00 3C 00 01  ", Bytes{0x01, 0x03, 0x00, 0x3C, 0x00, 0x01}},
        {"5", Bytes{0x05}},
        {"0FF", Bytes{0xFF}},
        {"0000000000ff", Bytes{0xFF}},
        {"01  03", std::nullopt},  // two blanks make an empty piece
        {"", std::nullopt},
        {"    ", std::nullopt},
        {"G1", std::nullopt},
        {"100", std::nullopt},
        {"01 03 ", Bytes{0x01, 0x03}},  // trailing blank is trimmed, not a piece
        {"01\t03", std::nullopt},       // only blanks delimit; a tab is not a digit
        {"\t01", std::nullopt},         // other white space is not trimmed
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"0x1", std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(GetByteArrForHexString(r.text, " "), r.want) << '"' << r.text << '"';
}

TEST(Codec, HexTextWithOtherDelimiters) {
    EXPECT_EQ(GetByteArrForHexString("01,02", ","), (Bytes{1, 2}));
    EXPECT_EQ(GetByteArrForHexString("01::02", "::"), (Bytes{1, 2}));
    EXPECT_FALSE(GetByteArrForHexString("01,,02", ","));
    EXPECT_FALSE(GetByteArrForHexString("01", ""));
}

TEST(Codec, SignedWord) {
    struct Row {
        std::uint8_t a, b;
        float want;
    };
    // The first byte is the high one: F8 00 is 63488, and less 65536 that is -2048.
    const Row rows[] = {{0xF8, 0x00, -2048},  {0x00, 0xFD, 253},   {0xFF, 0xFF, -1},
                        {0x80, 0x00, -32768}, {0x7F, 0xFF, 32767}, {0x00, 0x00, 0}};
    for (const auto& r : rows) {
        // No row expects 12345, so a call that left v untouched would fail.
        float v = 12345;
        byte_to_Integer(v, r.a, r.b);
        EXPECT_EQ(v, r.want) << int(r.a) << ' ' << int(r.b);
    }
}

TEST(Codec, LongList) {
    const auto rates = initArr_Long("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200");
    ASSERT_TRUE(rates);
    EXPECT_EQ(*rates, (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400,
                                                 56000, 57600, 115200}));
    EXPECT_EQ(initArr_Long(" 1, +2 ,-3"), (std::vector<std::int32_t>{1, 2, -3}));
    // Both ends of the 32-bit range must pass; the minimum is written as a subtraction because
    // 2147483648 does not fit an int literal.
    EXPECT_EQ(initArr_Long("2147483647,-2147483648"),
              (std::vector<std::int32_t>{2147483647, -2147483647 - 1}));
    for (const char* bad :
         {"", ",", "1,", ",1", "1,,2", "a", "1.5", "2147483648", "1 2", "+", "+-1", "0x10"})
        EXPECT_FALSE(initArr_Long(bad)) << '"' << bad << '"';
}

TEST(Codec, BuildFrameAppendsCrcLowByteFirst) {
    EXPECT_EQ(GetHEXString(buildFrame("01 03 00 28 00 01").value()), "01 03 00 28 00 01 04 02");
    EXPECT_EQ(GetHEXString(buildFrame("01 03 00 00 00 01").value()), "01 03 00 00 00 01 84 0A");
    EXPECT_FALSE(buildFrame("01 3G"));
    EXPECT_FALSE(buildFrame(""));
}
