/*
 * Converts and checks the bytes of Modbus RTU frames: CRC-16, hex text in both directions, signed
 * 16-bit values and comma-separated integers. buildFrame() chains the steps, from hex text to
 * bytes and then through appendCrc(), which puts the CRC on the end low byte first, the order in
 * which CheckCRC() compares it. Text that does not parse gives nullopt as a whole, not the part
 * read so far. No state is kept between calls.
 */
#include "core/codec.h"

#include <charconv>
#include <limits>
#include <utility>

namespace tq {

std::optional<Crc> GetCRC(const std::uint8_t* data, std::size_t size, int n) {
    // Only the first n bytes are covered, so a buffer may be longer than n. With n = 0 the loop is
    // skipped and the result is the start value, FF FF.
    if (n > 0 && static_cast<std::size_t>(n) > size) return std::nullopt;
    std::uint16_t reg = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        reg ^= data[i];
        // Bits go lowest first, so the register shifts right and takes the polynomial when a 1
        // falls out. For a first byte 0x01, 0xFFFF becomes 0xFFFE, then 0x7FFF, then 0x3FFF ^
        // 0xA001 = 0x9FFE.
        for (int bit = 0; bit < 8; ++bit) {
            const bool lsb = reg & 1u;
            reg >>= 1;
            if (lsb) reg ^= 0xA001;  // 0x8005 reflected
        }
    }
    return Crc{static_cast<std::uint8_t>(reg & 0xFF), static_cast<std::uint8_t>(reg >> 8)};
}

std::optional<Crc> GetCRC(const Bytes& data, int n) { return GetCRC(data.data(), data.size(), n); }

bool GetCRC(const Bytes& data, int n, std::uint8_t& crcL, std::uint8_t& crcH) {
    const auto crc = GetCRC(data, n);
    // On failure crcL and crcH keep their old values.
    if (!crc) return false;
    crcL = crc->crcL;
    crcH = crc->crcH;
    return true;
}

bool CheckCRC(const std::uint8_t* data, std::size_t size, int n) {
    // A frame needs at least one byte before its two CRC bytes, and the size test must come before
    // data[n - 1] is read.
    if (n < 3 || static_cast<std::size_t>(n) > size) return false;
    const auto crc = GetCRC(data, size, n - 2);
    return crc && crc->crcL == data[n - 2] && crc->crcH == data[n - 1];
}

bool CheckCRC(const Bytes& data, int n) { return CheckCRC(data.data(), data.size(), n); }

std::string GetHEXString(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    if (size == 0) return out;
    // Two digits a byte and a blank between: 3 bytes make 8 characters. Size 0 has returned above,
    // or 0 * 3 - 1 would wrap to a huge number.
    out.reserve(size * 3 - 1);
    for (std::size_t i = 0; i < size; ++i) {
        if (i) out.push_back(' ');
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0F]);
    }
    return out;
}

std::string GetHEXString(const Bytes& bData) { return GetHEXString(bData.data(), bData.size()); }

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value is limited, not the number of digits: "7" and "007" both give 7, while "100" is 256
// and refused.
std::optional<std::uint8_t> parseHexPiece(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        if (value > 0xFF) return std::nullopt;  // also stops overflow on long runs of digits
    }
    return static_cast<std::uint8_t>(value);
}
}  // namespace

std::optional<Bytes> GetByteArrForHexString(std::string_view text, std::string_view delimiter) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    // Only the outer blanks go. With a blank as delimiter, "01  03" still has an empty piece in
    // the middle and is refused.
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (delimiter.empty()) return std::nullopt;

    Bytes out;
    std::size_t pos = 0;
    while (true) {
        const auto next = text.find(delimiter, pos);
        const auto piece =
            text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        const auto byte = parseHexPiece(piece);
        if (!byte) return std::nullopt;
        out.push_back(*byte);
        if (next == std::string_view::npos) break;
        pos = next + delimiter.size();
    }
    return out;
}

void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    std::int32_t v = a * 256 + B;
    // Two's complement with a as the high byte: 0xFF and 0x38 make 65336, which becomes -200.
    if (v > 32767) v -= 65536;
    Nums = static_cast<float>(v);
}

std::optional<std::vector<std::int32_t>> initArr_Long(std::string_view sArr) {
    std::vector<std::int32_t> out;
    std::size_t pos = 0;
    while (true) {
        const auto next = sArr.find(',', pos);
        auto piece =
            sArr.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        const auto b = piece.find_first_not_of(' ');
        // A blank piece refuses the whole list, so "1,,2" and "1," both fail.
        if (b == std::string_view::npos) return std::nullopt;
        piece = piece.substr(b, piece.find_last_not_of(' ') - b + 1);
        // from_chars takes a '-' but no '+', so one '+' is removed here.
        if (!piece.empty() && piece.front() == '+') {
            piece.remove_prefix(1);
            if (!piece.empty() && piece.front() == '-') return std::nullopt;  // "+-1" is no number
        }
        std::int32_t value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The number must fill the piece and fit 32 bits: "12x" stops early at the x and is
        // refused.
        if (ec != std::errc{} || end != piece.data() + piece.size() || piece.empty())
            return std::nullopt;
        out.push_back(value);
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return out;
}

Bytes appendCrc(Bytes data) {
    // The length is taken before the resize, so the CRC leaves out its own two bytes.
    const int n = static_cast<int>(data.size());
    data.resize(data.size() + 2);
    GetCRC(data, n, data[data.size() - 2], data[data.size() - 1]);
    return data;
}

// For example, "01 03 00 00 00 01" becomes those six bytes followed by 84 0A.
std::optional<Bytes> buildFrame(std::string_view requestText) {
    auto bytes = GetByteArrForHexString(requestText, " ");
    if (!bytes) return std::nullopt;
    return appendCrc(std::move(*bytes));
}

}  // namespace tq
