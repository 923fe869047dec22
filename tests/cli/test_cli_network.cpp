// tq417-cli on the network, against peers nobody here wrote: pymodbus's client and mbpoll read
// what it wrote through the virtual module's Modbus TCP gateway, it reads a pymodbus server, and
// socat carries RTU over TCP to the virtual module on a pty as a serial device server would; a
// gateway of the test's own numbers its replies, so a reply taken for another shows.
#include <gmock/gmock.h>

#include <sstream>

#include "cli_fixture.h"
#include "net/mbap.h"
#include "net/socket.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;

bool have(const std::string& program) {
    return runProgram({"sh", "-c", "command -v " + program}).exitCode == 0;
}

// A Python that has pymodbus (Debian's, when another python3 comes first on the PATH).
std::optional<std::string> pythonWithPymodbus() {
    for (const char* python : {"/usr/bin/python3", "python3"})
        if (runProgram({python, "-c", "import pymodbus"}).exitCode == 0) return python;
    return std::nullopt;
}

// A port nothing listens on now.
int freePort() {
    std::string error;
    auto l = net::Listener::listen("127.0.0.1", 0, error);
    if (!l) throw std::runtime_error(error);
    return l->port();
}

// A peer program in the background, ended when the test ends (SIGTERM, so it can clean up).
class Peer : public BackgroundProgram {
  public:
    explicit Peer(const std::vector<std::string>& argv) : BackgroundProgram(argv, SIGTERM) {}
};

// tq417-cli once the peer listens: connections are refused (exit 5) until then.
RunResult cliOnceListening(const std::vector<std::string>& args) {
    RunResult r;
    const auto end = std::chrono::steady_clock::now() + 10s;
    do {
        r = cli(args);
        if (r.exitCode != 5 || r.output.find("refuses") == std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return r;
}

TEST(CliNetwork, PymodbusAndMbpollReadWhatTheCliWroteThroughTheGateway) {
    SimProcess sim(TQ417_SIM_PATH, SimNetwork::Tcp, {"--station", "3"});
    auto r = cli({"--port", sim.link(), "--station", "3", "write", "b=4100,4200,4300,4400",
                  "offset2=-1.25"});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    if (const auto python = pythonWithPymodbus()) {
        const std::string script =
            "import logging,sys\n"
            "from pymodbus.client import ModbusTcpClient\n"
            "c=ModbusTcpClient('127.0.0.1',port=" +
            std::to_string(sim.port()) +
            ")\n"
            "c.connect()\n"
            "b=c.read_holding_registers(0x258,4,slave=3)\n"
            "o=c.read_holding_registers(0x1F4,4,slave=3)\n"
            "print('b',*b.registers,'offset',*o.registers)\n";
        const auto p = runProgram({*python, "-c", script});
        ASSERT_EQ(p.exitCode, 0) << p.output;
        // -1.25 degC is the word 65411.
        EXPECT_THAT(p.output, HasSubstr("b 4100 4200 4300 4400 offset 0 65411 0 0"));
    } else {
        std::printf("pymodbus is not installed: its half is skipped\n");
    }
    if (have("mbpoll")) {
        const auto m =
            runProgram({"mbpoll", "-m", "tcp", "-p", std::to_string(sim.port()), "-a", "3", "-0",
                        "-1", "-q", "-t", "4", "-r", "600", "-c", "4", "127.0.0.1"});
        ASSERT_EQ(m.exitCode, 0) << m.output;
        EXPECT_THAT(m.output, HasSubstr("[600]: \t4100"));
        EXPECT_THAT(m.output, HasSubstr("[603]: \t4400"));
    } else {
        std::printf("mbpoll is not installed: its half is skipped\n");
    }
}

TEST(CliNetwork, ReadsAPymodbusServerThatHoldsTheModulesRegisters) {
    const auto python = pythonWithPymodbus();
    if (!python) GTEST_SKIP() << "pymodbus is not installed (python3-pymodbus)";
    const int port = freePort();
    Peer server({*python, std::string(TQ417_TEST_DIR) + "/pymodbus_tcp_server.py", "--port",
                 std::to_string(port), "--id", "4660", "--temps", "253,-12,300,412"});
    const auto r = cliOnceListening({"--port", "tcp://127.0.0.1:" + std::to_string(port),
                                     "--format", "json", "read", "temp", "id", "module-temp"});
    ASSERT_EQ(r.exitCode, 0) << r.output << server.output();
    EXPECT_THAT(r.output, HasSubstr(R"("temp":[25.3,-1.2,30,41.2])"));
    EXPECT_THAT(r.output, HasSubstr(R"("id":4660)"));
    EXPECT_THAT(r.output, HasSubstr(R"("module_temp":31.8)"));
}

TEST(CliNetwork, RtuOverTcpThroughSocatToTheModuleOnAPty) {
    if (!have("socat")) GTEST_SKIP() << "socat is not installed";
    SimProcess sim(TQ417_SIM_PATH, {"--pace"});
    const int port = freePort();
    // A serial device server: the TCP connection's bytes on a 9600 bit/s line, raw.
    const auto bridge = [&] {
        return std::make_unique<Peer>(std::vector<std::string>{
            "socat", "-t", "0.01",
            "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
            "FILE:" + sim.link() + ",raw,echo=0,b9600"});
    };
    auto first = bridge();
    const std::string url = "rtu+tcp://127.0.0.1:" + std::to_string(port);
    auto r = cliOnceListening({"--port", url, "write", "b3=3777"});
    ASSERT_EQ(r.exitCode, 0) << r.output << first->output();
    EXPECT_THAT(r.output, HasSubstr("b3 = 3777"));
    // socat ends with its connection and puts the pty's settings back as it found them; the
    // next one sets them again.
    ASSERT_TRUE(first->waitForExit(5s));
    auto second = bridge();
    r = cliOnceListening({"--port", url, "--format", "json", "read", "b", "station"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr(R"("b":[3950,3950,3777,3950],"station":1)"));
}

TEST(CliNetwork, EveryCommandOverBothTransportsOfTheVirtualModule) {
    for (const auto network : {SimNetwork::Tcp, SimNetwork::RtuTcp}) {
        SimProcess sim(TQ417_SIM_PATH, network, {"--station", "7", "--latency", "16"});
        const std::string& url = sim.link();
        auto r = cli({"--port", url, "--station", "7", "write", "offset1=0.5"});
        ASSERT_EQ(r.exitCode, 0) << url << ": " << r.output;
        r = cli({"--port", url, "--station", "7", "--format", "csv", "read", "offset", "id"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("0.50,0.00,0.00,0.00,"));
        r = cli({"--port", url, "--station", "7", "watch", "--interval", "0", "--count", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("samples 5 failed requests 0"));
        // Through a gateway each unit identifier is asked; a device server's line is swept at
        // its one setting, the general address first.
        r = cli({"--port", url, "--format", "json", "scan", "--stations", "1-10"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("\"port\":\"" + url + "\""));
        EXPECT_THAT(r.output, HasSubstr(R"("baud":9600,"parity":"none","stop":1,"station":7)"));
        // The gateway answers for a station nobody has: not a timeout.
        r = cli({"--port", url, "--station", "9", "--timeout", "100", "read", "station"});
        EXPECT_EQ(r.exitCode, network == SimNetwork::Tcp ? 4 : 3) << r.output;
    }
}

// Rows in the order the ports were given, serial and network alike, whichever answered first.
TEST(CliNetwork, ScanRowsFollowTheOrderThePortsWereGiven) {
    SimProcess a(TQ417_SIM_PATH, SimNetwork::Tcp, {"--station", "3"});
    SimProcess b(TQ417_SIM_PATH, SimNetwork::Tcp, {"--station", "4"});
    SimProcess com3(TQ417_SIM_PATH, {"--station", "2"});
    SimProcess com1(TQ417_SIM_PATH, {"--station", "5"});
    const auto r =
        cli({"--map-port", "COM1=" + com1.link(), "--map-port", "COM3=" + com3.link(), "--format",
             "csv", "scan", "--ports", b.link() + ",COM3," + a.link() + ",COM1", "--bauds", "9600",
             "--stations", "1-5"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> ports;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("port,", 0) != 0 && line.find(',') != std::string::npos)
            ports.push_back(line.substr(0, line.find(',')));
    EXPECT_EQ(ports, (std::vector<std::string>{b.link(), "COM3", a.link(), "COM1"})) << r.output;
}

// A gateway whose every reply holds a value of its own, one more than the last, so a row taken
// from any reply but its request's own stands out: in turn it answers, loses the reply, sends the
// last reply that went out again (its transaction and value) before the new one, and sends the
// new value as another transaction.
class CountingGateway {
  public:
    CountingGateway() {
        std::string error;
        auto l = net::Listener::listen("127.0.0.1", 0, error);
        if (!l) throw std::runtime_error(error);
        m_listener = std::move(*l);
        m_thread = std::thread([this] { serve(); });
    }
    ~CountingGateway() {
        m_stop = true;
        m_thread.join();
    }
    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(m_listener.port()); }

  private:
    void serve() {
        net::Socket s;
        while (!m_stop && !s.valid()) s = m_listener.accept(20000);
        net::MbapReader reader;
        Bytes previous;
        std::uint16_t value = 1000;
        for (int n = 0; !m_stop;) {
            net::MbapFrame rq;
            if (reader.next(rq) != net::MbapReader::Next::Frame) {
                std::uint8_t buf[256];
                if (s.waitReadable(20000) != 1) continue;
                const int got = s.receive(buf, sizeof buf);
                if (got < 0) return;
                reader.feed(buf, static_cast<std::size_t>(got));
                continue;
            }
            const auto count = static_cast<std::uint8_t>(rq.pdu[4]);
            Bytes pdu{0x03, static_cast<std::uint8_t>(2 * count)};
            ++value;
            for (int i = 0; i < count; ++i)
                pdu.insert(pdu.end(), {static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value)});
            const Bytes fresh = net::encodeMbap(rq.transaction, rq.unit, pdu.data(), pdu.size());
            const auto other = static_cast<std::uint16_t>(rq.transaction ^ 0x5A5A);
            Bytes out;
            switch (n++ % 5) {
                case 1:
                    break;  // lost
                case 2:
                    out = previous;
                    out.insert(out.end(), fresh.begin(), fresh.end());
                    break;
                case 3:
                    out = net::encodeMbap(other, rq.unit, pdu.data(), pdu.size());
                    break;
                default:
                    out = fresh;
            }
            if (!out.empty()) {
                std::string error;
                s.sendAll(out.data(), out.size(), 1000, error);
            }
            if (out.size() >= fresh.size() &&
                std::equal(fresh.begin(), fresh.end(), out.end() - std::ssize(fresh)))
                previous = fresh;  // the last reply that went out as itself
        }
    }
    net::Listener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(CliNetwork, LostAndMislabelledRepliesAreRetriedNeverTaken) {
    CountingGateway gateway;
    const auto r = cli({"--port", gateway.url(), "--retries", "8", "--timeout", "100", "watch",
                        "--what", "res", "--interval", "0", "--count", "20"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("samples 20 failed requests 0"));
    // Each row from the newest reply: every one greater than the row before.
    std::istringstream lines(r.output);
    std::string line;
    long last = 0;
    int rows = 0;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (line.rfind("20", 0) != 0 || comma == std::string::npos) continue;
        const long v = std::stol(line.substr(comma + 1));
        EXPECT_GT(v, last) << line << "\n" << r.output;
        last = v;
        ++rows;
    }
    EXPECT_EQ(rows, 20) << r.output;
}

TEST(CliNetwork, AHostThatRefusesOrANameThatIsWrongIsSaid) {
    auto r = cli({"--port", "tcp://127.0.0.1:" + std::to_string(freePort()), "read", "temp"});
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_THAT(r.output, HasSubstr("refuses the connection"));
    r = cli({"--port", "rtu+tcp://127.0.0.1", "read", "temp"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_THAT(r.output, HasSubstr("rtu+tcp://HOST:PORT"));
    r = cli({"scan", "--ports", "tcp://127.0.0.1:" + std::to_string(freePort())});
    EXPECT_EQ(r.exitCode, 5) << r.output;
}

}  // namespace
}  // namespace tq::test
