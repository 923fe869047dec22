#pragma once
// One run on one module and the record it leaves: begun with who runs it, where and what is
// asked, told the port and what the procedures found, finished into the record the store keeps.
// The command line and the windows build their records through it, so the same failure gives
// the same reason in both.
#include <optional>
#include <string>

#include "records/record.h"

namespace tq {

// Declared only: what uses a run, and its record, need not include the engine.
struct ApplyResult;
struct RescueResult;

// What a record says before anything is sent.
struct RunStart {
    std::string kind;  // apply, batch, write, restart, rescue, check
    std::string bench, operatorName;
    std::optional<std::string> serial;  // from the module's label
    std::string profile;                // JSON: the profile, or what is written; empty for neither
};

class Run {
  public:
    // A new run ID, the time now and this tool's version.
    explicit Run(RunStart start);

    const std::string& id() const { return m_record.run; }
    // A session is open on `port`: from here the module may be changed, so the run is kept.
    void openedPort(std::string port, std::string device);
    bool touched() const { return m_touched; }

    void before(const ModuleValues& v) { m_record.before = v; }
    void after(const ModuleValues& v) { m_record.after = v; }
    // The values an apply found and left, its check, and why it failed.
    void apply(const ApplyResult& a);
    // Why a rescue failed; what the module holds after it is told with after().
    void rescue(const RescueResult& r);
    // One more reason the run failed; each is kept once, in the order they came.
    void fail(const std::string& reason);

    // The record of the run as it ended: a pass keeps no reason.
    Record finish(bool pass) const;

  private:
    Record m_record;
    bool m_touched = false;
};

// Why an apply failed, as it is said and recorded; "" for a pass.
std::string applyFailure(const ApplyResult& a);
// Why a rescue did not bring the module back; "" when it did.
std::string rescueFailure(const RescueResult& r);
// The channels outside the tolerance, with their means: "CH4 23.62 degC (reference 25 +- 0.2
// degC, mean of 10 readings)".
std::string checkFailures(const CheckResult& c);

}  // namespace tq
