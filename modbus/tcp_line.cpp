/*
 * Carries the master's requests over a TCP socket, either as plain RTU bytes or as Modbus TCP
 * frames. A write goes through send(), which reconnects when needed; a read goes through pump(),
 * which waits on the socket and passes what came to the subclass's received(). RtuTcpLine hands
 * those bytes on in order, while MbapLine cuts them into frames and keeps only the reply to its
 * latest request. Reasons for dropped connections and frames gather until takeProblem() fetches
 * them.
 */
#include "modbus/tcp_line.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace tq {

namespace {
// A request is a few bytes: a peer that takes none of them in this time is as good as gone.
constexpr int kSendTimeoutMs = 2000;
// What one discard reads at most, so a peer that floods cannot hold the master in it.
constexpr int kDiscardReads = 16;

std::string idText(std::uint16_t v) { return std::to_string(v); }
}  // namespace

std::unique_ptr<TcpLine> TcpLine::open(const net::Endpoint& endpoint, const LineConfig& config,
                                       std::string& error, int connectTimeoutMs) {
    std::unique_ptr<TcpLine> line;
    if (endpoint.transport == net::Transport::ModbusTcp)
        line = std::make_unique<MbapLine>(endpoint, config, connectTimeoutMs);
    else line = std::make_unique<RtuTcpLine>(endpoint, config, connectTimeoutMs);
    // Connecting waits until the object is complete: connect() calls the virtual
    // connectionOpened(), which would not reach the subclass from a base constructor.
    if (!line->connect(error)) return nullptr;
    return line;
}

std::int64_t TcpLine::nowUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TcpLine::sleepUs(std::int64_t us) {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// The exchange leaves the stored text empty, so a problem is reported once.
std::string TcpLine::takeProblem() { return std::exchange(m_problem, std::string()); }

void TcpLine::addProblem(const std::string& text) {
    m_problem = m_problem.empty() ? text : m_problem + "; " + text;
}

bool TcpLine::connect(std::string& error) {
    m_socket = net::Socket::connect(m_endpoint.host, m_endpoint.port, m_connectTimeoutMs, error);
    if (!m_socket.valid()) return false;
    ++m_connects;
    // Lets MbapLine empty its reader, since half a frame from the old connection must not be
    // joined to bytes of the new one.
    connectionOpened();
    return true;
}

void TcpLine::dropConnection(const std::string& why) {
    m_socket.close();
    addProblem(why);
}

// At most two sends. If the open connection fails, the loop connects again and sends all the bytes
// from the start; a failure on a connection made in this call ends it with Lost. The peer may thus
// see part of a request on the old connection and the whole of it on the new one.
LineStatus TcpLine::send(const Bytes& bytes) {
    // What went wrong before belongs to earlier requests.
    m_problem.clear();
    // Gateways close connections that stay quiet: such a close shows as input while idle.
    if (connected() && m_socket.waitReadable(0) == 1) pump(0);
    std::string error;
    bool fresh = false;
    for (;;) {
        if (!connected()) {
            if (!connect(error)) {
                m_problem.clear();
                addProblem("the connection to " + m_endpoint.text() +
                           " was lost and cannot be made again: " + error);
                return LineStatus::Lost;
            }
            fresh = true;
            // The reconnect succeeded, so the drop that led to it is no longer worth reporting.
            m_problem.clear();
        }
        if (m_socket.sendAll(bytes.data(), bytes.size(), kSendTimeoutMs, error))
            return LineStatus::Ok;
        dropConnection("sending to " + where() + " failed: " + error);
        if (fresh) return LineStatus::Lost;
    }
}

int TcpLine::pump(std::int64_t waitUs) {
    if (!connected()) return kReadClosed;
    const int w = m_socket.waitReadable(waitUs);
    if (w == 0) return 0;
    std::uint8_t buf[4096];
    // A failed wait is treated as a failed receive (-2), so both end in the same branch below.
    const int n = w < 0 ? -2 : m_socket.receive(buf, sizeof buf);
    if (n == 0) return 0;
    if (n == -1) {
        dropConnection(where() + " closed the connection");
        return kReadClosed;
    }
    if (n < 0) {
        // The message is built before dropConnection() runs, so the error text is read before
        // closing the socket can change it.
        dropConnection("the connection to " + where() + " failed: " + net::Socket::lastErrorText());
        return kReadClosed;
    }
    received(buf, static_cast<std::size_t>(n));
    return n;
}

// --------------------------------------------------------------------------- RTU over TCP

LineStatus RtuTcpLine::write(const Bytes& frame) { return send(frame); }

void RtuTcpLine::received(const std::uint8_t* data, std::size_t size) {
    m_in.insert(m_in.end(), data, data + size);
}

// Bytes already held are returned without touching the socket, so a closed connection shows only
// after they are used up. With 10 bytes held and a cap of 4, three calls give 4, 4 and 2.
int RtuTcpLine::read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) {
    if (m_in.empty()) {
        const int n = pump(waitUs);
        if (n == kReadClosed && m_in.empty()) return kReadClosed;
    }
    const std::size_t k = std::min(cap, m_in.size());
    std::copy_n(m_in.begin(), k, buf);
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(k));
    return static_cast<int>(k);
}

void RtuTcpLine::discardInput() {
    m_in.clear();
    for (int i = 0; i < kDiscardReads && connected(); ++i) {
        if (pump(0) <= 0) break;
        m_in.clear();
    }
}

// ------------------------------------------------------------------------------ Modbus TCP

LineStatus MbapLine::write(const Bytes& frame) {
    m_reply.clear();
    m_replyAt = 0;
    m_dropped = 0;
    // The cast wraps the identifier, so 65535 is followed by 0.
    const auto tid = static_cast<std::uint16_t>(m_transaction + 1);
    const auto mbap = net::rtuToMbap(frame, tid);
    if (!mbap) return LineStatus::Failed;
    // Taken over only once the frame has been converted, so a Failed write uses up no identifier.
    m_transaction = tid;
    m_awaiting = true;
    return send(*mbap);
}

void MbapLine::received(const std::uint8_t* data, std::size_t size) { m_reader.feed(data, size); }

// True does not mean that a reply was found, only that the stream is still intact; callers look at
// m_reply for that. It stops at the first match and leaves later frames in the reader.
bool MbapLine::takeFrames() {
    net::MbapFrame f;
    for (;;) {
        switch (m_reader.next(f)) {
            case net::MbapReader::Next::More:
                return true;
            case net::MbapReader::Next::Broken: {
                // Fetched before clear(), which resets it to 0.
                const std::uint16_t bad = m_reader.badLength();
                m_reader.clear();
                dropConnection(where() + " sent an MBAP header with length " + std::to_string(bad) +
                               " (a Modbus TCP frame has 2 to 254): nothing after it can be "
                               "framed, so the connection was closed");
                return false;
            }
            case net::MbapReader::Next::Frame:
                if (f.protocol != 0) {
                    addProblem("a frame with protocol identifier " + std::to_string(f.protocol) +
                               " (not Modbus) was dropped");
                    continue;
                }
                // A second reply with the right identifier is dropped as well, because the first
                // one ended the waiting. With request 8 pending, a late reply 7 is counted here
                // and the search goes on.
                if (!m_awaiting || f.transaction != m_transaction) {
                    ++m_dropped;
                    m_lastDropped = f.transaction;
                    continue;
                }
                m_awaiting = false;
                m_reply = net::mbapToRtu(f);
                m_replyAt = 0;
                return true;
        }
    }
}

// Hands out the held reply first, in pieces if cap is smaller. Otherwise it alternates between
// cutting frames from the buffer and pumping the socket until the reply, a close or the deadline
// comes.
int MbapLine::read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) {
    const std::int64_t end = nowUs() + waitUs;
    for (;;) {
        if (m_replyAt < m_reply.size()) {
            const std::size_t k = std::min(cap, m_reply.size() - m_replyAt);
            std::copy_n(m_reply.begin() + static_cast<std::ptrdiff_t>(m_replyAt), k, buf);
            m_replyAt += k;
            return static_cast<int>(k);
        }
        // Frames may already be buffered from an earlier receive, and waiting on the socket for
        // them would be in vain.
        if (!takeFrames()) return kReadClosed;
        if (m_replyAt < m_reply.size()) continue;
        // The wait is what remains of waitUs, so dropped frames do not extend it. With waitUs 0
        // the socket is still polled once.
        const int n = pump(std::max<std::int64_t>(0, end - nowUs()));
        // A reply whole before a close still counts.
        const bool framed = takeFrames();
        if (m_replyAt < m_reply.size()) continue;
        if (!framed || n == kReadClosed) return kReadClosed;
        // Checked whatever came, so a peer that floods cannot hold the read past its time.
        if (nowUs() >= end) return 0;
    }
}

// A partly received frame stays in the reader: clearing it would make the rest of that frame look
// like a new header.
void MbapLine::discardInput() {
    for (int i = 0; i < kDiscardReads && connected(); ++i)
        if (pump(0) <= 0) break;
    // Whatever is queued answers nothing still asked.
    m_awaiting = false;
    // With m_awaiting false no queued frame can become the reply; those that are whole are dropped
    // and counted.
    takeFrames();
    m_reply.clear();
    m_replyAt = 0;
}

// Adds the dropped replies to the base text and resets their count. One late reply reads "a reply
// of transaction 7 came while 8 was asked, and was dropped".
std::string MbapLine::takeProblem() {
    std::string p = TcpLine::takeProblem();
    if (m_dropped > 0) {
        const std::string d =
            (m_dropped == 1
                 ? "a reply of transaction " + idText(m_lastDropped) + " came"
                 : std::to_string(m_dropped) + " replies of other transactions came (the last of " +
                       idText(m_lastDropped) + ")") +
            " while " + idText(m_transaction) + " was asked, and " +
            (m_dropped == 1 ? "was" : "were") + " dropped";
        p = p.empty() ? d : p + "; " + d;
        m_dropped = 0;
    }
    return p;
}

}  // namespace tq
