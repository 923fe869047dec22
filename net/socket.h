#pragma once
// TCP sockets over BSD sockets and Winsock, non-blocking underneath, every wait bounded. Results
// are values: a count, a state, an error text; nothing throws.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tq::net {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

enum class ConnectError { None, Resolve, Refused, Unreachable, TimedOut, Other };

class Socket {
  public:
    Socket() = default;
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Every address the host resolves to, in turn, each within what is left of `timeoutMs`.
    // An invalid socket on failure, with `error` one line that names the host.
    static Socket connect(const std::string& host, int port, int timeoutMs, std::string& error,
                          ConnectError* kind = nullptr);

    bool valid() const;
    void close();
    NativeSocket native() const { return m_fd; }

    // Waits up to `timeoutUs` for input (or the peer's close): 1 ready, 0 not in time, -1 error.
    int waitReadable(std::int64_t timeoutUs) const;
    // Reads what is there without waiting: the count, 0 when nothing is there, -1 when the peer
    // closed the connection, -2 on an error (the connection is gone either way).
    int receive(std::uint8_t* buf, std::size_t cap);
    // Sends all of it within `timeoutMs`. False with `error` on a reset, a close or the time.
    bool sendAll(const std::uint8_t* data, std::size_t size, int timeoutMs, std::string& error);

    // The error text of the last failed call on this thread ("connection refused").
    static std::string lastErrorText();

  private:
    friend class Listener;
    explicit Socket(NativeSocket fd) : m_fd(fd) {}
    NativeSocket m_fd = kInvalid;
#ifdef _WIN32
    static constexpr NativeSocket kInvalid = ~NativeSocket{0};
#else
    static constexpr NativeSocket kInvalid = -1;
#endif
};

class Listener {
  public:
    Listener() = default;
    Listener(Listener&& other) noexcept
        : m_socket(std::move(other.m_socket)), m_port(other.m_port) {}
    Listener& operator=(Listener&& other) noexcept {
        m_socket = std::move(other.m_socket);
        m_port = other.m_port;
        return *this;
    }

    // Listens on `address` (numeric, IPv4 or IPv6) and `port`; port 0 takes a free one, which
    // port() tells.
    static std::optional<Listener> listen(const std::string& address, int port, std::string& error);
    int port() const { return m_port; }
    NativeSocket native() const { return m_socket.native(); }
    // A waiting connection, or an invalid socket when there is none within `timeoutUs`.
    Socket accept(std::int64_t timeoutUs = 0);

  private:
    Socket m_socket;
    int m_port = 0;
};

// "127.0.0.1:502", "[::1]:502".
std::string hostPort(const std::string& host, int port);

}  // namespace tq::net
