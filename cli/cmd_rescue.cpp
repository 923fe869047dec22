// rescue: the comm reset at every setting while the module is power-cycled.
#include "cli/commands.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include <cstdio>

#include "cli/output.h"
#include "cli/run.h"
#include "procedures/rescue.h"

namespace tq::cli {

namespace {

constexpr ValuedOption kOptions[] = {
    {"--within", [](Options& o, const Given& g) -> std::optional<UsageError> {
         const auto n = parseCount(g.value, 1, 3600);
         if (!n) return g.wrong("must be 1..3600 s");
         o.withinS = static_cast<int>(*n);
         return std::nullopt;
     }}};

}  // namespace

std::span<const ValuedOption> rescueOptions() { return kOptions; }

int runRescue(const Invocation& in) {
    const Options& o = in.o;
    Session& s = *in.session;
    std::fprintf(stderr,
                 "tq417-cli: power-cycle the module now. Sending the comm reset at every setting "
                 "(%lld ms a round) for up to %d s; Ctrl-C stops.\n",
                 static_cast<long long>(rescueRoundUs() / 1000), o.withinS);
    // Descriptor 2 is stderr. The round counter redraws itself in place, which suits a terminal
    // but would fill a redirected log.
    const bool tty = isatty(2);
    const RescueResult r = rescue(
        *s.session, o.withinS,
        [&](int round) {
            // With the remainder test, rounds 1, 6, 11 and so on are shown; the carriage return
            // puts each over the one before.
            if (tty && round % 5 == 1) std::fprintf(stderr, "\rround %d ", round);
        },
        [&](const LineConfig& at) {
            // The counter leaves the cursor in mid-line, so the line is ended before the warning
            // is printed.
            if (tty) std::fprintf(stderr, "\n");
            warn("a module answers at " + describe(at) +
                 " but refused the reset, outside its power-up window: power-cycle it again");
        });
    if (tty) std::fprintf(stderr, "\n");
    // Recorded before the result is judged, so a failed or cancelled run is in the record too.
    if (s.record) s.record->rescue(r);
    // An empty text from rescueFailure means success. When both flags are set, a cancel takes
    // precedence over a lost port for the exit code.
    if (const std::string why = rescueFailure(r); !why.empty()) {
        fail(why);
        return r.cancelled ? kExitInterrupted : r.lost ? kExitPort : kExitNoReply;
    }
    // Behind an adapter's latency, or from a slow module, the confirmation may answer any of
    // several slots: then say so rather than name one.
    std::string was;
    if (r.heardAt) {
        was = "the module was at " + describe(*r.heardAt);
    } else if (!r.heardAtOneOf.empty()) {
        was = "the module was at one of";
        // The first entry follows a space and later ones a comma, so settings A and B read "one of
        // A, B".
        for (std::size_t i = 0; i < r.heardAtOneOf.size(); ++i)
            was += (i ? ", " : " ") + describe(r.heardAtOneOf[i]);
        was += " (its confirmation came late)";
    } else {
        was = "the setting the module was at cannot be told (its confirmation came late)";
    }
    outf("%s; it now answers at 9600 8N1 station 1 on %s\n", was.c_str(), s.port.name.c_str());
    return kExitOk;
}

}  // namespace tq::cli
