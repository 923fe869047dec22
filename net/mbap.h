#pragma once
// The Modbus TCP frame: a 7-byte MBAP header (transaction identifier, protocol identifier 0,
// length, unit identifier) before the PDU, no CRC. The length counts the unit identifier and the
// PDU, so it is 2 (a function code alone) to 254 (the longest PDU, 253 bytes).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/codec.h"

namespace tq::net {

inline constexpr std::size_t kMbapHeaderSize = 7;
inline constexpr std::uint16_t kMbapMinLength = 2;
inline constexpr std::uint16_t kMbapMaxLength = 254;

struct MbapFrame {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint8_t unit = 0;
    Bytes pdu;
    bool operator==(const MbapFrame&) const = default;
};

// Header and PDU; the PDU must be 1..253 bytes.
Bytes encodeMbap(std::uint16_t transaction, std::uint8_t unit, const std::uint8_t* pdu,
                 std::size_t size);
// An RTU frame (station, PDU, CRC) as a Modbus TCP request: the station is the unit identifier.
// nullopt when its CRC is wrong or its PDU is empty or too long.
std::optional<Bytes> rtuToMbap(const Bytes& rtu, std::uint16_t transaction);
// The unit and PDU as a serial line carries them: station, PDU, CRC.
Bytes mbapToRtu(const MbapFrame& frame);

// Cuts a TCP byte stream into MBAP frames by their lengths. A length outside 2..254 leaves the
// stream without a frame boundary to trust: the reader stops there for good (Next::Broken).
class MbapReader {
  public:
    enum class Next { Frame, More, Broken };
    void feed(const std::uint8_t* data, std::size_t size);
    Next next(MbapFrame& out);
    // The length that broke the stream.
    std::uint16_t badLength() const { return m_badLength; }
    bool broken() const { return m_broken; }
    // Bytes held that are not yet a whole frame.
    std::size_t buffered() const { return m_buf.size() - m_start; }
    void clear();

  private:
    Bytes m_buf;
    std::size_t m_start = 0;
    bool m_broken = false;
    std::uint16_t m_badLength = 0;
};

}  // namespace tq::net
