// tq417-sim: the virtual module on a pty (--link) or a real serial device (--device).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <variant>

#include "core/steady_clock.h"
#include "sim/framer.h"
#include "sim/line.h"
#include "sim/module.h"
#include "sim/options.h"

namespace {

using namespace tq::sim;

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = write(g_signalPipe[1], &c, 1);
    errno = saved;
}

bool installSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        if (sigaction(s, &sa, nullptr) != 0) return false;
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// Waits ms, returning false early when a stop signal came.
bool pause(int ms) {
    pollfd p{g_signalPipe[0], POLLIN, 0};
    return poll(&p, 1, ms) == 0;
}

void writeAll(int fd, const tq::Bytes& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full line (nobody reading) drops the rest, as a wire would; the module never
            // blocks.
            return;
        }
    }
}

const char* parityName(Parity p) {
    return p == Parity::None ? "none" : p == Parity::Odd ? "odd" : "even";
}

// Removes our link on exit, but only while it still points at our pty.
struct LinkGuard {
    std::string path;
    std::string target;
    ~LinkGuard() {
        if (path.empty()) return;
        char buf[256];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target) unlink(path.c_str());
    }
};

int serve(const Options& opt) {
    tq::SteadyClock clock;
    ModuleConfig config = opt.module;
    std::random_device rd;
    config.randomId = opt.randomId ? *opt.randomId : static_cast<std::uint16_t>(rd());
    config.seed = rd();

    int fd = -1;
    int ptyMaster = -1;  // set only for --link: there the line check reads the tool's settings
    LinkGuard guard;
    std::string servedPath;
    Pty pty;
    if (!opt.linkPath.empty()) {
        const auto p = openPty();
        if (!p) {
            std::fprintf(stderr, "tq417-sim: cannot create a pty: %s\n", std::strerror(errno));
            return 1;
        }
        pty = *p;
        if (symlink(pty.slaveName.c_str(), opt.linkPath.c_str()) != 0) {
            std::fprintf(stderr, "tq417-sim: cannot create link %s -> %s: %s\n",
                         opt.linkPath.c_str(), pty.slaveName.c_str(), std::strerror(errno));
            return 1;
        }
        guard.path = opt.linkPath;
        guard.target = pty.slaveName;
        fd = ptyMaster = pty.master;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        servedPath = opt.linkPath;
    } else {
        fd = open(opt.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "tq417-sim: cannot open %s: %s\n", opt.devicePath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        if (!configureLine(fd, settingsOf(config.line))) {
            std::fprintf(stderr, "tq417-sim: cannot set up %s as a serial line: %s\n",
                         opt.devicePath.c_str(), std::strerror(errno));
            close(fd);
            return 1;
        }
        servedPath = opt.devicePath;
    }

    VirtualModule module(clock, config);
    RtuFramer framer(silenceGapMs(module.active().baud));
    std::printf("ready %s\n", servedPath.c_str());
    std::fflush(stdout);

    int rc = 0;
    for (;;) {
        const auto due = framer.msUntilDue(clock.nowMs());
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
        const int n = poll(fds, 2, due ? static_cast<int>(*due) + 1 : -1);
        if (n < 0 && errno != EINTR) {
            std::fprintf(stderr, "tq417-sim: poll: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            std::uint8_t buf[256];
            const ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) framer.feed(buf, static_cast<std::size_t>(got), clock.nowMs());
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            std::fprintf(stderr, "tq417-sim: %s hung up\n", servedPath.c_str());
            rc = 1;
            break;
        }
        auto frame = framer.take(clock.nowMs());
        if (!frame) continue;

        const LineSettings line = module.active();
        if (ptyMaster >= 0) {
            termios t{};
            if (tcgetattr(ptyMaster, &t) == 0 && !lineMatches(t, line)) {
                if (opt.verbose)
                    std::fprintf(
                        stderr,
                        "rx %s (port at %d bit/s %s stop bit%s; module at %d %s: not heard)\n",
                        tq::GetHEXString(*frame).c_str(), baudOfSpeed(cfgetospeed(&t)),
                        (t.c_cflag & CSTOPB) ? "2" : "1", (t.c_cflag & CSTOPB) ? "s" : "",
                        line.baud, line.twoStopBits ? "2" : "1");
                continue;
            }
        }
        const auto reply = module.handleFrame(*frame);
        if (opt.verbose)
            std::fprintf(stderr, "rx %s%s\n", tq::GetHEXString(*frame).c_str(),
                         reply ? "" : " (no reply)");
        if (!reply) continue;
        if (opt.delayMs > 0 && !pause(opt.delayMs)) break;
        writeAll(fd, *reply);
        if (opt.verbose) std::fprintf(stderr, "tx %s\n", tq::GetHEXString(*reply).c_str());

        if (!(module.active() == line)) {
            const LineSettings& now = module.active();
            // The echo must leave on the old settings before the line changes under it.
            tcdrain(fd);
            if (ptyMaster < 0 && !configureLine(fd, now))
                std::fprintf(stderr, "tq417-sim: cannot set %s to %d bit/s: %s\n",
                             servedPath.c_str(), now.baud, std::strerror(errno));
            framer.setGap(silenceGapMs(now.baud));
            if (opt.verbose)
                std::fprintf(stderr, "-- now at %d bit/s, parity %s, %s stop bit%s, station %u\n",
                             now.baud, parityName(now.parity), now.twoStopBits ? "2" : "1",
                             now.twoStopBits ? "s" : "", static_cast<unsigned>(now.station));
        }
    }
    close(fd);
    if (pty.slave >= 0) close(pty.slave);
    return rc;
}

}  // namespace

// An escaping exception (out of memory, a bad option text) ends with a line, not an abort.
int main(int argc, char** argv) try {
    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* err = std::get_if<OptionError>(&parsed)) {
        std::fprintf(stderr, "tq417-sim: %s\nTry 'tq417-sim --help'.\n", err->message.c_str());
        return 2;
    }
    const auto& opt = std::get<Options>(parsed);
    if (opt.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (!installSignals()) {
        std::fprintf(stderr, "tq417-sim: cannot install signal handlers: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return serve(opt);
} catch (const std::exception& e) {
    std::fprintf(stderr, "tq417-sim: %s\n", e.what());
    return 1;
}
