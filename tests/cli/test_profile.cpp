// Profiles read into what they ask of a module.
#include <gmock/gmock.h>

#include <clocale>

#include "procedures/profile.h"

namespace tq {
namespace {

TEST(Profile, GoodProfiles) {
    auto p = parseProfile(R"({"b":[3950,3950,3950,4100],"offset":[0.5,-0.5,0,327.67],
                              "station":7,"line":{"baud":19200,"parity":"even","stop":1.5}})");
    ASSERT_TRUE(std::holds_alternative<Profile>(p)) << std::get<std::string>(p);
    const Profile& pr = std::get<Profile>(p);
    EXPECT_EQ((*pr.b)[3], 4100);
    EXPECT_EQ((*pr.offset)[1], -50);
    EXPECT_EQ((*pr.offset)[3], 32767);
    EXPECT_EQ(pr.station, 7);
    EXPECT_EQ(pr.baudCode, 6);
    EXPECT_EQ(pr.parityCode, 2);
    EXPECT_EQ(pr.stopCode, 1);
    EXPECT_FALSE(pr.check);
    const auto c =
        parseProfile(R"({"check": {"samples": 10, "reference": 25.00, "tolerance": 0.2}})");
    ASSERT_TRUE(std::holds_alternative<Profile>(c)) << std::get<std::string>(c);
    const auto& check = std::get<Profile>(c).check;
    ASSERT_TRUE(check);
    EXPECT_EQ(check->reference, 25.0);
    EXPECT_EQ(check->tolerance, 0.2);
    EXPECT_EQ(check->samples, 10);
    EXPECT_TRUE(std::holds_alternative<Profile>(parseProfile("{}")));
    EXPECT_TRUE(std::holds_alternative<Profile>(parseProfile(" {\"line\":{}} \n")));
}

TEST(Profile, NumbersDoNotFollowTheLocale) {
    // A Qt window takes LC_NUMERIC from the desktop; under a decimal comma strtod read 0.25 as 0
    // and 1.5 stop bits as 1, and the batch reported the zeros written as a pass.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const auto p = parseProfile(R"({"offset":[0.25,1.5,-2.75,0.5],"line":{"stop":1.5}})");
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(std::holds_alternative<Profile>(p)) << std::get<std::string>(p);
    EXPECT_EQ(*std::get<Profile>(p).offset, (std::array<std::int16_t, 4>{25, 150, -275, 50}));
    EXPECT_EQ(std::get<Profile>(p).stopCode, 1);
}

}  // namespace
}  // namespace tq
