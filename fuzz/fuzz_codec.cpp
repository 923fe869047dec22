// Hex text parsing, CRC checking and frame building on arbitrary input must never crash,
// and what they accept must round-trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tq;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto bytes = GetByteArrForHexString(text, " ")) {
        // Whatever converts prints back as canonical pairs that convert to the same bytes.
        if (bytes->empty()) std::abort();
        const auto again = GetByteArrForHexString(GetHEXString(*bytes), " ");
        if (!again || *again != *bytes) std::abort();
        const auto frame = buildFrame(text);
        if (!frame || !CheckCRC(*frame, static_cast<int>(frame->size()))) std::abort();
    }
    if (size >= 1) {
        const std::string_view delim = text.substr(0, 1 + data[0] % 3);
        (void)GetByteArrForHexString(text.substr(delim.size()), delim);
    }
    const Bytes raw(data, data + size);
    const int n = size > 0 ? static_cast<std::int16_t>(data[0] | (size > 1 ? data[1] << 8 : 0)) : 0;
    (void)CheckCRC(raw, n);
    (void)CheckCRC(raw, static_cast<int>(raw.size()));
    (void)GetCRC(raw, n);
    (void)initArr_Long(text);
    return 0;
}
