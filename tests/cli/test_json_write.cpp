// The JSON the tool writes: escaped so it reads back as what was put and cannot drive a terminal,
// numbers as the text forms print them, whatever the locale.
#include <gmock/gmock.h>

#include <clocale>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "device/numbers.h"
#include "formats/json.h"

namespace tq::json {
namespace {

TEST(JsonWrite, StringsAreEscapedAndReadBackAsPut) {
    struct Case {
        std::string in;
        std::string written;  // between the quotes
        std::string readBack;
    };
    const Case cases[] = {
        {"a\\b", R"(a\\b)", "a\\b"},
        {"say \"hi\"", R"(say \"hi\")", "say \"hi\""},
        {"\x1f|\x01|\n|\t", R"(\u001f|\u0001|\n|\t)", "\x1f|\x01|\n|\t"},
        // DEL and a C1 control (U+009B, a terminal's CSI) are escaped as well.
        {"\x7f[2J", R"(\u007f[2J)", "\x7f[2J"},
        {"\xc2\x9b"
         "1m",
         R"(\u009b1m)",
         "\xc2\x9b"
         "1m"},
        // Text that is UTF-8 stays as it is; C2 A0 (no-break space) is not a control.
        {"温度 \xc2\xa0°C", "温度 \xc2\xa0°C", "温度 \xc2\xa0°C"},
        // A byte that is not UTF-8, and a sequence cut short, become U+FFFD.
        {"a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\xe6\xb8", "\xef\xbf\xbd", "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        const std::string out = dump(nlohmann::ordered_json{{"k", c.in}});
        EXPECT_EQ(out, "{\"k\":\"" + c.written + "\"}") << c.in;
        ParseError e;
        const auto v = parse(out, e);
        ASSERT_TRUE(v) << out << ": " << e.message;
        EXPECT_EQ(v->find("k")->text, c.readBack) << out;
    }
}

TEST(JsonWrite, KeysKeepTheirOrderOnOneLine) {
    const nlohmann::ordered_json v{{"z", 1}, {"a", {{"y", nullptr}, {"b", true}}}, {"m", "x"}};
    EXPECT_EQ(dump(v), R"({"z":1,"a":{"y":null,"b":true},"m":"x"})");
}

TEST(JsonWrite, NumbersAsTheTextFormsPrintThem) {
    const std::pair<nlohmann::ordered_json, const char*> rows[] = {
        {scaled(2550, 2), "25.5"},
        {scaled(2500, 2), "25"},
        {scaled(-5, 2), "-0.05"},
        {scaled(1, 2), "0.01"},
        {scaled(-32768, 2), "-327.68"},
        {scaled(32767, 2), "327.67"},
        {scaled(-2531, 1), "-253.1"},
        {scaled(15, 1), "1.5"},
        {scaled(4294967295, 0), "4294967295"},
        {number(25.0), "25"},
        {number(-0.25), "-0.25"},
        {number(25.003), "25.003"},
        {number(0.1), "0.1"},
        {number(std::nan("")), "null"},
        {number(std::numeric_limits<double>::infinity()), "null"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(dump(value), text);
}

// Every value a register holds, at the scales the module uses, is written as the text form
// writes it: no "25.0", no "25.500000", no 25.499999999999996.
TEST(JsonWrite, EveryRegisterValueMatchesItsTextForm) {
    for (int decimals : {1, 2, 3})
        for (std::int32_t v = -32768; v <= 32767; ++v)
            ASSERT_EQ(dump(scaled(v, decimals)), scaledText(v, decimals)) << v << " " << decimals;
}

TEST(JsonWrite, NumbersDoNotFollowTheLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const std::string out =
        dump(nlohmann::ordered_json{{"t", scaled(2553, 2)}, {"m", number(0.5)}});
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(out, R"({"t":25.53,"m":0.5})");
}

}  // namespace
}  // namespace tq::json
