#pragma once
// A strict JSON reader (RFC 8259: no comments, no trailing commas, no duplicate keys, depth
// limited), on nlohmann-json, into a small tree of our own; and the few writing helpers the
// command line needs.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
std::optional<Value> Parse(std::string_view text, ParseError& error);

// A JSON string literal, quotes included.
std::string Quote(std::string_view s);
const char* TypeName(Value::Type t);

}  // namespace tq::json
