// restart: restart the module, then find it at its new settings.
#include "cli/commands.h"

#include "cli/output.h"
#include "cli/run.h"
#include "formats/json.h"
#include "procedures/restart.h"

namespace tq::cli {

int runRestart(const Invocation& in) {
    const Options& o = in.o;
    Session& s = *in.session;
    const FindAgain f = restartAndFind(*s.client);
    if (!f.found) {
        // Tested before the general failure, so Ctrl-C gets its own exit code. In the comma
        // expression fail runs first and only the code is returned.
        if (g_interrupted) return (fail("interrupted", s.record), kExitInterrupted);
        fail("restart: " + f.error, s.record);
        // The rescue hint is given only when the module did restart and then was not found; a
        // restart that failed leaves nothing to search for.
        if (f.restarted) warn(rescueHint(o));
        // A last exchange that ended in a reply names no error of its own, yet the module was not
        // found, so it counts as no reply.
        return f.last.outcome == Outcome::Reply ? kExitNoReply : exitOf(f.last);
    }
    const std::string where = describe(f.line) + " station " + std::to_string(f.station);
    if (o.format == Format::Json)
        outJson({{"port", s.port.name},
                 {"baud", f.line.baud},
                 {"parity", parityName(f.line.parity)},
                 {"stop", f.line.stopBits},
                 {"station", f.station}});
    else if (o.format == Format::Csv)
        outf("port,baud,parity,stop,station\n%s,%d,%s,%d,%d\n", s.port.name.c_str(), f.line.baud,
             parityName(f.line.parity), f.line.stopBits, f.station);
    else outf("restarted; the module answers at %s on %s\n", where.c_str(), s.port.name.c_str());
    return kExitOk;
}

}  // namespace tq::cli
