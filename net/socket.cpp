/*
 * Wraps TCP sockets for Windows and POSIX behind one interface, with timeouts on connecting,
 * waiting, sending and accepting. The sockets are non-blocking: a call that would block reports
 * so, and waitFor() then does the waiting against a deadline on the steady clock. Socket holds one
 * descriptor and hands it on by move. Socket::connect() tries the resolved addresses in turn, and
 * Listener yields accepted sockets set up in the same way.
 */
#include "net/socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <chrono>
#include <utility>

namespace tq::net {

namespace {

// Winsock's error codes are the BSD names with a WSA prefix: one list for both.
#ifdef _WIN32
#define TQ_SOCKET_CODE(name) WSA##name
#else
#define TQ_SOCKET_CODE(name) name
#endif
constexpr int kWouldBlock = TQ_SOCKET_CODE(EWOULDBLOCK);
constexpr int kRefused = TQ_SOCKET_CODE(ECONNREFUSED);
constexpr int kNetUnreach = TQ_SOCKET_CODE(ENETUNREACH);
constexpr int kHostUnreach = TQ_SOCKET_CODE(EHOSTUNREACH);
constexpr int kTimedOut = TQ_SOCKET_CODE(ETIMEDOUT);
constexpr int kInterrupted = TQ_SOCKET_CODE(EINTR);
#undef TQ_SOCKET_CODE

#ifdef _WIN32
using SockLen = int;
// A connect under way says it would block.
constexpr int kInProgress = WSAEWOULDBLOCK;
int lastError() { return WSAGetLastError(); }
void closeNative(NativeSocket s) { closesocket(static_cast<SOCKET>(s)); }

// Winsock wants one start-up per process before any call.
bool startWinsock() {
    // A local static is initialized once even when threads race here, and its result serves all
    // later calls.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string errorText(int code) {
    char* text = nullptr;
    // The system allocates the text, so it has to be released with LocalFree after it is copied.
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s;
}

bool setNonBlocking(NativeSocket s) {
    u_long on = 1;
    // FIONBIO is an unsigned expression; ioctlsocket takes a long.
    return ioctlsocket(static_cast<SOCKET>(s), static_cast<long>(FIONBIO), &on) == 0;
}

// One socket: select has no descriptor limit on Windows, and WSAPoll misses failed connects.
int waitFor(NativeSocket s, bool write, std::int64_t timeoutUs) {
    fd_set set, fail;
    FD_ZERO(&set);
    FD_ZERO(&fail);
    FD_SET(static_cast<SOCKET>(s), &set);
    // Windows reports a failed connect in the exception set, not the write set. Without it such a
    // failure would pass for a timeout.
    FD_SET(static_cast<SOCKET>(s), &fail);
    // Split into seconds and microseconds: 1500000 becomes 1 and 500000.
    timeval tv{static_cast<long>(timeoutUs / 1000000), static_cast<long>(timeoutUs % 1000000)};
    const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, &fail, &tv);
    if (n < 0) return -1;
    return n > 0 ? 1 : 0;
}
#else
using SockLen = socklen_t;
constexpr int kInProgress = EINPROGRESS;
int lastError() { return errno; }
void closeNative(NativeSocket s) { ::close(s); }
bool startWinsock() { return true; }
std::string errorText(int code) { return std::strerror(code); }

bool setNonBlocking(NativeSocket s) {
    // The flags are read first so that setting O_NONBLOCK keeps the others.
    const int flags = fcntl(s, F_GETFL);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

int waitFor(NativeSocket s, bool write, std::int64_t timeoutUs) {
    pollfd p{s, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    // To the microsecond: a wait rounded up to whole milliseconds overshoots the t3.5 silence a
    // master keeps before each request on a serial device server.
    const timespec wait{static_cast<time_t>(timeoutUs / 1000000),
                        static_cast<long>(timeoutUs % 1000000 * 1000)};
    for (;;) {
        const int n = ppoll(&p, 1, &wait, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // An error or hang-up on the socket counts as ready too; the next call on the socket
        // brings out what happened.
        return n > 0 ? 1 : 0;
    }
}
#endif

bool wouldBlock(int e) {
#ifndef _WIN32
    // POSIX allows EAGAIN and EWOULDBLOCK to be different values, so both are checked.
    if (e == EAGAIN) return true;
#endif
    return e == kWouldBlock;
}

std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

NativeSocket openSocket(int family) {
#ifdef _WIN32
    return static_cast<NativeSocket>(::socket(family, SOCK_STREAM, IPPROTO_TCP));
#else
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs this process starts.
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
}

// Small requests and replies go out at once, not after the peer's delayed acknowledgement.
void setNoDelay(NativeSocket s) {
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

ConnectError kindOf(int e) {
    if (e == kRefused) return ConnectError::Refused;
    if (e == kNetUnreach || e == kHostUnreach) return ConnectError::Unreachable;
    if (e == kTimedOut) return ConnectError::TimedOut;
    return ConnectError::Other;
}

}  // namespace

std::string hostPort(const std::string& host, int port) {
    // Only an IPv6 address has a colon in the host, and without brackets its end could not be told
    // from the port: ::1 and 502 give [::1]:502.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The source is left invalid, so two objects never hold the same descriptor.
Socket::Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, kInvalid)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, kInvalid);
    }
    return *this;
}

bool Socket::valid() const { return m_fd != kInvalid; }

void Socket::close() {
    if (valid()) closeNative(m_fd);
    // Marks the socket as closed, so closing again does nothing; the system may already have given
    // the number to another socket.
    m_fd = kInvalid;
}

std::string Socket::lastErrorText() { return errorText(lastError()); }

// Tries each address the host resolves to until one connects or the time runs out. The result is
// an invalid Socket on failure, and the error then describes the last attempt that set it.
Socket Socket::connect(const std::string& host, int port, int timeoutMs, std::string& error,
                       ConnectError* kind) {
    const std::string where = hostPort(host, port);
    auto fail = [&](ConnectError k, std::string text) {
        if (kind) *kind = k;
        error = std::move(text);
        return Socket();
    };
    if (!startWinsock()) return fail(ConnectError::Other, "the network (Winsock) cannot start");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // The name lookup runs before the deadline is set, so timeoutMs does not limit it.
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0 || !found)
        return fail(ConnectError::Resolve,
                    "cannot find the host '" + host + "': " + gai_strerror(rc));
    // One deadline for all addresses: if the first of them refuses after 100 ms of 3000, the next
    // has 2900 left.
    const std::int64_t end = nowUs() + std::int64_t{timeoutMs} * 1000;
    ConnectError lastKind = ConnectError::Other;
    int lastCode = 0;
    Socket result;
    for (addrinfo* ai = found; ai && !result.valid(); ai = ai->ai_next) {
        Socket s(openSocket(ai->ai_family));
        // Non-blocking before connecting, or ::connect would wait as long as the system likes and
        // ignore the deadline.
        if (!s.valid() || !setNonBlocking(s.m_fd)) {
            lastCode = lastError();
            continue;
        }
        setNoDelay(s.m_fd);
        if (::connect(s.m_fd, ai->ai_addr, static_cast<SockLen>(ai->ai_addrlen)) == 0) {
            result = std::move(s);
            break;
        }
        const int e = lastError();
        // An interrupted connect carries on in the background, so it is waited for like one in
        // progress; calling ::connect again would not restart it.
        if (e != kInProgress && !(e == kInterrupted)) {
            lastCode = e;
            lastKind = kindOf(e);
            continue;
        }
        const std::int64_t left = end - nowUs();
        const int w = left > 0 ? waitFor(s.m_fd, true, left) : 0;
        if (w == 0) {
            lastKind = ConnectError::TimedOut;
            lastCode = 0;
            break;  // the time is spent: no later address gets any
        }
        // Writable only says that the attempt has ended. SO_ERROR tells how: 0 for connected,
        // otherwise the error code.
        int soError = 0;
        SockLen len = sizeof soError;
        if (w < 0 || getsockopt(s.m_fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError),
                                &len) != 0) {
            lastCode = lastError();
            lastKind = ConnectError::Other;
            continue;
        }
        if (soError != 0) {
            lastCode = soError;
            lastKind = kindOf(soError);
            continue;
        }
        result = std::move(s);
    }
    // The loop leaves by break or by its end, never by return, so the address list is freed here
    // on all paths.
    freeaddrinfo(found);
    if (result.valid()) {
        if (kind) *kind = ConnectError::None;
        return result;
    }
    switch (lastKind) {
        case ConnectError::Refused:
            return fail(lastKind, where + " refuses the connection (nothing listens on port " +
                                      std::to_string(port) + ")");
        case ConnectError::TimedOut:
            return fail(lastKind, "no connection to " + where + " within " +
                                      std::to_string(timeoutMs) + " ms (the host does not answer)");
        case ConnectError::Unreachable:
            return fail(lastKind, "cannot reach " + where + ": " + errorText(lastCode));
        default:
            // A code of 0 would be worded as success, hence the plain "failed".
            return fail(lastKind, "cannot connect to " + where + ": " +
                                      (lastCode ? errorText(lastCode) : std::string("failed")));
    }
}

// 1 when there is input or the connection has ended, 0 on timeout, -1 on failure. A negative
// timeout becomes 0, an immediate check.
int Socket::waitReadable(std::int64_t timeoutUs) const {
    if (!valid()) return -1;
    return waitFor(m_fd, false, std::max<std::int64_t>(0, timeoutUs));
}

// Returns the count read, 0 when nothing is there now, -1 when the peer has closed its side in
// order, and -2 on failure. TcpLine::pump() relies on the difference between the last two for its
// message.
int Socket::receive(std::uint8_t* buf, std::size_t cap) {
    if (!valid()) return -2;
    // Limits one call to 1 MiB, so the size and the result fit an int.
    const int want = static_cast<int>(std::min<std::size_t>(cap, 1 << 20));
    for (;;) {
#ifdef _WIN32
        const int n = ::recv(m_fd, reinterpret_cast<char*>(buf), want, 0);
#else
        const auto n = static_cast<int>(::recv(m_fd, buf, static_cast<std::size_t>(want), 0));
#endif
        if (n > 0) return n;
        // recv gives 0 at the end of the stream, but also when asked for no bytes, which must not
        // pass for a close.
        if (n == 0) return want == 0 ? 0 : -1;
        const int e = lastError();
        if (e == kInterrupted) continue;
        return wouldBlock(e) ? 0 : -2;
    }
}

bool Socket::sendAll(const std::uint8_t* data, std::size_t size, int timeoutMs,
                     std::string& error) {
    // The deadline covers the whole buffer, not each piece, so a peer that takes a little at a
    // time gains no extra time. It is checked only when the socket would block.
    const std::int64_t end = nowUs() + std::int64_t{timeoutMs} * 1000;
    std::size_t done = 0;
    while (done < size) {
        if (!valid()) {
            error = "the connection is closed";
            return false;
        }
        const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1 << 20));
#ifdef _WIN32
        const int n = ::send(m_fd, reinterpret_cast<const char*>(data + done), chunk, 0);
#else
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process.
        const auto n = static_cast<int>(
            ::send(m_fd, data + done, static_cast<std::size_t>(chunk), MSG_NOSIGNAL));
#endif
        if (n > 0) {
            // send may take only part of the data; the loop goes on from the first byte not taken.
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int e = lastError();
        if (n < 0 && e == kInterrupted) continue;
        if (n < 0 && wouldBlock(e)) {
            const std::int64_t left = end - nowUs();
            // On failure some bytes may already have gone out, and the caller is not told how
            // many. The stream is then cut mid-message, which is why TcpLine::send() drops the
            // connection.
            if (left <= 0 || waitFor(m_fd, true, left) <= 0) {
                error = "the peer takes no data (send timed out after " +
                        std::to_string(timeoutMs) + " ms)";
                return false;
            }
            continue;
        }
        error = errorText(e);
        return false;
    }
    return true;
}

// Binds to the first result for a numeric address and returns a listener that holds the port
// actually bound, or nullopt with the reason in error.
std::optional<Listener> Listener::listen(const std::string& address, int port, std::string& error) {
    if (!startWinsock()) {
        error = "the network (Winsock) cannot start";
        return std::nullopt;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICHOST rules out a name lookup, so a host name such as localhost is refused at once.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0 || !found) {
        error = "'" + address + "' is not a numeric address: " + gai_strerror(rc);
        return std::nullopt;
    }
    Listener l;
    Socket s(openSocket(found->ai_family));
    const std::string where = hostPort(address, port);
    bool ok = s.valid();
#ifndef _WIN32
    // A port in TIME_WAIT from a previous run may be bound again at once.
    int on = 1;
    if (ok) setsockopt(s.m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    // The chain stops at the first step that fails, so the last error belongs to that step. The
    // listening socket is made non-blocking so that accept() cannot hang when a waiting client has
    // gone away.
    ok = ok && ::bind(s.m_fd, found->ai_addr, static_cast<SockLen>(found->ai_addrlen)) == 0 &&
         ::listen(s.m_fd, 16) == 0 && setNonBlocking(s.m_fd);
    // Taken before freeaddrinfo and other calls can overwrite the last error.
    const std::string why = ok ? std::string() : errorText(lastError());
    freeaddrinfo(found);
    if (!ok) {
        error = "cannot listen on " + where + ": " + why;
        return std::nullopt;
    }
    sockaddr_storage bound{};
    SockLen len = sizeof bound;
    // With port 0 the system picks a free one, so the real number has to be asked for after
    // binding.
    getsockname(s.m_fd, reinterpret_cast<sockaddr*>(&bound), &len);
    // The port lies in a different structure for each address family and in network byte order.
    l.m_port = bound.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                   : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    l.m_socket = std::move(s);
    return l;
}

// Returns an invalid Socket when no client came in time or accepting failed; the two are not told
// apart. With timeoutUs 0 or less it skips the wait and tries once.
Socket Listener::accept(std::int64_t timeoutUs) {
    if (!m_socket.valid()) return Socket();
    if (timeoutUs > 0 && m_socket.waitReadable(timeoutUs) <= 0) return Socket();
#ifdef _WIN32
    const SOCKET c = ::accept(static_cast<SOCKET>(m_socket.native()), nullptr, nullptr);
    if (c == INVALID_SOCKET) return Socket();
    Socket s(static_cast<NativeSocket>(c));
#else
    const int c = ::accept4(m_socket.native(), nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return Socket();
    Socket s(c);
#endif
    // On Linux an accepted socket does not inherit non-blocking mode from the listener. receive()
    // and the timeout of sendAll() depend on it, so it is set here.
    setNonBlocking(s.m_fd);
    setNoDelay(s.m_fd);
    return s;
}

}  // namespace tq::net
