#include "core/reply_watch.h"

#include <cstdio>

namespace tq {

namespace {
std::string hex2(std::uint8_t v) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(v));
    return buf;
}
}  // namespace

Message noReplyLine(std::uint8_t station, std::uint8_t function) {
    return {MessageId::NoReply, {hex2(station), hex2(function)}};
}

Message exceptionLine(std::uint8_t code) {
    return {MessageId::ExceptionReply, {hex2(code), ExceptionField{code}}};
}

ReplyWatch::ReplyWatch(Timer& timer, Report report, Busy busy)
    : m_timer(timer), m_report(std::move(report)), m_busy(std::move(busy)) {
    m_timer.stop();
    m_timer.setInterval(kDefaultReplyTimeout);
    m_tickId = m_timer.onTick([this] { timedOut(); });
}

ReplyWatch::~ReplyWatch() { m_timer.removeTickHandler(m_tickId); }

namespace {
constexpr int kLineRestarts = 2;
}  // namespace

void ReplyWatch::setTimeout(std::chrono::milliseconds timeout) {
    m_timeout = timeout;
    if (m_phase != Phase::Late) m_timer.setInterval(timeout);
}

void ReplyWatch::arm(std::chrono::milliseconds interval) {
    m_timer.stop();
    m_timer.setInterval(interval);
    m_timer.start();
}

void ReplyWatch::requestSent(const Bytes& frame) {
    if (frame.size() < 2) return;
    m_station = frame[0];
    m_function = frame[1];
    m_phase = Phase::Waiting;
    m_restartsLeft = kLineRestarts;
    m_lookedAgain = false;
    arm(m_timeout);
}

void ReplyWatch::lineActive() {
    if (m_phase != Phase::Waiting || m_restartsLeft == 0) return;
    --m_restartsLeft;
    arm(m_timeout);
}

// An exception reply is station, function | 80, code and the CRC.
void ReplyWatch::replyHandled(const Bytes& frame) {
    const bool wasOwed = owed();
    cancel();
    if (frame.size() >= 5 && (frame[1] & 0x80) != 0) m_report(exceptionLine(frame[2]));
    if (wasOwed) Free.emit();
}

void ReplyWatch::cancel() {
    m_phase = Phase::Idle;
    m_timer.stop();
    m_timer.setInterval(m_timeout);
}

// Once a phase at most, so a line that never falls quiet still ends the wait.
bool ReplyWatch::lookAgainOnce() {
    if (!m_busy || !m_busy() || m_lookedAgain) return false;
    m_lookedAgain = true;
    return true;
}

void ReplyWatch::timedOut() {
    switch (m_phase) {
        case Phase::Idle:
            m_timer.stop();
            return;
        case Phase::Waiting:
            // A reply still arriving or settling is not "no reply": look again one timeout later.
            if (lookAgainOnce()) return;
            m_phase = Phase::Late;
            m_lookedAgain = false;
            if (m_late.count() > 0) arm(m_late);
            m_report(noReplyLine(m_station, m_function));
            if (m_late.count() <= 0 && m_phase == Phase::Late) {
                cancel();
                Free.emit();
            }
            return;
        case Phase::Late:
            // A late reply settling now would meet the next request: let it be handled first.
            if (lookAgainOnce()) return;
            cancel();
            Free.emit();
            return;
    }
}

}  // namespace tq
