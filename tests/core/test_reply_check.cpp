// Whether a frame is the reply to a request, and the frames a settled burst holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/reply_check.h"

namespace tq {
namespace {

// Throws on a literal that does not convert, so a typing error cannot pass as an empty frame.
Bytes hex(std::string_view t) { return GetByteArrForHexString(t).value(); }

// The verdict depends on the request as well as the frame. A read of one register expects a byte
// count of 2, a read of four expects 8, so the same 01 03 02 reply is right for read1 and wrong
// for read4. The station is judged before the function: 02 83 is another station's frame, not an
// exception to ours.
TEST(CheckReply, Table) {
    // The requests are given without their CRC, the frames in the table with it.
    const Bytes read1 = hex("01 03 00 28 00 01");
    const Bytes read4 = hex("01 03 00 28 00 04");
    const Bytes write = hex("01 06 00 25 12 34");
    const Bytes general = hex("00 03 00 28 00 01");
    // Function 10 writes four registers from 01 F4 with eight data bytes; its reply repeats only
    // the address and the count.
    const Bytes block = hex("01 10 01 F4 00 04 08 00 00 00 00 00 00 00 00");
    const struct {
        const char* what;
        const Bytes& request;
        const char* frame;
        ReplyVerdict want;
    } cases[] = {
        {"right reply", read1, "01 03 02 00 FD 79 C5", ReplyVerdict::Reply},
        {"another station", read1, "02 03 02 11 22 70 0D", ReplyVerdict::OtherStation},
        {"another function", read1, "01 04 02 00 FD 78 B1", ReplyVerdict::WrongShape},
        {"byte count of another read", read4, "01 03 02 00 FD 79 C5", ReplyVerdict::WrongShape},
        {"length that is not its byte count", read1, "01 03 02 00 FD 00 FE EA 43",
         ReplyVerdict::WrongShape},
        {"two registers for one", read1, "01 03 04 00 FD 00 FE EA 43", ReplyVerdict::WrongShape},
        {"exception of our function", read1, "01 83 02 C0 F1", ReplyVerdict::Exception},
        {"exception of another function", read1, "01 90 02 CD C1", ReplyVerdict::WrongShape},
        {"exception from another station", read1, "02 83 02 30 F1", ReplyVerdict::OtherStation},
        {"06 echo", write, "01 06 00 25 12 34 95 76", ReplyVerdict::Reply},
        {"06 echo of another register", write, "01 06 00 26 12 34 65 76", ReplyVerdict::WrongShape},
        {"10 echo of address and count", block, "01 10 01 F4 00 04 81 C4", ReplyVerdict::Reply},
        {"10 echo of another block", block, "01 10 01 F4 00 08 81 C1", ReplyVerdict::WrongShape},
        {"too short to be a frame", read1, "01 03 00", ReplyVerdict::WrongShape},
        {"general address, answered as 00", general, "00 03 02 00 FD 44 05", ReplyVerdict::Reply},
        // Which module may answer the general address is the caller's to know.
        {"general address, answered from a station", general, "01 03 02 00 FD 79 C5",
         ReplyVerdict::OtherStation},
    };
    // The row's description is printed on failure, since the verdicts alone would not tell which
    // row it was.
    for (const auto& c : cases) EXPECT_EQ(checkReply(c.request, hex(c.frame)), c.want) << c.what;
    // A request frame with its CRC judges the same.
    EXPECT_EQ(checkReply(*buildFrame("01 03 00 28 00 01"), hex("01 03 02 00 FD 79 C5")),
              ReplyVerdict::Reply);
}

// A burst is cut into frames of different lengths: here a read reply has 7 bytes, an exception 5
// and a request 8. Bytes that start no valid frame are passed over, before a frame as well as
// after it.
TEST(SplitFrames, Table) {
    const char* reply = "01 03 02 00 FD 79 C5";
    const char* stray = "02 03 02 11 22 70 0D";
    // Read as a reply, the third byte 00 would be a byte count of zero and end the frame after
    // five bytes; the whole eight must be found instead.
    const char* request = "01 03 00 28 00 01 04 02";
    const struct {
        std::string burst;
        std::vector<std::string> frames;
    } cases[] = {
        {reply, {reply}},
        {std::string(stray) + " " + reply, {stray, reply}},
        {std::string("5A A5 ") + reply + " 00", {reply}},
        {std::string(request) + " " + reply, {request, reply}},
        {std::string("01 83 02 C0 F1 ") + reply, {"01 83 02 C0 F1", reply}},
        {"01 03 02 00 FD 79 C4 01", {}},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> want;
        for (const std::string& f : c.frames) want.push_back(hex(f));
        // Comparing whole lists checks the number of frames and their order too; a burst with a
        // wrong CRC must give an empty list.
        EXPECT_EQ(splitFrames(hex(c.burst)), want) << c.burst;
    }
}

}  // namespace
}  // namespace tq
