#include "core/message.h"

#include "core/exceptions.h"

namespace tq {

namespace {

std::string_view fieldText(const MessageField& f, Language names) {
    if (const auto* s = std::get_if<std::string>(&f)) return *s;
    const ExceptionText* e = findException(std::get<ExceptionField>(f).code);
    if (!e) e = &kUnknownException;
    return names == Language::English ? e->english : e->chinese;
}

}  // namespace

std::string fillMessage(std::string_view pattern, const Message& m, Language names) {
    std::string out;
    out.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (n < m.fields.size()) {
                out.append(fieldText(m.fields[n], names));
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::string chineseText(const Message& m) {
    return fillMessage(sourceText(m.id), m, Language::Chinese);
}

const MessageSource* findFixedText(std::string_view text) {
    for (const MessageSource& s : kMessageSources)
        if (s.text == text && s.text.find('%') == std::string_view::npos) return &s;
    return nullptr;
}

}  // namespace tq
