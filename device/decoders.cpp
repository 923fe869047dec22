/*
 * Turns a reply from the module into texts, colours and list selections on the panel. decodeReply
 * takes the kind of the pending request, compares the reply's function code with
 * expectedFunctionCode, and then runs the branch for that kind. The branch names a box and a byte
 * position, and Steps does the bounds check, the decoding and the write. Signed values pass
 * through the caller's Nums on their way to the box, while unsigned values and list codes leave it
 * alone. A step that is skipped leaves the old content of its box standing.
 */
#include <array>
#include <cstdint>
#include <string>

#include "core/request_frames.h"
#include "device/device.h"
#include "device/numbers.h"
#include "device/words.h"

namespace tq {

namespace {

// Indexed by channel, counted from 0 as the kind minus the first kind of its group, so the four
// kinds of a group must stay consecutive and in channel order.
constexpr std::array<std::string_view, 4> kTemperatureBoxes{"CH1", "CH2", "CH3", "CH4"};
constexpr std::array<std::string_view, 4> kBValueBoxes{"Array_type_CH1", "Array_type_CH2",
                                                       "Array_type_CH3", "Array_type_CH4"};
constexpr std::array<std::string_view, 4> kOffsetBoxes{"just1", "just2", "just3", "just4"};
constexpr std::array<std::string_view, 4> kResistanceBoxes{"RES0", "RES1", "RES2", "RES3"};

// The markers are compared with words already decoded as signed, so they need the same conversion:
// B0 00 is 45056 unsigned but -20480 here, and the unsigned form would never match.
constexpr std::int32_t kFaultMarker = static_cast<std::int16_t>(kTempFaultWord);
// B0 00 is known to the read-all only.
constexpr std::int32_t kFaultMarkerAll = static_cast<std::int16_t>(kTempAbsentWord);
constexpr Rgb kRed{255, 0, 0};

// Each step reads fixed positions of the frame; one whose bytes are missing is skipped and the
// next runs, so a short reply fills what it can.
class Steps {
  public:
    Steps(const Bytes& rx, Panel& panel, float& nums) : m_rx(rx), m_panel(panel), m_nums(nums) {}

    // Takes the index of the last byte needed, not a length, so an empty frame fails for every
    // position.
    bool has(std::size_t last) const { return last < m_rx.size(); }

    // Signed decode into Nums; false (Nums untouched) when a byte is missing.
    bool decodeSigned(std::size_t p) {
        if (!has(p + 1)) return false;
        byte_to_Integer(m_nums, m_rx[p], m_rx[p + 1]);
        return true;
    }
    // Nums only ever holds a 16-bit word, so the conversion is exact.
    std::int32_t word() const { return static_cast<std::int32_t>(m_nums); }

    // The fault test comes before scaling, since a marker would otherwise appear as a temperature.
    // With allChannels false, B0 00 is treated as an ordinary number. The fault path returns
    // before the colour is set, so the box keeps the colour it had.
    void temperature(std::size_t p, std::string_view box, bool allChannels, bool hundredths) {
        if (!decodeSigned(p)) return;
        const std::int32_t w = word();
        if (w == kFaultMarker || (allChannels && w == kFaultMarkerAll)) {
            m_panel.setText(box, kFaultText);
            return;
        }
        m_panel.setText(box, scaledText(w, hundredths ? 2 : 1));
        // In hundredths, 2495 to 2505 (24.95 to 25.05) keeps the default colour and 2494 or 2506
        // turns red. Setting the default explicitly clears the red left by an earlier reply.
        if (allChannels && hundredths)
            m_panel.setTextColor(box, w > 2505 || w < 2495 ? TextColor{kRed} : TextColor{});
    }

    void scaled(std::size_t p, std::string_view box, int decimals) {
        if (decodeSigned(p)) m_panel.setText(box, scaledText(word(), decimals));
    }

    void unsigned16(std::size_t p, std::string_view box) {
        if (!has(p + 1)) return;
        // The bytes are promoted to int before the shift, so the result stays within 0..65535: 12
        // 34 hex gives 18 * 256 + 52 = 4660.
        m_panel.setText(box, std::to_string(m_rx[p] << 8 | m_rx[p + 1]));
    }

    // A top byte of 80 hex or more would not fit a signed 32-bit integer.
    void unsigned32(std::size_t p, std::string_view box) {
        if (!has(p + 3) || m_rx[p] >= 0x80) return;
        // High byte first: 00 01 86 A0 hex gives 65536 + 34464 = 100000.
        const std::int32_t v = m_rx[p] << 24 | m_rx[p + 1] << 16 | m_rx[p + 2] << 8 | m_rx[p + 3];
        m_panel.setText(box, std::to_string(v));
    }

    // The code's high byte (position 3) is not used.
    void listSelection(std::string_view list) {
        if (!has(4)) return;
        const int pos = m_rx[4];
        // A code past the end of the list keeps the present selection; a list of three entries
        // accepts 0 to 2.
        if (pos < m_panel.entryCount(list)) m_panel.select(list, pos);
    }

  private:
    const Bytes& m_rx;
    Panel& m_panel;
    float& m_nums;
};

// Both ends are included, so first + 3 covers four channels.
bool inRange(std::int32_t kind, std::int32_t first, std::int32_t last) {
    return kind >= first && kind <= last;
}

}  // namespace

// Must stay in step with the branches of decodeReply: a kind that gets nullopt here is dropped
// before its branch is reached. kStationAddress and kBaudRate are not named, so they depend on
// their numbers lying between kModuleTemperature and kRandomId.
std::optional<std::uint8_t> expectedFunctionCode(std::int32_t kind) {
    if (kind == kind::kCommReset) return fn::kWriteSingle;
    if (inRange(kind, kind::kTemperatureCh1, kind::kTemperatureAll) ||
        inRange(kind, kind::kModuleTemperature, kind::kRandomId) ||
        inRange(kind, kind::kBValueCh1, kind::kBValueCh1 + 3) || kind == kind::kBValueAll ||
        inRange(kind, kind::kOffsetCh1, kind::kOffsetCh1 + 3) || kind == kind::kOffsetAll ||
        kind == kind::kStopBits || kind == kind::kParity ||
        inRange(kind, kind::kResistanceCh1, kind::kResistanceCh1 + 3) ||
        kind == kind::kResistanceAll ||
        inRange(kind, kind::kResistance32Ch1, kind::kResistance32Ch1 + 3) ||
        kind == kind::kResistance32All)
        return fn::kReadHolding;
    return std::nullopt;
}

void decodeReply(std::int32_t kind, const Bytes& RxFrame, Panel& panel, float& Nums,
                 const DeviceKeys& keys) {
    // Only a reply with the function code of the request is read: an exception reply (code with
    // bit 7 set) would otherwise put its CRC bytes into the boxes as a value.
    const auto code = expectedFunctionCode(kind);
    // The size test has to precede the read of RxFrame[1], and the test of code has to precede its
    // dereference.
    if (!code || RxFrame.size() < 2 || RxFrame[1] != *code) return;

    Steps s(RxFrame, panel, Nums);
    // Read when the reply is decoded, not when the request was sent, and only once, so all
    // channels of one reply share the same scale.
    const bool high = panel.isChecked("temp_High");

    if (inRange(kind, kind::kTemperatureCh1, kind::kTemperatureCh1 + 3)) {
        s.temperature(3, kTemperatureBoxes[static_cast<std::size_t>(kind - kind::kTemperatureCh1)],
                      false, high);
    } else if (kind == kind::kTemperatureAll) {
        // Two bytes a channel from position 3, after station, function code and byte count:
        // channels start at 3, 5, 7 and 9.
        for (std::size_t i = 0; i < 4; ++i)
            s.temperature(3 + 2 * i, kTemperatureBoxes[i], true, high);
    } else if (kind == kind::kCommReset) {
        // The echo of a single write carries the register address at 2 and 3 and the value at 4
        // and 5. It is joined unsigned because the key is: A5 A5 is 42405, whereas a signed decode
        // would be negative and never equal it.
        if (s.has(5) && (RxFrame[4] << 8 | RxFrame[5]) == keys.resetKey)
            panel.message(kMsgResetDone);
    } else if (kind == kind::kModuleTemperature) {
        // Uses one decimal whatever temp_High says.
        if (s.decodeSigned(3))
            panel.setText("NtcTemp", s.word() == kFaultMarker ? std::string(kFaultText)
                                                              : scaledText(s.word(), 1));
    } else if (kind == kind::kStationAddress) {
        s.unsigned16(3, "fhGPRSaddr");
    } else if (kind == kind::kBaudRate) {
        s.listSelection("bt");
    } else if (kind == kind::kRandomId) {
        s.unsigned16(3, "random_ID");
    } else if (inRange(kind, kind::kBValueCh1, kind::kBValueCh1 + 3)) {
        s.unsigned16(3, kBValueBoxes[static_cast<std::size_t>(kind - kind::kBValueCh1)]);
    } else if (kind == kind::kBValueAll) {
        for (std::size_t i = 0; i < 4; ++i) s.unsigned16(3 + 2 * i, kBValueBoxes[i]);
    } else if (inRange(kind, kind::kOffsetCh1, kind::kOffsetCh1 + 3)) {
        // Offsets are signed hundredths: FF 6A hex is -150, which stands for -1.50.
        s.scaled(3, kOffsetBoxes[static_cast<std::size_t>(kind - kind::kOffsetCh1)], 2);
    } else if (kind == kind::kOffsetAll) {
        for (std::size_t i = 0; i < 4; ++i) s.scaled(3 + 2 * i, kOffsetBoxes[i], 2);
    } else if (kind == kind::kStopBits) {
        s.listSelection("usart_stop");
    } else if (kind == kind::kParity) {
        s.listSelection("usart_PS");
    } else if (inRange(kind, kind::kResistanceCh1, kind::kResistanceCh1 + 3)) {
        s.unsigned16(3, kResistanceBoxes[static_cast<std::size_t>(kind - kind::kResistanceCh1)]);
    } else if (kind == kind::kResistanceAll) {
        for (std::size_t i = 0; i < 4; ++i) s.unsigned16(3 + 2 * i, kResistanceBoxes[i]);
    } else if (inRange(kind, kind::kResistance32Ch1, kind::kResistance32Ch1 + 3)) {
        // Writes to the same boxes as the 16-bit resistance kinds, so the latest reply of either
        // sort is what shows.
        s.unsigned32(3, kResistanceBoxes[static_cast<std::size_t>(kind - kind::kResistance32Ch1)]);
    } else if (kind == kind::kResistance32All) {
        // Four bytes a channel: starts at 3, 7, 11 and 15, the last one needing byte 18.
        for (std::size_t i = 0; i < 4; ++i) s.unsigned32(3 + 4 * i, kResistanceBoxes[i]);
    }
}

}  // namespace tq
