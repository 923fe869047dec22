#pragma once
// A strict JSON reader (RFC 8259: no comments, no trailing commas, no duplicate keys, depth
// limited), on nlohmann-json, into a small tree of our own; the writer of every JSON output, on
// nlohmann-json too; and the escaping of text shown in a message.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tq::json {

struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;               // the string, or a number's source text
    std::vector<Value> items;       // an array's items, or an object's values
    std::vector<std::string> keys;  // an object's keys, in order, beside its values in items
    const Value* find(std::string_view key) const;
};

struct ParseError {
    std::size_t offset = 0;
    std::string message;
};

// nullopt with `error` filled for anything that is not one whole JSON text.
std::optional<Value> parse(std::string_view text, ParseError& error);

// One JSON text on one line, keys in the order they were put: numbers in the same form whatever
// the locale, a byte that is not UTF-8 as U+FFFD, and DEL and the C1 controls escaped as well as
// C0, so output shown on a terminal cannot drive it.
std::string dump(const nlohmann::ordered_json& value);
// A number as the tool writes it: a whole one without a fraction (25, not 25.0), any other in
// the shortest form that reads back the same (25.5); not finite: null.
nlohmann::ordered_json number(double v);
// A fixed-point value: 2550 at two decimals is 25.5, 2500 is 25.
nlohmann::ordered_json scaled(std::int64_t value, int decimals);

// A JSON string literal, quotes included. Control characters (C0, DEL and C1) are escaped, so
// text from a file or a command line can be shown in a message without reaching a terminal as a
// command; a byte that is not UTF-8 becomes U+FFFD.
std::string quote(std::string_view s);
// The same without the quotes.
std::string escape(std::string_view s);
const char* typeName(Value::Type t);

}  // namespace tq::json
