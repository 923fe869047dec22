// Reply checking and decoding without the clock: what the exchange does at its settle tick, on one
// held reply. Input: byte 0 picks the pending kind; bit 7 of byte 1 appends a valid CRC to the
// rest, so the decoders see well-formed frames as often as broken ones; bits 5 and 6 tick
// temp_High and H_RES, which choose between registers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/codec.h"
#include "device/device.h"
#include "fuzz/fuzz_panel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tq;
    if (size < 2) return 0;
    const std::int32_t kind = fuzz::kKinds[data[0] % fuzz::kKinds.size()];
    const std::uint8_t flags = data[1];
    Bytes rx(data + 2, data + size);
    if (flags & 0x80) {
        const std::size_t len = rx.size();
        rx.resize(len + 2);
        if (len > 0x7FFF || !GetCRC(rx, static_cast<int>(len), rx[len], rx[len + 1])) return 0;
        // A frame of at least three bytes with the CRC it was given passes the check.
        if (len >= 1 && !CheckCRC(rx, static_cast<int>(rx.size()))) std::abort();
    }
    // The exchange drops what is shorter than two bytes or fails its CRC, without a trace.
    if (rx.size() < 2 || !CheckCRC(rx, static_cast<int>(rx.size()))) return 0;

    fuzz::MapPanel panel;
    panel.checked["temp_High"] = (flags & 0x40) != 0;
    panel.checked["H_RES"] = (flags & 0x20) != 0;
    for (const char* list : {"bt", "usart_PS", "usart_stop"}) panel.selections[list] = 0;
    float nums = 0;
    decodeReply(kind, rx, panel, nums, DeviceKeys{});
    // A decoded list position is one the list has (or none).
    for (const auto& [list, pos] : panel.selections)
        if (pos < -1 || pos >= panel.entryCount(list)) std::abort();
    return 0;
}
