#pragma once
// One run on one module as the record store keeps it: who, where, when, what the module held
// before and after, and whether it passed. Records are appended, never rewritten.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/values.h"
#include "formats/iso_time.h"  // utcTime, the form of a record's time
#include "procedures/check_result.h"

namespace tq {

struct Record {
    std::int64_t seq = 0;  // the store's own order; 0 until stored
    std::string run;       // a UUID made by the bench: one run is one row in every engine
    std::string time;      // UTC, 2026-01-02T03:04:05.678Z
    std::string bench, operatorName, toolVersion;
    std::string kind;  // apply, batch, write, restart, rescue, check
    std::string port, device;
    std::optional<std::string> serial;  // from the module's label
    std::optional<std::uint16_t> id;    // the module's random ID
    std::optional<ModuleValues> before, after;
    std::string profile;  // JSON: the profile, or what was written; empty when neither
    bool pass = false;
    std::string reason;  // why it failed; empty on a pass
    std::optional<CheckResult> check;
    // Why a stored row does not read whole (its other fields are as far as they read); a list
    // shows it as such and goes on.
    std::optional<std::string> unreadable;
};

// A record's result as every form shows it: pass, fail, or unreadable for a row that does not
// read whole; and its reason (why it failed, or why it does not read).
const char* resultWord(const Record& r);
const std::string& resultReason(const Record& r);

// A random (version 4) UUID, lower-case.
std::string newRunId();

// The JSON forms of the parts a row keeps as text; nullopt for text that is not one.
std::string valuesJson(const ModuleValues& v);
std::optional<ModuleValues> parseValuesJson(std::string_view text);
std::string checkJson(const CheckResult& c);
std::optional<CheckResult> parseCheckJson(std::string_view text);

// A whole record as one JSON object (records show, records export --format json).
std::string recordJson(const Record& r);
// The export's CSV: one header, one row per record.
std::string recordCsvHeader();
std::string recordCsvRow(const Record& r);
// A whole export: a JSON array of recordJson objects, or the CSV with its header.
std::string recordsJson(const std::vector<Record>& records);
std::string recordsCsv(const std::vector<Record>& records);

// Who and where when nobody says: the login name and the host name ("" when unknown). `from`
// gets the environment variable the login name came from.
std::string loginName(const char** from = nullptr);
std::string hostName();

}  // namespace tq
