#pragma once
// The live trend's samples: four channels of whole numbers in the block's units (0.1 or 0.01
// degC) kept compactly in fixed chunks, with min/max summaries at every 16th, 256th ... sample so a
// decimated view costs the same whatever the run's length. No Qt here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace tq {

class TrendStore {
  public:
    static constexpr int kChannels = 4;
    static constexpr std::int32_t kMissing = std::numeric_limits<std::int32_t>::min();
    using Sample = std::array<std::optional<std::int32_t>, kChannels>;

    struct Stats {
        std::optional<std::int32_t> current;  // the latest sample (empty: it was a fault)
        std::int32_t min = 0, max = 0;
        double mean = 0;
        std::size_t count = 0;  // valid samples
    };
    // One column of a decimated view: the time its first sample has, and the range of values.
    struct Column {
        std::int64_t timeMs;
        std::int32_t min, max;
    };

    // timeMs must not go backwards (a sample older than the last one is taken at the last time).
    void append(std::int64_t timeMs, const Sample& values);
    void clear();

    std::size_t size() const { return m_size; }
    std::int64_t firstTimeMs() const { return m_start; }
    std::int64_t lastTimeMs() const;
    const Stats& stats(int channel) const { return m_stats[static_cast<std::size_t>(channel)]; }
    std::int64_t timeAt(std::size_t i) const;
    std::int32_t valueAt(int channel, std::size_t i) const;

    // Channel's values in [fromMs, toMs] reduced to at most `columns` columns of equal time; a
    // column without a valid sample is left out. Cost: about columns x 16 x levels.
    std::vector<Column> decimate(int channel, std::int64_t fromMs, std::int64_t toMs,
                                 int columns) const;

    // Bytes held by the samples and summaries.
    std::size_t memoryBytes() const;

  private:
    static constexpr std::size_t kChunk = 1u << 16;
    static constexpr std::size_t kFanOut = 16;
    static constexpr int kLevels = 5;  // blocks of 16, 256, 4096, 65536, 1048576 samples
    struct Chunk {
        std::array<std::uint32_t, kChunk> offsetMs;
        std::array<std::array<std::int32_t, kChunk>, kChannels> value;
    };
    struct MinMax {
        std::int32_t min = std::numeric_limits<std::int32_t>::max();
        std::int32_t max = std::numeric_limits<std::int32_t>::min();
    };
    static std::size_t blockSize(int level);
    std::size_t lowerBound(std::int64_t timeMs) const;
    MinMax rangeMinMax(int channel, std::size_t from, std::size_t to) const;

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    // m_levels[k][channel]: one entry per complete block of blockSize(k + 1) samples.
    std::array<std::array<std::vector<MinMax>, kChannels>, kLevels> m_levels;
    std::array<Stats, kChannels> m_stats{};
    std::array<double, kChannels> m_sum{};
    std::size_t m_size = 0;
    std::int64_t m_start = 0;
    std::uint32_t m_lastOffset = 0;
};

}  // namespace tq
