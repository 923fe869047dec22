#pragma once
// The link as the window runs it, without the window: the port object on a serial backend, the
// request exchange with the reply decoders behind it, the request status watch, and the
// detection engine, connected in the order detection depends on. Time, the serial backend, the
// monitor, the message box and the panel come from the owner, so the same assembly runs in the
// window, in tests and in the fuzzer.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange.h"
#include "core/reply_check.h"
#include "core/reply_watch.h"
#include "core/signal.h"
#include "core/timing.h"
#include "detect/cAutoComm.h"
#include "device/device.h"
#include "serial/cComm.h"

namespace tq {

// Time for one link, owned together. Members are destroyed in reverse order, so the clock
// outlives the timers and the pump that may refer to it.
struct LinkTiming {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Timer> pollTimer;   // lent to the port object for its polls
    std::unique_ptr<Timer> timer1;      // the exchange's settle timer, lent to each engine
    std::unique_ptr<Timer> replyTimer;  // the request status watch's timeout
    std::unique_ptr<EventPump> pump;
};

struct LinkParts {
    Clock& clock;
    Timer& pollTimer;
    Timer& timer1;
    Timer& replyTimer;
    EventPump& pump;
    SioBackend& sio;
    MonitorSink& monitor;
    MessageSink& messages;
    Panel& panel;
    DeviceKeys keys;
};

class Link {
  public:
    explicit Link(const LinkParts& parts);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    cComm& comm() { return m_comm; }
    const cComm& comm() const { return m_comm; }
    Exchange& exchange() { return m_exchange; }
    const Exchange& exchange() const { return m_exchange; }
    ReplyWatch& replyWatch() { return m_replyWatch; }
    const ReplyWatch& replyWatch() const { return m_replyWatch; }
    // The engine of the scan under way (or the idle one made at load); null once released.
    cAutoComm* detector() const { return m_oAC.get(); }
    Panel& panel() { return m_panel; }
    const DeviceKeys& keys() const { return m_keys; }
    std::int32_t PendingKind() const { return m_exchange.PendingKind; }

    // Runs a catalogue button's request action; false for a name that is not in the catalogue.
    // A request that went out starts the wait for its reply. While the module still owes a reply
    // the action runs at once but its frame waits, in click order, until the line is free.
    bool runRequest(std::string_view button);
    // The port closed: nothing is owed or waits any more.
    void cancelRequests();
    std::size_t heldRequests() const { return m_held.size(); }
    // The slowest reply seen (from the request to its handling), late ones included.
    std::uint32_t slowestReplyMs() const { return m_slowestMs; }

    static constexpr std::size_t kMaxHeld = 8;
    // One line on the monitor; CR LF is added.
    void AppendMonitor(std::string_view text) { m_exchange.AppendMonitor(text); }
    void AppendMonitor(const Message& line) { m_exchange.AppendMonitor(line); }

    // The auto-search click: no reply awaited any more, PendingKind -1, a fresh engine with its
    // events connected after the exchange's handlers, then InitComm with the probe and
    // StartAutoDetect.
    void startAutoSearch();
    // Releases the engine. Safe from inside one of its events: it touches nothing of itself after.
    void releaseDetector() { m_oAC.reset(); }

    // Raised after the link's own handling of each engine event (its monitor line).
    Signal<std::int32_t, std::int32_t> StartDetect;
    Signal<std::int32_t, std::int32_t, bool> EndDetect;
    // The first answer, with the port and rate it came from; the scan ends after it.
    Signal<std::int32_t, std::int32_t> Found;
    // The scan is over; its engine is already released.
    Signal<> AllOK;

    // The float every signed decode writes and keeps between steps and replies.
    float Nums = 0.0f;

  private:
    void connectDetector();
    void send(std::string_view text, std::int32_t kind, std::optional<std::uint8_t> module);
    bool transmit(std::string_view text, std::int32_t kind, std::optional<std::uint8_t> module);
    void releaseHeld();
    std::optional<std::int32_t> screen(const Bytes& rx);
    struct OnLine;
    ReplyVerdict judge(const OnLine& request, const Bytes& rx) const;
    void answered(OnLine& request, const Bytes& rx);
    void logged(const Bytes& rx);

    struct OnLine {
        Bytes frame;
        std::int32_t kind;
        std::uint32_t sentMs;
        // The station Slaveaddr named at the click: the module that may answer a request to the
        // general address (00) with its own station byte.
        std::optional<std::uint8_t> module;
        bool answered = false;
    };
    struct Held {
        std::string text;
        std::int32_t kind;
        std::optional<std::uint8_t> module;
    };

    Panel& m_panel;
    EventPump& m_pump;
    Timer& m_timer1;
    DeviceKeys m_keys;
    // Declared in construction order; destroyed engine first, port object last.
    cComm m_comm;
    Exchange m_exchange;
    ReplyWatch m_replyWatch;
    Clock& m_clock;
    // The request last sent, the one before it, and the clicks whose frames wait for the line.
    std::optional<OnLine> m_last;
    std::optional<OnLine> m_earlier;
    std::deque<Held> m_held;
    std::uint32_t m_slowestMs = 0;
    // What each frame being handled turned out to be, for the status after its log line: the
    // reply, or why it was not shown. A stack, as a decoder's modal box lets a
    // later frame be handled inside an earlier one.
    struct Judged {
        bool reply;
        std::optional<Message> why;  // none for a frame nothing was asked for
    };
    std::vector<Judged> m_judged;
    bool m_releaseDue = false;
    std::unique_ptr<cAutoComm> m_oAC;
};

}  // namespace tq
