#pragma once
// The module's register map as the tool uses it, the pending request kinds, and the entries of
// the three module-setting lists (an entry's position is the module's code for it).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tq {

inline constexpr std::uint16_t kChannels = 4;

namespace reg {
inline constexpr std::uint16_t kStopBits = 0x0008;
inline constexpr std::uint16_t kParity = 0x0009;
inline constexpr std::uint16_t kStationAddress = 0x001E;
inline constexpr std::uint16_t kBaudRate = 0x001F;
inline constexpr std::uint16_t kModuleTemperature = 0x0020;  // signed, 0.1 degC
inline constexpr std::uint16_t kRandomId = 0x0021;
inline constexpr std::uint16_t kRestart = 0x0025;      // write the restart key
inline constexpr std::uint16_t kTemperature = 0x0028;  // 4 channels, signed, 0.1 degC (+4 unshown)
inline constexpr std::uint16_t kTemperatureHigh =
    0x003C;                                           // 4 channels, signed, 0.01 degC (+4 unshown)
inline constexpr std::uint16_t kResistance = 0x0050;  // 4 channels, unsigned 16-bit ohm
inline constexpr std::uint16_t kCommReset = 0x0109;   // write the reset key
inline constexpr std::uint16_t kOffset = 0x01F4;      // 4 channels, signed, 0.01 degC (+4 unshown)
inline constexpr std::uint16_t kBValue = 0x0258;      // 4 channels, 16-bit word
inline constexpr std::uint16_t kResistance32 = 0x0320;  // 4 channels x 2 registers, high word first

// Registers a read-all asks for: the blocks with unshown channels are read whole.
inline constexpr std::uint16_t kTemperatureLen = 2 * kChannels;
inline constexpr std::uint16_t kResistanceLen = kChannels;
inline constexpr std::uint16_t kOffsetLen = 2 * kChannels;
inline constexpr std::uint16_t kBValueLen = kChannels;
inline constexpr std::uint16_t kResistance32Len = 2 * kChannels;

struct Block {
    std::uint16_t first;
    std::uint16_t count;
};
// Every register the tool reads, block by block.
inline constexpr std::array<Block, 12> kReadable{{{kStopBits, 1},
                                                  {kParity, 1},
                                                  {kStationAddress, 1},
                                                  {kBaudRate, 1},
                                                  {kModuleTemperature, 1},
                                                  {kRandomId, 1},
                                                  {kTemperature, kTemperatureLen},
                                                  {kTemperatureHigh, kTemperatureLen},
                                                  {kResistance, kResistanceLen},
                                                  {kOffset, kOffsetLen},
                                                  {kBValue, kBValueLen},
                                                  {kResistance32, kResistance32Len}}};

}  // namespace reg

// The pending kinds: which decoder a reply goes to. The kind while detection runs is
// kKindDetecting (core/exchange.h), since the exchange itself must know it.
namespace kind {
inline constexpr std::int32_t kNone = 0;  // writes and the restart: the reply is only logged
inline constexpr std::int32_t kTemperatureCh1 = 2;  // .. 5 for channel 4
inline constexpr std::int32_t kTemperatureAll = 6;
inline constexpr std::int32_t kCommReset = 7;
inline constexpr std::int32_t kModuleTemperature = 8;
inline constexpr std::int32_t kStationAddress = 9;
inline constexpr std::int32_t kBaudRate = 10;
inline constexpr std::int32_t kRandomId = 11;
inline constexpr std::int32_t kBValueCh1 = 20;  // .. 23
inline constexpr std::int32_t kBValueAll = 28;
inline constexpr std::int32_t kOffsetCh1 = 31;  // .. 34
inline constexpr std::int32_t kOffsetAll = 39;
inline constexpr std::int32_t kStopBits = 40;
inline constexpr std::int32_t kParity = 41;
inline constexpr std::int32_t kResistanceCh1 = 50;  // .. 53
inline constexpr std::int32_t kResistanceAll = 58;
inline constexpr std::int32_t kResistance32Ch1 = 60;  // .. 63
inline constexpr std::int32_t kResistance32All = 68;
}  // namespace kind

// Entries of bt, usart_PS and usart_stop, from position 0.
inline constexpr std::array<std::string_view, 12> kBaudCodeEntries{
    "不支持", "不支持", "1200",  "2400",  "4800",  "9600",
    "19200",  "38400",  "43000", "56000", "57600", "115200"};
inline constexpr std::array<std::string_view, 3> kParityCodeEntries{"NONE", "ODD", "EVEN"};
inline constexpr std::array<std::string_view, 3> kStopBitCodeEntries{"1.0", "1.5", "2.0"};

// Positions in bt, which are the module's baud codes.
inline constexpr int kBaudCode9600 = 5;
inline constexpr int kBaudCode43000 = 8;  // listed, but the tool does not support it

// The map as a reader wants it (tq417-cli map): each register or block of the four channels in
// order, named as tq417-cli's read, write or a command names it. A code is a position in one of
// the lists above.
struct RegisterEntry {
    std::uint16_t first;
    std::uint16_t count;  // registers
    std::string_view name;
    std::string_view unit;
    std::string_view encoding;
    std::string_view access;
    std::span<const std::string_view> codes = {};  // a code's entry, by position
};
inline constexpr std::array<RegisterEntry, 16> kRegisterMap{{
    {reg::kStopBits, 1, "stop", "", "code", "read, write", kStopBitCodeEntries},
    {reg::kParity, 1, "parity", "", "code", "read, write", kParityCodeEntries},
    {reg::kStationAddress, 1, "station", "", "unsigned 16-bit, 1..247", "read, write"},
    {reg::kBaudRate, 1, "baud", "", "code", "read, write", kBaudCodeEntries},
    {reg::kModuleTemperature, 1, "module-temp", "0.1 degC", "signed 16-bit", "read"},
    {reg::kRandomId, 1, "id", "", "unsigned 16-bit, random per module", "read"},
    {reg::kRestart, 1, "restart", "", "write the restart key", "write"},
    {reg::kTemperature, kChannels, "temp", "0.1 degC", "signed 16-bit", "read"},
    {reg::kTemperature + kChannels, kChannels, "", "", "read with temp, not shown", "read"},
    {reg::kTemperatureHigh, kChannels, "temp-fine", "0.01 degC", "signed 16-bit", "read"},
    {reg::kResistance, kChannels, "res", "ohm", "unsigned 16-bit", "read"},
    {reg::kCommReset, 1, "reset", "", "write the reset key (within 2 s of power-up)", "write"},
    {reg::kOffset, kChannels, "offset", "0.01 degC", "signed 16-bit", "read, write"},
    {reg::kOffset + kChannels, kChannels, "", "", "read with offset, not shown", "read"},
    {reg::kBValue, kChannels, "b", "", "16-bit word, 0..65535", "read, write"},
    {reg::kResistance32, 2 * kChannels, "res32", "ohm",
     "32-bit, high word first, two registers a channel", "read"},
}};

}  // namespace tq
