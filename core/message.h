#pragma once
// The texts the Qt-free layers hand to the window, as data: which text, and the values that fill
// its %1, %2, ... The Chinese source texts are here once; the window takes the English from its
// Qt translation of them (lupdate reads this file, seeing Translatable as QT_TRANSLATE_NOOP).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tq {

enum class Language { Chinese, English };

enum class MessageId : std::uint8_t {
    PortNotOpen,
    Sent,            // the frame's hex text
    Received,        // the frame's hex text
    NoReply,         // station, function (two hex digits each)
    ExceptionReply,  // code (two hex digits), name
    DetectStart,     // port, rate
    DetectAnswered,  // port, rate
    DetectTimedOut,  // port, rate
    DetectGot,       // the answer's hex text
    DetectDone,
    EnterValidValue,
    SelectFirst,
    ResetDone,
    Fault,
    RequestHeld,         // a click while the module still owes a reply: its frame waits
    RequestNotSent,      // how many requests already wait
    NotShownStation,     // a frame from another station (two hex digits)
    NotShownEarlier,     // the reply to an earlier request
    NotShownWrongShape,  // our station, but not the shape of our reply
    Count
};

// Only marks a source text for lupdate.
constexpr std::string_view translatable(std::string_view /*context*/, std::string_view text) {
    return text;
}

// The translation context of every text below.
inline constexpr const char* kMessageContext = "CoreText";

struct MessageSource {
    MessageId id;
    std::string_view text;
};

// Row n is MessageId n.
inline constexpr std::array<MessageSource, static_cast<std::size_t>(MessageId::Count)>
    kMessageSources{{
        {MessageId::PortNotOpen, translatable("CoreText", "串口未打开!")},
        {MessageId::Sent, translatable("CoreText", "发送: \r\n%1")},
        {MessageId::Received, translatable("CoreText", "接收: \r\n%1")},
        {MessageId::NoReply, translatable("CoreText", "无应答: 站号 %1, 功能码 %2")},
        {MessageId::ExceptionReply, translatable("CoreText", "异常应答: %1 %2")},
        {MessageId::DetectStart, translatable("CoreText", "开始检测: COM-%1, 波特率 = %2")},
        {MessageId::DetectAnswered,
         translatable("CoreText", "完成检测: COM-%1, 波特率 = %2, 通讯正常")},
        {MessageId::DetectTimedOut,
         translatable("CoreText", "完成检测: COM-%1, 波特率 = %2, 通讯超时")},
        {MessageId::DetectGot, translatable("CoreText", "收到: \r\n    %1")},
        {MessageId::DetectDone, translatable("CoreText", "检测完成!")},
        {MessageId::EnterValidValue, translatable("CoreText", "请先输入正确的数据值\r\n")},
        {MessageId::SelectFirst, translatable("CoreText", "请先选择\r\n")},
        {MessageId::ResetDone, translatable("CoreText", "复位成功")},
        {MessageId::Fault, translatable("CoreText", "错误")},
        {MessageId::RequestHeld, translatable("CoreText", "等待上一个请求的应答…本请求随后发送")},
        {MessageId::RequestNotSent, translatable("CoreText", "未发送: 已有 %1 个请求在等待发送")},
        {MessageId::NotShownStation,
         translatable("CoreText", "未显示: 来自站号 %1 的帧, 不是本请求的应答")},
        {MessageId::NotShownEarlier, translatable("CoreText", "未显示: 较早请求的应答")},
        {MessageId::NotShownWrongShape,
         translatable("CoreText", "未显示: 功能码、字节数或长度与本请求不符")},
    }};

constexpr bool messageRowsInOrder() {
    for (std::size_t i = 0; i < kMessageSources.size(); ++i)
        if (static_cast<std::size_t>(kMessageSources[i].id) != i || kMessageSources[i].text.empty())
            return false;
    return true;
}
static_assert(messageRowsInOrder(), "one row per MessageId, in the order of the enum");

constexpr std::string_view sourceText(MessageId id) {
    return kMessageSources[static_cast<std::size_t>(id)].text;
}

// A field that names a Modbus exception by its code: filled with the name from the one list of
// them, in the language of the text.
struct ExceptionField {
    std::uint8_t code;
    bool operator==(const ExceptionField&) const = default;
};
using MessageField = std::variant<std::string, ExceptionField>;

struct Message {
    MessageId id;
    std::vector<MessageField> fields;
    bool operator==(const Message&) const = default;
};

// `pattern` (a source text or its translation) with each %1..%9 replaced by that field, in one
// pass, so a field's own text is never read as a placeholder. A placeholder without its field
// stays as it is.
std::string fillMessage(std::string_view pattern, const Message& m, Language names);
// The Chinese text, as the window and its log have always shown it.
std::string chineseText(const Message& m);
// The id of the field-less text `text`, if it is one.
const MessageSource* findFixedText(std::string_view text);

}  // namespace tq
