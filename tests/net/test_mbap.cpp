// The Modbus TCP frame: the MBAP header before the PDU, cut from a byte stream by its length.
#include <gtest/gtest.h>

#include "net/mbap.h"

namespace tq::net {
namespace {

TEST(Mbap, AnRtuRequestBecomesTheSameRequestInModbusTcp) {
    // 01 03 00 00 00 01 with its CRC 84 0A; in Modbus TCP: tid, protocol 0, length 6, unit 1.
    const Bytes rtu{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    const auto mbap = rtuToMbap(rtu, 0x1234);
    ASSERT_TRUE(mbap);
    EXPECT_EQ(*mbap,
              (Bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01}));
    MbapReader reader;
    reader.feed(mbap->data(), mbap->size());
    MbapFrame f;
    ASSERT_EQ(reader.next(f), MbapReader::Next::Frame);
    EXPECT_EQ(f.transaction, 0x1234);
    EXPECT_EQ(mbapToRtu(f), rtu) << "and back, with the CRC computed again";

    Bytes damaged = rtu;
    damaged[7] ^= 1;
    EXPECT_FALSE(rtuToMbap(damaged, 1)) << "a frame whose CRC is wrong is not passed on";
    // Station 01 and its right CRC 7E 80, but no function code: no PDU to carry.
    EXPECT_FALSE(rtuToMbap(Bytes{0x01, 0x7E, 0x80}, 1));
    // A function code alone (01 03, CRC 40 21) is the shortest PDU there is.
    EXPECT_TRUE(rtuToMbap(Bytes{0x01, 0x03, 0x40, 0x21}, 1));
}

TEST(MbapReader, FramesComeWholeHoweverTheStreamIsCut) {
    const std::uint8_t pdu1[] = {0x03, 0x02, 0x01, 0x3E};
    const std::uint8_t pdu2[] = {0x83, 0x02};
    Bytes stream = encodeMbap(7, 1, pdu1, sizeof pdu1);
    const Bytes second = encodeMbap(8, 2, pdu2, sizeof pdu2);
    stream.insert(stream.end(), second.begin(), second.end());
    for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
        MbapReader reader;
        std::vector<MbapFrame> frames;
        for (std::size_t at = 0; at < stream.size(); at += cut) {
            reader.feed(stream.data() + at, std::min(cut, stream.size() - at));
            MbapFrame f;
            while (reader.next(f) == MbapReader::Next::Frame) frames.push_back(f);
        }
        ASSERT_EQ(frames.size(), 2u) << "cut every " << cut;
        EXPECT_EQ(frames[0], (MbapFrame{7, 0, 1, Bytes(pdu1, pdu1 + 4)}));
        EXPECT_EQ(frames[1], (MbapFrame{8, 0, 2, Bytes(pdu2, pdu2 + 2)}));
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(MbapReader, ALengthOutsideTwoTo254BreaksTheStreamForGood) {
    for (const std::uint16_t length : std::initializer_list<std::uint16_t>{0, 1, 255, 65535}) {
        MbapReader reader;
        const Bytes header{0x00,
                           0x01,
                           0x00,
                           0x00,
                           static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length),
                           0x01};
        reader.feed(header.data(), header.size());
        MbapFrame f;
        EXPECT_EQ(reader.next(f), MbapReader::Next::Broken) << length;
        EXPECT_EQ(reader.badLength(), length);
        // A valid frame after it is not trusted: nothing tells where it starts.
        const std::uint8_t pdu[] = {0x06, 0x00, 0x01, 0x00, 0x02};
        const Bytes good = encodeMbap(2, 1, pdu, sizeof pdu);
        reader.feed(good.data(), good.size());
        EXPECT_EQ(reader.next(f), MbapReader::Next::Broken) << length;
        reader.clear();
        reader.feed(good.data(), good.size());
        EXPECT_EQ(reader.next(f), MbapReader::Next::Frame) << "a new connection starts afresh";
    }
    // 2 and 254 are the shortest and longest frames.
    for (const std::uint16_t length : std::initializer_list<std::uint16_t>{2, 254}) {
        MbapReader reader;
        Bytes frame{0x00,
                    0x01,
                    0x00,
                    0x00,
                    static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length),
                    0x01};
        frame.resize(6u + length, 0x03);
        reader.feed(frame.data(), frame.size() - 1);
        MbapFrame f;
        EXPECT_EQ(reader.next(f), MbapReader::Next::More) << length;
        reader.feed(frame.data() + frame.size() - 1, 1);
        ASSERT_EQ(reader.next(f), MbapReader::Next::Frame) << length;
        EXPECT_EQ(f.pdu.size(), length - 1u);
    }
}

}  // namespace
}  // namespace tq::net
