#include "ui/main/qt_timing.h"

#include <QCoreApplication>

namespace tq {

QtClock::QtClock() { m_timer.start(); }

std::uint32_t QtClock::nowMs() const {
    // The monotonic clock counts from boot, as the system's tick count does.
    return static_cast<std::uint32_t>(m_timer.msecsSinceReference() + m_timer.elapsed());
}

QtTimer::QtTimer() {
    // Precise, so the 50 ms poll and the 100 ms silence gap keep their ratio.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { fireTick(); });
}

LinkTiming qtLinkTiming() {
    return {std::make_unique<QtClock>(), std::make_unique<QtTimer>(), std::make_unique<QtTimer>(),
            std::make_unique<QtTimer>(), std::make_unique<QtEventPump>()};
}

void QtEventPump::processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace tq
