// The JSON a profile is written in, read through the profile reader whatever parses it: strings
// and their escapes, numbers, control characters, nesting, and duplicate keys.
#include <gmock/gmock.h>

#include <string>

#include "procedures/profile.h"

namespace tq {
namespace {

using ::testing::HasSubstr;

// The reader's verdict on a profile: its error, or "" when it was taken.
std::string errorOf(const std::string& text) {
    const auto p = parseProfile(text);
    return std::holds_alternative<std::string>(p) ? std::get<std::string>(p) : std::string();
}

struct Case {
    std::string text;
    std::string says;  // part of the error; "" when the profile is taken
};

template <typename Cases>
void check(const Cases& cases) {
    for (const auto& c : cases) {
        const std::string e = errorOf(c.text);
        if (c.says.empty()) EXPECT_EQ(e, "") << c.text;
        else EXPECT_THAT(e, HasSubstr(c.says)) << c.text;
    }
}

// An unknown key is named as read, so the error shows what an escape became (a control escaped).
TEST(ProfileJson, EscapesAndSurrogatePairs) {
    const Case cases[] = {
        {R"({"\u00e9":1})", "unknown key \"\xC3\xA9\""},
        {R"({"\u20AC":1})", "unknown key \"\xE2\x82\xAC\""},
        {R"({"\ud83d\ude00":1})", "unknown key \"\xF0\x9F\x98\x80\""},
        {R"({"\uD834\uDD1E":1})", "unknown key \"\xF0\x9D\x84\x9E\""},
        {R"({"\ud800\udc00":1})", "unknown key \"\xF0\x90\x80\x80\""},
        {R"({"\udbff\udfff":1})", "unknown key \"\xF4\x8F\xBF\xBF\""},
        // Shown escaped again, so no control reaches the terminal.
        {R"({"a\"\\\/\b\f\n\r\tz":1})", R"(unknown key "a\"\\/\u0008\u000c\n\r\tz")"},
        {R"({"line":{"parity":"\u0065v\u0065n"}})", ""},
        // A lone or broken half of a pair is no character.
        {R"({"\ud83d":1})", "not JSON"},
        {R"({"\ude00":1})", "not JSON"},
        {R"({"\ud83d\u0041":1})", "not JSON"},
        {R"({"\ud83d\ud83d":1})", "not JSON"},
        {R"({"\ud83dx":1})", "not JSON"},
        {R"({"\u12":1})", "not JSON"},
        {R"({"\u12g4":1})", "not JSON"},
        {R"({"\x41":1})", "not JSON"},
        {R"({"\U0041":1})", "not JSON"},
    };
    check(cases);
}

TEST(ProfileJson, NumbersFollowTheJsonGrammar) {
    const Case cases[] = {
        {R"({"station":7})", ""},           {R"({"station":7.0})", ""},
        {R"({"station":7e0})", ""},         {R"({"station":0.7E+1})", ""},
        {R"({"station":70e-1})", ""},       {R"({"station":-0})", "whole number 1..247"},
        {R"({"station":1.})", "not JSON"},  {R"({"station":.5})", "not JSON"},
        {R"({"station":07})", "not JSON"},  {R"({"station":+7})", "not JSON"},
        {R"({"station":-})", "not JSON"},   {R"({"station":7e})", "not JSON"},
        {R"({"station":7e+})", "not JSON"}, {R"({"station":1.e1})", "not JSON"},
        {R"({"station":0x7})", "not JSON"}, {R"({"station":Infinity})", "not JSON"},
        {R"({"station":NaN})", "not JSON"}, {R"({"station":1e400})", "not JSON"},
        {R"({"line":{"stop":1.50}})", ""},  {R"({"line":{"stop":15e-1}})", ""},
    };
    check(cases);
}

// Inside a string a control character must be escaped; outside, only the four blanks of JSON
// separate tokens.
TEST(ProfileJson, RawControlCharactersInStringsAreRefused) {
    std::vector<Case> cases;
    for (int c = 0; c < 0x20; ++c)
        cases.push_back(
            {"{\"line\":{\"parity\":\"ev" + std::string(1, static_cast<char>(c)) + "en\"}}",
             "not JSON"});
    // JSON lets DEL stand raw in a string; the message shows it escaped.
    cases.push_back({"{\"a\x7F\":1}", "unknown key \"a\\u007f\""});
    cases.push_back({" \t\r\n{\"station\" \n:\t7}\r\n ", ""});
    cases.push_back({"{\f\"station\":7}", "not JSON"});
    cases.push_back({"{\v\"station\":7}", "not JSON"});
    check(cases);
}

// A value may lie 64 levels below the document, no deeper; deeper is refused as not JSON,
// however deep, and never by running out of stack.
TEST(ProfileJson, NestingLimit) {
    auto arrays = [](std::size_t levels) {  // the innermost, empty, `levels` below
        return "{\"b\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    auto objects = [](int levels) {  // a number `levels` below
        std::string v = "1";
        for (int i = 1; i < levels; ++i) v = "{\"x\":" + v + "}";
        return "{\"line\":" + v + "}";
    };
    EXPECT_THAT(errorOf(arrays(63)), HasSubstr("\"b\" must be an array of four numbers"));
    EXPECT_THAT(errorOf(arrays(64)), HasSubstr("\"b\" must be an array of four numbers"));
    EXPECT_THAT(errorOf(arrays(65)), HasSubstr("not JSON"));
    EXPECT_THAT(errorOf(objects(64)), HasSubstr("unknown key \"line.x\""));
    EXPECT_THAT(errorOf(objects(65)), HasSubstr("not JSON"));
    EXPECT_THAT(errorOf(arrays(100000)), HasSubstr("not JSON"));
    EXPECT_THAT(errorOf(std::string(100000, '[')), HasSubstr("not JSON"));
}

TEST(ProfileJson, DocumentShapeAndDuplicates) {
    const Case cases[] = {
        {"", "not JSON"},
        {"   ", "not JSON"},
        {"{} {}", "not JSON"},
        {"{}x", "not JSON"},
        {"{\"station\":7,}", "not JSON"},
        {"{,}", "not JSON"},
        {"{\"station\" 7}", "not JSON"},
        {"{'station':7}", "not JSON"},
        {"{station:7}", "not JSON"},
        {"{\"station\":7 // seven\n}", "not JSON"},
        {"{\"station\":true}", "\"station\" must be a number, not true/false"},
        {"{\"station\":null}", "\"station\" must be a number, not null"},
        {"{\"station\":nul}", "not JSON"},
        {"{\"b\":[1,2,3,4,]}", "not JSON"},
        {"{\"b\":[1 2 3 4]}", "not JSON"},
        {"{\"station\":\"7", "not JSON"},
        {"[]", "must be a JSON object"},
        {"7", "must be a JSON object"},
        {"{\"station\":1,\"station\":1}", "duplicate key \"station\""},
        {"{\"\\u0073tation\":1,\"station\":2}", "duplicate key \"station\""},
        {"{\"line\":{\"stop\":1,\"stop\":2}}", "duplicate key \"stop\""},
        // The same key in two different objects is no duplicate.
        {"{\"station\":1,\"line\":{\"station\":1}}", "unknown key \"line.station\""},
    };
    check(cases);
}

}  // namespace
}  // namespace tq
