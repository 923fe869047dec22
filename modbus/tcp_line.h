#pragma once
// The network lines, behind the master's Line so every procedure runs over them unchanged:
// RtuTcpLine carries the RTU bytes over a socket as a serial device server does (framed and
// checked by the master exactly as on a serial port); MbapLine speaks Modbus TCP, turning each
// RTU request into an MBAP frame with a fresh transaction identifier and handing over only the
// reply with that identifier, rebuilt as the RTU frame the master expects.
//
// Both connect with a timeout; after the connection drops, the next write connects once more.
// Neither can set the serial side behind it; Modbus TCP has no line time or t3.5 either.
#include <memory>
#include <string>

#include "modbus/line.h"
#include "net/endpoint.h"
#include "net/mbap.h"
#include "net/socket.h"

namespace tq {

inline constexpr int kConnectTimeoutMs = 3000;

class TcpLine : public Line {
  public:
    // Connected, or nullptr with `error` saying why in one line. `config` is only kept: the
    // serial side behind a gateway has its own settings.
    static std::unique_ptr<TcpLine> open(const net::Endpoint& endpoint, const LineConfig& config,
                                         std::string& error,
                                         int connectTimeoutMs = kConnectTimeoutMs);

    const net::Endpoint& endpoint() const { return m_endpoint; }
    // Connections made so far, the first included.
    int connects() const { return m_connects; }

    const LineConfig& config() const override { return m_config; }
    std::string name() const override { return m_endpoint.text(); }
    bool reconfigure(const LineConfig& config, std::string&) override {
        m_config = config;
        return true;
    }
    std::int64_t nowUs() const override;
    void sleepUs(std::int64_t us) override;
    std::string takeProblem() override;

  protected:
    TcpLine(const net::Endpoint& endpoint, const LineConfig& config, int connectTimeoutMs)
        : m_endpoint(endpoint), m_config(config), m_connectTimeoutMs(connectTimeoutMs) {}
    bool connect(std::string& error);
    // Sends the bytes, connecting first when the connection is gone (once), and once more when
    // the send finds it dead.
    LineStatus send(const Bytes& bytes);
    // Waits up to waitUs for input and passes what came to received(): the count, 0, or
    // kReadClosed once the peer closed or the connection failed.
    int pump(std::int64_t waitUs);
    // Closes the connection, saying why.
    void dropConnection(const std::string& why);
    void addProblem(const std::string& text);
    bool connected() const { return m_socket.valid(); }
    virtual void received(const std::uint8_t* data, std::size_t size) = 0;
    virtual void connectionOpened() {}
    std::string where() const { return net::hostPort(m_endpoint.host, m_endpoint.port); }

  private:
    net::Endpoint m_endpoint;
    LineConfig m_config;
    int m_connectTimeoutMs;
    net::Socket m_socket;
    int m_connects = 0;
    std::string m_problem;
};

class RtuTcpLine final : public TcpLine {
  public:
    RtuTcpLine(const net::Endpoint& endpoint, const LineConfig& config, int connectTimeoutMs)
        : TcpLine(endpoint, config, connectTimeoutMs) {}
    LineTraits traits() const override { return {true, false, false, true}; }
    LineStatus write(const Bytes& frame) override;
    int read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) override;
    void discardInput() override;

  private:
    void received(const std::uint8_t* data, std::size_t size) override;
    Bytes m_in;
};

class MbapLine final : public TcpLine {
  public:
    MbapLine(const net::Endpoint& endpoint, const LineConfig& config, int connectTimeoutMs)
        : TcpLine(endpoint, config, connectTimeoutMs) {}
    LineTraits traits() const override { return {false, true, false, true}; }
    // An RTU frame (CRC included) goes out as Modbus TCP; Failed when it is no such frame.
    LineStatus write(const Bytes& frame) override;
    // The reply to the last write, whole, as RTU bytes; frames of other transactions dropped.
    int read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) override;
    void discardInput() override;
    std::string takeProblem() override;
    std::uint16_t lastTransaction() const { return m_transaction; }

  private:
    void received(const std::uint8_t* data, std::size_t size) override;
    void connectionOpened() override { m_reader.clear(); }
    // The next frame of the reader that is our reply, as RTU bytes into m_reply; frames that are
    // not are dropped and noted. False when the stream broke (the connection is then closed).
    bool takeFrames();

    net::MbapReader m_reader;
    std::uint16_t m_transaction = 0;
    bool m_awaiting = false;  // a request was sent and its reply has not come
    Bytes m_reply;            // our reply, as RTU bytes, not yet all read
    std::size_t m_replyAt = 0;
    int m_dropped = 0;  // frames of other transactions since the last write
    std::uint16_t m_lastDropped = 0;
};

}  // namespace tq
