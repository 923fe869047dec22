/*
 * Pins down the text-to-number and number-to-text helpers of the device layer with tables of
 * inputs and exact results. The parsers return an empty optional for input they refuse, so a test
 * asserts has_value() before it looks at the value. The formatters are compared as whole strings,
 * because a lost sign, zero or digit would show up as a wrong reading.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "device/device.h"
#include "device/numbers.h"

namespace tq {
namespace {

// Spaces around the number are allowed, and so are a missing digit before or after the dot. 1e-400
// is too small for a double and counts as 0 instead of failing, unlike the overflowing 1e999 in
// the next test.
TEST(ParseNumber, AcceptsPlainDecimalsWithBlanksAround) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0", 0},  {"  17 ", 17}, {"-1", -1},         {"+2.5", 2.5}, {".5", 0.5},
        {"3.", 3}, {"1e3", 1000}, {"-1.5E-1", -0.15}, {"1e-400", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = parseNumber(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_DOUBLE_EQ(*v, c.value);
    }
}

// A space inside the number, a leading tab and a full-width digit fail, as do the hex, inf and nan
// forms that strtod itself would take.
TEST(ParseNumber, RejectsEverythingElse) {
    for (const char* text :
         {"",   "   ", "abc", "inf", "-inf", "nan",   "NaN",   "infinity", "0x10", "1,5", "1 000",
          "1e", "e5",  "+",   "-.",  ".",    "1.2.3", "12abc", "1e999",    "\t5",  "５"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseNumber(text).has_value());
    }
}

TEST(ParseNumber, IgnoresTheUserDecimalSeparator) {
    // A Qt application takes LC_NUMERIC from the environment; a comma locale must not change 2.5.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string saved = old ? old : "C";
    // glibc's name, then the Windows C runtime's.
    bool german = false;
    for (const char* name : {"de_DE.UTF-8", "German_Germany.1252", "de-DE"})
        german = german || std::setlocale(LC_NUMERIC, name) != nullptr;
    if (!german) GTEST_SKIP() << "no German locale installed";
    // Proof that the locale is in force: the plain C function stops at the dot.
    const double plain = std::strtod("2.5", nullptr);
    const auto v = parseNumber("2.5");
    // Restored before the assertions: a failing ASSERT returns at once and would leave the German
    // locale to the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(plain, 2.0);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, 2.5);
}

// The range applies after rounding, so 2147483647.4 passes. The minimum is written as -2147483647
// - 1 because 2147483648 does not fit an int literal.
TEST(ParseRoundedInt32, LimitsAreTheSigned32BitRange) {
    EXPECT_EQ(parseRoundedInt32("2147483647"), 2147483647);
    EXPECT_EQ(parseRoundedInt32("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(parseRoundedInt32("2147483647.4"), 2147483647);
    EXPECT_FALSE(parseRoundedInt32("2147483648").has_value());
    EXPECT_FALSE(parseRoundedInt32("-2147483649").has_value());
    EXPECT_FALSE(parseRoundedInt32("1e10").has_value());
}

// Scaled drops trailing zeros; fixed keeps every decimal, as a reading's resolution has them.
TEST(ScaledText, ExactDecimalsScaledAndFixed) {
    struct Case {
        std::int64_t value;
        int decimals;
        const char* scaled;
        const char* fixed;
    } cases[] = {
        {253, 1, "25.3", "25.3"},
        {250, 1, "25", "25.0"},
        {-5, 1, "-0.5", "-0.5"},
        {7, 2, "0.07", "0.07"},
        {0, 2, "0", "0.00"},
        {0, 1, "0", "0.0"},
        {-2048, 2, "-20.48", "-20.48"},
        {-16143, 1, "-1614.3", "-1614.3"},
        {32767, 2, "327.67", "327.67"},
        {-32768, 2, "-327.68", "-327.68"},
        {2506, 2, "25.06", "25.06"},
        {2490, 2, "24.9", "24.90"},
        {-10, 2, "-0.1", "-0.10"},
        {-50, 2, "-0.5", "-0.50"},
        {100, 2, "1", "1.00"},
        {-2147483647 - 1, 1, "-214748364.8", "-214748364.8"},
        {4294967295, 0, "4294967295", "4294967295"},  // an open channel's 32-bit resistance
        {INT64_MIN, 0, "-9223372036854775808", "-9223372036854775808"},
        {INT64_MIN, 2, "-92233720368547758.08", "-92233720368547758.08"},
        {INT64_MAX, 3, "9223372036854775.807", "9223372036854775.807"},
    };
    // INT64_MIN has no positive counterpart in 64 signed bits, so a formatter that simply negates
    // the value would overflow on those rows.
    for (const auto& c : cases) {
        EXPECT_EQ(scaledText(c.value, c.decimals), c.scaled) << c.value << "/" << c.decimals;
        EXPECT_EQ(fixedText(c.value, c.decimals), c.fixed) << c.value << "/" << c.decimals;
    }
    // 24.875 is exact in binary and so a true tie; half-up and half-to-even both give 24.88.
    for (const auto& [v, text] : std::initializer_list<std::pair<double, const char*>>{
             {24.9, "24.90"}, {25.003, "25.00"}, {24.875, "24.88"}, {0.0, "0.00"}, {-0.2, "-0.20"}})
        EXPECT_EQ(hundredthsText(v), text) << v;
}

// The 0x prefix selects hex, with digits in either case; 65535 is the last value accepted in both
// notations.
TEST(ParseKeySetting, DecimalOrHexWithin16Bits) {
    EXPECT_EQ(parseKeySetting("23130"), 0x5A5A);
    EXPECT_EQ(parseKeySetting(" 0xA5a5 "), 0xA5A5);
    EXPECT_EQ(parseKeySetting("0"), 0);
    EXPECT_EQ(parseKeySetting("65535"), 0xFFFF);
    for (const char* bad : {"", "  ", "65536", "0x10000", "0x", "-1", "12a", "0xG1", "1.5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseKeySetting(bad).has_value());
    }
}

}  // namespace
}  // namespace tq
