// The report's rows and its CSV fields.
#include <gmock/gmock.h>

#include "formats/csv.h"
#include "procedures/report.h"

namespace tq {
namespace {

TEST(Report, FieldsWithCommasOrQuotesAreQuotedAndTheirQuotesDoubled) {
    ApplyResult r;
    r.pass = true;
    const std::string row = ReportRow(std::chrono::system_clock::time_point{},
                                      "/dev/serial/by-id/usb-\"FTDI\",port0", r, "1.2 \"beta\"");
    EXPECT_THAT(row, ::testing::HasSubstr(",\"/dev/serial/by-id/usb-\"\"FTDI\"\",port0\","));
    EXPECT_THAT(row, ::testing::HasSubstr(",pass,\"1.2 \"\"beta\"\"\","));
    EXPECT_THAT(ReportRow({}, "COM3", r, "1.2"), ::testing::HasSubstr(",COM3,"));
}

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
    for (const auto& [text, field] : rows) EXPECT_EQ(CsvField(text), field) << text;
}

}  // namespace
}  // namespace tq
