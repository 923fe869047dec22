#include "device/words.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "core/line_config.h"
#include "device/numbers.h"
#include "device/registers.h"

namespace tq {

std::optional<std::uint16_t> BValueWord(double value) {
    // The register holds 0..65535 and the tooltip invites that range; negatives arrive as their
    // two's complement.
    const auto v = ToInt32(RoundHalfEven(value));
    if (!v || *v < -32768 || *v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*v & 0xFFFF);
}

std::optional<std::uint16_t> OffsetWord(double degC) {
    const auto v = ToInt32(RoundHalfEven(degC * 100.0));
    if (!v || *v < -32768 || *v > 32767) return std::nullopt;
    return static_cast<std::uint16_t>(*v & 0xFFFF);
}

int BaudOfCode(std::uint16_t code) {
    if (code >= kBaudCodeEntries.size()) return 0;
    const std::string_view e = kBaudCodeEntries[code];
    int rate = 0;
    const auto r = std::from_chars(e.data(), e.data() + e.size(), rate);
    return r.ec == std::errc() && r.ptr == e.data() + e.size() ? rate : 0;
}

std::optional<std::uint16_t> CodeOfBaud(int baud) {
    for (std::size_t c = 0; c < kBaudCodeEntries.size(); ++c)
        if (baud > 0 && BaudOfCode(static_cast<std::uint16_t>(c)) == baud)
            return static_cast<std::uint16_t>(c);
    return std::nullopt;
}

int StopTenthsOfCode(std::uint16_t code) {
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

const std::vector<int>& ModuleBaudRates() {
    static const std::vector<int> rates = [] {
        std::vector<int> r;
        for (std::size_t c = 0; c < kBaudCodeEntries.size(); ++c) {
            const int b = BaudOfCode(static_cast<std::uint16_t>(c));
            if (b > 0 && b != 43000 &&
                std::find(kPortRates.begin(), kPortRates.end(), b) != kPortRates.end())
                r.push_back(b);
        }
        return r;
    }();
    return rates;
}

bool IsModuleBaudRate(long baud) {
    const auto& rates = ModuleBaudRates();
    return std::find(rates.begin(), rates.end(), baud) != rates.end();
}

const std::string& ModuleBaudRatesText() {
    static const std::string text = [] {
        std::string t;
        for (const int b : ModuleBaudRates()) t += (t.empty() ? "" : " ") + std::to_string(b);
        return t;
    }();
    return text;
}

}  // namespace tq
