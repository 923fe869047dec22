#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "formats/csv.h"
#include "modbus/client.h"
#include "procedures/accuracy_check.h"
#include "procedures/apply.h"
#include "procedures/report_cells.h"

namespace tq {

// The report: one header, one row per run. Values as the module holds them (°C for offsets); a
// run that failed before reading back shows what the module confirmed, and one still going (or
// cut off) says "incomplete". The accuracy check's columns come last, empty when none ran.
std::string reportHeader();
std::string reportRow(std::chrono::system_clock::time_point when, std::string_view port,
                      const ApplyResult& r, std::string_view version);

// One run's row in a report, written as soon as there is something to say and replaced in place
// as the run goes on, so the file shows the module was touched even when the tool is killed.
class ReportEntry {
  public:
    explicit ReportEntry(std::string path) : m_path(std::move(path)) {}
    // Writes the row, or replaces the one this entry wrote. False with `error`.
    bool put(const std::string& row, std::string& error);

  private:
    std::string m_path;
    std::optional<std::uintmax_t> m_at;  // where the row starts, once written
};
// The random IDs of the modules the report shows passed: one that failed may be tried again.
std::set<std::uint16_t> passedIdsInReport(const std::string& path);

}  // namespace tq
