// Profiles of about a megabyte in every shape that could make a reader slow, each refused (or
// taken) for what it holds. The ctest timeout of this program is what catches a slow reader.
#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "procedures/profile.h"

namespace tq {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t kSize = 1000000;

// `head`, then `item(i)` joined by commas while the whole stays under kSize, then `tail`.
std::string repeated(const std::string& head, const std::function<std::string(std::size_t)>& item,
                     const std::string& tail) {
    std::string s = head;
    for (std::size_t i = 0;; ++i) {
        const std::string next = (i ? "," : "") + item(i);
        if (s.size() + next.size() + tail.size() > kSize) break;
        s += next;
    }
    return s + tail;
}

TEST(ProfileSize, AMegabyteProfileInEveryShapeIsReadWhole) {
    const auto key = [](std::size_t i) { return "\"k" + std::to_string(i) + "\":0"; };
    struct Case {
        std::string text;
        std::string says;  // "" when taken
    };
    const Case cases[] = {
        {repeated("{", key, "}"), "unknown key \"k0\""},
        {repeated("{", key, ",\"k0\":1}"), "duplicate key \"k0\""},
        {repeated("{\"line\":{", key, "}}"), "unknown key \"line.k0\""},
        {repeated(
             "{\"b\":[", [](std::size_t) { return "0"; }, "]}"),
         "\"b\" must be an array of four numbers"},
        {repeated(
             "{\"b\":[", [](std::size_t) { return "{}"; }, "]}"),
         "\"b\" must be an array of four numbers"},
        {"{\"line\":{\"parity\":\"" + std::string(kSize - 30, 'e') + "\"}}", "\"line.parity\""},
        {"{\"\\u00e9" + std::string(kSize - 30, 'x') + "\":1}", "unknown key"},
        {std::string(kSize - 20, ' ') + "{\"station\":7}", ""},
        {"{\"station\":7." + std::string(kSize - 20, '0') + "}", ""},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.text.size(), kSize);
        ASSERT_GT(c.text.size(), kSize - 100);
        const auto p = parseProfile(c.text);
        const std::string e =
            std::holds_alternative<std::string>(p) ? std::get<std::string>(p) : std::string();
        if (c.says.empty()) EXPECT_EQ(e, "") << c.text.substr(0, 40);
        else EXPECT_THAT(e.substr(0, 200), HasSubstr(c.says)) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace tq
