#pragma once
// The module's end of the serial line, without I/O: bytes the tool sent go in with the time they
// were read, frames are cut by silence and answered, and the bytes to send come out when due. The
// executable does the reading and writing; tests drive it on simulated time.
//
// Times are microseconds on a wrapping 32-bit count.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "core/codec.h"
#include "sim/framer.h"
#include "sim/module.h"

namespace tq::sim {

// Where another station's frame falls against the module's reply.
enum class StrayAt { Before, After, Late };

struct WireOptions {
    // The line runs at its baud rate: a request is whole only when its last byte would have
    // arrived, and the reply leaves one byte per character time.
    bool pace = false;
    // A two-wire RS-485 adapter hears what it sends: every byte the tool sends comes back to it.
    bool echo = false;
    double dropP = 0.0;     // probability that a reply is lost
    double corruptP = 0.0;  // probability that a reply arrives damaged
    std::uint32_t seed = 0;
    std::uint32_t delayUs = 0;  // turnaround before each reply
    // A USB adapter's latency timer: what the module sends (and the echo) is held in the adapter
    // and handed on at each tick of a free-running timer of this period, or at once when
    // kAdapterBuffer bytes are held. 0: every byte is handed on as it arrives.
    std::uint32_t latencyUs = 0;
    // Each reply's turnaround drawn from this range in place of delayUs, when the top is not 0.
    std::uint32_t jitterMinUs = 0;
    std::uint32_t jitterMaxUs = 0;
    // Another station on the bus: for each reply, a frame of the same shape from this station
    // with other data and a valid CRC (0: none).
    std::uint8_t strayStation = 0;
    StrayAt strayAt = StrayAt::After;
    // A babbling line: a random byte toward the tool every 0.8 to 1.2 of this (0: quiet). The
    // module does not hear it.
    std::uint32_t noiseUs = 0;
};

// Whether anything is drawn from the seed.
bool usesSeed(const WireOptions& o);

// The silence around another station's frame: t3.5 and never under 5 ms, so that a tool that
// reads a pty in whole writes still sees two frames.
std::uint32_t strayGapUs(const LineSettings& line, bool paced);
// From the end of the module's reply to a late stray frame.
inline constexpr std::uint32_t kStrayLateUs = 600000;

// Bytes an FTDI adapter holds before it hands them on without waiting for its timer: one 64-byte
// USB packet less its two status bytes.
inline constexpr std::size_t kAdapterBuffer = 62;

// Start, 8 data bits, parity and stop bits.
int bitsPerChar(const LineSettings& line);
// Microseconds for `chars` characters on the line, rounded up.
std::uint32_t lineTimeUs(const LineSettings& line, std::size_t chars);
// The silence that ends a frame: t3.5 exactly when paced (1750 µs above 19200 bit/s), the
// unpaced whole-millisecond gap otherwise.
std::uint32_t frameGapUs(const LineSettings& line, bool paced);

class Wire {
  public:
    // Whether the tool's port is set so that the module can hear it; fills `why` when not.
    using Hears = std::function<bool(std::string& why)>;
    using Log = std::function<void(const std::string&)>;

    Wire(VirtualModule& module, const WireOptions& options);

    void setHears(Hears hears) { m_hears = std::move(hears); }
    void setLog(Log log) { m_log = std::move(log); }

    // Bytes read from the tool at `now`.
    void receive(const std::uint8_t* data, std::size_t size, std::uint32_t now);
    // Answers every frame whose silence has passed by `now`; returns the bytes due by then.
    Bytes run(std::uint32_t now);
    // Microseconds until run() has something to do; nullopt when idle.
    std::optional<std::uint32_t> untilNext(std::uint32_t now) const;
    // Microseconds until the bytes received so far have all arrived on the paced line; 0 when
    // they have, or when the line is not paced. Reading more before then only piles them up.
    std::uint32_t untilHeard(std::uint32_t now) const;
    // Nothing held and nothing left to send.
    bool idle() const { return !m_framer.holding() && m_tx.empty() && m_foreign.empty(); }

    // Power off and on: a frame half heard and a reply half sent are lost.
    void powerCycle();

  private:
    struct Out {
        std::uint8_t byte;
        std::uint32_t due;           // when it has arrived at the adapter
        bool fromModule;             // an echo is the adapter's, so a power cycle does not stop it
        std::uint32_t handedOn = 0;  // when the adapter passes it to the tool
    };
    void answer(const Bytes& frame, std::uint32_t end);
    // Queues a byte, after whatever the line carries (noise, another station) before it.
    void push(Out out);
    void enqueue(Out out);
    // Puts the noise and the other station's bytes due by `upTo` on the line, in time order.
    void pumpLine(std::uint32_t upTo);
    void startNoise(std::uint32_t now);
    std::uint32_t noiseGapUs();
    // Another station's answer to the request `reply` answers: same shape, other data.
    Bytes strayOf(const Bytes& reply);
    void scheduleStray(const Bytes& frame, std::uint32_t start);
    // The adapter's first timer tick at or after `t`.
    std::uint32_t tickAtOrAfter(std::uint32_t t);
    void schedule(const Bytes& data, std::uint32_t start, const LineSettings& line);
    void lineChanged(const char* what);
    bool chance(double p);
    void log(const std::string& text) const {
        if (m_log) m_log(text);
    }

    VirtualModule& m_module;
    WireOptions m_options;
    LineSettings m_line;  // the settings the line runs at, for pacing and framing
    RtuFramer m_framer;
    std::uint32_t m_rxFreeAt = 0;  // when the last byte received has fully arrived
    std::uint32_t m_txFreeAt = 0;  // when the last byte queued will have left; stale once empty
    std::deque<Out> m_tx;
    // The adapter: the bytes of its open burst are the last m_held of m_tx, to be handed on
    // together at m_burstAt. m_tickBase is one tick of its timer, never after a byte's arrival.
    std::size_t m_held = 0;
    std::uint32_t m_burstAt = 0;
    std::uint32_t m_tickBase = 0;
    std::mt19937 m_rng;
    // The other station's bytes still to come, in time order.
    std::deque<Out> m_foreign;
    // Its own stream, so that the replies a seed loses or delays do not depend on how much
    // noise came before them.
    std::mt19937 m_noiseRng;
    std::optional<std::uint32_t> m_noiseAt;  // the next noise byte; unset until the line runs
    Hears m_hears;
    Log m_log;
};

}  // namespace tq::sim
