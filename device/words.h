#pragma once
// The module's register encodings, shared by the window's requests and decoders and the master's
// client: one place for the B value and offset words, the temperature fault markers and the codes
// of the line settings.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tq {

// Temperature words that mark a channel fault: F8 00 (open sensor), B0 00 (channel not fitted).
inline constexpr std::uint16_t kTempFaultWord = 0xF800;
inline constexpr std::uint16_t kTempAbsentWord = 0xB000;
inline bool isTemperatureFault(std::uint16_t w) {
    return w == kTempFaultWord || w == kTempAbsentWord;
}

// A B value, rounded half to even, as its 16-bit word; negatives down to -32768 arrive as their
// two's complement, as the window sends them. nullopt outside -32768..65535.
std::optional<std::uint16_t> bValueWord(double value);
// An offset in degC: hundredths rounded half to even, signed 16-bit. nullopt outside the word.
std::optional<std::uint16_t> offsetWord(double degC);
// The signed hundredths an offset (or temperature) word holds.
inline std::int16_t signedWord(std::uint16_t w) { return static_cast<std::int16_t>(w); }

// Line-setting codes of registers 0x001F, 0x0009 and 0x0008, by the module's own lists.
// Baud rate of a code, 0 for a code the list marks unsupported or does not have.
int baudOfCode(std::uint16_t code);
std::optional<std::uint16_t> codeOfBaud(int baud);
// Stop bits of a stop code in tenths (10, 15, 20), 0 for an unknown code.
int stopTenthsOfCode(std::uint16_t code);

// Rates the module's list has that a PC port can be set to (43000 and 56000 are in the list
// but no port rate; the window's tooltip marks 43000 unsupported).
const std::vector<int>& moduleBaudRates();
bool isModuleBaudRate(long baud);
// The rates for a message: "1200 2400 4800 9600 19200 38400 57600 115200".
const std::string& moduleBaudRatesText();

}  // namespace tq
