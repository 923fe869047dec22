/*
 * Feeds replies to decodeReply and checks what appears on a FakePanel: box texts, colours, list
 * selections and messages. The kind decides which box is written, how many bytes make a value and
 * how it is scaled. Most replies are built with their CRC by reply, while raw passes bytes
 * unchanged for short or fixed frames. Nums and the panel live in Decoding, so several decodes on
 * one object show what is carried over from reply to reply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codec.h"
#include "device/device.h"
#include "tests/support/fake_panel.h"

namespace tq {
namespace {

using test::FakePanel;

// A reply as the exchange hands it over: the bytes and their CRC.
Bytes reply(std::string_view text) {
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. Bad
    // text is reported and the test goes on with an empty frame.
    auto f = buildFrame(text);
    EXPECT_TRUE(f.has_value()) << text;
    return f.value_or(Bytes{});
}
// The bytes as they stand, for frames whose CRC is given (or that are cut short).
Bytes raw(std::string_view text) { return GetByteArrForHexString(text).value(); }

constexpr Rgb kRed{255, 0, 0};
// Colours as last set: red, or the system's button-text colour.
const std::optional<TextColor> kSetRed{TextColor{kRed}};
// Holds a default TextColor, which is not the same as an empty optional.
const std::optional<TextColor> kSetButtonText{TextColor{}};

// Most cases make a fresh one, so that no text, colour or Nums of an earlier reply can hide a
// missing write.
struct Decoding {
    FakePanel panel;
    float Nums = 0;
    DeviceKeys keys;
    void decode(std::int32_t kind, const Bytes& rx) { decodeReply(kind, rx, panel, Nums, keys); }
};

// high is the state of the temp_High check box, which switches the channel temperatures from
// tenths to hundredths.
struct BoxCase {
    std::int32_t kind;
    const char* reply;  // without CRC
    bool high;          // temp_High at decoding
    const char* box;
    const char* shown;
};

// 00 FD is 253 and shows as 25.3 in tenths or 2.53 in hundredths. NtcTemp stays in tenths whatever
// temp_High says: 01 0E is 270 and shows as 27 both times. Offsets are signed hundredths, so FF CE
// is -50 and shows as -0.5. Kinds 60 to 63 join four bytes with the high byte first: 00 01 00 00
// is 65536.
TEST(Decoders, SingleValueKindsWriteTheirBox) {
    const BoxCase cases[] = {
        {2, "01 03 02 00 FD", false, "CH1", "25.3"},
        {2, "01 03 02 00 FD", true, "CH1", "2.53"},
        {2, "01 03 02 F8 00", false, "CH1", "错误"},
        {2, "01 03 02 F8 00", true, "CH1", "错误"},
        {2, "01 03 02 B0 00", false, "CH1", "-2048"},  // only the read-all knows this marker
        {2, "01 03 02 B0 00", true, "CH1", "-204.8"},
        {3, "01 03 02 FF FB", false, "CH2", "-0.5"},
        {4, "01 03 02 00 00", true, "CH3", "0"},
        {5, "01 03 02 09 C4", true, "CH4", "25"},
        {8, "01 03 02 01 0E", false, "NtcTemp", "27"},
        {8, "01 03 02 01 0E", true, "NtcTemp", "27"},
        {8, "01 03 02 F8 00", true, "NtcTemp", "错误"},
        {8, "01 03 02 B0 00", false, "NtcTemp", "-2048"},
        {9, "01 03 02 00 11", false, "fhGPRSaddr", "17"},
        {9, "01 03 02 FF FF", false, "fhGPRSaddr", "65535"},
        {11, "01 03 02 01 2C", false, "random_ID", "300"},
        {20, "01 03 02 0F 6E", false, "Array_type_CH1", "3950"},
        {20, "01 03 02 FF FF", false, "Array_type_CH1", "65535"},
        {21, "01 03 02 0D 6B", false, "Array_type_CH2", "3435"},
        {22, "01 03 02 00 00", false, "Array_type_CH3", "0"},
        {23, "01 03 02 80 00", false, "Array_type_CH4", "32768"},
        {31, "01 03 02 FF CE", false, "just1", "-0.5"},
        {31, "01 03 02 F8 00", false, "just1", "-20.48"},  // offsets know no marker
        {32, "01 03 02 03 E8", true, "just2", "10"},
        {33, "01 03 02 00 07", false, "just3", "0.07"},
        {34, "01 03 02 80 00", false, "just4", "-327.68"},
        {50, "01 03 02 27 10", false, "RES0", "10000"},
        {51, "01 03 02 FF FF", false, "RES1", "65535"},
        {52, "01 03 02 00 00", false, "RES2", "0"},
        {53, "01 03 02 00 01", false, "RES3", "1"},
        {60, "01 03 04 00 01 00 00", false, "RES0", "65536"},
        {61, "01 03 04 7F FF FF FF", false, "RES1", "2147483647"},
        {62, "01 03 04 00 00 27 10", false, "RES2", "10000"},
        {63, "01 03 04 00 98 96 80", false, "RES3", "10000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.reply + (c.high ? " high" : ""));
        Decoding d;
        // The blank makes a box that was never written differ from the expected text.
        d.panel.texts[c.box] = " ";
        d.panel.checks["temp_High"] = c.high;
        d.decode(c.kind, reply(c.reply));
        EXPECT_EQ(d.panel.texts[c.box], c.shown);
        EXPECT_TRUE(d.panel.colors.empty());  // only the read-all colours
        EXPECT_TRUE(d.panel.messages.empty());
        // Writing any other box would add an entry and raise the count.
        EXPECT_EQ(d.panel.texts.size(), 2u);  // Slaveaddr and the one box
    }
}

// The limits belong to the band: 2495 and 2505 get the button-text colour, 2494 and 2506 turn red.
TEST(Decoders, ReadAllTemperaturesInHundredthsColourOutsideTheBand) {
    Decoding d;
    d.panel.checks["temp_High"] = true;
    // 2500, 2506, 2494, 2505, then four registers that are not shown.
    d.decode(6, reply("01 03 10 09 C4 09 CA 09 BE 09 C9 11 11 22 22 33 33 44 44"));
    EXPECT_EQ(d.panel.texts["CH1"], "25");
    EXPECT_EQ(d.panel.texts["CH2"], "25.06");
    EXPECT_EQ(d.panel.texts["CH3"], "24.94");
    EXPECT_EQ(d.panel.texts["CH4"], "25.05");
    EXPECT_EQ(d.panel.color("CH1"), kSetButtonText);
    EXPECT_EQ(d.panel.color("CH2"), kSetRed);
    EXPECT_EQ(d.panel.color("CH3"), kSetRed);
    EXPECT_EQ(d.panel.color("CH4"), kSetButtonText);
    // The last channel shown sets Nums, not the registers behind it.
    EXPECT_EQ(d.Nums, 2505.0f);

    // 2495 is inside the band; a marker shows the fault and keeps the colour it had.
    d.decode(6, reply("01 03 10 09 BF F8 00 B0 00 09 C3 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(d.panel.texts["CH1"], "24.95");
    EXPECT_EQ(d.panel.texts["CH2"], "错误");
    EXPECT_EQ(d.panel.texts["CH3"], "错误");
    EXPECT_EQ(d.panel.texts["CH4"], "24.99");
    EXPECT_EQ(d.panel.color("CH1"), kSetButtonText);
    // Red from the first reply, which is why both replies go to the same panel.
    EXPECT_EQ(d.panel.color("CH2"), kSetRed);
    EXPECT_EQ(d.panel.color("CH3"), kSetRed);
}

// 09 C4 is 2500 and shows as 250 in tenths. No colour is set, and the red put on CH1 beforehand
// must survive. The marker B0 00 is recognised in this scale too.
TEST(Decoders, ReadAllTemperaturesInTenthsLeaveColoursAlone) {
    Decoding d;
    d.panel.colors["CH1"] = TextColor{kRed};
    d.decode(6, reply("01 03 10 00 FD B0 00 FF FB 09 C4 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(d.panel.texts["CH1"], "25.3");
    EXPECT_EQ(d.panel.texts["CH2"], "错误");
    EXPECT_EQ(d.panel.texts["CH3"], "-0.5");
    EXPECT_EQ(d.panel.texts["CH4"], "250");
    EXPECT_EQ(d.panel.colors.size(), 1u);
    EXPECT_EQ(d.panel.color("CH1"), kSetRed);
}

// Kinds 28, 39 and 58 take two bytes per box from position 3 on. Kind 39 reads them as signed
// hundredths, so 00 32 is 50 and shows as 0.5; the 7F bytes behind its four values are not shown.
TEST(Decoders, ReadAllsFillFourBoxesFromConsecutivePositions) {
    Decoding d;
    d.decode(28, reply("00 03 08 0F 6E 0D 6B 00 00 FF FF"));
    d.decode(39, reply("00 03 10 00 00 00 32 FF CE 03 E8 7F 7F 7F 7F 7F 7F 7F 7F"));
    d.decode(58, reply("01 03 08 27 10 00 01 FF FF 12 34"));
    auto& t = d.panel.texts;
    EXPECT_EQ((std::vector<std::string>{t["Array_type_CH1"], t["Array_type_CH2"],
                                        t["Array_type_CH3"], t["Array_type_CH4"]}),
              (std::vector<std::string>{"3950", "3435", "0", "65535"}));
    EXPECT_EQ((std::vector<std::string>{t["just1"], t["just2"], t["just3"], t["just4"]}),
              (std::vector<std::string>{"0", "0.5", "-0.5", "10"}));
    EXPECT_EQ((std::vector<std::string>{t["RES0"], t["RES1"], t["RES2"], t["RES3"]}),
              (std::vector<std::string>{"10000", "1", "65535", "4660"}));

    // Kind 68 takes four bytes per box. The third value, 80 00 00 00, has its top bit set and is
    // skipped, but the fourth is still written.
    d.decode(68, reply("01 03 10 00 00 27 10 00 01 00 00 80 00 00 00 00 98 96 80"));
    EXPECT_EQ(
        (std::vector<std::string>{t["RES0"], t["RES1"], t["RES2"], t["RES3"]}),
        (std::vector<std::string>{"10000", "65536", "65535", "10000000"}));  // RES2 keeps its text
}

TEST(Decoders, HighResistanceWithTopBitSetIsNotShown) {
    Decoding d;
    d.panel.texts["RES0"] = "";
    d.decode(60, reply("01 03 04 80 00 00 00"));
    d.decode(60, reply("01 03 04 FF FF FF FF"));
    EXPECT_EQ(d.panel.texts["RES0"], "");
}

TEST(Decoders, ShortRepliesSkipTheStepsThatFindNoBytes) {
    // Frames that pass the CRC check but end before a step's positions.
    Decoding d;
    // A value that no decode here would produce, to show that Nums is not touched.
    d.Nums = 123;
    d.panel.texts = {{"CH1", " "}, {"CH2", " "}, {"CH3", " "}, {"CH4", " "}, {"RES0", ""}};
    d.decode(2, raw("01 03 02"));
    // A value at positions 3 and 4 needs five bytes; these frames have three and four.
    d.decode(2, raw("01 03 02 00"));
    EXPECT_EQ(d.panel.texts["CH1"], " ");
    EXPECT_EQ(d.Nums, 123.0f);  // a skipped decode keeps Nums

    // Four data bytes and the CRC: channels 1 to 3 from data and CRC, channel 4 finds nothing.
    d.decode(6, reply("01 03 04 00 FD 00 FE"));
    EXPECT_EQ(d.panel.texts["CH1"], "25.3");
    EXPECT_EQ(d.panel.texts["CH2"], "25.4");
    // CH3 reads the two CRC bytes as its value, so the test only asks that it changed.
    EXPECT_NE(d.panel.texts["CH3"], " ");
    EXPECT_EQ(d.panel.texts["CH4"], " ");

    // Six bytes, where a four-byte value from position 3 needs seven.
    d.decode(60, raw("01 03 04 00 01 00"));
    EXPECT_EQ(d.panel.texts["RES0"], "");
}

// before is the selection ahead of the reply, -1 meaning none. A code without an entry must leave
// it alone, as with 03 for usart_PS and usart_stop.
TEST(Decoders, ListSelectionsTakeTheLowByteOfTheCode) {
    struct Case {
        std::int32_t kind;
        const char* reply;
        const char* list;
        int before, after;
    } cases[] = {
        {10, "01 03 02 00 0B", "bt", -1, 11},
        {10, "01 03 02 01 05", "bt", -1, 5},  // high byte ignored
        {10, "01 03 02 00 08", "bt", 2, 5},   // 43000: the bt guard moves it to 9600
        {10, "01 03 02 00 0C", "bt", 3, 3},   // no such entry: keeps what it had
        {10, "01 03 02 00 00", "bt", 4, 0},
        {41, "01 03 02 00 01", "usart_PS", -1, 1},
        {41, "01 03 02 00 03", "usart_PS", -1, -1},
        {40, "01 03 02 00 02", "usart_stop", -1, 2},
        {40, "01 03 02 00 03", "usart_stop", -1, -1},
        {40, "01 03 02 00 FF", "usart_stop", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.reply);
        Decoding d;
        d.panel.lists[c.list].selection = c.before;
        d.decode(c.kind, reply(c.reply));
        EXPECT_EQ(d.panel.selection(c.list), c.after);
    }
    Decoding d;
    d.panel.lists["bt"].selection = 3;
    // The frame ends at position 3, so the low byte of the code is missing.
    d.decode(10, raw("01 03 02 00"));  // no position 4
    EXPECT_EQ(d.panel.selection("bt"), 3);
}

// The message appears only for a reply with function 06 that carries the key held in DeviceKeys.
TEST(Decoders, ResetIsConfirmedOnlyByItsEcho) {
    Decoding d;
    d.decode(7, reply("01 06 01 09 A5 A5"));
    EXPECT_EQ(d.panel.messages, std::vector<std::string>{"复位成功"});

    // A wrong low byte, a different key and a key cut to one byte.
    for (const char* other : {"01 06 01 09 A5 A4", "01 06 01 09 5A 5A", "01 06 01 09 A5"}) {
        Decoding e;
        e.decode(7, reply(other));
        EXPECT_TRUE(e.panel.messages.empty()) << other;
    }
    Decoding e;
    e.decode(7, reply("01 86 02"));        // exception reply
    e.decode(7, reply("01 03 02 A5 A5"));  // a read reply that happens to hold the key
    EXPECT_TRUE(e.panel.messages.empty());

    Decoding k;
    // With another key set, the echo of the default one no longer counts: two replies give a
    // single message.
    k.keys.resetKey = 0x1234;
    k.decode(7, reply("01 06 01 09 A5 A5"));
    k.decode(7, reply("01 06 01 09 12 34"));
    EXPECT_EQ(k.panel.messages, std::vector<std::string>{"复位成功"});
}

// All the kinds listed here are reads and accept function 03 only, so an exception or the echo of
// a write must leave boxes, lists and Nums alone.
TEST(Decoders, ReplyWithAnotherFunctionCodeChangesNothing) {
    // The exception reply whose CRC bytes would otherwise read as -1614.3.
    const Bytes exception = raw("01 83 02 C0 F1");
    // Makes sure that the fixed bytes really pass the CRC check. C0 F1 is -16143 as a signed
    // value, and it stands at positions 3 and 4, where a read reply has its data.
    ASSERT_TRUE(CheckCRC(exception, 5));
    for (std::int32_t kind : {2, 6, 8, 9, 10, 11, 20, 28, 31, 39, 40, 41, 50, 58, 60, 68}) {
        SCOPED_TRACE(kind);
        Decoding d;
        d.Nums = 7;
        d.panel.texts = {
            {"CH1", " "}, {"CH2", " "}, {"NtcTemp", "x"}, {"just1", " "}, {"RES0", ""}};
        d.panel.lists["bt"].selection = 3;
        const auto before = d.panel.texts;
        d.decode(kind, exception);
        d.decode(kind, reply("01 06 00 28 00 FD"));  // a write's echo is no read reply either
        // Compares the whole map, so a newly created box fails as well as a changed text.
        EXPECT_EQ(d.panel.texts, before);
        EXPECT_EQ(d.panel.selection("bt"), 3);
        EXPECT_EQ(d.Nums, 7.0f);
    }
}

// 24 and 35 lie just past the single-value groups 20 to 23 and 31 to 34, so a range check that is
// off by one would show.
TEST(Decoders, KindsWithoutDecoderTouchNothing) {
    for (std::int32_t kind : {-1, 0, 1, 12, 24, 35, 99}) {
        Decoding d;
        d.decode(kind, reply("01 03 08 00 FD 00 FD 00 FD 00 FD"));
        d.decode(kind, reply("01 06 01 09 A5 A5"));
        // The single entry is Slaveaddr, which the panel has from the start.
        EXPECT_EQ(d.panel.texts.size(), 1u) << kind;
        EXPECT_TRUE(d.panel.messages.empty()) << kind;
    }
}

// Nums keeps the number before scaling: FF CE leaves -50 although the box shows -0.5, and 01 0E
// leaves 270 for a shown 27.
TEST(Decoders, NumsCarriesTheLastSignedWordAcrossReplies) {
    Decoding d;
    d.decode(31, reply("01 03 02 FF CE"));
    EXPECT_EQ(d.Nums, -50.0f);
    d.decode(20, reply("01 03 02 0F 6E"));  // unsigned steps leave it
    EXPECT_EQ(d.Nums, -50.0f);
    d.decode(8, reply("01 03 02 01 0E"));
    EXPECT_EQ(d.Nums, 270.0f);
}

}  // namespace
}  // namespace tq
