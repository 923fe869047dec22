#include "formats/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/utf8.h"

namespace tq::json {

namespace {

constexpr int kMaxDepth = 64;

// nlohmann's strict reader, handing each event to us: we build our own Value (keys in their
// order), refuse a key an object already has, and bound the depth.
class Builder : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit Builder(ParseError& e) : m_err(e) {}
    std::optional<Value> result;

    bool null() override { return scalar(Value{}); }
    bool boolean(bool b) override {
        Value v;
        v.type = Value::Type::Bool;
        v.boolean = b;
        return scalar(std::move(v));
    }
    bool number_integer(number_integer_t n) override {
        return number(static_cast<double>(n), std::to_string(n));
    }
    bool number_unsigned(number_unsigned_t n) override {
        return number(static_cast<double>(n), std::to_string(n));
    }
    bool number_float(number_float_t x, const string_t& source) override {
        // 1e400 reads as infinity: out of every range, and not a number JSON can carry.
        if (!std::isfinite(x)) return fail("a number out of range");
        return number(x, source);
    }
    bool string(string_t& s) override {
        Value v;
        v.type = Value::Type::String;
        v.text = std::move(s);
        return scalar(std::move(v));
    }
    bool binary(binary_t&) override { return fail("binary data"); }
    bool start_object(std::size_t) override { return open(Value::Type::Object); }
    bool key(string_t& k) override {
        Open& o = m_stack.back();
        if (!o.seen.insert(k).second) return fail("duplicate key " + quote(k));
        o.value.keys.push_back(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::Type::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        if (m_err.message.empty()) {
            m_err.offset = position > 0 ? position - 1 : 0;
            // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error
            // while parsing value - invalid literal; last read: 'tr'": the part after the place.
            std::string what = ex.what();
            if (const auto at = what.find(": "); at != std::string::npos) what.erase(0, at + 2);
            m_err.message = what;
        }
        return false;
    }

  private:
    struct Open {
        Value value;
        std::unordered_set<std::string> seen;  // a set: a walk over many keys took seconds
    };

    bool fail(std::string msg) {
        if (m_err.message.empty()) m_err.message = std::move(msg);
        return false;
    }
    bool tooDeep() const { return m_stack.size() > static_cast<std::size_t>(kMaxDepth); }
    bool number(double x, std::string source) {
        Value v;
        v.type = Value::Type::Number;
        v.number = x;
        v.text = std::move(source);
        return scalar(std::move(v));
    }
    bool scalar(Value v) {
        if (tooDeep()) return fail("nested too deeply");
        place(std::move(v));
        return true;
    }
    bool open(Value::Type t) {
        if (tooDeep()) return fail("nested too deeply");
        m_stack.push_back({});
        m_stack.back().value.type = t;
        return true;
    }
    bool close() {
        Value v = std::move(m_stack.back().value);
        m_stack.pop_back();
        place(std::move(v));
        return true;
    }
    void place(Value v) {
        if (m_stack.empty()) result = std::move(v);
        else m_stack.back().value.items.push_back(std::move(v));
    }

    ParseError& m_err;
    std::vector<Open> m_stack;
};

}  // namespace

const Value* Value::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

std::optional<Value> parse(std::string_view text, ParseError& error) {
    error = ParseError{};
    Builder b(error);
    // Strict: the whole text is one value, nothing after it.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &b,
                                   nlohmann::json::input_format_t::json, true) ||
        !b.result) {
        if (error.message.empty()) error.message = "not one whole JSON text";
        return std::nullopt;
    }
    return std::move(b.result);
}

std::string escape(std::string_view s) {
    std::string out;
    auto escape = [&](unsigned cp) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", cp);
        out += buf;
    };
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        const std::size_t n = decodeUtf8(s, i, cp);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        // C0, DEL and C1 controls; a C1 control is U+0080..U+009F.
        else if (c < 0x20 || c == 0x7F) escape(c);
        else if (n == 0) escape(0xFFFD);
        else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0)
            escape(static_cast<unsigned char>(s[i + 1]));
        else out.append(s.substr(i, n));
        i += n ? n : 1;
    }
    return out;
}

std::string quote(std::string_view s) { return "\"" + escape(s) + "\""; }

std::string dump(const nlohmann::ordered_json& value) {
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // nlohmann-json leaves DEL and the C1 controls (U+0080..U+009F, C2 80..C2 9F) raw. Its output
    // is UTF-8 and holds them only inside strings, so they are escaped in place.
    std::string out;
    out.reserve(text.size());
    char buf[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
            std::snprintf(buf, sizeof buf, "\\u%04x", next);
            out += buf;
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

nlohmann::ordered_json number(double v) {
    if (!std::isfinite(v)) return nullptr;
    // Whole numbers as integers: nlohmann-json writes a whole double as 25.0.
    if (v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<std::int64_t>(v);
    return v;
}

nlohmann::ordered_json scaled(std::int64_t value, int decimals) {
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    if (value % scale == 0) return value / scale;
    // The quotient of two exact values is the double nearest the decimal, which is written back
    // as that decimal.
    return static_cast<double>(value) / static_cast<double>(scale);
}

const char* typeName(Value::Type t) {
    switch (t) {
        case Value::Type::Null:
            return "null";
        case Value::Type::Bool:
            return "true/false";
        case Value::Type::Number:
            return "a number";
        case Value::Type::String:
            return "a string";
        case Value::Type::Array:
            return "an array";
        case Value::Type::Object:
            return "an object";
    }
    return "?";
}

}  // namespace tq::json
