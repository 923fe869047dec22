#pragma once
// "Did you mean": the known word nearest a misspelt one.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// The candidate closest to `word` by edits (insert, delete, change, swap two neighbours), if it
// is close enough to be what was meant: at most a third of its letters, and at most 3.
std::optional<std::string> nearest(std::string_view word, const std::vector<std::string>& known);

}  // namespace tq
