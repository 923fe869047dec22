#pragma once
// Qt-backed Clock, Timer and EventPump for the link logic, all on the GUI thread.
#include <QElapsedTimer>
#include <QTimer>

#include "core/timing.h"
#include "link/Link.h"

namespace tq {

class QtClock final : public Clock {
  public:
    QtClock();
    // Milliseconds of the monotonic clock, cut to 32 bits like the system's tick count.
    std::uint32_t nowMs() const override;

  private:
    QElapsedTimer m_timer;
};

class QtTimer final : public Timer {
  public:
    QtTimer();
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    void setInterval(std::chrono::milliseconds interval) override { m_timer.setInterval(interval); }
    std::chrono::milliseconds interval() const override { return m_timer.intervalAsDuration(); }
    bool isRunning() const override { return m_timer.isActive(); }

  private:
    QTimer m_timer;
};

class QtEventPump final : public EventPump {
  public:
    void processEvents() override;
};

// The window's time: the Qt clock, three Qt timers and the Qt event pump.
LinkTiming qtLinkTiming();

}  // namespace tq
