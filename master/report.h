#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "master/accuracy_check.h"
#include "master/apply.h"
#include "master/client.h"
#include "master/csv.h"

namespace tq {

// The report: one header, one row per run. Values as the module holds them (°C for offsets); a
// run that failed before reading back shows what the module confirmed, and one still going (or
// cut off) says "incomplete". The accuracy check's columns come last, empty when none ran.
std::string ReportHeader();
// The parts of a row the record export shares: b1_before,b1_after,...,stop_after and
// check,check1_mean,check1_result,...; a missing side or check gives empty cells.
std::string ReportValuesHeader();
std::string ReportCheckHeader();
std::string ReportValueCells(const ModuleValues* before, const ModuleValues* after);
std::string ReportCheckCells(const CheckResult* check);
std::string ReportRow(std::chrono::system_clock::time_point when, std::string_view port,
                      const ApplyResult& r, std::string_view version);
// Appends the row, writing the header first when the file is new or empty. False with `error`.
bool AppendReport(const std::string& path, const std::string& row, std::string& error);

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
std::set<std::uint16_t> PassedIdsInReport(const std::string& path);

}  // namespace tq
