#pragma once
// Operator number texts in, register words and display texts out. Locale-independent: the window
// may run under any regional settings, the module's protocol does not.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/rounding.h"

namespace tq {

// A plain decimal number: optional sign, digits with an optional point, optional exponent, blanks
// (spaces) around. Empty or blank texts, inf, nan, hex, separators and overflow give nullopt.
std::optional<double> parseNumber(std::string_view text);

// A whole number of ASCII digits only (no sign, blanks, hex or exponent), at most nine, in lo..hi.
std::optional<long> parseWhole(std::string_view text, long lo, long hi);

// A whole double as int32; nullopt outside -2^31 .. 2^31-1 (or not finite).
std::optional<std::int32_t> toInt32(double whole);

// parseNumber, roundHalfEven and toInt32 in one.
std::optional<std::int32_t> parseRoundedInt32(std::string_view text);

// value / 10^decimals as an exact decimal: "-" for negatives, "0." below one, no trailing zeros,
// no point when nothing follows it (253,1 -> "25.3"; 250,1 -> "25"; -5,1 -> "-0.5"; 7,2 -> "0.07").
std::string scaledText(std::int64_t value, int decimals);

// value / 10^decimals with every decimal written, for a reading or a setting at its resolution
// (250,1 -> "25.0"; 2490,2 -> "24.90"; -5,2 -> "-0.05").
std::string fixedText(std::int64_t value, int decimals);

// A value in degC to the hundredth, half away from zero (24.9 -> "24.90").
std::string hundredthsText(double value);

// Two upper-case hex digits.
std::string hex2(std::uint8_t byte);

}  // namespace tq
