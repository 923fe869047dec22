// The real executable scans with --auto-search: COM1 is a line where nobody answers, COM2 the
// virtual module at 19200 8N1, which answers only at its own rate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sim_process.h"

namespace {

using namespace std::chrono_literals;
using tq::test::SimProcess;
using tq::test::TempDir;

// The tool as a child process whose stdout (the monitor lines) we read line by line.
class ToolProcess {
  public:
    explicit ToolProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        m_errPath = (m_config.path() / "stderr.txt").string();
        const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err, 2);
        std::vector<std::string> argv{TQ417_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        // Its own settings store and no display, whatever the environment of the test run.
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen",
                                     "TQ417_SETTINGS_DIR=" + m_config.path().string(),
                                     "HOME=" + m_config.path().string(), "LANG=C.UTF-8"};
        std::vector<char*> cenv;
        for (auto& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        const int rc =
            posix_spawn(&m_pid, argv[0].c_str(), &fa, nullptr, cargs.data(), cenv.data());
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        close(err);
        m_out = out[0];
        if (rc != 0) throw std::runtime_error("cannot start the tool");
    }
    ~ToolProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }

    // Lines read so far, up to and including the first one equal to `line`, or up to the deadline.
    bool readUntil(const std::string& line, std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[512];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) return false;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    if (!m_partial.empty() && m_partial.back() == '\r') m_partial.pop_back();
                    lines.push_back(m_partial);
                    m_partial.clear();
                    if (lines.back() == line) return true;
                } else {
                    m_partial.push_back(buf[i]);
                }
            }
        }
        return false;
    }
    std::string stderrText() const {
        std::ifstream f(m_errPath);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::vector<std::string> lines;

  private:
    TempDir m_config;
    std::string m_errPath;
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_partial;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

TEST(AutoSearch, FindsTheModuleOnCom2At19200) {
    int master = -1, slave = -1;
    char silent[256] = {};
    ASSERT_EQ(openpty(&master, &slave, silent, nullptr, nullptr), 0);  // COM1: nobody answers
    SimProcess sim(TQ417_SIM_PATH, {"--baud", "19200"});

    ToolProcess tool({"--no-splash", "--monitor-stdout", "--auto-search", "--map-port",
                      std::string("COM1=") + silent, "--map-port", "COM2=" + sim.link()});
    const bool done = tool.readUntil("检测完成!", 60s);
    ASSERT_TRUE(done) << joined(tool.lines) << tool.stderrText();

    const auto& lines = tool.lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "完成检测: COM-2, 波特率 = 19200, 通讯正常")
        << joined(lines);
    // Every rate of COM1 went unanswered, and no try before COM2's 19200 was taken for an answer.
    int found = 0;
    for (const auto& l : lines)
        if (l.find("通讯正常") != std::string::npos) ++found;
    EXPECT_EQ(found, 1) << joined(lines);
    EXPECT_NE(joined(lines).find("COM-1, 波特率 = 115200"), std::string::npos) << joined(lines);
    close(master);
    close(slave);
}

// A pty carries no parity, so the module set to even parity on its own pty is found as any other.
TEST(AutoSearch, FindsAModuleSetToEvenParityOnItsPty) {
    SimProcess sim(TQ417_SIM_PATH, {"--parity", "even", "--baud", "4800"});
    ToolProcess tool(
        {"--no-splash", "--monitor-stdout", "--auto-search", "--map-port", "COM1=" + sim.link()});
    ASSERT_TRUE(tool.readUntil("检测完成!", 60s)) << joined(tool.lines) << tool.stderrText();
    ASSERT_GE(tool.lines.size(), 2u);
    EXPECT_EQ(tool.lines[tool.lines.size() - 2], "完成检测: COM-1, 波特率 = 4800, 通讯正常")
        << joined(tool.lines);
}

}  // namespace
