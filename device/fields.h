#pragma once
// The module's fields: each register or block as tq417-cli names it, reads and writes it, and
// what its words mean. One row a field; the command line, the map and the client all read it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/registers.h"

namespace tq {

// One value as the tool shows it: a text, and for JSON a fixed-point number, a string or null.
struct FieldValue {
    enum class Json { Number, Text, Null };
    std::string text;  // "25.3", "none", "fault"
    Json json = Json::Number;
    std::int64_t number = 0;  // Number: number / 10^decimals
    int decimals = 0;
    bool fault = false;  // a channel's fault marker: no value, an empty CSV cell
};

// What a field's words mean: text in, words out, and words back to text or JSON.
struct Encoding {
    std::uint16_t words = 1;  // registers one value (one channel) takes
    bool faults = false;      // a word may mark a channel fault instead of a value
    // Words of one value as shown; nullptr for a field never read.
    FieldValue (*show)(std::span<const std::uint16_t> words) = nullptr;
    // A value typed at the command line as its word; nullptr for one that is not typed in.
    std::optional<std::uint16_t> (*parse)(std::string_view text) = nullptr;
    // What parse takes, for its error ("must be a number 0..65535").
    std::string (*mustBe)() = nullptr;
    std::span<const std::string_view> codes = {};  // a code's entry, by position
};

enum class Access { Read, Write, ReadWrite };

struct ModuleField {
    std::string_view name;  // as tq417-cli names it; empty: read only within its neighbour's block
    std::uint16_t first;
    std::uint16_t count;  // registers
    const Encoding* encoding;
    Access access;
    std::string_view unit;
    std::string_view about;        // the encoding in the map's words
    std::string_view readAs = {};  // the word `read` reads it with, when not its own name
    bool setsLine = false;         // takes effect at the next restart
    bool movesStation = false;     // the module answers at the written value at once

    std::uint16_t channels() const { return static_cast<std::uint16_t>(count / encoding->words); }
    bool readable() const { return access != Access::Write; }
    bool writable() const { return access != Access::Read; }
    // A `write` NAME takes it (the keys are written only by their commands).
    bool typedIn() const { return writable() && encoding->parse != nullptr; }
    // Its JSON key and text name: "temp_fine"; a channel's: "temp_fine2", "res32_2".
    std::string key() const;
    std::string channelName(int channel) const;
    // The words of one channel (or of the field when it has one value).
    FieldValue show(std::span<const std::uint16_t> words) const { return encoding->show(words); }
};

namespace enc {
extern const Encoding kTenthsWithFaults;      // signed 0.1 degC, or a fault marker
extern const Encoding kHundredthsWithFaults;  // signed 0.01 degC, or a fault marker
extern const Encoding kTenths;                // signed 0.1 degC
extern const Encoding kOffset;                // signed 0.01 degC, typed in degC
extern const Encoding kWord;                  // unsigned 16-bit
extern const Encoding kWord32;                // two registers, high word first
extern const Encoding kBValue;                // 16-bit, typed 0..65535
extern const Encoding kStation;               // 1..247
extern const Encoding kBaudCode;
extern const Encoding kParityCode;
extern const Encoding kStopCode;
extern const Encoding kKey;  // written by its command, never read
}  // namespace enc

namespace fields {
inline constexpr ModuleField kTemperature{
    "temp",       reg::kTemperature, kChannels,      &enc::kTenthsWithFaults,
    Access::Read, "0.1 degC",        "signed 16-bit"};
inline constexpr ModuleField kTemperatureUnshown{
    "", reg::kTemperature + kChannels, kChannels, &enc::kWord, Access::Read,
    "", "read with temp, not shown"};
inline constexpr ModuleField kTemperatureFine{
    "temp-fine",  reg::kTemperatureHigh, kChannels,      &enc::kHundredthsWithFaults,
    Access::Read, "0.01 degC",           "signed 16-bit"};
inline constexpr ModuleField kTemperatureFineUnshown{
    "", reg::kTemperatureHigh + kChannels, kChannels, &enc::kWord, Access::Read,
    "", "read with temp-fine, not shown"};
inline constexpr ModuleField kResistance{
    "res", reg::kResistance, kChannels, &enc::kWord, Access::Read, "ohm", "unsigned 16-bit"};
inline constexpr ModuleField kResistance32{"res32",
                                           reg::kResistance32,
                                           2 * kChannels,
                                           &enc::kWord32,
                                           Access::Read,
                                           "ohm",
                                           "32-bit, high word first, two registers a channel"};
inline constexpr ModuleField kBValue{
    "b", reg::kBValue, kChannels, &enc::kBValue, Access::ReadWrite, "", "16-bit word, 0..65535"};
inline constexpr ModuleField kOffset{"offset",          reg::kOffset, kChannels,      &enc::kOffset,
                                     Access::ReadWrite, "0.01 degC",  "signed 16-bit"};
inline constexpr ModuleField kOffsetUnshown{
    "", reg::kOffset + kChannels,     kChannels, &enc::kWord, Access::Read,
    "", "read with offset, not shown"};
inline constexpr ModuleField kStation{
    "station", reg::kStationAddress,      1,  &enc::kStation, Access::ReadWrite,
    "",        "unsigned 16-bit, 1..247", {}, false,          true};
inline constexpr ModuleField kBaud{
    "baud", reg::kBaudRate, 1, &enc::kBaudCode, Access::ReadWrite, "", "code", "line", true};
inline constexpr ModuleField kParity{
    "parity", reg::kParity, 1, &enc::kParityCode, Access::ReadWrite, "", "code", "line", true};
inline constexpr ModuleField kStop{
    "stop", reg::kStopBits, 1, &enc::kStopCode, Access::ReadWrite, "", "code", "line", true};
inline constexpr ModuleField kModuleTemperature{
    "module-temp", reg::kModuleTemperature, 1, &enc::kTenths, Access::Read,
    "0.1 degC",    "signed 16-bit"};
inline constexpr ModuleField kRandomId{
    "id", reg::kRandomId, 1, &enc::kWord, Access::Read, "", "unsigned 16-bit, random per module"};
inline constexpr ModuleField kRestart{
    "restart", reg::kRestart, 1, &enc::kKey, Access::Write, "", "write the restart key"};
inline constexpr ModuleField kCommReset{"reset",
                                        reg::kCommReset,
                                        1,
                                        &enc::kKey,
                                        Access::Write,
                                        "",
                                        "write the reset key (within 2 s of power-up)"};
}  // namespace fields

// Every field, in the order `read all` shows and `write` lists them; the map sorts by address.
inline constexpr std::array<const ModuleField*, 17> kModuleFields{&fields::kTemperature,
                                                                  &fields::kTemperatureFine,
                                                                  &fields::kResistance,
                                                                  &fields::kResistance32,
                                                                  &fields::kBValue,
                                                                  &fields::kOffset,
                                                                  &fields::kStation,
                                                                  &fields::kBaud,
                                                                  &fields::kParity,
                                                                  &fields::kStop,
                                                                  &fields::kModuleTemperature,
                                                                  &fields::kRandomId,
                                                                  &fields::kRestart,
                                                                  &fields::kCommReset,
                                                                  &fields::kTemperatureUnshown,
                                                                  &fields::kTemperatureFineUnshown,
                                                                  &fields::kOffsetUnshown};

// The words `read` takes, in table order ("line" reads baud, parity and stop together).
const std::vector<std::string>& readWords();
// The fields one of those words reads.
std::vector<const ModuleField*> fieldsReadAs(std::string_view word);
// The field a `write` NAME names, and its channel (-1: all of them); nullptr for none.
const ModuleField* fieldWrittenAs(std::string_view name, int& channel);
// The NAMEs `write` takes, for a message: "b1..b4, b, offset1..offset4, ..., stop".
std::string writeNamesText();

}  // namespace tq
