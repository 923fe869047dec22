#pragma once
// A Modbus RTU master transaction (function codes 03, 06 and 10 hex) over a Line: the request with
// its CRC, then the reply framed by the length the request implies. A pause inside a reply never
// ends it (USB adapters hand bytes on in bursts, modules stall); only the response timeout does.
// After anything but a clean reply the line is drained until quiet before the next request, and
// a request that could take a late reply of a failed one waits until that reply has come or can
// no longer come, so a value is only ever taken from the reply to the request that asked for it;
// the master waits the same before it lets go of the line. Results are values; retries follow a
// timeout, an incomplete, damaged or stray reply, a line never quiet, never an exception.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "core/reply_check.h"
#include "modbus/line.h"

namespace tq {

enum class Outcome {
    Reply,         // a well-formed reply
    Timeout,       // nothing came
    Incomplete,    // bytes came, then silence before the expected length
    CrcError,      // the expected length came with a wrong CRC
    WrongReply,    // a valid frame from another station, for another function, or malformed
    Exception,     // the module refused with an exception code
    EchoMismatch,  // --echo: what came back first was not our request
    LineLost,      // the port went away (unplugged, closed under us, no reconnecting)
    Cancelled,     // the cancel flag was raised before an answer came
    Closed,        // a network link closed before the reply was whole; the next try reconnects
    NeverQuiet,    // the line never fell quiet for t3.5 within the attempt's time: nothing sent
};

// Standard name of a Modbus exception code ("illegal data address"), or "exception 0xNN".
std::string exceptionName(std::uint8_t code);

struct Result {
    Outcome outcome = Outcome::Timeout;
    Bytes frame;                     // the reply as received (CRC included); for errors what came
    std::uint8_t exceptionCode = 0;  // for Outcome::Exception
    int attempts = 0;
    // WrongReply: what came instead ("from station 2"); LineLost, Closed: what the link says.
    std::string detail;
    std::string note;  // a sentence added to the message ("the module answers at station 7")
    std::int64_t firstByteUs = 0;  // when the reply's first byte was handed on (line clock)
    bool ok() const { return outcome == Outcome::Reply; }
    // One line for the engineer: "no reply (timeout) after 3 attempts", "exception 02 illegal
    // data address", "CRC error in 01 03 02 ...".
    std::string message() const;

  private:
    std::string baseMessage() const;
};

// The length a reply will have, once its first bytes are known: the exception length (5) when the
// function byte has its high bit set, else expectedReplyLength(request). nullopt until two bytes.
std::optional<std::size_t> replyLengthSoFar(const Bytes& request, const Bytes& sofar);
// Classifies a complete read (what arrived before the end condition) against the request (without
// CRC). Used by the master and directly by the fuzz target.
Result classifyReply(const Bytes& request, const Bytes& received);

// Whether a reply to `earlier` would pass as the reply to `later` (same station or the general
// address, same function, same reply shape): then a late reply to `earlier` must be waited out.
bool repliesCanBeConfused(const Bytes& earlier, const Bytes& later);

inline constexpr int kDefaultLatencyMs = 16;  // a USB-serial adapter's usual latency timer
// The longest an interrupted master waits for the reply it is owed before it lets go of the line.
inline constexpr int kInterruptedWaitMs = 2000;

struct MasterConfig {
    int timeoutMs = 300;  // response timeout: from the end of the request to the first byte
    int retries = 2;      // further attempts after a retryable failure
    int gapMs = 0;        // extra quiet time between transactions, beyond t3.5
    bool echo = false;    // two-wire adapter: the request comes back first
    // How long the adapter may hold received bytes before handing them on. It sets the quiet
    // time of a drain; a healthy line never waits for it.
    int latencyMs = kDefaultLatencyMs;
    // False where every request is the same and any reply is welcome (the rescue's comm reset,
    // swept across line settings): nothing is drained or discarded.
    bool drain = true;
    // How long after its timeout a module may still answer, for the wait of a request that could
    // take such a reply; -1: as long as the timeout. A scan, which hears silence at most of its
    // settings, waits out the adapter latency only.
    int lateMs = -1;
    std::int64_t lateUs() const { return std::int64_t{lateMs >= 0 ? lateMs : timeoutMs} * 1000; }
};

// The quiet time that ends a drain: t3.5 plus twice the adapter latency, so bytes still held in
// the adapter, or a reply still leaving the module, are seen before anything is sent.
std::int64_t drainQuietUs(const LineConfig& line, int latencyMs);

enum class FrameDirection { Sent, Received, Drained };

// A reply a master let go of the line still owed: the request, on the line's clock when it was
// sent and when the reply would have been whole in its time, its time on the wire, whether
// nothing came in that time, and until when it may still come.
struct OwedReply {
    Bytes request;
    std::int64_t sentUs = 0;
    std::int64_t wholeByUs = 0;
    std::int64_t replyUs = 0;
    bool silent = true;
    std::int64_t untilUs = 0;
};

// What a caller adds to transact's retries, for a request the module may answer otherwise.
struct Retrying {
    // A clean frame that is not the request's own reply but answers it all the same (a station
    // write the module answers from its new address).
    std::function<bool(const Bytes& frame)> accepts;
    // After each failed attempt that could be retried: may amend the result (a note, or an answer
    // found another way) and returns false to try no more.
    std::function<bool(Result& failed)> afterFailure;
};

class Master {
  public:
    Master(Line& line, MasterConfig config = {});
    // waitOutOwed(): the next program on this port must not take a reply owed to this one.
    ~Master();
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    // Called for every frame written, every read (whatever its outcome) and every run of bytes a
    // drain dropped, for --verbose.
    std::function<void(FrameDirection, const Bytes&)> onFrame;
    // Raised from another thread (Ctrl-C, a window's stop button): the current wait ends with
    // Outcome::Cancelled within a millisecond or so.
    void setCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }
    bool cancelled() const { return m_cancel && m_cancel->load(); }
    // Raised to let go of the line at once, owed replies and all (a second Ctrl-C).
    void setAbortFlag(const std::atomic<bool>* flag) { m_abort = flag; }
    bool aborted() const { return m_abort && m_abort->load(); }

    // Drains the line until every reply still owed has come and gone or can no longer come
    // (owedUntilUs), once cancelled for kInterruptedWaitMs at most; at once when aborted.
    void waitOutOwed();
    // When the last reply still owed can no longer come, on the line's clock; 0 for none.
    std::int64_t owedUntilUs() const;
    // The replies still owed now, for the next master on this port.
    std::vector<OwedReply> stillOwed() const;
    // The longest this module has been seen taking to answer, from the request it may answer.
    std::int64_t seenDelayUs() const { return m_seenDelayUs; }
    // What an earlier master on this port left: the replies it was still owed (waited out
    // before a request that could take one, as this master's own), and how slow the module was.
    void honour(const std::vector<OwedReply>& owed, std::int64_t seenDelayUs);

    const MasterConfig& config() const { return m_config; }
    void setConfig(const MasterConfig& c) { m_config = c; }
    Line& line() { return m_line; }

    // One request PDU (station, function, data; no CRC; core/request_frames.h) with retries.
    Result transact(const Bytes& request, const Retrying& how = {});
    // One attempt, no retries. `retry`: a further attempt of the previous request, which may
    // take the late reply of an earlier attempt (it answers the same question).
    Result attempt(const Bytes& request, bool retry = false);

    Result readHolding(std::uint8_t station, std::uint16_t address, std::uint16_t count,
                       std::vector<std::uint16_t>& out);
    Result writeSingle(std::uint8_t station, std::uint16_t address, std::uint16_t value);
    Result writeMultiple(std::uint8_t station, std::uint16_t address,
                         const std::vector<std::uint16_t>& values);

  private:
    enum class ReadEnd { Done, Lost, Cancelled, Closed, NeverQuiet };
    // Reads and drops input until the owed replies that could pass for `request`'s (every owed
    // reply when null: the master leaves) have come or can no longer come, and `quietUs` has
    // passed without a byte. A line that never gives that much quiet is taken with t3.5 of it
    // after a while; when even that does not come within a response timeout, NeverQuiet (a
    // network line: Done, the request goes out and its reply is judged as it comes). Done, or
    // Lost/Cancelled.
    ReadEnd drainUntilQuiet(std::int64_t quietUs, const Bytes* request);
    ReadEnd prepare(const Bytes& request, bool retry);
    // Reads one frame into `into`: `fixedWant` bytes (the echo), or the reply to `request` by its
    // length, until the first byte is later than `firstByteBy` or the frame is not whole by
    // `wholeBy`. A frame that is not our reply ends at its own length, or after a drain's quiet.
    ReadEnd readFrame(Bytes& into, const Bytes* request, std::size_t fixedWant,
                      std::int64_t firstByteBy, std::int64_t wholeBy);
    void noteActivity() { m_lastActivityUs = std::max(m_lastActivityUs, m_line.nowUs()); }
    // The line's own times; none on a socket.
    std::int64_t t35() const;
    std::int64_t lineUs(std::size_t chars) const;
    std::int64_t drainQuietUs() const;
    Result attemptOnce(const Bytes& request, bool retry);
    bool m_noisy = false;  // the last drain ended before the line fell quiet

    // A failed attempt, sent (its reply awaited from) `sentUs`, whose reply would have been whole
    // by `wholeByUs` had it come in time; `replyUs` is that reply's time on the wire. `silent`:
    // nothing came in its time, so a reply to it after that is a late one.
    struct Owed {
        Bytes request;
        std::int64_t sentUs;
        std::int64_t wholeByUs;
        std::int64_t replyUs;
        std::uint64_t transaction;
        bool silent;
        std::int64_t atLeastUntilUs = 0;  // as an earlier master on the port reckoned it
        std::int64_t lateAfterUs() const {
            return silent ? wholeByUs - replyUs : std::numeric_limits<std::int64_t>::max();
        }
    };
    // Until when that reply may still come: the late window in force now (a caller that learns
    // the module answers late widens it with setConfig), or twice as late as this module has
    // been seen to answer (its replies vary), whichever is later, and the adapter latency. The
    // wait ends sooner when the reply comes.
    std::int64_t owedUntil(const Owed& o) const {
        return std::max(std::max(o.wholeByUs + m_config.lateUs(),
                                 o.sentUs + kSlowestReplyMargin * m_seenDelayUs + o.replyUs) +
                            2 * std::int64_t{m_config.latencyMs} * 1000,
                        o.atLeastUntilUs);
    }
    // A reply that came `firstByteUs` after its request was sent at `sentUs`: the module may be
    // that slow; `lateAfterUs`: when its request had timed out.
    void noteDelay(std::int64_t sentUs, std::int64_t firstByteUs, std::int64_t lateAfterUs);
    // A reply to the request to `station` sent at `sentUs` came: a module answers in turn, so it
    // and every request to that station before it are owed no more. Not the general address,
    // which several modules may answer.
    void settle(std::uint8_t station, std::int64_t sentUs);
    // Bytes received outside a reply taken (drained, or a read that failed), `atUs`: a clean
    // reply to an owed request among them answers the earliest such request, however the
    // adapter split it and whatever came before it.
    void hear(const std::uint8_t* bytes, std::size_t n, std::int64_t atUs);
    // The length of a clean reply to an owed request at m_heard[start], then answered; or 0.
    std::size_t answerAt(std::size_t start);
    // The latest any owed reply that could pass for one to `request` may come (past for none).
    std::int64_t lateUntil(const Bytes& request) const;

    Line& m_line;
    MasterConfig m_config;
    const std::atomic<bool>* m_cancel = nullptr;
    const std::atomic<bool>* m_abort = nullptr;
    std::int64_t m_lastActivityUs = 0;
    bool m_hadActivity = false;
    std::int64_t m_firstByteUs = 0;
    bool m_dirty = true;       // the line may hold bytes we did not frame (and at first use)
    std::vector<Owed> m_owed;  // requests whose reply has not come, oldest first
    // What hear() has not yet told apart, and when each byte came.
    Bytes m_heard;
    std::vector<std::int64_t> m_heardUs;
    std::uint64_t m_transaction = 0;
    // The longest this module has been seen taking to answer, from the request it may answer:
    // owed replies are waited out that long even where it exceeds the late window.
    std::int64_t m_seenDelayUs = 0;
    bool m_lateSeen = false;  // a reply came after its request had timed out
};

}  // namespace tq
