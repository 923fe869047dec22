#pragma once
// A profile written to a module, the module restarted where its line or station changed, and
// everything read back and compared.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modbus/client.h"
#include "modbus/master.h"
#include "procedures/accuracy_check.h"
#include "procedures/profile.h"

namespace tq {

struct ApplyResult {
    ModuleValues before, after;
    bool haveBefore = false, haveAfter = false;
    bool pass = false;
    bool restarted = false;
    bool lineWritten = false;  // new line settings are stored: they take effect at a restart
    std::vector<std::string> differences;  // what read back differs from the profile
    std::optional<CheckResult> check;      // when the profile asks for one and the read-back ran
    Result failure;                        // the request that failed, if one did
    std::string error;
    // Until the run ends: what the module confirmed so far, by report column (b1..b4,
    // offset1..offset4, station, baud, parity, stop), for a row that shows it was touched.
    bool incomplete = false;
    ModuleValues taken;
    std::array<bool, 12> takenColumns{};
};
// `progress` sees the run before each write and after each one the module confirms, so a report
// can show that the module was touched whenever the tool dies.
ApplyResult apply(Tq417Client& client, const Profile& profile,
                  const std::function<void(const std::string&)>& step,
                  const std::function<void(const ApplyResult&)>& progress = {});

}  // namespace tq
