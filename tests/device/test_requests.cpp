/*
 * Checks the request catalogue with tables of rows: running a button by name must send an exact
 * hex text, set the pending kind and change the panel in a known way. A test prepares the fake
 * panel first, because the boxes, check boxes and list selections are read during the runRequest
 * call, and then compares the sent texts, the kind, the messages and the panel. The read and write
 * tables also feed the catalogue test near the end, so a new request button needs a row here and a
 * new total there.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/device.h"
#include "tests/support/fake_panel.h"

namespace tq {
namespace {

using test::FakePanel;

// Every display box and list a read can empty, pre-filled so that emptying shows.
const std::vector<std::string> kDisplayBoxes{"CH1",
                                             "CH2",
                                             "CH3",
                                             "CH4",
                                             "RES0",
                                             "RES1",
                                             "RES2",
                                             "RES3",
                                             "just1",
                                             "just2",
                                             "just3",
                                             "just4",
                                             "fhGPRSaddr",
                                             "NtcTemp",
                                             "random_ID",
                                             "Array_type_CH1",
                                             "Array_type_CH2",
                                             "Array_type_CH3",
                                             "Array_type_CH4"};

// The context works on this object's own kind, and its callback holds this, so a Harness has to
// stay where it was built; copying it would leave the callback filling the old object's sent list.
// The callback returns true, which stands for a successful send. The empty last initializer leaves
// the keys at their defaults, which the restart and reset test shows to be 5A5A and A5A5.
struct Harness {
    FakePanel panel;
    std::int32_t kind = 99;  // not a kind any row sets
    std::vector<std::string> sent;
    RequestContext ctx{kind,
                       [this](std::string_view t) {
                           sent.emplace_back(t);
                           return true;
                       },
                       {}};

    // Gives boxes and lists a state that no request produces by itself, so that an untouched one
    // can be told from an emptied one: "old" against a blank or empty text, selection 2 against
    // -1. Slaveaddr keeps the fake panel's own text, which yields station 00 in the tests that
    // don't set it.
    Harness() {
        for (const auto& b : kDisplayBoxes) panel.texts[b] = "old";
        for (auto& [name, list] : panel.lists) list.selection = 2;
    }
    // ASSERT_TRUE returns from run() alone; the calling test goes on and reports its own
    // mismatches too.
    void run(std::string_view button) { ASSERT_TRUE(runRequest(button, panel, ctx)) << button; }
};

// One click on a read button with its expected effects. A button whose register block depends on a
// check box has two rows, one for each state.
struct ReadRow {
    const char* button;
    bool ticked;  // temp_High and H_RES at the click
    const char* text;
    std::int32_t kind;
    std::vector<std::string> emptied;  // boxes, or the one list
    const char* emptyText;             // nullptr: the list loses its selection; "-" nothing emptied
};

// The texts are Modbus read requests in hex: station, function 03, first register, register count.
// Station 17 gives the leading 11. Command8 reads register 0028, or 003C when ticked. The ticked
// resistance rows take two registers per channel, so Command66 goes from 4 registers at 0050 to 8
// at 0320, and its kind from 58 to 68. Command54 and Command22 start with 00 although the box
// holds 17.
const std::vector<ReadRow> kReads{
    {"Command8", false, "11 03 00 28 00 01", 2, {"CH1"}, " "},
    {"Command8", true, "11 03 00 3C 00 01", 2, {"CH1"}, " "},
    {"Command9", false, "11 03 00 29 00 01", 3, {"CH2"}, " "},
    {"Command9", true, "11 03 00 3D 00 01", 3, {"CH2"}, " "},
    {"Command10", false, "11 03 00 2A 00 01", 4, {"CH3"}, " "},
    {"Command10", true, "11 03 00 3E 00 01", 4, {"CH3"}, " "},
    {"Command11", false, "11 03 00 2B 00 01", 5, {"CH4"}, " "},
    {"Command11", true, "11 03 00 3F 00 01", 5, {"CH4"}, " "},
    {"Command12", false, "11 03 00 28 00 08", 6, {"CH1", "CH2", "CH3", "CH4"}, " "},
    {"Command12", true, "11 03 00 3C 00 08", 6, {"CH1", "CH2", "CH3", "CH4"}, " "},
    {"Command70", false, "11 03 00 50 00 01", 50, {"RES0"}, ""},
    {"Command70", true, "11 03 03 20 00 02", 60, {"RES0"}, ""},
    {"Command69", false, "11 03 00 51 00 01", 51, {"RES1"}, ""},
    {"Command69", true, "11 03 03 22 00 02", 61, {"RES1"}, ""},
    {"Command68", false, "11 03 00 52 00 01", 52, {"RES2"}, ""},
    {"Command68", true, "11 03 03 24 00 02", 62, {"RES2"}, ""},
    {"Command67", false, "11 03 00 53 00 01", 53, {"RES3"}, ""},
    {"Command67", true, "11 03 03 26 00 02", 63, {"RES3"}, ""},
    {"Command66", false, "11 03 00 50 00 04", 58, {"RES0", "RES1", "RES2", "RES3"}, ""},
    {"Command66", true, "11 03 03 20 00 08", 68, {"RES0", "RES1", "RES2", "RES3"}, ""},
    {"Command27", false, "11 03 02 58 00 01", 20, {"Array_type_CH1"}, ""},
    {"Command40", false, "11 03 02 59 00 01", 21, {"Array_type_CH2"}, ""},
    {"Command42", false, "11 03 02 5A 00 01", 22, {"Array_type_CH3"}, ""},
    {"Command44", false, "11 03 02 5B 00 01", 23, {"Array_type_CH4"}, ""},
    {"Command54",
     false,
     "00 03 02 58 00 04",
     28,
     {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"},
     ""},
    {"Command2", false, "11 03 01 F4 00 01", 31, {"just1"}, " "},
    {"Command14", false, "11 03 01 F5 00 01", 32, {"just2"}, " "},
    {"Command16", false, "11 03 01 F6 00 01", 33, {"just3"}, " "},
    {"Command18", false, "11 03 01 F7 00 01", 34, {"just4"}, " "},
    {"Command22", false, "00 03 01 F4 00 08", 39, {"just1", "just2", "just3", "just4"}, " "},
    {"Command7", false, "11 03 00 1F 00 01", 10, {}, "-"},
    {"Command57", false, "11 03 00 09 00 01", 41, {"usart_PS"}, nullptr},
    {"Command65", false, "11 03 00 08 00 01", 40, {"usart_stop"}, nullptr},
    {"Command20", false, "11 03 00 1E 00 01", 9, {"fhGPRSaddr"}, " "},
    {"Command25", false, "11 03 00 20 00 01", 8, {}, "-"},
    {"Command58", false, "11 03 00 21 00 01", 11, {}, "-"},
};

TEST(Reads, EachRowEmptiesItsBoxesSetsItsKindAndSendsItsText) {
    for (const auto& r : kReads) {
        SCOPED_TRACE(std::string(r.button) + (r.ticked ? " ticked" : ""));
        Harness h;
        h.panel.texts["Slaveaddr"] = "17";
        // Both check boxes get the same state here, so this test can't tell which of them a row
        // obeys; the next test separates them.
        h.panel.checks["temp_High"] = h.panel.checks["H_RES"] = r.ticked;
        h.run(r.button);
        // Comparing the whole vector also proves that the click sent exactly one request.
        EXPECT_EQ(h.sent, std::vector<std::string>{r.text});
        EXPECT_EQ(h.kind, r.kind);
        EXPECT_TRUE(h.panel.messages.empty());
        const std::set<std::string> emptied(r.emptied.begin(), r.emptied.end());
        // A list row has a null emptyText, so its boxes must all still read "old". The "-" of the
        // rows that empty nothing is never compared, because their emptied set has no names.
        for (const auto& b : kDisplayBoxes)
            EXPECT_EQ(h.panel.texts[b], emptied.count(b) && r.emptyText ? r.emptyText : "old") << b;
        for (const auto& [name, list] : h.panel.lists)
            EXPECT_EQ(list.selection, emptied.count(name) && !r.emptyText ? -1 : 2) << name;
    }
}

TEST(Reads, TemperatureCheckBoxDoesNotSwitchResistanceBlockNorTheOtherWay) {
    Harness h;
    h.panel.checks["temp_High"] = true;
    h.run("Command70");
    // Assigning the whole map also drops temp_High, so Command8 runs with H_RES as the one ticked
    // box and must still read 0028.
    h.panel.checks = {{"H_RES", true}};
    h.run("Command8");
    EXPECT_EQ(h.sent, (std::vector<std::string>{"00 03 00 50 00 01", "00 03 00 28 00 01"}));
    EXPECT_EQ(h.kind, 2);
}

// One click on a write button: the box texts or list position it reads, and the request that must
// come out. Rows that use no list carry -1.
struct WriteRow {
    const char* button;
    std::map<std::string, std::string> boxes;
    int selection;  // of the row's list, for the code rows
    // Function 06 carries a register and its value. Function 10 carries the first register, the
    // count 0004, the byte count 08 and then four values, in channel order.
    const char* text;
};

// Array_type values are rounded to an integer with halves going to even (2.5 gives 2, 3.5 gives 4)
// and may lie from -32768 to 65535, so -1 and 65535 both become FF FF. The just boxes are scaled
// by 100 first: 1.5 gives 150, or 00 96, and 0.125 gives 12.5, which rounds to 12, or 00 0C.
// fhGPRSaddr takes a 32-bit value; its expected bytes match a high byte from dividing by 256
// toward zero and a separate low byte: -300 gives -1 and D4, hence FF D4, and -1 gives 00 FF.
const std::vector<WriteRow> kWrites{
    {"Command26", {{"Array_type_CH1", "3950"}}, -1, "11 06 02 58 0F 6E"},
    {"Command26", {{"Array_type_CH1", "-1"}}, -1, "11 06 02 58 FF FF"},
    {"Command26", {{"Array_type_CH1", "2.5"}}, -1, "11 06 02 58 00 02"},
    {"Command26", {{"Array_type_CH1", " 65535 "}}, -1, "11 06 02 58 FF FF"},
    {"Command26", {{"Array_type_CH1", "-32768"}}, -1, "11 06 02 58 80 00"},
    {"Command26", {{"Array_type_CH1", "3.95e3"}}, -1, "11 06 02 58 0F 6E"},
    {"Command41", {{"Array_type_CH2", "3435"}}, -1, "11 06 02 59 0D 6B"},
    {"Command43", {{"Array_type_CH3", "3.5"}}, -1, "11 06 02 5A 00 04"},
    {"Command45", {{"Array_type_CH4", "40000"}}, -1, "11 06 02 5B 9C 40"},
    {"Command55",
     {{"Array_type_CH1", "3950"},
      {"Array_type_CH2", "3950"},
      {"Array_type_CH3", "3950"},
      {"Array_type_CH4", "3950"}},
     -1,
     "11 10 02 58 00 04 08 0F 6E 0F 6E 0F 6E 0F 6E"},
    {"Command55",
     {{"Array_type_CH1", "1"},
      {"Array_type_CH2", "2"},
      {"Array_type_CH3", "-2"},
      {"Array_type_CH4", "65535"}},
     -1,
     "11 10 02 58 00 04 08 00 01 00 02 FF FE FF FF"},
    {"Command3", {{"just1", "1.5"}}, -1, "11 06 01 F4 00 96"},
    {"Command3", {{"just1", "-0.5"}}, -1, "11 06 01 F4 FF CE"},
    {"Command3", {{"just1", "0.125"}}, -1, "11 06 01 F4 00 0C"},
    {"Command3", {{"just1", "0.375"}}, -1, "11 06 01 F4 00 26"},
    {"Command3", {{"just1", "-10"}}, -1, "11 06 01 F4 FC 18"},
    {"Command3", {{"just1", "327.67"}}, -1, "11 06 01 F4 7F FF"},
    {"Command3", {{"just1", "-327.68"}}, -1, "11 06 01 F4 80 00"},
    {"Command13", {{"just2", "0.01"}}, -1, "11 06 01 F5 00 01"},
    {"Command15", {{"just3", "-0.01"}}, -1, "11 06 01 F6 FF FF"},
    {"Command17", {{"just4", "10"}}, -1, "11 06 01 F7 03 E8"},
    {"Command19",
     {{"just1", "0"}, {"just2", "0.5"}, {"just3", "-0.5"}, {"just4", "10"}},
     -1,
     "11 10 01 F4 00 04 08 00 00 00 32 FF CE 03 E8"},
    {"Command21", {{"fhGPRSaddr", "300"}}, -1, "11 06 00 1E 01 2C"},
    {"Command21", {{"fhGPRSaddr", "-1"}}, -1, "11 06 00 1E 00 FF"},
    {"Command21", {{"fhGPRSaddr", "65536"}}, -1, "11 06 00 1E 00 00"},
    {"Command21", {{"fhGPRSaddr", "-300"}}, -1, "11 06 00 1E FF D4"},
    {"Command21", {{"fhGPRSaddr", "2147483647"}}, -1, "11 06 00 1E FF FF"},
    {"Command6", {}, 11, "11 06 00 1F 00 0B"},
    {"Command6", {}, 0, "11 06 00 1F 00 00"},
    {"Command60", {}, 2, "11 06 00 09 00 02"},
    {"Command64", {}, 1, "11 06 00 08 00 01"},
    {"Command59", {}, -1, "11 06 00 25 5A 5A"},
};

// Names the list whose selection a line-setting write sends as its value. Null means that the
// button uses no list, and callers have to check for it before indexing the panel's lists, unless
// they pass just these three buttons.
const char* listOf(std::string_view button) {
    if (button == "Command6") return "bt";
    if (button == "Command60") return "usart_PS";
    if (button == "Command64") return "usart_stop";
    return nullptr;
}

TEST(Writes, EachRowEncodesItsInputsAndSetsKindZero) {
    for (const auto& w : kWrites) {
        // Rows for one button differ by their box text, so the trace adds the first one; list rows
        // have no boxes, and begin() must not be dereferenced for them.
        SCOPED_TRACE(w.button + (w.boxes.empty() ? "" : " " + w.boxes.begin()->second));
        Harness h;
        h.panel.texts["Slaveaddr"] = "17";
        for (const auto& [box, t] : w.boxes) h.panel.texts[box] = t;
        if (const char* list = listOf(w.button)) h.panel.lists[list].selection = w.selection;
        h.run(w.button);
        EXPECT_EQ(h.sent, std::vector<std::string>{w.text});
        EXPECT_EQ(h.kind, 0);
        EXPECT_TRUE(h.panel.messages.empty());
        for (const auto& b : kDisplayBoxes)
            if (!w.boxes.count(b)) {
                EXPECT_EQ(h.panel.texts[b], "old") << b;  // writes empty nothing
            }
    }
}

// The first key goes out with Command59 to register 0025 and the second with Command61 to register
// 0109. Changing ctx.keys between clicks shows that they are read at the click. The second pair
// runs in reverse order, so kind has to go from 7 back to 0 as well as from 0 to 7.
TEST(Writes, RestartAndResetCarryTheConfiguredKeys) {
    Harness h;
    h.run("Command59");
    h.run("Command61");
    EXPECT_EQ(h.sent, (std::vector<std::string>{"00 06 00 25 5A 5A", "00 06 01 09 A5 A5"}));
    EXPECT_EQ(h.kind, 7);
    h.ctx.keys = {0x1234, 0xBEEF};
    h.run("Command61");
    EXPECT_EQ(h.kind, 7);
    h.run("Command59");
    EXPECT_EQ(h.kind, 0);
    EXPECT_EQ(h.sent[2], "00 06 01 09 BE EF");
    EXPECT_EQ(h.sent[3], "00 06 00 25 12 34");
}

// The box is parsed as a number, rounded and cut to eight bits: 256 gives 00, -1 gives FF, and 1e2
// is 100, or 64 in hex. Command25 serves as the probe because its one input is the station and it
// empties no box.
TEST(StationPrefix, RoundsHalvesToEvenAndKeepsTheLowByte) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "00"},    {"17", "11"},         {"255", "FF"}, {"256", "00"},
        {"-1", "FF"},   {"2.5", "02"},        {"3.5", "04"}, {" 1 ", "01"},
        {"-128", "80"}, {"2147483647", "FF"}, {"1e2", "64"}};
    for (const auto& [in, prefix] : cases) {
        Harness h;
        h.panel.texts["Slaveaddr"] = in;
        h.run("Command25");
        EXPECT_EQ(h.sent, std::vector<std::string>{std::string(prefix) + " 03 00 20 00 01"}) << in;
    }
}

// The two requests carry a literal station 00, so text that makes other rows refuse must cause
// neither a message nor a changed prefix here.
TEST(StationPrefix, FixedStationReadAllsIgnoreTheBoxEvenWhenItIsNoNumber) {
    for (const char* station : {"17", "abc", ""}) {
        Harness h;
        h.panel.texts["Slaveaddr"] = station;
        h.run("Command54");
        h.run("Command22");
        EXPECT_EQ(h.sent, (std::vector<std::string>{"00 03 02 58 00 04", "00 03 01 F4 00 08"}))
            << station;
        EXPECT_TRUE(h.panel.messages.empty());
    }
}

// A click that must be turned down, with the offending input, the message shown and the kind left
// behind.
struct Refusal {
    const char* button;
    std::map<std::string, std::string> boxes;
    const char* message;
    std::int32_t kindAfter;  // from 99 before the click
};

// The kind column records the order of steps in a row: 0 means that the kind was cleared before
// the input was checked, 99 that the check came first. The last row shows that Command26 clears it
// even before the station is checked. Limits apply to the scaled value, so 327.68 fails as 32768
// while 327.67 passes as 32767. In the four-value writes one bad box stops the whole request.
const std::vector<Refusal> kRefusals{
    // Rows that set their kind first leave it at 0.
    {"Command26", {{"Array_type_CH1", ""}}, "请先输入正确的数据值\r\n", 0},
    {"Command41", {{"Array_type_CH2", "  "}}, "请先输入正确的数据值\r\n", 0},
    {"Command43", {{"Array_type_CH3", "abc"}}, "请先输入正确的数据值\r\n", 0},
    {"Command45", {{"Array_type_CH4", "65536"}}, "请先输入正确的数据值\r\n", 0},
    {"Command26", {{"Array_type_CH1", "-32769"}}, "请先输入正确的数据值\r\n", 0},
    {"Command26", {{"Array_type_CH1", "inf"}}, "请先输入正确的数据值\r\n", 0},
    {"Command26", {{"Array_type_CH1", "nan"}}, "请先输入正确的数据值\r\n", 0},
    {"Command26", {{"Array_type_CH1", "0x10"}}, "请先输入正确的数据值\r\n", 0},
    {"Command3", {{"just1", ""}}, "请先输入正确的数据值\r\n", 0},
    {"Command3", {{"just1", "327.68"}}, "请先输入正确的数据值\r\n", 0},
    {"Command3", {{"just1", "-327.69"}}, "请先输入正确的数据值\r\n", 0},
    {"Command3", {{"just1", "1,5"}}, "请先输入正确的数据值\r\n", 0},
    // The others leave it as it was.
    {"Command13", {{"just2", ""}}, "请先输入正确的数据值\r\n", 99},
    {"Command15", {{"just3", "1e308"}}, "请先输入正确的数据值\r\n", 99},
    {"Command17", {{"just4", "x"}}, "请先输入正确的数据值\r\n", 99},
    {"Command19",
     {{"just1", "1"}, {"just2", "1"}, {"just3", "1"}, {"just4", ""}},
     "请先输入正确的数据值\r\n",
     99},
    {"Command55",
     {{"Array_type_CH1", "3950"},
      {"Array_type_CH2", "3950"},
      {"Array_type_CH3", ""},
      {"Array_type_CH4", "3950"}},
     "请先输入正确的数据值\r\n",
     99},
    {"Command21", {{"fhGPRSaddr", ""}}, "请先输入正确的数据值\r\n", 99},
    {"Command21", {{"fhGPRSaddr", "2147483648"}}, "请先输入正确的数据值\r\n", 99},
    {"Command21", {{"fhGPRSaddr", "-2147483649"}}, "请先输入正确的数据值\r\n", 99},
    // A station box that gives no station stops every row that carries the prefix.
    {"Command8", {{"Slaveaddr", "abc"}}, "请先输入正确的数据值\r\n", 99},
    {"Command12", {{"Slaveaddr", ""}}, "请先输入正确的数据值\r\n", 99},
    {"Command61", {{"Slaveaddr", "4294967296"}}, "请先输入正确的数据值\r\n", 99},
    {"Command59", {{"Slaveaddr", "nan"}}, "请先输入正确的数据值\r\n", 99},
    {"Command26", {{"Slaveaddr", "1 2"}, {"Array_type_CH1", "1"}}, "请先输入正确的数据值\r\n", 0},
};

TEST(Refusals, BadInputShowsTheMessageAndSendsOrEmptiesNothing) {
    for (const auto& r : kRefusals) {
        // rbegin() needs at least one box in the row. It takes the last name in sorted order,
        // which is Slaveaddr in the rows that set it next to an Array_type box.
        SCOPED_TRACE(r.button + (" " + r.boxes.rbegin()->second));
        Harness h;
        for (const auto& [box, t] : r.boxes) h.panel.texts[box] = t;
        h.run(r.button);
        EXPECT_TRUE(h.sent.empty());
        EXPECT_EQ(h.panel.messages, std::vector<std::string>{r.message});
        EXPECT_EQ(h.kind, r.kindAfter);
        // Command8 and Command12 would blank their CH boxes on success, so this loop proves that
        // the station is checked before anything is emptied.
        for (const auto& b : kDisplayBoxes)
            if (!r.boxes.count(b)) {
                EXPECT_EQ(h.panel.texts[b], "old") << b;
            }
    }
}

TEST(Refusals, LineSettingWritesNeedASelection) {
    for (const char* button : {"Command6", "Command60", "Command64"}) {
        Harness h;
        // The harness preselects position 2, so the missing selection has to be set explicitly.
        h.panel.lists[listOf(button)].selection = -1;
        h.run(button);
        EXPECT_TRUE(h.sent.empty()) << button;
        EXPECT_EQ(h.panel.messages, std::vector<std::string>{"请先选择\r\n"}) << button;
        EXPECT_EQ(h.kind, 99) << button;
    }
}

// Command13 checks its input before it touches the kind, so the 31 from Command2 survives the
// refusal. Command3 would behave differently, since it clears the kind first.
TEST(Refusals, FailedOffsetWriteLeavesAnEarlierReadPending) {
    Harness h;
    h.run("Command2");
    h.panel.texts["just2"] = "";
    h.run("Command13");
    EXPECT_EQ(h.kind, 31);
    EXPECT_EQ(h.sent.size(), 1u);
}

TEST(Reads, ParityReadRemovesTheSelectionAndNothingRestoresIt) {
    Harness h;
    // Even when the send reports failure, the selection is gone and the kind is 41: neither step
    // depends on the result of the send.
    h.ctx.SendRequest = [](std::string_view) { return false; };  // port closed
    h.run("Command57");
    EXPECT_EQ(h.panel.selection("usart_PS"), -1);
    EXPECT_EQ(h.kind, 41);
}

TEST(Catalogue, EveryButtonIsCoveredAndUnknownNamesAreRefused) {
    std::set<std::string> tested;
    for (const auto& r : kReads) tested.insert(r.button);
    for (const auto& w : kWrites) tested.insert(w.button);
    // Command61 has no table row because it sets kind 7, while the write test expects 0; its own
    // test covers it.
    tested.insert("Command61");
    // The two iterators come from separate calls, so requestButtons() has to hand out the same
    // container both times.
    const std::set<std::string> catalogue(requestButtons().begin(), requestButtons().end());
    EXPECT_EQ(catalogue, tested);
    EXPECT_EQ(catalogue.size(), 42u);

    FakePanel panel;
    std::int32_t kind = 5;
    // There is no send callback here: an unknown name has to be refused before anything is sent,
    // and the kind has to stay 5.
    RequestContext ctx{kind, nullptr, {}};
    EXPECT_FALSE(runRequest("Command1", panel, ctx));   // the auto-search button is not a request
    EXPECT_FALSE(runRequest("Command23", panel, ctx));  // a "Reset" that only fills boxes
    EXPECT_FALSE(isRequestButton("cmdOpenPort"));
    EXPECT_TRUE(isRequestButton("Command8"));
    EXPECT_EQ(kind, 5);
}

TEST(Catalogue, RequestTextForMatchesWhatTheActionSendsWithoutTouchingThePanel) {
    Harness h;
    h.panel.texts["Slaveaddr"] = "3";
    h.panel.texts["just1"] = "1.5";
    h.panel.checks["temp_High"] = true;
    for (const char* button : {"Command12", "Command3", "Command61"}) {
        // The text is taken before the click because Command12 blanks the CH boxes when it runs;
        // the copy shows that asking for the text alone changes no box.
        const auto before = h.panel.texts;
        const auto text = requestTextFor(button, h.panel, h.ctx.keys);
        EXPECT_EQ(h.panel.texts, before);
        h.run(button);
        ASSERT_TRUE(text.has_value()) << button;
        EXPECT_EQ(*text, h.sent.back());
    }
    // An unusable input and an unknown button give the same empty result, so a caller can't tell
    // them apart by it.
    h.panel.texts["just1"] = "";
    EXPECT_FALSE(requestTextFor("Command3", h.panel, h.ctx.keys).has_value());
    EXPECT_FALSE(requestTextFor("Command1", h.panel, h.ctx.keys).has_value());
}

// The guard lives in Panel itself: a panel that stores whatever it is given still never rests on
// 43000 in bt, and the other lists keep every position.
TEST(PanelSelect, BtMovesFrom43000To9600AndNothingElseMoves) {
    FakePanel panel;
    struct Case {
        const char* list;
        int pos, rests;
    } cases[] = {{"bt", 8, 5},   {"bt", 7, 7},       {"bt", 9, 9},
                 {"bt", -1, -1}, {"usart_PS", 8, 8}, {"usart_stop", 2, 2}};
    // The rows share one panel and run in order. Positions 7 and 9 are the neighbours of the
    // redirected 8, and -1 must still be able to clear the selection.
    for (const auto& c : cases) {
        panel.select(c.list, c.pos);
        EXPECT_EQ(panel.selection(c.list), c.rests) << c.list << " " << c.pos;
    }
}

}  // namespace
}  // namespace tq
