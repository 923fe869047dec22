#pragma once
// The serial line as the Modbus master sees it: write a frame, wait for input, read what came,
// drop what is queued, and the line's own clock. SioLine is the real port over the sio_* layer;
// ScriptedLine (scripted_line.h) is a line whose peer and clock are a script, for exact tests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/codec.h"

namespace tq {

enum class LineParity { None, Odd, Even };

struct LineConfig {
    int baud = 9600;
    LineParity parity = LineParity::None;
    int stopBits = 1;  // 1 or 2
    bool operator==(const LineConfig&) const = default;
};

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

enum class LineStatus { Ok, Lost, Failed };

class Line {
  public:
    virtual ~Line() = default;
    virtual const LineConfig& config() const = 0;
    virtual LineStatus write(const Bytes& frame) = 0;
    // Waits up to waitUs for input, then reads what is there (at most cap bytes). Returns the count
    // (0 when nothing came in time), or -1 when the line is lost.
    virtual int read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) = 0;
    // Drops whatever input is queued now.
    virtual void discardInput() = 0;
    // The line's clock (monotonic microseconds) and a pause on it.
    virtual std::int64_t nowUs() const = 0;
    virtual void sleepUs(std::int64_t us) = 0;
    // New line settings (restart, rescue, scan). False with `error` set when refused.
    virtual bool reconfigure(const LineConfig& config, std::string& error) = 0;
};

}  // namespace tq
