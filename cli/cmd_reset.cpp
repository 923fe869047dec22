// reset: the comm reset, which the module obeys within 2 s of power-up.
#include "cli/commands.h"

#include "cli/output.h"
#include "cli/run.h"

namespace tq::cli {

int runReset(const Invocation& in) {
    const Options& o = in.o;
    Session& s = *in.session;
    const Result r = s.client->commReset();
    if (!r.ok()) {
        const int code = failed("reset", r);
        if (r.outcome == Outcome::Exception || r.outcome == Outcome::Timeout)
            warn("the module obeys the reset only within 2 s of power-up; " + rescueHint(o));
        return code;
    }
    outf("reset confirmed; the module now answers at 9600 8N1 station 1\n");
    return kExitOk;
}

}  // namespace tq::cli
