/*
 * Converts between RTU frames and Modbus TCP frames, and cuts a received byte stream into the
 * latter. The CRC is checked and removed on the way out and computed anew on the way back.
 * MbapReader collects bytes through feed() and gives up whole frames through next(), which is
 * called until it returns More or Broken; after Broken, only clear() makes it usable again.
 */
#include "net/mbap.h"

namespace tq::net {

namespace {
void putWord(Bytes& b, std::uint16_t w) {
    b.push_back(static_cast<std::uint8_t>(w >> 8));
    b.push_back(static_cast<std::uint8_t>(w));
}
std::uint16_t wordAt(const Bytes& b, std::size_t i) {
    return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
}
}  // namespace

Bytes encodeMbap(std::uint16_t transaction, std::uint8_t unit, const std::uint8_t* pdu,
                 std::size_t size) {
    Bytes out;
    out.reserve(kMbapHeaderSize + size);
    putWord(out, transaction);
    putWord(out, 0);
    // The length includes the unit byte: a 5-byte PDU gives 6.
    putWord(out, static_cast<std::uint16_t>(size + 1));
    out.push_back(unit);
    out.insert(out.end(), pdu, pdu + size);
    return out;
}

std::optional<Bytes> rtuToMbap(const Bytes& rtu, std::uint16_t transaction) {
    // Station, at least a function code, two CRC bytes.
    if (rtu.size() < 4 || rtu.size() - 3 > kMbapMaxLength - 1u ||
        !CheckCRC(rtu, static_cast<int>(rtu.size())))
        return std::nullopt;
    // Skips the station and leaves off the CRC: an 8-byte RTU frame has a 5-byte PDU and becomes
    // 12 bytes.
    return encodeMbap(transaction, rtu[0], rtu.data() + 1, rtu.size() - 3);
}

Bytes mbapToRtu(const MbapFrame& frame) {
    Bytes rtu;
    rtu.reserve(frame.pdu.size() + 3);
    rtu.push_back(frame.unit);
    rtu.insert(rtu.end(), frame.pdu.begin(), frame.pdu.end());
    return appendCrc(std::move(rtu));
}

void MbapReader::feed(const std::uint8_t* data, std::size_t size) {
    if (m_broken || size == 0) return;
    // Consumed bytes are removed only when nothing else is left or 4096 have piled up, which saves
    // moving the rest on each call.
    if (m_start > 0 && (m_start == m_buf.size() || m_start >= 4096)) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    m_buf.insert(m_buf.end(), data, data + size);
}

MbapReader::Next MbapReader::next(MbapFrame& out) {
    if (m_broken) return Next::Broken;
    // Six bytes reach to the end of the length field, enough to judge it before the rest arrives.
    if (buffered() < 6) return Next::More;
    const std::uint16_t length = wordAt(m_buf, m_start + 4);
    if (length < kMbapMinLength || length > kMbapMaxLength) {
        m_broken = true;
        m_badLength = length;
        return Next::Broken;
    }
    // The length counts from the byte after itself: with length 6 the frame takes 12 bytes. Until
    // they are all there, nothing is consumed and out stays untouched.
    if (buffered() < 6u + length) return Next::More;
    const std::size_t at = m_start;
    out.transaction = wordAt(m_buf, at);
    out.protocol = wordAt(m_buf, at + 2);
    out.unit = m_buf[at + 6];
    out.pdu.assign(m_buf.begin() + static_cast<std::ptrdiff_t>(at + kMbapHeaderSize),
                   m_buf.begin() + static_cast<std::ptrdiff_t>(at + 6 + length));
    m_start += 6u + length;
    return Next::Frame;
}

void MbapReader::clear() {
    m_buf.clear();
    m_start = 0;
    m_broken = false;
    m_badLength = 0;
}

}  // namespace tq::net
