#pragma once
// One job at a time off a tool window's thread, so a slow line never freezes the window: the
// work runs on a thread of its own with a cancel flag, posts progress back, and its result is
// handed to the window on the window's thread. Nothing reaches a window that is gone.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

#include "core/diagnostics.h"

namespace tq {

class BackgroundJob {
  public:
    explicit BackgroundJob(QObject& owner) : m_owner(&owner) {}
    // Cancels the job and waits for it: the work may use what the window owns.
    ~BackgroundJob() { stop(); }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // From the start until the result has been handed over.
    bool busy() const { return m_busy; }
    void cancel() { m_cancel = true; }
    void stop() {
        cancel();
        join();
    }
    // For the work: raised by cancel(), stop() or the end of the window.
    const std::atomic<bool>* cancelFlag() const { return &m_cancel; }

    // Runs `f` on the window's thread, if the window is still there (callable from any thread).
    void post(std::function<void()> f) const {
        QPointer<QObject> owner(m_owner);
        QMetaObject::invokeMethod(
            m_owner,
            [owner, f = std::move(f)] {
                if (owner) f();
            },
            Qt::QueuedConnection);
    }

    // `work()` on the job's thread, then `done(result)` on the window's. An exception out of the
    // work (out of memory, a thread that could not start) would end the whole program from the
    // job's thread: it is said on stderr and handed to `failed(message)` instead, so the window
    // can give its controls back. False while busy.
    template <class Work, class Done>
    bool start(Work work, Done done, std::function<void(const QString&)> failed) {
        if (m_busy) return false;
        join();
        m_cancel = false;
        m_busy = true;
        m_thread = std::thread([this, work = std::move(work), done = std::move(done),
                                failed = std::move(failed)]() mutable {
            try {
                auto result = work();
                post([this, done, result] {
                    m_busy = false;
                    join();
                    done(result);
                });
            } catch (...) {
                const QString why =
                    QString::fromStdString(reportInternalError("tq417", std::current_exception()));
                post([this, failed, why] {
                    m_busy = false;
                    join();
                    if (failed) failed(why);
                });
            }
        });
        return true;
    }

  private:
    void join() {
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
    }

    QObject* m_owner;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    bool m_busy = false;
};

}  // namespace tq
