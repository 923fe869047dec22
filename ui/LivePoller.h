#pragma once
// The live trend's polling, on a thread of its own so a slow or silent line never stalls the
// window: the four temperatures at an interval, and jobs (the offset helper's write and
// read-back) run between two polls on the same line. No Qt here.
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

#include "master/client.h"
#include "master/line.h"
#include "master/master.h"
#include "ui/TrendStore.h"

namespace tq {

class LivePoller {
  public:
    struct Reading {
        std::int64_t timeMs = 0;  // wall clock, ms since the epoch, when the request went out
        TrendStore::Sample values;
        bool ok = false;
        std::string error;  // the master's one line when !ok
    };
    // Both run on the poller's thread.
    using OnReading = std::function<void(const Reading&)>;
    using Job = std::function<void(Tq417Client&)>;

    LivePoller(std::unique_ptr<Line> line, std::uint8_t station, bool fine,
               std::chrono::milliseconds interval, OnReading onReading);
    // Stops: a wait under way ends at once, then the thread is joined.
    ~LivePoller();
    LivePoller(const LivePoller&) = delete;
    LivePoller& operator=(const LivePoller&) = delete;

    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    void setInterval(std::chrono::milliseconds interval);
    // Runs `job` on the poller's thread before the next poll (also while paused).
    void post(Job job);

  private:
    void run();

    std::unique_ptr<Line> m_line;
    Master m_master;
    Tq417Client m_client;
    bool m_fine;
    OnReading m_onReading;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::milliseconds m_interval;
    std::deque<Job> m_jobs;
    std::thread m_thread;
};

}  // namespace tq
