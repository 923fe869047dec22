/*
 * Runs the simulated module behind a listening TCP socket, in one loop that feeds the wire,
 * collects what it sends and sleeps in ppoll until a socket, a signal byte or the wire's next
 * deadline needs it. As a gateway it unpacks MBAP frames into a queue shared by the connections,
 * puts one request at a time on the wire and wraps what comes back in the asker's transaction
 * identifier. As a device server it passes raw bytes both ways for a single connection. A failed
 * socket is only closed where the failure shows; the loop removes it before it next sleeps.
 */
#include "sim/net_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "net/mbap.h"
#include "net/socket.h"

namespace tq::sim {

namespace {

// Exception 0B: what a gateway answers when the station behind it stays silent.
constexpr std::uint8_t kTargetFailed = 0x0B;
constexpr int kSendTimeoutMs = 1000;

// Known to requests by id, not by index or pointer: erasing a closed client shifts the others
// within the vector.
struct Client {
    net::Socket socket;
    net::MbapReader reader;
    // Counted up from 1 and not reused, so a reply for a connection that has gone finds no match
    // and is dropped.
    std::uint64_t id = 0;
};

struct Request {
    std::uint64_t client = 0;
    net::MbapFrame frame;
};

}  // namespace

int serveNetwork(const NetServe& o, Wire& wire, int signalFd,
                 const std::function<std::uint32_t()>& nowUs,
                 const std::function<void(const std::string&)>& logSink) {
    const auto log = [&](const std::string& text) {
        if (logSink) logSink(text);
    };
    const bool modbus = o.transport == net::Transport::ModbusTcp;
    std::string error;
    auto listener = net::Listener::listen(o.listen.address, o.listen.port, error);
    if (!listener) {
        std::fprintf(stderr, "tq417-sim: %s\n", error.c_str());
        return 1;
    }
    // The port comes from the listener, not from the options, so asking for port 0 prints the one
    // really bound.
    std::printf("ready %s\n",
                net::Endpoint{o.transport, o.listen.address, listener->port()}.text().c_str());
    // Stdout into a pipe is block-buffered; without the flush a waiting script would not see the
    // line.
    std::fflush(stdout);

    std::mt19937 rng(o.seed);
    auto chance = [&](double p) {
        // Drawn whether or not it is used, so a seed gives the same run whatever the odds.
        return static_cast<double>(rng()) / 4294967296.0 < p;
    };
    std::vector<Client> clients;
    std::uint64_t nextId = 1;
    std::deque<Request> queue;
    // At most one request is on the wire, as on a real serial line; the others wait in the queue.
    std::optional<Request> inflight;
    Bytes collected;

    auto sendTo = [&](std::uint64_t id, const Bytes& bytes) {
        for (auto& c : clients)
            if (c.id == id &&
                !c.socket.sendAll(bytes.data(), bytes.size(), kSendTimeoutMs, error)) {
                log("-- connection " + std::to_string(id) + ": " + error);
                c.socket.close();
            }
    };
    // The module answered (the bytes collected) or stayed silent: the gateway's reply.
    auto finish = [&] {
        // Copied before the reset, because the reply still needs the client, transaction and unit
        // while the slot is freed for the next request.
        const Request rq = *inflight;
        inflight.reset();
        Bytes pdu;
        // Four bytes are the least: station, function and two of CRC. The PDU is what lies
        // between, so 01 03 02 00 FA plus CRC becomes 03 02 00 FA. A reply that fails its CRC
        // counts as silence: function 03 is answered with 83 0B.
        if (collected.size() >= 4 && CheckCRC(collected, static_cast<int>(collected.size())))
            pdu.assign(collected.begin() + 1, collected.end() - 2);
        else
            pdu = {static_cast<std::uint8_t>((rq.frame.pdu.empty() ? 0 : rq.frame.pdu[0]) | 0x80),
                   kTargetFailed};
        collected.clear();
        // Both are drawn before the early return, so a lost reply uses up as many random numbers
        // as a sent one.
        const bool drop = chance(o.dropP);
        const bool corrupt = chance(o.corruptP);
        if (drop) {
            log("-- reply lost (transaction " + std::to_string(rq.frame.transaction) + ")");
            return;
        }
        std::uint16_t tid = rq.frame.transaction;
        if (corrupt) {
            // XOR with a nonzero mask cannot give the same number back: transaction 0x0001 goes
            // out as 0x5A5B.
            tid = static_cast<std::uint16_t>(tid ^ 0x5A5A);
            log("-- reply sent as transaction " + std::to_string(tid) + ", not " +
                std::to_string(rq.frame.transaction));
        }
        sendTo(rq.client, net::encodeMbap(tid, rq.frame.unit, pdu.data(), pdu.size()));
    };

    for (;;) {
        std::uint32_t now = nowUs();
        if (modbus && !inflight && !queue.empty()) {
            inflight = std::move(queue.front());
            queue.pop_front();
            const Bytes rtu = net::mbapToRtu(inflight->frame);
            wire.receive(rtu.data(), rtu.size(), now);
        }
        const Bytes out = wire.run(now);
        if (modbus) {
            collected.insert(collected.end(), out.begin(), out.end());
            if (inflight && wire.idle()) {
                finish();
                // Straight back to the top, where the next queued request starts; sleeping first
                // could leave it waiting for unrelated traffic.
                continue;
            }
        } else if (!out.empty() && !clients.empty()) {
            sendTo(clients.front().id, out);
        }
        std::erase_if(clients, [](const Client& c) { return !c.socket.valid(); });

        auto due = wire.untilNext(now);
        // While busy is above 0 the clients are polled for no input, so the sleep must end when
        // the line is free again. With no deadline at all, ppoll waits for a descriptor alone.
        const std::uint32_t busy = wire.untilHeard(now);
        if (busy > 0 && (!due || busy < *due)) due = busy;
        // The order is relied on below: signal first, listener second, client i at i + 2.
        std::vector<pollfd> fds{{signalFd, POLLIN, 0}, {listener->native(), POLLIN, 0}};
        // While the paced line still carries what came, the rest waits in the socket.
        for (const auto& c : clients)
            fds.push_back({c.socket.native(), static_cast<short>(busy > 0 ? 0 : POLLIN), 0});
        // To the microsecond: a wait rounded up to whole milliseconds would lengthen each
        // reply's silence, and every master would pay for it.
        const timespec wait{static_cast<time_t>(due ? *due / 1000000u : 0),
                            static_cast<long>(due ? *due % 1000000u * 1000u : 0)};
        if (ppoll(fds.data(), fds.size(), due ? &wait : nullptr, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "tq417-sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            char sigs[16];
            bool stop = false;
            ssize_t got = 0;
            // Reads until the pipe is empty, so signalFd must be non-blocking. Power cycles in the
            // same batch are carried out before a stop takes effect.
            while ((got = read(signalFd, sigs, sizeof sigs)) > 0)
                for (ssize_t i = 0; i < got; ++i) {
                    if (sigs[i] == SIGUSR1) wire.powerCycle();
                    else stop = true;
                }
            if (stop) return 0;
        }
        if (fds[1].revents & POLLIN) {
            net::Socket s = listener->accept();
            if (s.valid()) {
                // A device server carries one connection: a new one takes the line over.
                if (!modbus && !clients.empty()) {
                    log("-- connection " + std::to_string(clients.front().id) +
                        " replaced by a new one");
                    clients.clear();
                }
                log("-- connection " + std::to_string(nextId) + " opened");
                clients.push_back(Client{std::move(s), {}, nextId++});
            }
        }
        // Read again because ppoll may have slept; the wire times its frames from this moment.
        now = nowUs();
        for (std::size_t i = 0; i < clients.size() && i + 2 < fds.size(); ++i) {
            if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Client& c = clients[i];
            std::uint8_t buf[4096];
            const int n = c.socket.receive(buf, sizeof buf);
            if (n < 0) {
                log("-- connection " + std::to_string(c.id) + " closed");
                c.socket.close();
                continue;
            }
            if (!modbus) {
                wire.receive(buf, static_cast<std::size_t>(n), now);
                continue;
            }
            c.reader.feed(buf, static_cast<std::size_t>(n));
            net::MbapFrame f;
            // TCP may split a frame or join several, so frames are taken until the reader wants
            // more bytes.
            for (;;) {
                const auto next = c.reader.next(f);
                if (next == net::MbapReader::Next::More) break;
                if (next == net::MbapReader::Next::Broken) {
                    log("-- connection " + std::to_string(c.id) + " sent MBAP length " +
                        std::to_string(c.reader.badLength()) + ": closed");
                    c.socket.close();
                    break;
                }
                if (f.protocol != 0) continue;  // not Modbus: a gateway ignores it
                // Queued requests outlive their connection: they still reach the module, and
                // sendTo then finds nobody to answer.
                queue.push_back(Request{c.id, f});
            }
        }
    }
}

}  // namespace tq::sim
