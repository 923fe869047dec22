#pragma once
// What a command prints on stdout, in the three formats, and what is left to say at the end.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/options.h"
#include "device/device.h"
#include "device/fields.h"

namespace tq::cli {

// The first write to stdout that failed, by its errno: a reader that went away (| head) ends the
// run quietly, anything else (a full disk) is an error of its own.
extern int g_stdoutErrno;
bool closedPipe(int err);

// Writes and flushes at once, so rows reach a pipe or file as they are made; false and `err`
// set on the first failure, after which nothing more is written there.
bool put(std::FILE* f, const std::string& text, int& err);
#ifndef _WIN32
__attribute__((format(printf, 1, 2)))
#endif
void outf(const char* fmt, ...);
// Text on stdout; a failure is kept in g_stdoutErrno for Finish.
void out(const std::string& text);
// One JSON text and a newline on stdout.
void outJson(const nlohmann::ordered_json& value);

// Named values in order; each value a JSON value plus its text and CSV forms.
struct Field {
    std::string name;  // text / CSV name ("temp1")
    std::string text;  // text form ("25.3", "fault")
    std::string csv;   // CSV cell ("" for a fault)
};
struct Group {
    std::string key;              // JSON key
    nlohmann::ordered_json json;  // JSON value
    std::vector<Field> fields;
};

// `extra`: members only the JSON form has ("faults", "restart_needed"), after the groups'.
void print(Format f, const std::vector<Group>& groups,
           const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());
// A field's value as JSON: its number, its text, or null for a fault.
nlohmann::ordered_json fieldJson(const FieldValue& v);

// A stdout that could not be written, and with --format json the error as an object on stdout
// too; the exit code.
int finish(int code, Format format);

}  // namespace tq::cli
