/*
 * Builds the table that ties each button to its request: the hex text with placeholders, the input
 * check, the boxes a read empties and the kind. buildCatalogue fills it through three lambdas:
 * read adds a row and hands it back, ticked gives that row a second kind and text for a ticked
 * box, and write adds a row with inputs and an encoding. The table is built at the first lookup
 * and not changed afterwards, so the pointers findRequest returns stay good.
 */
#include "device/catalogue.h"

#include "core/request_frames.h"
#include "device/numbers.h"
#include "device/registers.h"

namespace tq {

namespace {

using IC = InputCheck;
using WE = WordEncoding;
using CL = Clearing;

// Placeholders of a request text, filled at the click (see RequestRow::text).
constexpr std::string_view kStation = "SS";
constexpr std::string_view kWord = "HH LL";
// The high byte is already written as 00, which leaves only the low byte to fill. The rows with
// this text use WE::Code.
constexpr std::string_view kCode = "00 CC";
// Shared by the restart and the communication reset; the row's encoding, RestartKey or ResetKey,
// tells which key belongs here.
constexpr std::string_view kKey = "KH KL";
// Eight bytes in channel order, which must agree with the byte count writeFourText puts in front
// of them.
constexpr std::string_view kFourWords = "H1 L1 H2 L2 H3 L3 H4 L4";
// The two read-alls that go to station 00 whatever Slaveaddr says.
constexpr std::string_view kStation00 = "00";

// High byte first, as in the binary frames, with a space between: 0x0102 becomes "01 02".
std::string word(std::uint16_t w) {
    return hex2(static_cast<std::uint8_t>(w >> 8)) + " " +
           hex2(static_cast<std::uint8_t>(w & 0xFF));
}

// A one-register read comes out as "SS 03", the address and "00 01". The text ends with the count
// and holds no CRC.
std::string readText(std::uint16_t first, std::uint16_t count,
                     std::string_view station = kStation) {
    return std::string(station) + " " + hex2(fn::kReadHolding) + " " + word(first) + " " +
           word(count);
}

// The value is a placeholder, not a number, since the input is not known when the table is built.
std::string writeText(std::uint16_t address, std::string_view value) {
    return std::string(kStation) + " " + hex2(fn::kWriteSingle) + " " + word(address) + " " +
           std::string(value);
}

// All four channels of a block in one write.
std::string writeFourText(std::uint16_t first) {
    // Same layout as writeMultipleRequest: after the address come the count 00 04 and the byte
    // count 08, then the values.
    return std::string(kStation) + " " + hex2(fn::kWriteMultiple) + " " + word(first) + " " +
           word(kChannels) + " " + hex2(static_cast<std::uint8_t>(2 * kChannels)) + " " +
           std::string(kFourWords);
}

// The sum is an int, so the cast brings it back to a 16-bit register address.
std::uint16_t at(std::uint16_t first, int offset) {
    return static_cast<std::uint16_t>(first + offset);
}

// Button captions.
constexpr std::string_view kReadChannel[] = {"读取CH1", "读取CH2", "读取CH3", "读取CH4"};
// Many rows share a caption, so a row is identified by its button name instead.
constexpr std::string_view kReadAll = "读取所有";
constexpr std::string_view kRead = "读取";
constexpr std::string_view kSet = "设置";
constexpr std::string_view kSetAll = "设置所有";

std::vector<RequestRow> buildCatalogue() {
    std::vector<RequestRow> rows;
    // The returned pointer is good only until the next row is added, because push_back may move
    // the rows. It is passed straight to ticked or dropped.
    auto read = [&](std::string_view button, std::string_view caption, CL clearing,
                    std::vector<std::string_view> emptied, std::int32_t kind, std::string text) {
        RequestRow r;
        r.button = button;
        r.caption = caption;
        r.clearing = clearing;
        r.emptied = std::move(emptied);
        r.kind = kind;
        r.text = std::move(text);
        rows.push_back(std::move(r));
        return &rows.back();
    };
    // Changes only the ticked fields; the kind and text given to read stay as the choice for an
    // unticked box.
    auto ticked = [](RequestRow* r, std::string_view box, std::int32_t kind, std::string text) {
        r->tickedBy = box;
        r->tickedKind = kind;
        r->tickedText = std::move(text);
    };
    // A write starts with kind kNone, so its echo is not decoded. The inputs are one box for a
    // single write, four for a write of all channels and none for the key writes.
    auto write = [&](std::string_view button, std::string_view caption, IC check, bool kindFirst,
                     std::vector<std::string_view> inputs, WE encoding, std::string text) {
        RequestRow r;
        r.button = button;
        r.caption = caption;
        r.check = check;
        r.kindFirst = kindFirst;
        r.inputs = std::move(inputs);
        r.encoding = encoding;
        r.kind = kind::kNone;
        r.text = std::move(text);
        rows.push_back(std::move(r));
    };

    // Real-time temperature; temp_High picks the 0.01 degC block at the click.
    const char* const temperatureButtons[] = {"Command8", "Command9", "Command10", "Command11"};
    const char* const temperatureBoxes[] = {"CH1", "CH2", "CH3", "CH4"};
    // The channel kinds must be consecutive numbers. For ch = 2 this pairs Command10 with box CH3
    // and register kTemperature + 2. Both variants carry the same kind, so the kind alone does not
    // tell which temperature block was read.
    for (int ch = 0; ch < kChannels; ++ch)
        ticked(read(temperatureButtons[ch], kReadChannel[ch], CL::Blank, {temperatureBoxes[ch]},
                    kind::kTemperatureCh1 + ch, readText(at(reg::kTemperature, ch), 1)),
               "temp_High", kind::kTemperatureCh1 + ch, readText(at(reg::kTemperatureHigh, ch), 1));
    // One length serves both blocks, as each holds one register per channel.
    ticked(read("Command12", kReadAll, CL::Blank, {"CH1", "CH2", "CH3", "CH4"},
                kind::kTemperatureAll, readText(reg::kTemperature, reg::kTemperatureLen)),
           "temp_High", kind::kTemperatureAll,
           readText(reg::kTemperatureHigh, reg::kTemperatureLen));

    // NTC resistance; H_RES picks the 32-bit block, and the kind records it.
    const char* const resistanceButtons[] = {"Command70", "Command69", "Command68", "Command67"};
    const char* const resistanceBoxes[] = {"RES0", "RES1", "RES2", "RES3"};
    // The button numbers run downwards, Command70 for CH1 to Command67 for CH4, so the array must
    // stay in channel order, not sorted. A 32-bit value takes two registers: ch = 2 reads two from
    // offset 4.
    for (int ch = 0; ch < kChannels; ++ch)
        ticked(read(resistanceButtons[ch], kReadChannel[ch], CL::Empty, {resistanceBoxes[ch]},
                    kind::kResistanceCh1 + ch, readText(at(reg::kResistance, ch), 1)),
               "H_RES", kind::kResistance32Ch1 + ch, readText(at(reg::kResistance32, 2 * ch), 2));
    // Unlike temperature, the ticked variant has its own length as well as its own kind.
    ticked(read("Command66", kReadAll, CL::Empty, {"RES0", "RES1", "RES2", "RES3"},
                kind::kResistanceAll, readText(reg::kResistance, reg::kResistanceLen)),
           "H_RES", kind::kResistance32All, readText(reg::kResistance32, reg::kResistance32Len));

    // B values.
    const char* const bValueReads[] = {"Command27", "Command40", "Command42", "Command44"};
    const char* const bValueWrites[] = {"Command26", "Command41", "Command43", "Command45"};
    const char* const bValueBoxes[] = {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3",
                                       "Array_type_CH4"};
    // The box emptied here is the one the matching write takes its input from, so reads and writes
    // share bValueBoxes by index.
    for (int ch = 0; ch < kChannels; ++ch)
        read(bValueReads[ch], kReadChannel[ch], CL::Empty, {bValueBoxes[ch]}, kind::kBValueCh1 + ch,
             readText(at(reg::kBValue, ch), 1));
    read("Command54", kReadAll, CL::Empty,
         {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"}, kind::kBValueAll,
         readText(reg::kBValue, reg::kBValueLen, kStation00));
    // These four set their kind before the check, while the write of all channels below sets it
    // after.
    for (int ch = 0; ch < kChannels; ++ch)
        write(bValueWrites[ch], kSet, IC::Numeric, true, {bValueBoxes[ch]}, WE::BValue,
              writeText(at(reg::kBValue, ch), kWord));
    // The boxes must be listed in channel order to line up with H1 L1 to H4 L4.
    write("Command55", kSetAll, IC::Numeric, false,
          {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"}, WE::BValue,
          writeFourText(reg::kBValue));

    // Offsets. Only the channel 1 write sets its kind before the check.
    const char* const offsetReads[] = {"Command2", "Command14", "Command16", "Command18"};
    const char* const offsetWrites[] = {"Command3", "Command13", "Command15", "Command17"};
    const char* const offsetBoxes[] = {"just1", "just2", "just3", "just4"};
    for (int ch = 0; ch < kChannels; ++ch)
        read(offsetReads[ch], kRead, CL::Blank, {offsetBoxes[ch]}, kind::kOffsetCh1 + ch,
             readText(at(reg::kOffset, ch), 1));
    read("Command22", kReadAll, CL::Blank, {"just1", "just2", "just3", "just4"}, kind::kOffsetAll,
         readText(reg::kOffset, reg::kOffsetLen, kStation00));
    for (int ch = 0; ch < kChannels; ++ch)
        write(offsetWrites[ch], kSet, IC::Numeric, ch == 0, {offsetBoxes[ch]}, WE::Offset,
              writeText(at(reg::kOffset, ch), kWord));
    write("Command19", kSetAll, IC::Numeric, false, {"just1", "just2", "just3", "just4"},
          WE::Offset, writeFourText(reg::kOffset));

    // Line settings and station address.
    read("Command7", kRead, CL::None, {}, kind::kBaudRate, readText(reg::kBaudRate, 1));
    // The input is the list bt, yet the read above names no box to empty, unlike the parity and
    // stop bit reads.
    write("Command6", kSet, IC::Selection, false, {"bt"}, WE::Code,
          writeText(reg::kBaudRate, kCode));
    read("Command57", kRead, CL::Selection, {"usart_PS"}, kind::kParity, readText(reg::kParity, 1));
    write("Command60", kSet, IC::Selection, false, {"usart_PS"}, WE::Code,
          writeText(reg::kParity, kCode));
    read("Command65", kRead, CL::Selection, {"usart_stop"}, kind::kStopBits,
         readText(reg::kStopBits, 1));
    write("Command64", kSet, IC::Selection, false, {"usart_stop"}, WE::Code,
          writeText(reg::kStopBits, kCode));
    read("Command20", kRead, CL::Blank, {"fhGPRSaddr"}, kind::kStationAddress,
         readText(reg::kStationAddress, 1));
    // A typed number rather than a list choice, hence the numeric check and a full word instead of
    // kCode.
    write("Command21", kSet, IC::Numeric, false, {"fhGPRSaddr"}, WE::StationAddress,
          writeText(reg::kStationAddress, kWord));

    // Module.
    read("Command25", kRead, CL::None, {}, kind::kModuleTemperature,
         readText(reg::kModuleTemperature, 1));
    read("Command58", kRead, CL::None, {}, kind::kRandomId, readText(reg::kRandomId, 1));
    // No box and no check: the value comes from the encoding alone.
    write("Command59", "重启模块", IC::None, false, {}, WE::RestartKey,
          writeText(reg::kRestart, kKey));
    write("Command61", "复位通信参数", IC::None, false, {}, WE::ResetKey,
          writeText(reg::kCommReset, kKey));
    // Has to follow the Command61 row directly; a row added in between would receive this kind
    // instead.
    rows.back().kind = kind::kCommReset;  // the reset is the one write whose echo is decoded

    return rows;
}

}  // namespace

// The local static is initialised once, at the first call, even with several threads. The
// reference stays valid because the vector is const.
const std::vector<RequestRow>& requestCatalogue() {
    static const std::vector<RequestRow> rows = buildCatalogue();
    return rows;
}

const RequestRow* findRequest(std::string_view button) {
    // An exact, case-sensitive match, and the first hit wins, so a button name should appear in
    // one row only. An unknown name gives nullptr, which the caller must check.
    for (const auto& r : requestCatalogue())
        if (r.button == button) return &r;
    return nullptr;
}

}  // namespace tq
