// What a master session leaves on its port for the next one: read back as written, forgotten when
// it comes from before the machine started or from long ago, written only when there is
// something to say, and honoured by the next session on the port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "modbus/port_state.h"
#include "modbus/scripted_line.h"
#include "modbus/session.h"

namespace tq {
namespace {

// The states of this test in a folder of its own.
class PortStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_dir = std::filesystem::temp_directory_path() / ("tq417-state-" + std::to_string(stamp));
#ifdef _WIN32
        _putenv_s("TQ417_STATE_DIR", m_dir.string().c_str());
#else
        setenv("TQ417_STATE_DIR", m_dir.c_str(), 1);
#endif
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool empty() const {
        std::error_code ec;
        return !std::filesystem::exists(m_dir, ec) || std::filesystem::is_empty(m_dir, ec);
    }
    std::filesystem::path m_dir;
};

TEST_F(PortStateTest, ReadBackAsWrittenAndForgottenWhenStale) {
    const std::int64_t at = 50'000'000;
    const OwedReply owed{
        {0x01, 0x03, 0x02, 0x58, 0x00, 0x04}, at - 300000, at + 13000, 13000, true, at + 400000};
    ASSERT_TRUE(writePortState("/dev/ttyUSB0", {{owed}, 650000}, at));
    const auto back = readPortState("/dev/ttyUSB0", at + 1000);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->owed.size(), 1u);
    EXPECT_EQ(back->owed[0].request, owed.request);
    EXPECT_EQ(back->owed[0].sentUs, owed.sentUs);
    EXPECT_EQ(back->owed[0].wholeByUs, owed.wholeByUs);
    EXPECT_EQ(back->owed[0].replyUs, owed.replyUs);
    EXPECT_TRUE(back->owed[0].silent);
    EXPECT_EQ(back->owed[0].untilUs, owed.untilUs);
    EXPECT_EQ(back->seenDelayUs, 650000);
    // Names that differ only where a file name cannot carry them are two ports.
    EXPECT_FALSE(readPortState("/dev/ttyUSB_0", at + 1000));
    EXPECT_FALSE(readPortState("/dev/ttyUSB1", at + 1000));
    // A clock behind the file: the machine has started since. Ten minutes on, forgotten.
    EXPECT_FALSE(readPortState("/dev/ttyUSB0", at - 1));
    EXPECT_TRUE(readPortState("/dev/ttyUSB0", at + 599'000'000));
    EXPECT_FALSE(readPortState("/dev/ttyUSB0", at + 600'000'001));
}

#ifndef _WIN32
// The state folder may lie in a shared temp folder: one that others may write, or a link in its
// place, is not used, so no other user plants a state or has a file of ours written through it.
TEST_F(PortStateTest, AFolderOthersMayWriteOrALinkIsNotUsed) {
    const std::int64_t at = 50'000'000;
    const OwedReply owed{{0x01, 0x03, 0x00, 0x28, 0x00, 0x01}, at, at, 1000, true, at + 1000};
    ASSERT_TRUE(writePortState("/dev/ttyS0", {{owed}, 0}, at));
    ASSERT_TRUE(readPortState("/dev/ttyS0", at));

    namespace fs = std::filesystem;
    fs::permissions(m_dir, fs::perms::others_write, fs::perm_options::add);
    EXPECT_FALSE(readPortState("/dev/ttyS0", at)) << "a state others may have written";
    EXPECT_FALSE(writePortState("/dev/ttyS0", {{owed}, 0}, at));
    fs::permissions(m_dir, fs::perms::others_write, fs::perm_options::remove);

    const fs::path target = m_dir.string() + "-target";
    fs::create_directory(target);
    fs::rename(m_dir, target / "moved");
    fs::create_directory_symlink(target / "moved", m_dir);
    EXPECT_FALSE(readPortState("/dev/ttyS0", at)) << "a state behind a link";
    EXPECT_FALSE(writePortState("/dev/ttyS1", {{owed}, 0}, at));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(target / "moved")) ++files;
    EXPECT_EQ(files, 1u) << "nothing written through the link";
    fs::remove(m_dir);
    fs::remove_all(target);
}
#endif

// A module that answers 400 ms after each request.
std::vector<ScriptedLine::Chunk> slowModule(const Bytes& w) {
    const Bytes rq(w.begin(), w.end() - 2);
    Bytes reply{rq[0], 0x03, static_cast<std::uint8_t>(2 * rq[5])};
    for (std::uint8_t i = 0; i < rq[5]; ++i) reply.insert(reply.end(), {0x0F, 0x6E});
    return {{400000, appendCrc(reply)}};
}

TEST_F(PortStateTest, ASessionThatLetGoOwedAReplyMakesTheNextOneWaitForIt) {
    std::atomic<bool> ctrlC{false}, again{false};
    SessionConfig config;
    config.cancel = &ctrlC;
    config.abort = &again;
    auto line = std::make_unique<ScriptedLine>();
    ScriptedLine& first = *line;
    first.responder = slowModule;
    std::int64_t leftAt = 0;
    {
        MasterSession s(std::move(line), config, "/dev/ttyS9");
        s.master().onFrame = [&](FrameDirection d, const Bytes&) {
            if (d == FrameDirection::Sent)
                first.callAt(first.nowUs() + 100000, [&] {
                    ctrlC = true;
                    again = true;
                });
        };
        std::uint16_t id = 0;
        EXPECT_EQ(s.client().readRandomId(id).outcome, Outcome::Cancelled);
        leftAt = first.nowUs();
    }
    const auto left = readPortState("/dev/ttyS9", leftAt);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->owed.size(), 1u);
    EXPECT_GT(left->owed[0].untilUs, leftAt + 300000);

    // The next program on the port, a moment later.
    auto nextLine = std::make_unique<ScriptedLine>();
    ScriptedLine& next = *nextLine;
    next.sleepUs(leftAt - next.nowUs() + 1000);
    next.responder = slowModule;
    MasterSession s(std::move(nextLine), SessionConfig{}, "/dev/ttyS9");
    // No request that could take that reply goes out while it may still come.
    std::uint16_t id = 0;
    s.client().readRandomId(id);
    ASSERT_FALSE(next.writeTimesUs().empty());
    EXPECT_GE(next.writeTimesUs().front(), left->owed[0].untilUs);
}

TEST_F(PortStateTest, AHealthyLineLeavesNothing) {
    auto line = std::make_unique<ScriptedLine>();
    line->responder = [](const Bytes& w) {
        return std::vector<ScriptedLine::Chunk>{{500, appendCrc({w[0], 0x03, 0x02, 0x12, 0x34})}};
    };
    {
        MasterSession s(std::move(line), SessionConfig{}, "/dev/ttyS8");
        std::uint16_t id = 0;
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.client().readRandomId(id).ok());
    }
    EXPECT_TRUE(empty());
}

}  // namespace
}  // namespace tq
