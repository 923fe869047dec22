/*
 * Converts register words to shown values and typed text to words, and resolves the names used on
 * the command line to rows of kModuleFields. The small functions at the top are wired together
 * into the Encoding constants, which the rows point to; ModuleField::show and typedIn work through
 * those pointers. The lookups below walk the table in its order, so that order also decides the
 * order of the words and names they return. Text that cannot be encoded yields nullopt, and the
 * matching mustBe supplies the wording for the error.
 */
#include "device/fields.h"

#include <algorithm>

#include "core/line_config.h"
#include "device/numbers.h"
#include "device/words.h"

namespace tq {

namespace {

// Text and JSON number come from the same integer, so they cannot disagree: 253 with one decimal
// is 25.3 in both.
FieldValue fixed(std::int64_t value, int decimals) {
    return {fixedText(value, decimals), FieldValue::Json::Number, value, decimals};
}

FieldValue signedTenths(std::span<const std::uint16_t> w) { return fixed(signedWord(w[0]), 1); }

FieldValue signedHundredths(std::span<const std::uint16_t> w) { return fixed(signedWord(w[0]), 2); }

// The last member sets the fault flag, which tells this null apart from a real value of 0.
FieldValue fault() { return {"fault", FieldValue::Json::Null, 0, 0, true}; }

FieldValue word(std::span<const std::uint16_t> w) { return fixed(w[0], 0); }

std::optional<std::uint16_t> offsetWordOfText(std::string_view t) {
    const auto v = parseNumber(t);
    return v ? offsetWord(*v) : std::nullopt;
}

// The sign is tested after rounding: -0.4 rounds to 0 and passes, -0.6 rounds to -1 and is
// refused.
std::optional<std::uint16_t> bWord(std::string_view t) {
    const auto v = parseNumber(t);
    if (!v || roundHalfEven(*v) < 0) return std::nullopt;
    return bValueWord(*v);
}

std::optional<std::uint16_t> stationWord(std::string_view t) {
    const auto v = parseWhole(t, 1, 247);
    return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
}

// The upper bound only keeps the number small enough for the cast to int; isModuleBaudRate decides
// which rates are accepted.
std::optional<std::uint16_t> baudCode(std::string_view t) {
    const auto v = parseWhole(t, 1, 1000000);
    if (!v || !isModuleBaudRate(*v)) return std::nullopt;
    return codeOfBaud(static_cast<int>(*v));
}

// The enumerator's value is the register code itself, so renumbering LineParity would change what
// is written to the module.
std::optional<std::uint16_t> parityCode(std::string_view t) {
    LineParity p{};
    if (!parseParity(t, p)) return std::nullopt;
    return static_cast<std::uint16_t>(p);
}

FieldValue parityText(std::span<const std::uint16_t> w) {
    // Only 0 to 2 are cast back to LineParity; a word of 7 shows as "code 7".
    const std::string text =
        w[0] <= 2 ? parityName(static_cast<LineParity>(w[0])) : "code " + std::to_string(w[0]);
    return {text, FieldValue::Json::Text};
}

// Compares the text exactly, so "1.0" or "2 " is refused. The results are register codes, not
// counts: 1 stands for 1.5 stop bits.
std::optional<std::uint16_t> stopCode(std::string_view t) {
    if (t == "1") return 0;
    if (t == "1.5") return 1;
    if (t == "2") return 2;
    return std::nullopt;
}

FieldValue stopText(std::span<const std::uint16_t> w) {
    // An unknown code shows as one stop bit, the module's default.
    const int tenths = stopTenthsOfCode(w[0]);
    FieldValue v = fixed(tenths == 15 || tenths == 20 ? tenths : 10, 1);
    // Replaces the one-decimal text so that what is shown can be typed back through stopCode; the
    // number stays in tenths, 20 for two stop bits.
    v.text = tenths == 15 ? "1.5" : tenths == 20 ? "2" : "1";
    return v;
}

}  // namespace

namespace enc {
// The fault test must come first, or the marker would be shown as a temperature.
const Encoding kTenthsWithFaults{1, true, [](std::span<const std::uint16_t> w) {
                                     return isTemperatureFault(w[0]) ? fault() : signedTenths(w);
                                 }};
const Encoding kHundredthsWithFaults{1, true, [](std::span<const std::uint16_t> w) {
                                         return isTemperatureFault(w[0]) ? fault()
                                                                         : signedHundredths(w);
                                     }};
const Encoding kTenths{1, false, signedTenths};
const Encoding kOffset{1, false, signedHundredths, offsetWordOfText,
                       [] { return std::string("must be a number -327.68..327.67 (degC)"); }};
const Encoding kWord{1, false, word};
// Widened before the shift because a uint16_t promotes to int, which a high word of 8000 hex or
// more would overflow. Words 2 and 1 give 131073.
const Encoding kWord32{2, false, [](std::span<const std::uint16_t> w) {
                           return fixed(static_cast<std::uint32_t>(w[0]) << 16 | w[1], 0);
                       }};
const Encoding kBValue{1, false, word, bWord,
                       [] { return std::string("must be a number 0..65535"); }};
const Encoding kStation{1, false, word, stationWord,
                        [] { return std::string("must be a whole number 1..247"); }};
// Shows the rate, not the code, so a value read can be compared directly with one typed.
const Encoding kBaudCode{
    1,
    false,
    [](std::span<const std::uint16_t> w) { return fixed(baudOfCode(w[0]), 0); },
    baudCode,
    [] { return "must be one of " + moduleBaudRatesText(); },
    kBaudCodeEntries};
const Encoding kParityCode{1,
                           false,
                           parityText,
                           parityCode,
                           [] { return std::string("must be none, odd or even"); },
                           kParityCodeEntries};
const Encoding kStopCode{1,
                         false,
                         stopText,
                         stopCode,
                         [] { return std::string("must be 1, 1.5 or 2"); },
                         kStopBitCodeEntries};
// With no parse, typedIn is false and the key fields stay out of the write names. show is null
// too, so readable must be checked before calling it; words keeps its default of 1, which channels
// divides by.
const Encoding kKey{};
}  // namespace enc

std::string ModuleField::key() const {
    std::string k(name);
    std::replace(k.begin(), k.end(), '-', '_');
    return k;
}

// channel counts from 0 and the name from 1: channel 1 of "temp-fine" is "temp_fine2".
std::string ModuleField::channelName(int channel) const {
    // "res32_2", not "res322".
    std::string k = key();
    if (!k.empty() && k.back() >= '0' && k.back() <= '9') k += '_';
    return k + std::to_string(channel + 1);
}

// Built on the first call and kept, so the reference stays valid. baud, parity and stop share
// "line", which the search admits once.
const std::vector<std::string>& readWords() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> out;
        for (const ModuleField* f : kModuleFields) {
            if (!f->readable() || f->name.empty()) continue;
            const std::string w(f->readAs.empty() ? f->name : f->readAs);
            if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
        }
        return out;
    }();
    return words;
}

// readAs replaces the name rather than adding to it: "line" finds three fields and "baud" finds
// none. An unknown word gives an empty list.
std::vector<const ModuleField*> fieldsReadAs(std::string_view word) {
    std::vector<const ModuleField*> out;
    for (const ModuleField* f : kModuleFields)
        if (f->readable() && !f->name.empty() && (f->readAs.empty() ? f->name : f->readAs) == word)
            out.push_back(f);
    return out;
}

// The plain name is tried before the numbered ones: "b" gives channel -1 and "b3" gives 2.
// Single-value fields have no numbered names, so "station1" is not found. channel is overwritten
// even when nothing matches.
const ModuleField* fieldWrittenAs(std::string_view name, int& channel) {
    for (const ModuleField* f : kModuleFields) {
        if (!f->typedIn()) continue;
        channel = -1;
        if (name == f->name) return f;
        for (int ch = 0; f->channels() > 1 && ch < f->channels(); ++ch)
            if (name == f->channelName(ch)) return (channel = ch, f);
    }
    channel = -1;
    return nullptr;
}

// Filters with typedIn just as fieldWrittenAs does, so the message lists the names that lookup
// accepts.
std::string writeNamesText() {
    std::string out;
    for (const ModuleField* f : kModuleFields) {
        if (!f->typedIn()) continue;
        if (!out.empty()) out += ", ";
        if (f->channels() > 1)
            out += f->channelName(0) + ".." + f->channelName(f->channels() - 1) + ", ";
        out += f->name;
    }
    return out;
}

}  // namespace tq
