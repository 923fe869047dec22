#pragma once
// The names a record keeps as typed (serial number, operator, bench): checked before a run
// starts, so every engine takes them and no list or certificate shows them other than written.
#include <cstddef>
#include <string>
#include <string_view>

#include "records/status.h"

namespace tq {

// Code points, not bytes: a name in Chinese is as long as one in Latin letters.
inline constexpr std::size_t kRecordNameMax = 64;

// Whether `text` can be a record's name; the error says why not: not UTF-8, a control character
// (C0, DEL, C1), a character that reorders or hides text around it (bidi marks, embeddings,
// overrides and isolates), or longer than `max` code points. It names no byte of `text` raw.
Status checkRecordName(std::string_view text, std::size_t max = kRecordNameMax);

// `text` fit for a terminal, whatever a store holds: control characters and the characters that
// reorder text as \u001b, a byte that is not UTF-8 as \xff; the rest as it is.
std::string shown(std::string_view text);

}  // namespace tq
