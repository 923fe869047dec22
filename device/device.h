#pragma once
// The module's protocol as the window uses it: request actions (one per button) and the reply
// decoders, both working on the window only through Panel.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "device/panel.h"

namespace tq {

// Keys the module requires for restart (register 0x0025) and line-settings reset (0x0109).
// Built-in defaults; the settings store ("Config"/"RestartKey", "ResetKey") may override them.
inline constexpr std::uint16_t kDefaultRestartKey = 0x5A5A;
inline constexpr std::uint16_t kDefaultResetKey = 0xA5A5;

struct DeviceKeys {
    std::uint16_t restartKey = kDefaultRestartKey;
    std::uint16_t resetKey = kDefaultResetKey;
};

// What a request action needs of the exchange.
struct RequestContext {
    std::int32_t& PendingKind;
    std::function<bool(std::string_view requestText)> SendRequest;
    DeviceKeys keys;
};

// True for every button of the request catalogue (Command8, Command55, Command61, ...).
bool IsRequestButton(std::string_view button);
// Every request button's name, in catalogue order.
const std::vector<std::string>& RequestButtons();
// Runs the request action of a catalogue button: check, emptying, kind, request text.
// Returns false for a name that is not in the catalogue.
bool RunRequest(std::string_view button, Panel& panel, RequestContext& ctx);

// Decodes a CRC-valid reply for the pending kind into the panel. `Nums` is the window's float
// that every signed decode writes and keeps between steps and replies.
void DecodeReply(std::int32_t kind, const Bytes& RxFrame, Panel& panel, float& Nums, const DeviceKeys& keys);

}  // namespace tq
