#include "link/Link.h"

#include <algorithm>

#include "core/reply_check.h"

namespace tq {

// The exchange takes Timer1's tick and OnComm here, before any engine does. Handlers run in the
// order they were connected, so on a shared tick the exchange stops the timer first and the
// engine's re-arm at the end of its own tick stands; and with PendingKind at -1 the exchange
// leaves a burst alone for the engine. The request status watch comes after the exchange, so a
// reply's status line follows its logged frame.
Link::Link(const LinkParts& parts)
    : m_panel(parts.panel),
      m_pump(parts.pump),
      m_timer1(parts.timer1),
      m_keys(parts.keys),
      m_comm(parts.clock, parts.sio),
      m_exchange(m_comm, parts.timer1, parts.monitor, parts.messages),
      m_replyWatch(
          parts.replyTimer, [this](const Message& line) { AppendMonitor(line); },
          [this] { return m_timer1.isRunning() || m_comm.DataLen() > 0; }),
      m_clock(parts.clock),
      m_oAC(std::make_unique<cAutoComm>(parts.pump)) {
    m_comm.InitObject(parts.pollTimer);
    m_exchange.AllowMonitor = true;
    m_exchange.setDecoder([this](std::int32_t kind, const Bytes& rx) {
        decodeReply(kind, rx, m_panel, Nums, m_keys);
    });
    m_exchange.setScreen([this](const Bytes& rx) { return screen(rx); });
    m_exchange.setLogged([this](const Bytes& rx) { logged(rx); });
    m_exchange.setSettled([this] {
        if (m_releaseDue) releaseHeld();
    });
    m_replyWatch.Free.connect([this] {
        m_releaseDue = true;
        // Within a settle the rest of its frames are judged against this request first.
        if (!m_exchange.processing()) releaseHeld();
    });
    m_comm.OnComm.connect([this] {
        m_exchange.oComm_OnComm();
        if (PendingKind() != kKindDetecting) m_replyWatch.lineActive();
    });
    m_comm.OnDeviceLost.connect([this] { cancelRequests(); });
}

Link::~Link() { m_oAC.reset(); }

bool Link::runRequest(std::string_view button) {
    RequestContext ctx{m_exchange.PendingKind,
                       [this](std::string_view text) {
                           if (m_exchange.PendingKind == kKindDetecting)
                               return m_exchange.SendRequest(text);
                           if (!buildFrame(text)) return false;
                           const auto module = addressedStation(m_panel);
                           if (m_comm.PortOpen() && (m_replyWatch.owed() || !m_held.empty())) {
                               send(text, m_exchange.PendingKind, module);
                               return true;
                           }
                           return transmit(text, m_exchange.PendingKind, module);
                       },
                       m_keys};
    return tq::runRequest(button, m_panel, ctx);
}

// One request on the line at a time: a reply can then only answer the request last sent, and
// is decoded with the kind that request was sent for.
void Link::send(std::string_view text, std::int32_t kind, std::optional<std::uint8_t> module) {
    if (m_held.size() >= kMaxHeld) {
        AppendMonitor(Message{MessageId::RequestNotSent, {std::to_string(m_held.size())}});
        return;
    }
    m_held.push_back({std::string(text), kind, module});
    AppendMonitor(Message{MessageId::RequestHeld, {}});
}

bool Link::transmit(std::string_view text, std::int32_t kind, std::optional<std::uint8_t> module) {
    if (!m_exchange.SendRequest(text)) return false;
    const Bytes frame = *buildFrame(text);
    if (m_last) m_earlier = std::move(m_last);
    m_last = OnLine{frame, kind, m_clock.nowMs(), module};
    // Owed for the timeout, then a late window as long again, or long enough to cover the
    // slowest reply seen with the margin the master keeps too.
    const auto timeout = m_replyWatch.timeout();
    const auto slowest =
        std::chrono::milliseconds(static_cast<std::uint32_t>(kSlowestReplyMargin) * m_slowestMs);
    m_replyWatch.setLateWindow(std::max(timeout, slowest - timeout));
    m_replyWatch.requestSent(frame);
    return true;
}

void Link::releaseHeld() {
    m_releaseDue = false;
    while (!m_held.empty() && !m_replyWatch.owed()) {
        const Held next = std::move(m_held.front());
        m_held.pop_front();
        if (!transmit(next.text, next.kind, next.module)) {
            m_held.clear();
            return;
        }
    }
}

void Link::cancelRequests() {
    m_replyWatch.cancel();
    m_held.clear();
    m_last.reset();
    m_earlier.reset();
    m_releaseDue = false;
}

namespace {
bool answers(ReplyVerdict v) { return v == ReplyVerdict::Reply || v == ReplyVerdict::Exception; }
}  // namespace

// A request to the general address may be answered as 00 or from the module Slaveaddr named,
// never from another station of the bus.
ReplyVerdict Link::judge(const OnLine& request, const Bytes& rx) const {
    if (request.frame[0] != 0 || !request.module || rx.empty() || rx[0] != *request.module)
        return checkReply(request.frame, rx);
    Bytes asked = request.frame;
    asked[0] = rx[0];
    return checkReply(asked, rx);
}

void Link::answered(OnLine& request, const Bytes& rx) {
    request.answered = true;
    m_slowestMs = std::max(m_slowestMs, elapsedMs(m_clock.nowMs(), request.sentMs));
    // From its first reply on it is that module's: a frame of the other station is no copy.
    request.frame[0] = rx[0];
    request.module.reset();
}

// The reply to the request last sent is decoded with that request's kind, also when it comes
// after its no-reply line or a second time; anything else is logged only, with the reason.
std::optional<std::int32_t> Link::screen(const Bytes& rx) {
    if (!m_last) {
        m_judged.push_back({false, std::nullopt});
        return std::nullopt;
    }
    const ReplyVerdict v = judge(*m_last, rx);
    if (answers(v)) {
        m_judged.push_back({true, std::nullopt});
        if (!m_last->answered) answered(*m_last, rx);
        if (v == ReplyVerdict::Exception) return std::nullopt;
        return m_last->kind;
    }
    if (m_earlier && answers(judge(*m_earlier, rx))) {
        // Later than its owed time: the next owed time must cover it.
        if (!m_earlier->answered) answered(*m_earlier, rx);
        m_judged.push_back({false, Message{MessageId::NotShownEarlier, {}}});
    } else if (v == ReplyVerdict::OtherStation)
        m_judged.push_back(
            {false, Message{MessageId::NotShownStation, {GetHEXString(Bytes{rx[0]})}}});
    else m_judged.push_back({false, Message{MessageId::NotShownWrongShape, {}}});
    return std::nullopt;
}

void Link::logged(const Bytes& rx) {
    if (m_judged.empty()) return;
    const Judged j = std::move(m_judged.back());
    m_judged.pop_back();
    if (j.reply) m_replyWatch.replyHandled(rx);
    else if (j.why) AppendMonitor(*j.why);
}

void Link::startAutoSearch() {
    const Bytes probe = buildProbeFrame();
    cancelRequests();
    m_exchange.PendingKind = kKindDetecting;
    m_oAC = std::make_unique<cAutoComm>(m_pump);
    connectDetector();
    m_oAC->InitComm(m_comm, m_timer1, probe);
    m_oAC->StartAutoDetect();
}

void Link::connectDetector() {
    cAutoComm& e = *m_oAC;
    e.StartDetect.connect([this](std::int32_t port, std::int32_t rate) {
        AppendMonitor(startDetectLine(port, rate));
        StartDetect.emit(port, rate);
    });
    e.EndDetect.connect([this](std::int32_t port, std::int32_t rate, bool ok) {
        AppendMonitor(endDetectLine(port, rate, ok));
        EndDetect.emit(port, rate, ok);
    });
    e.RecvData.connect([this](Bytes& data, bool& isContinue) {
        AppendMonitor(recvDataLine(data));
        isContinue = false;
        Found.emit(m_oAC->ComPort(), m_oAC->Baudrate());
    });
    e.AllOK.connect([this] {
        AppendMonitor(allOkLine());
        m_oAC.reset();
        AllOK.emit();
    });
}

}  // namespace tq
