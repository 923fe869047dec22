#pragma once
// The baud table: rate in bit/s to the serial layer's baud code.
#include <cstdint>

namespace tq::Global {

void InitLineTables();
// Code of the first row whose rate equals Baudrate, or -1.
std::int16_t BaudCode(std::int32_t Baudrate);
// Rate of a baud code, or -1 (used by the serial layer).
std::int32_t baudRate(int code);

}  // namespace tq::Global
