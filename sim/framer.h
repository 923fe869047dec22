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

class RtuFramer {
  public:
    explicit RtuFramer(std::uint32_t gapMs) : m_gapMs(gapMs) {}
    void setGap(std::uint32_t gapMs) { m_gapMs = gapMs; }

    void feed(const std::uint8_t* data, std::size_t size, std::uint32_t nowMs);
    // The frame held, once the line has been quiet for the gap since its last byte.
    std::optional<Bytes> take(std::uint32_t nowMs);
    // Milliseconds until take() can deliver; nullopt when nothing is held.
    std::optional<std::uint32_t> msUntilDue(std::uint32_t nowMs) const;
    bool holding() const { return !m_buf.empty(); }

  private:
    // A line that never pauses must not grow the buffer without bound; no request is this long.
    static constexpr std::size_t kMaxFrame = 512;
    std::uint32_t m_gapMs;
    std::uint32_t m_lastByteMs = 0;
    Bytes m_buf;
    bool m_overflow = false;
};

}  // namespace tq::sim
