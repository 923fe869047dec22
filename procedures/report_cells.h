#pragma once
// The value and check columns an apply report and a record export share.
#include <string>
#include <vector>

#include "device/values.h"
#include "procedures/check_result.h"

namespace tq {

// The parts of a row the record export shares: b1_before,b1_after,...,stop_after and
// check,check1_mean,check1_result,...; a missing side or check gives empty cells.
std::string reportValuesHeader();
std::string reportCheckHeader();
// One side's twelve value cells, in the header's order.
std::vector<std::string> reportValueColumns(const ModuleValues& v);
std::string reportValueCells(const ModuleValues* before, const ModuleValues* after);
std::string reportCheckCells(const CheckResult* check);

}  // namespace tq
