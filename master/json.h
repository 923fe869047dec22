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

// A JSON string literal, quotes included. Control characters (C0, DEL and C1) are escaped, so
// text from a file or a command line can be shown in a message without reaching a terminal as a
// command; a byte that is not UTF-8 becomes U+FFFD.
std::string Quote(std::string_view s);
// The same without the quotes.
std::string Escape(std::string_view s);
const char* TypeName(Value::Type t);

}  // namespace tq::json
