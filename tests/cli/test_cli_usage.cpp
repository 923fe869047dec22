// tq417-cli's usage text: its examples are command lines the parser takes, with a port named as
// the system the program runs on names one.
#include <gmock/gmock.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"

namespace tq::cli {
namespace {

std::vector<std::vector<std::string>> examples() {
    std::istringstream in(UsageText());
    std::vector<std::vector<std::string>> found;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "Examples:") {
            inside = true;
        } else if (inside && line.starts_with("  tq417-cli ")) {
            std::istringstream words(line.substr(12));
            std::vector<std::string> args;
            for (std::string w; words >> w;) args.push_back(w);
            found.push_back(args);
        } else if (inside && line.empty()) {
            break;
        }
    }
    return found;
}

TEST(CliUsage, ExamplesParseAndNameThisSystemsPort) {
#ifdef _WIN32
    const std::string port = "COM3";
#else
    const std::string port = "/dev/ttyUSB0";
#endif
    const auto lines = examples();
    ASSERT_GE(lines.size(), 2u) << UsageText();
    bool named = false;
    for (const auto& args : lines) {
        const auto parsed = ParseOptions(args);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed))
            << args[0] << ": " << std::get<UsageError>(parsed).message;
        named = named || std::get<Options>(parsed).port == port;
    }
    EXPECT_TRUE(named) << UsageText();
}

}  // namespace
}  // namespace tq::cli
