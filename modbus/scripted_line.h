#pragma once
// A line whose other end is a script and whose clock is simulated: each write takes the next
// queued answer, whose chunks arrive at given microseconds after the write's last byte would have
// left. Reads and sleeps move the clock, so timeouts and silences are exact and instant.
#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "modbus/line.h"

namespace tq {

class ScriptedLine final : public Line {
  public:
    struct Chunk {
        std::int64_t afterUs;  // after the end of the request on the wire
        Bytes bytes;
    };
    explicit ScriptedLine(LineConfig config = {}) : m_config(config) {}

    // The answer to the next write (an empty list: silence).
    void answer(std::vector<Chunk> chunks) { m_answers.push_back(std::move(chunks)); }
    // Or compute it from the request.
    std::function<std::vector<Chunk>(const Bytes& written)> responder;
    // Bytes that arrive at an absolute time regardless of writes (stray input, late replies).
    void arriveAt(std::int64_t atUs, Bytes bytes) {
        if (bytes.empty()) return;
        m_pending.push_back({atUs, std::move(bytes)});
        sortPending();
    }
    // The next write fails as if the adapter were unplugged.
    void loseOnNextWrite() { m_lose = true; }
    // From now on the line refuses new settings, as a port that has gone away does.
    void refuseSettings() { m_refuse = true; }
    // `f` runs when the clock reaches `atUs` inside a read (a Ctrl-C at a moment of the wait).
    void callAt(std::int64_t atUs, std::function<void()> f) {
        m_calls.push_back({atUs, std::move(f)});
        std::stable_sort(m_calls.begin(), m_calls.end(),
                         [](const Call& a, const Call& b) { return a.atUs < b.atUs; });
    }

    const std::vector<Bytes>& writes() const { return m_writes; }
    const std::vector<std::int64_t>& writeTimesUs() const { return m_writeTimes; }
    int discards() const { return m_discards; }
    int reads() const { return m_reads; }  // the reads that returned bytes

    const LineConfig& config() const override { return m_config; }
    LineStatus write(const Bytes& frame) override;
    int read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) override;
    void discardInput() override;
    std::int64_t nowUs() const override { return m_now; }
    void sleepUs(std::int64_t us) override { m_now += us > 0 ? us : 0; }
    bool reconfigure(const LineConfig& config, std::string& error) override {
        if (m_refuse) {
            error = "the scripted port refuses " + describe(config) + " (the port is gone)";
            return false;
        }
        m_config = config;
        m_configs.push_back(config);
        return true;
    }
    const std::vector<LineConfig>& configsSet() const { return m_configs; }

  private:
    void sortPending();
    struct Arrival {
        std::int64_t atUs;
        Bytes bytes;
    };
    struct Call {
        std::int64_t atUs;
        std::function<void()> f;
    };
    LineConfig m_config;
    std::int64_t m_now = 1000000;
    std::vector<Call> m_calls;  // sorted by time
    std::deque<std::vector<Chunk>> m_answers;
    std::vector<Arrival> m_pending;  // sorted by time on insertion of each answer
    std::vector<Bytes> m_writes;
    std::vector<std::int64_t> m_writeTimes;
    std::vector<LineConfig> m_configs;
    bool m_lose = false;
    bool m_refuse = false;
    int m_discards = 0;
    int m_reads = 0;
};

}  // namespace tq
