#include "core/exchange.h"

namespace tq {

void MonitorSink::appendMessage(const Message& line) {
    appendText(MessageText(line).append(kCrLf));
}

Exchange::Exchange(LinkPort& port, Timer& timer1, MonitorSink& monitor, MessageSink& messages)
    : m_port(port), m_timer1(timer1), m_monitor(monitor), m_messages(messages) {
    m_timer1.stop();
    m_timer1.setInterval(kSettleInterval);
    m_tickId = m_timer1.onTick([this] { Timer1_Timer(); });
}

Exchange::~Exchange() { m_timer1.removeTickHandler(m_tickId); }

bool Exchange::SendRequest(std::string_view text) {
    const auto frame = BuildFrame(text);
    if (!frame) return false;
    if (!m_port.PortOpen()) {
        m_messages.showMessage(SourceText(MessageId::PortNotOpen), MsgIcon::Information);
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

void Exchange::ProcessResponse() {
    if (PendingKind == kKindDetecting) return;
    RxFrame = m_port.GetData();
    if (RxFrame.size() < 2) return;
    if (!CheckCRC(RxFrame, static_cast<int>(RxFrame.size()))) return;
    // A decoder may show a modal box, inside which a later reply can replace RxFrame:
    // decode and log this frame from a copy.
    const Bytes frame = RxFrame;
    if (m_decoder) m_decoder(PendingKind, frame);
    if (AllowMonitor) AppendMonitor(Message{MessageId::Received, {GetHEXString(frame)}});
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
