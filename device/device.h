#pragma once
// The module's protocol as the window uses it: request actions (one per button) and the reply
// decoders, both working on the window only through Panel.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codec.h"
#include "device/catalogue.h"
#include "device/panel.h"
#include "device/registers.h"

namespace tq {

// Keys the module requires for restart (register 0x0025) and line-settings reset (0x0109).
// Built-in defaults; the settings store ("Config"/"RestartKey", "ResetKey") may override them.
inline constexpr std::uint16_t kDefaultRestartKey = 0x5A5A;
inline constexpr std::uint16_t kDefaultResetKey = 0xA5A5;

// Where the window finds overrides of the two keys in its settings store.
inline constexpr std::string_view kKeySection = "Config";
inline constexpr std::string_view kRestartKeyName = "RestartKey";
inline constexpr std::string_view kResetKeyName = "ResetKey";

// A stored key: decimal 0..65535 or 0x-prefixed hex up to FFFF, blanks around allowed.
// nullopt for anything else, so the caller keeps the default.
std::optional<std::uint16_t> parseKeySetting(std::string_view text);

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
bool isRequestButton(std::string_view button);
// Every request button's name, in catalogue order.
const std::vector<std::string>& requestButtons();
// Runs the request action of a catalogue button: check, emptying, kind, request text.
// Returns false for a name that is not in the catalogue.
bool runRequest(std::string_view button, Panel& panel, RequestContext& ctx);

// The request text a catalogue button would send with the panel as it stands, read without
// changing anything: nullopt for an unknown button or when the row's input check would fail.
// Tests and tools build the expected frame from it with buildFrame.
std::optional<std::string> requestTextFor(std::string_view button, const Panel& panel,
                                          const DeviceKeys& keys);

// The station Slaveaddr names now; nullopt when it gives none.
std::optional<std::uint8_t> addressedStation(const Panel& panel);

// The function code a reply must carry to be decoded for this kind (03 for reads, 06 for the
// reset echo); nullopt for kinds without a decoder.
std::optional<std::uint8_t> expectedFunctionCode(std::int32_t kind);

// Decodes a CRC-valid reply for the pending kind into the panel. `Nums` is the window's float
// that every signed decode writes and keeps between steps and replies. A reply whose function
// code is not expectedFunctionCode(kind) (a Modbus exception, say) changes nothing.
void decodeReply(std::int32_t kind, const Bytes& RxFrame, Panel& panel, float& Nums,
                 const DeviceKeys& keys);

}  // namespace tq
