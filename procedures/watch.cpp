/*
 * Polls the four channels of one field at fixed times, hands each good reading to `onRow` as a row
 * and gathers a summary per channel, and writes such rows as CSV. Times are measured on the line's
 * own clock, and the loop ends on the count, the duration, a cancel or a lost line. Other failures
 * are counted and reported, and polling goes on.
 */
#include "procedures/watch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/numbers.h"
#include "formats/iso_time.h"
#include "procedures/procedure_common.h"

namespace tq {

std::string watchCsvRow(std::chrono::system_clock::time_point t,
                        const std::array<std::optional<std::int64_t>, kChannelCount>& values,
                        int decimals) {
    std::string row = isoTime(t);
    // The comma is written even when the value is missing, so the columns stay in place: 1, none,
    // 3, 4 with no decimals ends the row in ",1,,3,4".
    for (const auto& v : values) {
        row += ',';
        if (v) row += fixedText(*v, decimals);
    }
    return row;
}

std::string watchCsvRow(std::chrono::system_clock::time_point t, const Temperatures& v) {
    std::array<std::optional<std::int64_t>, kChannelCount> values;
    for (std::size_t c = 0; c < values.size(); ++c)
        if (v.value[c] && !v.fault[c]) values[c] = *v.value[c];
    return watchCsvRow(t, values, v.decimals);
}

WatchSummary watch(Tq417Client& client, const WatchPlan& plan,
                   const std::function<void(const WatchRow&)>& onRow,
                   const std::function<void(const Result&)>& onFailure,
                   const std::atomic<bool>* cancel) {
    WatchSummary s;
    Line& line = client.master().line();
    const std::int64_t start = line.nowUs();
    const auto intervalUs = static_cast<std::int64_t>(std::llround(plan.intervalS * 1e6));
    // --duration is wall time from the first poll, however long the polls take.
    const std::int64_t endUs =
        plan.durationS ? start + static_cast<std::int64_t>(std::llround(*plan.durationS * 1e6))
                       : std::numeric_limits<std::int64_t>::max();
    // The field is recognised by its address, so `plan.what` must point at the shared field
    // objects; a copy would be read as `kResistance32`.
    const bool fine = plan.what == &fields::kTemperatureFine;
    const bool temperature = fine || plan.what == &fields::kTemperature;
    s.decimals = temperature ? (fine ? 2 : 1) : 0;
    std::int64_t due = start;
    for (long n = 0;; ++n) {
        if (plan.count && n >= *plan.count) break;
        if (isCancelled(cancel)) break;
        // Polls start on a fixed grid, so a slow reply does not shift every later row.
        if (n > 0) {
            const std::int64_t next = nextPoll(due, line.nowUs(), intervalUs);
            // The grid points strictly between the last poll and the next, within the duration.
            const std::int64_t missedTo = std::min(next, endUs);
            // Rounded up, less one for the next poll itself. With a 1 s interval, a last poll at 0
            // and the next at 3 s, this is 3 - 1 = 2, the points at 1 s and 2 s. If the duration
            // ends at 2 s it is 2 - 1 = 1, since a point on the end is not counted.
            if (intervalUs > 0 && missedTo > due)
                s.skipped += static_cast<long>((missedTo - due + intervalUs - 1) / intervalUs - 1);
            due = next;
            if (due >= endUs || line.nowUs() >= endUs) break;
        }
        // Sleeps at most 20 ms at a time, so a cancel is noticed soon even with a long interval.
        while (line.nowUs() < due && !isCancelled(cancel))
            line.sleepUs(std::min<std::int64_t>(due - line.nowUs(), 20000));
        if (isCancelled(cancel)) break;
        WatchRow row;
        row.decimals = s.decimals;
        const Result r = readDated(row.time, [&] {
            if (temperature) {
                Temperatures t;
                const Result got = client.readTemperatures(fine, t);
                for (std::size_t i = 0; i < row.value.size(); ++i)
                    if (t.value[i]) row.value[i] = *t.value[i];
                return got;
            }
            std::array<std::uint32_t, kChannelCount> v{};
            const Result got = plan.what == &fields::kResistance ? client.readResistances(v)
                                                                 : client.readResistances32(v);
            for (std::size_t i = 0; i < row.value.size(); ++i) row.value[i] = v[i];
            return got;
        });
        // Counts polls, failed ones too, and not the retries inside them. A failed poll also uses
        // up one of `plan.count`.
        ++s.requests;
        if (!r.ok()) {
            ++s.failed;
            s.last = r;
            if (r.outcome == Outcome::Cancelled) break;
            if (onFailure) onFailure(r);
            if (r.outcome == Outcome::LineLost) {
                s.lost = true;
                break;
            }
            continue;
        }
        for (std::size_t i = 0; i < row.value.size(); ++i) {
            // A channel without a value adds no sample, so an average must divide by that
            // channel's own `samples`. The figures stay in the row's units of 10^-decimals.
            if (!row.value[i]) continue;
            ChannelStats& c = s.channels[i];
            const double v = static_cast<double>(*row.value[i]);
            c.min = c.min ? std::min(*c.min, v) : v;
            c.max = c.max ? std::max(*c.max, v) : v;
            c.sum += v;
            ++c.samples;
        }
        if (onRow) onRow(row);
    }
    s.cancelled = isCancelled(cancel);
    return s;
}

}  // namespace tq
