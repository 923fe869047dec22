#include "procedures/live_poller.h"

#include <algorithm>

#include "procedures/procedure_common.h"

namespace tq {

LivePoller::LivePoller(std::unique_ptr<MasterSession> session, bool fine,
                       std::chrono::milliseconds interval, OnSample onSample, OnFailure onFailure,
                       OnLost onLost)
    : m_session(std::move(session)),
      m_onSample(std::move(onSample)),
      m_onFailure(std::move(onFailure)),
      m_onLost(std::move(onLost)),
      m_fine(fine) {
    // A stop lets go of the line at once, the window's thread waits for it: what the poll in
    // flight is owed is left in the port's state for the next session to wait out.
    m_session->master().setCancelFlag(&m_stop);
    m_session->master().setAbortFlag(&m_stop);
    setInterval(interval);
    m_thread = std::thread([this] { run(); });
}

LivePoller::~LivePoller() { stop(); }

void LivePoller::setPaused(bool paused) {
    {
        std::lock_guard lock(m_mutex);
        m_paused = paused;
        m_rescheduled = true;
    }
    m_wake.notify_one();
}

void LivePoller::setInterval(std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(m_mutex);
        m_intervalMs = std::clamp(interval, kMinPollInterval, kMaxPollInterval).count();
        m_rescheduled = true;
    }
    m_wake.notify_one();
}

void LivePoller::setFine(bool fine) {
    std::lock_guard lock(m_mutex);
    m_fine = fine;
}

void LivePoller::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void LivePoller::stop() {
    m_stop = true;
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void LivePoller::run() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto sinceStart = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    std::int64_t dueMs = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        while (!m_jobs.empty() && !m_stop) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job(m_session->client());
            lock.lock();
        }
        if (m_stop) break;
        if (m_rescheduled) {
            // A resume or a new interval: poll now, and the grid starts again from here.
            m_rescheduled = false;
            dueMs = sinceStart();
        }
        const std::int64_t now = sinceStart();
        if (!m_paused && now >= dueMs) {
            const bool fine = m_fine;
            const std::int64_t interval = m_intervalMs;
            lock.unlock();
            LiveSample s;
            s.tMs = sinceStart();
            const Result r = readDated(
                s.wall, [&] { return m_session->client().readTemperatures(fine, s.values); });
            if (r.ok()) {
                m_onSample(s);
            } else if (r.outcome != Outcome::Cancelled) {
                m_onFailure(r);
            }
            if (r.outcome == Outcome::LineLost) {
                m_onLost();
                return;
            }
            dueMs = nextPoll(dueMs, sinceStart(), interval);
            lock.lock();
            continue;
        }
        const auto wakeCheck = [this] { return m_stop || !m_jobs.empty() || m_rescheduled; };
        if (m_paused) m_wake.wait(lock, wakeCheck);
        else m_wake.wait_until(lock, start + std::chrono::milliseconds(dueMs), wakeCheck);
    }
}

}  // namespace tq
