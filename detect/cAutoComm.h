#pragma once
// The detection engine: tries ports 1 to 16 at each rate of its list with a probe request on the
// window's borrowed port object and timer, and reports every try by its four events.
//
// Window wiring (frmMain):
//   - Construct the request exchange (which connects its Timer1 tick handler) before any engine
//     gets Timer1 from InitComm. Tick handlers run in the order they were connected, so the
//     window's handler stops the timer first and the engine's re-arm at the end of its tick stands.
//   - Connect oComm.OnComm to the exchange before any engine connects; with PendingKind at -1 the
//     exchange leaves the bytes alone and only the engine arms Timer1.
//   - Command1 click: build the probe (buildProbeFrame), disable Command1, set
//     PendingKind to -1, replace oAC by a fresh engine, connect its four events, then
//     InitComm(oComm, Timer1, probe) and StartAutoDetect().
//   - StartDetect/EndDetect/RecvData/AllOK: AppendMonitor(the matching *Line() below).
//     RecvData also leaves isContinue false and selects portEntryText(ComPort()) in ComboPort and
//     findRateEntry(Combt's texts, Baudrate()) in Combt. AllOK enables Command1 and may release
//     oAC right there: the engine touches nothing of itself after an event whose handler freed it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "core/message.h"
#include "core/signal.h"
#include "core/timing.h"
#include "serial/cComm.h"

namespace tq {

class cAutoComm {
  public:
    // DetectMode values.
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kNextTryDue = 1;
    static constexpr std::int32_t kAwaitingAnswer = 2;
    static constexpr std::int32_t kAnswerIn = 3;

    static constexpr std::int32_t kFirstPort = 1;
    static constexpr std::int32_t kLastPort = 16;
    static constexpr std::string_view kBaudListText =
        "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";
    // InitComm's interval and the hand-over delay after OnComm: the shared settle timer's own.
    static constexpr std::chrono::milliseconds kSettleInterval = tq::kSettleInterval;
    // Pause between the end of a try and the next one.
    static constexpr std::chrono::milliseconds kNextTryDelay{10};
    static constexpr std::chrono::milliseconds kMinReplyWait{100};

    explicit cAutoComm(EventPump& pump);
    ~cAutoComm();
    cAutoComm(const cAutoComm&) = delete;
    cAutoComm& operator=(const cAutoComm&) = delete;

    // Closes the port, stops the timer at 300 ms, borrows both and keeps a copy of the probe.
    void InitComm(cComm& oFrmComm, Timer& oFrmTimer, const Bytes& arrSendBuff);
    // The first try starts at the timer's first tick, 300 ms later.
    void StartAutoDetect();

    std::int32_t ComPort() const { return m_ComPort; }
    // The current try's rate; 0 when no try is under way.
    std::int32_t Baudrate() const;

    std::int32_t DetectMode() const { return m_DetectMode; }
    std::int32_t BaudIndex() const { return m_BaudIndex; }
    const std::vector<std::int32_t>& BaudList() const { return m_BaudList; }
    const Bytes& ProbeFrame() const { return m_ProbeFrame; }
    const Bytes& RecvBytes() const { return m_RecvBytes; }

    // The plain reply wait: 4.5 times the probe's line time at 10 bits per byte, at least 100 ms.
    static std::chrono::milliseconds BaseReplyWait(std::int32_t rate, std::size_t probeLen);
    // What a try waits: the base, but never less than a prompt answer needs to be announced by a
    // port object with this silence gap.
    static std::chrono::milliseconds ReplyWait(std::int32_t rate, const Bytes& probe,
                                               std::chrono::milliseconds silenceGap);

    // Bytes came in during a try; set isContinue true to go on scanning.
    Signal<Bytes&, bool&> RecvData;
    Signal<std::int32_t, std::int32_t> StartDetect;
    Signal<std::int32_t, std::int32_t, bool> EndDetect;
    Signal<> AllOK;

  private:
    void Tick();
    void oComm_OnComm();
    void detach();
    // Starts the next try, or ends the scan after the last port. False once the engine is gone.
    void nextTry(const std::shared_ptr<bool>& alive);
    // Re-arms the timer for the next try.
    void scheduleNextTry();
    int lastBaudIndex() const { return static_cast<int>(m_BaudList.size()) - 1; }

    // Fields in their established order (the order the object is known and inspected by).
    std::int32_t m_DetectMode = kIdle;
    std::vector<std::int32_t> m_BaudList;
    std::int32_t m_ComPort = 0;
    std::int32_t m_BaudIndex = -1;
    Bytes m_ProbeFrame;
    Bytes m_RecvBytes;
    bool m_ContinueScan = false;
    cComm* m_oComm = nullptr;
    Timer* m_oTimer = nullptr;

    EventPump& m_pump;
    Timer::TickId m_tickId = 0;
    Signal<>::Id m_commId = 0;
    bool m_finished = false;  // AllOK raised: the engine does nothing more
    // Cleared by the destructor, so a tick can tell that a handler released the engine.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The probe, with its CRC: a read of 5 registers from 0x0000 at the general address 00.
Bytes buildProbeFrame();

// The window's monitor lines for the four events (AppendMonitor adds CR LF).
Message startDetectLine(std::int32_t port, std::int32_t rate);
Message endDetectLine(std::int32_t port, std::int32_t rate, bool isOK);
Message recvDataLine(const Bytes& outData);
Message allOkLine();

// "COM" and the port number, the ComboPort entry of a port.
std::string portEntryText(std::int32_t port);
// Position of the first entry whose text is exactly "COM<port>", or -1.
int findPortEntry(const std::vector<std::string>& entries, std::int32_t port);
// Position of the first entry whose text is a whole number equal to rate, or -1.
int findRateEntry(const std::vector<std::string>& entries, std::int32_t rate);

}  // namespace tq
