#pragma once
// The request catalogue: one row per request button of the main window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"

namespace tq {

enum class InputCheck {
    None,
    Numeric,    // every box of `inputs` reads as a number within its word's limits
    Selection,  // the list `inputs[0]` has a selection
};

// How a row's boxes become words of the request text.
enum class WordEncoding { None, BValue, Offset, StationAddress, Code, RestartKey, ResetKey };

// What a row empties before it sends.
enum class Clearing {
    None,
    Blank,      // boxes get " "
    Empty,      // boxes get ""
    Selection,  // the list loses its selection
};

struct RequestRow {
    std::string_view button;
    std::string_view caption;
    InputCheck check = InputCheck::None;
    bool kindFirst = false;  // PendingKind is set before the check, so a failed check leaves it set
    std::vector<std::string_view> inputs;
    Clearing clearing = Clearing::None;
    std::vector<std::string_view> emptied;
    std::int32_t kind = 0;
    // Template: hex pairs plus SS (station prefix), HH LL / H1 L1 .. H4 L4 (words of `inputs`),
    // CC (code of the list `inputs[0]`), KH KL (the restart or reset key).
    std::string text;
    WordEncoding encoding = WordEncoding::None;
    // With this check box ticked at the click, tickedKind and tickedText apply instead.
    std::string_view tickedBy;
    std::int32_t tickedKind = 0;
    std::string tickedText;
};

// Every row, in the order the window groups them.
const std::vector<RequestRow>& requestCatalogue();
// The row of a button, or nullptr.
const RequestRow* findRequest(std::string_view button);

// The 16-bit word a box text encodes to for a BValue, Offset or StationAddress row: nullopt when
// the text is no plain decimal number or its value lies outside the word's limits.
std::optional<std::uint16_t> encodeWord(WordEncoding encoding, std::string_view text);
// Two hex digits of the station, from the text of Slaveaddr; nullopt when it gives no station.
std::optional<std::string> stationPrefix(std::string_view slaveaddrText);

inline constexpr std::string_view kMsgEnterValidValue = sourceText(MessageId::EnterValidValue);
inline constexpr std::string_view kMsgSelectFirst = sourceText(MessageId::SelectFirst);
inline constexpr std::string_view kMsgResetDone = sourceText(MessageId::ResetDone);
inline constexpr std::string_view kFaultText = sourceText(MessageId::Fault);

}  // namespace tq
