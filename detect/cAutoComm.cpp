#include "detect/cAutoComm.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/request_frames.h"
#include "core/rounding.h"

namespace tq {
namespace {

using std::chrono::milliseconds;

// The port object announces a burst at the first poll more than the gap after the last read.
milliseconds announceDelay(milliseconds silenceGap) {
    const milliseconds poll = cComm::kPollInterval;
    return (silenceGap / poll + 1) * poll;
}

// Length of the reply the probe asks for: a read of n registers comes back as 5 + 2n bytes.
std::size_t expectedReplyLen(const Bytes& probe) {
    if (probe.size() >= 6 && probe[1] == fn::kReadHolding) {
        const unsigned count = std::min(static_cast<unsigned>(probe[4] << 8 | probe[5]), 125u);
        return 5 + 2 * count;
    }
    return probe.size();
}

// The smallest Modbus RTU frame: address, function code and the two CRC bytes.
constexpr std::size_t kMinFrameLen = 4;

bool isFrame(const Bytes& b) {
    return b.size() >= kMinFrameLen && CheckCRC(b, static_cast<int>(b.size()));
}

}  // namespace

cAutoComm::cAutoComm(EventPump& pump)
    : m_BaudList(initArr_Long(kBaudListText).value_or(std::vector<std::int32_t>{})), m_pump(pump) {}

cAutoComm::~cAutoComm() {
    *m_alive = false;
    detach();
}

void cAutoComm::detach() {
    if (m_oTimer) m_oTimer->removeTickHandler(m_tickId);
    if (m_oComm) m_oComm->OnComm.disconnect(m_commId);
}

void cAutoComm::InitComm(cComm& oFrmComm, Timer& oFrmTimer, const Bytes& arrSendBuff) {
    detach();
    oFrmComm.CloseComm();
    oFrmTimer.stop();
    oFrmTimer.setInterval(kSettleInterval);
    m_oComm = &oFrmComm;
    m_oTimer = &oFrmTimer;
    m_tickId = oFrmTimer.onTick([this] { Tick(); });
    // OnSend needs no handler: the engine has nothing to do after its own write.
    m_commId = oFrmComm.OnComm.connect([this] { oComm_OnComm(); });
    m_ProbeFrame = arrSendBuff;
    m_DetectMode = kIdle;
    m_ComPort = 0;
    m_BaudIndex = -1;
    m_finished = false;
}

void cAutoComm::StartAutoDetect() {
    if (!m_oTimer) return;
    m_DetectMode = kNextTryDue;
    m_ComPort = 0;
    m_BaudIndex = -1;
    m_finished = false;
    m_oTimer->start();
}

std::int32_t cAutoComm::Baudrate() const {
    if (m_BaudIndex < 0 || m_BaudIndex > lastBaudIndex()) return 0;
    return m_BaudList[static_cast<std::size_t>(m_BaudIndex)];
}

milliseconds cAutoComm::BaseReplyWait(std::int32_t rate, std::size_t probeLen) {
    if (rate <= 0) return kMinReplyWait;
    const double ms = roundHalfEven(static_cast<double>(probeLen) * 10 / rate * 4.5 * 1000);
    if (ms < static_cast<double>(kMinReplyWait.count())) return kMinReplyWait;
    // A timer interval is an int of milliseconds; a wait beyond that is capped, not wrapped.
    constexpr double kMaxMs = std::numeric_limits<int>::max();
    return milliseconds{static_cast<milliseconds::rep>(std::min(ms, kMaxMs))};
}

// The floor: a prompt answer must be announced while its own try still waits. Counted from the
// write: probe and reply on the line (10 bits a byte), up to one poll until the last byte is read,
// the first poll more than the silence gap later (150 ms), and one more poll for the module's
// turnaround and for timers falling due in the same millisecond. For the 8-byte probe and its
// 15-byte reply (rate: wait ms, base in brackets where the floor wins):
//   300: 1200   600: 634 (600)   1200: 442 (300)   2400: 346 (150)   4800: 298 (100)
//   9600: 274   19200: 262   38400: 256   56000: 255   57600: 254   115200: 252   (all from 100)
milliseconds cAutoComm::ReplyWait(std::int32_t rate, const Bytes& probe, milliseconds silenceGap) {
    const milliseconds base = BaseReplyWait(rate, probe.size());
    if (rate <= 0) return base;
    const std::size_t bits = 10 * (probe.size() + expectedReplyLen(probe));
    const milliseconds line{static_cast<milliseconds::rep>(
        (bits * 1000 + static_cast<std::size_t>(rate) - 1) / static_cast<std::size_t>(rate))};
    const milliseconds poll = cComm::kPollInterval;
    const milliseconds floor = line + poll + announceDelay(silenceGap) + poll;
    return std::max(base, floor);
}

void cAutoComm::scheduleNextTry() {
    m_oTimer->setInterval(kNextTryDelay);
    m_oTimer->start();
    m_DetectMode = kNextTryDue;
}

void cAutoComm::oComm_OnComm() {
    if (!m_oTimer || m_finished || m_DetectMode == kIdle) return;
    // Held bytes were discarded as left over from an earlier try: that burst is no answer.
    if (m_oComm->DataLen() == 0) return;
    m_oTimer->stop();
    m_oTimer->setInterval(kSettleInterval);
    m_oTimer->start();
    m_DetectMode = kAnswerIn;
}

void cAutoComm::Tick() {
    if (!m_oTimer || m_finished) return;
    m_oTimer->stop();
    const auto alive = m_alive;
    switch (m_DetectMode) {
        case kNextTryDue:
            nextTry(alive);
            return;
        case kAwaitingAnswer: {
            m_oComm->CloseComm();
            scheduleNextTry();
            EndDetect.emit(m_ComPort, Baudrate(), false);
            return;
        }
        case kAnswerIn: {
            m_RecvBytes = m_oComm->GetData();
            m_ContinueScan = false;
            m_oComm->CloseComm();
            // Noise, chatter or a reply garbled by a wrong rate is no answer: the scan goes on.
            if (!isFrame(m_RecvBytes)) {
                EndDetect.emit(m_ComPort, Baudrate(), false);
                if (!*alive) return;
                scheduleNextTry();
                return;
            }
            RecvData.emit(m_RecvBytes, m_ContinueScan);
            if (!*alive) return;
            EndDetect.emit(m_ComPort, Baudrate(), true);
            if (!*alive) return;
            if (!m_ContinueScan) {
                m_finished = true;
                AllOK.emit();
                return;
            }
            scheduleNextTry();
            return;
        }
        default:
            return;
    }
}

void cAutoComm::nextTry(const std::shared_ptr<bool>& alive) {
    if (m_BaudIndex >= lastBaudIndex() || m_ComPort == 0) {
        m_BaudIndex = -1;
        ++m_ComPort;
        if (m_ComPort > kLastPort || m_BaudList.empty()) {
            m_finished = true;
            AllOK.emit();
            return;
        }
    }
    ++m_BaudIndex;
    const std::int32_t rate = Baudrate();
    StartDetect.emit(m_ComPort, rate);
    if (!*alive) return;

    m_oComm->CloseComm();
    m_pump.processEvents();
    if (!*alive) return;
    const std::int32_t result = m_oComm->OpenComm(m_ComPort, rate, 0, 0);

    if (m_oComm->PortOpen()) {
        // Whatever an earlier try left in the port object must not pass for this try's answer.
        m_oComm->GetData();
        m_oComm->SendData(m_ProbeFrame);
        m_pump.processEvents();
        if (!*alive) return;
        m_DetectMode = kAwaitingAnswer;
        m_oTimer->setInterval(ReplyWait(rate, m_ProbeFrame, m_oComm->SilenceGap()));
        m_oTimer->start();
        return;
    }

    // A rate the baud table refuses ends only this try; a port that does not open ends the port.
    EndDetect.emit(m_ComPort, rate, false);
    if (!*alive) return;
    if (result != 3) m_BaudIndex = lastBaudIndex();
    scheduleNextTry();
}

Bytes buildProbeFrame() { return appendCrc(readHoldingRequest(0, 0x0000, 5)); }

Message startDetectLine(std::int32_t port, std::int32_t rate) {
    return {MessageId::DetectStart, {std::to_string(port), std::to_string(rate)}};
}

Message endDetectLine(std::int32_t port, std::int32_t rate, bool isOK) {
    return {isOK ? MessageId::DetectAnswered : MessageId::DetectTimedOut,
            {std::to_string(port), std::to_string(rate)}};
}

Message recvDataLine(const Bytes& outData) {
    return {MessageId::DetectGot, {GetHEXString(outData)}};
}

Message allOkLine() { return {MessageId::DetectDone, {}}; }

std::string portEntryText(std::int32_t port) { return "COM" + std::to_string(port); }

int findPortEntry(const std::vector<std::string>& entries, std::int32_t port) {
    const std::string want = portEntryText(port);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == want) return static_cast<int>(i);
    return -1;
}

int findRateEntry(const std::vector<std::string>& entries, std::int32_t rate) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& s = entries[i];
        std::int32_t v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec == std::errc{} && end == s.data() + s.size() && v == rate)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace tq
