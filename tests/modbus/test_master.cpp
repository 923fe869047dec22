// The transaction on a scripted line with a simulated clock: end conditions, results, retries,
// echo, leftover input and the quiet time between requests.
#include <gtest/gtest.h>

#include "modbus/master.h"
#include "modbus/scripted_line.h"

namespace tq {
namespace {

// Requests are written without their CRC, which the master appends on sending; replies such as
// kReply1 carry theirs, as they would arrive.
const Bytes kRead1{0x01, 0x03, 0x00, 0x1E, 0x00, 0x01};  // station register of station 1
const Bytes kReply1 = appendCrc({0x01, 0x03, 0x02, 0x00, 0x01});

TEST(ExpectedLength, ByFunctionAndException) {
    // A read's reply is address, function, byte count, two bytes a register and the CRC: 3 + 2 * 4
    // + 2 = 13. The 125 registers below give 255.
    EXPECT_EQ(expectedReplyLength({1, 0x03, 0, 0, 0, 4}), 13u);
    EXPECT_EQ(expectedReplyLength({1, 0x03, 0, 0, 0, 125}), 255u);
    // Both writes are answered by address, function, four bytes and the CRC, whatever the number
    // of registers written.
    EXPECT_EQ(expectedReplyLength({1, 0x06, 0, 0, 0, 4}), 8u);
    EXPECT_EQ(expectedReplyLength({1, 0x10, 0, 0, 0, 4, 8}), 8u);
    EXPECT_EQ(expectedReplyLength({1, 0x04, 0, 0, 0, 4}), std::nullopt);
    // The top bit of the function marks an exception, which is five bytes long whatever was asked.
    // With the address alone the length is still open, hence no value in the next check.
    EXPECT_EQ(replyLengthSoFar(kRead1, {0x01, 0x83}), 5u);
    EXPECT_EQ(replyLengthSoFar(kRead1, {0x01}), std::nullopt);
}

TEST(ExceptionNames, Standard) {
    // The last row is a code without a name in the table, which falls back to its number in hex.
    const std::pair<std::uint8_t, const char*> rows[] = {
        {0x01, "illegal function"},
        {0x02, "illegal data address"},
        {0x03, "illegal data value"},
        {0x04, "server device failure"},
        {0x05, "acknowledge"},
        {0x06, "server device busy"},
        {0x08, "memory parity error"},
        {0x0A, "gateway path unavailable"},
        {0x0B, "gateway target device failed to respond"},
        {0x07, "exception 0x07"}};
    for (const auto& [code, name] : rows) EXPECT_EQ(exceptionName(code), name);
}

struct ClassifyCase {
    const char* what;
    Bytes request;
    Bytes received;
    Outcome outcome;
};

TEST(ClassifyReply, Table) {
    Bytes badCrc = kReply1;
    // Flips one data bit and leaves the CRC as it was, so the length still fits and only the
    // checksum can tell.
    badCrc[3] ^= 0x40;
    // The rows also fix which fault wins. A wrong station, function or byte count is WrongReply
    // only when the CRC holds; the garbled function, with a CRC that does not fit, is CrcError,
    // since none of its bytes can be believed. An exception cut to three bytes is Incomplete, not
    // yet an Exception.
    const ClassifyCase cases[] = {
        {"nothing", kRead1, {}, Outcome::Timeout},
        {"good", kRead1, kReply1, Outcome::Reply},
        {"short", kRead1, {0x01, 0x03, 0x02}, Outcome::Incomplete},
        {"one byte", kRead1, {0x01}, Outcome::Incomplete},
        {"crc", kRead1, badCrc, Outcome::CrcError},
        {"other station", kRead1, appendCrc({0x02, 0x03, 0x02, 0x00, 0x01}), Outcome::WrongReply},
        {"station 0 takes any", {0x00, 0x03, 0x00, 0x1E, 0x00, 0x01}, kReply1, Outcome::Reply},
        {"other function", kRead1, appendCrc({0x01, 0x04, 0x02, 0x00, 0x01}), Outcome::WrongReply},
        {"garbled function", kRead1, {0x01, 0x44, 0x02, 0x00, 0x01, 0x12, 0x34}, Outcome::CrcError},
        {"byte count", kRead1, appendCrc({0x01, 0x03, 0x04, 0x00, 0x01}), Outcome::WrongReply},
        {"exception", kRead1, appendCrc({0x01, 0x83, 0x02}), Outcome::Exception},
        {"exception short", kRead1, {0x01, 0x83, 0x02}, Outcome::Incomplete},
        {"write echo",
         {1, 0x06, 0x02, 0x58, 0x0F, 0x6E},
         appendCrc({1, 0x06, 0x02, 0x58, 0x0F, 0x6E}),
         Outcome::Reply},
        {"write echo differs",
         {1, 0x06, 0x02, 0x58, 0x0F, 0x6E},
         appendCrc({1, 0x06, 0x02, 0x58, 0x0F, 0x6F}),
         Outcome::WrongReply},
        {"write multiple",
         {1, 0x10, 0x01, 0xF4, 0x00, 0x04, 0x08, 0, 0, 0, 0, 0, 0, 0, 0},
         appendCrc({1, 0x10, 0x01, 0xF4, 0x00, 0x04}),
         Outcome::Reply},
    };
    for (const auto& c : cases) {
        const Result r = classifyReply(c.request, c.received);
        EXPECT_EQ(r.outcome, c.outcome) << c.what << ": " << r.message();
    }
    const Result e = classifyReply(kRead1, appendCrc({0x01, 0x83, 0x02}));
    EXPECT_EQ(e.exceptionCode, 0x02);
    EXPECT_EQ(e.message(), "exception 02 illegal data address");
}

TEST(Transaction, SendsTheFrameWithCrcAndStopsAtTheExpectedLength) {
    ScriptedLine line;
    // The reply, then (after no silence at all) a stray frame that must stay unread.
    line.answer({{1000, kReply1}, {1000, Bytes{0xEE, 0xEE}}});
    Master m(line);
    std::vector<std::uint16_t> words;
    // One register makes a seven-byte reply, so the read is complete with the first chunk.
    const Result r = m.readHolding(1, 0x1E, 1, words);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(words, std::vector<std::uint16_t>{1});
    ASSERT_EQ(line.writes().size(), 1u);
    EXPECT_EQ(line.writes()[0], appendCrc(kRead1));
    // Spelled out, because the comparison above uses appendCrc on its expected side and would miss
    // an error in the CRC itself. The low byte goes first.
    EXPECT_EQ(GetHEXString(line.writes()[0]), "01 03 00 1E 00 01 E4 0C");
}

TEST(Transaction, TimeoutCountsFromTheEndOfTheRequestAndRetries) {
    ScriptedLine line;  // 9600 8N1: 8 bytes take 8334 us
    Master m(line, MasterConfig{.timeoutMs = 300, .retries = 2});
    // Taken before the first transaction, so that the opening drain falls between t0 and the first
    // write.
    const std::int64_t t0 = line.nowUs();
    const Result r = m.transact(kRead1);
    EXPECT_EQ(r.outcome, Outcome::Timeout);
    EXPECT_EQ(r.attempts, 3);
    EXPECT_EQ(line.writes().size(), 3u);
    EXPECT_EQ(r.message(), "no reply (timeout) after 3 attempts");
    // Each attempt: request on the wire + 300 ms. The line has been quiet since the request
    // left, far longer than t3.5, so the retry goes out at once.
    const std::int64_t per = 8334 + 300000;
    // Write times mark the start of a request, so the difference holds its 8334 us on the wire as
    // well as the wait.
    EXPECT_EQ(line.writeTimesUs()[1] - line.writeTimesUs()[0], per);
    EXPECT_EQ(line.nowUs() - line.writeTimesUs()[0], 3 * per);
    // A port just opened is drained first.
    EXPECT_EQ(line.writeTimesUs()[0] - t0, drainQuietUs(line.config(), kDefaultLatencyMs));
}

TEST(Transaction, ReplyJustInsideTheTimeoutIsTaken) {
    ScriptedLine line;
    Master m(line, MasterConfig{.timeoutMs = 300, .retries = 0});
    // Chunk times are microseconds from the end of the request. The limit is inclusive: a reply at
    // exactly 300000 is taken, one at 300001 is a timeout.
    line.answer({{300000, kReply1}});
    EXPECT_TRUE(m.transact(kRead1).ok());
    line.answer({{300001, kReply1}});
    EXPECT_EQ(m.transact(kRead1).outcome, Outcome::Timeout);
}

TEST(Transaction, APauseInsideAReplyNeverEndsIt) {
    ScriptedLine line;
    Master m(line, MasterConfig{.retries = 0});
    // Far longer than t3.5 (3646 us at 9600): a USB adapter's 16 ms latency timer, or a stall.
    const Bytes head(kReply1.begin(), kReply1.begin() + 3),
        tail(kReply1.begin() + 3, kReply1.end());
    line.answer({{500, head}, {500 + 16000, tail}});
    EXPECT_TRUE(m.transact(kRead1).ok());
    // The timeout ends it: the first byte within it, the frame whole by it plus its wire time.
    line.answer({{500, head}, {300000 + 20000, tail}});
    // Seven bytes take about 7.3 ms at 9600, so a tail 20 ms past the timeout is too late. What
    // did arrive is kept in the result's frame.
    const Result r = m.transact(kRead1);
    EXPECT_EQ(r.outcome, Outcome::Incomplete);
    EXPECT_EQ(r.frame, head);
}

TEST(Transaction, T35IsFixedAbove19200) {
    // 3.5 characters of 10 bits at 19200 are 1822.9 us, rounded up. Above that rate the value is
    // 1750 whatever the character length, as the 12-bit case at 115200 shows.
    EXPECT_EQ(t35Us({19200, LineParity::None, 1}), 1823);
    EXPECT_EQ(t35Us({38400, LineParity::None, 1}), 1750);
    EXPECT_EQ(t35Us({115200, LineParity::Even, 2}), 1750);
    EXPECT_EQ(t35Us({9600, LineParity::Even, 1}), 4011);  // 11 bits per character
    EXPECT_EQ(t35Us({9600, LineParity::None, 1}), 3646);
}

TEST(Transaction, RetriesWinThroughCrcErrorsButNeverRepeatAnException) {
    ScriptedLine line;
    Master m(line, MasterConfig{.retries = 2});
    Bytes bad = kReply1;
    // Damages the CRC's last byte. The next answer is cut to four of seven bytes, so the two
    // retries are spent on different faults.
    bad.back() ^= 1;
    line.answer({{100, bad}});
    line.answer({{100, Bytes(kReply1.begin(), kReply1.begin() + 4)}});
    line.answer({{100, kReply1}});
    Result r = m.transact(kRead1);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.attempts, 3);

    line.answer({{100, appendCrc({0x01, 0x83, 0x02})}});
    // An exception is a well-formed answer from the module, so it ends the transaction although
    // two retries are left. The count below is three writes from before plus this one.
    r = m.transact(kRead1);
    EXPECT_EQ(r.outcome, Outcome::Exception);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(line.writes().size(), 4u);
}

TEST(Transaction, LeftoverInputIsDiscardedBeforeTheRequest) {
    ScriptedLine line;
    Master m(line, MasterConfig{.retries = 0});
    // A late reply of an earlier exchange sits in the input when the next request goes out.
    line.arriveAt(line.nowUs(), kReply1);
    // The leftover is itself a valid reply to this request, so only the value tells them apart: 7
    // is the fresh answer, 1 would be the stale one.
    line.answer({{200, appendCrc({0x01, 0x03, 0x02, 0x00, 0x07})}});
    std::vector<std::uint16_t> w;
    ASSERT_TRUE(m.readHolding(1, 0x1E, 1, w).ok());
    EXPECT_EQ(w, std::vector<std::uint16_t>{7});
}

TEST(Transaction, GapAddsQuietTimeBetweenTransactions) {
    ScriptedLine line;
    Master m(line, MasterConfig{.retries = 0, .gapMs = 20});
    line.answer({{0, kReply1}});
    line.answer({{0, kReply1}});
    ASSERT_TRUE(m.transact(kRead1).ok());
    // The read stops at the expected length, so the clock stands at the reply's last byte here.
    const std::int64_t lastByte = line.nowUs();
    ASSERT_TRUE(m.transact(kRead1).ok());
    // The gap comes on top of t3.5 and does not replace it: 23646 us in all.
    EXPECT_EQ(line.writeTimesUs()[1] - lastByte, 3646 + 20000);
}

TEST(Transaction, QuietTimeCountsFromTheLastByteOnTheLine) {
    // A silent timeout: the retry follows t3.5 after the request's own last byte, not t3.5
    // after the wait.
    ScriptedLine line;
    // The 1 ms timeout is shorter than t3.5, so the retry still has to wait out the remaining 2646
    // us. Counted from the end of the wait, it would go out 1000 us later than expected here.
    Master m(line, MasterConfig{.timeoutMs = 1, .retries = 1});
    ASSERT_EQ(m.transact(kRead1).outcome, Outcome::Timeout);
    const std::int64_t requestEnd = line.writeTimesUs()[0] + 8334;
    EXPECT_EQ(line.writeTimesUs()[1], requestEnd + 3646);
}

TEST(Transaction, EchoIsReadAndCheckedFirst) {
    ScriptedLine line;
    Master m(line, MasterConfig{.retries = 0, .echo = true});
    // The responder gets the frame as sent, CRC included, and hands it back as the echo ahead of
    // the reply.
    line.responder = [](const Bytes& req) {
        return std::vector<ScriptedLine::Chunk>{{0, req}, {3000, kReply1}};
    };
    EXPECT_TRUE(m.transact(kRead1).ok());

    line.responder = [](const Bytes& req) {
        Bytes garbled = req;
        garbled[2] ^= 0x10;
        return std::vector<ScriptedLine::Chunk>{{0, garbled}, {3000, kReply1}};
    };
    // The reply behind the garbled echo is good, yet the transaction fails: the echo is judged
    // first.
    EXPECT_EQ(m.transact(kRead1).outcome, Outcome::EchoMismatch);
    line.responder = nullptr;
    EXPECT_EQ(m.transact(kRead1).outcome, Outcome::Timeout);  // no echo at all
}

TEST(Transaction, LostLineAndCancel) {
    ScriptedLine line;
    Master m(line);
    line.loseOnNextWrite();
    EXPECT_EQ(m.transact(kRead1).outcome, Outcome::LineLost);

    ScriptedLine quiet;
    Master c(quiet, MasterConfig{.timeoutMs = 5000, .retries = 5});
    // The flag is set before the call, so the transaction must notice it without any input
    // arriving.
    std::atomic<bool> stop{true};
    c.setCancelFlag(&stop);
    EXPECT_EQ(c.transact(kRead1).outcome, Outcome::Cancelled);
    // Six attempts of 5 s would move the simulated clock on by 30 s; a cancelled call may leave it
    // at most 20 ms past 1000000 us.
    EXPECT_LE(quiet.nowUs() - 1000000, 20000);
}

TEST(Transaction, VerboseSeesEveryFrame) {
    ScriptedLine line;
    Master m(line, MasterConfig{.retries = 0});
    line.answer({{10, kReply1}});
    std::vector<std::pair<FrameDirection, Bytes>> seen;
    m.onFrame = [&](FrameDirection d, const Bytes& b) { seen.emplace_back(d, b); };
    m.transact(kRead1);
    // With no retries there is one frame each way, the sent one first; the received one is
    // reported with its CRC still on.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, FrameDirection::Sent);
    EXPECT_EQ(seen[1].second, kReply1);
}

}  // namespace
}  // namespace tq
