// The tool's field table against the virtual module's own table: every register the tool reads
// must be one the module answers, with the meaning the tool gives it. The two tables are kept
// apart on purpose; this is what stops them drifting apart unnoticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "core/request_frames.h"
#include "device/catalogue.h"
#include "device/fields.h"
#include "sim/module.h"
#include "tests/support/sim_timing.h"

namespace tq::sim {
namespace {

bool inBlock(std::uint16_t a, std::uint16_t first, std::uint16_t count) {
    return a >= first && a < first + count;
}

// A module whose every register tells its meaning apart from its neighbours': distinct line codes,
// and B values and offsets that differ per channel (written through the module's own addresses).
struct Distinct {
    SimClock clock;
    VirtualModule module{clock, config()};

    static ModuleConfig config() {
        ModuleConfig c;
        c.line = LineCodes{1, 2, 6, 7};  // stop 1.5, even, 19200, station 7
        c.randomId = 0xBEEF;
        c.drift = false;
        return c;
    }
    static std::uint16_t offset(int ch) { return static_cast<std::uint16_t>(11 * (ch + 1)); }
    static std::uint16_t bValue(int ch) { return static_cast<std::uint16_t>(3900 + ch); }

    Distinct() {
        for (int ch = 0; ch < kChannels; ++ch) {
            write(static_cast<std::uint16_t>(reg::kOffset + ch), offset(ch));
            write(static_cast<std::uint16_t>(reg::kBValue + ch), bValue(ch));
        }
    }
    void write(std::uint16_t address, std::uint16_t value) {
        const Bytes pdu{7,
                        0x06,
                        static_cast<std::uint8_t>(address >> 8),
                        static_cast<std::uint8_t>(address),
                        static_cast<std::uint8_t>(value >> 8),
                        static_cast<std::uint8_t>(value)};
        ASSERT_TRUE(module.handleFrame(appendCrc(pdu)).has_value()) << address;
    }

    // What the tool expects at a device-map address, worked out from the module's live values;
    // nullopt for an address the tool reads but this test gives no meaning to.
    std::optional<std::uint16_t> expected(std::uint16_t a) const {
        namespace dev = tq::reg;
        const ModuleConfig c = config();
        auto word = [](long v) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(v)); };
        if (a == dev::kStopBits) return c.line.stopCode;
        if (a == dev::kParity) return c.line.parityCode;
        if (a == dev::kStationAddress) return c.line.station;
        if (a == dev::kBaudRate) return c.line.baudCode;
        if (a == dev::kRandomId) return c.randomId;
        if (a == dev::kModuleTemperature) return word(std::lround(module.moduleTemperature() * 10));
        for (const std::uint16_t first : {dev::kTemperature, dev::kTemperatureHigh}) {
            if (!inBlock(a, first, dev::kTemperatureLen)) continue;
            const int ch = a - first;
            if (ch >= kChannels) return kNoChannelMarker;
            const double t100 = module.channelTemperature(ch) * 100 + offset(ch);
            return word(std::lround(first == dev::kTemperatureHigh ? t100 : t100 / 10));
        }
        if (inBlock(a, dev::kResistance, dev::kResistanceLen))
            return static_cast<std::uint16_t>(
                std::min<std::uint32_t>(module.resistance(a - dev::kResistance), 0xFFFF));
        if (inBlock(a, dev::kResistance32, dev::kResistance32Len)) {
            const std::uint32_t r = module.resistance((a - dev::kResistance32) / 2);
            return static_cast<std::uint16_t>((a - dev::kResistance32) % 2 == 0 ? r >> 16 : r);
        }
        if (inBlock(a, dev::kOffset, dev::kOffsetLen)) {
            const int ch = a - dev::kOffset;
            return ch < kChannels ? offset(ch) : std::uint16_t{0};
        }
        if (inBlock(a, dev::kBValue, dev::kBValueLen)) return bValue(a - dev::kBValue);
        return std::nullopt;
    }
};

TEST(DeviceMap, EveryReadableRegisterMeansTheSameToTheVirtualModule) {
    const Distinct d;
    int walked = 0;
    for (const ModuleField* f : kModuleFields) {
        if (!f->readable()) continue;
        for (std::uint16_t a = f->first; a < f->first + f->count; ++a, ++walked) {
            const auto want = d.expected(a);
            ASSERT_TRUE(want.has_value()) << "no meaning for 0x" << std::hex << a;
            EXPECT_EQ(d.module.readRegister(a), want) << "register 0x" << std::hex << a;
        }
    }
    EXPECT_EQ(walked, 6 + 8 + 8 + 4 + 8 + 4 + 8);
}

// Every read the catalogue sends lies inside the map the walk above covers.
TEST(DeviceMap, TheCatalogueReadsOnlyMappedRegisters) {
    for (const auto& row : requestCatalogue()) {
        for (const std::string& text : {row.text, row.tickedText}) {
            unsigned fn = 0, ah = 0, al = 0, ch = 0, cl = 0;
            if (std::sscanf(text.c_str(), "%*s %2x %2x %2x %2x %2x", &fn, &ah, &al, &ch, &cl) !=
                    5 ||
                fn != tq::fn::kReadHolding)
                continue;
            const unsigned first = ah << 8 | al, count = ch << 8 | cl;
            for (unsigned a = first; a < first + count; ++a) {
                bool mapped = false;
                for (const ModuleField* f : kModuleFields)
                    mapped |= f->readable() && inBlock(std::uint16_t(a), f->first, f->count);
                EXPECT_TRUE(mapped) << row.button << ": " << text;
            }
        }
    }
}

}  // namespace
}  // namespace tq::sim
