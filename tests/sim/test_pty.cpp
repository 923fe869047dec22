// tq417-sim as a process, over a real pty, with our own peer and with Debian's mbpoll.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "net/socket.h"
#include "sim/line.h"
#include "sim/module.h"
#include "tests/support/modbus_frames.h"
#include "tests/support/sim_process.h"

namespace tq::sim {
namespace {

using namespace std::chrono_literals;
using test::RunResult;
using test::SerialPeer;
using test::SimProcess;

const std::string kSim = TQ417_SIM_PATH;

using test::read03;
using test::write06;

bool isReadReply(const Bytes& r, std::uint8_t station, std::uint16_t count) {
    return r.size() == 5u + 2u * count && CheckCRC(r, static_cast<int>(r.size())) &&
           r[0] == station && r[1] == 0x03 && r[2] == 2 * count;
}

TEST(SimOverPty, AnswersAReadWithACrcValidReply) {
    SimProcess sim(kSim, {"--id", "300"});
    SerialPeer peer(sim.link(), B9600);
    const Bytes r = peer.exchange(read03(1, 0x0021, 1));
    ASSERT_TRUE(isReadReply(r, 1, 1)) << GetHEXString(r);
    EXPECT_EQ(r[3], 0x01);
    EXPECT_EQ(r[4], 0x2C);
    // The tool's read-alls go to station 00.
    const Bytes all = peer.exchange(read03(0, 0x003C, 8));
    ASSERT_TRUE(isReadReply(all, 0, 8)) << GetHEXString(all);
    EXPECT_EQ(all[11], 0xB0);  // channel 5 is not fitted
}

// Another station after the reply, and a babbling line, through the real process and pty.
TEST(SimOverPty, AStrayStationAndANoisyLine) {
    {
        SimProcess sim(kSim, {"--stray", "2", "--stray-at", "after"});
        SerialPeer peer(sim.link(), B9600);
        const Bytes r = peer.exchange(read03(1, 0x0021, 1));
        ASSERT_EQ(r.size(), 14u) << GetHEXString(r);
        EXPECT_TRUE(isReadReply(Bytes(r.begin(), r.begin() + 7), 1, 1)) << GetHEXString(r);
        EXPECT_TRUE(isReadReply(Bytes(r.begin() + 7, r.end()), 2, 1)) << GetHEXString(r);
    }
    SimProcess sim(kSim, {"--noise", "20"});
    SerialPeer peer(sim.link(), B9600);
    // About 50 bytes a second with no request; bounded, not timed to the byte.
    EXPECT_GE(peer.collect(1000ms).size(), 20u);
    // The module does not hear the noise: a request amid it is still answered whole.
    peer.send(read03(1, 0x0021, 1));
    const Bytes got = peer.collect(500ms);
    bool answered = false;
    for (std::size_t i = 0; i + 7 <= got.size(); ++i)
        answered = answered || isReadReply(Bytes(got.begin() + static_cast<std::ptrdiff_t>(i),
                                                 got.begin() + static_cast<std::ptrdiff_t>(i) + 7),
                                           1, 1);
    EXPECT_TRUE(answered) << GetHEXString(got);
}

// A serial device server carries the other station's frame and the noise like the reply.
TEST(SimOverRtuTcp, CarriesTheStrayFrameAndTheNoise) {
    SimProcess sim(kSim, test::SimNetwork::RtuTcp, {"--stray", "2", "--noise", "50"});
    std::string error;
    net::Socket s = net::Socket::connect("127.0.0.1", sim.port(), 3000, error);
    ASSERT_TRUE(s.valid()) << error;
    const Bytes req = read03(1, 0x0021, 1);
    ASSERT_TRUE(s.sendAll(req.data(), req.size(), 1000, error)) << error;
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < end)
        if (s.waitReadable(20000) > 0) {
            std::uint8_t buf[256];
            const int n = s.receive(buf, sizeof buf);
            ASSERT_GE(n, 0);
            got.insert(got.end(), buf, buf + n);
        }
    const auto has = [&](std::uint8_t station) {
        for (std::size_t i = 0; i + 7 <= got.size(); ++i) {
            const Bytes f(got.begin() + static_cast<std::ptrdiff_t>(i),
                          got.begin() + static_cast<std::ptrdiff_t>(i) + 7);
            if (isReadReply(f, station, 1)) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(1)) << GetHEXString(got);
    EXPECT_TRUE(has(2)) << GetHEXString(got);
    EXPECT_GE(got.size(), 14u + 8u);  // a noise byte every 40 to 60 ms besides
}

TEST(SimOverPty, StaysSilentUnlessBaudRateAndStopBitsMatch) {
    struct Row {
        std::vector<std::string> args;
        speed_t wrongSpeed;
        bool wrongStop;
        speed_t rightSpeed;
        bool rightStop;
    };
    const Row rows[] = {
        {{}, B19200, false, B9600, false},
        {{}, B9600, true, B9600, false},
        {{"--baud", "38400", "--stop", "2"}, B38400, false, B38400, true},
        {{"--baud", "1200"}, B2400, false, B1200, false},
    };
    for (const auto& row : rows) {
        SimProcess sim(kSim, row.args);
        SerialPeer peer(sim.link(), row.wrongSpeed, row.wrongStop);
        EXPECT_TRUE(peer.exchange(read03(1, 0x0021, 1), 300ms).empty());
        // Same port, settings put right: now it hears.
        peer.setLine(row.rightSpeed, row.rightStop);
        EXPECT_TRUE(isReadReply(peer.exchange(read03(1, 0x0021, 1)), 1, 1));
    }
}

TEST(SimOverPty, ARestartMovesTheModuleToTheBaudRateWrittenBefore) {
    SimProcess sim(kSim, {"--verbose"});
    SerialPeer peer(sim.link(), B9600);
    EXPECT_EQ(peer.exchange(write06(1, 0x001F, 6)), write06(1, 0x001F, 6));  // 19200, stored only
    EXPECT_TRUE(isReadReply(peer.exchange(read03(1, 0x0021, 1)), 1, 1));
    const Bytes restart = write06(1, 0x0025, kDefaultRestartKey);
    EXPECT_EQ(peer.exchange(restart), restart);  // echoed at the old rate
    EXPECT_TRUE(peer.exchange(read03(1, 0x0021, 1), 300ms).empty());
    peer.setLine(B19200, false);
    EXPECT_TRUE(isReadReply(peer.exchange(read03(1, 0x0021, 1)), 1, 1));
    // Within 2 s of that restart the communication reset is obeyed and echoed.
    const Bytes reset = write06(1, 0x0109, kDefaultResetKey);
    EXPECT_EQ(peer.exchange(reset), reset);
    peer.setLine(B9600, false);
    EXPECT_TRUE(isReadReply(peer.exchange(read03(1, 0x0021, 1)), 1, 1));
}

TEST(SimOverPty, VerboseLogsEachRequestAndReplyInHex) {
    SimProcess sim(kSim, {"--verbose", "--id", "0x0102"});
    SerialPeer peer(sim.link(), B9600);
    const Bytes r = peer.exchange(read03(1, 0x0021, 1));
    ASSERT_FALSE(r.empty());
    Bytes bad = read03(1, 0x0021, 1);
    bad[6] ^= 0xFF;
    EXPECT_TRUE(peer.exchange(bad, 200ms).empty());
    ASSERT_EQ(sim.signalAndWait(SIGTERM), 0);
    const std::string log = sim.stderrText();
    EXPECT_NE(log.find("rx " + GetHEXString(read03(1, 0x0021, 1)) + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("tx " + GetHEXString(r) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("rx " + GetHEXString(bad) + " (no reply)\n"), std::string::npos) << log;
}

TEST(SimOverPty, OpenChannelAndReplyDelay) {
    SimProcess sim(kSim, {"--open-channel", "3", "--delay", "250"});
    SerialPeer peer(sim.link(), B9600);
    const auto start = std::chrono::steady_clock::now();
    peer.send(read03(1, 0x0028, 4));
    const Bytes r = peer.receive(3s);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    ASSERT_TRUE(isReadReply(r, 1, 4)) << GetHEXString(r);
    EXPECT_EQ(r[7], 0xF8);
    EXPECT_EQ(r[8], 0x00);
    EXPECT_NE(r[3], 0xF8);
}

// On a device the module sets the line to its own settings, and sets it again after a restart.
TEST(SimOverPty, ServesAnExistingDeviceAtItsOwnLineSettings) {
    const auto pty = openPty();
    ASSERT_TRUE(pty);
    const auto lineOf = [&] {
        termios t{};
        tcgetattr(pty->master, &t);
        return std::pair{cfgetospeed(&t), (t.c_cflag & CSTOPB) != 0};
    };
    {
        SimProcess sim(kSim, {"--baud", "19200", "--stop", "2"}, pty->slaveName);
        EXPECT_EQ(lineOf(), std::pair(speed_t{B19200}, true));
        const auto exchange = [&](const Bytes& f) {
            EXPECT_EQ(write(pty->master, f.data(), f.size()), static_cast<ssize_t>(f.size()));
            Bytes got;
            const auto end = std::chrono::steady_clock::now() + 3s;
            while (std::chrono::steady_clock::now() < end) {
                pollfd p{pty->master, POLLIN, 0};
                if (poll(&p, 1, got.empty() ? 50 : 30) <= 0) {
                    if (!got.empty()) break;
                    continue;
                }
                std::uint8_t buf[64];
                const ssize_t n = read(pty->master, buf, sizeof buf);
                if (n > 0) got.insert(got.end(), buf, buf + n);
            }
            return got;
        };
        EXPECT_TRUE(isReadReply(exchange(read03(1, 0x001F, 1)), 1, 1));
        EXPECT_EQ(exchange(write06(1, 0x001F, 7)), write06(1, 0x001F, 7));
        EXPECT_EQ(exchange(write06(1, 0x0008, 0)), write06(1, 0x0008, 0));
        EXPECT_EQ(exchange(write06(1, 0x0025, kDefaultRestartKey)),
                  write06(1, 0x0025, kDefaultRestartKey));
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (lineOf() != std::pair(speed_t{B38400}, false) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(lineOf(), std::pair(speed_t{B38400}, false));
    }
    close(pty->slave);
    close(pty->master);
}

TEST(SimProcessLife, SignalsEndItCleanlyAndRemoveTheLink) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SimProcess sim(kSim, {});
        const std::string link = sim.link();
        ASSERT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(sim.signalAndWait(sig), 0) << strsignal(sig);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
            << strsignal(sig);
    }
}

TEST(SimProcessLife, BadOptionsGiveStatusTwoAndAnExistingPathIsLeftAlone) {
    const RunResult bad = test::runProgram({kSim, "--link", "x", "--baud", "12345"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.output.find("--baud"), std::string::npos) << bad.output;
    EXPECT_EQ(test::runProgram({kSim}).exitCode, 2);
    const RunResult both =
        test::runProgram({kSim, "--link", "x", "--delay", "5", "--jitter", "1-2"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.output.find("--delay and --jitter"), std::string::npos) << both.output;

    const RunResult help = test::runProgram({kSim, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--link PATH", "--pace", "--echo", "--drop P", "--corrupt P", "--seed N", "--latency MS",
          "62", "--b B1,B2,B3,B4", "--offset O1,O2,O3,O4", "SIGUSR1", "--jitter MIN-MAX",
          "--stray STATION", "--stray-at WHEN", "--noise MS"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;

    test::TempDir dir;
    const auto taken = dir.path() / "ttyTaken";
    std::ofstream(taken) << "keep me";
    const RunResult r = test::runProgram({kSim, "--link", taken.string()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    std::ifstream in(taken);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");

    const RunResult missing = test::runProgram({kSim, "--device", (dir.path() / "none").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}

// A link is replaced only when it points at a pseudo-terminal nobody serves (a killed run's);
// a running sim's link, a user's own link and a file are refused, named, and left as they were.
TEST(SimProcessLife, TakesOverOnlyALinkAKilledRunLeft) {
    test::TempDir dir;
    const auto at = dir.path() / "ttyShared";
    {
        SimProcess first(kSim, {}, {}, at.string());
        const auto served = std::filesystem::read_symlink(at);
        const RunResult second = test::runProgram({kSim, "--link", at.string()}, 5s);
        EXPECT_EQ(second.exitCode, 1) << second.output;
        EXPECT_NE(second.output.find(served.string() + ", a pseudo-terminal still served"),
                  std::string::npos)
            << second.output;
        EXPECT_EQ(std::filesystem::read_symlink(at), served) << "the first keeps its link";
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at)));

    const auto own = dir.path() / "notes.txt";
    std::ofstream(own) << "mine";
    std::filesystem::create_symlink(own, at);
    RunResult r = test::runProgram({kSim, "--link", at.string()}, 5s);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("is a symbolic link to " + own.string()), std::string::npos)
        << r.output;
    EXPECT_EQ(std::filesystem::read_symlink(at), own);
    EXPECT_TRUE(std::filesystem::exists(own));

    // What a SIGKILLed run leaves: a link to a pty whose node went with its master.
    std::filesystem::remove(at);
    std::filesystem::create_symlink("/dev/pts/987654", at);
    SimProcess after(kSim, {}, {}, at.string());
    EXPECT_NE(std::filesystem::read_symlink(at), std::filesystem::path("/dev/pts/987654"));
}

// Each read of the reply with the time it came, from the moment of sending.
struct Timed {
    Bytes bytes;
    std::vector<std::chrono::microseconds> at;  // one per byte
};

Timed sendAndTime(const std::string& path, speed_t speed, const Bytes& frame) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIFLUSH);
    Timed r;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    auto end = start + 3s;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        std::uint8_t buf[64];
        const ssize_t n = read(fd, buf, sizeof buf);
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        for (ssize_t i = 0; i < n; ++i) {
            r.bytes.push_back(buf[i]);
            r.at.push_back(at);
        }
        if (n > 0) end = std::chrono::steady_clock::now() + 300ms;
    }
    close(fd);
    return r;
}

// At 1200 bit/s a character takes 8.33 ms: the 8-byte request needs 66.7 ms to arrive, the frame
// gap is 29.2 ms and the 7-byte reply 58.3 ms to leave. Bounds are generous below and far above.
TEST(SimOverPtyPace, ARequestArrivesAndTheReplyLeavesAtTheBaudRate) {
    SimProcess paced(kSim, {"--pace", "--baud", "1200"});
    const Timed r = sendAndTime(paced.link(), B1200, read03(1, 0x0021, 1));
    ASSERT_TRUE(isReadReply(r.bytes, 1, 1)) << GetHEXString(r.bytes);
    EXPECT_GE(r.at.front(), 100ms);  // 66.7 + 29.2 + 8.3
    EXPECT_GE(r.at.back(), 150ms);   // + 6 × 8.3
    // Byte by byte, not in one burst: 50 ms from first to last byte on the line, less when this
    // process is late to read the first one on a loaded machine.
    EXPECT_GE(r.at.back() - r.at.front(), 25ms);
    EXPECT_LT(r.at.back(), 2s);

    // Unpaced, the same reply comes in one piece.
    SimProcess plain(kSim, {"--baud", "1200"});
    const Timed q = sendAndTime(plain.link(), B1200, read03(1, 0x0021, 1));
    ASSERT_TRUE(isReadReply(q.bytes, 1, 1)) << GetHEXString(q.bytes);
    EXPECT_EQ(q.at.front(), q.at.back());
}

// Through a 16 ms latency timer the 21-byte reply (21.9 ms on the wire at 9600) comes in two or
// three bursts, not byte by byte, and never before the wire could carry it: 8.3 ms request, 3.6 ms
// gap, 21.9 ms reply. A loaded machine may read bursts late and together, so only those bounds.
TEST(SimOverPtyPace, ThroughTheLatencyTimerTheReplyComesInBursts) {
    SimProcess sim(kSim, {"--pace", "--latency", "16"});
    for (int i = 0; i < 3; ++i) {
        const Timed r = sendAndTime(sim.link(), B9600, read03(1, 0x0320, 8));
        ASSERT_TRUE(isReadReply(r.bytes, 1, 8)) << GetHEXString(r.bytes);
        std::size_t reads = 1;
        for (std::size_t k = 1; k < r.at.size(); ++k) reads += r.at[k] != r.at[k - 1];
        EXPECT_LE(reads, 3u) << i;
        EXPECT_GE(r.at.back(), 33ms) << i;
        EXPECT_LT(r.at.back(), 2s) << i;
    }
}

TEST(SimOverPtyEcho, TheToolHearsItsRequestBeforeTheReply) {
    SimProcess sim(kSim, {"--echo"});
    SerialPeer peer(sim.link(), B9600);
    const Bytes req = read03(1, 0x0021, 1);
    const Bytes got = peer.exchange(req);
    ASSERT_EQ(got.size(), 15u) << GetHEXString(got);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), req);
    EXPECT_TRUE(isReadReply(Bytes(got.begin() + 8, got.end()), 1, 1));
    // A request to nobody still comes back, and nothing after it.
    EXPECT_EQ(peer.exchange(read03(9, 0x0021, 1)), read03(9, 0x0021, 1));
}

TEST(SimOverPtyFaults, LostAndDamagedRepliesFollowTheSeed) {
    const auto run = [](const std::vector<std::string>& args) {
        SimProcess sim(kSim, args);
        SerialPeer peer(sim.link(), B9600);
        std::string p;
        for (int i = 0; i < 12; ++i) {
            const Bytes r = peer.exchange(read03(1, 0x0021, 1), 250ms);
            p += r.empty() ? '0' : isReadReply(r, 1, 1) ? '1' : '2';
        }
        return p;
    };
    const std::string a = run({"--drop", "0.4", "--corrupt", "0.4", "--seed", "5"});
    EXPECT_EQ(run({"--drop", "0.4", "--corrupt", "0.4", "--seed", "5"}), a);
    EXPECT_NE(a.find('0'), std::string::npos) << a;
    EXPECT_NE(a.find('1'), std::string::npos) << a;
    EXPECT_NE(a.find('2'), std::string::npos) << a;
    EXPECT_EQ(run({"--drop", "1"}).substr(0, 3), "000");

    SimProcess sim(kSim, {"--corrupt", "1"});
    SerialPeer peer(sim.link(), B9600);
    const Bytes r = peer.exchange(read03(1, 0x0028, 4));
    ASSERT_EQ(r.size(), 13u) << GetHEXString(r);
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 3), (Bytes{1, 3, 8}));
    EXPECT_FALSE(CheckCRC(r, 13));
}

// Waits for a line in the module's --verbose log.
bool logShows(const SimProcess& sim, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        if (sim.stderrText().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(SimOverPtyPower, StartingIsAPowerUpAndSigusr1PowerCyclesAtTheStoredSettings) {
    const Bytes reset = write06(1, 0x0109, kDefaultResetKey);
    {
        // Straight after start the reset is obeyed: back to 9600 8N1 from 38400.
        SimProcess sim(kSim, {"--baud", "38400"});
        SerialPeer peer(sim.link(), B38400);
        EXPECT_EQ(peer.exchange(reset), reset);
        peer.setLine(B9600, false);
        EXPECT_TRUE(isReadReply(peer.exchange(read03(1, 0x001F, 1)), 1, 1));
    }
    SimProcess sim(kSim, {"--verbose"});
    SerialPeer peer(sim.link(), B9600);
    EXPECT_EQ(peer.exchange(write06(1, 0x001F, 6)), write06(1, 0x001F, 6));  // 19200, stored
    EXPECT_EQ(peer.exchange(write06(1, 0x0258, 3435)), write06(1, 0x0258, 3435));
    std::this_thread::sleep_for(2100ms);
    EXPECT_EQ(peer.exchange(reset), exceptionReply(1, 0x06, 0x03));  // the window has shut

    kill(sim.pid(), SIGUSR1);
    ASSERT_TRUE(logShows(sim, "-- power cycle: now at 19200 bit/s")) << sim.stderrText();
    EXPECT_TRUE(peer.exchange(read03(1, 0x0021, 1), 300ms).empty());
    peer.setLine(B19200, false);
    const Bytes b = peer.exchange(read03(1, 0x0258, 1));
    ASSERT_TRUE(isReadReply(b, 1, 1)) << GetHEXString(b);
    EXPECT_EQ((b[3] << 8) | b[4], 3435);     // kept through the power cycle
    EXPECT_EQ(peer.exchange(reset), reset);  // and the window is open again
    peer.setLine(B9600, false);
    EXPECT_TRUE(isReadReply(peer.exchange(read03(1, 0x0021, 1)), 1, 1));
}

// A power cycle while a reply waits out --delay loses that reply, not the module.
TEST(SimOverPtyPower, APowerCycleDuringTheTurnaroundLosesOnlyThatReply) {
    SimProcess sim(kSim, {"--delay", "400", "--verbose"});
    SerialPeer peer(sim.link(), B9600);
    peer.send(read03(1, 0x0021, 1));
    ASSERT_TRUE(logShows(sim, "rx " + GetHEXString(read03(1, 0x0021, 1))));
    kill(sim.pid(), SIGUSR1);
    EXPECT_TRUE(peer.receive(800ms).empty());
    EXPECT_TRUE(isReadReply(peer.exchange(read03(1, 0x0021, 1)), 1, 1));
    EXPECT_EQ(sim.signalAndWait(SIGTERM), 0);
}

TEST(SimOverPty, AStationWriteIsAnsweredAtTheNewAddressAtOnce) {
    SimProcess sim(kSim, {});
    SerialPeer peer(sim.link(), B9600);
    EXPECT_EQ(peer.exchange(write06(1, 0x001E, 7)), write06(1, 0x001E, 7));
    EXPECT_TRUE(peer.exchange(read03(1, 0x0021, 1), 300ms).empty());
    EXPECT_TRUE(isReadReply(peer.exchange(read03(7, 0x0021, 1)), 7, 1));
}

TEST(SimProcessLife, ALinkLeftByAKilledRunIsReplaced) {
    test::TempDir dir;
    const std::string link = (dir.path() / "ttyTQ417").string();
    {
        SimProcess killed(kSim, {}, {}, link);
        killed.signalAndWait(SIGKILL);
    }
    ASSERT_TRUE(std::filesystem::is_symlink(link));  // stale, at a pty that is gone
    // Another test's new pty may have taken that number meanwhile, and a served pty is rightly
    // left alone: point the stale link at a number no pty has, as the killed run left it.
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/dev/pts/999999", link);

    SimProcess sim(kSim, {"--id", "77"}, {}, link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
    SerialPeer peer(link, B9600);
    const Bytes r = peer.exchange(read03(1, 0x0021, 1));
    ASSERT_TRUE(isReadReply(r, 1, 1)) << GetHEXString(r);
    EXPECT_EQ(r[4], 77);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "ttyTQ417") << "left behind: " << e.path();
}

TEST(SimProcessLife, AnythingButALinkAtThePathIsLeftAlone) {
    test::TempDir dir;
    const auto file = dir.path() / "ttyFile";
    std::ofstream(file) << "keep me";
    const auto folder = dir.path() / "ttyDir";
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "inside") << "x";
    for (const auto& path : {file, folder}) {
        const RunResult r = test::runProgram({kSim, "--link", path.string()});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(path.string() + " exists and is not a symbolic link"),
                  std::string::npos)
            << r.output;
    }
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_TRUE(std::filesystem::exists(folder / "inside"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

// Debian's mbpoll (libmodbus) as a master none of us wrote.
class SimMbpoll : public ::testing::Test {
  protected:
    void SetUp() override {
        if (access(kMbpoll, X_OK) != 0)
            GTEST_SKIP() << "mbpoll not installed (apt-get install mbpoll)";
    }
    // mbpoll wants the values to write after the device.
    static RunResult run(const std::string& link, std::vector<std::string> args,
                         std::vector<std::string> values = {}) {
        std::vector<std::string> argv{kMbpoll, "-m", "rtu", "-P", "none", "-0", "-1", "-o", "0.5"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(link);
        argv.insert(argv.end(), values.begin(), values.end());
        return test::runProgram(argv);
    }
    static constexpr const char* kMbpoll = "/usr/bin/mbpoll";
};

TEST_F(SimMbpoll, ReadsWritesAndSeesExceptionsAndSilence) {
    SimProcess sim(kSim, {"--station", "5", "--id", "4660", "--baud", "19200"});
    const std::string& tty = sim.link();

    RunResult r = run(tty, {"-b", "19200", "-a", "5", "-r", "0x21"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[33]: \t4660"), std::string::npos) << r.output;

    r = run(tty, {"-b", "19200", "-a", "5", "-r", "0x258", "-c", "4"});
    EXPECT_NE(r.output.find("[600]: \t3950"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[603]: \t3950"), std::string::npos) << r.output;

    // 06 for one value (-0.50 °C as its 16-bit word), 10 hex for several.
    r = run(tty, {"-b", "19200", "-a", "5", "-r", "0x1F4"}, {"65486"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = run(tty, {"-b", "19200", "-a", "5", "-r", "0x259"}, {"3435", "3380"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = run(tty, {"-b", "19200", "-a", "5", "-t", "4:hex", "-r", "0x1F4", "-c", "1"});
    EXPECT_NE(r.output.find("0xFFCE"), std::string::npos) << r.output;
    r = run(tty, {"-b", "19200", "-a", "5", "-r", "0x258", "-c", "3"});
    EXPECT_NE(r.output.find("[601]: \t3435"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[602]: \t3380"), std::string::npos) << r.output;

    // 32-bit resistances, high word first.
    r = run(tty, {"-b", "19200", "-a", "5", "-t", "4:int", "-B", "-r", "0x320", "-c", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const auto at = r.output.find("[800]: \t");
    ASSERT_NE(at, std::string::npos) << r.output;
    const long ohms = std::stol(r.output.substr(at + 7));
    EXPECT_GT(ohms, 9000) << r.output;  // about 10 kΩ near 25 °C
    EXPECT_LT(ohms, 11000) << r.output;

    r = run(tty, {"-b", "19200", "-a", "5", "-r", "0x0000", "-c", "5"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("Illegal data address"), std::string::npos) << r.output;

    r = run(tty, {"-b", "19200", "-a", "5", "-r", "0x25"}, {"1234"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("Illegal data value"), std::string::npos) << r.output;

    r = run(tty, {"-b", "9600", "-a", "5", "-r", "0x21"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("timed out"), std::string::npos) << r.output;

    r = run(tty, {"-b", "19200", "-a", "6", "-r", "0x21"});
    EXPECT_NE(r.output.find("timed out"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tq::sim
