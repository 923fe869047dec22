#pragma once
// A scripted serial line for tests on the simulated clock: an SioBackend with no devices behind it.
//
//   tq::test::ScriptedSio sio;
//   sio.addPort(3);                        // COM3 opens; every other number refuses
//   sio.acceptOnly(3, {12});               // COM3 takes only baud code 12 (9600); others fail
//   ioctl sio.holdElsewhere(4);                  // COM4 exists but another program has it
//   sio.queueRead(3, {0x01, 0x03});        // the next read on COM3 returns these bytes
//   sio.responder = [&](int port, const tq::Bytes& sent) {   // runs inside each write
//       if (sio.baudCode(port) == 12) sio.queueRead(port, reply);
//   };
//   tq::cComm comm(clock, sio);
//   ... sio.writes (every write), sio.calls ("open 3", "ioctl 3 12 3", ...), sio.hangUp(3)
//
// Each queued chunk is delivered by one read (split only when the reader's buffer is smaller).
// Reads on a port that is not open return SIO_BADPORT; queued bytes stay queued across close/open.
// With setClock(), queueReadAt() holds a chunk back until the clock reaches a given tick.
// hangUp(port) models an unplug: reads and writes on the open port give SIO_HANGUP, and the port
// no longer opens until addPort() is called again.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/timing.h"
#include "serial/Global.h"
#include "serial/cComm.h"
#include "serial/sio.h"

namespace tq::test {

class ScriptedSio final : public SioBackend {
  public:
    struct Write {
        int port;
        Bytes bytes;
        int baudCode;  // the line's code when the bytes went out
        int mode;      // and its mode bits
    };

    // --- script ---
    void addPort(int port) {
        m_ports[port].exists = true;
        m_ports[port].lost = false;
    }
    void removePort(int port) { m_ports[port].exists = false; }
    // Another program holds the port: open fails, and our close does not touch it.
    void holdElsewhere(int port, bool held = true) { m_ports[port].heldElsewhere = held; }
    // Baud codes that ioctl accepts on this port; by default every code of the baud table.
    void acceptOnly(int port, std::set<int> baudCodes) {
        m_ports[port].accepted = std::move(baudCodes);
    }
    // Makes the named call fail (return SIO_SYSERR) on this port: "ioctl", "flowctrl", "dtr",
    // "rts".
    void failCall(int port, const std::string& call) { m_ports[port].failing.insert(call); }
    void queueRead(int port, Bytes bytes) {
        m_ports[port].pending.push_back({std::move(bytes), 0, false});
    }
    void setClock(const Clock& clock) { m_clock = &clock; }
    void queueReadAt(int port, Bytes bytes, std::uint32_t dueMs) {
        m_ports[port].pending.push_back({std::move(bytes), dueMs, true});
    }
    void clearReads(int port) { m_ports[port].pending.clear(); }
    void hangUp(int port) {
        m_ports[port].lost = true;
        m_ports[port].exists = false;
    }

    // Runs inside write(), after the write is recorded; may queue a reply.
    std::function<void(int port, const Bytes& written)> responder;

    // --- record ---
    std::vector<Write> writes;
    std::vector<std::string> calls;
    bool isOpen(int port) const { return find(port) && find(port)->open; }
    int baudCode(int port) const { return find(port) ? find(port)->baudCode : -1; }
    int mode(int port) const { return find(port) ? find(port)->mode : -1; }
    std::int32_t writeTimeout(int port) const { return find(port) ? find(port)->writeTimeout : 0; }
    std::size_t pendingChunks(int port) const {
        return find(port) ? find(port)->pending.size() : 0;
    }

    // --- SioBackend ---
    bool heldHere(int port) override { return isOpen(port); }
    int open(int port) override {
        log("open", port);
        Port& p = m_ports[port];
        if (!p.exists || p.open || p.heldElsewhere) return SIO_OPENFAIL;
        p.open = true;
        p.lost = false;
        p.baudCode = 12;
        p.mode = kBit8;
        return SIO_OK;
    }
    int close(int port) override {
        log("close", port);
        Port* p = find(port);
        if (!p || !p->open) return SIO_BADPORT;
        p->open = false;
        return SIO_OK;
    }
    int ioctl(int port, int baudCode, int mode) override {
        log("ioctl", port, baudCode, mode);
        Port* p = openPort(port);
        if (!p) return SIO_BADPORT;
        if (p->failing.count("ioctl") || Global::baudRate(baudCode) < 0) return SIO_BADPARM;
        if (p->accepted && !p->accepted->count(baudCode)) return SIO_BADPARM;
        p->baudCode = baudCode;
        p->mode = mode;
        return SIO_OK;
    }
    int flowctrl(int port, int mode) override { return simple("flowctrl", port, mode); }
    int dtr(int port, int mode) override { return simple("dtr", port, mode); }
    int rts(int port, int mode) override { return simple("rts", port, mode); }
    int getbaud(int port) override {
        log("getbaud", port);
        Port* p = openPort(port);
        return p ? Global::baudRate(p->baudCode) : SIO_BADPORT;
    }
    int getWriteTimeouts(int port, std::int32_t& ms) override {
        log("getWriteTimeouts", port);
        Port* p = openPort(port);
        if (!p) return SIO_BADPORT;
        ms = p->writeTimeout;
        return SIO_OK;
    }
    int setWriteTimeouts(int port, std::int32_t ms) override {
        log("setWriteTimeouts", port, ms);
        Port* p = openPort(port);
        if (!p) return SIO_BADPORT;
        p->writeTimeout = ms;
        return SIO_OK;
    }
    int write(int port, const std::uint8_t* buf, int len) override {
        log("write", port, len);
        Port* p = openPort(port);
        if (!p) return SIO_BADPORT;
        if (p->lost) return SIO_HANGUP;
        Bytes bytes(buf, buf + len);
        writes.push_back({port, bytes, p->baudCode, p->mode});
        if (responder) responder(port, bytes);
        return SIO_OK;
    }
    int read(int port, std::uint8_t* buf, int len) override {
        Port* p = openPort(port);
        if (!p) return SIO_BADPORT;
        if (p->lost) return SIO_HANGUP;
        if (p->pending.empty() || len <= 0) return 0;
        Chunk& c = p->pending.front();
        if (c.timed && m_clock && static_cast<std::int32_t>(m_clock->nowMs() - c.dueMs) < 0)
            return 0;
        const int n = std::min<int>(len, static_cast<int>(c.bytes.size()));
        std::copy(c.bytes.begin(), c.bytes.begin() + n, buf);
        c.bytes.erase(c.bytes.begin(), c.bytes.begin() + n);
        if (c.bytes.empty()) p->pending.pop_front();
        return n;
    }
    std::string devicePath(int port) override { return "scripted:COM" + std::to_string(port); }

  private:
    struct Chunk {
        Bytes bytes;
        std::uint32_t dueMs;
        bool timed;
    };
    struct Port {
        bool exists = false;
        bool open = false;
        bool lost = false;
        bool heldElsewhere = false;
        int baudCode = -1;
        int mode = -1;
        std::int32_t writeTimeout = 0;
        std::optional<std::set<int>> accepted;
        std::set<std::string> failing;
        std::deque<Chunk> pending;
    };

    Port* find(int port) {
        auto it = m_ports.find(port);
        return it == m_ports.end() ? nullptr : &it->second;
    }
    const Port* find(int port) const {
        auto it = m_ports.find(port);
        return it == m_ports.end() ? nullptr : &it->second;
    }
    Port* openPort(int port) {
        Port* p = find(port);
        return p && p->open ? p : nullptr;
    }
    int simple(const char* name, int port, int mode) {
        log(name, port, mode);
        Port* p = openPort(port);
        if (!p) return SIO_BADPORT;
        return p->failing.count(name) ? SIO_SYSERR : SIO_OK;
    }
    template <typename... A>
    void log(const char* name, int port, A... args) {
        std::string s = std::string(name) + " " + std::to_string(port);
        ((s += " " + std::to_string(args)), ...);
        calls.push_back(std::move(s));
    }

    std::map<int, Port> m_ports;
    const Clock* m_clock = nullptr;
};

}  // namespace tq::test
