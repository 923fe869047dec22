/*
 * Stores polling samples of several channels in fixed-size rings and picks the ring a chart reads.
 * Each added sample updates the running statistics, goes into the raw ring, and is folded into the
 * newest bucket of every coarser level, so reading never has to aggregate. A slice tries the raw
 * samples first, then the levels from fine to coarse. Its binary searches rely on each ring being
 * in time order, which adding guarantees by never letting time run backwards.
 */
#include "ui/workbench/trend.h"

#include <algorithm>

namespace tq {

namespace {

// First logical position in the ring whose key is not below k (the ring is in time order).
template <typename R, typename Key>
std::size_t lowerBound(const R& ring, std::int64_t k, Key key) {
    // The answer lies in lo .. hi throughout; when every key is below k the result is size(),
    // which callers use as an exclusive end.
    std::size_t lo = 0, hi = ring.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (key(ring.at(mid)) < k) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

std::optional<std::int32_t> unpack(std::int16_t v, std::int16_t none) {
    if (v == none) return std::nullopt;
    return v;
}

}  // namespace

template <typename T>
void TrendStore::Ring<T>::push(const T& t) {
    if (items.size() < capacity) {
        // The whole ring at once: memory is known from the first sample, and never doubles.
        if (items.capacity() < capacity) items.reserve(capacity);
        items.push_back(t);
        return;
    }
    // The ring is full, so head is the oldest item: it is overwritten and the next oldest becomes
    // head.
    items[head] = t;
    head = (head + 1) % capacity;
    dropped = true;
}

std::int64_t TrendStore::bucketWidthMs(int level) {
    std::int64_t w = kFirstBucketMs;
    for (int i = 1; i < level; ++i) w *= 4;
    return w;
}

void TrendStore::add(std::int64_t tMs,
                     const std::array<std::optional<std::int32_t>, kTrendChannels>& v) {
    // A late time is raised to the last one, as the rings must stay sorted; m_lastMs starts at
    // INT64_MIN, so the first sample passes unchanged.
    tMs = std::max(tMs, m_lastMs);
    m_lastMs = tMs;
    if (!m_firstMs) m_firstMs = tMs;
    ++m_samples;

    Raw raw{tMs, {}};
    for (std::size_t c = 0; c < kTrendChannels; ++c) {
        TrendStats& s = m_stats[c];
        if (!v[c]) {
            raw.v[c] = kNone;
            // s.last keeps the last good value through a fault.
            s.lastWasFault = true;
            ++s.faults;
            continue;
        }
        // The lower bound stops one short of INT16_MIN, which is kNone, so a reading of -40000 is
        // stored as -32767 and not as a fault.
        const std::int32_t x = std::clamp<std::int32_t>(*v[c], INT16_MIN + 1, INT16_MAX);
        raw.v[c] = static_cast<std::int16_t>(x);
        s.last = x;
        s.lastWasFault = false;
        s.min = s.min ? std::min(*s.min, x) : x;
        s.max = s.max ? std::max(*s.max, x) : x;
        s.sum += x;
        ++s.count;
    }
    m_raw.push(raw);

    for (int l = 0; l < kLevels; ++l) {
        Ring<Bucket>& ring = m_levels[static_cast<std::size_t>(l)];
        const std::int64_t index = tMs / bucketWidthMs(l + 1);
        // Time 47000 has index 9 at 5 s and 2 at 20 s. A pause in sampling leaves no empty
        // buckets, so indices may skip.
        if (ring.size() == 0 || ring.back().index != index) {
            ring.push(Bucket{index, raw.v, raw.v});
            continue;
        }
        Bucket& b = ring.back();
        for (std::size_t c = 0; c < kTrendChannels; ++c) {
            const std::int16_t x = raw.v[c];
            if (x == kNone) continue;
            // kNone is the smallest int16, so a plain min would keep it forever; the first real
            // value has to replace it.
            b.lo[c] = b.lo[c] == kNone ? x : std::min(b.lo[c], x);
            b.hi[c] = b.hi[c] == kNone ? x : std::max(b.hi[c], x);
        }
    }
}

void TrendStore::clear() { *this = TrendStore(); }

std::optional<std::int64_t> TrendStore::firstMs() const { return m_firstMs; }

std::optional<std::int64_t> TrendStore::lastMs() const {
    if (!m_firstMs) return std::nullopt;
    return m_lastMs;
}

TrendSlice TrendStore::slice(std::int64_t fromMs, std::int64_t toMs, std::size_t maxBuckets) const {
    TrendSlice out;
    if (m_raw.size() == 0 || toMs < fromMs || maxBuckets == 0) return out;

    // Samples as they came, when the ring still reaches back to the span's start.
    const auto rawKey = [](const Raw& r) { return r.tMs; };
    if (!m_raw.dropped || m_raw.at(0).tMs <= fromMs) {
        const std::size_t a = lowerBound(m_raw, fromMs, rawKey);
        // Searching for toMs + 1 makes toMs itself inclusive.
        const std::size_t b = lowerBound(m_raw, toMs + 1, rawKey);
        if (b - a <= maxBuckets) {
            out.buckets.reserve(b - a);
            for (std::size_t i = a; i < b; ++i) {
                const Raw& r = m_raw.at(i);
                TrendBucket t{r.tMs, 0, {}, {}};
                for (std::size_t c = 0; c < kTrendChannels; ++c)
                    t.lo[c] = t.hi[c] = unpack(r.v[c], kNone);
                out.buckets.push_back(t);
            }
            return out;
        }
    }

    const auto bucketKey = [](const Bucket& b) { return b.index; };
    // With samples each second, an hour from 0 and maxBuckets 500, the 3601 samples and the 721
    // buckets of 5 s are too many; the 181 of 20 s fit.
    for (int l = 0; l < kLevels; ++l) {
        const Ring<Bucket>& ring = m_levels[static_cast<std::size_t>(l)];
        const std::int64_t w = bucketWidthMs(l + 1);
        const bool coarsest = l == kLevels - 1;
        const bool covers = !ring.dropped || ring.at(0).index * w <= fromMs;
        // Division picks the bucket containing fromMs, so the first one may start before it: 12000
        // to 31000 at 5 s gives indices 2 to 6, starting at 10000.
        std::size_t a = lowerBound(ring, fromMs / w, bucketKey);
        const std::size_t b = lowerBound(ring, toMs / w + 1, bucketKey);
        if (!coarsest && (!covers || b - a > maxBuckets)) continue;
        // Reached only at the coarsest level, which is accepted even when it is too long or no
        // longer reaches fromMs; the oldest buckets go.
        if (b - a > maxBuckets) a = b - maxBuckets;
        out.level = l + 1;
        out.buckets.reserve(b - a);
        for (std::size_t i = a; i < b; ++i) {
            const Bucket& k = ring.at(i);
            TrendBucket t{k.index * w, w, {}, {}};
            for (std::size_t c = 0; c < kTrendChannels; ++c) {
                t.lo[c] = unpack(k.lo[c], kNone);
                t.hi[c] = unpack(k.hi[c], kNone);
            }
            out.buckets.push_back(t);
        }
        break;
    }
    return out;
}

std::size_t TrendStore::memoryBytes() const {
    // Capacity is counted, not size, because push reserves a whole ring at its first item.
    std::size_t n = sizeof(*this) + m_raw.items.capacity() * sizeof(Raw);
    for (const auto& l : m_levels) n += l.items.capacity() * sizeof(Bucket);
    return n;
}

}  // namespace tq
