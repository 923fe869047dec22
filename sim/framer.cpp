#include "sim/framer.h"

#include "core/timing.h"

namespace tq::sim {

std::uint32_t silenceGapMs(int baud) {
    if (baud <= 0 || baud > 19200) return 2;
    const std::uint32_t bitsTimes1000 = 35 * 11 * 100;  // 3.5 chars × 11 bits × 1000 ms
    return (bitsTimes1000 + static_cast<std::uint32_t>(baud) - 1) /
           static_cast<std::uint32_t>(baud);
}

void RtuFramer::feed(const std::uint8_t* data, std::size_t size, std::uint32_t nowMs) {
    if (size == 0) return;
    m_lastByteMs = nowMs;
    for (std::size_t i = 0; i < size; ++i) {
        if (m_buf.size() < kMaxFrame) m_buf.push_back(data[i]);
        else m_overflow = true;
    }
}

std::optional<Bytes> RtuFramer::take(std::uint32_t nowMs) {
    if (m_buf.empty() || elapsedMs(nowMs, m_lastByteMs) < m_gapMs) return std::nullopt;
    Bytes frame;
    frame.swap(m_buf);
    const bool overflow = m_overflow;
    m_overflow = false;
    if (overflow) return Bytes{};  // a run too long to be a request: hand on nothing usable
    return frame;
}

std::optional<std::uint32_t> RtuFramer::msUntilDue(std::uint32_t nowMs) const {
    if (m_buf.empty()) return std::nullopt;
    const std::uint32_t quiet = elapsedMs(nowMs, m_lastByteMs);
    return quiet >= m_gapMs ? 0 : m_gapMs - quiet;
}

}  // namespace tq::sim
