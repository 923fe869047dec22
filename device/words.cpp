#include "device/words.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/line_config.h"
#include "device/numbers.h"
#include "device/registers.h"

namespace tq {

std::optional<std::uint16_t> bValueWord(double value) {
    // The register holds 0..65535 and the tooltip invites that range; negatives arrive as their
    // two's complement.
    const auto v = toInt32(roundHalfEven(value));
    if (!v || *v < -32768 || *v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*v & 0xFFFF);
}

std::optional<std::uint16_t> offsetWord(double degC) {
    const auto v = toInt32(roundHalfEven(degC * 100.0));
    if (!v || *v < -32768 || *v > 32767) return std::nullopt;
    return static_cast<std::uint16_t>(*v & 0xFFFF);
}

int baudOfCode(std::uint16_t code) {
    if (code >= kBaudCodeEntries.size()) return 0;
    const std::string_view e = kBaudCodeEntries[code];
    int rate = 0;
    const auto r = std::from_chars(e.data(), e.data() + e.size(), rate);
    return r.ec == std::errc() && r.ptr == e.data() + e.size() ? rate : 0;
}

std::optional<std::uint16_t> codeOfBaud(int baud) {
    for (std::size_t c = 0; c < kBaudCodeEntries.size(); ++c)
        if (baud > 0 && baudOfCode(static_cast<std::uint16_t>(c)) == baud)
            return static_cast<std::uint16_t>(c);
    return std::nullopt;
}

int stopTenthsOfCode(std::uint16_t code) {
    switch (code) {
        case 0:
            return 10;
        case 1:
            return 15;
        case 2:
            return 20;
        default:
            return 0;
    }
}

const std::vector<int>& moduleBaudRates() {
    static const std::vector<int> rates = [] {
        std::vector<int> r;
        for (std::size_t c = 0; c < kBaudCodeEntries.size(); ++c) {
            const int b = baudOfCode(static_cast<std::uint16_t>(c));
            if (b > 0 && b != 43000 &&
                std::find(kPortRates.begin(), kPortRates.end(), b) != kPortRates.end())
                r.push_back(b);
        }
        return r;
    }();
    return rates;
}

bool isModuleBaudRate(long baud) {
    const auto& rates = moduleBaudRates();
    return std::find(rates.begin(), rates.end(), baud) != rates.end();
}

const std::string& moduleBaudRatesText() {
    static const std::string text = [] {
        std::string t;
        for (const int b : moduleBaudRates()) t += (t.empty() ? "" : " ") + std::to_string(b);
        return t;
    }();
    return text;
}

}  // namespace tq
