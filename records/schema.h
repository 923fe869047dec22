#pragma once
// The schema's steps, one list per engine, and the statements both engines share. Step n takes a
// store from version n-1 to n; a store records the steps it has taken.
#include <string>
#include <vector>

#include "records/store.h"

namespace tq::schema {

enum class Engine { Sqlite, Postgres };

// The statements of each step, in order; steps[0] is version 1.
const std::vector<std::vector<std::string>>& steps(Engine e);

// The version table, created before anything else.
inline constexpr const char* kVersionTable =
    "CREATE TABLE IF NOT EXISTS tq417_schema (version INTEGER NOT NULL)";

// The columns a record is written and read with, in the order of Record's fields.
inline constexpr const char* kColumns =
    "run, time, bench, operator, tool_version, kind, port, device, serial, module_id, "
    "before_values, after_values, profile, result, reason, accuracy";
inline constexpr int kColumnCount = 16;

// Numbered parameters, which both engines take: "$1, $2, ..., $16".
std::string placeholders(int first, int count);

// A query's WHERE and ORDER BY, with its parameters in order.
struct Selection {
    std::string sql;
    std::vector<std::string> params;
};
Selection select(const RecordQuery& q);

// A record's columns as text parameters (nullopt for NULL), and back: a row that does not read
// whole comes back with what does, and `unreadable` says what does not.
std::vector<std::optional<std::string>> toColumns(const Record& r);
Record fromColumns(const std::vector<std::optional<std::string>>& columns, std::int64_t seq);

std::string newerStore(const std::string& where, int version);

}  // namespace tq::schema
