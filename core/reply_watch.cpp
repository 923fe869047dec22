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

Message NoReplyLine(std::uint8_t station, std::uint8_t function) {
    return {MessageId::NoReply, {hex2(station), hex2(function)}};
}

Message ExceptionLine(std::uint8_t code) {
    return {MessageId::ExceptionReply, {hex2(code), ExceptionField{code}}};
}

ReplyWatch::ReplyWatch(Timer& timer, Report report, Busy busy)
    : m_timer(timer), m_report(std::move(report)), m_busy(std::move(busy)) {
    m_timer.stop();
    m_timer.setInterval(kDefaultReplyTimeout);
    m_tickId = m_timer.onTick([this] { timedOut(); });
}

ReplyWatch::~ReplyWatch() { m_timer.removeTickHandler(m_tickId); }

void ReplyWatch::requestSent(const Bytes& frame) {
    if (frame.size() < 2) return;
    m_station = frame[0];
    m_function = frame[1];
    m_waiting = true;
    m_timer.stop();
    m_timer.start();
}

void ReplyWatch::lineActive() {
    if (!m_waiting) return;
    m_timer.stop();
    m_timer.start();
}

// An exception reply is station, function | 80, code and the CRC.
void ReplyWatch::replyHandled(const Bytes& frame) {
    cancel();
    if (frame.size() >= 5 && (frame[1] & 0x80) != 0) m_report(ExceptionLine(frame[2]));
}

void ReplyWatch::cancel() {
    m_waiting = false;
    m_timer.stop();
}

void ReplyWatch::timedOut() {
    if (!m_waiting) {
        m_timer.stop();
        return;
    }
    // A reply still arriving or settling is not "no reply": look again one timeout later.
    if (m_busy && m_busy()) return;
    cancel();
    m_report(NoReplyLine(m_station, m_function));
}

}  // namespace tq
