#pragma once
// Runs tq417-sim as a child process on a pty link in a private temp dir, and a minimal serial peer
// that opens the link with chosen line settings. Header-only so other test folders can use it:
//
//   tq::test::SimProcess sim(TQ417_SIM_PATH, {"--station", "3"});
//   tq::test::SerialPeer peer(sim.link(), B9600);
//   peer.send(frame); auto reply = peer.receive(500ms);
//   SimProcess onDevice(TQ417_SIM_PATH, {}, "/dev/pts/7");  // --device instead of --link
//
// Every wait has a deadline; the destructor stops the child (SIGTERM, then SIGKILL) and cleans up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tq::test {

using namespace std::chrono_literals;

class TempDir {
  public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tq417-sim-XXXXXX";
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Output and exit status of a program run to its end (or killed at the deadline).
struct RunResult {
    int exitCode = -1;  // -1 when it did not exit normally
    bool timedOut = false;
    std::string output;  // stdout and stderr together
};

inline RunResult runProgram(const std::vector<std::string>& argv,
                            std::chrono::milliseconds deadline = 20s) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    RunResult r;
    if (err != 0) {
        close(out[0]);
        r.output = "spawn failed";
        return r;
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            kill(pid, SIGKILL);
            r.timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!r.timedOut && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

// What the tools leave on a port for its next session (modbus/port_state.h) stays in a folder of
// this test program's own: pty numbers are reused from test to test.
inline void ownPortStateDir() {
    static const TempDir dir;
    static const bool set = setenv("TQ417_STATE_DIR", dir.path().c_str(), 0) == 0;
    (void)set;
}

// --tcp or --rtu-tcp on a free port of 127.0.0.1.
enum class SimNetwork { Tcp, RtuTcp };

class SimProcess {
  public:
    // With `device` empty it serves a new pty linked at link() (`linkPath`, or one in its own temp
    // dir); otherwise that device (--device).
    SimProcess(const std::string& exe, const std::vector<std::string>& extraArgs,
               const std::string& device = {}, const std::string& linkPath = {}) {
        ownPortStateDir();
        m_link = !device.empty()    ? device
                 : linkPath.empty() ? (m_dir.path() / "ttyTQ417").string()
                                    : linkPath;
        std::vector<std::string> argv{exe, device.empty() ? "--link" : "--device", m_link};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        start(argv, "ready " + m_link, false);
    }
    // On the network: link() is the port name the tool takes ("tcp://127.0.0.1:40123").
    SimProcess(const std::string& exe, SimNetwork network,
               const std::vector<std::string>& extraArgs) {
        ownPortStateDir();
        std::vector<std::string> argv{exe, network == SimNetwork::Tcp ? "--tcp" : "--rtu-tcp",
                                      "127.0.0.1:0"};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        start(argv, network == SimNetwork::Tcp ? "ready tcp://" : "ready rtu+tcp://", true);
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& link() const { return m_link; }
    // The port a network module listens on.
    int port() const { return std::stoi(m_link.substr(m_link.rfind(':') + 1)); }
    pid_t pid() const { return m_pid; }
    const TempDir& dir() const { return m_dir; }

    std::string stderrText() const {
        std::ifstream f(m_errPath);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    // Sends sig and waits for the exit; returns the exit status, or -1 on a kill or no exit in
    // time.
    int signalAndWait(int sig, std::chrono::milliseconds deadline = 5s) {
        if (m_pid <= 0) return m_status;
        kill(m_pid, sig);
        const auto end = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_status;
            }
            std::this_thread::sleep_for(5ms);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_status = -1;
        return m_status;
    }

  private:
    void start(std::vector<std::string> argv, const std::string& ready, bool prefix) {
        m_errPath = (m_dir.path() / "stderr.txt").string();
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const int err = open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err, 2);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        close(err);
        m_out = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
        const auto line = waitForLine(ready, prefix, 10s);
        if (!line) {
            stop();
            throw std::runtime_error("tq417-sim did not get ready; stderr: " + stderrText());
        }
        if (prefix) m_link = line->substr(6);
    }

    // The line that is `line`, or starts with it when `prefix`; nullopt when none comes in time.
    std::optional<std::string> waitForLine(const std::string& line, bool prefix,
                                           std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::string got;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char c;
            const ssize_t n = read(m_out, &c, 1);
            if (n <= 0) return std::nullopt;
            if (c == '\n') {
                if (got == line || (prefix && got.rfind(line, 0) == 0)) return got;
                got.clear();
            } else {
                got.push_back(c);
            }
        }
        return std::nullopt;
    }
    void stop() {
        if (m_pid > 0) signalAndWait(SIGTERM);
        if (m_out >= 0) close(m_out);
        m_out = -1;
    }

    TempDir m_dir;
    std::string m_link;
    std::string m_errPath;
    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = -1;
};

// The tool's end of the line: opens the link raw at a baud rate and stop bits of its choosing.
class SerialPeer {
  public:
    SerialPeer(const std::string& path, speed_t speed, bool twoStopBits = false) {
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) throw std::runtime_error("cannot open " + path);
        setLine(speed, twoStopBits);
    }
    ~SerialPeer() {
        if (m_fd >= 0) close(m_fd);
    }
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    void setLine(speed_t speed, bool twoStopBits) {
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (twoStopBits) t.c_cflag |= CSTOPB;
        else t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
        t.c_cflag |= CLOCAL | CREAD;
        tcsetattr(m_fd, TCSANOW, &t);
        tcflush(m_fd, TCIFLUSH);
    }

    void send(const std::vector<std::uint8_t>& frame) {
        if (write(m_fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            throw std::runtime_error("short write");
    }

    // Everything that arrives until the line has been quiet for `quiet` after the first byte, or
    // nothing when no byte comes within `wait`.
    std::vector<std::uint8_t> receive(std::chrono::milliseconds wait = 3000ms,
                                      std::chrono::milliseconds quiet = 50ms) {
        return readUntil(wait, quiet);
    }

    // Everything that arrives within `span`, however busy the line: receive() waits for a quiet
    // spell that a noisy line (--noise) never has.
    std::vector<std::uint8_t> collect(std::chrono::milliseconds span) {
        return readUntil(span, std::nullopt);
    }

    std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& frame,
                                       std::chrono::milliseconds wait = 3000ms) {
        send(frame);
        return receive(wait);
    }

  private:
    // Reads until `wait` has passed; with `quiet`, each byte moves the end to `quiet` after it.
    std::vector<std::uint8_t> readUntil(std::chrono::milliseconds wait,
                                        std::optional<std::chrono::milliseconds> quiet) {
        std::vector<std::uint8_t> got;
        auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left <= 0ms) return got;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            std::uint8_t buf[256];
            const ssize_t n = read(m_fd, buf, sizeof buf);
            if (n <= 0) continue;
            got.insert(got.end(), buf, buf + n);
            if (quiet) end = std::chrono::steady_clock::now() + *quiet;
        }
    }

    int m_fd = -1;
};

}  // namespace tq::test
