#pragma once
// The four channel temperatures polled at an interval on a thread of their own, so a window stays
// responsive however slow the line is. Between polls the thread runs the jobs it is given (an
// offset write, a read-back) on the same client, so nothing else ever touches the port.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "modbus/client.h"
#include "modbus/line.h"
#include "modbus/master.h"
#include "modbus/session.h"

namespace tq {

inline constexpr std::chrono::milliseconds kMinPollInterval{200};
inline constexpr std::chrono::milliseconds kMaxPollInterval{60000};

struct LiveSample {
    std::chrono::system_clock::time_point wall;
    std::int64_t tMs = 0;  // steady milliseconds since the poller started
    Temperatures values;
};

class LivePoller {
  public:
    using OnSample = std::function<void(const LiveSample&)>;
    using OnFailure = std::function<void(const Result&)>;
    using OnLost = std::function<void()>;
    using Job = std::function<void(Tq417Client&)>;

    // Every callback runs on the poller's thread. Polling starts at once unless paused; the
    // poller's stop is the session's cancel and abort.
    LivePoller(std::unique_ptr<MasterSession> session, bool fine,
               std::chrono::milliseconds interval, OnSample onSample, OnFailure onFailure,
               OnLost onLost);
    ~LivePoller();
    LivePoller(const LivePoller&) = delete;
    LivePoller& operator=(const LivePoller&) = delete;

    void setPaused(bool paused);
    void setInterval(std::chrono::milliseconds interval);  // clamped to 0.2 s .. 60 s
    void setFine(bool fine);
    // Runs `job` on the poller's thread before the next poll (also while paused).
    void post(Job job);
    // Ends the current wait within a few milliseconds and joins the thread.
    void stop();

  private:
    void run();

    std::unique_ptr<MasterSession> m_session;
    OnSample m_onSample;
    OnFailure m_onFailure;
    OnLost m_onLost;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_paused = false;
    bool m_rescheduled = false;
    bool m_fine = false;
    std::int64_t m_intervalMs = 1000;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace tq
