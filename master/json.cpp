/*
 * Turns JSON text into a tree of Value nodes, and writes a string back out as a JSON literal.
 * Parsing is recursive descent over one shared cursor: value() looks at the next character and
 * hands over to the routine for that kind, and arrays and objects call value() again for their
 * members. A routine that fails records the reason and the cursor's offset, and the failure then
 * passes up through the callers until Parse returns nullopt. A half-built tree is never returned.
 */
#include "master/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace tq::json {

namespace {

// Bounds the recursion, so deeply nested input gives an error instead of using up the stack. The
// outermost value has depth 0, so 65 nested empty arrays still parse, while a value inside the
// 65th would be at depth 65 and fails.
constexpr int kMaxDepth = 64;

class Parser {
  public:
    Parser(std::string_view s, ParseError& e) : m_s(s), m_err(e) {}

    // The text must hold exactly one value of any type, with nothing but white space around it.
    // Empty text fails with "unexpected end".
    std::optional<Value> document() {
        Value v;
        if (!value(v, 0)) return std::nullopt;
        skipSpace();
        if (m_pos != m_s.size()) return fail("unexpected text after the end");
        return v;
    }

  private:
    // Keeps the first failure and ignores later ones. The offset is the cursor at the time of the
    // call, so a caller that wants to point elsewhere moves m_pos first. The bool routines drop
    // the nullopt through the comma operator and return false.
    std::nullopt_t fail(std::string msg) {
        if (m_err.message.empty()) {
            m_err.offset = m_pos;
            m_err.message = std::move(msg);
        }
        return std::nullopt;
    }
    void skipSpace() {
        while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\t' ||
                                      m_s[m_pos] == '\n' || m_s[m_pos] == '\r'))
            ++m_pos;
    }
    // Moves the cursor only on a match. substr shortens at the end of the text, so a cut-off word
    // such as "tru" simply compares unequal. What follows the word is not looked at here: in
    // "truex" the caller trips over the x.
    bool literal(std::string_view word) {
        if (m_s.substr(m_pos, word.size()) != word) return false;
        m_pos += word.size();
        return true;
    }
    // Expects a freshly made v: null leaves it untouched and false sets just the type, so both
    // rely on the defaults.
    bool value(Value& v, int depth) {
        if (depth > kMaxDepth) return (fail("nested too deeply"), false);
        skipSpace();
        if (m_pos >= m_s.size()) return (fail("unexpected end"), false);
        const char c = m_s[m_pos];
        if (c == '{') return object(v, depth);
        if (c == '[') return array(v, depth);
        if (c == '"') {
            v.type = Value::Type::String;
            return string(v.text);
        }
        if (literal("true")) {
            v.type = Value::Type::Bool;
            v.boolean = true;
            return true;
        }
        if (literal("false")) {
            v.type = Value::Type::Bool;
            return true;
        }
        if (literal("null")) return true;
        if (c == '-' || (c >= '0' && c <= '9')) return number(v);
        return (fail("unexpected character"), false);
    }
    bool digits() {
        const std::size_t start = m_pos;
        while (m_pos < m_s.size() && m_s[m_pos] >= '0' && m_s[m_pos] <= '9') ++m_pos;
        return m_pos > start;
    }
    bool number(Value& v) {
        const std::size_t start = m_pos;
        if (m_s[m_pos] == '-') ++m_pos;
        // A leading zero stands alone: "01" ends here as the number 0, and the caller then rejects
        // the 1.
        if (m_pos < m_s.size() && m_s[m_pos] == '0') ++m_pos;
        else if (!digits()) return (fail("bad number"), false);
        if (m_pos < m_s.size() && m_s[m_pos] == '.') {
            ++m_pos;
            if (!digits()) return (fail("bad number"), false);
        }
        if (m_pos < m_s.size() && (m_s[m_pos] == 'e' || m_s[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_s.size() && (m_s[m_pos] == '+' || m_s[m_pos] == '-')) ++m_pos;
            if (!digits()) return (fail("bad number"), false);
        }
        v.type = Value::Type::Number;
        // The spelling is kept beside the converted value, so 1.50 stays "1.50" in text while
        // number holds 1.5.
        v.text = std::string(m_s.substr(start, m_pos - start));
        // from_chars reads the same grammar whatever the locale: strtod follows LC_NUMERIC, which
        // a Qt window sets from the desktop (a decimal comma turned 0.25 into 0).
        const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(),
                                               v.number, std::chars_format::general);
        if (ec != std::errc{} || end != v.text.data() + v.text.size() || !std::isfinite(v.number)) {
            // Back to the first character, so that the error offset marks the number and not its
            // end.
            m_pos = start;
            return (fail("number out of range"), false);
        }
        return true;
    }
    // Encodes one code point in one to four bytes. U+00E9 takes the second branch: 0xC0 | 3 is C3
    // and 0x80 | 0x29 is A9.
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool hex4(unsigned& cp) {
        // Checked once for all four digits, so the loop can read without testing for the end.
        if (m_pos + 4 > m_s.size()) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_s[m_pos++];
            cp <<= 4;
            if (h >= '0' && h <= '9') cp |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') cp |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') cp |= static_cast<unsigned>(h - 'A' + 10);
            else return false;
        }
        return true;
    }
    // Called with the cursor on the opening quote; on success it stands just past the closing one,
    // and out holds the decoded text.
    bool string(std::string& out) {
        ++m_pos;  // opening quote
        out.clear();
        while (m_pos < m_s.size()) {
            // Unsigned, since with a signed char the bytes of UTF-8 text would be negative and
            // fail the control character test below.
            const auto c = static_cast<unsigned char>(m_s[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) return (fail("control character in a string"), false);
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++m_pos;
                continue;
            }
            // A backslash as the last character leaves the while loop here and is reported as an
            // unterminated string.
            if (++m_pos >= m_s.size()) break;
            const char e = m_s[m_pos++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(e);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return (fail("bad \\u escape"), false);
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        unsigned lo = 0;
                        if (!literal("\\u") || !hex4(lo) || lo < 0xDC00 || lo > 0xDFFF)
                            return (fail("unpaired surrogate"), false);
                        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                        // 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp < 0xE000) {
                        return (fail("unpaired surrogate"), false);
                    }
                    utf8(out, cp);
                    break;
                }
                default:
                    return (fail("bad escape"), false);
            }
        }
        return (fail("unterminated string"), false);
    }
    bool array(Value& v, int depth) {
        v.type = Value::Type::Array;
        ++m_pos;
        skipSpace();
        // The empty array is settled before the loop, so inside it a value is required after each
        // comma and "[1,]" fails.
        if (m_pos < m_s.size() && m_s[m_pos] == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            Value item;
            if (!value(item, depth + 1)) return false;
            v.items.push_back(std::move(item));
            skipSpace();
            if (m_pos < m_s.size() && m_s[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_s.size() && m_s[m_pos] == ']') {
                ++m_pos;
                return true;
            }
            return (fail("expected , or ]"), false);
        }
    }
    bool object(Value& v, int depth) {
        v.type = Value::Type::Object;
        ++m_pos;
        skipSpace();
        if (m_pos < m_s.size() && m_s[m_pos] == '}') {
            ++m_pos;
            return true;
        }
        // A set, not a walk over the keys so far: a profile of many keys took seconds.
        std::unordered_set<std::string> seen;
        for (;;) {
            skipSpace();
            if (m_pos >= m_s.size() || m_s[m_pos] != '"') return (fail("expected a key"), false);
            std::string key;
            const std::size_t keyAt = m_pos;
            if (!string(key)) return false;
            if (!seen.insert(key).second) {
                // Points the error at the opening quote of the repeated key.
                m_pos = keyAt;
                return (fail("duplicate key \"" + key + "\""), false);
            }
            skipSpace();
            if (m_pos >= m_s.size() || m_s[m_pos] != ':') return (fail("expected :"), false);
            ++m_pos;
            Value item;
            if (!value(item, depth + 1)) return false;
            // Key and value are appended together once the value has parsed, so keys[i] belongs to
            // items[i]; find relies on that.
            v.keys.push_back(std::move(key));
            v.items.push_back(std::move(item));
            skipSpace();
            if (m_pos < m_s.size() && m_s[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_s.size() && m_s[m_pos] == '}') {
                ++m_pos;
                return true;
            }
            return (fail("expected , or }"), false);
        }
    }

    // A view, so the text must outlive the parser; the strings put into the tree are copies.
    std::string_view m_s;
    ParseError& m_err;
    std::size_t m_pos = 0;
};

}  // namespace

// Returns nullptr for a missing key, and a non-null pointer for a key whose value is null. The
// pointer goes into items, so it dies with this Value or when items reallocates.
const Value* Value::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

std::optional<Value> Parse(std::string_view text, ParseError& error) {
    // Needed because fail() writes only into an empty message: one left from an earlier call would
    // hide the new error.
    error = ParseError{};
    return Parser(text, error).document();
}

// Escapes what string() would refuse or misread inside quotes; bytes from 0x80 up pass through
// unchanged.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out.push_back(ch);
    }
    return out + "\"";
}

const char* TypeName(Value::Type t) {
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
    // Reached only by a value that is none of the enumerators.
    return "?";
}

}  // namespace tq::json
