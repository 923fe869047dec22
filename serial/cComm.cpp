/*
 * Runs one serial port through a backend and a lent timer. OpenComm() sets up the line and starts
 * the timer; each tick moves received bytes into a buffer, and OnComm tells the owner to fetch
 * them with GetData() once the line falls quiet. InitObject() has to come before OpenComm(), or
 * nothing is polled. A hang-up seen while reading or writing closes the port and raises
 * OnDeviceLost.
 */
#include "serial/cComm.h"

#include <algorithm>
#include <string>

#include "core/diagnostics.h"
#include "core/rounding.h"

#include "serial/Global.h"
#include "serial/sio.h"

namespace tq {
cComm::cComm(Clock& clock, SioBackend& sio)
    : m_clock(clock), m_sio(sio), m_ReadBuf(kReadBufSize, 0), m_RecvBuf(kRecvBufSize, 0) {
    Global::InitLineTables();
}

cComm::~cComm() {
    // The tick handler captures this object, so it must be removed before the object goes. The
    // timer therefore has to outlive it.
    if (m_oTimer) {
        m_oTimer->stop();
        m_oTimer->removeTickHandler(m_tickId);
    }
    CloseComm();
}

void cComm::InitObject(Timer& oFrmTimer) {
    // Without this, a second call would leave the former timer polling as well.
    if (m_oTimer) m_oTimer->removeTickHandler(m_tickId);
    oFrmTimer.stop();
    oFrmTimer.setInterval(kPollInterval);
    m_oTimer = &oFrmTimer;
    m_tickId = oFrmTimer.onTick([this] { PollTick(); });
}

int cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(kMaxPort, 0);
    int count = 0;
    for (int n = 1; n <= kMaxPort; ++n) {
        if (m_sio.heldHere(n)) continue;
        if (m_sio.open(n) == SIO_OK) outComPortList[static_cast<std::size_t>(count++)] = n;
        m_sio.close(n);
    }
    return count;
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity) {
    if (m_PortOpen) return 2;
    m_PortNo = ComPort;
    // The port number and line settings are stored before the rate is checked, so a return of 3
    // still changes them. Other values of StopBit or Parity keep the previous setting.
    m_LineBaud = Global::BaudCode(Baudrate);
    m_LineDataBits = kBit8;
    if (StopBit == 0) m_LineStopBits = kStop1;
    else if (StopBit == 1) m_LineStopBits = kStop2;
    if (Parity == 0) m_LineParity = kParityNone;
    else if (Parity == 1) m_LineParity = kParityOdd;
    else if (Parity == 2) m_LineParity = kParityEven;
    if (m_LineBaud == -1) return 3;

    if (m_oTimer) m_oTimer->stop();
    if (m_sio.open(m_PortNo) == SIO_OK && ConfigComm()) {
        m_PortOpen = true;
        if (m_oTimer) m_oTimer->start();
        return 0;
    }
    // Also reached when the port opened but could not be configured, so it is not left held.
    m_sio.close(m_PortNo);
    return 1;
}

bool cComm::ConfigComm() {
    if (m_sio.ioctl(m_PortNo, m_LineBaud, m_LineParity | m_LineDataBits | m_LineStopBits) != SIO_OK)
        return false;
    int flow = 0;
    if (m_HwFlow == 1) flow |= 0x03;
    if (m_SwFlow == 1) flow |= 0x0C;
    if (m_sio.flowctrl(m_PortNo, flow) != SIO_OK) return false;
    if (m_sio.dtr(m_PortNo, m_DtrState) != SIO_OK) return false;
    // With hardware flow control on, RTS is left to the driver.
    if (m_HwFlow == 0 && m_sio.rts(m_PortNo, m_RtsState) != SIO_OK) return false;

    const int rate = m_sio.getbaud(m_PortNo);
    // A port that cannot tell its rate is not configured; dividing by it would be meaningless.
    if (rate <= 0) return false;
    // At 9600 the quotient 0.1 rounds to 0, is raised to 1, tripled to 3 and lifted to the floor
    // of 100 ms.
    long t = static_cast<long>(roundHalfEven(1000.0 / rate));
    if (t < 1) t = 1;
    t *= 3;
    if (t < 100) t = 100;
    m_sio.setWriteTimeouts(m_PortNo, static_cast<std::int32_t>(t));
    return true;
}

// Leaves the timer running, so a later tick can still announce a burst that was waiting out its
// silence gap.
void cComm::CloseComm() {
    m_sio.close(m_PortNo);
    m_PortOpen = false;
}

void cComm::SendData(const Bytes& arrData) {
    std::int32_t saved = 0;
    m_sio.getWriteTimeouts(m_PortNo, saved);
    const int rate = m_sio.getbaud(m_PortNo);
    // Any rate of 1000 or more ends up at 1, giving a write timeout of 512 ms; 300 gives 1707 ms.
    // The former timeout is put back after the write.
    double t = rate > 0 ? 1000.0 / rate : 1.0;
    if (t < 1) t = 1;
    m_sio.setWriteTimeouts(m_PortNo, static_cast<std::int32_t>(roundHalfEven(t * 256 * 2)));
    const int written = m_sio.write(m_PortNo, arrData.data(), static_cast<int>(arrData.size()));
    m_sio.setWriteTimeouts(m_PortNo, saved);
    OnSend.emit(arrData);
    // The port is closed before the signal, so handlers find PortOpen() false. Testing m_PortOpen
    // keeps one loss from being announced twice.
    if (written == SIO_HANGUP && m_PortOpen) {
        CloseLostPort();
        OnDeviceLost.emit();
    }
}

Bytes cComm::GetData() {
    // With nothing waiting the result still holds one byte, the first of the buffer. DataLen(),
    // read beforehand, tells the cases apart.
    if (m_DataLen == 0) return Bytes{m_RecvBuf[0]};
    Bytes out(m_RecvBuf.begin(), m_RecvBuf.begin() + m_DataLen);
    m_DataLen = 0;
    return out;
}

void cComm::PollTick() {
    const int n = m_sio.read(m_PortNo, m_ReadBuf.data(), kReadBufSize);
    const bool lost = n == SIO_HANGUP && m_PortOpen;
    if (n > 0) {
        // A full buffer means the frame is broken anyway: drop the excess and keep draining the
        // line.
        const int room = kRecvBufSize - m_DataLen;
        // With 20000 bytes held and 1000 read, 480 are kept and 520 counted as dropped.
        const int take = std::min(n, room);
        std::copy_n(m_ReadBuf.begin(), take, m_RecvBuf.begin() + m_DataLen);
        m_DataLen += take;
        m_dropped += static_cast<std::uint64_t>(n - take);
        m_RecvIdle = false;
        m_LastRecvTick = m_clock.nowMs();
    }
    if (lost) CloseLostPort();
    // The gap must be exceeded, not just reached: at 100 ms, with ticks exactly 50 ms apart, the
    // third quiet tick announces the burst. Setting the flag first limits it to one signal per
    // burst.
    if (!m_RecvIdle &&
        elapsedMs(m_clock.nowMs(), m_LastRecvTick) > static_cast<std::uint32_t>(m_SilenceGap)) {
        m_RecvIdle = true;
        OnComm.emit();
    }
    if (lost) OnDeviceLost.emit();
}

void cComm::CloseLostPort() {
    CloseComm();
    // m_PortNo survives the close, so the device can still be looked up for the message.
    const std::string dev = m_sio.devicePath(m_PortNo);
    diagnose("tq417: COM" + std::to_string(m_PortNo) + " (" + (dev.empty() ? "no device" : dev) +
             ") went away; port closed");
}

}  // namespace tq
