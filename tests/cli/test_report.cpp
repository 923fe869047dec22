// The report's rows and its CSV fields.
#include <gmock/gmock.h>

#include "formats/csv.h"
#include "procedures/report.h"

namespace tq {
namespace {

TEST(Report, FieldsWithCommasOrQuotesAreQuotedAndTheirQuotesDoubled) {
    ApplyResult r;
    r.pass = true;
    const std::string row = reportRow(std::chrono::system_clock::time_point{},
                                      "/dev/serial/by-id/usb-\"FTDI\",port0", r, "1.2 \"beta\"");
    // The path holds both a comma and quotes, so the whole field is wrapped in quotes and each
    // inner quote becomes two; a plain name such as COM3 stays bare.
    EXPECT_THAT(row, ::testing::HasSubstr(",\"/dev/serial/by-id/usb-\"\"FTDI\"\",port0\","));
    EXPECT_THAT(row, ::testing::HasSubstr(",pass,\"1.2 \"\"beta\"\"\","));
    EXPECT_THAT(reportRow({}, "COM3", r, "1.2"), ::testing::HasSubstr(",COM3,"));
}

// A row's offsets and check means keep both decimals: 24.90 beside 24.58, 0.00 and not 0.
TEST(Report, OffsetsAndMeansToTheHundredth) {
    ApplyResult r;
    r.haveBefore = r.haveAfter = true;
    // Offsets are held in hundredths, and the row pairs before with after channel by channel: -50
    // and -5 in the second channel come out as -0.50,-0.05.
    r.before.offset = {0, -50, 25, 2490};
    r.after = r.before;
    r.after.offset = {10, -5, 0, 100};
    CheckResult c;
    // 25.003 rounds to 25.00, and a channel with no mean leaves its field empty but still gets a
    // verdict.
    c.channels = {ChannelCheck{24.9, 10, true}, ChannelCheck{24.58, 10, true},
                  ChannelCheck{25.003, 10, true}, ChannelCheck{std::nullopt, 0, false}};
    r.check = c;
    const std::string row = reportRow({}, "COM3", r, "1.2");
    EXPECT_THAT(row, ::testing::HasSubstr(",0.00,0.10,-0.50,-0.05,0.25,0.00,24.90,1.00,"));
    EXPECT_THAT(row, ::testing::HasSubstr(",fail,24.90,pass,24.58,pass,25.00,pass,,fail"));
}

// A spreadsheet may run text that starts with =, +, -, @ or a tab as a formula, so such text gets
// a leading apostrophe and quotes. Only the first character counts: a=b passes unchanged. Negative
// offsets in a row carry no apostrophe.
TEST(Report, TextFieldsQuotedAndNeverFormulas) {
    const std::pair<const char*, const char*> rows[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"COM3", "COM3"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+2", "\"'=1+2\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"=HYPERLINK(\"u\")", "\"'=HYPERLINK(\"\"u\"\")\""},
        {"a=b", "a=b"},
    };
    for (const auto& [text, field] : rows) EXPECT_EQ(csvField(text), field) << text;
}

}  // namespace
}  // namespace tq
