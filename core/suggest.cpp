/*
 * Measures the word against each candidate with a full edit table, keeps the closest and applies
 * the cut-off to that one alone. Lengths and edits are counted in bytes, not characters.
 */
#include "core/suggest.h"

#include <algorithm>

namespace tq {

namespace {

// Optimal string alignment distance: a swap of two neighbours ("--lantecy") counts once.
std::size_t distance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i bytes of a into the first j of b; row and column
    // 0 are pure inserts and deletes.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearest(std::string_view word, const std::vector<std::string>& known) {
    std::optional<std::string> best;
    std::size_t bestD = 0;
    for (const auto& k : known) {
        const std::size_t d = distance(word, k);
        // Strictly less, so the earlier of two equally near candidates wins.
        if (!best || d < bestD) {
            best = k;
            bestD = d;
        }
    }
    const std::size_t letters = std::max<std::size_t>(word.size(), 1);
    // Distance 0 means the word is already known. Five letters allow one edit (3 <= 5) but not two
    // (6 > 5).
    if (!best || bestD == 0 || bestD > 3 || bestD * 3 > letters) return std::nullopt;
    return best;
}

}  // namespace tq
