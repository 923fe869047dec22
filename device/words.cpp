#include "device/words.h"

#include <charconv>
#include <string_view>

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

}  // namespace tq
