#pragma once
// Frame codec: hex text, CRC-16/MODBUS, register words, comma lists.
// Free functions; every failure is a value (std::nullopt / false), never an exception.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

using Bytes = std::vector<std::uint8_t>;

struct Crc {
    std::uint8_t crcL = 0xFF;  // bits 7..0, sent first
    std::uint8_t crcH = 0xFF;  // bits 15..8
};

// CRC of Data[0..n-1]. n <= 0 covers nothing (FF FF); n beyond the data is a failure (nullopt).
std::optional<Crc> GetCRC(const std::uint8_t* data, std::size_t size, int n);
std::optional<Crc> GetCRC(const Bytes& data, int n);
// Writes the CRC of the first n bytes into crcL/crcH, which may lie behind them in the same array.
bool GetCRC(const Bytes& data, int n, std::uint8_t& crcL, std::uint8_t& crcH);

// True when the first n bytes end in the CRC of the bytes before them. n > size is false.
bool CheckCRC(const std::uint8_t* data, std::size_t size, int n);
bool CheckCRC(const Bytes& data, int n);

// "00 0A FF": upper-case pairs, single blanks, nothing at either end.
std::string GetHEXString(const Bytes& bData);
std::string GetHEXString(const std::uint8_t* data, std::size_t size);

// Request text to bytes: trims blanks at both ends, splits at every Delimiter, each piece 1+ hex
// digits with a value <= FF. Any bad or empty piece fails the whole text.
std::optional<Bytes> GetByteArrForHexString(std::string_view inHexString,
                                            std::string_view Delimiter = " ");

// Signed 16-bit word a*256+B as a float.
void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);

// "300,600,..." to signed 32-bit integers; an empty or non-numeric piece fails the whole list.
// Blanks around a number and a leading sign are accepted; fractions are not.
std::optional<std::vector<std::int32_t>> initArr_Long(std::string_view sArr);

// The bytes with their CRC appended, low byte first.
Bytes appendCrc(Bytes data);

// The request text with its CRC appended, low byte first. nullopt when the text does not convert.
std::optional<Bytes> buildFrame(std::string_view requestText);

}  // namespace tq
