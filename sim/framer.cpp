#include "sim/framer.h"

namespace tq::sim {

std::uint32_t silenceGapMs(int baud) {
    if (baud <= 0 || baud > 19200) return 2;
    const std::uint32_t bitsTimes1000 = 35 * 11 * 100;  // 3.5 chars × 11 bits × 1000 ms
    return (bitsTimes1000 + static_cast<std::uint32_t>(baud) - 1) /
           static_cast<std::uint32_t>(baud);
}

namespace {
// Signed distance from `since` to `now` across the wrap; negative while `since` is still to come.
std::int64_t ticksSince(std::uint32_t now, std::uint32_t since) {
    return static_cast<std::int32_t>(now - since);
}
}  // namespace

void RtuFramer::feed(const std::uint8_t* data, std::size_t size, std::uint32_t now) {
    if (size == 0) return;
    m_lastByte = now;
    for (std::size_t i = 0; i < size; ++i) {
        if (m_buf.size() < kMaxFrame) m_buf.push_back(data[i]);
        else m_overflow = true;
    }
}

std::optional<Bytes> RtuFramer::take(std::uint32_t now) {
    if (m_buf.empty() || ticksSince(now, m_lastByte) < std::int64_t{m_gap}) return std::nullopt;
    Bytes frame;
    frame.swap(m_buf);
    const bool overflow = m_overflow;
    m_overflow = false;
    if (overflow) return Bytes{};  // a run too long to be a request: hand on nothing usable
    return frame;
}

std::optional<std::uint32_t> RtuFramer::untilDue(std::uint32_t now) const {
    if (m_buf.empty()) return std::nullopt;
    const std::int64_t left = std::int64_t{m_gap} - ticksSince(now, m_lastByte);
    return left <= 0 ? 0u : static_cast<std::uint32_t>(left);
}

void RtuFramer::clear() {
    m_buf.clear();
    m_overflow = false;
}

}  // namespace tq::sim
