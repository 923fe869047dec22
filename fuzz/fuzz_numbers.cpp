// The number texts of the input boxes: parsing, rounding, the words the set buttons encode, the
// station prefix, and the exact decimal texts of the decoders. Input: byte 0 picks a button whose
// boxes hold the rest as text; the first four bytes of that also serve as a value for the decimal
// texts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/codec.h"
#include "device/device.h"
#include "device/numbers.h"
#include "fuzz/fuzz_panel.h"

namespace {

// Set buttons of each kind of number, and a read button, whose only number is the station.
constexpr const char* kButtons[] = {"Command3",  "Command19", "Command26",
                                    "Command55", "Command21", "Command8"};
constexpr const char* kBoxes[] = {"just1",          "just2",          "just3",
                                  "just4",          "Array_type_CH1", "Array_type_CH2",
                                  "Array_type_CH3", "Array_type_CH4", "fhGPRSaddr"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tq;
    if (size < 1) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto value = parseNumber(text);
    if (value) {
        if (!std::isfinite(*value)) std::abort();
        // The shortest exact printing reads back as the same number.
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.17g", *value);
        const auto again = parseNumber(printed);
        if (!again || *again != *value) std::abort();
    }
    const auto whole = parseRoundedInt32(text);
    if (whole.has_value() != (value && toInt32(roundHalfEven(*value)).has_value())) std::abort();
    if (whole && *whole != *toInt32(roundHalfEven(*value))) std::abort();
    if (const auto prefix = stationPrefix(text); prefix && prefix->size() != 2) std::abort();

    // A set button sends only well-formed request text, whatever its box holds.
    const std::string_view button = kButtons[data[0] % std::size(kButtons)];
    fuzz::MapPanel panel;
    for (const char* box : kBoxes) panel.texts[box] = std::string(text);
    panel.texts["Slaveaddr"] = button == "Command8" ? std::string(text) : "1";
    std::int32_t pending = 0;
    RequestContext ctx{pending,
                       [](std::string_view request) {
                           if (!GetByteArrForHexString(request, " ")) std::abort();
                           return true;
                       },
                       DeviceKeys{}};
    runRequest(button, panel, ctx);

    // The decoders' exact decimals read back as the value they scale.
    if (size >= 5) {
        std::int32_t v = 0;
        std::memcpy(&v, data + 1, sizeof v);
        for (int decimals : {1, 2}) {
            const auto shown = parseNumber(scaledText(v, decimals));
            if (!shown || *shown != static_cast<double>(v) / (decimals == 1 ? 10.0 : 100.0))
                std::abort();
        }
    }
    return 0;
}
