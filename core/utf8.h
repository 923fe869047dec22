#pragma once
// Reading UTF-8 one sequence at a time, for the checks and escapes of text that leaves the tool.
#include <cstddef>
#include <string_view>

namespace tq {

// The code point of the well-formed UTF-8 sequence at s[i] and its length; length 0 when the
// bytes there are none (overlong forms and surrogates included).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp);

}  // namespace tq
