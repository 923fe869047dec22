// The register model and its Modbus answers, on the simulated clock.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/module.h"
#include "tests/support/modbus_frames.h"
#include "tests/support/sim_timing.h"

namespace tq::sim {
namespace {

using test::read03;
using test::write06;

// Builds a function 0x10 request: station, function, first address, register count, byte count,
// then the values and the CRC. The high byte of the register count is fixed at 0 and the byte
// count is a single byte, so at most 127 values fit (2 * 127 = 254). Nothing here checks that the
// block is writable, which lets the tests use it for refused writes too.
Bytes write10(std::uint8_t station, std::uint16_t first, const std::vector<std::uint16_t>& values) {
    Bytes f{station,
            0x10,
            std::uint8_t(first >> 8),
            std::uint8_t(first),
            0,
            std::uint8_t(values.size()),
            std::uint8_t(2 * values.size())};
    // Registers travel high byte first: 0xFFCE goes out as FF, then CE.
    for (auto v : values) {
        f.push_back(std::uint8_t(v >> 8));
        f.push_back(std::uint8_t(v));
    }
    return appendCrc(f);
}

// Words of a well-formed 03 reply; fails the test when the reply is anything else.
std::vector<std::uint16_t> words(const std::optional<Bytes>& reply, std::uint16_t count) {
    std::vector<std::uint16_t> w;
    if (!reply) {
        ADD_FAILURE() << "no reply";
        return w;
    }
    // The optional is known to hold a reply from here on; dereferencing it before the check above
    // would be undefined.
    const Bytes& r = *reply;
    EXPECT_TRUE(CheckCRC(r, static_cast<int>(r.size())));
    EXPECT_EQ(r.size(), 5u + 2u * count) << GetHEXString(r);
    // The EXPECT above records a failure but does not stop, so the length is tested again here. It
    // stands first in the condition so that r[1] and r[2] are read only when the bytes exist. For
    // 8 registers the length is 5 + 16 = 21: station, function, byte count, 16 data bytes and 2 of
    // CRC.
    if (r.size() != 5u + 2u * count || r[1] != 0x03 || r[2] != 2 * count) {
        ADD_FAILURE() << "not a read reply: " << GetHEXString(r);
        return w;
    }
    // The data starts at index 3, after station, function and byte count; register i takes bytes 3
    // + 2i (high) and 4 + 2i (low).
    for (std::size_t i = 0; i < count; ++i)
        w.push_back(std::uint16_t((r[3 + 2 * i] << 8) | r[4 + 2 * i]));
    return w;
}

// Independent of the model: the NTC law with R25 = 10 kΩ.
double ntc(double celsius, double b) {
    // Both temperatures are in kelvin, 298.15 being 25 °C. At exactly 25 °C the exponent is 0, so
    // the result is 10000 whatever b is; below 25 °C the exponent is positive for a positive b and
    // the resistance rises.
    return 10000.0 * std::exp(b * (1.0 / (celsius + 273.15) - 1.0 / 298.15));
}

// The module is built from config on the first call of module() or ask(), so a test has to change
// config before either. The clock is declared ahead of the module, so it is constructed first and
// destroyed last.
struct SimModule : ::testing::Test {
    SimClock clock{1000};
    // Drift is off and the random ID is fixed, because the tests compare registers with exact
    // values.
    ModuleConfig config = [] {
        ModuleConfig c;
        c.drift = false;
        c.randomId = 0xBEEF;
        return c;
    }();
    std::optional<VirtualModule> m;
    VirtualModule& module() {
        // Built only when absent. A test that calls m.reset() therefore gets a newly started
        // module from the next call.
        if (!m) m.emplace(clock, config);
        return *m;
    }
    // An empty result means the module stayed silent, which is different from an exception reply:
    // that one comes back as bytes.
    std::optional<Bytes> ask(const Bytes& f) { return module().handleFrame(f); }
};

TEST_F(SimModule, EveryBlockReadsAsAModuleAtRest) {
    struct Row {
        std::uint16_t first, count;
        std::vector<std::uint16_t> expect;
    };
    // Resistances are whole ohms, so the law's result is rounded the same way before comparing.
    // The four temperatures are those of channels 1 to 4 at rest.
    const std::uint16_t r1 = std::uint16_t(std::lround(ntc(25.00, 3950)));
    const std::uint16_t r2 = std::uint16_t(std::lround(ntc(25.03, 3950)));
    const std::uint16_t r3 = std::uint16_t(std::lround(ntc(24.87, 3950)));
    const std::uint16_t r4 = std::uint16_t(std::lround(ntc(23.62, 3950)));
    // Checks the helper itself: at 25.00 °C the exponent is 0, so anything but 10000 means ntc()
    // is wrong and the rows below would mislead.
    ASSERT_EQ(r1, 10000);
    // The same temperatures appear in tenths at 0x0028 and in hundredths at 0x003C: 24.87 °C reads
    // 249 and 2487. Both blocks are eight long with four channels fitted, and the other four
    // places read 0xB000. At 0x0320 each resistance takes two registers, high word first; the high
    // word is 0 because these values fit in 16 bits.
    const std::vector<Row> rows = {
        {0x0008, 1, {0}},
        {0x0009, 1, {0}},
        {0x001E, 1, {1}},
        {0x001F, 1, {5}},
        {0x0020, 1, {315}},
        {0x0021, 1, {0xBEEF}},
        {0x0025, 1, {0}},
        {0x0109, 1, {0}},
        {0x0028, 8, {250, 250, 249, 236, 0xB000, 0xB000, 0xB000, 0xB000}},
        {0x003C, 8, {2500, 2503, 2487, 2362, 0xB000, 0xB000, 0xB000, 0xB000}},
        {0x0050, 4, {r1, r2, r3, r4}},
        {0x0320, 8, {0, r1, 0, r2, 0, r3, 0, r4}},
        {0x01F4, 8, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x0258, 4, {3950, 3950, 3950, 3950}},
        {0x001E, 4, {1, 5, 315, 0xBEEF}},  // one request across neighbouring registers
        {0x002A, 1, {249}},                // a single channel inside a block
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "read " << std::hex << row.first << " x" << row.count);
        EXPECT_EQ(words(ask(read03(1, row.first, row.count)), row.count), row.expect);
    }
}

// B values and offsets given at start are what it holds, and what the temperatures and
// resistances follow; a power cycle keeps them.
TEST_F(SimModule, HoldsTheBValuesAndOffsetsItStartsWith) {
    // Set before the first ask(), which builds the module from them.
    config.bValue = {3901, 3435, 4100, 3950};
    config.offset = {11, -22, 0, -1000};
    EXPECT_EQ(words(ask(read03(1, 0x0258, 4)), 4),
              (std::vector<std::uint16_t>{3901, 3435, 4100, 3950}));
    EXPECT_EQ(words(ask(read03(1, 0x01F4, 4)), 4),
              (std::vector<std::uint16_t>{11, 0xFFEA, 0, 0xFC18}));
    // Offsets are hundredths of a degree added to the channel temperature: 2500 + 11 = 2511, 2503
    // - 22 = 2481, 2362 - 1000 = 1362.
    EXPECT_EQ(words(ask(read03(1, 0x003C, 4)), 4),
              (std::vector<std::uint16_t>{2511, 2481, 2487, 1362}));
    // Cycling the power before the resistances are read makes the next check cover two things: the
    // B values are still held, and the resistance is worked out from them. The expected values use
    // the temperatures without their offsets.
    module().powerCycle();
    EXPECT_EQ(words(ask(read03(1, 0x0050, 4)), 4),
              (std::vector<std::uint16_t>{std::uint16_t(std::lround(ntc(25.00, 3901))),
                                          std::uint16_t(std::lround(ntc(25.03, 3435))),
                                          std::uint16_t(std::lround(ntc(24.87, 4100))),
                                          std::uint16_t(std::lround(ntc(23.62, 3950)))}));
}

TEST_F(SimModule, AnswersItsStationAndStationZeroAndNothingElse) {
    // Moves the module off its default station 1, so that the request to station 1 further down
    // must go unanswered.
    config.line.station = 7;
    const auto own = ask(read03(7, 0x0021, 1));
    ASSERT_TRUE(own);
    EXPECT_EQ((*own)[0], 7);
    const auto zero = ask(read03(0, 0x0021, 1));
    ASSERT_TRUE(zero);
    EXPECT_EQ((*zero)[0], 0);  // the reply carries the address it was asked under
    EXPECT_FALSE(ask(read03(1, 0x0021, 1)));
    EXPECT_FALSE(ask(read03(8, 0x0021, 1)));
}

// A malformed frame gets silence, not an exception reply. Exceptions are for requests that arrive
// whole but ask for something the module refuses.
TEST_F(SimModule, IgnoresFramesThatAreNotWholeRequests) {
    Bytes badCrc = read03(1, 0x0028, 1);
    // One flipped bit in the last CRC byte; the rest of the frame is a valid read.
    badCrc.back() ^= 0x01;
    Bytes longRead = read03(1, 0x0028, 1);
    // The stray byte goes in before the two CRC bytes. The next line drops that outdated CRC and
    // appends a new one, so the length is the only thing wrong with the frame.
    longRead.insert(longRead.end() - 2, 0x00);
    longRead = appendCrc(Bytes(longRead.begin(), longRead.end() - 2));
    const std::vector<Bytes> frames = {
        {},
        {0x01},
        {0x01, 0x03, 0x00},
        badCrc,
        longRead,                                   // 03 with a stray byte, CRC valid
        appendCrc({0x01, 0x06, 0x00, 0x1E, 0x00}),  // 06 one byte short
        appendCrc({0x01, 0x10, 0x02, 0x58, 0x00, 0x01, 0x02,
                   0x0F}),  // byte count says more than there is
    };
    for (const auto& f : frames) EXPECT_FALSE(ask(f)) << GetHEXString(f);
}

// The codes fall into three groups: 0x01 for a function the module does not offer, 0x02 for an
// address it does not allow for that access, 0x03 for a bad count, value or key. A block that
// starts on a valid register but runs past it is also 0x02: two offsets from 0x01F7 would reach
// 0x01F8, which cannot be written.
TEST_F(SimModule, ExceptionRepliesNameTheFault) {
    struct Row {
        const char* what;
        Bytes request;
        std::uint8_t code;
    };
    // The wrong restart key differs from the right one in a single bit, so a comparison that
    // looked at only part of the key could show up here.
    const std::vector<Row> rows = {
        {"read coils", appendCrc({1, 0x01, 0, 0, 0, 1}), 0x01},
        {"read input registers", appendCrc({1, 0x04, 0, 0x28, 0, 1}), 0x01},
        {"device identification", appendCrc({1, 0x2B, 0x0E, 1, 0}), 0x01},
        {"detection probe range 0000", read03(1, 0x0000, 5), 0x02},
        {"gap between 0021 and 0025", read03(1, 0x0021, 2), 0x02},
        {"past the 16-bit resistances", read03(1, 0x0050, 5), 0x02},
        {"past the B values", read03(1, 0x025B, 2), 0x02},
        {"past the end of the address space", read03(1, 0xFFFF, 2), 0x02},
        {"count 0", read03(1, 0x0028, 0), 0x03},
        {"count 126", read03(1, 0x0028, 126), 0x03},
        {"write a temperature", write06(1, 0x0028, 1), 0x02},
        {"write the module temperature", write06(1, 0x0020, 1), 0x02},
        {"write the random ID", write06(1, 0x0021, 1), 0x02},
        {"write an offset not fitted", write06(1, 0x01F8, 1), 0x02},
        {"write-all over read-only temperatures", write10(1, 0x0028, {1, 2}), 0x02},
        {"write-all running past the offsets", write10(1, 0x01F7, {1, 2}), 0x02},
        {"restart by write-all", write10(1, 0x0025, {kDefaultRestartKey}), 0x02},
        {"write-all byte count not twice the count",
         appendCrc({1, 0x10, 0x02, 0x58, 0, 2, 2, 0x0F, 0x6E}), 0x03},
        {"station 0", write06(1, 0x001E, 0), 0x03},
        {"station 248", write06(1, 0x001E, 248), 0x03},
        {"station 300", write06(1, 0x001E, 300), 0x03},
        {"baud code 0 (not supported)", write06(1, 0x001F, 0), 0x03},
        {"baud code 1 (not supported)", write06(1, 0x001F, 1), 0x03},
        {"baud code 12", write06(1, 0x001F, 12), 0x03},
        {"parity code 3", write06(1, 0x0009, 3), 0x03},
        {"stop code 3", write06(1, 0x0008, 3), 0x03},
        {"restart with a wrong key", write06(1, 0x0025, kDefaultRestartKey ^ 1), 0x03},
        {"reset with the restart key", write06(1, 0x0109, kDefaultRestartKey), 0x03},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto r = ask(row.request);
        // The next line dereferences the reply, so a silent module has to end the test here.
        ASSERT_TRUE(r);
        // The expected reply is built from the request's own function byte, request[1], so one
        // comparison serves reads, single writes, block writes and unsupported functions.
        EXPECT_EQ(*r, exceptionReply(1, row.request[1], row.code)) << GetHEXString(*r);
    }
    // None of the refused writes changed anything.
    EXPECT_EQ(words(ask(read03(1, 0x0008, 2)), 2), (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(words(ask(read03(1, 0x001E, 2)), 2), (std::vector<std::uint16_t>{1, 5}));
    EXPECT_EQ(words(ask(read03(1, 0x01F4, 4)), 4), (std::vector<std::uint16_t>{0, 0, 0, 0}));
    // Zero counters show that the wrong keys were refused without a restart or a reset being
    // carried out.
    EXPECT_EQ(module().restarts(), 0);
    EXPECT_EQ(module().commResets(), 0);
}

TEST_F(SimModule, OffsetsShiftBothTemperatureBlocksButNotTheResistance) {
    // Taken before any offset is written, to compare with at the end.
    const auto before = words(ask(read03(1, 0x0050, 1)), 1);
    const Bytes w = write06(1, 0x01F4, 150);  // +1.50 °C on channel 1
    EXPECT_EQ(ask(w), w);                     // a single write is echoed
    // A block write is answered with the first address and the count only, not with the values.
    EXPECT_EQ(ask(write10(1, 0x01F5, {0xFFCE, 0xFC18, 0})),
              appendCrc({1, 0x10, 0x01, 0xF5, 0, 3}));  // -0.5, -10
    EXPECT_EQ(words(ask(read03(1, 0x01F4, 4)), 4),
              (std::vector<std::uint16_t>{150, 0xFFCE, 0xFC18, 0}));
    // In hundredths: 2500 + 150 = 2650, 2503 - 50 = 2453 and 2487 - 1000 = 1487. The tenths below
    // are the same sums rounded: 245.3 gives 245 and 148.7 gives 149.
    EXPECT_EQ(words(ask(read03(1, 0x003C, 4)), 4),
              (std::vector<std::uint16_t>{2650, 2453, std::uint16_t(2487 - 1000), 2362}));
    EXPECT_EQ(words(ask(read03(1, 0x0028, 4)), 4),
              (std::vector<std::uint16_t>{265, 245, 149, 236}));
    // An offset corrects the reported temperature; the resistance follows the channel's own
    // temperature and must not move.
    EXPECT_EQ(words(ask(read03(1, 0x0050, 1)), 1), before);
}

TEST_F(SimModule, BValueWritesChangeTheResistanceByTheNtcLaw) {
    // Sent to station 0, so the reply carries 0 as well. The values include both ends of the
    // 16-bit range, 0 and 65535, which the module accepts.
    EXPECT_EQ(ask(write10(0, 0x0258, {0, 3435, 65535, 3950})),
              appendCrc({0, 0x10, 0x02, 0x58, 0, 4}));
    EXPECT_EQ(words(ask(read03(1, 0x0258, 4)), 4),
              (std::vector<std::uint16_t>{0, 3435, 65535, 3950}));
    const auto r16 = words(ask(read03(1, 0x0050, 4)), 4);
    const auto r32 = words(ask(read03(1, 0x0320, 8)), 8);
    // A B value of 0 makes the exponent 0, hence 10000 at whatever temperature. With 65535 at
    // 24.87 °C the exponent is about 0.096, which gives roughly 11006 ohms and still fits in 16
    // bits.
    const std::vector<double> expect = {10000.0, ntc(25.03, 3435), ntc(24.87, 65535),
                                        ntc(23.62, 3950)};
    for (std::size_t ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch + 1);
        const std::uint32_t wide = (std::uint32_t(r32[2 * ch]) << 16) | r32[2 * ch + 1];
        // Half an ohm is the most that rounding to a whole number can add.
        EXPECT_NEAR(wide, expect[ch], 0.5);
        EXPECT_EQ(wide, r16[ch]);  // the 16-bit block equals the 32-bit one where it fits
    }
}

TEST_F(SimModule, OpenChannelReadsTheFaultMarkerWhateverItsOffset) {
    // Index 1 is channel 2, whose offset register is 0x01F5.
    config.openChannel[1] = true;
    // If the offset were added to the marker, channel 2 would read 0xF800 + 100 in the hundredths
    // block. Both temperature blocks must give the bare marker.
    ask(write06(1, 0x01F5, 100));
    EXPECT_EQ(words(ask(read03(1, 0x0028, 4)), 4),
              (std::vector<std::uint16_t>{250, 0xF800, 249, 236}));
    EXPECT_EQ(words(ask(read03(1, 0x003C, 4)), 4),
              (std::vector<std::uint16_t>{2500, 0xF800, 2487, 2362}));
    EXPECT_EQ(words(ask(read03(1, 0x0051, 1)), 1), (std::vector<std::uint16_t>{0xFFFF}));
    EXPECT_EQ(words(ask(read03(1, 0x0322, 2)), 2), (std::vector<std::uint16_t>{0xFFFF, 0xFFFF}));
}

TEST_F(SimModule, LineSettingsTakeEffectOnlyAfterARestartWithTheKey) {
    // Baud code 11 is 115200, parity code 1 is odd and stop code 2 is two stop bits, as the
    // settings in force after the restart show.
    for (const auto& [address, value] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {0x001F, 11}, {0x0009, 1}, {0x0008, 2}}) {
        const Bytes w = write06(1, address, value);
        EXPECT_EQ(ask(w), w);
    }
    // Stored at once, in force only after the restart.
    EXPECT_EQ(words(ask(read03(1, 0x0008, 2)), 2), (std::vector<std::uint16_t>{2, 1}));
    EXPECT_EQ(words(ask(read03(1, 0x001E, 2)), 2), (std::vector<std::uint16_t>{1, 11}));
    // active() reports what the line runs at, while the registers hold what was written. Until the
    // restart the two differ.
    EXPECT_EQ(module().active(), (LineSettings{9600, Parity::None, false, 1}));

    // A key wrong by one bit still gets an answer, so only the unchanged baud rate on the next
    // line shows that no restart took place.
    ASSERT_TRUE(ask(write06(1, 0x0025, kDefaultRestartKey ^ 0x0100)));
    EXPECT_EQ(module().active().baud, 9600);

    // Moves time on so that the final check means something: msSincePowerUp() can be 0 only if the
    // restart began the count again.
    clock.advance(60000);
    const Bytes restart = write06(1, 0x0025, kDefaultRestartKey);
    EXPECT_EQ(ask(restart), restart);
    EXPECT_EQ(module().active(), (LineSettings{115200, Parity::Odd, true, 1}));
    EXPECT_EQ(module().restarts(), 1);
    EXPECT_EQ(module().msSincePowerUp(), 0u);
}

TEST_F(SimModule, AStationWriteIsAnsweredAtTheNewAddressAtOnce) {
    const Bytes w = write06(1, 0x001E, 7);
    EXPECT_EQ(ask(w), w);  // the echo still carries the address it was asked under
    EXPECT_EQ(module().active(), (LineSettings{9600, Parity::None, false, 7}));
    // The old address falls silent as soon as the write has been answered.
    EXPECT_FALSE(ask(read03(1, 0x0021, 1)));
    EXPECT_EQ(words(ask(read03(7, 0x001E, 1)), 1), std::vector<std::uint16_t>{7});
    EXPECT_TRUE(ask(read03(0, 0x0021, 1)));

    // Inside a block write too, with the line settings beside it still waiting for the restart.
    EXPECT_TRUE(ask(write10(7, 0x001E, {9, 6})));
    EXPECT_EQ(module().active(), (LineSettings{9600, Parity::None, false, 9}));
    EXPECT_FALSE(ask(read03(7, 0x0021, 1)));
    // A refused block changes nothing, the station included.
    EXPECT_EQ((*ask(write10(9, 0x001E, {12, 1})))[1], 0x90);
    EXPECT_EQ(module().active().station, 9);
    // And a restart keeps it.
    ASSERT_TRUE(ask(write06(9, 0x0025, kDefaultRestartKey)));
    EXPECT_EQ(module().active(), (LineSettings{19200, Parity::None, false, 9}));
}

TEST_F(SimModule, APowerCycleKeepsWhatIsStoredAndOpensTheResetWindow) {
    ask(write06(1, 0x001F, 7));  // 38400 from the next power-up
    ask(write06(1, 0x0258, 3435));
    ask(write06(1, 0x01F4, 0xFFCE));
    clock.advance(5000);
    // 0x86 is function 0x06 with the exception bit 0x80 set. The key is right; the refusal comes
    // from the five seconds that have passed.
    EXPECT_EQ((*ask(write06(1, 0x0109, kDefaultResetKey)))[1], 0x86);  // window long shut

    module().powerCycle();
    EXPECT_EQ(module().powerCycles(), 1);
    // Power cycles and restarts by key are counted separately.
    EXPECT_EQ(module().restarts(), 0);
    // The baud rate written earlier is in force now: a power cycle applies stored line settings
    // just as a restart does.
    EXPECT_EQ(module().active(), (LineSettings{38400, Parity::None, false, 1}));
    EXPECT_EQ(words(ask(read03(1, 0x0258, 1)), 1), std::vector<std::uint16_t>{3435});
    EXPECT_EQ(words(ask(read03(1, 0x01F4, 1)), 1), std::vector<std::uint16_t>{0xFFCE});
    // Exactly 2000 ms is still inside the window.
    clock.advance(2000);
    const Bytes reset = write06(1, 0x0109, kDefaultResetKey);
    EXPECT_EQ(ask(reset), reset);
    // Unlike a written baud rate, the reset changes the running line at once: 38400 becomes 9600
    // with no further restart.
    EXPECT_EQ(module().active(), (LineSettings{9600, Parity::None, false, 1}));
}

TEST_F(SimModule, KeysComeFromTheConfiguration) {
    config.restartKey = 0x1111;
    config.resetKey = 0x2222;
    // With other keys configured, the default ones are as wrong as any.
    EXPECT_EQ((*ask(write06(1, 0x0025, kDefaultRestartKey)))[1], 0x86);
    EXPECT_EQ((*ask(write06(1, 0x0109, kDefaultResetKey)))[1], 0x86);
    EXPECT_EQ(ask(write06(1, 0x0025, 0x1111)), write06(1, 0x0025, 0x1111));
    // No time has passed on the clock, so the reset window is still open and the key alone
    // decides.
    EXPECT_EQ(ask(write06(1, 0x0109, 0x2222)), write06(1, 0x0109, 0x2222));
    // Only the accepted attempts count; the two refused ones above leave no trace.
    EXPECT_EQ(module().restarts(), 1);
    EXPECT_EQ(module().commResets(), 1);
}

TEST_F(SimModule, CommunicationResetIsObeyedOnlyWithinTwoSecondsOfPowerUp) {
    // The codes stand in the order stop, parity, baud, station. They differ from the defaults in
    // each place, so a reset that missed one would be noticed.
    config.line = {2, 2, 11, 9};  // 115200, even, 2 stop bits, station 9
    struct Row {
        std::uint32_t sincePowerUp;
        bool obeyed;
    };
    for (const Row row :
         {Row{0, true}, Row{1999, true}, Row{2000, true}, Row{2001, false}, Row{60000, false}}) {
        SCOPED_TRACE(row.sincePowerUp);
        // Each row needs a module of its own. It is built before the clock moves, since the window
        // runs from power-up; were it built by ask() after the advance, each row would see 0 ms
        // and be obeyed.
        m.reset();
        module();
        clock.advance(row.sincePowerUp);
        const Bytes reset = write06(9, 0x0109, kDefaultResetKey);
        const auto r = ask(reset);
        ASSERT_TRUE(r);
        if (row.obeyed) {
            EXPECT_EQ(*r, reset);  // the echo is the write itself, sent under the old station
            EXPECT_EQ(module().active(), (LineSettings{9600, Parity::None, false, 1}));
            // Read under station 1, because the reset has also moved the module away from station
            // 9. The registers hold the defaults too, not just the running line.
            EXPECT_EQ(words(ask(read03(1, 0x0008, 2)), 2), (std::vector<std::uint16_t>{0, 0}));
            EXPECT_EQ(words(ask(read03(1, 0x001E, 2)), 2), (std::vector<std::uint16_t>{1, 5}));
        } else {
            // Refused without an echo, so the tool does not report a reset that did not happen.
            EXPECT_EQ(*r, exceptionReply(9, 0x06, 0x03));
            EXPECT_EQ(module().active(), (LineSettings{115200, Parity::Even, true, 9}));
        }
    }
}

TEST_F(SimModule, ARestartOpensTheResetWindowAgain) {
    // Builds the module now, so that the 30 seconds below count as time since its power-up.
    module();
    clock.advance(30000);
    EXPECT_EQ((*ask(write06(1, 0x0109, kDefaultResetKey)))[1], 0x86);
    ask(write06(1, 0x001E, 5));
    // Sent to station 5, since the station write just above already applies.
    ask(write06(5, 0x0025, kDefaultRestartKey));
    EXPECT_EQ(module().restarts(), 1);
    // 1500 ms after the restart but 31.5 s after the module was built: the reset is accepted only
    // if the window is counted from the restart.
    clock.advance(1500);
    EXPECT_EQ(ask(write06(5, 0x0109, kDefaultResetKey)), write06(5, 0x0109, kDefaultResetKey));
    EXPECT_EQ(module().active().station, 1);
    EXPECT_EQ(module().commResets(), 1);
}

// Uses its own clock and module instead of the fixture, which switches drift off. The fixed seed
// makes the run repeatable.
TEST(SimLive, TemperaturesDriftSlowlyAroundRoomTemperatureAndStayConsistent) {
    SimClock clock;
    ModuleConfig config;
    config.seed = 42;
    config.randomId = 7;
    VirtualModule module(clock, config);
    // Starting values far outside any real temperature, so the first reading replaces both.
    std::array<double, 4> lo{1e9, 1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9, -1e9};
    for (int minute = 0; minute < 30; ++minute) {
        for (std::size_t ch = 0; ch < 4; ++ch) {
            const double t = module.channelTemperature(static_cast<int>(ch));
            lo[ch] = std::min(lo[ch], t);
            hi[ch] = std::max(hi[ch], t);
            // Temperature registers are signed, so the raw word is cast to int16_t before scaling.
            const auto t100 = std::int16_t(*module.readRegister(std::uint16_t(0x003C + ch)));
            const auto t10 = std::int16_t(*module.readRegister(std::uint16_t(0x0028 + ch)));
            // The tolerances are half of the last digit: 0.005 for hundredths and 0.05 for tenths,
            // the most that rounding can add.
            EXPECT_NEAR(t100 / 100.0, t, 0.005);
            EXPECT_NEAR(t10 / 10.0, t, 0.05);
            const std::uint32_t r32 =
                (std::uint32_t(*module.readRegister(std::uint16_t(0x0320 + 2 * ch))) << 16) |
                *module.readRegister(std::uint16_t(0x0321 + 2 * ch));
            // Computed from the unrounded temperature t; comparing with the rounded register
            // instead could be off by more than the half ohm allowed.
            EXPECT_NEAR(r32, ntc(t, 3950), 0.5);
            EXPECT_EQ(*module.readRegister(std::uint16_t(0x0050 + ch)), r32);
        }
        const double own = std::int16_t(*module.readRegister(0x0020)) / 10.0;
        EXPECT_GT(own, 20.0);
        EXPECT_LT(own, 40.0);
        // Slow: a tenth of a second never moves a channel by more than a hundredth of a degree.
        const double before = module.channelTemperature(0);
        clock.advance(100);
        EXPECT_LT(std::abs(module.channelTemperature(0) - before), 0.01);
        // The 100 ms already spent are taken off, so each pass moves the clock by exactly one
        // minute and the loop covers half an hour.
        clock.advance(60000 - 100);
    }
    for (std::size_t ch = 0; ch < 4; ++ch) {
        // The lower limit shows that the channels really move over the half hour; the two after it
        // keep them between 20 and 30 °C.
        EXPECT_GT(hi[ch] - lo[ch], 0.1) << "channel " << ch + 1 << " does not drift";
        EXPECT_GT(lo[ch], 20.0);
        EXPECT_LT(hi[ch], 30.0);
    }
    EXPECT_EQ(*module.readRegister(0x0021), 7);
}

}  // namespace
}  // namespace tq::sim
