#include "core/exchange.h"

#include "core/reply_check.h"

namespace tq {

void MonitorSink::appendMessage(const Message& line) {
    appendText(chineseText(line).append(kCrLf));
}

Exchange::Exchange(LinkPort& port, Timer& timer1, MonitorSink& monitor, MessageSink& messages)
    : m_port(port), m_timer1(timer1), m_monitor(monitor), m_messages(messages) {
    m_timer1.stop();
    m_timer1.setInterval(kSettleInterval);
    m_tickId = m_timer1.onTick([this] { Timer1_Timer(); });
}

Exchange::~Exchange() { m_timer1.removeTickHandler(m_tickId); }

bool Exchange::SendRequest(std::string_view text) {
    const auto frame = buildFrame(text);
    if (!frame) return false;
    if (!m_port.PortOpen()) {
        m_messages.showMessage(sourceText(MessageId::PortNotOpen), MsgIcon::Information);
        return false;
    }
    m_port.SendData(*frame);
    if (AllowMonitor) AppendMonitor(Message{MessageId::Sent, {GetHEXString(*frame)}});
    return true;
}

void Exchange::AppendMonitor(std::string_view text) {
    std::string line(text);
    line.append(kCrLf);
    m_monitor.appendText(line);
}

// A settle can gather more than one frame (another station's just before the reply, a byte of
// noise): each valid one is handled on its own, and what starts none is dropped silently.
void Exchange::ProcessResponse() {
    if (PendingKind == kKindDetecting) return;
    const Bytes burst = m_port.GetData();
    RxFrame = burst;
    if (burst.size() < 2) return;
    ++m_depth;
    for (const Bytes& frame : splitFrames(burst)) handleFrame(frame);
    --m_depth;
    if (m_depth == 0 && m_settled) m_settled();
}

void Exchange::handleFrame(const Bytes& frame) {
    RxFrame = frame;
    // A decoder may show a modal box, inside which a later reply can replace RxFrame:
    // decode and log this frame from a copy.
    const std::optional<std::int32_t> kind =
        m_screen ? m_screen(frame) : std::optional<std::int32_t>(PendingKind);
    if (kind && m_decoder) m_decoder(*kind, frame);
    if (AllowMonitor) AppendMonitor(Message{MessageId::Received, {GetHEXString(frame)}});
    if (m_logged) m_logged(frame);
}

void Exchange::oComm_OnComm() {
    if (PendingKind == kKindDetecting) return;
    m_timer1.stop();
    m_timer1.start();
}

void Exchange::Timer1_Timer() {
    m_timer1.stop();
    if (PendingKind != kKindDetecting) ProcessResponse();
}

}  // namespace tq
