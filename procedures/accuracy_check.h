#pragma once
#include <array>
#include <optional>

#include "modbus/client.h"
#include "modbus/master.h"
#include "procedures/check_result.h"

namespace tq {

// Reads the fine temperatures `plan.samples` times and judges each channel's mean.
Result runCheck(Tq417Client& client, const AccuracyCheck& plan, CheckResult& out);

}  // namespace tq
