#include "modbus/master.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/exceptions.h"
#include "core/request_frames.h"

namespace tq {

namespace {

// No reply of ours is longer (03 of 125 registers is 255); beyond this the line is babbling.
constexpr std::size_t kMaxReceive = 512;
// Waits for a first byte are cut into slices this long so a cancel is seen promptly.
constexpr std::int64_t kCancelSliceUs = 10000;
// How long (at least; or four timeouts), and how many, requests that had no reply are remembered
// to tell late replies apart.
constexpr std::int64_t kRememberUs = 2'000'000;
constexpr std::size_t kMaxRemembered = 64;

std::uint16_t wordAt(const Bytes& b, std::size_t i) {
    return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
}

bool retryable(Outcome o) {
    return o == Outcome::Timeout || o == Outcome::Incomplete || o == Outcome::CrcError ||
           o == Outcome::WrongReply || o == Outcome::EchoMismatch || o == Outcome::Closed ||
           o == Outcome::NeverQuiet;
}

std::string hex(const Bytes& b) { return b.empty() ? std::string("nothing") : GetHEXString(b); }

// Station 0 is the module's general address: it answers with its own station byte.
bool fromOurStation(const Bytes& request, std::uint8_t station) {
    return request[0] == 0 || station == request[0];
}

}  // namespace

std::string exceptionName(std::uint8_t code) {
    if (const ExceptionText* e = findException(code)) return std::string(e->english);
    char buf[24];
    std::snprintf(buf, sizeof buf, "exception 0x%02X", code);
    return buf;
}

std::string Result::message() const {
    std::string text = baseMessage();
    if (!note.empty()) text += "; " + note;
    return text;
}

std::string Result::baseMessage() const {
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
            return "a frame that is not our reply" + (detail.empty() ? "" : " (" + detail + ")") +
                   ": " + hex(frame) + tries;
        case Outcome::Exception: {
            char code[8];
            std::snprintf(code, sizeof code, "%02X", exceptionCode);
            return std::string("exception ") + code + " " + exceptionName(exceptionCode);
        }
        case Outcome::EchoMismatch:
            return "the echo of the request differs: " + hex(frame) + tries +
                   " (is --echo right for this adapter?)";
        case Outcome::LineLost:
            return detail.empty() ? "the port was lost" : detail;
        case Outcome::Cancelled:
            return "interrupted";
        case Outcome::Closed:
            return (detail.empty() ? std::string("the connection closed") : detail) +
                   (frame.empty() ? std::string()
                                  : " (" + std::to_string(frame.size()) +
                                        " bytes of the reply had come: " + hex(frame) + ")") +
                   tries;
        case Outcome::NeverQuiet:
            return "the line is never quiet (noise, another master, or a wrong rate)";
    }
    return "?";
}

std::optional<std::size_t> replyLengthSoFar(const Bytes& request, const Bytes& sofar) {
    if (sofar.size() < 2 || request.size() < 2) return std::nullopt;
    if (sofar[1] == (request[1] | 0x80)) return kExceptionReplyLength;
    if (sofar[1] != request[1]) return std::nullopt;
    return expectedReplyLength(request);
}

namespace {
// Whether `got` begins as a reply to `request` would (its station, function and byte count),
// damaged or cut short: then its reply came, and a later one is not its late reply.
bool itsOwnShape(const Bytes& request, const Bytes& got) {
    if (got.size() < 3 || !fromOurStation(request, got[0])) return false;
    if (got[1] == (request[1] | 0x80)) return true;
    return got[1] == request[1] &&
           (request[1] != fn::kReadHolding || got[2] == 2 * wordAt(request, 4));
}

// Where a clean reply to `request` begins inside `bytes` after their first (noise before it), and
// its length.
std::optional<std::pair<std::size_t, std::size_t>> replyInside(const Bytes& request,
                                                               const Bytes& bytes) {
    for (std::size_t at = 1; at + kExceptionReplyLength <= bytes.size(); ++at) {
        if (!fromOurStation(request, bytes[at])) continue;
        const Bytes rest(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        const auto length = replyLengthSoFar(request, rest);
        if (!length || rest.size() < *length) continue;
        const Outcome o = classifyReply(request, rest).outcome;
        if (o == Outcome::Reply || o == Outcome::Exception) return std::make_pair(at, *length);
    }
    return std::nullopt;
}
}  // namespace

bool repliesCanBeConfused(const Bytes& earlier, const Bytes& later) {
    if (earlier.size() < 6 || later.size() < 6) return true;
    const bool station = earlier[0] == later[0] || earlier[0] == 0 || later[0] == 0;
    if (!station || earlier[1] != later[1]) return false;
    switch (later[1]) {
        case fn::kReadHolding:  // the reply carries the count, not the address
            return wordAt(earlier, 4) == wordAt(later, 4);
        case fn::kWriteSingle:    // echoes address and value
        case fn::kWriteMultiple:  // echoes address and count
            return std::equal(earlier.begin() + 2, earlier.begin() + 6, later.begin() + 2);
        default:
            return true;
    }
}

std::int64_t drainQuietUs(const LineConfig& line, int latencyMs) {
    return t35Us(line) + 2 * std::int64_t{std::max(0, latencyMs)} * 1000;
}

Result classifyReply(const Bytes& request, const Bytes& received) {
    Result r;
    r.frame = received;
    if (received.empty()) {
        r.outcome = Outcome::Timeout;
        return r;
    }
    auto wrong = [&](std::string detail) {
        r.outcome = Outcome::WrongReply;
        r.detail = std::move(detail);
        return r;
    };
    auto hex2 = [](unsigned v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
        return std::string(b);
    };
    const auto want = fromOurStation(request, received[0]) ? replyLengthSoFar(request, received)
                                                           : std::optional<std::size_t>{};
    if (!want) {
        // Another station or function: a whole clean frame is a stray one, anything else garbled.
        const auto own = ownFrameLength(received);
        const std::size_t n = own ? std::min(*own, received.size()) : received.size();
        if (received.size() < 4 || (own && received.size() < *own)) {
            r.outcome = Outcome::Incomplete;
            return r;
        }
        r.frame.assign(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(n));
        if (!CheckCRC(r.frame, static_cast<int>(n))) {
            r.outcome = Outcome::CrcError;
            return r;
        }
        if (!fromOurStation(request, received[0]))
            return wrong("from station " + std::to_string(received[0]) + ", not " +
                         std::to_string(request[0]));
        return wrong("for function " + hex2(received[1]) + ", not " + hex2(request[1]));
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
    if (r.frame[1] & 0x80) {
        r.outcome = Outcome::Exception;
        r.exceptionCode = r.frame[2];
        return r;
    }
    switch (request[1]) {
        case fn::kReadHolding:
            if (r.frame[2] != 2 * wordAt(request, 4))
                return wrong("with " + std::to_string(r.frame[2]) + " data bytes, not " +
                             std::to_string(2 * wordAt(request, 4)));
            break;
        case fn::kWriteSingle:    // the echo of address and value
        case fn::kWriteMultiple:  // address and count
            if (request.size() < 6 ||
                !std::equal(request.begin() + 2, request.begin() + 6, r.frame.begin() + 2))
                return wrong(request[1] == fn::kWriteSingle
                                 ? "that does not echo the write"
                                 : "that does not echo the address and count");
            break;
        default:
            break;
    }
    r.outcome = Outcome::Reply;
    return r;
}

Master::Master(Line& line, MasterConfig config) : m_line(line), m_config(config) {
#ifdef __linux__
    // Silences are a few hundred microseconds at high rates: the kernel's default 50 us of slack on
    // every wait of this thread would be a good part of them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

Master::~Master() { waitOutOwed(); }

void Master::waitOutOwed() {
    if (!m_config.drain || m_line.traits().matched || aborted()) return;
    if (owedUntilUs() <= m_line.nowUs()) return;
    drainUntilQuiet(drainQuietUs(), nullptr);
}

std::int64_t Master::owedUntilUs() const {
    std::int64_t until = 0;
    for (const Owed& o : m_owed) until = std::max(until, owedUntil(o));
    return until;
}

std::vector<OwedReply> Master::stillOwed() const {
    std::vector<OwedReply> out;
    const std::int64_t now = m_line.nowUs();
    for (const Owed& o : m_owed)
        if (owedUntil(o) > now)
            out.push_back({o.request, o.sentUs, o.wholeByUs, o.replyUs, o.silent, owedUntil(o)});
    return out;
}

void Master::honour(const std::vector<OwedReply>& owed, std::int64_t seenDelayUs) {
    m_seenDelayUs = std::max(m_seenDelayUs, seenDelayUs);
    const std::int64_t now = m_line.nowUs();
    for (const OwedReply& o : owed) {
        if (o.untilUs <= now || o.request.size() < 2) continue;
        // Transaction 0 is none of this master's own.
        m_owed.push_back({o.request, o.sentUs, o.wholeByUs, o.replyUs, 0, o.silent, o.untilUs});
        m_dirty = true;
    }
}

void Master::noteDelay(std::int64_t sentUs, std::int64_t firstByteUs, std::int64_t lateAfterUs) {
    m_seenDelayUs = std::max(m_seenDelayUs, firstByteUs - sentUs);
    if (firstByteUs > lateAfterUs) m_lateSeen = true;
}

void Master::settle(std::uint8_t station, std::int64_t sentUs) {
    if (station == 0) return;
    std::erase_if(m_owed,
                  [&](const Owed& o) { return o.request[0] == station && o.sentUs <= sentUs; });
}

std::size_t Master::answerAt(std::size_t start) {
    const std::size_t left = m_heard.size() - start;
    auto answered = m_owed.end();
    std::size_t length = 0;
    for (auto o = m_owed.begin(); o != m_owed.end(); ++o) {
        if (!fromOurStation(o->request, m_heard[start])) continue;
        // A request that had something come in its time, past it, most likely had its reply.
        if (left < 2 || (!o->silent && m_heardUs[start] > owedUntil(*o))) continue;
        const std::uint8_t fn = m_heard[start + 1];
        if (fn != o->request[1] && fn != (o->request[1] | 0x80)) continue;
        const Bytes frame(
            m_heard.begin() + static_cast<std::ptrdiff_t>(start),
            m_heard.begin() + static_cast<std::ptrdiff_t>(start + std::min(left, kMaxReceive)));
        const auto want = replyLengthSoFar(o->request, frame);
        if (!want || left < *want) continue;
        const Outcome c = classifyReply(o->request, frame).outcome;
        if (c != Outcome::Reply && c != Outcome::Exception) continue;
        if (answered == m_owed.end() || o->sentUs < answered->sentUs) {
            answered = o;
            length = *want;
        }
    }
    if (!length) return 0;
    noteDelay(answered->sentUs, m_heardUs[start], answered->lateAfterUs());
    settle(answered->request[0], answered->sentUs);
    return length;
}

void Master::hear(const std::uint8_t* bytes, std::size_t n, std::int64_t atUs) {
    if (m_owed.empty()) return;
    m_heard.insert(m_heard.end(), bytes, bytes + n);
    m_heardUs.insert(m_heardUs.end(), n, atUs);
    if (m_heard.size() > kMaxReceive) {
        const auto over = static_cast<std::ptrdiff_t>(m_heard.size() - kMaxReceive);
        m_heard.erase(m_heard.begin(), m_heard.begin() + over);
        m_heardUs.erase(m_heardUs.begin(), m_heardUs.begin() + over);
    }
    for (std::size_t start = 0; start + kExceptionReplyLength <= m_heard.size();) {
        const std::size_t whole = answerAt(start);
        if (!whole) {
            ++start;
            continue;
        }
        const auto upTo = static_cast<std::ptrdiff_t>(start + whole);
        m_heard.erase(m_heard.begin(), m_heard.begin() + upTo);
        m_heardUs.erase(m_heardUs.begin(), m_heardUs.begin() + upTo);
        start = 0;
    }
}

std::int64_t Master::lateUntil(const Bytes& request) const {
    std::int64_t until = 0;
    for (const Owed& o : m_owed)
        if (o.transaction != m_transaction && repliesCanBeConfused(o.request, request))
            until = std::max(until, owedUntil(o));
    return until;
}

std::int64_t Master::t35() const { return m_line.traits().timed ? t35Us(m_line.config()) : 0; }

std::int64_t Master::lineUs(std::size_t chars) const {
    return m_line.traits().timed ? lineTimeUs(m_line.config(), chars) : 0;
}

std::int64_t Master::drainQuietUs() const {
    return t35() + 2 * std::int64_t{std::max(0, m_config.latencyMs)} * 1000;
}

Master::ReadEnd Master::drainUntilQuiet(std::int64_t quietUs, const Bytes* request) {
    const bool leaving = request == nullptr;
    std::uint8_t buf[256];
    Bytes dropped;
    auto flush = [&] {
        if (!dropped.empty() && onFrame) onFrame(FrameDirection::Drained, dropped);
        dropped.clear();
    };
    // The adapter's part of the quiet is a wish: a line that babbles (noise, another master)
    // is taken once t3.5 has passed, after half a response timeout of wishing; when even that
    // never comes, a response timeout is the most it is given.
    const std::int64_t mustUs = std::min(quietUs, t35());
    const std::int64_t timeoutUs = std::int64_t{m_config.timeoutMs} * 1000;
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    std::int64_t patientFrom = kNever;  // when the owed replies were over
    std::int64_t letGoAt = kNever;      // leaving after an interrupt
    m_noisy = false;
    for (;;) {
        if (aborted()) return (flush(), ReadEnd::Cancelled);
        const std::int64_t now = m_line.nowUs();
        if (cancelled()) {
            if (!leaving) return (flush(), ReadEnd::Cancelled);
            if (letGoAt == kNever) letGoAt = now + std::int64_t{kInterruptedWaitMs} * 1000;
            if (now >= letGoAt) return (flush(), ReadEnd::Cancelled);
        }
        // A port just opened: the quiet is counted from now.
        if (!m_hadActivity) {
            m_hadActivity = true;
            m_lastActivityUs = now;
        }
        // Recounted at each turn: an owed reply that came ends its wait, a slow one widens others.
        const std::int64_t owedBy = leaving ? owedUntilUs() : lateUntil(*request);
        std::int64_t next = owedBy;  // when, without a byte, something changes
        if (now >= owedBy) {
            patientFrom = std::min(patientFrom, now);
            const std::int64_t settleAt = patientFrom + std::max(quietUs, timeoutUs / 2);
            const std::int64_t giveUpAt = patientFrom + std::max(quietUs, timeoutUs);
            const std::int64_t quietFor = now - m_lastActivityUs;
            if (quietFor >= quietUs) return (flush(), ReadEnd::Done);
            if (now >= settleAt && quietFor >= mustUs) {
                m_noisy = true;
                return (flush(), ReadEnd::Done);
            }
            if (now >= giveUpAt) {
                m_noisy = true;
                flush();
                return leaving || m_line.traits().network ? ReadEnd::Done : ReadEnd::NeverQuiet;
            }
            next = std::min({m_lastActivityUs + quietUs,
                             now < settleAt ? settleAt : m_lastActivityUs + mustUs, giveUpAt});
        }
        const int n =
            m_line.read(buf, sizeof buf,
                        std::clamp<std::int64_t>(std::min(next, letGoAt) - now, 1, kCancelSliceUs));
        // Nothing more comes on a closed connection; the next write connects again.
        if (n == kReadClosed) return (flush(), ReadEnd::Done);
        if (n < 0) return (flush(), ReadEnd::Lost);
        if (n > 0) {
            hear(buf, static_cast<std::size_t>(n), m_line.nowUs());
            dropped.insert(dropped.end(), buf, buf + n);
            if (dropped.size() >= kMaxReceive) flush();
            m_hadActivity = true;
            noteActivity();
        } else {
            flush();
        }
    }
}

Master::ReadEnd Master::prepare(const Bytes& request, bool retry) {
    if (!retry) ++m_transaction;
    const std::int64_t now = m_line.nowUs();
    // Past its time a request is still remembered for a while: a reply to it that comes after
    // all is told apart from the replies to later ones (it answers the earliest).
    const std::int64_t rememberUs =
        std::max(kRememberUs, 4 * std::int64_t{m_config.timeoutMs} * 1000);
    std::erase_if(
        m_owed, [&](const Owed& o) { return now - o.sentUs > rememberUs && owedUntil(o) <= now; });
    if (m_owed.size() > kMaxRemembered)
        m_owed.erase(m_owed.begin(), m_owed.end() - static_cast<std::ptrdiff_t>(kMaxRemembered));
    m_noisy = false;
    if (!m_config.drain || m_line.traits().matched) {
        // Quiet before the request only; bytes that come are part of the next read. A line
        // that matches replies to requests drops what is stale itself.
        const std::int64_t quiet = t35() + std::int64_t{m_config.gapMs} * 1000;
        for (;;) {
            if (cancelled()) return ReadEnd::Cancelled;
            const std::int64_t left = m_hadActivity ? m_lastActivityUs + quiet - m_line.nowUs() : 0;
            if (left <= 0) break;
            m_line.sleepUs(std::min(left, kCancelSliceUs));
        }
        if (m_line.traits().matched) m_line.discardInput();
        return ReadEnd::Done;
    }
    // A late reply to an earlier request of the same shape would pass for ours: wait it out. A
    // retry of the same transaction may take it (it answers the same question).
    std::int64_t quiet = t35() + std::int64_t{m_config.gapMs} * 1000;
    if (m_dirty || lateUntil(request) > now) quiet = std::max(quiet, drainQuietUs());
    const ReadEnd e = drainUntilQuiet(quiet, &request);
    if (e != ReadEnd::Done) return e;
    m_dirty = false;
    m_line.discardInput();
    return ReadEnd::Done;
}

Master::ReadEnd Master::readFrame(Bytes& into, const Bytes* request, std::size_t fixedWant,
                                  std::int64_t firstByteBy, std::int64_t wholeBy) {
    const std::int64_t quietUs = drainQuietUs();
    // Such a line hands over each reply whole.
    const bool whole = m_line.traits().matched;
    std::uint8_t buf[256];
    std::int64_t lastByteAt = 0;
    bool extended = false;
    for (;;) {
        if (cancelled()) return ReadEnd::Cancelled;
        if (whole && !into.empty()) return ReadEnd::Done;
        std::optional<std::size_t> want;
        bool ours = true;
        if (fixedWant) {
            want = fixedWant;
        } else if (request && into.size() >= 2) {
            ours = fromOurStation(*request, into[0]);
            want = ours ? replyLengthSoFar(*request, into) : std::nullopt;
            if (!want) {
                ours = false;
                // Another station's or function's frame ends at its own length when it is whole
                // and clean; anything else is garbage (noise), inside or after which our reply
                // may still come.
                const auto own = ownFrameLength(into);
                if (own && (into.size() < *own || CheckCRC(into, static_cast<int>(*own)))) {
                    want = own;
                } else if (const auto at = replyInside(*request, into)) {
                    into.erase(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(at->first));
                    into.resize(at->second);
                    m_firstByteUs = m_line.nowUs() - lineUs(at->second);
                    return ReadEnd::Done;
                }
            }
        }
        if ((want && into.size() >= *want) || into.size() >= kMaxReceive) return ReadEnd::Done;
        // A reply that has begun gets its time on the wire from its first byte, and the
        // adapter's latency for a burst cut across its ticks, however short the wait for it.
        // One byte may come alone: then the length the request implies stands in.
        if (!into.empty() && !extended) {
            const std::size_t length =
                want ? *want : (request ? expectedReplyLength(*request).value_or(8) : 8);
            wholeBy = std::max(wholeBy, m_firstByteUs + lineUs(length) +
                                            2 * std::int64_t{m_config.latencyMs} * 1000);
            extended = want.has_value();
        }
        const std::int64_t now = m_line.nowUs();
        std::int64_t end = into.empty() ? firstByteBy : wholeBy;
        // A frame of no known shape is garbage: it ends when the line falls quiet.
        if (!into.empty() && !ours && !want) end = std::min(end, lastByteAt + quietUs);
        const std::int64_t left = end - now;
        if (left <= 0) return ReadEnd::Done;
        // Read no further than this frame, so what follows stays for the drain to see.
        std::size_t cap = sizeof buf;
        if (whole) cap = sizeof buf;
        else if (want) cap = std::min(cap, *want - into.size());
        else if (request && into.size() < 3) cap = 3 - into.size();
        const int n = m_line.read(buf, cap, std::min(left, kCancelSliceUs));
        if (n == kReadClosed) return ReadEnd::Closed;
        if (n < 0) return ReadEnd::Lost;
        if (n == 0) continue;
        if (into.empty()) m_firstByteUs = m_line.nowUs();
        into.insert(into.end(), buf, buf + n);
        noteActivity();
        lastByteAt = m_line.nowUs();
        // A line that hands the frame on byte by byte would wake us for every one: the rest
        // cannot be here before its time on the wire, so that time is slept, then read at once.
        if (n == 1 && want && *want > into.size() + 1) {
            const std::int64_t until = std::min(lastByteAt + lineUs(*want - into.size()), end);
            for (std::int64_t t = m_line.nowUs(); t < until && !cancelled(); t = m_line.nowUs())
                m_line.sleepUs(std::min(until - t, kCancelSliceUs));
        }
    }
}

Result Master::attempt(const Bytes& request, bool retry) {
    Result r = attemptOnce(request, retry);
    const std::string problem = m_line.takeProblem();
    if (r.ok() || r.outcome == Outcome::Exception || r.outcome == Outcome::Cancelled ||
        r.outcome == Outcome::NeverQuiet)
        return r;
    if (r.outcome == Outcome::LineLost || r.outcome == Outcome::Closed) {
        if (!problem.empty()) r.detail = problem;
    } else {
        std::string note = problem;
        if (m_noisy) {
            const std::string noisy = "the line never fell quiet before the request";
            note = note.empty() ? noisy : noisy + "; " + note;
        }
        if (m_lateSeen) {
            const std::string late =
                "replies come after the " + std::to_string(m_config.timeoutMs) + " ms timeout";
            note = note.empty() ? late : note + "; " + late;
        }
        if (!note.empty()) r.note = r.note.empty() ? note : r.note + "; " + note;
    }
    return r;
}

Result Master::attemptOnce(const Bytes& request, bool retry) {
    Result r;
    r.attempts = 1;
    const ReadEnd pe = prepare(request, retry);
    if (pe != ReadEnd::Done) {
        r.outcome = pe == ReadEnd::Lost         ? Outcome::LineLost
                    : pe == ReadEnd::NeverQuiet ? Outcome::NeverQuiet
                                                : Outcome::Cancelled;
        return r;
    }
    const Bytes frame = appendCrc(request);
    const LineStatus st = m_line.write(frame);
    // The write returns once the bytes are queued; they are on the wire until txUs from now, and
    // the reply cannot start before. The quiet time before the next request counts from the
    // last byte on the line (ours or the module's), so a silent wait already counts towards it.
    const std::int64_t txUs = lineUs(frame.size());
    const std::int64_t requestEnd = m_line.nowUs() + txUs;
    m_hadActivity = true;
    m_lastActivityUs = requestEnd;
    if (onFrame) onFrame(FrameDirection::Sent, frame);
    // A reply now begins; what came before it is no part of one.
    m_heard.clear();
    m_heardUs.clear();
    if (st != LineStatus::Ok) {
        r.outcome = Outcome::LineLost;
        return r;
    }
    const std::int64_t timeoutUs = std::int64_t{m_config.timeoutMs} * 1000;
    const std::size_t replyLength = expectedReplyLength(request).value_or(kMaxReceive);
    std::int64_t firstByteBy = requestEnd + timeoutUs;
    // The reply has its own time on the wire after its first byte.
    std::int64_t wholeBy = firstByteBy + lineUs(replyLength);
    // Until then a reply may still come: a later request of the same shape must wait it out. A
    // module that answers late gets the late window, plus the adapter's latency.
    auto owe = [&](bool silent) {
        if (m_config.drain && !m_line.traits().matched)
            m_owed.push_back({request, firstByteBy - timeoutUs, wholeBy, wholeBy - firstByteBy,
                              m_transaction, silent});
    };

    // A socket that matches replies carries no echo.
    if (m_config.echo && !m_line.traits().matched) {
        Bytes echo;
        const ReadEnd e = readFrame(echo, nullptr, frame.size(), requestEnd + timeoutUs,
                                    requestEnd + timeoutUs + txUs);
        if (e != ReadEnd::Done) {
            r.outcome = e == ReadEnd::Lost     ? Outcome::LineLost
                        : e == ReadEnd::Closed ? Outcome::Closed
                                               : Outcome::Cancelled;
            // Interrupted, the request is out: its reply is still owed.
            if (e == ReadEnd::Cancelled) owe(true);
            return r;
        }
        if (echo.empty()) {
            r.outcome = Outcome::Timeout;
            owe(true);
            return r;
        }
        if (echo != frame) {
            if (onFrame) onFrame(FrameDirection::Received, echo);
            r.outcome = Outcome::EchoMismatch;
            r.frame = echo;
            m_dirty = true;
            owe(true);
            return r;
        }
        firstByteBy = m_line.nowUs() + timeoutUs;
        wholeBy = firstByteBy + lineUs(replyLength);
    }

    Bytes got;
    const ReadEnd e = readFrame(got, &request, 0, firstByteBy, wholeBy);
    if (!got.empty() && onFrame) onFrame(FrameDirection::Received, got);
    if (e == ReadEnd::Lost) {
        r.outcome = Outcome::LineLost;
        r.frame = got;
        return r;
    }
    if (e == ReadEnd::Cancelled) {
        r.outcome = Outcome::Cancelled;
        owe(!itsOwnShape(request, got));
        return r;
    }
    if (e == ReadEnd::Closed) {
        r.outcome = Outcome::Closed;
        r.frame = got;
        owe(!itsOwnShape(request, got));
        return r;
    }
    r = classifyReply(request, got);
    if (!got.empty()) r.firstByteUs = m_firstByteUs;
    r.attempts = 1;
    const bool clean = r.outcome == Outcome::Reply || r.outcome == Outcome::Exception;
    // Whatever follows a bad or missing reply is drained before anything is sent, and the reply
    // this request may still get is waited out by any request that could take it. A retry's
    // own reply may still be on its way after it took an earlier attempt's late one.
    if (!clean && r.outcome != Outcome::Timeout) m_dirty = true;
    if (!clean) {
        owe(!itsOwnShape(request, got));
        // What came may hold (or begin) a reply owed to an earlier request.
        hear(got.data(), got.size(), m_firstByteUs);
    } else {
        // Every reply shows how slow the module may be, and settles the requests to its station
        // before the one it answers (a module answers in turn). A retry's may be the late reply
        // to an earlier attempt that heard nothing: that one is answered, this one's is owed.
        auto earlier = m_owed.end();
        if (retry)
            for (auto o = m_owed.begin(); o != m_owed.end(); ++o)
                if (o->transaction == m_transaction && o->silent &&
                    (earlier == m_owed.end() || o->sentUs < earlier->sentUs))
                    earlier = o;
        if (earlier != m_owed.end()) {
            noteDelay(earlier->sentUs, m_firstByteUs, earlier->lateAfterUs());
            settle(request[0], earlier->sentUs);
            owe(true);
        } else {
            noteDelay(firstByteBy - timeoutUs, m_firstByteUs, firstByteBy);
            if (!m_owed.empty()) settle(request[0], firstByteBy - timeoutUs);
        }
    }
    const std::size_t same = std::min(got.size(), frame.size());
    if (!clean && !m_config.echo && same >= 6 &&
        std::equal(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(same), got.begin()))
        r.note = "what came is our own request: does this adapter echo it (--echo)?";
    return r;
}

Result Master::transact(const Bytes& request, const Retrying& how) {
    Result r;
    for (int i = 0; i <= std::max(0, m_config.retries); ++i) {
        r = attempt(request, i > 0);
        r.attempts = i + 1;
        if (r.outcome == Outcome::WrongReply && how.accepts && how.accepts(r.frame))
            r.outcome = Outcome::Reply;
        if (r.ok() || !retryable(r.outcome)) break;
        if (how.afterFailure && !how.afterFailure(r)) break;
    }
    return r;
}

Result Master::readHolding(std::uint8_t station, std::uint16_t address, std::uint16_t count,
                           std::vector<std::uint16_t>& out) {
    Result r = transact(readHoldingRequest(station, address, count));
    out.clear();
    if (r.ok())
        for (std::size_t i = 0; i < count; ++i) out.push_back(wordAt(r.frame, 3 + 2 * i));
    return r;
}

Result Master::writeSingle(std::uint8_t station, std::uint16_t address, std::uint16_t value) {
    return transact(writeSingleRequest(station, address, value));
}

Result Master::writeMultiple(std::uint8_t station, std::uint16_t address,
                             const std::vector<std::uint16_t>& values) {
    return transact(writeMultipleRequest(station, address, values));
}

}  // namespace tq
