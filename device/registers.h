#pragma once
// The module's register addresses, the pending request kinds, and the entries of the three
// module-setting lists (an entry's position is the module's code for it); device/fields.h says
// what each register holds.
#include <array>
#include <cstdint>
#include <string_view>

namespace tq {

inline constexpr std::uint16_t kChannels = 4;

namespace reg {
inline constexpr std::uint16_t kStopBits = 0x0008;
inline constexpr std::uint16_t kParity = 0x0009;
inline constexpr std::uint16_t kStationAddress = 0x001E;
inline constexpr std::uint16_t kBaudRate = 0x001F;
inline constexpr std::uint16_t kModuleTemperature = 0x0020;
inline constexpr std::uint16_t kRandomId = 0x0021;
inline constexpr std::uint16_t kRestart = 0x0025;
inline constexpr std::uint16_t kTemperature = 0x0028;
inline constexpr std::uint16_t kTemperatureHigh = 0x003C;
inline constexpr std::uint16_t kResistance = 0x0050;
inline constexpr std::uint16_t kCommReset = 0x0109;
inline constexpr std::uint16_t kOffset = 0x01F4;
inline constexpr std::uint16_t kBValue = 0x0258;
inline constexpr std::uint16_t kResistance32 = 0x0320;

// Registers a read-all asks for: the blocks with unshown channels are read whole.
inline constexpr std::uint16_t kTemperatureLen = 2 * kChannels;
inline constexpr std::uint16_t kResistanceLen = kChannels;
inline constexpr std::uint16_t kOffsetLen = 2 * kChannels;
inline constexpr std::uint16_t kBValueLen = kChannels;
inline constexpr std::uint16_t kResistance32Len = 2 * kChannels;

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

}  // namespace tq
