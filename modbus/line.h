#pragma once
// The line as the Modbus master sees it: write a frame, wait for input, read what came, drop what
// is queued, and the line's own clock. SioLine is the real port over the sio_* layer; the network
// lines (tcp_line.h) carry the same frames over a socket; ScriptedLine (scripted_line.h) is a
// line whose peer and clock are a script, for exact tests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/codec.h"
#include "core/line_config.h"

namespace tq {

enum class LineStatus { Ok, Lost, Failed };

// Line::read's results besides a count.
inline constexpr int kReadLost = -1;
// The connection closed (or a network line closed it): this reply will not come, and the next
// write connects again.
inline constexpr int kReadClosed = -2;

// What the master must do itself on a line.
struct LineTraits {
    // Characters take line time and frames are parted by t3.5 silences: a serial port, or the one
    // behind a serial device server. Modbus TCP has neither.
    bool timed = true;
    // Each reply read is whole and matched to the last request written (by Modbus TCP's
    // transaction identifier): nothing stale can arrive, so nothing is drained or waited out.
    bool matched = false;
    // reconfigure() changes the settings on the wire. False through a gateway or device server,
    // whose serial side keeps its own.
    bool setsLine = true;
    // A socket: the peer may close it, and may flood it without end.
    bool network = false;
};

class Line {
  public:
    virtual ~Line() = default;
    virtual const LineConfig& config() const = 0;
    virtual LineTraits traits() const { return {}; }
    // The port as the user names it ("COM3", "tcp://10.0.0.5:502").
    virtual std::string name() const { return {}; }
    virtual LineStatus write(const Bytes& frame) = 0;
    // Waits up to waitUs for input, then reads what is there (at most cap bytes). Returns the count
    // (0 when nothing came in time), kReadLost when the line is lost, or kReadClosed.
    virtual int read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) = 0;
    // What went wrong on the link that the outcome alone does not say (a refused reconnect, a
    // reply of another transaction dropped), once; empty when nothing did.
    virtual std::string takeProblem() { return {}; }
    // Drops whatever input is queued now.
    virtual void discardInput() = 0;
    // The line's clock (monotonic microseconds) and a pause on it.
    virtual std::int64_t nowUs() const = 0;
    virtual void sleepUs(std::int64_t us) = 0;
    // New line settings (restart, rescue, scan). False with `error` set when refused.
    virtual bool reconfigure(const LineConfig& config, std::string& error) = 0;
};

}  // namespace tq
