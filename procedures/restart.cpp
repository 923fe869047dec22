/*
 * Restarts a module and looks for it at the line settings and station it holds. The shorter
 * overload reads those settings from the module and hands them to the longer one, which checks
 * them, sends the restart, moves the port over and polls until the time is up. The client and port
 * are left at the new settings, whether or not the module was found.
 */
#include "procedures/restart.h"

namespace tq {

FindAgain restartAndFind(Tq417Client& client, int findWithinMs) {
    std::uint16_t station = 0;
    ModuleLine held;
    Result r = client.readStation(station);
    if (r.ok()) r = client.readLine(held);
    if (!r.ok()) {
        FindAgain f;
        f.error = "cannot read the settings the module holds: " + r.message();
        f.last = r;
        return f;
    }
    return restartAndFind(client, held, station, findWithinMs);
}

FindAgain restartAndFind(Tq417Client& client, const ModuleLine& held, std::uint16_t station,
                         int findWithinMs) {
    FindAgain f;
    Master& m = client.master();
    // Settings the port or a station address cannot take are turned down before anything is sent,
    // so the module keeps running where it can still be reached.
    const auto pc = pcLine(held);
    if (!pc) {
        f.error = "the module holds line settings no port can be set to (baud code " +
                  std::to_string(held.baudCode) + ", parity code " +
                  std::to_string(held.parityCode) + ", stop code " + std::to_string(held.stopCode) +
                  "); not restarting";
        return f;
    }
    if (station < 1 || station > 247) {
        f.error = "the module holds station " + std::to_string(station) + "; not restarting";
        return f;
    }
    f.line = *pc;
    f.station = station;
    // The module may restart before its reply leaves; only a refusal stops us.
    f.last = client.restart();
    if (f.last.outcome == Outcome::Exception || f.last.outcome == Outcome::LineLost ||
        f.last.outcome == Outcome::Cancelled) {
        f.error = "restart: " + f.last.message();
        return f;
    }
    f.restarted = true;
    std::string err;
    if (!m.line().reconfigure(*pc, err)) {
        // Gone, or refusing the module's settings: either way the port cannot go on.
        f.error = err;
        f.last = Result{};
        f.last.outcome = Outcome::LineLost;
        f.last.detail = err;
        return f;
    }
    // With no retries each ask is one request, so the deadline is checked between requests and not
    // after a whole run of them. The caller's configuration is put back after the loop.
    const MasterConfig saved = m.config();
    MasterConfig once = saved;
    once.retries = 0;
    m.setConfig(once);
    client.setStation(static_cast<std::uint8_t>(station));
    const std::int64_t end = m.line().nowUs() + std::int64_t{findWithinMs} * 1000;
    std::uint16_t got = 0;
    // The deadline is tested after the ask, so even a `findWithinMs` of 0 asks once.
    do {
        f.last = client.readStation(got);
        if (f.last.ok() || f.last.outcome == Outcome::LineLost || m.cancelled()) break;
    } while (m.line().nowUs() < end);
    m.setConfig(saved);
    f.found = f.last.ok();
    if (f.found) f.stationHeld = got;
    if (!f.found)
        f.error = f.last.outcome == Outcome::LineLost
                      ? "after the restart: " + f.last.message()
                      : "no answer at " + describe(*pc) + " station " + std::to_string(station);
    return f;
}

}  // namespace tq
