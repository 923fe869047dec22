// watch: samples as CSV rows or JSON Lines, the summary on stderr.
#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/output.h"
#include "cli/run.h"
#include "device/numbers.h"
#include "formats/iso_time.h"
#include "formats/json.h"
#include "procedures/watch.h"

namespace tq::cli {

namespace {

using Taken = std::optional<UsageError>;

// The fields watch takes: "temp, temp-fine, res or res32" with ", " and " or ".
std::string watchedNames(const char* sep, const char* last) {
    // The first name gets no separator, the last one gets its own and those between get the common
    // one. A table with a single field would give just its name.
    std::string out;
    for (std::size_t i = 0; i < kWatchedFields.size(); ++i)
        out += (i == 0                          ? ""
                : i + 1 < kWatchedFields.size() ? sep
                                                : last) +
               std::string(kWatchedFields[i]->name);
    return out;
}

Taken takeWhat(Options& o, const Given& g) {
    // What is stored is the table's own pointer, so the later sampling works from the same field
    // description that was matched by name here.
    const auto f = std::find_if(kWatchedFields.begin(), kWatchedFields.end(),
                                [&](const ModuleField* w) { return w->name == g.value; });
    if (f == kWatchedFields.end()) return g.wrong("must be " + watchedNames(", ", " or "));
    o.watch.what = *f;
    return std::nullopt;
}

Taken takeInterval(Options& o, const Given& g) {
    const auto s = parseSeconds(g.value);
    if (!s || *s > 86400) return g.wrong("must be seconds, 0..86400");
    o.watch.intervalS = *s;
    return std::nullopt;
}

Taken takeCount(Options& o, const Given& g) {
    const auto n = parseCount(g.value, 1, 999999999);
    if (!n) return g.wrong("must be a whole number 1 or more");
    o.watch.count = *n;
    return std::nullopt;
}

Taken takeDuration(Options& o, const Given& g) {
    const auto s = parseSeconds(g.value);
    // Zero is refused here, whereas --interval accepts it.
    if (!s || *s <= 0) return g.wrong("must be seconds, more than 0");
    o.watch.durationS = *s;
    return std::nullopt;
}

Taken takeOutput(Options& o, const Given& g) {
    if (g.value.empty()) return g.wrong("needs a file name");
    o.output = g.value;
    return std::nullopt;
}

constexpr ValuedOption kOptions[] = {{"--what", takeWhat},
                                     {"--interval", takeInterval},
                                     {"--count", takeCount},
                                     {"--duration", takeDuration},
                                     {"--output", takeOutput}};

}  // namespace

std::span<const ValuedOption> watchOptions() { return kOptions; }

std::string watchUsage() {
    // Built from the same table that takeWhat searches, so the usage text and the accepted names
    // stay in step.
    return "  watch [--what " + watchedNames("|", "|") +
           "] [--interval S] [--count N]\n"
           "        [--duration S] [--output FILE]\n";
}

int runWatch(const Invocation& in) {
    const Options& o = in.o;
    Session& s = *in.session;
    std::FILE* out = stdout;
    int fileErrno = 0;
    // Bound once to the error slot of the chosen output, so writing and closing share one
    // variable. The tests at the end can then tell a failed file from a failed stdout.
    int& outErrno = o.output ? fileErrno : g_stdoutErrno;
    if (o.output) {
        errno = 0;
        out = std::fopen(o.output->c_str(), "a");
        if (!out)
            return (fail("cannot open " + *o.output + " for appending: " + std::strerror(errno)),
                    kExitUsage);
        // Where a stream opened for appending first stands is up to the C library. Moving to the
        // end makes the ftell below report the file's size.
        std::fseek(out, 0, SEEK_END);
    }
    // JSON Lines: one object per sample, so a reader can take each as it comes.
    const bool jsonLines = o.format == Format::Json;
    // An empty file gets the header and one with content does not, so several runs can append to
    // one table. The stdout test comes first, which keeps ftell off a pipe.
    if (!jsonLines && (out == stdout || std::ftell(out) == 0))
        put(out, std::string(kWatchCsvHeader) + "\n", outErrno);
    const WatchSummary sum = watch(
        *s.client, o.watch,
        [&](const WatchRow& row) {
            std::string line;
            if (jsonLines) {
                nlohmann::ordered_json sample{{"time", isoTime(row.time)}};
                for (std::size_t i = 0; i < row.value.size(); ++i) {
                    const auto& v = row.value[i];
                    // A channel without a value is written as null, so each sample keeps all its
                    // keys, numbered from ch1.
                    sample["ch" + std::to_string(i + 1)] =
                        v ? json::scaled(*v, row.decimals) : nlohmann::ordered_json(nullptr);
                }
                line = json::dump(sample);
            } else {
                line = watchCsvRow(row.time, row.value, row.decimals);
            }
            // A failed write ends the run through the same flag as Ctrl-C. For that reason the
            // output errors are tested below before sum.cancelled.
            if (!put(out, line + "\n", outErrno)) g_interrupted = true;
        },
        [&](const Result& r) { warn("watch: " + r.message()); }, &g_interrupted);
    // Closing flushes buffered rows, so a full disk may show only here. An earlier error is kept
    // as the first cause, and EIO stands in if errno is zero, since zero would mean success.
    if (out != stdout && std::fclose(out) != 0 && !outErrno) outErrno = errno ? errno : EIO;
    // A reader that stopped reading (| head -3) wanted no more: end quietly.
    if (outErrno && closedPipe(outErrno)) return kExitOk;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& c = sum.channels[i];
        auto t = [&](double v) { return fixedText(std::llround(v), sum.decimals); };
        // A temperature's mean to the hundredth; a resistance's to a tenth of an ohm.
        const int meanDecimals = sum.decimals > 0 ? 2 : 1;
        // The sum is in units of the last decimal, so the mean is rescaled before rounding. With 1
        // decimal, a sum of 703 over 3 samples is 234.33, times 10 is 2343, shown as 23.43.
        // Without samples a dash avoids dividing by zero.
        const std::string mean =
            c.samples ? fixedText(std::llround(c.sum / static_cast<double>(c.samples) *
                                               std::pow(10.0, meanDecimals - sum.decimals)),
                                  meanDecimals)
                      : "-";
        // The failed and skipped counts belong to the whole run and repeat on each channel's line.
        std::fprintf(stderr,
                     "ch%zu: min %s max %s mean %s samples %ld failed requests %ld skipped slots "
                     "%ld\n",
                     i + 1, c.min ? t(*c.min).c_str() : "-", c.max ? t(*c.max).c_str() : "-",
                     mean.c_str(), c.samples, sum.failed, sum.skipped);
    }
    if (sum.skipped > 0)
        warn("watch: " + std::to_string(sum.skipped) +
             " grid slots skipped: a request (its retries included) took longer than the " +
             json::dump(o.watch.intervalS) +
             " s interval; a longer --interval or fewer --retries keeps every slot");
    // A failed stdout is said once, at the end of the run.
    if (fileErrno)
        return (fail("cannot write " + *o.output + ": " + std::strerror(fileErrno)), kExitOutput);
    // Must precede the sum.cancelled test, or the stop that the failed write asked for would be
    // reported as an interrupt.
    if (g_stdoutErrno) return kExitOk;
    if (sum.lost) return (noteError("watch: " + sum.last.message()), kExitPort);
    if (sum.cancelled) return kExitInterrupted;
    // The run fails only if not one request succeeded: 9 failures in 10 still exit with success.
    // Without the first test, a run of no requests would compare 0 with 0 and count as failed.
    if (sum.requests > 0 && sum.failed == sum.requests)
        return (noteError("watch: " + sum.last.message()), exitOf(sum.last));
    return kExitOk;
}

}  // namespace tq::cli
