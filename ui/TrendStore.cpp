/*
 * Stores samples in order of time and answers range queries without reading each one. Appending
 * writes the raw values into the last chunk, updates the running statistics, then closes the
 * summary blocks that have become full. Decimation turns times into sample indexes by binary
 * search, then takes each column's extremes from those summaries. Both depend on offsets that
 * never decrease and on summaries that cover only complete, aligned blocks.
 */
#include "ui/TrendStore.h"

#include <algorithm>

namespace tq {

// Level 0 is a single sample, level 1 is 16 and level 2 is 256.
std::size_t TrendStore::blockSize(int level) {
    std::size_t n = 1;
    for (int i = 0; i < level; ++i) n *= kFanOut;
    return n;
}

void TrendStore::clear() { *this = TrendStore(); }

void TrendStore::append(std::int64_t timeMs, const Sample& values) {
    if (m_size == 0) m_start = timeMs;
    // A late time is raised to the last offset, because lowerBound() needs sorted times. With a
    // start of 1000 and a last offset of 500, a sample at 1400 is stored at offset 500.
    const std::int64_t since = std::max<std::int64_t>(timeMs - m_start, m_lastOffset);
    // Offsets are 32-bit milliseconds: 49 days of run, far past a week.
    m_lastOffset = static_cast<std::uint32_t>(
        std::min<std::int64_t>(since, std::numeric_limits<std::uint32_t>::max()));
    // Chunks are allocated whole and never move, so growth copies pointers, not samples.
    if (m_size % kChunk == 0) m_chunks.push_back(std::make_unique<Chunk>());
    Chunk& c = *m_chunks.back();
    const std::size_t at = m_size % kChunk;
    c.offsetMs[at] = m_lastOffset;
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const auto& v = values[ch];
        c.value[ch][at] = v ? *v : kMissing;
        Stats& s = m_stats[ch];
        s.current = v;
        // A fault empties the current value but leaves min, max, mean and count as they were.
        if (!v) continue;
        if (s.count == 0 || *v < s.min) s.min = *v;
        if (s.count == 0 || *v > s.max) s.max = *v;
        ++s.count;
        m_sum[ch] += *v;
        s.mean = m_sum[ch] / static_cast<double>(s.count);
    }
    ++m_size;
    // Close every summary block this sample completes.
    for (int k = 0; k < kLevels; ++k) {
        const std::size_t bs = blockSize(k + 1);
        // Each block size is a multiple of the one below, so no larger block can end here either.
        // At 256 samples the sixteenth block of 16 closes first, and the block of 256 then reads
        // it.
        if (m_size % bs != 0) break;
        for (int ch = 0; ch < kChannels; ++ch) {
            // The defaults have min above max, which marks a block without valid samples and
            // changes nothing when merged.
            MinMax mm;
            if (k == 0) {
                for (std::size_t i = m_size - bs; i < m_size; ++i) {
                    const std::int32_t x = valueAt(ch, i);
                    if (x == kMissing) continue;
                    mm.min = std::min(mm.min, x);
                    mm.max = std::max(mm.max, x);
                }
            } else {
                const auto& below =
                    m_levels[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(ch)];
                for (std::size_t b = below.size() - kFanOut; b < below.size(); ++b) {
                    mm.min = std::min(mm.min, below[b].min);
                    mm.max = std::max(mm.max, below[b].max);
                }
            }
            m_levels[static_cast<std::size_t>(k)][static_cast<std::size_t>(ch)].push_back(mm);
        }
    }
}

std::int64_t TrendStore::timeAt(std::size_t i) const {
    return m_start + m_chunks[i / kChunk]->offsetMs[i % kChunk];
}

std::int64_t TrendStore::lastTimeMs() const { return m_size ? timeAt(m_size - 1) : m_start; }

std::int32_t TrendStore::valueAt(int channel, std::size_t i) const {
    return m_chunks[i / kChunk]->value[static_cast<std::size_t>(channel)][i % kChunk];
}

// Index of the first sample at or after timeMs, or m_size when there is none.
std::size_t TrendStore::lowerBound(std::int64_t timeMs) const {
    std::size_t lo = 0, hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (timeAt(mid) < timeMs) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Largest aligned summary block that fits at each step, so the walk is short at any length.
TrendStore::MinMax TrendStore::rangeMinMax(int channel, std::size_t from, std::size_t to) const {
    MinMax mm;
    std::size_t i = from;
    // For 10 to 300 this reads samples 10 to 15 singly, blocks of 16 from 16 up to 288, then
    // samples 288 to 299 singly.
    while (i < to) {
        int k = 0;
        while (k < kLevels && i % blockSize(k + 1) == 0 && i + blockSize(k + 1) <= to) ++k;
        if (k == 0) {
            const std::int32_t x = valueAt(channel, i);
            if (x != kMissing) {
                mm.min = std::min(mm.min, x);
                mm.max = std::max(mm.max, x);
            }
            ++i;
        } else {
            const MinMax& b = m_levels[static_cast<std::size_t>(k - 1)]
                                      [static_cast<std::size_t>(channel)][i / blockSize(k)];
            mm.min = std::min(mm.min, b.min);
            mm.max = std::max(mm.max, b.max);
            i += blockSize(k);
        }
    }
    return mm;
}

std::vector<TrendStore::Column> TrendStore::decimate(int channel, std::int64_t fromMs,
                                                     std::int64_t toMs, int columns) const {
    std::vector<Column> out;
    if (m_size == 0 || columns <= 0 || toMs < fromMs || channel < 0 || channel >= kChannels)
        return out;
    const std::size_t first = lowerBound(fromMs);
    // The search is for the first time not below its argument, so adding 1 keeps samples at toMs
    // itself.
    const std::size_t end = lowerBound(toMs + 1);
    if (first >= end) return out;
    if (end - first <= static_cast<std::size_t>(columns)) {
        for (std::size_t i = first; i < end; ++i)
            if (const std::int32_t x = valueAt(channel, i); x != kMissing)
                out.push_back({timeAt(i), x, x});
        return out;
    }
    out.reserve(static_cast<std::size_t>(columns));
    const std::int64_t span = toMs - fromMs + 1;
    std::size_t i = first;
    for (int c = 0; c < columns && i < end; ++c) {
        // Multiplying before dividing spreads the remainder and ends the last column at toMs + 1:
        // 100 to 199 in four columns gives 125, 150, 175 and 200.
        const std::int64_t colEnd = fromMs + span * (c + 1) / columns;  // exclusive
        std::size_t j = std::max(i, lowerBound(colEnd));
        if (j > end) j = end;
        if (j == i) continue;
        const MinMax mm = rangeMinMax(channel, i, j);
        // Min above max means each sample in the column was missing.
        if (mm.min <= mm.max) out.push_back({timeAt(i), mm.min, mm.max});
        i = j;
    }
    return out;
}

std::size_t TrendStore::memoryBytes() const {
    std::size_t bytes = m_chunks.size() * sizeof(Chunk);
    for (const auto& level : m_levels)
        for (const auto& ch : level) bytes += ch.capacity() * sizeof(MinMax);
    return bytes;
}

}  // namespace tq
