#include "core/line_config.h"

namespace tq {

const char* parityName(LineParity p) {
    switch (p) {
        case LineParity::Odd:
            return "odd";
        case LineParity::Even:
            return "even";
        default:
            return "none";
    }
}

bool parseParity(std::string_view text, LineParity& out) {
    if (text == "none") out = LineParity::None;
    else if (text == "odd") out = LineParity::Odd;
    else if (text == "even") out = LineParity::Even;
    else return false;
    return true;
}

std::string describe(const LineConfig& c) {
    const char p = c.parity == LineParity::None ? 'N' : c.parity == LineParity::Odd ? 'O' : 'E';
    return std::to_string(c.baud) + " 8" + p + std::to_string(c.stopBits);
}

int bitsPerChar(const LineConfig& c) {
    return 1 + 8 + (c.parity == LineParity::None ? 0 : 1) + (c.stopBits == 2 ? 2 : 1);
}

std::int64_t lineTimeUs(const LineConfig& c, std::size_t chars) {
    if (c.baud <= 0) return 0;
    const std::int64_t bits = static_cast<std::int64_t>(chars) * bitsPerChar(c);
    return (bits * 1000000 + c.baud - 1) / c.baud;
}

std::int64_t t35Us(const LineConfig& c) {
    if (c.baud > 19200 || c.baud <= 0) return 1750;
    const std::int64_t bits = std::int64_t{35} * bitsPerChar(c);  // 3.5 chars, in tenths
    return (bits * 100000 + c.baud - 1) / c.baud;
}

}  // namespace tq
