/*
 * Polls one station's temperatures on a worker thread and hands each result to a callback. The
 * constructor starts the thread; run() then takes queued jobs first and timed polls otherwise, so
 * the two never overlap on the line. The public methods change shared state under the mutex and
 * then wake the thread, which gives the mutex up while it talks to the line.
 */
#include "ui/LivePoller.h"

namespace tq {

namespace {
std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

LivePoller::LivePoller(std::unique_ptr<Line> line, std::uint8_t station, bool fine,
                       std::chrono::milliseconds interval, OnReading onReading)
    : m_line(std::move(line)),
      m_master(*m_line),
      m_client(m_master, station),
      m_fine(fine),
      m_onReading(std::move(onReading)),
      m_interval(interval) {
    m_master.setCancelFlag(&m_stop);
    // Started last, because run() uses the members set up above.
    m_thread = std::thread([this] { run(); });
}

LivePoller::~LivePoller() {
    {
        // Under the mutex, so the thread cannot miss the change between testing its condition and
        // going to sleep.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void LivePoller::setPaused(bool paused) {
    {
        const std::lock_guard lock(m_mutex);
        m_paused = paused;
    }
    m_wake.notify_all();
}

void LivePoller::setInterval(std::chrono::milliseconds interval) {
    {
        const std::lock_guard lock(m_mutex);
        m_interval = interval;
    }
    m_wake.notify_all();
}

void LivePoller::post(Job job) {
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

// Polls start on a fixed grid from the first one, so a slow reply does not drift the interval;
// a poll that overran the interval is followed at once by the next.
void LivePoller::run() {
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job(m_client);
            lock.lock();
            continue;
        }
        if (m_paused) {
            m_wake.wait(lock, [&] { return m_stop || !m_paused || !m_jobs.empty(); });
            next = std::chrono::steady_clock::now();
            continue;
        }
        // True means a stop, a pause or a job came first; a new interval alone does not end this
        // wait.
        if (m_wake.wait_until(lock, next, [&] { return m_stop || m_paused || !m_jobs.empty(); }))
            continue;
        const auto interval = m_interval;
        lock.unlock();
        Reading r;
        r.timeMs = wallMs();
        Temperatures t;
        const Result res = m_client.readTemperatures(m_fine, t);
        r.ok = res.ok();
        if (r.ok) {
            for (std::size_t ch = 0; ch < TrendStore::kChannels; ++ch)
                if (!t.fault[ch] && t.value[ch]) r.values[ch] = *t.value[ch];
        } else {
            r.error = res.message();
        }
        if (res.outcome != Outcome::Cancelled) m_onReading(r);
        next += interval;
        const auto now = std::chrono::steady_clock::now();
        // Missed polls are dropped: after 2500 ms at a 1000 ms interval, one poll follows at once,
        // not two.
        if (next < now) next = now;
        lock.lock();
    }
}

}  // namespace tq
