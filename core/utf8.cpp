/*
 * The lead byte fixes the length, each continuation byte adds six bits, and the finished value is
 * range-checked last.
 */
#include "core/utf8.h"

namespace tq {

// i must be below s.size(). After a return of 0, cp may hold a partial value.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xE  ? 3
                          : (c >> 3) == 0x1E ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return 0;
    // Keeps the lead byte's payload bits: for n = 3 the mask is 0x0F.
    cp = n == 1 ? c : c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (t & 0x3Fu);
    }
    // Overlong forms and surrogates are not UTF-8.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
    return n;
}

}  // namespace tq
