// tq417-sim: the virtual module on a pty (--link), a real serial device (--device) or the
// network (--tcp, --rtu-tcp).
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <variant>

#include "core/diagnostics.h"
#include "core/steady_clock.h"
#include "sim/framer.h"
#include "sim/line.h"
#include "sim/module.h"
#include "sim/net_server.h"
#include "sim/options.h"
#include "sim/wire.h"
#include "tq417_version.h"

namespace {

using namespace tq::sim;

int g_signalPipe[2] = {-1, -1};

void onSignal(int sig) {
    const int saved = errno;
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const auto n = write(g_signalPipe[1], &c, 1);
    errno = saved;
}

bool installSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        if (sigaction(s, &sa, nullptr) != 0) return false;
    signal(SIGPIPE, SIG_IGN);
    return true;
}

// Microseconds on a wrapping 32-bit count, from the same steady clock as the module's
// milliseconds.
std::uint32_t nowUs() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(us.count());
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

bool sameLine(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.twoStopBits == b.twoStopBits;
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

// The pty a link names, when it is one this program could have left: /dev/pts/N (Linux) or
// /dev/ttysNNN (macOS).
bool looksLikePty(const std::string& target) {
    for (const std::string prefix : {"/dev/pts/", "/dev/ttys"}) {
        if (target.rfind(prefix, 0) != 0 || target.size() == prefix.size()) continue;
        return std::all_of(target.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                           target.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

// Puts a symlink to `target` at `path`. Only a link left by a killed run is replaced: one that
// points at a pseudo-terminal nobody serves any more (its node went with its master, or the
// number belongs to a pty made since). A link to a pty in use (another tq417-sim), a user's own
// link and anything else are refused, named.
bool placeLink(const std::string& target, const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr,
                         "tq417-sim: %s exists and is not a symbolic link; not replacing it "
                         "(remove it or choose another --link path)\n",
                         path.c_str());
            return false;
        }
        char buf[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        const std::string old = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
        struct stat ts {};
        if (!looksLikePty(old)) {
            std::fprintf(stderr,
                         "tq417-sim: %s is a symbolic link to %s, not to a pseudo-terminal a "
                         "killed run left; not replacing it (remove it or choose another --link "
                         "path)\n",
                         path.c_str(), old.c_str());
            return false;
        }
        // A pty made after the link is not the one it was made for: that one is gone and its
        // number taken again (ptys are numbered afresh all the time on a busy machine).
        const auto newer = [](const timespec& a, const timespec& b) {
            return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
        };
        // Our own new pty took the number again: nobody else serves it. Its time may equal
        // the link's, ctime being as coarse as a clock tick.
        const bool ours = old == target;
        const bool there = !ours && stat(old.c_str(), &ts) == 0;
#ifdef __APPLE__
        const bool madeSince = newer(ts.st_ctimespec, st.st_ctimespec);
#else
        const bool madeSince = newer(ts.st_ctim, st.st_ctim);
#endif
        if (there && !madeSince) {
            std::fprintf(stderr,
                         "tq417-sim: %s points at %s, a pseudo-terminal still served (by another "
                         "tq417-sim?); not replacing it (stop that one or choose another --link "
                         "path)\n",
                         path.c_str(), old.c_str());
            return false;
        }
    }
    // The temporary name must be new too: whatever holds a name already is left alone.
    std::string temp;
    int made = -1;
    for (int i = 0; i < 100 && made != 0; ++i) {
        temp = path + ".tq417-sim." + std::to_string(getpid()) + "." + std::to_string(i);
        made = symlink(target.c_str(), temp.c_str());
        if (made != 0 && errno != EEXIST) break;
    }
    if (made != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        if (made == 0) unlink(temp.c_str());
        std::fprintf(stderr, "tq417-sim: cannot create link %s -> %s: %s\n", path.c_str(),
                     target.c_str(), std::strerror(e));
        return false;
    }
    return true;
}

void logLine(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

int serve(const Options& opt) {
    tq::SteadyClock clock;
    ModuleConfig config = opt.module;
    std::random_device rd;
    config.randomId = opt.randomId ? *opt.randomId : static_cast<std::uint16_t>(rd());
    config.seed = rd();
    WireOptions wireOptions = opt.wire;
    wireOptions.seed = opt.seed ? *opt.seed : rd();
    wireOptions.delayUs = static_cast<std::uint32_t>(opt.delayMs) * 1000u;

    if (opt.network) {
        NetServe net;
        net.transport = *opt.network;
        net.listen = opt.listen;
        net.seed = wireOptions.seed;
        if (net.transport == tq::net::Transport::ModbusTcp) {
            // TCP does not damage or lose bytes; the gateway's replies are lost or mislabelled.
            net.dropP = wireOptions.dropP;
            net.corruptP = wireOptions.corruptP;
            wireOptions.dropP = wireOptions.corruptP = 0;
        }
        VirtualModule module(clock, config);
        Wire wire(module, wireOptions);
        if (opt.verbose) {
            wire.setLog(logLine);
            if (usesSeed(opt.wire))
                std::fprintf(stderr, "-- seed %u\n", static_cast<unsigned>(wireOptions.seed));
        }
        // The serial side of a gateway or device server keeps the settings it was set up with.
        const LineSettings serialSide = module.active();
        wire.setHears([&](std::string& why) {
            const LineSettings& line = module.active();
            if (sameLine(line, serialSide)) return true;
            char text[160];
            std::snprintf(text, sizeof text,
                          "serial side at %d bit/s %s stop bit%s; module at %d %s: not heard",
                          serialSide.baud, serialSide.twoStopBits ? "2" : "1",
                          serialSide.twoStopBits ? "s" : "", line.baud,
                          line.twoStopBits ? "2" : "1");
            why = text;
            return false;
        });
        return serveNetwork(net, wire, g_signalPipe[0], nowUs,
                            opt.verbose ? std::function<void(const std::string&)>(logLine)
                                        : std::function<void(const std::string&)>());
    }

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
        if (!placeLink(pty.slaveName, opt.linkPath)) {
            close(pty.master);
            close(pty.slave);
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
    Wire wire(module, wireOptions);
    if (opt.verbose) {
        wire.setLog(logLine);
        if (usesSeed(wireOptions))
            std::fprintf(stderr, "-- seed %u\n", static_cast<unsigned>(wireOptions.seed));
    }
    if (ptyMaster >= 0) {
        wire.setHears([&](std::string& why) {
            termios t{};
            if (tcgetattr(ptyMaster, &t) != 0) return true;
            const LineSettings& line = module.active();
            if (lineMatches(t, line)) return true;
            char text[160];
            std::snprintf(text, sizeof text,
                          "port at %d bit/s %s stop bit%s; module at %d %s: not heard",
                          baudOfSpeed(cfgetospeed(&t)), (t.c_cflag & CSTOPB) ? "2" : "1",
                          (t.c_cflag & CSTOPB) ? "s" : "", line.baud, line.twoStopBits ? "2" : "1");
            why = text;
            return false;
        });
    }
    LineSettings lineSet = module.active();  // what the device was last set to
    std::printf("ready %s\n", servedPath.c_str());
    std::fflush(stdout);

    int rc = 0;
    for (;;) {
        const std::uint32_t now = nowUs();
        auto due = wire.untilNext(now);
        // While the paced line is still carrying what was read, the rest waits in the pty, so a
        // tool that writes faster than its baud rate is held back as by a real port.
        const std::uint32_t busy = wire.untilHeard(now);
        if (busy > 0 && (!due || busy < *due)) due = busy;
        const timespec wait{static_cast<time_t>(due ? *due / 1000000u : 0),
                            static_cast<long>(due ? *due % 1000000u * 1000u : 0)};
        pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0},
                         {fd, static_cast<short>(busy > 0 ? 0 : POLLIN), 0}};
        const int n = ppoll(fds, 2, due ? &wait : nullptr, nullptr);
        if (n < 0 && errno != EINTR) {
            std::fprintf(stderr, "tq417-sim: poll: %s\n", std::strerror(errno));
            rc = 1;
            break;
        }
        if (fds[0].revents & POLLIN) {
            char sigs[16];
            bool stop = false;
            ssize_t got = 0;
            while ((got = read(g_signalPipe[0], sigs, sizeof sigs)) > 0)
                for (ssize_t i = 0; i < got; ++i) {
                    if (sigs[i] == SIGUSR1) wire.powerCycle();
                    else stop = true;
                }
            if (stop) break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint8_t buf[256];
            const ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) wire.receive(buf, static_cast<std::size_t>(got), nowUs());
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            std::fprintf(stderr, "tq417-sim: %s hung up\n", servedPath.c_str());
            rc = 1;
            break;
        }
        writeAll(fd, wire.run(nowUs()));

        // On a device the line follows the module's settings, once the reply before the change
        // has left on the old ones.
        if (ptyMaster < 0 && wire.idle() && !sameLine(module.active(), lineSet)) {
            tcdrain(fd);
            lineSet = module.active();
            if (!configureLine(fd, lineSet))
                std::fprintf(stderr, "tq417-sim: cannot set %s to %d bit/s: %s\n",
                             servedPath.c_str(), lineSet.baud, std::strerror(errno));
        }
    }
    close(fd);
    if (pty.slave >= 0) close(pty.slave);
    return rc;
}

}  // namespace

// An escaping exception (out of memory, a library's own) ends with a line, not an abort.
int main(int argc, char** argv) try {
    const auto parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* err = std::get_if<OptionError>(&parsed)) {
        std::fprintf(stderr, "tq417-sim: %s\nTry 'tq417-sim --help'.\n", err->message.c_str());
        return 2;
    }
    const auto& opt = std::get<Options>(parsed);
#ifdef __linux__
    // The module's t3.5 is 1.75 ms at high rates: its waits must not run 50 us over each (the
    // kernel's default slack; the threads started later inherit this).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    if (opt.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("tq417-sim %s\n", TQ417_VERSION);
        return 0;
    }
    if (!installSignals()) {
        std::fprintf(stderr, "tq417-sim: cannot install signal handlers: %s\n",
                     std::strerror(errno));
        return 1;
    }
    return serve(opt);
} catch (...) {
    tq::reportInternalError("tq417-sim", std::current_exception());
    return 1;
}
