#pragma once
// A serial line's settings and the times they give characters and the RTU silence.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

enum class LineParity { None, Odd, Even };

struct LineConfig {
    int baud = 9600;
    LineParity parity = LineParity::None;
    int stopBits = 1;  // 1 or 2
    bool operator==(const LineConfig&) const = default;
};

// The rates a PC port can be set to, slowest first.
inline constexpr std::array<std::int32_t, 20> kPortRates{
    50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
    4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

// "none" / "odd" / "even", and back (nullopt-like: false for anything else).
const char* parityName(LineParity p);
bool parseParity(std::string_view text, LineParity& out);
// "9600 8N1" style.
std::string describe(const LineConfig& c);

// Bits on the wire per character: start, 8 data, parity, stop.
int bitsPerChar(const LineConfig& c);
// Line time of n characters, in microseconds, rounded up.
std::int64_t lineTimeUs(const LineConfig& c, std::size_t chars);
// The RTU inter-frame silence: 3.5 character times, fixed 1750 us above 19200 bit/s.
std::int64_t t35Us(const LineConfig& c);

}  // namespace tq
