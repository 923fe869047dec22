#pragma once
// The port object: opens one port at a time, writes byte arrays, receives by polling on a lent
// 50 ms timer and announces a burst with OnComm once the line has been quiet for the silence gap.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/exchange.h"
#include "core/signal.h"
#include "core/timing.h"

namespace tq {

// The sio_* calls as an object, so the port object can run over a scripted line in tests.
class SioBackend {
  public:
    virtual ~SioBackend() = default;
    virtual int open(int port) = 0;
    virtual int close(int port) = 0;
    virtual int ioctl(int port, int baudCode, int mode) = 0;
    virtual int flowctrl(int port, int mode) = 0;
    virtual int dtr(int port, int mode) = 0;
    virtual int rts(int port, int mode) = 0;
    virtual int getbaud(int port) = 0;
    virtual int getWriteTimeouts(int port, std::int32_t& ms) = 0;
    virtual int setWriteTimeouts(int port, std::int32_t ms) = 0;
    virtual int write(int port, const std::uint8_t* buf, int len) = 0;
    virtual int read(int port, std::uint8_t* buf, int len) = 0;
    // Whether this program already has the port open (in another window).
    virtual bool heldHere(int /*port*/) { return false; }
    // The device behind a port number, for diagnostics; "" when there is none.
    virtual std::string devicePath(int /*port*/) { return {}; }
};

// The real one: forwards to the sio_* functions of sio.h.
SioBackend& posixSio();

class cComm final : public LinkPort {
  public:
    static constexpr int kReadBufSize = 1024;
    static constexpr int kRecvBufSize = 20480;
    static constexpr std::chrono::milliseconds kPollInterval{50};
    // The default of SilenceGap: a burst is over once the line has been quiet this long.
    static constexpr std::chrono::milliseconds kSilenceGap{100};

    explicit cComm(Clock& clock, SioBackend& sio = posixSio());
    ~cComm() override;
    cComm(const cComm&) = delete;
    cComm& operator=(const cComm&) = delete;

    void InitObject(Timer& oFrmTimer);
    // Fills the list with 100 entries; the first `count` hold the openable port numbers. A port
    // another window of this program holds is neither listed nor touched (closing it would
    // take it from that window).
    int GetComPortList(std::vector<std::int32_t>& outComPortList);
    // 0 opened, 1 failed, 2 already open, 3 rate not in the baud table.
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    void SendData(const Bytes& arrData) override;
    Bytes GetData() override;
    bool PortOpen() const override { return m_PortOpen; }
    std::int32_t DataLen() const { return m_DataLen; }

    Signal<> OnComm;
    Signal<const Bytes&> OnSend;
    // Raised after the port object closed a port whose device went away (unplug, hang-up).
    Signal<> OnDeviceLost;

    // Read-only views of the fields, for owners and tests.
    std::int32_t PortNo() const { return m_PortNo; }
    std::int16_t LineBaud() const { return m_LineBaud; }
    std::uint16_t LineParity() const { return m_LineParity; }
    std::uint16_t LineDataBits() const { return m_LineDataBits; }
    std::uint16_t LineStopBits() const { return m_LineStopBits; }
    bool RecvIdle() const { return m_RecvIdle; }
    std::chrono::milliseconds SilenceGap() const { return std::chrono::milliseconds{m_SilenceGap}; }
    Timer* oTimer() const { return m_oTimer; }
    std::uint64_t DroppedBytes() const { return m_dropped; }

  private:
    bool ConfigComm();
    void PollTick();
    // Closes a port whose device went away and says so as a diagnostic (once per loss).
    void CloseLostPort();

    Clock& m_clock;
    SioBackend& m_sio;

    // Fields in their established order (the order the object is known and inspected by).
    std::vector<std::uint8_t> m_ReadBuf;
    std::uint32_t m_LastRecvTick = 0;
    bool m_RecvIdle = true;
    std::int32_t m_SilenceGap = static_cast<std::int32_t>(kSilenceGap.count());
    std::vector<std::uint8_t> m_RecvBuf;
    std::int32_t m_DataLen = 0;
    bool m_PortOpen = false;
    std::int32_t m_PortNo = 1;
    std::int16_t m_LineBaud = -1;
    std::uint16_t m_LineParity = 0x00;
    std::uint16_t m_LineDataBits = 0x03;
    std::uint16_t m_LineStopBits = 0x00;
    std::uint16_t m_HwFlow = 0;
    std::uint16_t m_SwFlow = 0;
    std::uint16_t m_DtrState = 1;
    std::uint16_t m_RtsState = 1;
    Timer* m_oTimer = nullptr;

    Timer::TickId m_tickId = 0;
    std::uint64_t m_dropped = 0;
};

}  // namespace tq
