// A peer nobody here wrote: mbpoll reads what tq417-cli wrote, and tq417-cli reads what mbpoll
// wrote, through the virtual module.
#include <gmock/gmock.h>

#include "cli_fixture.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

bool haveMbpoll() { return runProgram({"sh", "-c", "command -v mbpoll"}).exitCode == 0; }

// mbpoll counts registers from 1 unless -0; -1 polls once; -q quiet header.
std::vector<std::string> mbpoll(const std::string& dev, std::vector<std::string> rest) {
    std::vector<std::string> a{"mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-s", "1",
                               "-a",     "1",  "-0",  "-1", "-q",   "-t", "4",    "-o", "1"};
    a.push_back(dev);
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

TEST(CliMbpoll, EachReadsWhatTheOtherWrote) {
    if (!haveMbpoll()) GTEST_SKIP() << "mbpoll is not installed (scripts/setup-deps.sh test)";
    SimProcess sim(TQ417_SIM_PATH, {});
    auto r = cli({"--port", sim.link(), "write", "b=4100,4200,4300,4400", "offset2=-1.25"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto m = runProgram(mbpoll(sim.link(), {"-r", "600", "-c", "4"}));  // 0x0258
    ASSERT_EQ(m.exitCode, 0) << m.output;
    EXPECT_THAT(m.output, HasSubstr("[600]: \t4100"));
    EXPECT_THAT(m.output, HasSubstr("[603]: \t4400"));
    m = runProgram(mbpoll(sim.link(), {"-r", "501", "-c", "1"}));  // 0x01F5, signed
    EXPECT_THAT(m.output, HasSubstr("[501]: \t65411 (-125)"));

    m = runProgram(mbpoll(sim.link(), {"3000", "3100", "3200", "3300", "-r", "600"}));
    ASSERT_EQ(m.exitCode, 0) << m.output;
    // Holding registers are unsigned to mbpoll: -2.50 degC is the word 65286.
    m = runProgram(mbpoll(sim.link(), {"65286", "-r", "503"}));
    ASSERT_EQ(m.exitCode, 0) << m.output;
    r = cli({"--port", sim.link(), "--format", "json", "read", "b", "offset"});
    EXPECT_THAT(r.output, HasSubstr(R"("b":[3000,3100,3200,3300],"offset":[0,-1.25,0,-2.5])"));
}

}  // namespace
}  // namespace tq::test
