#pragma once
// The request exchange: one request at a time out through the port, the reply back after line
// silence plus a settle interval, checked, handed to the decoder of the pending kind, and logged.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/codec.h"
#include "core/message.h"
#include "core/timing.h"

namespace tq {

// What the exchange needs of the port object.
class LinkPort {
  public:
    virtual ~LinkPort() = default;
    virtual bool PortOpen() const = 0;
    virtual void SendData(const Bytes& data) = 0;
    virtual Bytes GetData() = 0;
};

// The monitor box: receives exactly the text to append (lines already end in CR LF), or one
// line as a message, which it words in its language (by default the Chinese text and CR LF).
class MonitorSink {
  public:
    virtual ~MonitorSink() = default;
    virtual void appendText(std::string_view text) = 0;
    virtual void appendMessage(const Message& line);
};

enum class MsgIcon { None, Information };

// Modal message box with an OK button. An empty title means the application's title.
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    virtual void showMessage(std::string_view text, MsgIcon icon, std::string_view title = {}) = 0;
};

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::chrono::milliseconds kSettleInterval{300};
inline constexpr std::int32_t kKindDetecting = -1;

class Exchange {
  public:
    // Decodes a CRC-valid frame for the pending kind.
    using Decoder = std::function<void(std::int32_t kind, const Bytes& rx)>;
    // The kind a CRC-valid frame is decoded with; none: it is only logged. Unset: PendingKind.
    using Screen = std::function<std::optional<std::int32_t>(const Bytes& rx)>;
    // Hears of each CRC-valid frame once it is logged.
    using Logged = std::function<void(const Bytes& rx)>;

    // timer1 is the settle timer; the exchange sets it to 300 ms, stopped, and handles its ticks.
    Exchange(LinkPort& port, Timer& timer1, MonitorSink& monitor, MessageSink& messages);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void setDecoder(Decoder decoder) { m_decoder = std::move(decoder); }
    void setScreen(Screen screen) { m_screen = std::move(screen); }
    void setLogged(Logged logged) { m_logged = std::move(logged); }
    // Runs once the bytes of a settle are all handled.
    void setSettled(std::function<void()> settled) { m_settled = std::move(settled); }
    // Inside ProcessResponse (also from a modal box a decoder opened).
    bool processing() const { return m_depth > 0; }

    // Returns whether the frame was written (false: text did not convert, or port closed).
    bool SendRequest(std::string_view text);
    void AppendMonitor(std::string_view text);
    void AppendMonitor(const Message& line) { m_monitor.appendMessage(line); }
    // Takes the settled bytes and handles each CRC-valid frame in them, in order.
    void ProcessResponse();

    // Wired by the window to the port object's OnComm.
    void oComm_OnComm();
    // Runs on every tick of the settle timer (connected by the constructor).
    void Timer1_Timer();

    std::int32_t PendingKind = 0;
    Bytes RxFrame;
    bool AllowMonitor = false;

  private:
    LinkPort& m_port;
    Timer& m_timer1;
    MonitorSink& m_monitor;
    MessageSink& m_messages;
    void handleFrame(const Bytes& frame);

    Decoder m_decoder;
    Screen m_screen;
    Logged m_logged;
    std::function<void()> m_settled;
    int m_depth = 0;
    Timer::TickId m_tickId;
};

}  // namespace tq
