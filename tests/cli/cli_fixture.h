#pragma once
// Runs tq417-cli against tq417-sim over ptys: the executable as an engineer runs it.
#include <gtest/gtest.h>
#include <pty.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/sim_process.h"

namespace tq::test {

// The records the runs of this test program append go to a folder of its own, never into the
// user's data folder.
inline const std::filesystem::path& recordsHome() {
    static const TempDir home;
    static const bool set = setenv("XDG_DATA_HOME", home.path().c_str(), 1) == 0;
    (void)set;
    return home.path();
}
inline std::filesystem::path defaultRecords() { return recordsHome() / "tq417" / "records.sqlite"; }

// Every run reads an empty settings folder of the suite's own unless a test names another: the
// tool would otherwise read the settings of the person running the tests.
inline const std::string& ownSettingsDir() {
    static TempDir dir;
    static const bool set = setenv("TQ417_SETTINGS_DIR", dir.path().c_str(), 0) == 0;
    (void)set;
    return dir.path().native();
}

// Both folders are set as the test program starts, so a tool started through a shell (not by
// cliArgv) never reaches the user's own records or settings either.
[[maybe_unused]] inline const bool kOwnFoldersSet = (recordsHome(), ownSettingsDir(), true);

// tq417-cli with `args`, after the suite's own records and settings folders are set.
inline std::vector<std::string> cliArgv(const std::vector<std::string>& args) {
    recordsHome();
    ownSettingsDir();
    ownPortStateDir();
    std::vector<std::string> argv{TQ417_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

inline RunResult cli(const std::vector<std::string>& args,
                     std::chrono::milliseconds deadline = 30s) {
    return runProgram(cliArgv(args), deadline);
}

// Whether tq417-sim offers an option (its --help names it).
inline bool simHas(const std::string& what) {
    static const std::string help = runProgram({TQ417_SIM_PATH, "--help"}).output;
    return help.find(what) != std::string::npos;
}

// A program run in the background, output to a file, ended with `stop` when the test ends.
class BackgroundProgram {
  public:
    explicit BackgroundProgram(std::vector<std::string> argv, int stop = SIGKILL) : m_stop(stop) {
        m_out = (m_dir.path() / "out.txt").string();
        const int fd = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fd, 1);
        posix_spawn_file_actions_adddup2(&fa, fd, 2);
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        posix_spawnp(&m_pid, a[0], &fa, nullptr, a.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fd);
    }
    ~BackgroundProgram() {
        if (m_pid > 0) {
            kill(m_pid, m_stop);
            waitpid(m_pid, nullptr, 0);
        }
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    pid_t pid() const { return m_pid; }
    // Whether it ended within `deadline`.
    bool waitForExit(std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_pid = -1;
            else std::this_thread::sleep_for(5ms);
        }
        return m_pid <= 0;
    }
    // Exit status, or -1 when it did not end in time (then it is ended) or a signal ended it.
    int wait(std::chrono::milliseconds deadline = 30s) {
        if (!waitForExit(deadline)) return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    // Whether what it printed holds `text` within `deadline`; false at once when it ended.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (output().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end || waitForExit(0ms))
                return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    std::string output() const {
        std::ifstream f(m_out);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

  private:
    TempDir m_dir;
    std::string m_out;
    int m_stop;
    pid_t m_pid = -1;
    int m_status = 0;
};

// tq417-cli in the background (rescue, watch until Ctrl-C).
class Background : public BackgroundProgram {
  public:
    explicit Background(const std::vector<std::string>& args) : BackgroundProgram(cliArgv(args)) {}
};

// A bare pty: the test holds the master side and sees every byte the tool sends.
class QuietPty {
  public:
    QuietPty() {
        char name[128];
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        m_name = name;
        termios t{};
        tcgetattr(m_slave, &t);
        cfmakeraw(&t);
        tcsetattr(m_slave, TCSANOW, &t);
        fcntl(m_master, F_SETFL, O_NONBLOCK);
        // The tool run against it must not hold our ends open: closing them is an unplug.
        fcntl(m_master, F_SETFD, FD_CLOEXEC);
        fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    }
    ~QuietPty() { closeMaster(); }
    // The other end goes away, as an unplugged adapter: the tool's side hangs up.
    void closeMaster() {
        if (m_master >= 0) close(m_master);
        if (m_slave >= 0) close(m_slave);
        m_master = m_slave = -1;
    }
    const std::string& path() const { return m_name; }
    int master() const { return m_master; }
    std::size_t bytesSent() {
        std::uint8_t buf[512];
        std::size_t n = 0;
        for (;;) {
            const ssize_t r = read(m_master, buf, sizeof buf);
            if (r <= 0) return n;
            n += static_cast<std::size_t>(r);
        }
    }

  private:
    int m_master = -1, m_slave = -1;
    std::string m_name;
};

// A scripted module on a bare pty: each frame (ended by 5 ms of silence) goes to `answer`, whose
// bytes, if any, go back; then `then` sees the frame (to unplug the pty after it, say). Stops
// with the object.
class PtyPeer {
  public:
    using Answer = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>;
    using Then = std::function<void(const std::vector<std::uint8_t>&)>;
    PtyPeer(QuietPty& pty, Answer answer, Then then = {})
        : m_thread([this, &pty, answer, then] {
              std::vector<std::uint8_t> got;
              while (!m_stop) {
                  pollfd p{pty.master(), POLLIN, 0};
                  if (poll(&p, 1, 5) <= 0) {
                      if (!got.empty()) {
                          const auto reply = answer(got);
                          if (!reply.empty())
                              (void)!write(pty.master(), reply.data(), reply.size());
                          if (then) then(got);
                      }
                      got.clear();
                      continue;
                  }
                  std::uint8_t buf[256];
                  const ssize_t n = read(pty.master(), buf, sizeof buf);
                  if (n > 0) got.insert(got.end(), buf, buf + n);
              }
          }) {}
    ~PtyPeer() {
        m_stop = true;
        m_thread.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace tq::test
