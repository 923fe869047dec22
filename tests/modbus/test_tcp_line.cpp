// The master over the network lines, against peers on a loopback socket that misbehave as
// gateways and device servers do: replies of other transactions, MBAP lengths that lie, silence,
// a close in the middle of a reply, floods. Each must end in a clear result within its timeout,
// and no value may come from anything but the reply to the request that asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "modbus/master.h"
#include "modbus/tcp_line.h"
#include "net/mbap.h"
#include "net/socket.h"
#include "procedures/scan.h"

namespace tq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A peer on 127.0.0.1 that runs `script` on each connection it accepts, one at a time.
class TcpPeer {
  public:
    using Script = std::function<void(net::Socket&, int connection)>;
    explicit TcpPeer(Script script) : m_script(std::move(script)) {
        std::string error;
        auto l = net::Listener::listen("127.0.0.1", 0, error);
        if (!l) throw std::runtime_error(error);
        m_listener = std::move(*l);
        m_thread = std::thread([this] {
            for (int n = 0; !m_stop;) {
                net::Socket s = m_listener.accept(20000);
                if (s.valid()) m_script(s, n++);
            }
        });
    }
    ~TcpPeer() {
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_listener.port(); }
    net::Endpoint endpoint(net::Transport t = net::Transport::ModbusTcp) const {
        return {t, "127.0.0.1", port()};
    }
    const std::atomic<bool>& stopping() const { return m_stop; }

  private:
    Script m_script;
    net::Listener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What arrives on the socket within `wait`, appended to `into`; false once the peer closed.
bool receiveFor(net::Socket& s, Bytes& into, std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    std::uint8_t buf[512];
    while (Clock::now() < end) {
        if (s.waitReadable(5000) != 1) continue;
        const int n = s.receive(buf, sizeof buf);
        if (n < 0) return false;
        into.insert(into.end(), buf, buf + n);
    }
    return true;
}

// The next Modbus TCP request on the connection, or nullopt when none comes within a second.
std::optional<net::MbapFrame> nextRequest(net::Socket& s, net::MbapReader& reader) {
    const auto end = Clock::now() + 1s;
    std::uint8_t buf[512];
    net::MbapFrame f;
    while (Clock::now() < end) {
        if (reader.next(f) == net::MbapReader::Next::Frame) return f;
        if (s.waitReadable(5000) != 1) continue;
        const int n = s.receive(buf, sizeof buf);
        if (n < 0) return std::nullopt;
        reader.feed(buf, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

void send(net::Socket& s, const Bytes& b) {
    std::string error;
    s.sendAll(b.data(), b.size(), 1000, error);
}

// The reply of a module at station 1 holding `value` in every register, in Modbus TCP.
Bytes readReply(std::uint16_t transaction, std::uint8_t unit, std::uint16_t value,
                std::uint16_t protocol = 0) {
    const std::uint8_t pdu[] = {0x03, 0x02, static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value)};
    Bytes b = net::encodeMbap(transaction, unit, pdu, sizeof pdu);
    b[2] = static_cast<std::uint8_t>(protocol >> 8);
    b[3] = static_cast<std::uint8_t>(protocol);
    return b;
}

struct Session {
    std::unique_ptr<TcpLine> line;
    std::unique_ptr<Master> master;
};

Session connect(const net::Endpoint& e, int timeoutMs, int retries) {
    Session s;
    std::string error;
    s.line = TcpLine::open(e, LineConfig{}, error, 1000);
    if (!s.line) throw std::runtime_error(error);
    MasterConfig mc;
    mc.timeoutMs = timeoutMs;
    mc.retries = retries;
    s.master = std::make_unique<Master>(*s.line, mc);
    return s;
}

std::chrono::milliseconds since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
}

struct AnswerRow {
    const char* name;
    // What the peer sends for a request of transaction `tid` (a read of one register, unit 1).
    std::function<Bytes(std::uint16_t tid)> answer;
    Outcome outcome;
    const char* inMessage;
};

class TcpAnswers : public ::testing::TestWithParam<AnswerRow> {};

TEST_P(TcpAnswers, OnlyTheReplyOfOurTransactionGivesAValue) {
    const AnswerRow& row = GetParam();
    TcpPeer peer([&](net::Socket& s, int) {
        net::MbapReader reader;
        while (auto rq = nextRequest(s, reader)) send(s, row.answer(rq->transaction));
    });
    Session s = connect(peer.endpoint(), 200, 1);
    std::vector<std::uint16_t> values;
    const auto t0 = Clock::now();
    const Result r = s.master->readHolding(1, 0x20, 1, values);
    EXPECT_EQ(r.outcome, row.outcome) << r.message();
    EXPECT_NE(r.message().find(row.inMessage), std::string::npos) << r.message();
    if (r.ok()) EXPECT_EQ(values, std::vector<std::uint16_t>{318});
    else EXPECT_TRUE(values.empty());
    EXPECT_LT(since(t0), 1000ms) << "two attempts of 200 ms";
}

// A gateway stuck on one transaction identifier answers every request with the first one it saw,
// each reply a new value: only the first reply is ours. Every request, retries too, goes out
// with an identifier of its own, so no reply can answer two of them.
TEST(TcpLine, AGatewayThatEchoesAStaleTransactionIsNeverTaken) {
    std::vector<std::uint16_t> asked;
    std::mutex mu;
    TcpPeer peer([&](net::Socket& s, int) {
        net::MbapReader reader;
        std::uint16_t value = 100;
        while (auto rq = nextRequest(s, reader)) {
            std::lock_guard lock(mu);
            asked.push_back(rq->transaction);
            send(s, readReply(asked.front(), 1, ++value));
        }
    });
    Session s = connect(peer.endpoint(), 100, 1);
    std::vector<std::uint16_t> values;
    ASSERT_TRUE(s.master->readHolding(1, 0x20, 1, values).ok());
    EXPECT_EQ(values, std::vector<std::uint16_t>{101});
    values.clear();
    const Result r = s.master->readHolding(1, 0x20, 1, values);
    EXPECT_EQ(r.outcome, Outcome::Timeout) << r.message();
    EXPECT_NE(r.message().find("transaction"), std::string::npos) << r.message();
    EXPECT_TRUE(values.empty());
    std::lock_guard lock(mu);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(asked[0], asked[1]);
    EXPECT_NE(asked[1], asked[2]);
    EXPECT_NE(asked[0], asked[2]);
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TcpAnswers,
    ::testing::Values(
        AnswerRow{"Ours", [](std::uint16_t tid) { return readReply(tid, 1, 318); }, Outcome::Reply,
                  "reply"},
        AnswerRow{"AnotherTransactionOnly",
                  [](std::uint16_t tid) {
                      return readReply(static_cast<std::uint16_t>(tid - 1), 1, 999);
                  },
                  Outcome::Timeout, "transaction"},
        AnswerRow{"AnotherTransactionThenOurs",
                  [](std::uint16_t tid) {
                      return concat(readReply(static_cast<std::uint16_t>(tid + 7), 1, 999),
                                    readReply(tid, 1, 318));
                  },
                  Outcome::Reply, "reply"},
        AnswerRow{"AnotherUnit", [](std::uint16_t tid) { return readReply(tid, 2, 999); },
                  Outcome::WrongReply, "station 2"},
        AnswerRow{"NotModbus", [](std::uint16_t tid) { return readReply(tid, 1, 999, 1); },
                  Outcome::Timeout, "protocol identifier 1"},
        AnswerRow{"GatewayException",
                  [](std::uint16_t tid) {
                      const std::uint8_t pdu[] = {0x83, 0x0B};
                      return net::encodeMbap(tid, 1, pdu, sizeof pdu);
                  },
                  Outcome::Exception, "gateway target device failed to respond"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TcpLine, AnMbapLengthThatLiesClosesTheConnectionAndTheNextTryConnectsAgain) {
    for (const std::uint16_t length : std::initializer_list<std::uint16_t>{0, 1, 65535}) {
        TcpPeer peer([&](net::Socket& s, int connection) {
            net::MbapReader reader;
            while (auto rq = nextRequest(s, reader)) {
                if (connection % 2 == 1) {
                    send(s, readReply(rq->transaction, 1, 318));
                    continue;
                }
                Bytes lie = readReply(rq->transaction, 1, 999);
                lie[4] = static_cast<std::uint8_t>(length >> 8);
                lie[5] = static_cast<std::uint8_t>(length);
                send(s, lie);
            }
        });
        Session s = connect(peer.endpoint(), 300, 0);
        std::vector<std::uint16_t> values;
        const auto t0 = Clock::now();
        Result r = s.master->readHolding(1, 0x20, 1, values);
        EXPECT_EQ(r.outcome, Outcome::Closed) << length << ": " << r.message();
        EXPECT_NE(r.message().find("length " + std::to_string(length)), std::string::npos)
            << r.message();
        EXPECT_LT(since(t0), 300ms) << "a broken stream is not waited on";
        EXPECT_TRUE(values.empty());
        // The next request connects again (connection 1 answers).
        r = s.master->readHolding(1, 0x20, 1, values);
        EXPECT_TRUE(r.ok()) << length << ": " << r.message();
        EXPECT_EQ(values, std::vector<std::uint16_t>{318});
        EXPECT_EQ(s.line->connects(), 2);
    }
}

TEST(TcpLine, APeerThatNeverAnswersTimesOutInTime) {
    for (const auto transport : {net::Transport::ModbusTcp, net::Transport::RtuOverTcp}) {
        TcpPeer peer([&](net::Socket& s, int) {
            Bytes ignored;
            while (!peer.stopping() && receiveFor(s, ignored, 50ms)) {
            }
        });
        Session s = connect(peer.endpoint(transport), 200, 1);
        std::vector<std::uint16_t> values;
        const auto t0 = Clock::now();
        const Result r = s.master->readHolding(1, 0x20, 1, values);
        EXPECT_EQ(r.outcome, Outcome::Timeout) << r.message();
        EXPECT_EQ(r.attempts, 2);
        EXPECT_GE(since(t0), 400ms);
        EXPECT_LT(since(t0), 900ms);
    }
}

TEST(TcpLine, ACloseInTheMiddleOfAReplyIsSaidAndTheNextRequestConnectsAgain) {
    for (const auto transport : {net::Transport::ModbusTcp, net::Transport::RtuOverTcp}) {
        const bool mbap = transport == net::Transport::ModbusTcp;
        TcpPeer peer([&](net::Socket& s, int connection) {
            net::MbapReader reader;
            for (;;) {
                Bytes reply;
                if (mbap) {
                    const auto rq = nextRequest(s, reader);
                    if (!rq) return;
                    reply = readReply(rq->transaction, 1, 318);
                } else {
                    Bytes rq;
                    while (rq.size() < 8)
                        if (!receiveFor(s, rq, 20ms) || peer.stopping()) return;
                    reply = appendCrc(Bytes{0x01, 0x03, 0x02, 0x01, 0x3E});
                }
                if (connection == 0) {
                    send(s, Bytes(reply.begin(), reply.begin() + 5));
                    std::this_thread::sleep_for(20ms);
                    return;  // closes
                }
                send(s, reply);
            }
        });
        Session s = connect(peer.endpoint(transport), 300, 0);
        std::vector<std::uint16_t> values;
        Result r = s.master->readHolding(1, 0x20, 1, values);
        EXPECT_EQ(r.outcome, Outcome::Closed) << r.message();
        EXPECT_NE(r.message().find("closed the connection"), std::string::npos) << r.message();
        if (!mbap) {
            EXPECT_NE(r.message().find("5 bytes of the reply had come"), std::string::npos)
                << r.message();
        }
        EXPECT_TRUE(values.empty());
        r = s.master->readHolding(1, 0x20, 1, values);
        EXPECT_TRUE(r.ok()) << r.message();
        EXPECT_EQ(values, std::vector<std::uint16_t>{318});
        EXPECT_EQ(s.line->connects(), 2);
    }
}

TEST(TcpLine, AFloodIsGivenUpOnAfterTheTimeout) {
    for (const auto transport : {net::Transport::ModbusTcp, net::Transport::RtuOverTcp}) {
        TcpPeer peer([&](net::Socket& s, int) {
            // Frames of other transactions, or line noise, as fast as the socket takes them.
            Bytes burst;
            for (std::uint16_t i = 0; i < 64; ++i) {
                const Bytes f = transport == net::Transport::ModbusTcp
                                    ? readReply(static_cast<std::uint16_t>(40000 + i), 1, 999)
                                    : Bytes{0x55, 0xAA, 0x03, 0x01, 0x10, 0xFF};
                burst.insert(burst.end(), f.begin(), f.end());
            }
            std::string error;
            while (!peer.stopping() && s.sendAll(burst.data(), burst.size(), 200, error)) {
            }
        });
        Session s = connect(peer.endpoint(transport), 200, 0);
        std::vector<std::uint16_t> values;
        const auto t0 = Clock::now();
        const Result r = s.master->readHolding(1, 0x20, 1, values);
        EXPECT_FALSE(r.ok()) << r.message();
        EXPECT_TRUE(values.empty());
        EXPECT_LT(since(t0), 1000ms) << r.message();
        if (transport == net::Transport::ModbusTcp)
            EXPECT_NE(r.message().find("other transactions"), std::string::npos) << r.message();
        else EXPECT_NE(r.message().find("never fell quiet"), std::string::npos) << r.message();
    }
}

TEST(TcpLine, RtuOverTcpFramesByLengthAcrossPauses) {
    TcpPeer peer([&](net::Socket& s, int) {
        for (;;) {
            Bytes rq;
            while (rq.size() < 8)
                if (!receiveFor(s, rq, 20ms) || peer.stopping()) return;
            const Bytes reply = appendCrc(Bytes{0x01, 0x03, 0x02, 0x01, 0x3E});
            // A device server hands on what its serial side has, in pieces.
            send(s, Bytes(reply.begin(), reply.begin() + 2));
            std::this_thread::sleep_for(60ms);
            send(s, Bytes(reply.begin() + 2, reply.end()));
        }
    });
    Session s = connect(peer.endpoint(net::Transport::RtuOverTcp), 300, 0);
    std::vector<std::uint16_t> values;
    const Result r = s.master->readHolding(1, 0x20, 1, values);
    EXPECT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(values, std::vector<std::uint16_t>{318});
}

TEST(TcpLine, ARefusedOrUnreachableHostIsSaidInALine) {
    std::string error;
    int closedPort = 0;
    {
        std::string e;
        auto l = net::Listener::listen("127.0.0.1", 0, e);
        ASSERT_TRUE(l) << e;
        closedPort = l->port();
    }
    EXPECT_FALSE(
        TcpLine::open({net::Transport::ModbusTcp, "127.0.0.1", closedPort}, LineConfig{}, error));
    EXPECT_NE(error.find("refuses the connection"), std::string::npos) << error;
    EXPECT_FALSE(TcpLine::open({net::Transport::ModbusTcp, "no-such-host.invalid", 502},
                               LineConfig{}, error));
    EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos) << error;
}

// A listener whose queue is full and that never accepts: a further connect hears nothing, as from
// a host that does not answer. The connect gives up at its 3 s, not sooner and not much later.
TEST(TcpLine, AHostThatDoesNotAnswerIsGivenUpOnAtTheConnectTimeout) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses a connect to a full queue instead of leaving it unanswered";
#endif
    std::string error;
    auto listener = net::Listener::listen("127.0.0.1", 0, error);
    ASSERT_TRUE(listener) << error;
    std::vector<net::Socket> queued;
    for (int i = 0; i < 256; ++i) {
        net::Socket s = net::Socket::connect("127.0.0.1", listener->port(), 200, error);
        if (!s.valid()) break;
        queued.push_back(std::move(s));
    }
    ASSERT_LT(queued.size(), 256u) << "the listener's queue never filled";
    const auto t0 = Clock::now();
    EXPECT_FALSE(TcpLine::open({net::Transport::ModbusTcp, "127.0.0.1", listener->port()},
                               LineConfig{}, error));
    const auto took = since(t0);
    EXPECT_GE(took, 3000ms) << error;
    EXPECT_LT(took, 4500ms) << error;
    EXPECT_NE(error.find("within 3000 ms"), std::string::npos) << error;
}

// A gateway that answers each unit identifier with another one's: no unit is a module, and none
// a station two modules share; the one unit that answers as itself is found.
TEST(TcpScan, AReplyWithAnotherUnitIdentifierIsNoModuleThere) {
    TcpPeer peer([](net::Socket& s, int) {
        net::MbapReader reader;
        while (auto rq = nextRequest(s, reader)) {
            const auto unit = static_cast<std::uint8_t>(rq->unit == 2 ? 2 : rq->unit + 10);
            send(s, readReply(rq->transaction, unit, rq->unit));
        }
    });
    ScanPlan plan;
    plan.networkPorts = {"tcp://127.0.0.1:" + std::to_string(peer.port())};
    plan.firstStation = 1;
    plan.lastStation = 4;
    plan.master.timeoutMs = 100;
    plan.master.retries = 0;
    const ScanReport rep = scan(plan, nullptr, nullptr, nullptr);
    ASSERT_EQ(rep.modules.size(), 1u);
    EXPECT_EQ(rep.modules[0].station, 2);
    EXPECT_FALSE(rep.modules[0].sharedStation);
}

// Behind a gateway that sends no exception for a silent station, each silent unit is asked
// once; a unit whose answer came garbled (a byte count that does not fit) is asked again and
// found, as is the one that answers at once.
TEST(TcpScan, ASilentUnitIsAskedOnceAGarbledOneAgain) {
    std::mutex mu;
    std::map<int, int> asked;  // station reads by unit
    TcpPeer peer([&](net::Socket& s, int) {
        net::MbapReader reader;
        while (auto rq = nextRequest(s, reader)) {
            const bool station = rq->pdu.size() >= 3 && rq->pdu[2] == 0x1E;
            int times = 0;
            if (station) {
                std::lock_guard lock(mu);
                times = ++asked[rq->unit];
            }
            if (rq->unit == 2 || (rq->unit == 4 && (!station || times > 1))) {
                send(s, readReply(rq->transaction, rq->unit, rq->unit));
            } else if (rq->unit == 4) {
                const std::uint8_t pdu[] = {0x03, 0x04, 0x00, 0x04, 0x00, 0x00};
                send(s, net::encodeMbap(rq->transaction, rq->unit, pdu, sizeof pdu));
            }
        }
    });
    ScanPlan plan;
    plan.networkPorts = {"tcp://127.0.0.1:" + std::to_string(peer.port())};
    plan.firstStation = 1;
    plan.lastStation = 5;
    plan.master.timeoutMs = 100;
    plan.master.retries = 2;
    const ScanReport rep = scan(plan, nullptr, nullptr, nullptr);
    ASSERT_EQ(rep.modules.size(), 2u);
    EXPECT_EQ(rep.modules[0].station, 2);
    EXPECT_EQ(rep.modules[1].station, 4);
    std::lock_guard lock(mu);
    EXPECT_EQ(asked, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 1}}));
}

// What a port's sweep throws (here its progress report) reaches the scan's caller once the
// threads have ended, instead of ending the program from the sweep's thread.
TEST(TcpScan, WhatASweepThrowsReachesTheCaller) {
    TcpPeer peer([](net::Socket&, int) {});
    ScanPlan plan;
    plan.networkPorts = {"tcp://127.0.0.1:" + std::to_string(peer.port())};
    plan.firstStation = plan.lastStation = 1;
    try {
        scan(
            plan, [](const ScanProgress&) { throw std::runtime_error("no room to say it"); },
            nullptr, nullptr);
        ADD_FAILURE() << "the scan ended as if nothing had gone wrong";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no room to say it");
    }
}

TEST(TcpLine, APeerGoneForGoodLosesTheLine) {
    Session s;
    {
        TcpPeer peer([&](net::Socket& sock, int) {
            net::MbapReader reader;
            if (auto rq = nextRequest(sock, reader)) send(sock, readReply(rq->transaction, 1, 318));
        });
        s = connect(peer.endpoint(), 300, 1);
        std::vector<std::uint16_t> values;
        EXPECT_TRUE(s.master->readHolding(1, 0x20, 1, values).ok());
    }
    std::vector<std::uint16_t> values;
    const Result r = s.master->readHolding(1, 0x20, 1, values);
    EXPECT_EQ(r.outcome, Outcome::LineLost) << r.message();
    EXPECT_NE(r.message().find("cannot be made again"), std::string::npos) << r.message();
}

}  // namespace
}  // namespace tq
