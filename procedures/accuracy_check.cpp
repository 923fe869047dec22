#include "procedures/accuracy_check.h"

#include <cmath>
#include <cstdint>

namespace tq {

Result runCheck(Tq417Client& client, const AccuracyCheck& plan, CheckResult& out) {
    out = CheckResult{};
    out.plan = plan;
    std::array<std::int64_t, kChannelCount> sum{};
    Result r;
    for (int n = 0; n < plan.samples; ++n) {
        Temperatures t;
        if (!(r = client.readTemperatures(true, t)).ok()) return r;
        for (std::size_t i = 0; i < t.value.size(); ++i)
            if (t.value[i]) {
                sum[i] += *t.value[i];
                ++out.channels[i].samples;
            }
    }
    // In hundredths, as the module counts, so 25.20 against 25.00 +- 0.2 is inside.
    const double reference = std::round(plan.reference * 100.0);
    const double tolerance = std::round(plan.tolerance * 100.0);
    out.pass = true;
    for (std::size_t i = 0; i < out.channels.size(); ++i) {
        ChannelCheck& c = out.channels[i];
        if (c.samples > 0) {
            const double mean = static_cast<double>(sum[i]) / c.samples;
            c.mean = mean / 100.0;
            c.pass = std::abs(mean - reference) <= tolerance + 1e-9;
        }
        out.pass = out.pass && c.pass;
    }
    return r;
}

}  // namespace tq
