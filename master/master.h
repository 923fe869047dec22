#pragma once
// A Modbus RTU master transaction (function codes 03, 06 and 10 hex) over a Line: the request with
// its CRC, then the reply read to its expected length, ended early by t3.5 of silence after the
// first byte or by the response timeout when nothing comes. Results are values; retries follow a
// timeout, an incomplete reply or a CRC error, never an exception.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "master/line.h"

namespace tq {

enum class Outcome {
    Reply,         // a well-formed reply
    Timeout,       // nothing came
    Incomplete,    // bytes came, then silence before the expected length
    CrcError,      // the expected length came with a wrong CRC
    WrongReply,    // a valid frame from another station, for another function, or malformed
    Exception,     // the module refused with an exception code
    EchoMismatch,  // --echo: what came back first was not our request
    LineLost,      // the port went away (unplugged, closed under us)
    Cancelled,     // the cancel flag was raised before an answer came
};

// Standard name of a Modbus exception code ("illegal data address"), or "exception 0xNN".
std::string ExceptionName(std::uint8_t code);
const char* OutcomeName(Outcome o);  // "reply", "timeout", "incomplete", "crc error", ...

struct Result {
    Outcome outcome = Outcome::Timeout;
    Bytes frame;                     // the reply as received (CRC included); for errors what came
    std::uint8_t exceptionCode = 0;  // for Outcome::Exception
    int attempts = 0;
    bool ok() const { return outcome == Outcome::Reply; }
    // One line for the engineer: "no reply (timeout) after 3 attempts", "exception 02 illegal
    // data address", "CRC error in 01 03 02 ...".
    std::string message() const;
};

// Expected reply length for a request PDU (station, function, ...), without the reply in hand: 03
// gives 5 + 2n, 06 and 10 hex give 8; nullopt for other function codes.
std::optional<std::size_t> ExpectedReplyLength(const Bytes& request);
// The length a reply will have, once its first bytes are known: the exception length (5) when the
// function byte has its high bit set, else ExpectedReplyLength(request). nullopt until two bytes.
std::optional<std::size_t> ReplyLengthSoFar(const Bytes& request, const Bytes& sofar);
// Classifies a complete read (what arrived before the end condition) against the request (without
// CRC). Used by the master and directly by the fuzz target.
Result ClassifyReply(const Bytes& request, const Bytes& received);

struct MasterConfig {
    int timeoutMs = 300;  // response timeout: from the end of the request to the first byte
    int retries = 2;      // further attempts after a retryable failure
    int gapMs = 0;        // extra quiet time between transactions, beyond t3.5
    bool echo = false;    // two-wire adapter: the request comes back first
};

enum class FrameDirection { Sent, Received };

class Master {
  public:
    Master(Line& line, MasterConfig config = {});

    // Called for every frame written and every read (whatever its outcome), for --verbose.
    std::function<void(FrameDirection, const Bytes&)> onFrame;
    // Raised from another thread (Ctrl-C, a window's stop button): the current wait ends with
    // Outcome::Cancelled within a millisecond or so.
    void setCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }
    bool cancelled() const { return m_cancel && m_cancel->load(); }

    const MasterConfig& config() const { return m_config; }
    void setConfig(const MasterConfig& c) { m_config = c; }
    Line& line() { return m_line; }

    // One request PDU (station, function, data; no CRC) with retries.
    Result transact(const Bytes& request);
    // One attempt, no retries.
    Result attempt(const Bytes& request);

    Result readHolding(std::uint8_t station, std::uint16_t address, std::uint16_t count,
                       std::vector<std::uint16_t>& out);
    Result writeSingle(std::uint8_t station, std::uint16_t address, std::uint16_t value);
    Result writeMultiple(std::uint8_t station, std::uint16_t address,
                         const std::vector<std::uint16_t>& values);

  private:
    bool waitQuietBeforeSend();
    // Reads into `into` until `want` bytes are held, or the first byte takes longer than
    // firstWaitUs, or t3.5 of silence follows a byte. False when the line was lost.
    enum class ReadEnd { Done, Lost, Cancelled };
    ReadEnd readFrame(Bytes& into, const Bytes* request, std::size_t fixedWant,
                      std::int64_t firstWaitUs);

    Line& m_line;
    MasterConfig m_config;
    const std::atomic<bool>* m_cancel = nullptr;
    std::int64_t m_lastActivityUs = 0;
    bool m_hadActivity = false;
};

}  // namespace tq
