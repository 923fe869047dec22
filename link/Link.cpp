#include "link/Link.h"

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
      m_oAC(std::make_unique<cAutoComm>(parts.pump)) {
    m_comm.InitObject(parts.pollTimer);
    m_exchange.AllowMonitor = true;
    m_exchange.setDecoder([this](std::int32_t kind, const Bytes& rx) {
        m_replyThisTick = rx;
        DecodeReply(kind, rx, m_panel, Nums, m_keys);
    });
    m_watchTickId = m_timer1.onTick([this] {
        if (!m_replyThisTick) return;
        const Bytes rx = std::move(*m_replyThisTick);
        m_replyThisTick.reset();
        m_replyWatch.replyHandled(rx);
    });
    m_comm.OnComm.connect([this] {
        m_exchange.oComm_OnComm();
        if (PendingKind() != kKindDetecting) m_replyWatch.lineActive();
    });
    m_comm.OnDeviceLost.connect([this] { m_replyWatch.cancel(); });
}

Link::~Link() {
    m_oAC.reset();
    m_timer1.removeTickHandler(m_watchTickId);
}

bool Link::runRequest(std::string_view button) {
    RequestContext ctx{m_exchange.PendingKind,
                       [this](std::string_view text) {
                           const bool sent = m_exchange.SendRequest(text);
                           if (sent && m_exchange.PendingKind != kKindDetecting)
                               if (const auto frame = BuildFrame(text))
                                   m_replyWatch.requestSent(*frame);
                           return sent;
                       },
                       m_keys};
    return RunRequest(button, m_panel, ctx);
}

void Link::startAutoSearch() {
    const Bytes probe = BuildProbeFrame();
    m_replyWatch.cancel();
    m_exchange.PendingKind = kKindDetecting;
    m_oAC = std::make_unique<cAutoComm>(m_pump);
    connectDetector();
    m_oAC->InitComm(m_comm, m_timer1, probe);
    m_oAC->StartAutoDetect();
}

void Link::connectDetector() {
    cAutoComm& e = *m_oAC;
    e.StartDetect.connect([this](std::int32_t port, std::int32_t rate) {
        AppendMonitor(StartDetectLine(port, rate));
        StartDetect.emit(port, rate);
    });
    e.EndDetect.connect([this](std::int32_t port, std::int32_t rate, bool ok) {
        AppendMonitor(EndDetectLine(port, rate, ok));
        EndDetect.emit(port, rate, ok);
    });
    e.RecvData.connect([this](Bytes& data, bool& isContinue) {
        AppendMonitor(RecvDataLine(data));
        isContinue = false;
        Found.emit(m_oAC->ComPort(), m_oAC->Baudrate());
    });
    e.AllOK.connect([this] {
        AppendMonitor(AllOKLine());
        m_oAC.reset();
        AllOK.emit();
    });
}

}  // namespace tq
