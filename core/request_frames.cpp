/*
 * Each builder starts from head(), which lays down station, function and address, and appends its
 * own words behind them, so the byte order of every field is settled in appendWord alone.
 */
#include "core/request_frames.h"

namespace tq {

namespace {
// Modbus sends every 16-bit field high byte first.
void appendWord(Bytes& b, std::uint16_t w) {
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    b.push_back(static_cast<std::uint8_t>(w));
}

Bytes head(std::uint8_t station, std::uint8_t function, std::uint16_t address) {
    Bytes b{station, function};
    appendWord(b, address);
    return b;
}
}  // namespace

Bytes readHoldingRequest(std::uint8_t station, std::uint16_t first, std::uint16_t count) {
    Bytes b = head(station, fn::kReadHolding, first);
    appendWord(b, count);
    return b;
}

Bytes writeSingleRequest(std::uint8_t station, std::uint16_t address, std::uint16_t value) {
    Bytes b = head(station, fn::kWriteSingle, address);
    appendWord(b, value);
    return b;
}

Bytes writeMultipleRequest(std::uint8_t station, std::uint16_t first,
                           std::span<const std::uint16_t> values) {
    // The count travels in 16 bits but the byte count in 8, so the caller has to pass at most 127
    // values. Four values give count 00 04 and byte count 08.
    const auto n = static_cast<std::uint16_t>(values.size());
    Bytes b = head(station, fn::kWriteMultiple, first);
    appendWord(b, n);
    b.push_back(static_cast<std::uint8_t>(2 * n));
    for (const std::uint16_t v : values) appendWord(b, v);
    return b;
}

}  // namespace tq
