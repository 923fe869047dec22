#include "device/numbers.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tq {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// sign? (digits (. digits?)? | . digits) ([eE] sign? digits)?
bool isPlainDecimal(std::string_view s) {
    std::size_t i = 0;
    const auto n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t mantissaDigits = 0;
    while (i < n && isDigit(s[i])) ++i, ++mantissaDigits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isDigit(s[i])) ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && isDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == n;
}

// strtod follows LC_NUMERIC, which a Qt application sets from the user's environment; the C
// locale's strtod reads a dot whatever the user chose. The C runtime of Windows spells it apart.
#ifdef _WIN32
double strtodC(const char* text) {
    static const _locale_t loc = _create_locale(LC_ALL, "C");
    return _strtod_l(text, nullptr, loc);
}
#else
double strtodC(const char* text) {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, nullptr, loc);
}
#endif

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    const auto s = trimBlanks(text);
    if (s.empty() || !isPlainDecimal(s)) return std::nullopt;
    const std::string z(s);
    const double v = strtodC(z.c_str());
    // Overflow gives HUGE_VAL; an underflow to (almost) zero is a fine value.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long> parseWhole(std::string_view text, long lo, long hi) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const long v = std::stol(std::string(text));
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::optional<std::int32_t> toInt32(double whole) {
    if (!(whole >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          whole <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        return std::nullopt;
    return static_cast<std::int32_t>(whole);
}

std::optional<std::int32_t> parseRoundedInt32(std::string_view text) {
    const auto v = parseNumber(text);
    if (!v) return std::nullopt;
    return toInt32(roundHalfEven(*v));
}

std::string scaledText(std::int64_t value, int decimals) {
    std::string out = fixedText(value, decimals);
    if (decimals > 0) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

std::string fixedText(std::int64_t value, int decimals) {
    // The magnitude unsigned, so even the lowest value has one.
    std::uint64_t mag = static_cast<std::uint64_t>(value);
    std::string out;
    if (value < 0) {
        out.push_back('-');
        mag = 0 - mag;
    }
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    out += std::to_string(mag / scale);
    if (decimals > 0) {
        std::string frac = std::to_string(mag % scale);
        out += '.';
        out.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
        out += frac;
    }
    return out;
}

std::string hundredthsText(double value) { return fixedText(std::llround(value * 100.0), 2); }

std::string hex2(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

}  // namespace tq
