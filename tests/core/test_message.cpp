// Filling a message's text: one pass over the pattern, fields in the translation's order, and
// exception names from the one list in the text's language (the Chinese lines are checked with
// the reply watch).
#include <gtest/gtest.h>

#include "core/message.h"
#include "core/reply_watch.h"

namespace tq {
namespace {

TEST(Message, FieldsFillTheirPlaceholdersOnceInAnyOrder) {
    const Message m{MessageId::NoReply, {"%2", "03"}};
    EXPECT_EQ(chineseText(m), "无应答: 站号 %2, 功能码 03") << "a field is not read as a pattern";
    EXPECT_EQ(fillMessage("%2 before %1, 100%", m, Language::English), "03 before %2, 100%");
    EXPECT_EQ(fillMessage("%1 %3 %9", m, Language::English), "%2 %3 %9")
        << "a placeholder without its field stays";
}

TEST(Message, ExceptionNamesFollowTheLanguage) {
    const struct {
        std::uint8_t code;
        const char* english;
    } cases[] = {
        {0x02, "02: illegal data address"},
        {0x0B, "0B: gateway target device failed to respond"},
        {0x07, "07: unknown exception"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillMessage("%1: %2", exceptionLine(c.code), Language::English), c.english);
    EXPECT_EQ(fillMessage("%1", exceptionLine(0x02), Language::Chinese), "02");
}

TEST(Message, OnlyFieldlessTextsAreFound) {
    ASSERT_NE(findFixedText("请先选择\r\n"), nullptr);
    EXPECT_EQ(findFixedText("请先选择\r\n")->id, MessageId::SelectFirst);
    EXPECT_EQ(findFixedText("请先选择"), nullptr);
    EXPECT_EQ(findFixedText(sourceText(MessageId::DetectStart)), nullptr);
}

}  // namespace
}  // namespace tq
