/*
 * Walks text one code point at a time, either to reject a name at its first unfit character or to
 * escape such characters for display. Both walks treat the same control ranges and reorders() as
 * unfit, so a change to one belongs in the other too.
 */
#include "records/text.h"

#include <cstdio>

#include "core/utf8.h"

namespace tq {

namespace {

bool reorders(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string codePoint(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

}  // namespace

Status checkRecordName(std::string_view text, std::size_t max) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t cp = 0;
        const std::size_t n = decodeUtf8(text, i, cp);
        // The place is counted from 1. Returning here also matters to the loop, since a length of
        // 0 would not move it on.
        if (n == 0) return failedWith("is not UTF-8 text (byte " + std::to_string(i + 1) + ")");
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            return failedWith("holds the control character " + codePoint(cp));
        if (reorders(cp))
            return failedWith("holds " + codePoint(cp) + ", which reorders the text around it");
        i += n;
    }
    // Checked after the walk, so an unfit character is reported before an excessive length.
    if (count > max)
        return failedWith("is " + std::to_string(count) + " characters long; at most " +
                          std::to_string(max) + " are kept");
    return {};
}

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[16];
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = decodeUtf8(text, i, cp);
        if (n == 0) {
            // Without the unsigned cast a byte such as 0xff could print as ffffffff. Only this
            // byte is skipped, and decoding resumes at the next.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += buf;
            ++i;
            continue;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || reorders(cp)) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

}  // namespace tq
