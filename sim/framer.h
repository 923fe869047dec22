#pragma once
// Splits the byte stream of a serial line into frames by silence, as an RTU slave does: a frame
// ends once the line has been quiet for the inter-frame gap.
#include <cstdint>
#include <optional>

#include "core/codec.h"

namespace tq::sim {

// 3.5 character times of 11 bits at `baud`, rounded up to whole milliseconds; above 19200 bit/s a
// fixed 1.75 ms as RTU prescribes, which rounds to 2 ms.
std::uint32_t silenceGapMs(int baud);

// Times are ticks of a wrapping 32-bit count in any one unit (the executable uses microseconds).
// A byte may be fed with a time still to come: the moment its last bit will have arrived.
class RtuFramer {
  public:
    explicit RtuFramer(std::uint32_t gap) : m_gap(gap) {}
    void setGap(std::uint32_t gap) { m_gap = gap; }

    void feed(const std::uint8_t* data, std::size_t size, std::uint32_t now);
    // The frame held, once the line has been quiet for the gap since its last byte.
    std::optional<Bytes> take(std::uint32_t now);
    // Ticks until take() can deliver; nullopt when nothing is held.
    std::optional<std::uint32_t> untilDue(std::uint32_t now) const;
    bool holding() const { return !m_buf.empty(); }
    // When the held frame's last byte came.
    std::uint32_t lastByteAt() const { return m_lastByte; }
    void clear();

  private:
    // A line that never pauses must not grow the buffer without bound; no request is this long.
    static constexpr std::size_t kMaxFrame = 512;
    std::uint32_t m_gap;
    std::uint32_t m_lastByte = 0;
    Bytes m_buf;
    bool m_overflow = false;
};

}  // namespace tq::sim
