#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// A text cell of a CSV row: quoted where it must be, and one a spreadsheet would take for a
// formula (a leading = + - @) made text.
std::string csvField(std::string_view s);
// The fields of one CSV line, quotes undone.
std::vector<std::string> splitCsvLine(std::string_view line);

}  // namespace tq
