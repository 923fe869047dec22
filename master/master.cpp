/*
 * Carries one Modbus RTU request at a time over a Line and turns whatever comes back into a Result
 * value. The register calls build a request without CRC and hand it to transact, which repeats
 * attempt while the failure is one that may pass. attempt waits for a quiet line, sends the frame,
 * reads the optional echo and then the reply through readFrame, and ClassifyReply judges the
 * bytes. The steps share the time of the last activity on the line, from which the next quiet wait
 * counts, so calls on one Master must not overlap.
 */
#include "master/master.h"

#include <algorithm>
#include <cstdio>

namespace tq {

namespace {

constexpr std::size_t kExceptionLength = 5;
// No reply of ours is longer (03 of 125 registers is 255); beyond this the line is babbling.
constexpr std::size_t kMaxReceive = 512;
// Waits for a first byte are cut into slices this long so a cancel is seen promptly.
constexpr std::int64_t kCancelSliceUs = 10000;

// Modbus sends registers high byte first: 01 F4 gives 0x01F4 = 500. The callers must have made
// sure that i + 1 lies inside the frame.
std::uint16_t wordAt(const Bytes& b, std::size_t i) {
    return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
}

// Failures that noise or a slow module can cause, so asking again may help. An exception or a
// wrong reply came with a good CRC, and a lost port or a cancel ends the exchange, so none of
// these is repeated.
bool retryable(Outcome o) {
    return o == Outcome::Timeout || o == Outcome::Incomplete || o == Outcome::CrcError ||
           o == Outcome::EchoMismatch;
}

std::string hex(const Bytes& b) { return b.empty() ? std::string("nothing") : GetHEXString(b); }

}  // namespace

std::string ExceptionName(std::uint8_t code) {
    switch (code) {
        case 0x01:
            return "illegal function";
        case 0x02:
            return "illegal data address";
        case 0x03:
            return "illegal data value";
        case 0x04:
            return "server device failure";
        case 0x05:
            return "acknowledge";
        case 0x06:
            return "server device busy";
        case 0x08:
            return "memory parity error";
        case 0x0A:
            return "gateway path unavailable";
        case 0x0B:
            return "gateway target device failed to respond";
        default: {
            char buf[24];
            std::snprintf(buf, sizeof buf, "exception 0x%02X", code);
            return buf;
        }
    }
}

const char* OutcomeName(Outcome o) {
    switch (o) {
        case Outcome::Reply:
            return "reply";
        case Outcome::Timeout:
            return "timeout";
        case Outcome::Incomplete:
            return "incomplete";
        case Outcome::CrcError:
            return "crc error";
        case Outcome::WrongReply:
            return "wrong station or function";
        case Outcome::Exception:
            return "exception";
        case Outcome::EchoMismatch:
            return "echo mismatch";
        case Outcome::LineLost:
            return "port lost";
        case Outcome::Cancelled:
            return "cancelled";
    }
    return "?";
}

std::string Result::message() const {
    const std::string tries =
        attempts > 1 ? " after " + std::to_string(attempts) + " attempts" : std::string();
    switch (outcome) {
        case Outcome::Reply:
            return "reply " + hex(frame);
        case Outcome::Timeout:
            return "no reply (timeout)" + tries;
        case Outcome::Incomplete:
            return "incomplete reply " + hex(frame) + tries;
        case Outcome::CrcError:
            return "CRC error in reply " + hex(frame) + tries;
        case Outcome::WrongReply:
            return "wrong station or function in reply " + hex(frame);
        case Outcome::Exception: {
            char code[8];
            std::snprintf(code, sizeof code, "%02X", exceptionCode);
            return std::string("exception ") + code + " " + ExceptionName(exceptionCode);
        }
        case Outcome::EchoMismatch:
            return "the echo of the request differs: " + hex(frame) + tries +
                   " (is --echo right for this adapter?)";
        case Outcome::LineLost:
            return "the port was lost";
        case Outcome::Cancelled:
            return "interrupted";
    }
    return "?";
}

// Function 03 has its register count in bytes 4 and 5: a count of 2 gives 5 + 2 * 2 = 9, which is
// station, function, byte count, four data bytes and two CRC bytes.
std::optional<std::size_t> ExpectedReplyLength(const Bytes& request) {
    if (request.size() < 2) return std::nullopt;
    switch (request[1]) {
        case 0x03:
            if (request.size() < 6) return std::nullopt;
            return 5 + 2 * static_cast<std::size_t>(wordAt(request, 4));
        case 0x06:
        case 0x10:
            return 8;
        default:
            return std::nullopt;
    }
}

// readFrame asks again after each read, so the target goes from unknown to 5 or to the full length
// once the function byte is in. A function byte that fits neither form gives nullopt, and then
// only silence or the receive limit ends the frame.
std::optional<std::size_t> ReplyLengthSoFar(const Bytes& request, const Bytes& sofar) {
    if (sofar.size() < 2 || request.size() < 2) return std::nullopt;
    if (sofar[1] == (request[1] | 0x80)) return kExceptionLength;
    if (sofar[1] != request[1]) return std::nullopt;
    return ExpectedReplyLength(request);
}

// Checks run from length to CRC, station, exception bit and last the contents. Beyond the function
// byte, which sets the length, nothing is interpreted until the CRC has matched.
Result ClassifyReply(const Bytes& request, const Bytes& received) {
    Result r;
    r.frame = received;
    if (received.empty()) {
        r.outcome = Outcome::Timeout;
        return r;
    }
    const auto want = ReplyLengthSoFar(request, received);
    if (!want) {
        // Another function (or one byte): a clean frame is a wrong reply, anything else garbled.
        if (received.size() < 4) r.outcome = Outcome::Incomplete;
        else if (CheckCRC(received, static_cast<int>(received.size())))
            r.outcome = Outcome::WrongReply;
        else r.outcome = Outcome::CrcError;
        return r;
    }
    if (received.size() < *want) {
        r.outcome = Outcome::Incomplete;
        return r;
    }
    r.frame.assign(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(*want));
    if (!CheckCRC(r.frame, static_cast<int>(*want))) {
        r.outcome = Outcome::CrcError;
        return r;
    }
    // Station 0 is the module's general address: it answers with its own station byte.
    if (request[0] != 0 && r.frame[0] != request[0]) {
        r.outcome = Outcome::WrongReply;
        return r;
    }
    if (r.frame[1] & 0x80) {
        r.outcome = Outcome::Exception;
        r.exceptionCode = r.frame[2];
        return r;
    }
    // A frame with a good CRC from the right station can still answer something else. For 03 the
    // byte count must be twice the registers asked for, so 2 registers want 4; for 06 and 10 hex,
    // bytes 2 to 5 must repeat those of the request.
    bool fits = true;
    switch (request[1]) {
        case 0x03:
            fits = r.frame[2] == 2 * wordAt(request, 4);
            break;
        case 0x06:  // the echo of address and value
        case 0x10:  // address and count
            fits = request.size() >= 6 &&
                   std::equal(request.begin() + 2, request.begin() + 6, r.frame.begin() + 2);
            break;
        default:
            break;
    }
    r.outcome = fits ? Outcome::Reply : Outcome::WrongReply;
    return r;
}

Master::Master(Line& line, MasterConfig config) : m_line(line), m_config(config) {}

// Returns false only when cancelled. The first request goes out at once; later ones wait until
// t3.5 plus gapMs has passed since the last activity. That time may lie in the future, since
// attempt sets it to the computed end of transmission.
bool Master::waitQuietBeforeSend() {
    if (!m_hadActivity) return true;
    const std::int64_t quietUs = t35Us(m_line.config()) + std::int64_t{m_config.gapMs} * 1000;
    for (;;) {
        if (cancelled()) return false;
        const std::int64_t left = m_lastActivityUs + quietUs - m_line.nowUs();
        if (left <= 0) return true;
        m_line.sleepUs(std::min(left, kCancelSliceUs));
    }
}

// fixedWant is set for an echo, whose length is known; for a reply it is 0 and the length comes
// from the request and the bytes so far. Done also covers a timeout with nothing received and a
// frame cut short by silence, which the caller has to tell apart.
Master::ReadEnd Master::readFrame(Bytes& into, const Bytes* request, std::size_t fixedWant,
                                  std::int64_t firstWaitUs) {
    const std::int64_t deadline = m_line.nowUs() + firstWaitUs;
    const std::int64_t silenceUs = t35Us(m_line.config());
    std::uint8_t buf[256];
    for (;;) {
        std::optional<std::size_t> want;
        if (fixedWant) want = fixedWant;
        else if (request) want = ReplyLengthSoFar(*request, into);
        if ((want && into.size() >= *want) || into.size() >= kMaxReceive) return ReadEnd::Done;
        // Once a byte is in, the deadline no longer counts: each further read waits just t3.5.
        std::int64_t wait = silenceUs;
        if (into.empty()) {
            if (cancelled()) return ReadEnd::Cancelled;
            const std::int64_t left = deadline - m_line.nowUs();
            if (left <= 0) return ReadEnd::Done;
            wait = std::min(left, kCancelSliceUs);
        }
        // Read no further than this frame, so a following frame stays queued (and is discarded).
        std::size_t cap = sizeof buf;
        // In the reply to a request for 2 registers, the first read takes at most 2 bytes, enough
        // to learn the function; the frame is then known to be 9 long and the next read is capped
        // at 7.
        if (want) cap = std::min(cap, *want - into.size());
        else if (fixedWant == 0 && request && into.size() < 2) cap = 2 - into.size();
        const int n = m_line.read(buf, cap, wait);
        if (n < 0) return ReadEnd::Lost;
        if (n == 0) {
            if (!into.empty()) return ReadEnd::Done;  // t3.5 of silence ends the frame
            continue;
        }
        into.insert(into.end(), buf, buf + n);
        // The maximum keeps the end of transmission computed by attempt when bytes arrive before
        // that estimate.
        m_lastActivityUs = std::max(m_lastActivityUs, m_line.nowUs());
    }
}

Result Master::attempt(const Bytes& request) {
    Result r;
    r.attempts = 1;
    if (!waitQuietBeforeSend()) {
        r.outcome = Outcome::Cancelled;
        return r;
    }
    const Bytes frame = AppendCRC(request);

    m_line.discardInput();
    const LineStatus st = m_line.write(frame);
    // The write returns once the bytes are queued; they are on the wire until txUs from now, and
    // the reply cannot start before. The quiet time before the next request counts from the
    // last byte on the line (ours or the module's), so a silent wait already counts towards it.
    const std::int64_t txUs = lineTimeUs(m_line.config(), frame.size());
    m_hadActivity = true;
    m_lastActivityUs = m_line.nowUs() + txUs;
    if (onFrame) onFrame(FrameDirection::Sent, frame);
    if (st != LineStatus::Ok) {
        r.outcome = Outcome::LineLost;
        return r;
    }
    const std::int64_t timeoutUs = std::int64_t{m_config.timeoutMs} * 1000;
    // Eight characters at 9600 8N1 take 80 / 9600 s, rounded up to 8334 us, so a 300 ms timeout
    // makes the first wait 308334 us.
    std::int64_t firstWait = txUs + timeoutUs;

    // The echo has to be taken off the line first: for function 06 the request and a good reply
    // are the same bytes, so an echo left in place would pass for the module's answer.
    if (m_config.echo) {
        Bytes echo;
        const ReadEnd e = readFrame(echo, nullptr, frame.size(), firstWait);
        if (e != ReadEnd::Done) {
            r.outcome = e == ReadEnd::Lost ? Outcome::LineLost : Outcome::Cancelled;
            return r;
        }
        if (echo.empty()) {
            r.outcome = Outcome::Timeout;
            return r;
        }
        if (echo != frame) {
            if (onFrame) onFrame(FrameDirection::Received, echo);
            r.outcome = Outcome::EchoMismatch;
            r.frame = echo;
            return r;
        }
        firstWait = timeoutUs;
    }

    Bytes got;
    const ReadEnd e = readFrame(got, &request, 0, firstWait);
    if (!got.empty() && onFrame) onFrame(FrameDirection::Received, got);
    if (e == ReadEnd::Lost) {
        r.outcome = Outcome::LineLost;
        r.frame = got;
        return r;
    }
    if (e == ReadEnd::Cancelled) {
        r.outcome = Outcome::Cancelled;
        return r;
    }
    r = ClassifyReply(request, got);
    r.attempts = 1;
    return r;
}

// With retries = 2 up to three attempts are made; a negative setting still makes one. The Result
// is that of the last attempt.
Result Master::transact(const Bytes& request) {
    Result r;
    for (int i = 0; i <= std::max(0, m_config.retries); ++i) {
        r = attempt(request);
        r.attempts = i + 1;
        if (r.ok() || !retryable(r.outcome)) break;
    }
    return r;
}

// The output is emptied even when the call fails, so no old values remain in it. On success
// ClassifyReply has checked length and byte count, so the words from byte 3 on are all there.
Result Master::readHolding(std::uint8_t station, std::uint16_t address, std::uint16_t count,
                           std::vector<std::uint16_t>& out) {
    const Bytes req{station,
                    0x03,
                    static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address),
                    static_cast<std::uint8_t>(count >> 8),
                    static_cast<std::uint8_t>(count)};
    Result r = transact(req);
    out.clear();
    if (r.ok())
        for (std::size_t i = 0; i < count; ++i) out.push_back(wordAt(r.frame, 3 + 2 * i));
    return r;
}

Result Master::writeSingle(std::uint8_t station, std::uint16_t address, std::uint16_t value) {
    return transact(Bytes{station, 0x06, static_cast<std::uint8_t>(address >> 8),
                          static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(value >> 8),
                          static_cast<std::uint8_t>(value)});
}

// The byte count travels in one byte, so there must be no more than 127 values. Each goes out high
// byte first.
Result Master::writeMultiple(std::uint8_t station, std::uint16_t address,
                             const std::vector<std::uint16_t>& values) {
    const auto n = static_cast<std::uint16_t>(values.size());
    Bytes req{station,
              0x10,
              static_cast<std::uint8_t>(address >> 8),
              static_cast<std::uint8_t>(address),
              static_cast<std::uint8_t>(n >> 8),
              static_cast<std::uint8_t>(n),
              static_cast<std::uint8_t>(2 * n)};
    for (std::uint16_t v : values) {
        req.push_back(static_cast<std::uint8_t>(v >> 8));
        req.push_back(static_cast<std::uint8_t>(v));
    }
    return transact(req);
}

}  // namespace tq
