// The protocol end to end without a window: the real port object over the real sio layer on a
// pty, the real exchange and decoders into a fake panel, and the virtual module at the other end.
// Expected panel texts come from a raw read of the same registers over the same line, turned into
// text by the small arithmetic here, not by the decoders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/exchange.h"
#include "device/device.h"
#include "serial/cComm.h"
#include "serial/sio.h"
#include "tests/support/fake_panel.h"
#include "tests/support/sim_link.h"
#include "tests/support/sim_process.h"

namespace tq {
namespace {

using namespace std::chrono_literals;
using test::FakePanel;
using test::SimProcess;

constexpr int kPort = 1;
constexpr std::uint16_t kRandomId = 48879;  // above 32767, so a signed decode would show
constexpr Rgb kRed{255, 0, 0};

std::string hex2(unsigned v) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

std::string readText(std::uint8_t station, std::uint16_t first, int count) {
    return hex2(station) + " 03 " + hex2(first >> 8) + " " + hex2(first) + " 00 " +
           hex2(static_cast<unsigned>(count));
}

// A signed word divided by 10 or 100, exact, without trailing zeros.
std::string scaled(std::uint16_t word, int div) {
    const int v = static_cast<std::int16_t>(word);
    const int a = std::abs(v);
    std::string s = (v < 0 ? "-" : "") + std::to_string(a / div);
    std::string frac = std::to_string(a % div);
    if (div == 100 && frac.size() < 2) frac.insert(0, "0");
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) s += "." + frac;
    return s;
}

// Register writes that give the reads values worth decoding. Offsets feed the temperatures, so
// channel 2 reads below zero and channel 3 just off 25 degC.
const std::vector<const char*> kPrimeOffsets{
    "01 10 01 F4 00 04 08 00 00 F4 48 00 07 F8 00"};  // 0 -3000 7 -2048
const std::vector<const char*> kPrimeBValues{
    "01 10 02 58 00 04 08 0D 34 FF FF 10 9A 0F 6E"};  // 3380 65535 4250 3950
const std::vector<const char*> kPrimeLine{
    "01 10 00 08 00 02 04 00 02 00 01",   // stop 2.0, ODD
    "01 10 00 1E 00 02 04 00 11 00 0B"};  // station 17, 115200

class ProtocolOverPty : public ::testing::Test {
  protected:
    void SetUp() override {
        // Channel 4 is an open sensor; nothing drifts, so two reads in a row agree.
        sim = std::make_unique<SimProcess>(
            TQ417_SIM_PATH, std::vector<std::string>{"--no-drift", "--open-channel", "4", "--id",
                                                     std::to_string(kRandomId)});
        sio_setPortMap({{kPort, sim->link()}});
        comm.OnSend.connect([this](const Bytes& frame) { lastSent = frame; });
        ASSERT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);
        panel.texts["Slaveaddr"] = "1";
    }

    void reopen(int baud, int stopBit, int parity) {
        comm.CloseComm();
        ASSERT_EQ(comm.OpenComm(kPort, baud, stopBit, parity), 0);
    }

    // Simulated time in step with real time, so poll, silence gap and settle run as in the window
    // while the module answers in real time.
    bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
            clock.advance(1);
        }
        return true;
    }

    // The CRC-valid frame processed after the send, or nullopt when none came in time.
    std::optional<Bytes> awaitReply(int before, std::chrono::milliseconds limit = 5s) {
        if (!runUntil([&] { return replies() > before; }, limit)) return std::nullopt;
        return exchange.RxFrame;
    }

    std::optional<Bytes> press(std::string_view button, std::chrono::milliseconds limit = 5s) {
        const int before = replies();
        EXPECT_TRUE(rig.link.runRequest(button)) << button;
        return awaitReply(before, limit);
    }

    // A request of our own through the same exchange, decoded by nothing.
    std::optional<Bytes> sendRaw(const std::string& text) {
        const int before = replies();
        exchange.PendingKind = kind::kNone;
        EXPECT_TRUE(exchange.SendRequest(text)) << text;
        return awaitReply(before);
    }

    std::vector<std::uint16_t> readRaw(std::uint8_t station, std::uint16_t first, int count) {
        const auto rx = sendRaw(readText(station, first, count));
        std::vector<std::uint16_t> words;
        const auto n = static_cast<std::size_t>(count);
        if (!rx || rx->size() != 5 + 2 * n || (*rx)[1] != 0x03) {
            ADD_FAILURE() << "raw read of " << first << " x" << count << ": "
                          << (rx ? GetHEXString(*rx) : std::string("no reply"));
            return words;
        }
        for (std::size_t i = 0; i < n; ++i)
            words.push_back(static_cast<std::uint16_t>((*rx)[3 + 2 * i] << 8 | (*rx)[4 + 2 * i]));
        return words;
    }

    void writeRaw(const char* text) {
        const auto rx = sendRaw(text);
        ASSERT_TRUE(rx && rx->size() == 8 && (*rx)[1] == GetByteArrForHexString(text)->at(1))
            << text << " -> " << (rx ? GetHEXString(*rx) : std::string("no reply"));
    }

    // Every reply the exchange processed is logged once.
    int replies() const { return rig.monitor.received(); }

    std::unique_ptr<SimProcess> sim;
    test::SimLink rig{posixSio()};
    SimClock& clock = rig.clock;
    cComm& comm = rig.link.comm();
    Exchange& exchange = rig.link.exchange();
    FakePanel& panel = rig.panel;
    Bytes lastSent;
};

// How the registers a read asks for become what the panel shows.
enum class Show {
    Temperature,
    TemperatureAll,
    ModuleTemperature,
    Offset,
    Unsigned16,
    Unsigned32,
    Selection
};

struct ReadCase {
    const char* button;
    const char* tick;  // check box ticked at the click, or ""
    std::vector<const char*> prime;
    std::uint16_t first;  // registers the read takes
    int count;
    Show show;
    std::vector<const char*> targets;  // boxes, or the one list
    std::uint8_t station = 1;          // where the module answers once primed
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.button << (*c.tick ? "+" : "") << c.tick;
}

const std::vector<ReadCase> kReads{
    {"Command8", "", kPrimeOffsets, 0x0028, 1, Show::Temperature, {"CH1"}},
    {"Command8", "temp_High", kPrimeOffsets, 0x003C, 1, Show::Temperature, {"CH1"}},
    {"Command9", "", kPrimeOffsets, 0x0029, 1, Show::Temperature, {"CH2"}},
    {"Command9", "temp_High", kPrimeOffsets, 0x003D, 1, Show::Temperature, {"CH2"}},
    {"Command10", "", kPrimeOffsets, 0x002A, 1, Show::Temperature, {"CH3"}},
    {"Command10", "temp_High", kPrimeOffsets, 0x003E, 1, Show::Temperature, {"CH3"}},
    {"Command11", "", kPrimeOffsets, 0x002B, 1, Show::Temperature, {"CH4"}},
    {"Command11", "temp_High", kPrimeOffsets, 0x003F, 1, Show::Temperature, {"CH4"}},
    {"Command12", "", kPrimeOffsets, 0x0028, 8, Show::TemperatureAll, {"CH1", "CH2", "CH3", "CH4"}},
    {"Command12",
     "temp_High",
     kPrimeOffsets,
     0x003C,
     8,
     Show::TemperatureAll,
     {"CH1", "CH2", "CH3", "CH4"}},
    {"Command70", "", kPrimeBValues, 0x0050, 1, Show::Unsigned16, {"RES0"}},
    {"Command70", "H_RES", kPrimeBValues, 0x0320, 2, Show::Unsigned32, {"RES0"}},
    {"Command69", "", kPrimeBValues, 0x0051, 1, Show::Unsigned16, {"RES1"}},
    {"Command69", "H_RES", kPrimeBValues, 0x0322, 2, Show::Unsigned32, {"RES1"}},
    {"Command68", "", kPrimeBValues, 0x0052, 1, Show::Unsigned16, {"RES2"}},
    {"Command68", "H_RES", kPrimeBValues, 0x0324, 2, Show::Unsigned32, {"RES2"}},
    {"Command67", "", kPrimeBValues, 0x0053, 1, Show::Unsigned16, {"RES3"}},
    {"Command67", "H_RES", kPrimeBValues, 0x0326, 2, Show::Unsigned32, {"RES3"}},
    {"Command66", "", kPrimeBValues, 0x0050, 4, Show::Unsigned16, {"RES0", "RES1", "RES2", "RES3"}},
    {"Command66",
     "H_RES",
     kPrimeBValues,
     0x0320,
     8,
     Show::Unsigned32,
     {"RES0", "RES1", "RES2", "RES3"}},
    {"Command27", "", kPrimeBValues, 0x0258, 1, Show::Unsigned16, {"Array_type_CH1"}},
    {"Command40", "", kPrimeBValues, 0x0259, 1, Show::Unsigned16, {"Array_type_CH2"}},
    {"Command42", "", kPrimeBValues, 0x025A, 1, Show::Unsigned16, {"Array_type_CH3"}},
    {"Command44", "", kPrimeBValues, 0x025B, 1, Show::Unsigned16, {"Array_type_CH4"}},
    {"Command54",
     "",
     kPrimeBValues,
     0x0258,
     4,
     Show::Unsigned16,
     {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"}},
    {"Command2", "", kPrimeOffsets, 0x01F4, 1, Show::Offset, {"just1"}},
    {"Command14", "", kPrimeOffsets, 0x01F5, 1, Show::Offset, {"just2"}},
    {"Command16", "", kPrimeOffsets, 0x01F6, 1, Show::Offset, {"just3"}},
    {"Command18", "", kPrimeOffsets, 0x01F7, 1, Show::Offset, {"just4"}},
    {"Command22", "", kPrimeOffsets, 0x01F4, 8, Show::Offset, {"just1", "just2", "just3", "just4"}},
    // The station write in kPrimeLine takes effect at once, so these are read at station 17.
    {"Command7", "", kPrimeLine, 0x001F, 1, Show::Selection, {"bt"}, 17},
    {"Command57", "", kPrimeLine, 0x0009, 1, Show::Selection, {"usart_PS"}, 17},
    {"Command65", "", kPrimeLine, 0x0008, 1, Show::Selection, {"usart_stop"}, 17},
    {"Command20", "", kPrimeLine, 0x001E, 1, Show::Unsigned16, {"fhGPRSaddr"}, 17},
    {"Command25", "", {}, 0x0020, 1, Show::ModuleTemperature, {"NtcTemp"}},
    {"Command58", "", {}, 0x0021, 1, Show::Unsigned16, {"random_ID"}},
};

class ReadButtonOverPty : public ProtocolOverPty, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadButtonOverPty, ShowsWhatTheModuleHolds) {
    const ReadCase& c = GetParam();
    for (const char* text : c.prime) writeRaw(text);
    panel.texts["Slaveaddr"] = std::to_string(c.station);
    const auto words = readRaw(c.station, c.first, c.count);
    ASSERT_EQ(words.size(), static_cast<std::size_t>(c.count));

    for (const char* box : c.targets) panel.texts[box] = "stale";
    if (*c.tick) panel.checks[c.tick] = true;
    panel.lists["bt"].selection = 0;  // the baud read empties nothing: the decode must move it
    const auto rx = press(c.button);
    ASSERT_TRUE(rx) << c.button << " got no reply";

    for (std::size_t i = 0; i < c.targets.size(); ++i) {
        const char* box = c.targets[i];
        const std::uint16_t w = words[c.show == Show::Unsigned32 ? 2 * i : i];
        const auto s = static_cast<std::int16_t>(w);
        const bool high = std::string_view(c.tick) == "temp_High";
        SCOPED_TRACE(std::string(box) + " word " + std::to_string(w));
        switch (c.show) {
            case Show::Temperature:
            case Show::TemperatureAll: {
                const bool marker = s == -2048 || (c.show == Show::TemperatureAll && s == -20480);
                EXPECT_EQ(panel.text(box), marker ? "错误" : scaled(w, high ? 100 : 10));
                // Only the read-all in hundredths colours, and never a fault.
                if (c.show == Show::TemperatureAll && high && !marker)
                    EXPECT_EQ(panel.color(box),
                              std::optional<TextColor>(s > 2505 || s < 2495 ? TextColor(kRed)
                                                                            : TextColor()));
                else EXPECT_FALSE(panel.color(box).has_value());
                break;
            }
            case Show::ModuleTemperature:
                EXPECT_EQ(panel.text(box), s == -2048 ? "错误" : scaled(w, 10));
                break;
            case Show::Offset:
                EXPECT_EQ(panel.text(box), scaled(w, 100));
                break;
            case Show::Unsigned16:
                EXPECT_EQ(panel.text(box), std::to_string(w));
                break;
            case Show::Unsigned32: {
                const std::uint32_t v = std::uint32_t{w} << 16 | words[2 * i + 1];
                // Above the signed 32-bit range the box keeps the emptied text.
                EXPECT_EQ(panel.text(box), v >= 0x80000000u ? "" : std::to_string(v));
                break;
            }
            case Show::Selection:
                EXPECT_EQ(panel.selection(box),
                          (w & 0xFF) < panel.entryCount(box) ? (w & 0xFF) : -1);
                break;
        }
    }
    EXPECT_NE(rig.monitor.text.find("接收: \r\n" + GetHEXString(*rx) + "\r\n"), std::string::npos);
}

std::string caseName(const ::testing::TestParamInfo<ReadCase>& info) {
    std::string name = info.param.button;
    if (*info.param.tick) name += std::string("_") + info.param.tick;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ReadButtonOverPty, ::testing::ValuesIn(kReads), caseName);

struct WriteCase {
    const char* button;
    std::vector<std::pair<const char*, const char*>> boxes;
    const char* list;  // list selected at the click, or nullptr
    int pos;
    std::uint16_t first;  // registers the write should have changed, and their words
    std::vector<std::uint16_t> words;
    std::uint8_t readBackStation = 1;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.button; }

const std::vector<WriteCase> kWrites{
    {"Command26", {{"Array_type_CH1", "4100"}}, nullptr, 0, 0x0258, {4100}},
    {"Command41", {{"Array_type_CH2", "-1"}}, nullptr, 0, 0x0259, {0xFFFF}},
    {"Command43", {{"Array_type_CH3", " 3436.5 "}}, nullptr, 0, 0x025A, {3436}},  // half to even
    {"Command45", {{"Array_type_CH4", "65535"}}, nullptr, 0, 0x025B, {0xFFFF}},
    {"Command55",
     {{"Array_type_CH1", "3380"},
      {"Array_type_CH2", "3435"},
      {"Array_type_CH3", "3950"},
      {"Array_type_CH4", "4250"}},
     nullptr,
     0,
     0x0258,
     {3380, 3435, 3950, 4250}},
    {"Command3", {{"just1", "1.5"}}, nullptr, 0, 0x01F4, {150}},
    {"Command13", {{"just2", "-0.5"}}, nullptr, 0, 0x01F5, {0xFFCE}},
    {"Command15", {{"just3", "0.125"}}, nullptr, 0, 0x01F6, {12}},
    {"Command17", {{"just4", "-10"}}, nullptr, 0, 0x01F7, {0xFC18}},
    {"Command19",
     {{"just1", "0"}, {"just2", "0.5"}, {"just3", "-0.5"}, {"just4", "10"}},
     nullptr,
     0,
     0x01F4,
     {0, 50, 0xFFCE, 1000}},
    // The module answers at a new station at once; line settings are stored now and used from
    // the next restart, so it still answers their read-back at 9600 8N1.
    {"Command21", {{"fhGPRSaddr", "17"}}, nullptr, 0, 0x001E, {17}, 17},
    {"Command6", {}, "bt", 11, 0x001F, {11}},
    {"Command60", {}, "usart_PS", 2, 0x0009, {2}},
    {"Command64", {}, "usart_stop", 1, 0x0008, {1}},
};

class WriteButtonOverPty : public ProtocolOverPty,
                           public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteButtonOverPty, ChangesTheRegisterAsEncoded) {
    const WriteCase& c = GetParam();
    for (const auto& [box, text] : c.boxes) panel.texts[box] = text;
    if (c.list) panel.lists[c.list].selection = c.pos;
    const auto rx = press(c.button);
    ASSERT_TRUE(rx) << c.button << " got no reply";
    // The echo: a 06 repeats the request, a 10 its first six bytes; an exception would not.
    ASSERT_GE(lastSent.size(), 8u);
    if (lastSent[1] == 0x06) EXPECT_EQ(GetHEXString(*rx), GetHEXString(lastSent));
    else
        EXPECT_EQ(GetHEXString(Bytes(rx->begin(), rx->begin() + 6)),
                  GetHEXString(Bytes(lastSent.begin(), lastSent.begin() + 6)));
    EXPECT_EQ(readRaw(c.readBackStation, c.first, static_cast<int>(c.words.size())), c.words);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, WriteButtonOverPty, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase>& row) {
                             return std::string(row.param.button);
                         });

TEST_F(ProtocolOverPty, TheStationMovesAtOnceLineSettingsAtRestartAndTheCommResetRestoresThem) {
    panel.lists["bt"].selection = 6;  // 19200
    panel.lists["usart_stop"].selection = 2;
    panel.lists["usart_PS"].selection = 1;
    for (const char* button : {"Command6", "Command64", "Command60"})
        ASSERT_TRUE(press(button)) << button;
    EXPECT_EQ(readRaw(1, 0x0008, 2), (std::vector<std::uint16_t>{2, 1}));
    EXPECT_EQ(readRaw(1, 0x001E, 2), (std::vector<std::uint16_t>{1, 6}));

    // The station write is echoed at station 1, and from then on station 1 is nobody.
    panel.texts["fhGPRSaddr"] = "7";
    ASSERT_TRUE(press("Command21"));
    EXPECT_FALSE(press("Command20", 1500ms));
    panel.texts["Slaveaddr"] = "7";
    panel.texts["fhGPRSaddr"] = "stale";
    ASSERT_TRUE(press("Command20"));
    EXPECT_EQ(panel.text("fhGPRSaddr"), "7");

    // The line settings wait for the restart, which is echoed at the old rate.
    const auto echo = press("Command59");
    ASSERT_TRUE(echo);
    EXPECT_EQ(GetHEXString(*echo), GetHEXString(lastSent));

    // After the restart the module is station 7 at 19200 with two stop bits.
    reopen(19200, 1, 1);
    panel.texts["fhGPRSaddr"] = "stale";
    ASSERT_TRUE(press("Command20"));
    EXPECT_EQ(panel.text("fhGPRSaddr"), "7");

    // The reset is obeyed only just after power-up: restart again, then reset at once.
    ASSERT_TRUE(press("Command59"));
    ASSERT_TRUE(press("Command61"));
    EXPECT_EQ(panel.messages, std::vector<std::string>{"复位成功"});

    reopen(9600, 0, 0);
    EXPECT_EQ(readRaw(1, 0x0008, 2), (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(readRaw(1, 0x001E, 2), (std::vector<std::uint16_t>{1, 5}));
}

TEST_F(ProtocolOverPty, ACommResetLateAfterPowerUpIsRefusedAndNotConfirmed) {
    panel.texts["fhGPRSaddr"] = "9";
    ASSERT_TRUE(press("Command21"));
    panel.texts["Slaveaddr"] = "9";
    runUntil([] { return false; }, 2200ms);  // past the module's reset window
    const auto rx = press("Command61");
    ASSERT_TRUE(rx);
    EXPECT_EQ((*rx)[1], 0x86) << GetHEXString(*rx);  // the module's refusal
    EXPECT_TRUE(panel.messages.empty());
    EXPECT_EQ(readRaw(9, 0x001E, 1), std::vector<std::uint16_t>{9});
}

// The tables above must name every request button, both blocks where a check box picks one.
TEST(ProtocolOverPtyTables, CoverEveryCatalogueButton) {
    std::set<std::string> reads,
        writes{"Command59", "Command61"};  // the restart test presses these
    for (const auto& c : kReads) reads.insert(std::string(c.button) + "/" + c.tick);
    for (const auto& c : kWrites) writes.insert(c.button);
    for (const auto& row : requestCatalogue()) {
        const std::string b(row.button);
        if (row.kind == kind::kNone || row.kind == kind::kCommReset) {
            EXPECT_TRUE(writes.count(b)) << b;
            continue;
        }
        EXPECT_TRUE(reads.count(b + "/")) << b;
        if (!row.tickedBy.empty()) {
            EXPECT_TRUE(reads.count(b + "/" + std::string(row.tickedBy))) << b << " ticked";
        }
    }
}

}  // namespace
}  // namespace tq
