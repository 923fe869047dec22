#pragma once
// Request status for the monitor: after a request, a line when no valid reply came within the
// timeout, and the name of an exception reply after its logged frame. It also keeps the request
// owed after that line for a late window, in which the module may still answer, and says when
// the request is owed no more.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/codec.h"
#include "core/message.h"
#include "core/timing.h"

namespace tq {

inline constexpr std::chrono::milliseconds kDefaultReplyTimeout{1000};

Message noReplyLine(std::uint8_t station,
                    std::uint8_t function);  // "无应答: 站号 07, 功能码 03"
// "异常应答: 02 非法数据地址"; a code the list of names does not have is "未知异常".
Message exceptionLine(std::uint8_t code);

class ReplyWatch {
  public:
    using Report = std::function<void(const Message& line)>;
    // Whether a reply is on its way (bytes held or settling): the no-reply line waits for it.
    using Busy = std::function<bool()>;

    // `timer` is the watch's own; it is set to the timeout, stopped, and its ticks are taken.
    ReplyWatch(Timer& timer, Report report, Busy busy);
    ~ReplyWatch();
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;

    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return m_timeout; }
    // How long after the no-reply line the request stays owed; taken at the next request.
    void setLateWindow(std::chrono::milliseconds late) { m_late = late; }
    std::chrono::milliseconds lateWindow() const { return m_late; }

    // A request frame went out: the wait for its reply starts (a frame shorter than station and
    // function is not watched).
    void requestSent(const Bytes& frame);
    // The line carried bytes and went quiet: the count starts again from now.
    void lineActive();
    // The reply to the request was handled and logged: the wait ends; an exception reply is
    // named (also a late one).
    void replyHandled(const Bytes& frame);
    // The port closed or a scan took the line: nothing is awaited any more (Free is not raised).
    void cancel();
    // Before the no-reply line.
    bool waiting() const { return m_phase == Phase::Waiting; }
    // Until its reply is in or its late window is over.
    bool owed() const { return m_phase != Phase::Idle; }

    // The request on the line is owed no more: its reply came, or its late window ran out.
    Signal<> Free;

  private:
    enum class Phase { Idle, Waiting, Late };
    void timedOut();
    bool lookAgainOnce();
    void arm(std::chrono::milliseconds interval);

    Timer& m_timer;
    Report m_report;
    Busy m_busy;
    Timer::TickId m_tickId;
    std::chrono::milliseconds m_timeout = kDefaultReplyTimeout;
    std::chrono::milliseconds m_late = kDefaultReplyTimeout;
    Phase m_phase = Phase::Idle;
    // Line activity and a reply on its way put the no-reply line off, but only so often: on a
    // line that is never quiet every click still ends in a status.
    int m_restartsLeft = 0;
    bool m_lookedAgain = false;
    std::uint8_t m_station = 0;
    std::uint8_t m_function = 0;
};

}  // namespace tq
