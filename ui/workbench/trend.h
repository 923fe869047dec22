#pragma once
// The samples of a long polling run, kept in bounded memory, and the slice of them a chart draws.
// Recent samples are kept as they came; every coarser level keeps the min and max of each channel
// per time bucket (5 s, 20 s, 80 s, ... each four times the last). Every level is a ring of fixed
// capacity, so a week at 1 s costs the same few megabytes as a year, and a slice never holds more
// buckets than asked for, whatever the run's length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tq {

inline constexpr int kTrendChannels = 4;

// Per channel over the whole run: the last value, min, max and mean of the values (in the units
// they came in), and how many samples were faults.
struct TrendStats {
    std::optional<std::int32_t> last;
    bool lastWasFault = false;
    std::optional<std::int32_t> min, max;
    double sum = 0;
    std::int64_t count = 0;
    std::int64_t faults = 0;
    std::optional<double> mean() const {
        if (count == 0) return std::nullopt;
        return sum / static_cast<double>(count);
    }
};

// One drawn bucket: from tMs for widthMs (0 for a single sample); lo/hi unset where every sample
// of the bucket was a fault.
struct TrendBucket {
    std::int64_t tMs = 0;
    std::int64_t widthMs = 0;
    std::array<std::optional<std::int32_t>, kTrendChannels> lo, hi;
};

struct TrendSlice {
    int level = 0;  // 0: samples as they came; n: buckets of bucketWidthMs(n)
    std::vector<TrendBucket> buckets;
};

class TrendStore {
  public:
    static constexpr std::size_t kRawCapacity = 65536;     // 18 h at 1 s, 3.6 h at 0.2 s
    static constexpr std::size_t kBucketCapacity = 16384;  // per level
    static constexpr int kLevels = 7;                      // 5 s ... 5120 s (2.6 years)
    static constexpr std::int64_t kFirstBucketMs = 5000;

    static std::int64_t bucketWidthMs(int level);  // level >= 1

    // A sample at tMs (monotonic milliseconds since the run's start; an earlier time than the
    // last is taken as the last). A value unset is a fault. Values are register words, so they
    // fit 16 bits; anything outside is clamped.
    void add(std::int64_t tMs, const std::array<std::optional<std::int32_t>, kTrendChannels>& v);
    void clear();

    const TrendStats& stats(int channel) const {
        return m_stats[static_cast<std::size_t>(channel)];
    }
    std::int64_t samples() const { return m_samples; }
    std::optional<std::int64_t> firstMs() const;
    std::optional<std::int64_t> lastMs() const;

    // What a chart of [fromMs, toMs] draws with at most maxBuckets buckets: the finest level that
    // still holds the whole span and fits. A slice from the coarsest level is cut to its last
    // maxBuckets buckets.
    TrendSlice slice(std::int64_t fromMs, std::int64_t toMs, std::size_t maxBuckets) const;

    // Bytes the store holds: its rings are allocated whole at the first sample.
    std::size_t memoryBytes() const;

  private:
    static constexpr std::int16_t kNone = INT16_MIN;  // a fault (no register word is this)

    struct Raw {
        std::int64_t tMs;
        std::array<std::int16_t, kTrendChannels> v;
    };
    struct Bucket {
        std::int64_t index;  // tMs / width
        std::array<std::int16_t, kTrendChannels> lo, hi;
    };
    template <typename T>
    struct Ring {
        std::vector<T> items;
        std::size_t head = 0;  // oldest, once full
        std::size_t capacity = 0;
        bool dropped = false;  // something fell off the start
        std::size_t size() const { return items.size(); }
        const T& at(std::size_t i) const { return items[(head + i) % items.size()]; }
        T& back() { return items[(head + items.size() - 1) % items.size()]; }
        void push(const T& t);
    };

    std::int64_t m_lastMs = INT64_MIN;
    std::int64_t m_samples = 0;
    std::optional<std::int64_t> m_firstMs;
    Ring<Raw> m_raw{{}, 0, kRawCapacity, false};
    std::array<Ring<Bucket>, kLevels> m_levels = levels();
    static std::array<Ring<Bucket>, kLevels> levels() {
        std::array<Ring<Bucket>, kLevels> l{};
        for (auto& r : l) r.capacity = kBucketCapacity;
        return l;
    }
    std::array<TrendStats, kTrendChannels> m_stats{};
};

}  // namespace tq
